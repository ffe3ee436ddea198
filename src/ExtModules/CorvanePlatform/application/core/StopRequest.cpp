#include "StopRequest.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <utility>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> s_writeEnd {-1};
std::atomic<bool> s_woken {false};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

struct Action
{
    std::function<void()> run;
    bool done = false;
};

// Keyed by (stage, id): the map's order is the order they run in.
using Key = std::pair<int, int>;

// Guards s_actions and s_nextId; held while an action runs, so that a
// registration that goes waits for it.
std::mutex &actionMutex()
{
    static auto *mutex = new std::mutex; // outlives the stop thread
    return *mutex;
}
std::map<Key, Action> &actions()
{
    static auto *map = new std::map<Key, Action>;
    return *map;
}
int s_nextId = 0;

// Called with actionMutex() held.
void runPendingLocked()
{
    for (auto &entry : actions()) {
        if (entry.second.done)
            continue;
        entry.second.done = true;
        entry.second.run();
    }
}

void runPending()
{
    std::lock_guard<std::mutex> lock(actionMutex());
    runPendingLocked();
}

// The stop thread held back as a thread that was not scheduled (tests only).
// Like the actions, it outlives the stop thread.
struct Hold
{
    std::mutex mutex; // guards held
    std::condition_variable changed;
    bool held = false;
};
Hold &hold()
{
    static auto *state = new Hold;
    return *state;
}

void waitWhileHeld()
{
    Hold &state = hold();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&state] { return !state.held; });
}

void stopThread(int readEnd)
{
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(readEnd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        waitWhileHeld();
        if (s_woken.load())
            runPending();
    }
}

void poke()
{
    const int fd = s_writeEnd.load();
    if (fd < 0)
        return;
    const char byte = 1;
    const int saved = errno;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) { }
    errno = saved;
}

} // namespace

namespace StopRequest {

Registration::Registration(int stage, int id)
    : m_stage(stage)
    , m_id(id)
{ }

Registration::~Registration()
{
    std::lock_guard<std::mutex> lock(actionMutex());
    // After a request the stop thread may not have run yet (on a loaded
    // board it can go unscheduled while the GUI thread's own look at the
    // request ends the loop and tears down): what the request owes runs
    // here and now, in its order, before anything it touches can go.
    if (s_woken.load())
        runPendingLocked();
    actions().erase(Key(m_stage, m_id));
}

void prepare()
{
    if (s_writeEnd.load() >= 0)
        return;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // The thread lives as long as the process; it holds nothing that the
    // process's end would have to wait for.
    std::thread(stopThread, ends[0]).detach();
    s_writeEnd.store(ends[1]);
}

void wake()
{
    s_woken.store(true);
    poke();
}

bool woken()
{
    return s_woken.load();
}

void holdThreadForTest(bool held)
{
    Hold &state = hold();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.held = held;
    }
    state.changed.notify_all();
}

void onRequestForLife(std::function<void()> action, Stage stage)
{
    {
        std::lock_guard<std::mutex> lock(actionMutex());
        actions()[Key(int(stage), ++s_nextId)].run = std::move(action);
    }
    if (s_woken.load())
        poke();
}

std::unique_ptr<Registration> onRequest(std::function<void()> action, Stage stage)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(actionMutex());
        id = ++s_nextId;
        actions()[Key(int(stage), id)].run = std::move(action);
    }
    if (s_woken.load())
        poke();
    return std::make_unique<Registration>(int(stage), id);
}

} // namespace StopRequest
