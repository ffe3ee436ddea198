# Tests of the threads area.
corvane_add_test(tst_threadguard SOURCES tst_threadguard.cpp LIBS core)
corvane_add_test(tst_timeoutcounter SOURCES tst_timeoutcounter.cpp LIBS core)
corvane_add_test(tst_numberhelpers SOURCES tst_numberhelpers.cpp LIBS core)
corvane_add_test(tst_globalinstances SOURCES tst_globalinstances.cpp LIBS core)
corvane_add_test(tst_stoprequest SOURCES tst_stoprequest.cpp LIBS core)
