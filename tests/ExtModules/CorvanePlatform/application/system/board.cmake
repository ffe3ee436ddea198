# Tests of the supervision and board I/O area.
corvane_add_test(tst_twatchdog SOURCES tst_twatchdog.cpp BoardTestSupport.h LIBS system)
corvane_add_test(tst_watchdogmanager SOURCES tst_watchdogmanager.cpp BoardTestSupport.h LIBS system)
corvane_add_test(tst_gpiomanager SOURCES tst_gpiomanager.cpp BoardTestSupport.h LIBS system)
corvane_add_test(tst_displaysettings SOURCES tst_displaysettings.cpp BoardTestSupport.h DisplayTestDoubles.h
                 LIBS system)
corvane_add_test(tst_displaymanager SOURCES tst_displaymanager.cpp BoardTestSupport.h DisplayTestDoubles.h
                 LIBS system)
corvane_add_test(tst_onewiremanager SOURCES tst_onewiremanager.cpp BoardTestSupport.h LIBS system)
corvane_add_test(tst_extportmanager SOURCES tst_extportmanager.cpp BoardTestSupport.h LIBS system)
corvane_add_test(tst_systeminfo SOURCES tst_systeminfo.cpp BoardTestSupport.h LIBS system)
