#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Catches every Qt warning that a connection or a call by name did not
// happen: a missing end, an unknown signature, an argument type that cannot
// be queued, a menu action nobody carries out. The handler that was
// installed before still gets every message. The start-up tests catch from
// before the first connection to the end and fail when anything was caught.
//
// One object puts the catcher in front of the current message handler until
// it is destroyed. QtTest replaces the handler while its test functions run:
// a test class holds one of its own from initTestCase to cleanupTestCase.
class ConnectionWarnings
{
public:
    ConnectionWarnings()
    {
        QMutexLocker lock(&mutex());
        m_before = qInstallMessageHandler(&handle);
        m_outer = previous();
        // Nested in another catcher: the outer one's next handler stays.
        if (m_before != &handle)
            previous() = m_before;
    }
    ~ConnectionWarnings()
    {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(m_before);
        previous() = m_outer;
    }
    ConnectionWarnings(const ConnectionWarnings &) = delete;
    ConnectionWarnings &operator=(const ConnectionWarnings &) = delete;

    static bool isConnectionWarning(const QString &message)
    {
        static const char *const marks[] = {
                "QObject::connect",       "QObject::disconnect", "QMetaObject::invokeMethod",
                "Cannot queue arguments", "Not connected",       "Unknown action"};
        for (const char *mark : marks) {
            if (message.contains(QLatin1String(mark)))
                return true;
        }
        return false;
    }

    static QStringList caught()
    {
        QMutexLocker lock(&mutex());
        return list();
    }

    static void clear()
    {
        QMutexLocker lock(&mutex());
        list().clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (type != QtDebugMsg && type != QtInfoMsg && isConnectionWarning(message))
                list() << message;
            next = previous();
        }
        if (next)
            next(type, context, message);
    }

    // Guards the caught list and the previous handler; warnings come from
    // every thread.
    static QMutex &mutex()
    {
        static QMutex guard;
        return guard;
    }
    static QStringList &list()
    {
        static QStringList caught;
        return caught;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    QtMessageHandler m_before = nullptr;
    QtMessageHandler m_outer = nullptr;
};
