#pragma once

#include "ThreadPriority.h"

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
    // Whether the holder should break off what it waits for (a reply, a
    // pause) and give way: a stop waits for the line, and the holder is not
    // sending a stop itself.
    bool stopWaiting();

    // For the holder: a stop goes out now (one owed from earlier, sent
    // before a request), so its waits are not broken off for another stop.
    class StopTurn
    {
    public:
        explicit StopTurn(HVLineAccess &access)
            : m_access(access)
            , m_was(access.setSendingStop(true))
        { }
        ~StopTurn() { m_access.setSendingStop(m_was); }
        StopTurn(const StopTurn &) = delete;
        StopTurn &operator=(const StopTurn &) = delete;

    private:
        HVLineAccess &m_access;
        bool m_was;
    };

    // Holds the line for a scope; release() lets it go early. The holder
    // runs raised (ThreadPriority) from its wait for the line to the end of
    // the scope: a stop waiting behind it never waits for the processor the
    // holder waits for.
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
        ThreadPriority::Raised m_raised; // before the line is waited for
        HVLineAccess *m_access;
    };

private:
    // Returns the previous value.
    bool setSendingStop(bool on);

    std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    bool m_held = false;
    // The holder is a stop (or sends one on a request's turn).
    bool m_sendingStop = false;
    int m_stopsWaiting = 0;
    // A holder that gave way to a stop and waits to go on.
    int m_resuming = 0;
    // Requests are served in the order of their tickets.
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
};
