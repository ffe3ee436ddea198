/*
 * Stores the toggle state, where -1 means no toggle, and the translatable flag. setState reports a
 * real change through both the image and the text signal.
 */
#include "ISegment.h"

ISegment::ISegment(QObject *parent)
    : QObject(parent)
{
    registerJogDialTypes();
}

ISegment::~ISegment() = default;

ToggleStates ISegment::state() const
{
    return m_state;
}

bool ISegment::isToggle() const
{
    return state() != -1;
}

void ISegment::setState(ToggleStates state)
{
    if (state == this->state())
        return;
    // Stored before the signals, so their arguments are read with the new state in place.
    setStateWithoutEmitSignal(state);
    emit imageChanged(image());
    emit textChanged(displayText());
}

void ISegment::setStateWithoutEmitSignal(ToggleStates state)
{
    m_state = state;
}

void ISegment::setTranslatable(bool translatable)
{
    m_translatable = translatable;
}

bool ISegment::isTranslatable() const
{
    return m_translatable;
}
