# The emulation answer is picked per program when it is linked: one program
# with core's default, one that asks for the emulator.
corvane_add_test(tst_emulation_default SOURCES tst_emulation.cpp LIBS core)
target_compile_definitions(tst_emulation_default PRIVATE EXPECT_EMULATION=false)
corvane_add_test(tst_emulation_on SOURCES tst_emulation.cpp LIBS core)
set_property(TARGET tst_emulation_on PROPERTY CORVANE_EMULATION_ON ON)
target_compile_definitions(tst_emulation_on PRIVATE EXPECT_EMULATION=true)
