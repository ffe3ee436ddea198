#include "ProgramEnd.h"

#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingCtrl.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

QMutex s_mutex; // guards s_cause
QString s_cause;

void logBoth(const QString &text)
{
    logRecord(LL_Info, "INF", text, -1, "ProgramEnd", "cause");
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

} // namespace

namespace ProgramEnd {

void noteCause(const QString &cause)
{
    {
        QMutexLocker lock(&s_mutex);
        if (s_cause.isEmpty())
            s_cause = cause;
    }
    logBoth(QStringLiteral("Program end: %1").arg(cause));
}

void quit(const QString &caller, int exitCode)
{
    noteCause(QStringLiteral("quit requested by %1").arg(caller));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (app->thread() == QThread::currentThread()) {
        QCoreApplication::exit(exitCode);
        return;
    }
    // Through the application's own thread.
    QMetaObject::invokeMethod(
            app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

QString cause()
{
    QMutexLocker lock(&s_mutex);
    return s_cause;
}

void logEnd(int exitCode)
{
    const QString known = cause();
    logBoth(known.isEmpty()
                    ? QStringLiteral("Program ended without a recorded cause (exit code %1)")
                              .arg(exitCode)
                    : QStringLiteral("Program ended (exit code %1): %2").arg(exitCode).arg(known));
}

void reset()
{
    QMutexLocker lock(&s_mutex);
    s_cause.clear();
}

} // namespace ProgramEnd
