/*
 * Writes log records as aligned text to a stream, std::cout unless setStream() names another.
 * write() filters by level, has format() build the text and flushes it. Formatting also changes
 * the object, because the widest origin so far sets the column for later records.
 */
#include "LoggingConsole.h"

#include <QByteArray>
#include <QDateTime>

#include <iostream>

namespace {
const int kLevelWidth = 6;
} // namespace

LoggingConsole::LoggingConsole(int minLevel, int maxLevel)
    : m_minLevel(minLevel)
    , m_maxLevel(maxLevel)
    , m_pStream(&std::cout)
{ }

bool LoggingConsole::write(const LoggingData &record)
{
    // A filtered record counts as success; false is kept for a failed stream.
    if (!accepts(record.level))
        return true;
    const QByteArray line = format(record).toLocal8Bit();
    *m_pStream << line.constData() << std::endl;
    // The fail state sticks until the stream is cleared, so later writes answer false too.
    return !m_pStream->fail();
}

void LoggingConsole::setMaxLevel(int level)
{
    m_maxLevel = level;
}

void LoggingConsole::setMinLevel(int level)
{
    m_minLevel = level;
}

int LoggingConsole::maxLevel() const
{
    return m_maxLevel;
}

int LoggingConsole::minLevel() const
{
    return m_minLevel;
}

const char *LoggingConsole::name() const
{
    return "LoggingConsole";
}

void LoggingConsole::setStream(std::ostream *stream)
{
    m_pStream = stream ? stream : &std::cout;
}

QString LoggingConsole::format(const LoggingData &record)
{
    // Microseconds are cut to milliseconds: 345678 gives 345.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(record.timestamp.tv_sec)
                                   .addMSecs(record.timestamp.tv_usec / 1000);
    const QString clock = time.toString(QStringLiteral("hh:mm:ss.zzz"));
    // Cut, then padded, to exactly six characters: "ERR" gets three leading blanks.
    const QString level =
            record.levelName.left(kLevelWidth).rightJustified(kLevelWidth, QLatin1Char(' '));

    QString origin;
    if (!record.className.isEmpty() && !record.functionName.isEmpty())
        origin = record.className + QStringLiteral("::") + record.functionName;
    else if (!record.className.isEmpty())
        origin = record.className;
    else
        origin = record.functionName;

    // The width never shrinks: after an origin of 12 characters, one of 5 gets 7 blanks.
    m_nameWidth = qMax(m_nameWidth, origin.size());
    origin = origin.leftJustified(m_nameWidth, QLatin1Char(' '));

    return QLatin1Char('[') + clock + QStringLiteral("][") + level + QStringLiteral("][") + origin +
           QStringLiteral("] ") + record.message;
}
