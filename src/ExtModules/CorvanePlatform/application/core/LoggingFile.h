#pragma once

#include "LoggingInterface.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

// The trace file sink: one "|"-separated line per record, appended and
// flushed at once. Before a line would carry the file past its size limit the
// file moves to its roll name and a new one, with a fresh two-line header, is
// started. After the controller has opened it, only the dispatcher thread
// calls it.
class LoggingFile : public LoggingInterface
{
public:
    LoggingFile(int maxSize, int rollCount);
    ~LoggingFile() override;

    LoggingFile(const LoggingFile &) = delete;
    LoggingFile &operator=(const LoggingFile &) = delete;

    bool write(const LoggingData &record) override;
    // The batch's lines in one write (split only where the file rolls).
    bool writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed) override;
    void setMaxLevel(int level) override;
    void setMinLevel(int level) override;
    int maxLevel() const override;
    int minLevel() const override;
    const char *name() const override;

    virtual QString format(const LoggingData &record);
    // The trace line of a record, ending in exactly one line feed unless the
    // message holds further ones.
    static QString formatLine(const LoggingData &record);
    // The same line appended to bytes in the local 8-bit encoding.
    static void appendLine(QByteArray &out, const LoggingData &record);

    // Writes the record whatever the level range; the dispatcher's fallback
    // for records a database sink could not store. False when no file is open.
    bool writeUnfiltered(const LoggingData &record);

    void open(const QString &baseName, const QString &suffix, bool rollFirst);
    void close();
    QString fileName() const;
    QString rollFileName(int n) const;
    long position() const;
    bool isOpen() const;

    int maxSize() const;
    int rollCount() const;

private:
    bool openFile(const QString &path);
    bool roll();
    bool reopen();
    void writeHeader();
    bool writeLine(const QString &line);
    // Appends and flushes; rollFirst: roll first when the bytes would carry
    // the file past its limit.
    bool writeBytes(const QByteArray &bytes, bool rollFirst);

    int m_minLevel = 0;
    int m_maxLevel = 11;
    QString m_baseName;
    QString m_suffix;
    int m_maxSize;
    int m_rollCount;
    FILE *m_file = nullptr;
    // The write position, kept along with the writes so that the size test
    // needs no system call per line; -1 when it could not be read at opening.
    long m_position = -1;
    // Set while the header is written: an empty file cannot be made smaller
    // by rolling, so a tiny limit must not roll the header into a loop.
    bool m_writingHeader = false;
};

// formatInteger flags: bits 0 and 1 the radix (decimal, binary, octal,
// hexadecimal), 4 the radix suffix, 8 the radix prefix, 16 digit grouping.
enum FormatIntegerFlags {
    FI_Decimal = 0,
    FI_Binary = 1,
    FI_Octal = 2,
    FI_Hex = 3,
    FI_Suffix = 4,
    FI_Prefix = 8,
    FI_Group = 16
};

QString formatInteger(quint32 value, int flags);
