#pragma once

#include "DataModelBase.h"

// Whether the data model reports a mounted USB stick; false without a model.
inline bool isUsbStickMounted()
{
    DataModelBase *model = getDataModel();
    return model && model->getUSBState() == USB_Mounted;
}
