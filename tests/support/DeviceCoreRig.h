#pragma once

// The device's core (DeviceCore, as the application builds it) on a data
// model of the test's, with the simulated HV unit on the serial line below a
// device root of the rig's own: the link in "POFThread", the test sequence in
// "TestThread", the data model in "DMThread". Started and stopped as the
// application starts and stops them; the rig adds only the data model's
// thread (the platform's on the device; the rig takes the model back into its
// own thread at the end, so that its timers stop where they run) and the
// link's wiring to the model. A program that uses it links testcontrol and hvunitsim.

#include "DataModell.h"
#include "DataModellHVLink.h"
#include "DeviceCore.h"
#include "HVUnitSimulator.h"
#include "TPOF.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>

class DeviceCoreRig
{
public:
    // Puts an HV unit on the serial line below the given device root before
    // the link opens it; true when it runs.
    using UnitStarter = std::function<bool(const QString &deviceRoot)>;

    ~DeviceCoreRig()
    {
        stop();
        unit.stop();
    }

    // The unit first (the rig's own, as the test has set it up, unless
    // startUnit puts one there), then the link on the model, wired to it; with
    // a store the test sequence too (not owned: it outlives the rig's stop).
    // The model, in this thread until now, moves into "DMThread" last.
    // Returns whether the unit runs.
    bool start(DataModell *dataModel, const TPOF::Timing &timing, ITestResultStore *store = nullptr,
               const UnitStarter &startUnit = UnitStarter())
    {
        started = startUnit ? startUnit(root.root()) : unit.start(root.root());
        model = dataModel;
        options.linkTiming = timing;
        core = std::make_unique<DeviceCore>(model, options);
        core->addLinkInputs(connectHVLink(model, core->startLink()));
        if (store)
            core->startSequence(store);
        m_modelThread = std::make_unique<QThread>();
        m_modelThread->setObjectName(QStringLiteral("DMThread"));
        model->moveToThread(m_modelThread.get());
        m_modelThread->start();
        return started;
    }

    // The core's ordered stop, then the model back in this thread, so that
    // its timers stop where they run.
    void stop()
    {
        if (core) {
            core->stop();
            if (core->link())
                qFatal("The device core's threads did not end within %d ms", options.threadStopMs);
        }
        if (!m_modelThread)
            return;
        QThread *home = QThread::currentThread();
        DataModell *dm = model;
        if (!WaitFor::ranIn(
                    dm, [dm, home] { dm->moveToThread(home); }, options.threadStopMs))
            qFatal("The data model did not come back from its thread within %d ms",
                   options.threadStopMs);
        WaitFor::endThread(*m_modelThread, options.threadStopMs);
        m_modelThread.reset();
        // The moved timers are registered here again.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    TPOF *link() const { return core ? core->link() : nullptr; }
    TTestThread *sequence() const { return core ? core->sequence() : nullptr; }

    // Delivers an event to the data model in its thread.
    void send(eAppEvent event)
    {
        DataModell *dm = model;
        QMetaObject::invokeMethod(
                dm, [dm, event] { dm->receiveAppEvent(event); }, Qt::QueuedConnection);
    }

    TestDeviceRoot root;
    HVUnitSimulator unit;
    bool started = false;
    DataModell *model = nullptr; // not owned
    // The core's bounds, as start() finds them. A loaded machine may hold a
    // thread in an exchange whose windows all run out: the rig waits long
    // for its threads, and never deletes the model under one.
    DeviceCore::Options options = [] {
        DeviceCore::Options generous;
        generous.threadStopMs = 60000;
        return generous;
    }();
    std::unique_ptr<DeviceCore> core;

private:
    std::unique_ptr<QThread> m_modelThread;
};
