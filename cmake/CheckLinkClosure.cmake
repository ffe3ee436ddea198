# Fails when a library reaches one that its layer does not allow. The
# configure step writes the libraries it reaches (corvane_add_link_closure_tests
# in CorvaneLinkClosure.cmake); the self-test hands a planted list instead.
#
#   cmake -DLIBRARY=<name> -DALLOWED=<a,b,...> -DREACHED=<file, one target a line>
#         -P CheckLinkClosure.cmake
#   cmake -DLIBRARY=<name> -DALLOWED=<a,b,...> -DREACHED_LIST=<a,b,...> -P CheckLinkClosure.cmake

cmake_policy(SET CMP0057 NEW)

if(NOT LIBRARY OR NOT ALLOWED)
    message(FATAL_ERROR "LIBRARY and ALLOWED must be set")
endif()
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
if(DEFINED REACHED_LIST)
    string(REPLACE "," ";" reached "${REACHED_LIST}")
elseif(REACHED)
    file(STRINGS ${REACHED} reached)
else()
    message(FATAL_ERROR "REACHED or REACHED_LIST not set")
endif()

set(offenders)
foreach(target IN LISTS reached)
    if(NOT target IN_LIST ALLOWED)
        list(APPEND offenders ${target})
    endif()
endforeach()
if(offenders)
    list(JOIN offenders ", " names)
    message(FATAL_ERROR "${LIBRARY} reaches libraries above its layer: ${names}")
endif()
message(STATUS "${LIBRARY} links only ${ALLOWED}")
