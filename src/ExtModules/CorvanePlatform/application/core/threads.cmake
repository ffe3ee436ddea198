# Thread guard, timeout counter, number and unit helpers.
target_sources(core PRIVATE
    ThreadGuard.cpp ThreadGuard.h
    TimeoutCounter.cpp TimeoutCounter.h
    NumberHelpers.cpp NumberHelpers.h
)
