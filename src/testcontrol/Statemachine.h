#pragma once

#include "AppState.h"
#include "ISingleton.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>

class QTimer;
class TimeoutCounter;

// The application's course as one finite state machine. Events come in through
// receiveAppEvent() (called by the data model in its thread); the machine looks
// the pair (state, event) up in its fixed transition table, enters the new
// state, restarts that state's timeout and announces the change. It does no work
// of a test step itself: the receivers of appStateChanged() do.
//
// One instance in the system (ISingleton); tests construct their own.
// Lives in the data model's thread: every slot and the timeout counter run
// there, so transitions are processed strictly one after the other.
class Statemachine : public QObject, public ISingleton<Statemachine>
{
    Q_OBJECT

public:
    explicit Statemachine(QObject *parent = nullptr);
    ~Statemachine() override;

    // Read from any thread.
    bool isTestActive() const;
    eAppState currentState() const;

    // Whether the HV unit has confirmed that it holds no HV (a state word
    // without HV, load detection or run, over a working link). The device is
    // Idle only then: a change into Idle after a test, or out of HVUnitError,
    // goes to HVUnitError instead (out of HVUnitError: the event is dropped)
    // while it answers false. Unset: always confirmed. Called in the
    // machine's thread.
    void setHVOffConfirmed(std::function<bool()> confirmed);
    // The same with the reason, for a way to Idle that waits: at the end of
    // a test (TestFinished, the export to the stick) a change into Idle
    // while HV off is not confirmed yet (an answer that may be late holds it
    // back, the settling time runs, the last word was read before the
    // test's stop) is held for up to waitMs: the state stays, and the change
    // is made once the link confirms HV off. Without the confirmation
    // within waitMs it goes to HVUnitError, and the log says whether the
    // unit still showed HV or no fresh word came; a link that is down (it
    // gave up on the unit's words already) goes there at once. waitMs 0: no
    // wait.
    enum class HVOff { Confirmed, Awaited, HVShown, LinkDown };
    void setHVOffJudge(std::function<HVOff()> judge);
    // Read in the machine's thread; set from any thread.
    void setHVOffWaitMs(int waitMs);
    // A change into Idle waits for the confirmation (see setHVOffJudge).
    bool isIdlePending() const { return m_idlePending; }

public slots:
    void receiveAppEvent(eAppEvent event);

signals:
    void appStateChanged(eAppState oldState, eAppState newState);
    void RemoteControlled(bool remote);
    void stateTimeout(eAppState state);
    void updateTimeoutTime(uint remainingMs);

private slots:
    void onStateTimeout();
    void checkPendingIdle();

private:
    void setApplicationState(eAppState newState, eAppEvent event);
    // The state a change into `next` leads to, after the check of
    // setHVOffConfirmed; the current state when the change is dropped.
    // waited: after the wait of a pending Idle (for the log's text).
    eAppState checkedNext(eAppState next, eAppEvent event, bool waited = false) const;
    // Whether a change into `next` waits for the link's confirmation of HV
    // off (see setHVOffJudge); when it does, it is noted as pending.
    bool holdIdle(eAppState next, eAppEvent event);
    void restartStateTimeout();

    // Written only in the machine's thread; atomic because other threads read
    // them through isTestActive() and currentState().
    std::atomic<eAppState> m_state {eAppState::None};
    std::atomic<bool> m_testActive {false};
    TimeoutCounter *m_pTimeoutCounter; // Qt child of this machine
    // Touched only in the machine's thread; decides TestFinished's timeout.
    bool m_remoteControlled = false;
    // The result was confirmed during the export to the stick; this
    // machine's thread only.
    bool m_confirmedDuringExport = false;
    std::function<HVOff()> m_hvOffJudge;
    std::atomic<int> m_hvOffWaitMs {0};
    // A change into Idle waits for HV off (machine's thread only, except
    // m_idlePending, read by isIdlePending from any thread).
    std::atomic<bool> m_idlePending {false};
    eAppEvent m_idleEvent = eAppEvent::None;
    eAppState m_idleFrom = eAppState::None;
    QElapsedTimer m_idleWait;
    QTimer *m_idleTimer; // Qt child of this machine
};
