# Settings database: connections, schema and upgrades, maintenance, logs,
# passwords, default values and the log listings.
target_sources(system PRIVATE
    DatabaseSettings.cpp DatabaseSettings.h
    DBConnections.cpp DBConnections.h
    DBBase.cpp DBBase.h
    DBBaseSchema.cpp
    DBBaseMaintenance.cpp
    DBBaseLogs.cpp
)

# Factory password records of the protected menus: provisioning settings of
# the build. Each is a salt of letters and digits, ":" and the 40 or 64
# lower-case hexadecimal digits of GlobalFuncs' older or current record form. A new or rebuilt
# database stores them, and they answer for a menu whose record is missing;
# the configuration store may still replace each one at run time
# ("/Settings/PasswordRecords/<menu type>").
set(_corvane_factory_service_menu "Hq8mZpLr2TnBv6Xc:a0c3f5e7b9d1a2c4e6f8b0d3a5c7e9f1b2d4a6c8")
set(_corvane_factory_admin_menu "Ju3kYsNw7QgDx5Rm:c1e3a5b7d9f0c2e4a6b8d0f1c3e5a7b9d2f4c6e8")
set(_corvane_factory_qrx_menu "Pv6tLhXe9KcWz2Ua:e2a4c6f8b0d2e4a1c3f5b7d9e0a2c4f6b8d1e3a5")
set(CORVANE_FACTORY_RECORD_SERVICE_MENU "${_corvane_factory_service_menu}" CACHE STRING
    "Factory password record of the service menu (salt:hash)")
set(CORVANE_FACTORY_RECORD_ADMIN_MENU "${_corvane_factory_admin_menu}" CACHE STRING
    "Factory password record of the admin menu (salt:hash)")
set(CORVANE_FACTORY_RECORD_QRX_MENU "${_corvane_factory_qrx_menu}" CACHE STRING
    "Factory password record of the qrx menu (salt:hash)")

set(_corvane_records_as_shipped TRUE)
foreach(_menu SERVICE_MENU ADMIN_MENU QRX_MENU)
    set(_record "${CORVANE_FACTORY_RECORD_${_menu}}")
    string(REGEX MATCH "^[A-Za-z0-9]+:([0-9a-f]+)$" _well_formed "${_record}")
    string(LENGTH "${CMAKE_MATCH_1}" _digest_length)
    # The record itself stays out of the message.
    if(NOT _well_formed OR NOT (_digest_length EQUAL 40 OR _digest_length EQUAL 64))
        message(FATAL_ERROR "CORVANE_FACTORY_RECORD_${_menu} is not a password record (salt:40 or 64 hex digits)")
    endif()
    string(TOLOWER "${_menu}" _lower)
    if(NOT _record STREQUAL _corvane_factory_${_lower})
        set(_corvane_records_as_shipped FALSE)
    endif()
endforeach()
set_property(SOURCE DatabaseSettings.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    "CORVANE_FACTORY_RECORD_SERVICE_MENU=\"${CORVANE_FACTORY_RECORD_SERVICE_MENU}\""
    "CORVANE_FACTORY_RECORD_ADMIN_MENU=\"${CORVANE_FACTORY_RECORD_ADMIN_MENU}\""
    "CORVANE_FACTORY_RECORD_QRX_MENU=\"${CORVANE_FACTORY_RECORD_QRX_MENU}\"")
# Lets the tests know whether the build carries the records the device is
# shipped with.
set_property(TARGET system PROPERTY CORVANE_FACTORY_RECORDS_AS_SHIPPED ${_corvane_records_as_shipped})
