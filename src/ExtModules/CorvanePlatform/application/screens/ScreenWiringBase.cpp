/*
 * Connects three change signals of the data model to the GUI object's members of the same names; a
 * second call would deliver each twice.
 */
#include "ScreenWiringBase.h"

#include "DataModelBase.h"
#include "IGUIBase.h"

void ScreenWiringBase::followDataModel(DataModelBase *model, IGUIBase *gui)
{
    QObject::connect(model, &DataModelBase::operatingModeChanged, gui,
                     &IGUIBase::operatingModeChanged);
    QObject::connect(model, &DataModelBase::displayTypeChanged, gui, &IGUIBase::displayTypeChanged);
    QObject::connect(model, &DataModelBase::USBStateChanged, gui, &IGUIBase::USBStateChanged);
}
