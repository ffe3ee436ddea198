#pragma once

#include <QString>

// Where the display settings are kept: the default values of the settings
// database (category, feature, value as text). An empty text read back means
// that nothing is stored.
class IDisplaySettingsStore
{
public:
    virtual ~IDisplaySettingsStore() = default;

    virtual QString getDefaultValue(const QString &category, const QString &feature) = 0;
    virtual bool setDefaultValue(const QString &category, const QString &feature,
                                 const QString &value) = 0;
};
