#include "LoggingData.h"

#include <cstdio>
#include <ctime>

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

const LocalStamp &localStamp(long secondsSinceEpoch)
{
    thread_local LocalStamp stamp;
    if (stamp.second != secondsSinceEpoch) {
        const time_t second = static_cast<time_t>(secondsSinceEpoch);
        struct tm parts = {};
        if (!::localtime_r(&second, &parts))
            parts = {};
        // Every field fits its width for the years a tm can hold here.
        std::snprintf(stamp.date, sizeof(stamp.date), "%02d.%02d.%04d", parts.tm_mday % 100,
                      (parts.tm_mon + 1) % 100, (parts.tm_year + 1900) % 10000);
        std::snprintf(stamp.time, sizeof(stamp.time), "%02d:%02d:%02d", parts.tm_hour % 100,
                      parts.tm_min % 100, parts.tm_sec % 100);
        std::snprintf(stamp.isoDate, sizeof(stamp.isoDate), "%04d-%02d-%02d",
                      (parts.tm_year + 1900) % 10000, (parts.tm_mon + 1) % 100,
                      parts.tm_mday % 100);
        stamp.second = secondsSinceEpoch;
    }
    return stamp;
}

QString storedTimeText(const struct timeval &timestamp)
{
    const LocalStamp &stamp = localStamp(static_cast<long>(timestamp.tv_sec));
    char text[32];
    const int ms = static_cast<int>((timestamp.tv_usec / 1000) % 1000);
    const int length =
            std::snprintf(text, sizeof(text), "%s %s.%03d", stamp.isoDate, stamp.time, ms);
    return QString::fromLatin1(text, length);
}
