#pragma once

#include "SafetyChainFilter.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// Stops the HV unit from a thread of its own when the safety chain opens an
// element that the application state needs closed. The GUI thread's reader
// and the supervision end the test as before; this guard takes only the first
// step, the stop, so that it never waits for the GUI thread (a file being
// flushed, a screen being built, a local event loop).
//
// The guard reads the chain every PollIntervalMs for as long as it lives and
// keeps its own picture through the same filter as the reader: a single odd
// sample never stops the unit, a chain that does not settle does, and so does
// a failed read (unknown counts as open). While the picture lacks an element
// of the guarded set it calls `stop` once; it calls it again only after the
// set was cleared (guard(0)) and set anew.
class SafetyStopGuard
{
public:
    static constexpr int PollIntervalMs = 50;

    // The chain's element bits (bit n set while element n is closed), or -1
    // when the inputs cannot be read.
    using ReadChain = std::function<int()>;
    // Called from the guard's thread; must be safe from there (the HV link's
    // own stop is: it runs under the link's mutex).
    using Stop = std::function<void()>;

    SafetyStopGuard(ReadChain read, Stop stop, int pollIntervalMs = PollIntervalMs);
    // Ends the thread; a stop in progress is waited for (the link bounds it).
    ~SafetyStopGuard();

    SafetyStopGuard(const SafetyStopGuard &) = delete;
    SafetyStopGuard &operator=(const SafetyStopGuard &) = delete;

    // The elements that must stay closed from now on (bit n: element n);
    // 0: none, the guard only follows the chain.
    void guard(int requiredElements);

    // For tests and the log: samples read, stops sent.
    unsigned samples() const;
    unsigned stops() const;

private:
    struct Shared
    {
        // Guards every member below; held neither while reading the chain
        // nor while stopping.
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool quit = false;
        int required = 0;
        bool stopSent = false; // for the current guarded set
        unsigned samples = 0;
        unsigned stops = 0;
    };

    static void run(const std::shared_ptr<Shared> &shared, const ReadChain &read, const Stop &stop,
                    int pollIntervalMs);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QThread *m_thread = nullptr;
};
