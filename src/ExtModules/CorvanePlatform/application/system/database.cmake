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
# the build. Each is a salt of letters and digits, ":" and the 64 lower-case
# hexadecimal digits of GlobalFuncs' key derivation; the shipped ones are the
# former salted SHA-1 records wrapped by it (a salt of their own, ".", the
# former salt: GlobalFuncs::wrapLegacyPasswordRecord), so the passwords are
# unchanged. The older form (40 digits) is still taken. A new or rebuilt
# database stores them, and they answer for a menu whose record is missing;
# the configuration store may still replace each one at run time
# ("/Settings/PasswordRecords/<menu type>").
set(_corvane_factory_service_menu "BSl3qzeNTS8oamdb.Hq8mZpLr2TnBv6Xc:cb7cbe5df21def408bc067a7197d2b9f9f7d2e09531bd23d80f44f50febc257d")
set(_corvane_factory_admin_menu "VOUV3S5NOl2mEk0X.Ju3kYsNw7QgDx5Rm:75f5c8f9e32080597678e072f8521817a7dcc3ffff54d78f574379cd017d025b")
set(_corvane_factory_qrx_menu "rNy2AilVvPmf02Ho.Pv6tLhXe9KcWz2Ua:45f517e89df387853e83177eb6776be90316465cf8559ac59219e11394baf3dd")
set(CORVANE_FACTORY_RECORD_SERVICE_MENU "${_corvane_factory_service_menu}" CACHE STRING
    "Factory password record of the service menu (salt:hash)")
set(CORVANE_FACTORY_RECORD_ADMIN_MENU "${_corvane_factory_admin_menu}" CACHE STRING
    "Factory password record of the admin menu (salt:hash)")
set(CORVANE_FACTORY_RECORD_QRX_MENU "${_corvane_factory_qrx_menu}" CACHE STRING
    "Factory password record of the qrx menu (salt:hash)")

set(_corvane_records_as_shipped TRUE)
foreach(_menu SERVICE_MENU ADMIN_MENU QRX_MENU)
    set(_record "${CORVANE_FACTORY_RECORD_${_menu}}")
    string(REGEX MATCH "^[A-Za-z0-9]+(\\.[A-Za-z0-9]+)?:([0-9a-f]+)$" _well_formed "${_record}")
    string(LENGTH "${CMAKE_MATCH_2}" _digest_length)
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
# The shipped records, the same on every device: the device layer refuses them
# as a board's own and replaces them in a database at the start.
set_property(TARGET system PROPERTY CORVANE_SHIPPED_RECORD_SERVICE_MENU "${_corvane_factory_service_menu}")
set_property(TARGET system PROPERTY CORVANE_SHIPPED_RECORD_ADMIN_MENU "${_corvane_factory_admin_menu}")
set_property(TARGET system PROPERTY CORVANE_SHIPPED_RECORD_QRX_MENU "${_corvane_factory_qrx_menu}")
