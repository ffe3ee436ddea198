#include "DevicePictures.h"

#include <QtGlobal>

#include <mutex>

// The bundle's pictures as the build decoded them (generated source).
void addReadyDevicePictures();

// Q_INIT_RESOURCE may not be used inside a namespace.
static void registerDevicePictures()
{
    Q_INIT_RESOURCE(device_pictures);
    addReadyDevicePictures();
}

void initDevicePictures()
{
    static std::once_flag once;
    std::call_once(once, &registerDevicePictures);
}
