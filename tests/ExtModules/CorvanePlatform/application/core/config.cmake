# Tests of the config area.
corvane_add_test(tst_configkeyxml SOURCES tst_configkeyxml.cpp LIBS core)
corvane_add_test(tst_configaccessxml SOURCES tst_configaccessxml.cpp LIBS core)
target_compile_definitions(tst_configaccessxml PRIVATE
    CORE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
corvane_add_test(tst_outsidexml SOURCES tst_outsidexml.cpp LIBS core)
