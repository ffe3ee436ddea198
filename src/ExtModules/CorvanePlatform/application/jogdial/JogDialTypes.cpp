/*
 * Registers the dial's type names with Qt's meta-type system, once per process, through a static
 * local's initializer.
 */
#include "JogDialTypes.h"

#include <QMetaType>

void registerJogDialTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<SegmentIndex>("SegmentIndex");
        qRegisterMetaType<ToggleStates>("ToggleStates");
        qRegisterMetaType<FrameStates>("FrameStates");
        return true;
    }();
    Q_UNUSED(registered)
}
