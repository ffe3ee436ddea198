#pragma once

#include "IPhaseSelect.h"

#include <QObject>

#include <atomic>

// The valid, grounded and active phases of the test object, as Qt properties
// for the phase display and the test control.
//
// Threads: the properties are single ints written by the phase selection (GUI
// thread) and the device's data model; each is atomic.
class PhaseState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(IPhaseSelect::Phases validPhase READ validPhases WRITE setValidPhases)
    Q_PROPERTY(IPhaseSelect::Phases groundedPhases READ groundedPhases WRITE setGroundedPhases)
    Q_PROPERTY(IPhaseSelect::Phases activePhases READ activePhases WRITE setActivePhases)

public:
    explicit PhaseState(int phases);
    ~PhaseState() override;

    IPhaseSelect::Phases validPhases() const;
    IPhaseSelect::Phases groundedPhases() const;
    IPhaseSelect::Phases activePhases() const;
    int phaseCount() const { return m_phases; }

public slots:
    void setValidPhases(IPhaseSelect::Phases phases);
    void setGroundedPhases(IPhaseSelect::Phases phases);
    void setActivePhases(IPhaseSelect::Phases phases);

signals:
    void validPhasesChanged(IPhaseSelect::Phases phases);
    void groundedPhasesChanged(IPhaseSelect::Phases phases);
    void activePhasesChanged(IPhaseSelect::Phases phases);
    void phaseGrounded(int phase, bool grounded);

private:
    void announceBits(int phases);

    std::atomic<int> m_validPhases {IPhaseSelect::ASYMMETRIC};
    std::atomic<int> m_groundedPhases {IPhaseSelect::ASYMMETRIC};
    std::atomic<int> m_activePhases {IPhaseSelect::NONE};
    const qint16 m_phases;
};
