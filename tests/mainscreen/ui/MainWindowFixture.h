#pragma once

// The main screen in its tests: a device data model of its own (in-memory
// settings, configuration and tan-delta stores, the process's operating-mode
// table, a history model), registered as the data model, and the GUI object
// with its main window on top of it, wired to the data model by the
// application's own wiring (ScreenWiring): the application state reaches the
// screen a turn of the event loop after the data model announced it, through
// a relay in the application's place. Offscreen, with the bundled font
// (GuiTestSupport).

#include "DataModell.h"
#include "GuiTestSupport.h"
#include "IGUI.h"
#include "JogDial.h"
#include "MainWindow.h"
#include "MeasurementHistoryModel.h"
#include "OperatingModes.h"
#include "ScreenWiring.h"
#include "ScreenWiringBase.h"
#include "Statemachine.h"
#include "TanDeltaModelData.h"
#include "TestControlSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMap>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>

namespace MainScreenTest {

// Stands in for the application between the data model and the screen: it
// hears the application state as the application does and announces it on at
// once (the application supervises the test first, which a screen test has
// no part of).
class StateRelay : public QObject
{
    Q_OBJECT

public:
    void appStateChanged(eAppState oldState, eAppState newState)
    {
        emit postAppStateChanged(oldState, newState);
    }

signals:
    void postAppStateChanged(eAppState oldState, eAppState newState);
};

struct MainWindowFixture
{
    // preset: configuration values in place before the data model reads them.
    // wire: the data model's signals reach the GUI object (as in the
    // application); without it a test calls the window's slots itself.
    explicit MainWindowFixture(const QMap<QString, QVariant> &preset = {}, bool wire = true)
    {
        for (auto it = preset.begin(); it != preset.end(); ++it)
            config.put(it.key(), it.value());
        DataModell::Dependencies deps;
        deps.store = &store;
        deps.config = &config;
        // The jog dial and the frame read the process's table.
        deps.modes = OperatingModes::instance();
        deps.machine = new Statemachine; // becomes the data model's child
        deps.tanDeltaStore = &tanDelta;
        deps.incrementStatistic = [](int, int) {};
        model = std::make_unique<DataModell>(deps);
        model->setHistoryModel(
                new MeasurementHistoryModel(nullptr, MeasurementHistoryModel::PrependEntries));
        setCoreDataModel(model.get());
        modelData = std::make_unique<TanDelta::DataModellModelData>(model.get());
        TanDelta::setModelData(modelData.get());

        gui = std::make_unique<IGUI>();
        setGUI(gui.get());
        if (wire)
            wireDataModel();
    }

    ~MainWindowFixture()
    {
        setGUI(nullptr);
        gui.reset();
        TanDelta::setModelData(nullptr);
        setCoreDataModel(nullptr);
        model.reset();
        TestControl::runPending();
    }

    // What a running safety-circuit reader reports on a device ready for a
    // test: the reader runs and reads, elements 0 to 5 closed, driver off;
    // and what the link reports of a ready unit whose HV off it has
    // confirmed.
    void letTestsStart()
    {
        model->setSafetyCircuitDriverEnabled(true);
        model->setSafetyCircuitDriverOutput(true, false);
        model->setSafetyCircuitState(0x3F);
        stHVUnitState ready = stHVUnitState::fromStateWord(1);
        ready.hvOffConfirmed = true;
        model->setHVUnitState(ready);
    }

    DataModell &dm() { return *model; }
    MainWindow *window() const { return gui->getMainWindow(); }
    JogDial *dial() const { return window()->jogDial(); }

    // The data model's signals to the GUI object, by the application's wiring:
    // the frame's and the device's.
    void wireDataModel()
    {
        ScreenWiringBase::followDataModel(model.get(), gui.get());
        ScreenWiring::connect(model.get(), gui.get(), &relay, &StateRelay::appStateChanged,
                              &StateRelay::postAppStateChanged);
    }

    // The operating modes on the jog dial, as the application's start-up
    // loads them (the dial's constructor built the system menu).
    void loadMenus() { dial()->setOperatingModes(OperatingModes::instance(), true); }

    // The HV unit supports the listed modes (features: the identification's
    // feature bits).
    void identify(std::initializer_list<int> supported, quint8 features = 0)
    {
        const stHVIdentification id = TestControl::identification(supported, 14142135, features);
        model->setHVIdentification(id);
        TestControl::runPending();
    }

    // The data model's remote-control flag (as the remote server sets it).
    void setRemoteControlled(bool remote)
    {
        QMetaObject::invokeMethod(model.get(), "setRemoteControlled", Qt::DirectConnection,
                                  Q_ARG(bool, remote));
        TestControl::runPending();
    }

    void send(std::initializer_list<eAppEvent> events)
    {
        for (eAppEvent event : events)
            model->receiveAppEvent(event);
        TestControl::runPending();
    }

    StateRelay relay;
    TestControl::MemorySettingsStore store;
    TestControl::MemoryConfig config;
    TestControl::MemoryTanDeltaStore tanDelta;
    std::unique_ptr<DataModell> model;
    std::unique_ptr<TanDelta::DataModellModelData> modelData;
    std::unique_ptr<IGUI> gui;
};

// Calls action once on the first visible modal widget that is a T (30 s at
// the most: the main window's dialogs follow state changes across threads).
template<typename T>
void whenModal(QObject *guard, std::function<void(T *)> action)
{
    GuiTestSupport::whenModal<T>(guard, std::move(action), 30000);
}

} // namespace MainScreenTest
