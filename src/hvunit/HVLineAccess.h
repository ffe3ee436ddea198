#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Turns at the HV unit's line. One holder at a time; a stop goes before every
// other caller waiting for the line, the others take the line in the order
// they asked for it. A plain mutex is not fair: a thread that lets go of it
// and asks again at once (the link's own polls) may take it over and over
// while the test sequence, and its stop, wait behind.
//
// A holder in the middle of a long operation (a request's tries, a state-word
// window) lets a waiting stop have the line between two exchanges
// (giveWayToStops) and then gets it back before anybody else.
class HVLineAccess
{
public:
    enum class Kind { Request, Stop };

    HVLineAccess() = default;
    HVLineAccess(const HVLineAccess &) = delete;
    HVLineAccess &operator=(const HVLineAccess &) = delete;

    void acquire(Kind kind);
    void release();
    // For the holder: when a stop waits, lets it (and any stop behind it)
    // have the line, and takes it back after them. True when it gave way.
    bool giveWayToStops();

    // Holds the line for a scope; release() lets it go early.
    class Hold
    {
    public:
        Hold(HVLineAccess &access, Kind kind)
            : m_access(&access)
        {
            m_access->acquire(kind);
        }
        ~Hold() { release(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        void release()
        {
            if (m_access)
                m_access->release();
            m_access = nullptr;
        }

    private:
        HVLineAccess *m_access;
    };

private:
    std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    bool m_held = false;
    int m_stopsWaiting = 0;
    // A holder that gave way to a stop and waits to go on.
    int m_resuming = 0;
    // Requests are served in the order of their tickets.
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
};
