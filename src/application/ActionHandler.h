#pragma once

#include "ActionHandlerBase.h"
#include "AppState.h"
#include "DeviceActions.h"
#include "UpdatePackage.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class DataModell;
class DeviceHardware;

// The device's action handler: the test actions of the main window (start,
// HV off, abort, reboot of the HV unit, DAC shot) in a table of its own,
// consulted before the platform's system-menu actions; the device's update
// manager (which adds the HV unit's firmware to the platform's update), taken
// over from the device hardware; the HV unit's version lines of the system
// log report. GUI thread only.
class ActionHandler : public ActionHandlerBase
{
    Q_OBJECT

public:
    // Carries out one device action; the entry names it and its event.
    using DeviceAction = void (ActionHandler::*)(const DeviceActions::Entry &);

    // hardware: not owned; this handler takes its update manager (and owns
    // it). Without it the process ends at once. model: the data model the
    // actions and the report read; null: the registered one.
    explicit ActionHandler(DeviceHardware *hardware, QObject *parent = nullptr,
                           DataModell *model = nullptr);
    ~ActionHandler() override;

    void setSystemLogInfo(const QString &text) override;
    void registerActions() override;

    // How a stop action reaches the HV unit at once (the link's StopHV, called
    // in the GUI thread under the link's own mutex), beside its event; unset:
    // only the event (a device without a serial link, e.g. the emulator).
    void setDirectStop(std::function<void(int how)> stop) { m_directStop = std::move(stop); }

    // The names of the device actions this handler carries out, in name order.
    QStringList deviceActionNames() const;

public slots:
    void handleAction(const QString &menu, const QString &action) override;
    void performUpdate(updatePackage package) override;

signals:
    void sendAppEvent(eAppEvent event);
    void rebootHVUnit();

private:
    void startMode(const DeviceActions::Entry &entry);
    // "HvOff" and "AbortMode".
    void stop(const DeviceActions::Entry &entry);
    void rebootUnit(const DeviceActions::Entry &entry);
    void doPerformShot(const DeviceActions::Entry &entry);

    DataModell *model() const;

    DataModell *m_model; // not owned; null: the registered one
    // The handler of each device action (names resolve in DeviceActions).
    QMap<DeviceActions::Action, DeviceAction> m_deviceActions;
    std::function<void(int how)> m_directStop;
};
