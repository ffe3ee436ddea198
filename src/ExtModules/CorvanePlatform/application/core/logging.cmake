# Logging controller, dispatcher, sinks and the Qt message handler.
target_sources(core PRIVATE
    LoggingData.cpp LoggingData.h
    LoggingInterface.cpp LoggingInterface.h
    LoggingCtrl.cpp LoggingCtrl.h
    LoggingCtrlExec.cpp LoggingCtrlExec.h
    LoggingFile.cpp LoggingFile.h
    LoggingConsole.cpp LoggingConsole.h
    LoggingDB.cpp LoggingDB.h
    Logging.cpp Logging.h
    QtMessageHandler.cpp QtMessageHandler.h
    ConsoleColours.cpp ConsoleColours.h
)
