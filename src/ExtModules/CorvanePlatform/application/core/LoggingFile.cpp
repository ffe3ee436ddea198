/*
 * Formats log records as lines of fields separated by '|' and appends them to a trace file that is
 * rolled by size. Single and batch writes build their bytes with appendLine() and hand them to
 * writeBytes(), where the file is written and flushed. m_position follows the file's size, so the
 * limit is checked without asking the stream for each line. When a line would pass the limit,
 * roll() renames the files and reopen() starts a new one with a header. open() has to come first:
 * until then ordinary records are dropped and writeUnfiltered() answers false.
 */
#include "LoggingFile.h"

#include "LoggingCtrl.h"

#include <QByteArray>

#include <charconv>
#include <cstring>
#include <cerrno>
#include <ctime>

namespace {
// Every trace line shows the loopback address in its address column.
const char *const kHostAddress = "127.0.0.1";

// Writers into a buffer sized beforehand; each returns the position after
// what it wrote.
char *putInteger(char *target, long long value, int width, char pad)
{
    // The longest value, the minimum of a 64-bit integer, takes 20 characters with its sign.
    char digits[24];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
    const int length = static_cast<int>(result.ptr - digits);
    // The width is a minimum: 42 in width 5 gets three pad characters in front, while 123456 is
    // written in full.
    for (int i = length; i < width; ++i)
        *target++ = pad;
    std::memcpy(target, digits, static_cast<size_t>(length));
    return target + length;
}

char *putUnsigned(char *target, unsigned long value)
{
    // The caller must leave 24 bytes free; the largest 64-bit value needs 20.
    return std::to_chars(target, target + 24, value).ptr;
}

char *putChars(char *target, const char *text)
{
    while (*text)
        *target++ = *text++;
    return target;
}

// A text in the local 8-bit encoding; plain ASCII (nearly every text) is
// copied without a conversion. Room for three bytes per character is there.
char *putText(char *target, const QString &text)
{
    const int length = text.size();
    const ushort *chars = text.utf16();
    for (int i = 0; i < length; ++i) {
        if (chars[i] >= 0x80) {
            // The first non-ASCII character switches to converting the whole text. The copy starts
            // at target again and overwrites the ASCII characters already put there.
            const QByteArray bytes = text.toLocal8Bit();
            std::memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
            return target + bytes.size();
        }
        target[i] = static_cast<char>(chars[i]);
    }
    return target + length;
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
    // A level outside the range or a closed file counts as success, and the result of the write
    // itself is not passed on. Callers that need to know whether the line was stored use
    // writeUnfiltered().
    if (record.level < m_minLevel || record.level > m_maxLevel || !m_file)
        return true;
    QByteArray line;
    appendLine(line, record);
    writeBytes(line, true);
    return true;
}

bool LoggingFile::writeUnfiltered(const LoggingData &record)
{
    // Unlike write(), a closed file is a failure here: the dispatcher must learn that a record it
    // tries to save was not stored.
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
    // Goes through the local 8-bit encoding, so the text, line end included, reads as it would in
    // the file.
    return QString::fromLocal8Bit(line);
}

void LoggingFile::appendLine(QByteArray &out, const LoggingData &record)
{
    // "%5d|%5d|%s %s|%06ld|%s|%s|%d|%lu|%-4s|%d|%s|%s|%s", built field by
    // field straight into the bytes that are written.
    const int texts = record.host.size() + record.levelName.size() + record.className.size() +
                      record.functionName.size() + record.message.size();
    const int start = out.size();
    // Sized for the worst case: 160 bytes for numbers, date, address and separators, plus three
    // per text character, so 50 characters reserve 310 bytes. Nothing may resize out again before
    // the end, because p points into its buffer.
    out.resize(start + 160 + 3 * texts);
    char *const begin = out.data() + start;
    char *p = begin;

    const LocalStamp &stamp = localStamp(static_cast<long>(record.timestamp.tv_sec));
    p = putInteger(p, record.sequence, 5, ' ');
    *p++ = '|';
    p = putInteger(p, record.sequence, 5, ' ');
    *p++ = '|';
    p = putChars(p, stamp.date);
    *p++ = ' ';
    p = putChars(p, stamp.time);
    *p++ = ':';
    // The fraction appears twice, as milliseconds after the time and as full microseconds in the
    // next field: 42999 gives "042" and "042999".
    p = putInteger(p, static_cast<long long>(record.timestamp.tv_usec / 1000), 3, '0');
    *p++ = '|';
    p = putInteger(p, static_cast<long long>(record.timestamp.tv_usec), 6, '0');
    *p++ = '|';
    p = putText(p, record.host);
    *p++ = '|';
    p = putChars(p, kHostAddress);
    *p++ = '|';
    p = putInteger(p, record.pid, 0, ' ');
    *p++ = '|';
    p = putUnsigned(p, record.threadId);
    *p++ = '|';
    char *const name = p;
    p = putText(p, record.levelName);
    // Short level names are padded to four bytes, so "LOG" gets one space; "FATAL" stays as it is.
    while (p - name < 4)
        *p++ = ' ';
    *p++ = '|';
    p = putInteger(p, record.value, 0, ' ');
    *p++ = '|';
    p = putText(p, record.className);
    *p++ = '|';
    p = putText(p, record.functionName);
    *p++ = '|';
    p = putText(p, record.message);
    // A separator precedes the message, so p[-1] can be read even when the message is empty. A
    // message that brings its own line end gets no second one.
    if (p[-1] != '\n')
        *p++ = '\n';
    // Cuts off the unused part of the reserve.
    out.resize(start + static_cast<int>(p - begin));
}

bool LoggingFile::writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed)
{
    Q_UNUSED(failed) // the file sink reports success whatever happens
    if (!m_file)
        return true;
    // One write for the whole batch; a roll writes what precedes it first.
    QByteArray pending;
    for (const LoggingData *record : records) {
        if (record->level < m_minLevel || record->level > m_maxLevel)
            continue;
        const int lineStart = pending.size();
        appendLine(pending, *record);
        // The line stays in the batch while rolling is off, while the file is empty or its
        // position unknown, or while everything collected still fits. With a limit of 1000,
        // position 900 and lines of 60 and 70 bytes, the first fits (960) and the second does not
        // (1030).
        if (m_rollCount == 0 || m_position <= 0 ||
            static_cast<long>(m_maxSize) >= m_position + pending.size())
            continue;
        // The line that does not fit is taken out again and what precedes it is written to the old
        // file. In the example the 60 bytes end the old file at 960, and the 70 bytes wait for the
        // new one.
        const QByteArray line = pending.mid(lineStart);
        pending.truncate(lineStart);
        if (!pending.isEmpty() && !writeBytes(pending, false))
            return true;
        pending = line;
        if (m_position > 0 && static_cast<long>(m_maxSize) < m_position + line.size()) {
            roll();
            if (!reopen())
                return true;
        }
    }
    // The loop has already settled the sizes, so writeBytes() is told not to roll, which would
    // move lines meant for this file into the next.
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
    // Number 0 is the live file, which lets roll() treat it like the others. With base "trace" and
    // suffix ".log", 0 gives "trace.log" and 2 gives "trace.2.log".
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
        // Saved first, because building the message may change errno.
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
    // -1 stands for an unknown position: the writers then neither roll nor count bytes. A second
    // close() changes nothing.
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
        // In append mode the position reported before the first write need not be the end of the
        // file, and m_position has to start from the real size.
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
    // A missing file is normal until enough rolls have happened, so ENOENT is not reported, here
    // or in the renames below.
    if (std::remove(oldest.constData()) != 0 && errno != ENOENT) {
        LoggingCtrl::diagnosticError("trace file removing (\"%s\") failed. System errorcode = %d\n",
                                     oldest.constData(), errno);
    }

    // Closed before the renames, since an open stream would go on writing into the renamed file.
    // After roll() no file is open; the caller has to open one.
    close();

    // Goes from the highest number down, so no file is overwritten before it has moved. With a
    // roll count of 3, file 3 was removed above, then 2 becomes 3, 1 becomes 2 and the live file
    // becomes 1.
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
    // A file that already has content is continued without a second header.
    if (position() == 0)
        writeHeader();
    return true;
}

void LoggingFile::writeHeader()
{
    // Keeps writeBytes() from rolling while the header is written. With a very small limit the
    // second header line would otherwise roll, reopen and write a header again, without end.
    m_writingHeader = true;

    LoggingData record;
    record.value = -1;
    record.message = QStringLiteral("file \"%1\" open").arg(fileName());
    // Goes straight to writeLine(), so the header appears whatever level range is set.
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
        // Rolls before the write, so a line is never split between two files. With a limit of 1000
        // and position 950, 50 bytes still fit and 60 cause a roll. The size is not checked again
        // afterwards, so a line longer than the limit is written whole into the new file.
        if (pos > 0 && static_cast<long>(m_maxSize) < pos + bytes.size()) {
            roll();
            if (!reopen())
                return false;
        }
    }

    const size_t written =
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_file);
    // Flushed after each write, even a short one, so the lines do not stay in the process's
    // buffer.
    const bool flushed = std::fflush(m_file) == 0;
    // Counts what was really written, so the position stays right after a partial write.
    if (m_position >= 0)
        m_position += static_cast<long>(written);
    return written == static_cast<size_t>(bytes.size()) && flushed;
}

void LoggingFile::open(const QString &baseName, const QString &suffix, bool rollFirst)
{
    const bool firstOpening = m_baseName.isEmpty();
    // roll() builds its names from the members. On a first opening they must be set before it
    // runs; on a later one they keep the former name until the former files are rolled.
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
    // Stops here when the file has content, and also when opening failed, as position() then gives
    // -1.
    if (position() != 0)
        return;

    // An empty file is opened once more through reopen(), which writes the header. If that fails,
    // the names are cleared and the next open() counts as a first one.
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

    // The two lowest bits choose the base: 0 decimal, 1 binary, 2 octal, 3 hexadecimal.
    const int index = flags & 3;
    QString digits = QString::number(value, kRadix[index]);

    if (flags & FI_Group) {
        QString grouped;
        const int count = digits.size();
        grouped.reserve(count + count / 3);
        for (int i = 0; i < count; ++i) {
            grouped.append(digits.at(i));
            const int following = count - 1 - i;
            // A dot follows a digit when a multiple of three digits remains: in 1234567 six remain
            // after the 1 and three after the 4, giving "1.234.567". The last digit gets none.
            if (following > 0 && following % 3 == 0)
                grouped.append(QLatin1Char('.'));
        }
        digits = grouped;
    }
    // Added after the grouping, so prefix and suffix characters are not counted as digits.
    if (flags & FI_Prefix)
        digits.prepend(QLatin1String(kPrefix[index]));
    if (flags & FI_Suffix)
        digits.append(QLatin1String(kSuffix[index]));
    return digits;
}
