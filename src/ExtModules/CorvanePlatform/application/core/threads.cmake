# Stop thread, thread guard, timeout counter, number and unit helpers.
target_sources(core PRIVATE
    StopRequest.cpp StopRequest.h
    ThreadGuard.cpp ThreadGuard.h
    TimeoutCounter.cpp TimeoutCounter.h
    NumberHelpers.cpp NumberHelpers.h
)
