#pragma once

#include "AppState.h"
#include "ISingleton.h"

#include <QObject>

#include <atomic>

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
};
