#include "DevicePictures.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE may not be used inside a namespace.
static void registerDevicePictures()
{
    Q_INIT_RESOURCE(device_pictures);
}

void initDevicePictures()
{
    static std::once_flag once;
    std::call_once(once, &registerDevicePictures);
}
