#pragma once

// The one bounded wait of the tests: looks at a condition until it holds or
// the bound has passed, letting the awaited thing happen in between (by
// default the calling thread's events run). A wait that runs out says so in
// the test's log, with the condition and the bound:
//
//     Not met within 20000 ms: server()->isListening()
//
// In a test function:   QVERIFY(WAIT_FOR(dm()->getAppState() == eAppState::Idle, kWaitMs));
// In a helper:          return WAIT_FOR(server()->isListening(), 20000);
// With words of its own (a condition of several statements, or one named by the
// helper's caller):     return WaitFor::until("the result dialog closed", [&] { ... }, kWaitMs);
//
// Bounds are for a loaded two-core machine: they say when to give up, never
// how long a thing takes.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace WaitFor {

// What runs between two looks at the condition; it lets some time pass.
using Step = std::function<void()>;

// The calling thread's events run for a few milliseconds (timers, queued
// calls, sockets, deferred deletes).
inline void turningEvents()
{
    QTest::qWait(5);
}

// Only time passes: for a thread that must not run its events (one held busy
// on purpose) or has none; the condition comes true in another thread.
inline void withoutEvents()
{
    QThread::msleep(1);
}

// Whether a wait that ran out writes its line to the log. Quiet is for a wait
// whose running out is an answer the caller reports itself (no reply from a
// peer that may rightly stay silent, say).
enum class Report { OnTimeout, Quiet };

// Words for a condition that a helper's caller wrote (as a lambda): where it
// was written. The helper takes `const char *file = __builtin_FILE(), int line
// = __builtin_LINE()`, which the compiler fills in at each call.
inline QByteArray writtenAt(const char *file, int line)
{
    const QByteArray path(file);
    return "the condition at " + path.mid(path.lastIndexOf('/') + 1) + ':' +
           QByteArray::number(line);
}

// The line a wait that ran out writes.
inline QByteArray failure(const char *what, int timeoutMs)
{
    return QByteArray("Not met within ") + QByteArray::number(timeoutMs) + " ms: " + what;
}

// True as soon as the condition holds (at once, without a step, when it
// holds already); false once timeoutMs has passed without it. The condition
// is looked at once more at the bound, and at least once however small the
// bound is.
[[nodiscard]] inline bool until(const char *what, const std::function<bool()> &condition,
                                int timeoutMs, const Step &step = turningEvents,
                                Report report = Report::OnTimeout)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            break;
        step();
    }
    if (report == Report::OnTimeout)
        qWarning("%s", failure(what, timeoutMs).constData());
    return false;
}

// Lets timeoutMs pass while the step runs: for what must not happen meanwhile
// (nothing further arrives, no start follows). Never a wait for a thing that
// should happen: that is until().
inline void pass(int timeoutMs, const Step &step = turningEvents)
{
    (void)until(
            "time passes", [] { return false; }, timeoutMs, step, Report::Quiet);
}

// The wall clock's next second: what is named by the second it starts in (a
// result file) then starts in a second of its own.
[[nodiscard]] inline bool nextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return until(
            "the clock's next second", [now] { return QDateTime::currentSecsSinceEpoch() > now; },
            2000);
}

// The end of a thread whose loop was told to quit: waits in bounded slices,
// running the calling thread's events meanwhile (the queued signals of the
// stopping thread still arrive here).
[[nodiscard]] inline bool threadEnded(QThread &thread, int timeoutMs)
{
    const QByteArray what = "thread \"" + thread.objectName().toUtf8() + "\" ended";
    return until(
            what.constData(), [&thread] { return thread.wait(0); }, timeoutMs,
            [&thread] {
                thread.wait(5);
                QCoreApplication::processEvents();
            });
}

// Runs the call in the context object's thread and waits for it to have run,
// this thread's events held meanwhile: a blocking queued call with a bound.
// False when it has not run by then (it may still run later).
[[nodiscard]] inline bool ranIn(QObject *context, const std::function<void()> &call, int timeoutMs)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
            context,
            [call, ran] {
                call();
                *ran = true;
            },
            Qt::QueuedConnection);
    return until(
            "a call ran in another thread", [ran] { return ran->load(); }, timeoutMs,
            withoutEvents);
}

// Ends a fixture's thread: its loop quits, and the thread must end within the
// bound. One that does not stops the test program: what it still runs could
// touch whatever the fixture deletes next.
inline void endThread(QThread &thread, int timeoutMs)
{
    thread.quit();
    if (!threadEnded(thread, timeoutMs))
        qFatal("Thread \"%s\" did not end within %d ms", qPrintable(thread.objectName()),
               timeoutMs);
}

} // namespace WaitFor

// The bounded wait for a condition written as an expression, named in the log
// by its own text.
#define WAIT_FOR(condition, timeoutMs) \
    WaitFor::until( \
            #condition, [&] { return bool(condition); }, (timeoutMs))
