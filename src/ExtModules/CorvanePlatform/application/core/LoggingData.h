#pragma once

#include <QMetaType>
#include <QString>

#include <sys/time.h>

// Log levels used across the system. The level name travels beside the number;
// it is not derived from it.
enum LogLevel {
    LL_None = 0,
    LL_Fatal = 1,
    LL_Error = 2,
    LL_Warning = 3,
    LL_Info = 4,
    LL_Message = 5,
    LL_Measurement = 6,
    LL_Method = 7,
    LL_Debug = 8,
    LL_Debug2 = 9,
    LL_Debug3 = 10
};

// One log record. A plain value: it is copied through queued signals into the
// dispatcher thread. Default construction stamps time, process and thread.
struct LoggingData
{
    LoggingData();

    int sequence = 0;
    struct timeval timestamp;
    QString host;
    int pid = 0;
    unsigned long threadId = 0;
    int level = 0;
    QString levelName;
    int value = -1;
    QString className;
    QString functionName;
    QString message;
};

Q_DECLARE_METATYPE(LoggingData)

// Registers LoggingData as the meta type "LoggingData"; idempotent.
void registerLoggingDataMetaType();

// Local date and time of a record's time stamp, formatted once per second
// and thread (the zone conversion costs more than the rest of a line).
struct LocalStamp
{
    long second = -1;
    char date[16] = {};    // "dd.MM.yyyy"
    char time[16] = {};    // "hh:mm:ss"
    char isoDate[16] = {}; // "yyyy-MM-dd"
};
const LocalStamp &localStamp(long secondsSinceEpoch);

// "yyyy-MM-dd hh:mm:ss.zzz" in local time: the time text of the settings
// database's logs.
QString storedTimeText(const struct timeval &timestamp);
