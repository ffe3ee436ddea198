# The HV unit's command letters belong to the link (src/hvunit): everything
# else talks to the unit through the link's typed operations. This script
# lists every call of the link's raw exchanges (GetValue, SetValue, GetString,
# SendCommand) outside src/hvunit and fails when it finds one. The compiler
# keeps them private already; this check also catches a friend or a copy of
# the exchange that brings the letters back.
#
#   cmake -DROOT=<source tree> -P CheckWireLetters.cmake
#   cmake -DROOT=<scratch folder> -DSELFTEST=ON -P CheckWireLetters.cmake
#
# SELFTEST writes a small tree of known offenders and innocents into ROOT and
# checks that the scan finds exactly the offenders.

if(NOT ROOT)
    message(FATAL_ERROR "ROOT not set")
endif()

# A raw exchange called on an object, or any call of one with a command letter
# ('U', 'u', ...). The remote-control server's nrpGetValue/nrpSetValue are
# neither.
set(_raw "(->|\\.)[ \t\r\n]*(GetValue|SetValue|GetString|SendCommand)[ \t\r\n]*\\(")
set(_letter "(^|[^A-Za-z0-9_])(GetValue|SetValue|GetString|SendCommand)[ \t\r\n]*\\([ \t\r\n]*'[A-Za-z]'")

function(wire_letter_offenders root out)
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/src/*.cpp ${root}/src/*.h)
    set(found)
    foreach(file IN LISTS files)
        if(file MATCHES "^src/hvunit/")
            continue()
        endif()
        file(READ ${root}/${file} text)
        string(REGEX MATCH "${_raw}" raw "${text}")
        string(REGEX MATCH "${_letter}" letter "${text}")
        if(raw OR letter)
            list(APPEND found ${file})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

if(SELFTEST)
    file(REMOVE_RECURSE ${ROOT}/src)
    file(WRITE ${ROOT}/src/testcontrol/Offender.cpp
         "void f() { m->pof->GetValue('U', values, 3, &count, false); }\n")
    file(WRITE ${ROOT}/src/application/Unqualified.cpp "bool g() { return SendCommand( 'z'); }\n")
    file(WRITE ${ROOT}/src/mainscreen/ByReference.h "inline int h(TPOF &l) { return l.SetValue\n('u', 1); }\n")
    file(WRITE ${ROOT}/src/remote/Innocent.cpp
         "void i() { nrpGetValue(set, 1, v); nrpSetValue(set, 2, w); SetValues(3); }\n")
    file(WRITE ${ROOT}/src/hvunit/TPOF.cpp "int j() { return SetValue('u', 1); }\n")
    wire_letter_offenders(${ROOT} found)
    list(SORT found)
    set(expected src/application/Unqualified.cpp src/mainscreen/ByReference.h
        src/testcontrol/Offender.cpp)
    if(NOT found STREQUAL expected)
        message(FATAL_ERROR "The scan found \"${found}\", expected \"${expected}\"")
    endif()
    message(STATUS "The scan finds exactly the offenders")
    return()
endif()

wire_letter_offenders(${ROOT} found)
if(found)
    list(JOIN found "\n  " lines)
    message(FATAL_ERROR "HV-unit command letters outside the link (use its typed operations):\n  ${lines}")
endif()
message(STATUS "No HV-unit command letters outside src/hvunit")
