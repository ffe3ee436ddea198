#pragma once

#include "SafetyChainFilter.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// Why the safety stop guard stopped the unit.
struct SafetyStopCause
{
    int elements = 0;        // the guard's picture of the chain (bit n: element n closed)
    bool unreadable = false; // the chain could not be read: its picture is unknown
    int required = 0;        // the guarded set the picture lacked
};

// Stops the HV unit from a thread of its own when the safety chain opens an
// element that the application state needs closed, so that the stop never
// waits for the GUI thread (a file being flushed, a screen being built, a
// local event loop). The stop names its own cause: before the stop goes out
// the cause is recorded where the test's result is decided, so that no
// answer of the stopped unit (a load detection without outcome, the HV gone,
// a link that fails) is read as another cause, and the test ends by it even
// when the chain closed again before the GUI thread looked.
//
// The guard reads the chain every PollIntervalMs for as long as it lives and
// keeps its own picture through the same filter as the reader: a single odd
// sample never stops the unit, a chain that does not settle does, and so does
// a failed read (unknown counts as open). While the picture lacks an element
// of the guarded set it calls `record` and then `stop`, once; again only
// after the set was cleared (guard(0)) and set anew. A set begun while the
// guard's filter is still settling (the reader may settle a moment earlier
// on the same chain) waits for at most the samples that settle it, and only
// while each of them reads the set closed.
class SafetyStopGuard
{
public:
    static constexpr int PollIntervalMs = 50;

    // The chain's element bits (bit n set while element n is closed), or -1
    // when the inputs cannot be read.
    using ReadChain = std::function<int()>;
    // Both are called from the guard's thread and must be safe from there.
    // Records the cause of the stop that follows at once.
    using Record = std::function<void(const SafetyStopCause &)>;
    // Stops the unit; true when the link took the stop (a stop it could not
    // send stays owed in the link).
    using Stop = std::function<bool()>;

    SafetyStopGuard(ReadChain read, Record record, Stop stop, int pollIntervalMs = PollIntervalMs);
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

    static void run(const std::shared_ptr<Shared> &shared, const ReadChain &read,
                    const Record &record, const Stop &stop, int pollIntervalMs);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QThread *m_thread = nullptr;
};
