#pragma once

// Doubles for the display tests: the frame's data model as far as the system
// menu is concerned, a settings store in memory, and a GPIO back end that
// writes every call into a trace shared with the fade's pauses.

#include "GPIOAccess.h"
#include "ICoreDataModel.h"
#include "IDisplaySettingsStore.h"
#include "ISystemFunctionSwitches.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <memory>

class FakeDataModel : public QObject, public ICoreDataModel, public ISystemFunctionSwitches
{
public:
    QObject *dataModelObject() override { return this; }
    QStringList getConfigList(const QString &) const override { return QStringList(); }
    bool isSystemFunctionEnabled(int function) const override { return enabled.contains(function); }

    QSet<int> enabled {SysFuncBrightness, SysFuncBacklight};
};

class MemoryStore : public IDisplaySettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        return values.value(qMakePair(category, feature));
    }
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        writes << QStringLiteral("%1/%2=%3").arg(category, feature, value);
        values.insert(qMakePair(category, feature), value);
        return !failing;
    }

    QMap<QPair<QString, QString>, QString> values;
    QStringList writes;
    bool failing = false;
};

// Lines keep the level last driven; a line never driven reads as given in
// initial (else low).
class TracingGpio : public GPIOAccess
{
public:
    explicit TracingGpio(std::shared_ptr<QStringList> trace)
        : m_trace(std::move(trace))
    { }
    int get_pin(int pin) override
    {
        *m_trace << QStringLiteral("get %1").arg(pin);
        return levels.value(pin, 0);
    }
    bool set_pin(int pin, bool value) override
    {
        *m_trace << QStringLiteral("set %1 %2").arg(pin).arg(value ? 1 : 0);
        levels.insert(pin, value ? 1 : 0);
        return true;
    }
    bool cfg_io_pin(int pin, eIOType type) override
    {
        *m_trace << QStringLiteral("cfg %1 %2").arg(pin).arg(static_cast<int>(type));
        return true;
    }

    QMap<int, int> levels;

private:
    std::shared_ptr<QStringList> m_trace;
};
