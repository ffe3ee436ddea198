# Thread guard, timeout counter, number and unit helpers.
target_sources(core PRIVATE
    ThreadGuard.h
    TimeoutCounter.h
)
