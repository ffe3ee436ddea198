# The HV-unit link sits below the application frame: it links the platform's
# core and system services and the device's header-only vocabulary, nothing
# with screens, menus or images. The configure step writes the libraries
# that hvunit reaches (tests/hvunit/CMakeLists.txt); this script
# fails when one of them is not allowed.
#
#   cmake -DREACHED=<file with one target a line> -P CheckLinkClosure.cmake
#   cmake -DREACHED_LIST="frame;core" -P CheckLinkClosure.cmake   (self-test)

cmake_policy(SET CMP0057 NEW)

set(_allowed vocabulary core system emulation_off emulation_on
    Qt5::Core Qt5::Xml Qt5::Sql Qt5::Concurrent ZLIB::ZLIB)

if(DEFINED REACHED_LIST)
    set(reached ${REACHED_LIST})
elseif(REACHED)
    file(STRINGS ${REACHED} reached)
else()
    message(FATAL_ERROR "REACHED or REACHED_LIST not set")
endif()

set(offenders)
foreach(target IN LISTS reached)
    if(NOT target IN_LIST _allowed)
        list(APPEND offenders ${target})
    endif()
endforeach()
if(offenders)
    list(JOIN offenders ", " names)
    message(FATAL_ERROR "hvunit reaches libraries above core and system: ${names}")
endif()
message(STATUS "hvunit links only ${_allowed}")
