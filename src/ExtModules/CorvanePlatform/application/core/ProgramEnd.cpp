#include "ProgramEnd.h"

#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

QMutex s_mutex; // guards s_cause, s_rebootAt and s_clock
QString s_cause;
// When the cause is a reboot: the clock's time it was asked for; -1 otherwise.
qint64 s_rebootAt = -1;
std::function<qint64()> s_clock;

qint64 nowLocked()
{
    if (s_clock)
        return s_clock();
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

// A reboot noted this long ago that has not ended the run did not take place.
bool rebootMissedLocked()
{
    return s_rebootAt >= 0 && nowLocked() - s_rebootAt > ProgramEnd::RebootTakesMs;
}

// "the reboot (…) asked for N s before did not take place"; empty when the
// cause is no reboot that missed. Clears the reboot so that it is said once.
QString takeMissedRebootLocked()
{
    if (!rebootMissedLocked())
        return QString();
    const QString text = QStringLiteral("the %1 asked for %2 s before did not take place")
                                 .arg(s_cause)
                                 .arg((nowLocked() - s_rebootAt) / 1000);
    s_cause.clear();
    s_rebootAt = -1;
    return text;
}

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
    QString missed;
    {
        QMutexLocker lock(&s_mutex);
        missed = takeMissedRebootLocked();
        if (s_cause.isEmpty())
            s_cause = cause;
    }
    if (!missed.isEmpty())
        logBoth(QStringLiteral("Program end: %1").arg(missed));
    logBoth(QStringLiteral("Program end: %1").arg(cause));
}

void noteReboot(const QString &reason)
{
    const QString cause =
            QStringLiteral("reboot (%1)")
                    .arg(reason.isEmpty() ? QStringLiteral("no reason given") : reason);
    QString missed;
    {
        QMutexLocker lock(&s_mutex);
        missed = takeMissedRebootLocked();
        if (s_cause.isEmpty()) {
            s_cause = cause;
            s_rebootAt = nowLocked();
        }
    }
    if (!missed.isEmpty())
        logBoth(QStringLiteral("Program end: %1").arg(missed));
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
    QString known;
    QString missed;
    {
        QMutexLocker lock(&s_mutex);
        missed = takeMissedRebootLocked();
        known = s_cause;
    }
    QString text =
            known.isEmpty()
                    ? QStringLiteral("Program ended without a recorded cause (exit code %1)")
                              .arg(exitCode)
                    : QStringLiteral("Program ended (exit code %1): %2").arg(exitCode).arg(known);
    if (!missed.isEmpty())
        text += QStringLiteral("; %1").arg(missed);
    logBoth(text);
}

void reset()
{
    QMutexLocker lock(&s_mutex);
    s_cause.clear();
    s_rebootAt = -1;
}

void setClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&s_mutex);
    s_clock = std::move(clock);
}

} // namespace ProgramEnd
