#pragma once

#include <sched.h>

// The threads that stop the HV unit (the link's own, the safety guard's) and
// whichever thread holds the line to the unit run ahead of the screen, the
// test's set-up and whatever else keeps the processor busy: a stop that waits
// for the processor, or for a line holder that waits for it, comes late.
//
// They run round-robin at a low real-time priority where the system allows
// it, else at a better nice value, else as they are (told once in the log).
// What they do there is short and mostly waiting for the line, so nothing
// else is kept from the processor for long.
namespace ThreadPriority {

// Raises the calling thread for the rest of its life; false when the system
// does not allow it.
bool raiseCurrentThread(const char *name);

// Raises the calling thread for a scope (a turn at the line) and gives it
// back what it had; nothing when the thread runs raised already.
class Raised
{
public:
    Raised();
    ~Raised();
    Raised(const Raised &) = delete;
    Raised &operator=(const Raised &) = delete;

private:
    enum class How { None, Scheduling, Nice };
    How m_how = How::None;
    int m_policy = 0;
    sched_param m_param {};
    int m_nice = 0;
};

} // namespace ThreadPriority
