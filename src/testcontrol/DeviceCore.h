#pragma once

#include "StopRequest.h"
#include "TPOF.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataModell;
class ITestResultStore;
class TTestThread;
class ThreadGuard;

// The core of the device on one data model: the HV-unit link in "POFThread"
// and the test sequence in "TestThread", each with the guard that shows the
// watchdog that its thread's loop turns, and their ordered stop. The application builds the device
// on it, and the test rigs build theirs on it, so that both start and stop the threads alike.
//
// The stop, in this order: the HV unit is told to stop (commandStop), the
// test sequence ends a running test as the operator's cancel does and stores
// it (endTest), the sequence's thread ends, then the link's; each thread
// within the stop bound. The link stays while a sequence whose thread did not
// end may still use it, and so does the result store: nothing is deleted under
// a running thread.
//
// Every method is called from the owner's thread (the GUI thread in the
// application). The data model is not owned and outlives this object.
class DeviceCore
{
public:
    struct Options
    {
        // The HV-unit link's time windows; the device's when unset.
        std::optional<TPOF::Timing> linkTiming;
        // The bound of each thread's stop.
        int threadStopMs = 5000;
        // How long endTest waits for the sequence to end a test (the stop,
        // the result file on the card), so that the program still ends within
        // 5 s.
        int testShutdownMs = 3000;
        // Until when, counted from commandStop, stop() keeps sending the stop
        // while the unit has not confirmed it (a state word without HV after
        // it); it is tried at least once. Several seconds: a line that comes
        // back soon still takes it, and the program still ends well within
        // the hardware watchdog's limit.
        int stopConfirmMs = 5000;
    };

    DeviceCore(DataModell *model, const Options &options);
    // Stops what still runs when stop() was never called; a thread that did
    // not end is not waited for again.
    ~DeviceCore();

    DeviceCore(const DeviceCore &) = delete;
    DeviceCore &operator=(const DeviceCore &) = delete;

    // The link on the data model's link side, started in "POFThread". A
    // requested end of the program (StopRequest) is handled from the stop
    // thread at once, the shutdown that follows on this thread may come late:
    // the running test's result is fixed first as the operator's cancel, the
    // mark of an unconfirmed stop is written when the run owes a stop
    // (owesStop), and the unit is told to stop. When the last run ended
    // without the unit confirming its stop (HVStopMark), the unit is told to
    // stop before anything else goes out, and the mark goes, from both its
    // places, with the first confirmation of HV off by the link's rule,
    // whether it comes within the start's wait or any time later in the run.
    // A mark that cannot be written or removed is told once.
    TPOF *startLink();
    // startLink found that the last run ended owing a stop: its mark, or the
    // note of a mark the last shutdown could not write.
    bool stopOwedFromLastRun() const { return m_owedFromLastRun; }
    // startLink found that no mark can be written or removed in the mark's
    // place, for the first time since it last could: the operator is told.
    bool markFaultToReport() const { return m_markFaultNew; }
    // The run may have left the unit with HV: it asked the unit for HV, a
    // state word showed HV, or it began with a stop owed from the last run
    // that the unit has not confirmed yet. A stop that is not confirmed
    // otherwise (no unit ever answered) is owed by nobody.
    bool owesStop() const;
    // The test sequence on the link (started first) and the given result
    // store, started in "TestThread" and wired to the data model: it follows
    // the application states and sends its events to the model. The store is
    // not owned: its owner keeps it while sequence() is not null.
    TTestThread *startSequence(ITestResultStore *store);

    // Connections from objects of other threads into the link (their slot
    // runs in "POFThread"): cut before the link is deleted in its thread.
    // Deleted while another thread emits into it, a receiver may leave the
    // connection's slot object behind (Qt takes it from the connection while
    // the emission holds it).
    void addLinkInputs(const QList<QMetaObject::Connection> &connections);

    // Null before their start, and once their thread has ended.
    TPOF *link() const;
    TTestThread *sequence() const;
    ITestResultStore *store() const { return m_store; }
    ThreadGuard *linkGuard() const;
    ThreadGuard *sequenceGuard() const;
    bool linkRunning() const;

    // Tells the HV unit to stop, from the calling thread, whatever the
    // sequence is busy with (the link serialises the exchange with any
    // other); from then on the link sends the unit nothing but stops and
    // polls. True when the unit confirmed it; false without a running link.
    bool commandStop();
    // The sequence ends a running test in its own thread, as the operator's
    // cancel does, once it is not inside one of its slots; this thread's
    // events run meanwhile, since storing the result may ask the GUI for
    // something. lineAnswered: what commandStop answered. True when it has
    // ended the test (or there is no running sequence), false when it did not
    // within testShutdownMs, counted from commandStop (from now without one).
    bool endTest(bool lineAnswered);
    // Ends the sequence's thread, then the link's, each within the stop
    // bound, deleting each object inside its own thread; a thread that did
    // not end is reported and left alone, its object kept. After
    // commandStop, before the link ends: the stop goes out again until the
    // unit confirms it or stopConfirmMs have passed, and the mark of an
    // unconfirmed stop is set or cleared (HVStopMark). May be called again:
    // it waits again for a thread that did not end.
    void stop();
    // After stop(): commandStop was called and the unit never confirmed the
    // stop; it may still hold HV.
    bool stopUnconfirmed() const { return m_stopUnconfirmed; }

private:
    struct Worker;

    // False when the thread did not end within the bound.
    bool stopWorker(Worker &worker, const char *name);
    // The shutdown's stop, confirmed or marked, once (see stop()).
    void settleShutdownStop();
    // Sends the stop until a state word shows the unit without HV, within
    // stopConfirmMs of commandStop; true when it did.
    bool confirmStop();
    // The last run's unconfirmed stop goes out first (see startLink); warn:
    // the operator and the service hear that it was owed.
    void stopOwedFromLastRun(TPOF *link, bool warn);
    // At start: leftovers of cut-short writes go, then what lies in the
    // mark's place (and the last shutdown's note) decides what is owed.
    void checkMarkAtStart(TPOF *link);
    // After a confirmed stop: the mark goes; one that cannot is told once.
    void clearMark(const char *method);
    // A state word published with the link's confirmation of HV off
    // (stHVUnitState::hvOffConfirmed) after the last run's owed stop: that
    // stop is done, its mark goes. Runs in this object's thread; nothing once
    // the end of the program began (the shutdown settles the mark then).
    void owedStopConfirmed();
    // The requested end's part in the stop thread (see startLink).
    void registerStopActions(TPOF *link);
    // The link confirms HV off (TPOF::hvOffConfirmed: its one rule).
    bool hvOffReported() const;
    // The last state word shows HV, a load detection or a run, or the link
    // is down: the stop goes out again.
    bool unitShowsHV() const;

    DataModell *m_model; // not owned
    Options m_options;
    std::unique_ptr<Worker> m_link;      // the TPOF
    std::unique_ptr<Worker> m_sequence;  // the TTestThread
    ITestResultStore *m_store = nullptr; // not owned
    QElapsedTimer m_stopClock;           // started by commandStop
    bool m_stopped = false;
    bool m_stopSettled = false;
    bool m_stopUnconfirmed = false;
    bool m_owedFromLastRun = false;
    bool m_markFaultNew = false;
    // The last run's stop is still owed (cleared by the unit's confirmation).
    std::atomic<bool> m_lastRunOwed {false};
    // A state word showed HV (set from the link's thread).
    std::shared_ptr<std::atomic<bool>> m_hvSeen = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection m_hvWatch;
    // The stop thread could not write the mark.
    std::atomic<bool> m_markWriteFailed {false};
    // The actions on a requested end of the program; go before the link.
    std::vector<std::unique_ptr<StopRequest::Registration>> m_stopOnRequest;
    // Watches the state words for the confirmation of the last run's owed
    // stop (owedStopConfirmed); cut at its first call.
    QMetaObject::Connection m_owedWatch;
    // In this object's thread: the receiver of m_owedWatch, so that the mark
    // is taken here, not in the thread that polled. Last: it goes first.
    std::unique_ptr<QObject> m_context;
};
