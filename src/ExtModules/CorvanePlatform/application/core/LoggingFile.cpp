#include "LoggingFile.h"

#include "LoggingCtrl.h"

#include <QByteArray>

#include <charconv>
#include <cerrno>
#include <ctime>

namespace {
// Every trace line shows the loopback address in its address column.
const char *const kHostAddress = "127.0.0.1";

void appendInteger(QByteArray &out, long long value, int width, char pad)
{
    char digits[32];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
    const int length = static_cast<int>(result.ptr - digits);
    for (int i = length; i < width; ++i)
        out.append(pad);
    out.append(digits, length);
}

void appendUnsigned(QByteArray &out, unsigned long value)
{
    char digits[32];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, static_cast<int>(result.ptr - digits));
}

// A text in the local 8-bit encoding; plain ASCII (nearly every text) is
// copied without a conversion.
void appendText(QByteArray &out, const QString &text)
{
    const int length = text.size();
    const ushort *chars = text.utf16();
    const int start = out.size();
    out.resize(start + length);
    char *target = out.data() + start;
    for (int i = 0; i < length; ++i) {
        if (chars[i] >= 0x80) {
            out.resize(start);
            out.append(text.toLocal8Bit());
            return;
        }
        target[i] = static_cast<char>(chars[i]);
    }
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
    QByteArray line;
    appendLine(line, record);
    writeBytes(line, true);
    return true;
}

bool LoggingFile::writeUnfiltered(const LoggingData &record)
{
    if (!m_file)
        return false;
    QByteArray line;
    appendLine(line, record);
    return writeBytes(line, true);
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
    QByteArray line;
    appendLine(line, record);
    return QString::fromLocal8Bit(line);
}

void LoggingFile::appendLine(QByteArray &out, const LoggingData &record)
{
    // "%5d|%5d|%s %s|%06ld|%s|%s|%d|%lu|%-4s|%d|%s|%s|%s", built field by
    // field straight into the bytes that are written.
    out.reserve(out.size() + 96 + record.className.size() + record.functionName.size() +
                record.message.size());
    const LocalStamp &stamp = localStamp(static_cast<long>(record.timestamp.tv_sec));
    appendInteger(out, record.sequence, 5, ' ');
    out.append('|');
    appendInteger(out, record.sequence, 5, ' ');
    out.append('|');
    out.append(stamp.date);
    out.append(' ');
    out.append(stamp.time);
    out.append(':');
    appendInteger(out, static_cast<long long>(record.timestamp.tv_usec / 1000), 3, '0');
    out.append('|');
    appendInteger(out, static_cast<long long>(record.timestamp.tv_usec), 6, '0');
    out.append('|');
    appendText(out, record.host);
    out.append('|');
    out.append(kHostAddress);
    out.append('|');
    appendInteger(out, record.pid, 0, ' ');
    out.append('|');
    appendUnsigned(out, record.threadId);
    out.append('|');
    const int nameStart = out.size();
    appendText(out, record.levelName);
    for (int i = out.size() - nameStart; i < 4; ++i)
        out.append(' ');
    out.append('|');
    appendInteger(out, record.value, 0, ' ');
    out.append('|');
    appendText(out, record.className);
    out.append('|');
    appendText(out, record.functionName);
    out.append('|');
    appendText(out, record.message);
    if (!out.endsWith('\n'))
        out.append('\n');
}

bool LoggingFile::writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed)
{
    Q_UNUSED(failed) // the file sink reports success whatever happens
    if (!m_file)
        return true;
    // One write for the whole batch; a roll flushes what precedes it.
    QByteArray pending;
    QByteArray line;
    for (const LoggingData *record : records) {
        if (record->level < m_minLevel || record->level > m_maxLevel)
            continue;
        line.clear();
        appendLine(line, *record);
        if (m_rollCount != 0 && m_position > 0 &&
            static_cast<long>(m_maxSize) < m_position + pending.size() + line.size()) {
            if (!pending.isEmpty() && !writeBytes(pending, false))
                return true;
            pending.clear();
            if (m_position > 0 && static_cast<long>(m_maxSize) < m_position + line.size()) {
                roll();
                if (!reopen())
                    return true;
            }
        }
        pending.append(line);
    }
    if (!pending.isEmpty())
        writeBytes(pending, false);
    return true;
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
    return writeBytes(line.toLocal8Bit(), true);
}

bool LoggingFile::writeBytes(const QByteArray &bytes, bool rollFirst)
{
    if (!m_file)
        return false;

    if (rollFirst && m_rollCount != 0 && !m_writingHeader) {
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
