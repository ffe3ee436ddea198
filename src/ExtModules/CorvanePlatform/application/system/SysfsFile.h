#pragma once

#include <QByteArray>
#include <QString>

// One open of a kernel attribute file (sysfs) by its board path, resolved
// under the device root. Plain POSIX access: no buffering, no creation and no
// truncation, so a write lands on the device exactly as given and a missing
// attribute is an error, also on a stand-in tree. Closed on destruction.
class SysfsFile
{
public:
    explicit SysfsFile(const QString &boardPath);
    ~SysfsFile();

    SysfsFile(const SysfsFile &) = delete;
    SysfsFile &operator=(const SysfsFile &) = delete;

    bool openReadOnly();
    bool openWriteOnly();
    // True when the position is now offset.
    bool seek(qint64 offset);
    // One read of up to count bytes; the bytes read (empty on failure).
    QByteArray read(int count);
    // One write; the number of bytes written, -1 on failure.
    qint64 write(const QByteArray &data);
    void close();

    // The path as the board names it, for log lines.
    QString boardPath() const { return m_boardPath; }

private:
    bool open(int flags);

    QString m_boardPath;
    QString m_path;
    int m_fd = -1;
};
