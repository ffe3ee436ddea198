# Tests of the statistics area.
corvane_add_test(tst_statistics SOURCES tst_statistics.cpp LIBS system)
corvane_add_test(tst_statisticsstorage SOURCES tst_statisticsstorage.cpp DbTestSupport.h LIBS system)
