#include "ProgramStop.h"

#include "ProgramEnd.h"
#include "StopRequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <cstring>

namespace {

// Written by the signal handler: plain lock-free atomics only.
std::atomic<int> s_signal {0};
std::atomic<long long> s_senderPid {0};
std::atomic<long long> s_senderUid {-1};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<long long>::is_always_lock_free, "used in a signal handler");

extern "C" void requestStop(int signal, siginfo_t *info, void *)
{
    // The first request is the one reported; the sender is the kernel's word.
    int none = 0;
    if (!s_signal.compare_exchange_strong(none, signal))
        return;
    if (info) {
        s_senderPid.store(static_cast<long long>(info->si_pid));
        s_senderUid.store(static_cast<long long>(info->si_uid));
    }
    // The HV unit's stop goes from the stop thread now, not when the event
    // loop next looks.
    StopRequest::wake();
}

QString processName(qint64 pid)
{
    if (pid <= 0)
        return QString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readLine(64)).trimmed();
}

} // namespace

namespace ProgramStop {

void install()
{
    StopRequest::prepare();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = requestStop;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool requested()
{
    return s_signal.load() != 0;
}

QString signalText(int signal, qint64 senderPid, qint64 senderUid)
{
    const char *name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : nullptr;
    QString text = name ? QStringLiteral("signal %1").arg(QLatin1String(name))
                        : QStringLiteral("signal %1").arg(signal);
    if (senderPid <= 0)
        return text + QStringLiteral(" from the kernel or the terminal");
    const QString process = processName(senderPid);
    text += QStringLiteral(" from process %1").arg(senderPid);
    if (!process.isEmpty())
        text += QStringLiteral(" (%1)").arg(process);
    if (senderUid >= 0)
        text += QStringLiteral(", user %1").arg(senderUid);
    return text;
}

QString requestText()
{
    const int signal = s_signal.load();
    if (signal == 0)
        return QString();
    return signalText(signal, s_senderPid.load(), s_senderUid.load());
}

void watch(QCoreApplication *app)
{
    auto *poll = new QTimer(app);
    auto noted = std::make_shared<bool>(false);
    const auto look = [noted] {
        if (!requested())
            return;
        if (!*noted) {
            *noted = true;
            ProgramEnd::noteCause(requestText());
        }
        // Again at every look: a local event loop started after the first
        // quit ends as well.
        QCoreApplication::quit();
    };
    QObject::connect(poll, &QTimer::timeout, app, look);
    poll->start(100);
    // The first look comes as soon as the loop turns; the registration goes
    // as the loop ends, before the application does.
    std::shared_ptr<StopRequest::Registration> early = StopRequest::onRequest(
            [poll, look] { QMetaObject::invokeMethod(poll, look, Qt::QueuedConnection); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, poll,
                     [early]() mutable { early.reset(); });
    if (auto *gui = qobject_cast<QGuiApplication *>(app)) {
        QObject::connect(gui, &QGuiApplication::lastWindowClosed, app, [] {
            if (QGuiApplication::quitOnLastWindowClosed())
                ProgramEnd::noteCause(QStringLiteral("the last window was closed"));
        });
    }
}

} // namespace ProgramStop
