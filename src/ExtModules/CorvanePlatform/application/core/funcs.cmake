# Global paths, system helpers, translatable texts.
target_sources(core PRIVATE
    GlobalFuncs.cpp GlobalFuncs.h
    NumberLocale.cpp NumberLocale.h
    ProgramEnd.cpp ProgramEnd.h
    SystemHelpers.cpp SystemHelpers.h
    TransObject.cpp TransObject.h
    TranslationLoader.cpp TranslationLoader.h
)
