#pragma once

// The one stream capture of the tests: redirects standard output or standard
// error (file descriptor 1 or 2) into a temporary file for its lifetime; the
// test reads what arrived so far as often as it likes. Whatever writes to the
// descriptor is caught: C stdio, the C++ streams and direct writes alike.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <iostream>
#include <unistd.h>

class StreamCapture
{
public:
    explicit StreamCapture(int fd)
        : m_fd(fd)
    {
        if (!m_file.open())
            return;
        flushAll();
        m_saved = ::dup(fd);
        if (m_saved >= 0)
            ::dup2(m_file.handle(), fd);
    }
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    // Everything written since the capture began; the capture goes on.
    QByteArray bytes()
    {
        flushAll();
        QFile file(m_file.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }
    QString text() { return QString::fromUtf8(bytes()); }

private:
    static void flushAll()
    {
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    void restore()
    {
        if (m_saved < 0)
            return;
        flushAll();
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
};
