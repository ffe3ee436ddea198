/*
 * Keeps the valid, grounded and active phases as atomic masks that can be read without a lock. A
 * setter swaps in its value and signals only on a change, in the calling thread; grounded and
 * active phases are announced phase by phase through announceBits.
 */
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
    // Limits the signals to at most three phases, and to none for a negative count. With three
    // phases, mask 5 announces true, false, true; phases whose bit did not change are announced
    // too.
    const int count = qBound(0, static_cast<int>(m_phases), 3);
    for (int i = 0; i < count; ++i)
        emit phaseGrounded(i, (phases & (1 << i)) != 0);
}

// One exchange decides which caller changed the value: two threads setting
// it at once cannot both announce, nor lose the later value.
void PhaseState::setGroundedPhases(IPhaseSelect::Phases phases)
{
    if (m_groundedPhases.exchange(phases) != phases)
        announceBits(phases);
}

void PhaseState::setActivePhases(IPhaseSelect::Phases phases)
{
    if (m_activePhases.exchange(phases) != phases)
        announceBits(phases);
}
