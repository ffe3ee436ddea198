# Tests of the settings database.
corvane_add_test(tst_dbbase SOURCES tst_dbbase.cpp DbTestSupport.h LIBS system)
corvane_add_test(tst_dbschema SOURCES tst_dbschema.cpp DbTestSupport.h LIBS system)
# Committed database files of the older schema versions (fixtures/README.md).
target_compile_definitions(tst_dbschema PRIVATE CORVANE_DB_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
corvane_add_test(tst_dblogs SOURCES tst_dblogs.cpp DbTestSupport.h LIBS system)
get_target_property(_records_as_shipped system CORVANE_FACTORY_RECORDS_AS_SHIPPED)
if(_records_as_shipped)
    target_compile_definitions(tst_dblogs PRIVATE CORVANE_FACTORY_RECORDS_AS_SHIPPED)
endif()
# A thread that ends after the SQL layer's globals, in a child process.
corvane_add_test(tst_dbexit SOURCES tst_dbexit.cpp LIBS system)
corvane_add_test(tst_dbmaintenance SOURCES tst_dbmaintenance.cpp DbTestSupport.h LIBS system)
