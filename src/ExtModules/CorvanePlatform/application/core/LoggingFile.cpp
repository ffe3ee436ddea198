#include "LoggingFile.h"

#include "LoggingCtrl.h"

#include <QByteArray>

#include <cerrno>
#include <ctime>

namespace {
// Every trace line shows the loopback address in its address column.
const char *const kHostAddress = "127.0.0.1";

// Local date ("dd.MM.yyyy") and time of day ("hh:mm:ss") of a second since
// the epoch. QDateTime re-reads the zone file on every conversion, which cost
// more than the rest of a trace line; records come in bursts within one
// second, so the last conversion is kept per thread.
struct LocalStamp
{
    time_t second = -1;
    char date[48] = {};
    char time[48] = {};
};

const LocalStamp &localStamp(time_t second)
{
    thread_local LocalStamp stamp;
    if (stamp.second != second) {
        struct tm parts = {};
        if (!::localtime_r(&second, &parts))
            parts = {};
        std::snprintf(stamp.date, sizeof(stamp.date), "%02d.%02d.%04d", parts.tm_mday,
                      parts.tm_mon + 1, parts.tm_year + 1900);
        std::snprintf(stamp.time, sizeof(stamp.time), "%02d:%02d:%02d", parts.tm_hour, parts.tm_min,
                      parts.tm_sec);
        stamp.second = second;
    }
    return stamp;
}
} // namespace

LoggingFile::LoggingFile(int maxSize, int rollCount)
    : m_maxSize(maxSize)
    , m_rollCount(rollCount)
{ }

LoggingFile::~LoggingFile()
{
    close();
}

bool LoggingFile::write(const LoggingData &record)
{
    if (record.level < m_minLevel || record.level > m_maxLevel || !m_file)
        return true;
    writeLine(format(record));
    return true;
}

bool LoggingFile::writeUnfiltered(const LoggingData &record)
{
    if (!m_file)
        return false;
    return writeLine(format(record));
}

void LoggingFile::setMaxLevel(int level)
{
    m_maxLevel = level;
}

void LoggingFile::setMinLevel(int level)
{
    m_minLevel = level;
}

int LoggingFile::maxLevel() const
{
    return m_maxLevel;
}

int LoggingFile::minLevel() const
{
    return m_minLevel;
}

const char *LoggingFile::name() const
{
    return "LoggingFile";
}

int LoggingFile::maxSize() const
{
    return m_maxSize;
}

int LoggingFile::rollCount() const
{
    return m_rollCount;
}

QString LoggingFile::format(const LoggingData &record)
{
    return formatLine(record);
}

QString LoggingFile::formatLine(const LoggingData &record)
{
    const LocalStamp &stamp = localStamp(static_cast<time_t>(record.timestamp.tv_sec));
    const QByteArray date(stamp.date);
    const QByteArray clock = QByteArray(stamp.time) + ':' +
                             QByteArray::number(static_cast<int>(record.timestamp.tv_usec / 1000))
                                     .rightJustified(3, '0');
    const QByteArray host = record.host.toLocal8Bit();
    const QByteArray levelName = record.levelName.toLocal8Bit();
    const QByteArray className = record.className.toLocal8Bit();
    const QByteArray functionName = record.functionName.toLocal8Bit();
    const QByteArray message = record.message.toLocal8Bit();
    const long usec = static_cast<long>(record.timestamp.tv_usec);

    static const char *const kFormat = "%5d|%5d|%s %s|%06ld|%s|%s|%d|%lu|%-4s|%d|%s|%s|%s";
    const int length =
            std::snprintf(nullptr, 0, kFormat, record.sequence, record.sequence, date.constData(),
                          clock.constData(), usec, host.constData(), kHostAddress, record.pid,
                          record.threadId, levelName.constData(), record.value,
                          className.constData(), functionName.constData(), message.constData());
    if (length < 0)
        return QStringLiteral("\n");
    QByteArray line(length, '\0');
    std::snprintf(line.data(), static_cast<size_t>(length) + 1, kFormat, record.sequence,
                  record.sequence, date.constData(), clock.constData(), usec, host.constData(),
                  kHostAddress, record.pid, record.threadId, levelName.constData(), record.value,
                  className.constData(), functionName.constData(), message.constData());
    if (!line.endsWith('\n'))
        line.append('\n');
    return QString::fromLocal8Bit(line);
}

QString LoggingFile::fileName() const
{
    if (m_baseName.isEmpty())
        return QString();
    return m_baseName + m_suffix;
}

QString LoggingFile::rollFileName(int n) const
{
    if (n < 1)
        return fileName();
    return m_baseName + QLatin1Char('.') + QString::number(n) + m_suffix;
}

bool LoggingFile::isOpen() const
{
    return m_file != nullptr;
}

long LoggingFile::position() const
{
    if (!m_file)
        return -1;
    errno = 0;
    const long pos = std::ftell(m_file);
    if (pos < 0) {
        const int error = errno;
        LoggingCtrl::diagnosticError("ftell on tracefile \"%s\" failed. System errorcode = %d\n",
                                     fileName().toLocal8Bit().constData(), error);
        return -1;
    }
    return pos;
}

void LoggingFile::close()
{
    if (m_file) {
        LoggingCtrl::diagnosticNote("Closing file %s%s\n", m_baseName.toLocal8Bit().constData(),
                                    m_suffix.toLocal8Bit().constData());
        std::fclose(m_file);
    }
    m_file = nullptr;
    m_position = -1;
}

bool LoggingFile::openFile(const QString &path)
{
    close();
    const QByteArray name = path.toLocal8Bit();
    // "e": the descriptor is not inherited by the programs the system starts.
    m_file = std::fopen(name.constData(), "ae");
    if (m_file) {
        LoggingCtrl::diagnosticNote("trace file opening (\"%s\") successful.\n", name.constData());
        std::fseek(m_file, 0, SEEK_END);
        m_position = position();
    } else {
        LoggingCtrl::diagnosticError("trace file opening (\"%s\") failed.\n", name.constData());
    }
    return m_file != nullptr;
}

bool LoggingFile::roll()
{
    if (m_rollCount == 0)
        return false;

    const QByteArray oldest = rollFileName(m_rollCount).toLocal8Bit();
    if (std::remove(oldest.constData()) != 0 && errno != ENOENT) {
        LoggingCtrl::diagnosticError("trace file removing (\"%s\") failed. System errorcode = %d\n",
                                     oldest.constData(), errno);
    }

    close();

    for (int n = m_rollCount - 1; n >= 0; --n) {
        const QByteArray from = rollFileName(n).toLocal8Bit();
        const QByteArray to = rollFileName(n + 1).toLocal8Bit();
        if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) {
            LoggingCtrl::diagnosticError(
                    "trace file renaming (\"%s\" --> \"%s\") failed. System errorcode = %d\n",
                    from.constData(), to.constData(), errno);
        }
    }
    return true;
}

bool LoggingFile::reopen()
{
    if (!openFile(fileName()))
        return false;
    if (position() == 0)
        writeHeader();
    return true;
}

void LoggingFile::writeHeader()
{
    m_writingHeader = true;

    LoggingData record;
    record.value = -1;
    record.message = QStringLiteral("file \"%1\" open").arg(fileName());
    writeLine(format(record));

    record.level = LL_Info;
    if (m_rollCount != 0) {
        record.message = QStringLiteral("Use rolling logfiles: %1 a %2 Bytes.")
                                 .arg(QString::number(m_rollCount),
                                      formatInteger(static_cast<quint32>(m_maxSize), FI_Group));
    } else {
        record.message = QStringLiteral("No rolling logfiles available");
    }
    writeLine(format(record));

    m_writingHeader = false;
}

bool LoggingFile::writeLine(const QString &line)
{
    if (!m_file)
        return false;

    const QByteArray bytes = line.toLocal8Bit();
    if (m_rollCount != 0 && !m_writingHeader) {
        // Measured in bytes, so the limit holds for non-ASCII text as well.
        const long pos = m_position;
        if (pos > 0 && static_cast<long>(m_maxSize) < pos + bytes.size()) {
            roll();
            if (!reopen())
                return false;
        }
    }

    const size_t written =
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_file);
    const bool flushed = std::fflush(m_file) == 0;
    if (m_position >= 0)
        m_position += static_cast<long>(written);
    return written == static_cast<size_t>(bytes.size()) && flushed;
}

void LoggingFile::open(const QString &baseName, const QString &suffix, bool rollFirst)
{
    const bool firstOpening = m_baseName.isEmpty();
    if (firstOpening) {
        m_baseName = baseName;
        m_suffix = suffix;
    }

    close();

    if (m_rollCount != 0 && rollFirst)
        roll();

    if (!firstOpening) {
        m_baseName = baseName;
        m_suffix = suffix;
    }

    openFile(baseName + suffix);
    if (position() != 0)
        return;

    if (!reopen()) {
        m_baseName.clear();
        m_suffix.clear();
    }
}

QString formatInteger(quint32 value, int flags)
{
    static const int kRadix[] = {10, 2, 8, 16};
    static const char *const kSuffix[] = {"", "b", "o", "h"};
    static const char *const kPrefix[] = {"", "b", "0", "0x"};

    const int index = flags & 3;
    QString digits = QString::number(value, kRadix[index]);

    if (flags & FI_Group) {
        QString grouped;
        const int count = digits.size();
        grouped.reserve(count + count / 3);
        for (int i = 0; i < count; ++i) {
            grouped.append(digits.at(i));
            const int following = count - 1 - i;
            if (following > 0 && following % 3 == 0)
                grouped.append(QLatin1Char('.'));
        }
        digits = grouped;
    }
    if (flags & FI_Prefix)
        digits.prepend(QLatin1String(kPrefix[index]));
    if (flags & FI_Suffix)
        digits.append(QLatin1String(kSuffix[index]));
    return digits;
}
