# The operating modes are named by their ids in OperatingModeIds (platform
# core; OperatingModes inherits them): everything else writes the names. The
# ids are stored in result files and sent to the unit and the remote peer, so
# a bare number that drifts from the table silently selects another mode.
# This script lists the source files under src that write an operating mode
# as a number and fails when it finds one:
#   - getOperatingMode() or a variable named ...operatingMode... compared with
#     a number, or assigned one other than 0 (0 is a field's "no mode yet");
#   - any other name ending in "mode" or "Mode" (a variable, a member, a
#     getter such as testMode()) compared with a number from 3 on, unless it is
#     one of the other numberings listed in _other_modes below (`mode` alone
#     also names the stop, display and transfer modes 0 to 2);
#   - a cast of a number to eOperatingMode, setOperatingMode(<number>),
#     changeOperatingMode(<number>), a number as the mode argument of the
#     calls that take one (peakToRms, isVisible, supportsMode, ...), a case
#     label with a number in a switch over an operating mode.
# Comments are skipped.
#
#   cmake -DROOT=<source tree> -P CheckModeNumbers.cmake
#   cmake -DROOT=<scratch folder> -DSELFTEST=ON -P CheckModeNumbers.cmake
#
# SELFTEST writes a small tree of known offenders and innocents into ROOT and
# checks that the scan finds exactly the offenders.

cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
if(NOT ROOT)
    message(FATAL_ERROR "ROOT not set")
endif()

set(_ws "[ \t\r\n]*")
set(_id "[A-Za-z0-9_]")
# A mode id (0 to 60) or one from 3 on, not followed by more of a number.
set(_num "([0-9]|[1-5][0-9]|60)[^0-9A-Za-z_.]")
set(_num3 "([3-9]|[1-5][0-9]|60)[^0-9A-Za-z_.]")
set(_cmp "(==|!=|<=|>=|<|>)")
# An expression that names the operating mode: getOperatingMode() (also inside
# int(...) or static_cast<int>(...)) or a variable such as operatingMode,
# m_operatingMode, selection.operatingMode.
set(_opmode "(getOperatingMode${_ws}\\(${_ws}\\)${_ws}\\)?|[A-Za-z_]*[oO]peratingMode${_id}*)")
set(_patterns
    # compared with a number, either side
    "${_opmode}${_ws}${_cmp}${_ws}${_num}"
    "[^A-Za-z0-9_.]${_num}${_ws}(==|!=)${_ws}${_opmode}"
    # assigned a number other than 0
    "[^A-Za-z0-9_]${_opmode}${_ws}=${_ws}([1-9]|[1-5][0-9]|60)[^0-9A-Za-z_.]"
    # casts and setters with a number
    "[^A-Za-z0-9_]eOperatingMode${_ws}>?${_ws}\\(${_ws}${_num}"
    "(set|change)OperatingMode${_ws}\\(${_ws}${_num}"
    # a number passed where a call takes the mode
    "[^A-Za-z0-9_](peakToRms|rmsToPeak|isPhaseFreeMode|isVisible|isHidden|supportsMode|modeCounterId|getFrequencyLimits|getModeVoltageLimits)${_ws}\\(${_ws}${_num}"
    # a case label with a number in a switch over an operating mode
    "switch${_ws}\\(${_ws}(${_id}+${_ws}(\\.|->|\\()${_ws})*(getOperatingMode${_ws}\\(${_ws}\\)|[A-Za-z_]*[oO]peratingMode${_id}*|mode)${_ws}\\)+${_ws}\\{[^}]*case${_ws}([0-9]|[1-5][0-9]|60)${_ws}:"
)

# Any name ending in mode/Mode, or a getter of one, compared with a number
# from 3 on (either side); the name is the first group of each hit.
set(_named_mode "([A-Za-z0-9_]*[mM]ode)(${_ws}\\(${_ws}\\))?")
set(_named_patterns
    "(^|[^A-Za-z0-9_])${_named_mode}${_ws}${_cmp}${_ws}${_num3}"
    "[^A-Za-z0-9_.]${_num3}${_ws}(==|!=)${_ws}([A-Za-z0-9_]+(\\.|->))?${_named_mode}[^A-Za-z0-9_(]")
# Numberings of their own that end in "mode": the remote protocol's mode
# numbers (translated to operating modes by a table), the ramp, display,
# stop and transfer modes.
set(_other_modes nrpMode rampMode displayMode m_displayMode stopMode transferMode)

function(_named_mode_offence text out)
    foreach(pattern IN LISTS _named_patterns)
        string(REGEX MATCHALL "${pattern}" hits "${text}")
        foreach(hit IN LISTS hits)
            string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*[mM]ode|[mM]ode" name "${hit}")
            if(NOT name IN_LIST _other_modes)
                set(${out} "${hit}" PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

function(mode_number_offenders root out)
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/src/*.cpp ${root}/src/*.h)
    set(found)
    foreach(file IN LISTS files)
        if(file MATCHES "^src/vocabulary/" OR file MATCHES "/core/OperatingModeIds\\.h$")
            continue()
        endif()
        file(READ ${root}/${file} text)
        string(REGEX REPLACE "//[^\n]*" "" text "${text}")
        foreach(pattern IN LISTS _patterns)
            string(REGEX MATCH "${pattern}" hit "${text}")
            if(hit)
                string(STRIP "${hit}" hit)
                list(APPEND found "${file}")
                if(VERBOSE)
                    message(STATUS "${file}: ${hit}")
                endif()
                break()
            endif()
        endforeach()
        if(NOT hit)
            _named_mode_offence("${text}" hit)
            if(hit)
                list(APPEND found "${file}")
                if(VERBOSE)
                    message(STATUS "${file}: ${hit}")
                endif()
            endif()
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

if(SELFTEST)
    file(REMOVE_RECURSE ${ROOT}/src)
    set(_offenders)
    function(offender file text)
        file(WRITE ${ROOT}/src/${file} "${text}\n")
        set(_offenders ${_offenders} src/${file} PARENT_SCOPE)
    endfunction()
    function(innocent file text)
        file(WRITE ${ROOT}/src/${file} "${text}\n")
    endfunction()
    offender(a/Getter.cpp "bool f(M *m) { return int(m->getOperatingMode()) == 22; }")
    offender(a/GetterNotEqual.cpp "bool f(M *m) { return m->getOperatingMode() != 0; }")
    offender(a/Field.cpp "bool f(const S &s) { return s.operatingMode == 18 || x; }")
    offender(a/Reversed.cpp "bool f(int operatingMode) { return 21 == operatingMode; }")
    offender(a/Assigned.h "struct S { int m_operatingMode = 19; };")
    offender(b/ModeMember.cpp "bool f(const In &in) { return in.mode == 60; }")
    offender(b/ModeRange.cpp "bool f(int mode) {\n    return mode >= 21 && mode <= 23;\n}")
    offender(b/ModeReversed.cpp "bool f(const E &e) { return 44 != e.mode; }")
    offender(b/Cast.cpp "bool f(M *m) { return m->getOperatingMode() == OperatingModes::eOperatingMode(19); }")
    offender(b/StaticCast.cpp "auto f() { return static_cast<OperatingModeIds::eOperatingMode>( 7); }")
    offender(c/Setter.cpp "void f(M *m) { m->changeOperatingMode(0); }")
    offender(c/Setter2.cpp "void f(M *m) { m->setOperatingMode(\n    22); }")
    offender(b/OtherName.cpp "bool f(const S &s) { return s.testMode == 23; }")
    offender(b/OtherGetter.cpp "bool f(const S *s) { return 22 != s->selectedMode(); }")
    offender(c/Argument.cpp "long f(int n) { return peakToRms(21, n); }")
    offender(c/Argument2.cpp "bool f(const OperatingModes *m) { return m && m->isPhaseFreeMode( 60); }")
    offender(c/Switch.cpp "int f(M *m) {\n    switch (m->getOperatingMode()) {\n    case 22:\n        return 1;\n    }\n    return 0;\n}")
    offender(c/SwitchMode.cpp "int f(int mode) {\n    switch (mode) {\n    case OperatingModes::OM_DC:\n        return 2;\n    case 20:\n        return 1;\n    }\n    return 0;\n}")
    innocent(d/Names.cpp "bool f(const S &s, int mode) {\n    return s.operatingMode == OperatingModeIds::OM_DAC || mode == OperatingModes::OM_VlfWavor;\n}")
    innocent(d/Default.h "struct S { int operatingMode = 0; int mode = 0; };")
    innocent(d/StopMode.cpp "void f(int mode) { if (mode == 0 || mode == 1) stop(); if (mode >= 0 && mode < 64) g(); }")
    innocent(d/OtherModes.cpp "bool f() { return nrpMode == 8 || rampMode == 15 || m_displayMode == 2 || getAllModesWithTestBoost() == 1; }")
    innocent(d/Comment.cpp "// operatingMode == 22 is the step test\nint f() { return 22; }")
    innocent(d/Calls.cpp "bool f(QWidget *w, const M *m, int mode) { return w->isVisible() && m->isVisible(mode) && peakToRms(mode, 21) > 0; }")
    innocent(d/Enum.h "enum E { BurnMode = 19, RampMode = 15 };")
    innocent(d/Switch.cpp "int f(int key) {\n    switch (key) {\n    case 5:\n        return mode;\n    }\n    return 0;\n}")
    innocent(vocabulary/Table.h "inline bool f(int mode) { return mode == 22; }")
    mode_number_offenders(${ROOT} found)
    list(SORT found)
    list(SORT _offenders)
    if(NOT found STREQUAL _offenders)
        message(FATAL_ERROR "The scan found \"${found}\", expected \"${_offenders}\"")
    endif()
    message(STATUS "The scan finds exactly the offenders")
    return()
endif()

mode_number_offenders(${ROOT} found)
if(found)
    list(JOIN found "\n  " lines)
    message(FATAL_ERROR "Operating modes written as numbers (use the names of OperatingModeIds):\n  ${lines}")
endif()
message(STATUS "No operating-mode numbers outside the vocabulary")
