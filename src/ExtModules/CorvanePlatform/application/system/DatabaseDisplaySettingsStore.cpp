/*
 * Passes reads and writes of default values to the registered DBBase, fetched anew on each call;
 * without one, reads give an empty string and writes return false.
 */
#include "DatabaseDisplaySettingsStore.h"

#include "DBBase.h"

QString DatabaseDisplaySettingsStore::getDefaultValue(const QString &category,
                                                      const QString &feature)
{
    DBBase *db = getDBBase();
    return db ? db->getDefaultValue(category, feature) : QString();
}

bool DatabaseDisplaySettingsStore::setDefaultValue(const QString &category, const QString &feature,
                                                   const QString &value)
{
    DBBase *db = getDBBase();
    return db && db->setDefaultValue(category, feature, value);
}
