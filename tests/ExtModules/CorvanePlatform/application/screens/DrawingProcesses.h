#pragma once
// The processes that draw the help's drawings, seen from outside as the
// kernel shows them (/proc), and stand-ins for the drawing program that
// misbehave. No widgets.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace DrawingProcesses {

// A start-up budget for the tests that need a drawing drawn or ended by its
// own cost: a busy machine can spend the device's 3 s on starting the drawing
// program (a sanitizer build of it). The device's own is asked where a
// stand-in drawer stalls.
constexpr int kRoomyStartMs = 60000;

struct Process
{
    qint64 pid = 0;
    char state = 0;
    qint64 group = 0;
    qint64 session = 0;
};

inline QList<Process> all()
{
    QList<Process> result;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid pgrp session ...
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 4)
            continue;
        result.append({pid, rest.at(0).at(0), rest.at(2).toLongLong(), rest.at(3).toLongLong()});
    }
    return result;
}

// Processes still running (not zombies waiting for their reaper) in the
// session a drawing process led.
inline int liveInSession(qint64 session)
{
    int count = 0;
    for (const Process &process : all()) {
        if (process.session == session && process.state != 'Z')
            ++count;
    }
    return count;
}

// One line of /proc/<pid>/<file> that starts with the name, without it.
inline QString field(qint64 pid, const QString &file, const QString &name)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name.toUtf8()))
            return QString::fromUtf8(line.mid(name.size())).simplified();
    }
    return QString();
}

// A drawing program that misbehaves, as a script in the folder given; each
// one notes its process id in the file "pids" there (it leads its session).
// - "stalls": never ready;
// - "forks": starts two children, then stalls;
// - "forks and ends": starts a child and ends before it is ready;
// - "crashes": ready, then ends by a segmentation fault when asked;
// - "forks when asked": ready, starts a child when asked, and stalls.
inline QString fakeDrawer(const QString &folder, const QString &kind)
{
    const QString pids = folder + QStringLiteral("/pids");
    QString body;
    if (kind == QLatin1String("stalls"))
        body = QStringLiteral("exec /bin/sleep 60\n");
    else if (kind == QLatin1String("forks"))
        body = QStringLiteral("/bin/sleep 60 &\n/bin/sleep 60 &\nexec /bin/sleep 60\n");
    else if (kind == QLatin1String("forks and ends"))
        body = QStringLiteral("/bin/sleep 60 &\nexit 0\n");
    else if (kind == QLatin1String("crashes"))
        body = QStringLiteral("printf R\n/usr/bin/head -c 4 >/dev/null\nkill -SEGV $$\n");
    else if (kind == QLatin1String("forks when asked"))
        body = QStringLiteral(
                "printf R\n/usr/bin/head -c 4 >/dev/null\n/bin/sleep 60 &\nexec /bin/sleep 60\n");
    const QString path = folder + QStringLiteral("/fake-drawer-") + QString(kind).replace(' ', '-');
    QFile script(path);
    if (body.isEmpty() || !script.open(QIODevice::WriteOnly))
        return QString();
    script.write(QStringLiteral("#!/bin/sh\necho $$ >> %1\n%2").arg(pids, body).toUtf8());
    script.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// The process ids the fake drawers in the folder noted.
inline QList<qint64> fakePids(const QString &folder)
{
    QList<qint64> result;
    QFile file(folder + QStringLiteral("/pids"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            result.append(line.trimmed().toLongLong());
    }
    return result;
}

} // namespace DrawingProcesses
