#include "PhaseState.h"

PhaseState::PhaseState(int phases)
    : QObject(nullptr)
    , m_phases(static_cast<qint16>(phases))
{
    if (phases == 1)
        setActivePhases(IPhaseSelect::L1);
}

PhaseState::~PhaseState() = default;

IPhaseSelect::Phases PhaseState::validPhases() const
{
    return static_cast<IPhaseSelect::Phases>(m_validPhases.load());
}

IPhaseSelect::Phases PhaseState::groundedPhases() const
{
    return static_cast<IPhaseSelect::Phases>(m_groundedPhases.load());
}

IPhaseSelect::Phases PhaseState::activePhases() const
{
    return static_cast<IPhaseSelect::Phases>(m_activePhases.load());
}

void PhaseState::setValidPhases(IPhaseSelect::Phases phases)
{
    if (m_validPhases.exchange(phases) != phases)
        emit validPhasesChanged(phases);
}

void PhaseState::announceBits(int phases)
{
    const int count = qBound(0, static_cast<int>(m_phases), 3);
    for (int i = 0; i < count; ++i)
        emit phaseGrounded(i, (phases & (1 << i)) != 0);
}

void PhaseState::setGroundedPhases(IPhaseSelect::Phases phases)
{
    if (m_groundedPhases.load() == phases)
        return;
    announceBits(phases);
    m_groundedPhases.store(phases);
}

void PhaseState::setActivePhases(IPhaseSelect::Phases phases)
{
    if (m_activePhases.load() == phases)
        return;
    announceBits(phases);
    m_activePhases.store(phases);
}
