#pragma once

#include "ActionHandlerBase.h"
#include "AppState.h"
#include "DeviceActions.h"
#include "UpdatePackage.h"

#include <QString>
#include <QStringList>

#include <functional>

class DataModell;
class DeviceHardware;

// The device's action handler: adds the test actions of the main window
// (start, HV off, abort, reboot of the HV unit, DAC shot) to the process's
// one action table beside the platform's system-menu actions; the device's update
// manager (which adds the HV unit's firmware to the platform's update), taken
// over from the device hardware; the HV unit's version lines of the system
// log report. GUI thread only.
class ActionHandler : public ActionHandlerBase
{
    Q_OBJECT

public:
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

    // The names of the device actions in the action table, in name order.
    QStringList deviceActionNames() const;

public slots:
    void performUpdate(updatePackage package) override;

signals:
    void sendAppEvent(eAppEvent event);
    void rebootHVUnit();

private:
    void startMode();
    void hvOff();
    void abortMode();
    void rebootUnit();
    void doPerformShot();
    // Sends the action's event, after telling the HV unit at once.
    void stop(DeviceActions::Action action);

    DataModell *model() const;

    DataModell *m_model; // not owned; null: the registered one
    std::function<void(int how)> m_directStop;
};
