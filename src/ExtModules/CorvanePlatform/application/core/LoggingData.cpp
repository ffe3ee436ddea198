#include "LoggingData.h"

#include <pthread.h>
#include <unistd.h>

namespace {
// The process id cannot change while the application runs (it never forks
// without exec), so it is read once instead of by a system call per record.
int cachedProcessId()
{
    static const int pid = static_cast<int>(::getpid());
    return pid;
}
} // namespace

LoggingData::LoggingData()
{
    if (::gettimeofday(&timestamp, nullptr) != 0) {
        timestamp.tv_sec = 0;
        timestamp.tv_usec = 0;
    }
    pid = cachedProcessId();
    threadId = static_cast<unsigned long>(::pthread_self());
}

void registerLoggingDataMetaType()
{
    qRegisterMetaType<LoggingData>("LoggingData");
}
