#pragma once

#include <functional>
#include <memory>

// A requested end of the program (a signal) starts the work that must not wait
// for the GUI thread's event loop, above all the HV unit's stop, at once in a
// thread of its own: the GUI thread may be busy, in a dialog's loop or slow
// on a loaded board when the signal comes, and the normal shutdown follows
// only once its loop turns.
//
// The signal handler calls wake(); a thread started by prepare() sleeps on a
// pipe until then and runs every registered action once. An action is
// registered by whoever owns what it touches and unregistered before that
// goes (see Registration).
namespace StopRequest {

// Removes its action when destroyed, waiting for the action if it is running
// then; after that the action is never called. Destroyed after wake(), it
// first runs in the destroying thread every action that has not run yet, in
// their order: a request is never lost to a stop thread that was not
// scheduled before the owner went.
class Registration
{
public:
    Registration(int stage, int id);
    ~Registration();
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    int m_stage;
    int m_id;
};

// The order in which the stop thread runs the actions: every action of one
// stage before any of the next, within a stage in the order registered. What
// a kill a moment later must find done comes before what may wait on a line
// that does not answer.
enum class Stage : int {
    Outcome = 0,  // fixes what the end of the program means (a test's result)
    Outputs = 1,  // switches outputs off (the safety circuit's driver)
    Records = 2,  // writes what the next start must know (a stop still owed)
    Commands = 3, // talks to other devices (the HV unit's stop)
};

// Creates the pipe and the stop thread. Called once, before a signal handler
// may call wake(); until then wake() does nothing.
void prepare();
// Async-signal-safe: wakes the stop thread (once per call), which runs every
// action that has not run yet.
void wake();
// wake() was called.
bool woken();
// Runs action once in the stop thread after wake(), at once if wake() was
// already called (or in the thread that destroys a registration first, see
// Registration). The action must not wait for the thread that destroys the
// registration.
std::unique_ptr<Registration> onRequest(std::function<void()> action,
                                        Stage stage = Stage::Commands);
// The same for the rest of the process, without a registration to remove:
// whoever goes first never waits for the stop thread (whose actions may wait
// for a line), so the action itself must check, under a lock of its own,
// that what it touches is still there.
void onRequestForLife(std::function<void()> action, Stage stage);

// Tests only: while held, the stop thread runs nothing, as a thread the
// scheduler did not run; released, it runs what is still pending.
void holdThreadForTest(bool held);

} // namespace StopRequest
