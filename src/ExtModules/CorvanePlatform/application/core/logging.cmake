# Logging controller, dispatcher, sinks and the Qt message handler.
target_sources(core PRIVATE
    LoggingData.h LoggingInterface.h
    LoggingCtrl.cpp LoggingCtrl.h
    Logging.cpp Logging.h
)
