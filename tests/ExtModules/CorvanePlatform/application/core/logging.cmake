# Tests of the logging area.
corvane_add_test(tst_loggingctrl SOURCES tst_loggingctrl.cpp LoggingTestDoubles.h LIBS core)
corvane_add_test(tst_loggingctrlexec SOURCES tst_loggingctrlexec.cpp LoggingTestDoubles.h LIBS core)
corvane_add_test(tst_loggingfile SOURCES tst_loggingfile.cpp LoggingTestDoubles.h LIBS core)
corvane_add_test(tst_loggingconsole SOURCES tst_loggingconsole.cpp LIBS core)
corvane_add_test(tst_loggingdb SOURCES tst_loggingdb.cpp LoggingTestDoubles.h LIBS core)
corvane_add_test(tst_qtmessagehandler SOURCES tst_qtmessagehandler.cpp LoggingTestDoubles.h LIBS core)

# The English log translation the controller loads, built from its source.
find_program(CORVANE_LRELEASE NAMES lrelease lrelease-qt5 HINTS /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin)
if(CORVANE_LRELEASE)
    set(_log_qm ${CMAKE_CURRENT_BINARY_DIR}/tqa45-English.qm)
    add_custom_command(OUTPUT ${_log_qm}
        COMMAND ${CORVANE_LRELEASE} -silent ${CMAKE_CURRENT_SOURCE_DIR}/data/tqa45-English.ts -qm ${_log_qm}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/tqa45-English.ts
        VERBATIM)
    target_sources(tst_loggingctrl PRIVATE ${_log_qm})
    target_compile_definitions(tst_loggingctrl PRIVATE LOG_TRANSLATION_QM="${_log_qm}")
endif()

# The one loader of compiled translations, over damaged copies of that file.
if(CORVANE_LRELEASE)
    corvane_add_test(tst_translationloader SOURCES tst_translationloader.cpp ${_log_qm} LIBS core)
    target_compile_definitions(tst_translationloader PRIVATE LOG_TRANSLATION_QM="${_log_qm}")
endif()
