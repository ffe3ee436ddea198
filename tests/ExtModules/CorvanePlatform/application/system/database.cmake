# Tests of the settings database.
corvane_add_test(tst_dbbase SOURCES tst_dbbase.cpp DbTestSupport.h LIBS system)
corvane_add_test(tst_dbschema SOURCES tst_dbschema.cpp DbTestSupport.h LIBS system)
corvane_add_test(tst_dblogs SOURCES tst_dblogs.cpp DbTestSupport.h LIBS system)
corvane_add_test(tst_dbmaintenance SOURCES tst_dbmaintenance.cpp DbTestSupport.h LIBS system)
