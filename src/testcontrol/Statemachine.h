#pragma once

#include "AppState.h"
#include "ISingleton.h"

#include <QObject>

#include <atomic>
#include <functional>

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

public slots:
    void receiveAppEvent(eAppEvent event);

signals:
    void appStateChanged(eAppState oldState, eAppState newState);
    void RemoteControlled(bool remote);
    void stateTimeout(eAppState state);
    void updateTimeoutTime(uint remainingMs);

private slots:
    void onStateTimeout();

private:
    void setApplicationState(eAppState newState, eAppEvent event);
    // The state a change into `next` leads to, after the check of
    // setHVOffConfirmed; the current state when the change is dropped.
    eAppState checkedNext(eAppState next, eAppEvent event) const;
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
    std::function<bool()> m_hvOffConfirmed;
};
