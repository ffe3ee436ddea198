# The test control sits below the application: it links the HV-unit link, the
# tan-delta evaluation, the platform's frame, core and system services and the
# device's header-only vocabulary, nothing of the update, archive and package
# signature stack (hvupdate, maintenance) and nothing with screens. The
# configure step writes the libraries that testcontrol reaches
# (tests/testcontrol/CMakeLists.txt); this script fails when one of them is
# not allowed.
#
#   cmake -DREACHED=<file with one target a line> -P CheckLinkClosure.cmake
#   cmake -DREACHED_LIST="core;hvupdate" -P CheckLinkClosure.cmake   (self-test)

cmake_policy(SET CMP0057 NEW)

set(_allowed vocabulary hvunit tandelta frame core system emulation_off emulation_on
    Qt5::Core Qt5::Gui Qt5::Xml Qt5::Sql Qt5::Concurrent ZLIB::ZLIB)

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
    message(FATAL_ERROR "testcontrol reaches libraries above its layer: ${names}")
endif()
message(STATUS "testcontrol links only ${_allowed}")
