/*
 * Wraps one POSIX descriptor for an attribute file. Opening first drops any descriptor still held,
 * and seek, read and write then act on the current one and report failure while m_fd is -1. Each
 * open, read or write is one system call, repeated only when a signal interrupted it.
 */
#include "SysfsFile.h"

#include "DevicePath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

SysfsFile::SysfsFile(const QString &boardPath)
    : m_boardPath(boardPath)
    , m_path(DevicePath::devicePath(boardPath))
{ }

SysfsFile::~SysfsFile()
{
    close();
}

bool SysfsFile::open(int flags)
{
    close();
    const QByteArray name = QFile::encodeName(m_path);
    do {
        m_fd = ::open(name.constData(), flags | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

bool SysfsFile::openReadOnly()
{
    return open(O_RDONLY);
}

bool SysfsFile::openWriteOnly()
{
    return open(O_WRONLY);
}

bool SysfsFile::seek(qint64 offset)
{
    return m_fd >= 0 && offset >= 0 &&
           ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

QByteArray SysfsFile::read(int count)
{
    if (m_fd < 0 || count <= 0)
        return QByteArray();
    QByteArray buffer(count, '\0');
    ssize_t got;
    do {
        got = ::read(m_fd, buffer.data(), static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    // End of file (0) and an error (-1) both give an empty array, so a caller cannot tell them
    // apart.
    if (got <= 0)
        return QByteArray();
    buffer.resize(static_cast<int>(got));
    return buffer;
}

qint64 SysfsFile::write(const QByteArray &data)
{
    if (m_fd < 0)
        return -1;
    ssize_t written;
    do {
        written = ::write(m_fd, data.constData(), static_cast<size_t>(data.size()));
    } while (written < 0 && errno == EINTR);
    return written;
}

void SysfsFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Marks the object closed, so another close or the destructor does nothing.
        m_fd = -1;
    }
}
