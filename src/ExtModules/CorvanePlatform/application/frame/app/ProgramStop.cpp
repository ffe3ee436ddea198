#include "ProgramStop.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> s_stopRequested {false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

extern "C" void requestStop(int)
{
    s_stopRequested.store(true);
}

} // namespace

namespace ProgramStop {

void install()
{
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}

bool requested()
{
    return s_stopRequested.load();
}

void watch(QCoreApplication *app)
{
    auto *poll = new QTimer(app);
    QObject::connect(poll, &QTimer::timeout, app, [] {
        if (requested())
            QCoreApplication::quit();
    });
    poll->start(100);
}

} // namespace ProgramStop
