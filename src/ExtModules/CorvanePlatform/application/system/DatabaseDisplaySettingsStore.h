#pragma once

#include "IDisplaySettingsStore.h"

// The display settings' store on the board: the default values of the
// settings database registered in the instance registry, looked up at every
// access (nothing is cached, so a database registered later is found). Without
// a registered database nothing is stored and nothing is read back.
class DatabaseDisplaySettingsStore : public IDisplaySettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override;
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override;
};
