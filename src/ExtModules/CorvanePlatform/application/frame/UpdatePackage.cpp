/*
 * Compares packages field by field and registers their metatypes during static initialisation.
 */
#include "UpdatePackage.h"

bool updatePackage::operator==(const updatePackage &other) const
{
    return file == other.file && name == other.name && newVersion == other.newVersion &&
           currentVersion == other.currentVersion && type == other.type;
}

void updatePackage::registerMetaType()
{
    qRegisterMetaType<updatePackage>("updatePackage");
    qRegisterMetaType<QList<updatePackage>>("QList<updatePackage>");
}

namespace {
// The comma operator runs the registration for its effect and yields the 0 stored here.
const int kRegistered = (updatePackage::registerMetaType(), 0);
}
