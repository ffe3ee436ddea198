/*
 * Raises the calling thread by trying real-time scheduling first and a better nice value second. A
 * refusal is remembered in flags shared by all threads, so later calls skip that step. One entry
 * point raises for good and logs a refusal; the scoped one raises silently and restores the
 * earlier setting when it ends.
 */
#include "ThreadPriority.h"

#include "Logging.h"
#include "LoggingData.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char *const kClass = "ThreadPriority";

// Just above the ordinary threads: the kernel's own real-time work and any
// audio or watchdog threads of the board keep theirs.
constexpr int kRealTimePriority = 5;
constexpr int kNice = -10;

// The system refused real-time scheduling, or also the better nice value:
// not asked again for every turn at the line.
std::atomic<bool> g_realTimeRefused {false};
std::atomic<bool> g_niceRefused {false};
std::atomic<bool> g_told {false};

// The kernel's thread id, not the process id: on Linux the nice value belongs to a single thread,
// and the process id would address the main thread.
int currentTid()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// Round-robin and FIFO both count, so a thread already on FIFO is not moved to round-robin.
bool runsRealTime()
{
    int policy = 0;
    sched_param param {};
    return pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
           (policy == SCHED_RR || policy == SCHED_FIFO);
}

bool toRealTime()
{
    if (g_realTimeRefused)
        return false;
    sched_param param {};
    param.sched_priority = kRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return true;
    g_realTimeRefused = true;
    return false;
}

bool toBetterNice(int *previous)
{
    if (g_niceRefused)
        return false;
    // getpriority may properly return -1, so only errno, cleared beforehand, tells a failure.
    errno = 0;
    const int was = ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()));
    if (errno != 0)
        return false;
    // Lower is better: a thread at -15 is left there, not worsened to -10.
    if (was <= kNice) {
        *previous = was;
        return true;
    }
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()), kNice) == 0) {
        *previous = was;
        return true;
    }
    g_niceRefused = true;
    return false;
}

void tellRefused(const char *name, int error)
{
    // The exchange lets exactly one caller through, even when several threads are refused at once.
    if (g_told.exchange(true))
        return;
    logRecord(LL_Info, "INF",
              QStringLiteral("%1 runs at the ordinary priority: the system refuses a higher "
                             "one (%2)")
                      .arg(QLatin1String(name), QString::fromLocal8Bit(std::strerror(error))),
              -1, kClass, "raise");
}

} // namespace

namespace ThreadPriority {

bool raiseCurrentThread(const char *name)
{
    if (runsRealTime() || toRealTime())
        return true;
    int previous = 0;
    if (toBetterNice(&previous))
        return true;
    tellRefused(name, errno);
    return false;
}

Raised::Raised()
{
    if (runsRealTime())
        return;
    // Policy and parameters are saved before the switch, since the destructor restores from them.
    if (pthread_getschedparam(pthread_self(), &m_policy, &m_param) == 0 && toRealTime()) {
        m_how = How::Scheduling;
        return;
    }
    if (toBetterNice(&m_nice))
        m_how = How::Nice;
}

// Must run on the thread that constructed the object, as it acts on the calling thread.
Raised::~Raised()
{
    switch (m_how) {
    case How::Scheduling:
        pthread_setschedparam(pthread_self(), m_policy, &m_param);
        break;
    case How::Nice:
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()), m_nice);
        break;
    case How::None:
        break;
    }
}

} // namespace ThreadPriority
