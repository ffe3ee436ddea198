#pragma once

// A data model of its own for a test: in-memory settings database,
// configuration store and tan-delta tables, its own operating-mode table and
// state machine, and a record of the statistics it counts.

#include "DataModell.h"
#include "Statemachine.h"
#include "SystemHelpers.h"
#include "TestControlSupport.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

#include <initializer_list>
#include <memory>

namespace TestControl {

inline stHVUnitState word(std::initializer_list<int> bits);

struct DataModelFixture
{
    // preset: configuration values in place before the data model reads them.
    explicit DataModelFixture(const QMap<QString, QVariant> &preset = {})
    {
        for (auto it = preset.begin(); it != preset.end(); ++it)
            config.put(it.key(), it.value());
        DataModell::Dependencies deps;
        deps.store = &store;
        deps.config = &config;
        deps.modes = &modes;
        deps.machine = new Statemachine; // becomes the data model's child
        deps.tanDeltaStore = &tanDelta;
        deps.incrementStatistic = [this](int id, int count) {
            QMutexLocker lock(&statisticsMutex);
            statistics << qMakePair(id, count);
        };
        model = std::make_unique<DataModell>(deps);
        letTestsStart(*model);
    }

    // What a running safety-circuit reader reports on a device ready for a
    // test: the reader runs and reads, elements 0 to 5 are closed (those
    // that close during a test are open) and the driver is off; and what the
    // link reports of a ready unit whose HV off it has confirmed.
    static void letTestsStart(DataModell &dm)
    {
        // A device started anew: no install of an earlier test in this
        // process waits for its reboot.
        clearInstallAwaitingReboot();
        dm.setSafetyCircuitDriverEnabled(true);
        dm.setSafetyCircuitDriverOutput(true, false);
        dm.setSafetyCircuitState(0x3F);
        dm.setHVUnitState(word({0}));
    }

    DataModell &dm() { return *model; }

    // Shows the listed modes (the HV unit supports them), selects the mode and
    // lets its defaults load.
    void enter(int mode, std::initializer_list<int> supported, quint8 features = 0)
    {
        model->setHVIdentification(identification(supported, 14142135, features));
        model->changeOperatingMode(OperatingModes::eOperatingMode(mode));
        runPending();
    }

    void send(std::initializer_list<eAppEvent> events)
    {
        for (eAppEvent event : events)
            model->receiveAppEvent(event);
    }

    // From power-up to the given point of a test course.
    void toIdle() { send({eAppEvent::MainsOn, eAppEvent::HVUnitInitialized}); }
    // A test starts only in a selected mode: VlfRect unless one is selected.
    void ensureMode()
    {
        if (model->getOperatingMode() == OperatingModes::OM_NoMode)
            enter(OperatingModes::OM_VlfRect, {OperatingModes::OM_VlfRect});
    }
    void toWaitHVOn()
    {
        toIdle();
        ensureMode();
        send({eAppEvent::StartTest, eAppEvent::TestInitSuccess, eAppEvent::GotHVFree,
              eAppEvent::ExtEmergOffClosed, eAppEvent::HVOn});
    }

    MemorySettingsStore store;
    MemoryConfig config;
    OperatingModes modes;
    MemoryTanDeltaStore tanDelta;
    QMutex statisticsMutex; // guards statistics (counted from the test's threads)
    QList<QPair<int, int>> statistics;
    QList<QPair<int, int>> statisticsSnapshot()
    {
        QMutexLocker lock(&statisticsMutex);
        return statistics;
    }
    std::unique_ptr<DataModell> model;
};

// A polled state word with the given bits set, as the link publishes it for
// a unit that has shown it for a while: HV off confirmed when it shows no HV,
// load detection or run (bits 1, 2, 6). unconfirmedWord: one the link has not
// confirmed (yet).
inline stHVUnitState word(std::initializer_list<int> bits)
{
    quint32 w = 0;
    for (int bit : bits)
        w |= 1u << bit;
    stHVUnitState state = stHVUnitState::fromStateWord(w);
    state.hvOffConfirmed = !(w & ((1u << 1) | (1u << 2) | (1u << 6)));
    return state;
}
inline stHVUnitState unconfirmedWord(std::initializer_list<int> bits)
{
    stHVUnitState state = word(bits);
    state.hvOffConfirmed = false;
    return state;
}

} // namespace TestControl
