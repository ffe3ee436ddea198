# The emulation answer (isEmulation) is fixed per program when it is linked:
# emulation_off drives a real HV unit, emulation_on runs the demonstration
# emulator. Each library holds that one function and nothing else; they use
# core's header only, so neither links core (no cycle).
#
# Every program that links core gets emulation_off, unless the program sets
# its target property CORVANE_EMULATION_ON to a true value:
#     set_property(TARGET <program> PROPERTY CORVANE_EMULATION_ON ON)
# The property is read from the program being linked, so one build tree can
# hold programs with either answer.
add_library(emulation_off STATIC EmulationOff.cpp)
add_library(emulation_on STATIC EmulationOn.cpp)
foreach(_emulation_lib emulation_off emulation_on)
    target_include_directories(${_emulation_lib} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endforeach()
target_link_libraries(core INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:CORVANE_EMULATION_ON>>,emulation_on,emulation_off>")
