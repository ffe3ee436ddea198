# Tests of the funcs area.
corvane_add_test(tst_globalfuncs SOURCES tst_globalfuncs.cpp LIBS core)
corvane_add_test(tst_systemhelpers SOURCES tst_systemhelpers.cpp LIBS core)
corvane_add_test(tst_transobject SOURCES tst_transobject.cpp LIBS core)
corvane_add_test(tst_numberlocale SOURCES tst_numberlocale.cpp LIBS core)
