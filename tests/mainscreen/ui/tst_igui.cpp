/*
 * Checks the facade between the data model and the main window in both directions, with a freshly
 * built fixture in each test. Signals emitted on the window must leave through the facade's signal
 * of the same name, and notices raised on the facade must come out of the window. Forwarding and
 * direct slot calls take effect at once, whereas a state announced by the data model reaches the
 * screen only after the fixture's relay has had a turn of the event loop. The state tests switch
 * remote control on first, so that no dialog opens.
 */
#include "ErrorMsgDialog.h"
#include "MainWindowFixture.h"
#include "PlotChart.h"
#include "TestRecordKeeper.h"
#include "ChartLabel.h"
#include "VanuListView.h"

#include <QSignalSpy>
#include <QtTest>

using MainScreenTest::MainWindowFixture;

namespace {

// Records the voltages its own voltage slot passes on to the window.
class RecordingGUI : public IGUI
{
public:
    // Keeps the value before handing it on, so the list shows the calls in order while the base
    // class still does its work. It relies on the slot being virtual: a call made inside the base
    // class's voltageTypeChanged lands here.
    void voltageChanged(long voltage) override
    {
        voltages << voltage;
        IGUI::voltageChanged(voltage);
    }
    QList<long> voltages;
};

// Copies the texts of the error dialog's list from top to bottom, so a test can compare the rows
// before and after an action.
QStringList errorRows(MainWindow *window)
{
    QStringList rows;
    const VanuListView *list = window->errorDialog()->list();
    for (int row = 0; row < list->count(); ++row)
        rows << list->item(row)->text();
    return rows;
}

} // namespace

class tst_IGUI : public QObject
{
    Q_OBJECT
private slots:
    void holdsTheDevicesWindow();
    void windowRequestsLeaveThroughTheFacade();
    void dataModelNoticesReachTheWindow();
    void stateReachesTheScreenThroughTheRelay();
    void slotsCallTheWindow();
    void voltageTypeRedrawsTheDataModelsVoltage();
    void historyWriteErrorIsShown();
};

void tst_IGUI::holdsTheDevicesWindow()
{
    MainWindowFixture f;
    IGUI *gui = f.gui.get();
    QVERIFY(gui->getMainWindow());
    // Both getters must give the same object; the cast brings the two pointers to one type for the
    // comparison.
    QCOMPARE(static_cast<MainWindowBase *>(gui->getMainWindow()), gui->mainWindow());
    QCOMPARE(getGUI(), static_cast<IGUIBase *>(gui));
    // Without a parent the window is a top-level one, and no parent object deletes it.
    QVERIFY(!gui->getMainWindow()->parent());
}

// Each connected facade signal appends one line to the same list. Comparing the whole list at the
// end catches a signal that is missing, doubled, out of order or wired to the wrong counterpart,
// and arguments that were swapped or lost.
void tst_IGUI::windowRequestsLeaveThroughTheFacade()
{
    MainWindowFixture f;
    IGUI *gui = f.gui.get();
    MainWindow *w = f.window();
    QStringList seen;
    connect(gui, &IGUI::sendAppEvent,
            [&](eAppEvent e) { seen << QString("event %1").arg(int(e)); });
    connect(gui, &IGUI::testFinished, [&] { seen << "testFinished"; });
    connect(gui, &IGUI::changeMeasurementName, [&](QString n) { seen << "name " + n; });
    connect(gui, &IGUI::changeMeasurementComment,
            [&](QString file, QString c) { seen << "comment " + file + " " + c; });
    connect(gui, &IGUI::updateHistoryData, [&](QString p) { seen << "history " + p; });
    connect(gui, &IGUI::deleteMeasurements,
            [&](QModelIndexList rows) { seen << QString("delete %1").arg(rows.size()); });
    connect(gui, &IGUI::copyMeasurements,
            [&](QModelIndexList rows) { seen << QString("copy %1").arg(rows.size()); });
    connect(gui, &IGUI::updateTBDate, [&](eExtPortDates d, QDateTime t) {
        seen << QString("tbDate %1 %2").arg(int(d)).arg(t.toString(Qt::ISODate));
    });
    connect(gui, &IGUI::setHVUnitParamValue, [&](eHVUnitParamType t, quint64 v) {
        seen << QString("param %1 %2").arg(int(t)).arg(v);
    });
    // value() yields a default entry when the list is too short, so a lost element changes the
    // text and does not read past the end.
    connect(gui, &IGUI::refreshHVUnitParams, [&](QList<eHVUnitParamType> types) {
        seen << QString("refresh %1,%2").arg(int(types.value(0))).arg(int(types.value(1)));
    });
    connect(gui, &IGUI::transferTanDeltaSummary, [&] { seen << "summary"; });
    connect(gui, &IGUI::copyAllMeasurements, [&] { seen << "copyAll"; });
    connect(gui, &IGUI::deleteAllMeasurements, [&] { seen << "deleteAll"; });

    const QDateTime when(QDate(2026, 3, 1), QTime(8, 30));
    emit w->sendAppEvent(eAppEvent::UserAck);
    emit w->testFinished();
    emit w->changeMeasurementName(QStringLiteral("cable7"));
    emit w->changeMeasurementComment(QStringLiteral("a.vlf"), QStringLiteral("dry"));
    emit w->updateHistoryData(QStringLiteral("/20260301"));
    // Invalid indexes are enough, since only the number of rows is recorded: two here, one for the
    // copy.
    emit w->deleteMeasurements(QModelIndexList {QModelIndex(), QModelIndex()});
    emit w->copyMeasurements(QModelIndexList {QModelIndex()});
    emit w->updateTBDate(eExtPortDates(0), when);
    emit w->setHVUnitParamValue(eHVUnitParamType(20), 11);
    // 19 stands before 18, so a list sorted on the way would show up in the text.
    emit w->refreshHVUnitParams({eHVUnitParamType(19), eHVUnitParamType(18)});
    emit w->transferTanDeltaSummary();
    emit w->copyAllMeasurements();
    emit w->deleteAllMeasurements();

    const QStringList expected {QString("event %1").arg(int(eAppEvent::UserAck)),
                                "testFinished",
                                "name cable7",
                                "comment a.vlf dry",
                                "history /20260301",
                                "delete 2",
                                "copy 1",
                                "tbDate 0 2026-03-01T08:30:00",
                                "param 20 11",
                                "refresh 19,18",
                                "summary",
                                "copyAll",
                                "deleteAll"};
    // No event loop runs between the emits and this line, so the forwarding has to be direct; a
    // queued connection would leave the list short.
    QCOMPARE(seen, expected);
}

void tst_IGUI::dataModelNoticesReachTheWindow()
{
    MainWindowFixture f;
    IGUI *gui = f.gui.get();
    MainWindow *w = f.window();
    QSignalSpy settings(w, &MainWindow::TestSettingsChanged);
    QSignalSpy timeout(w, &MainWindow::updateTimeoutTime);
    QSignalSpy parameter(w, &MainWindow::HVUnitParamChanged);
    emit gui->TestSettingsChanged();
    emit gui->updateTimeoutTime(4500);
    emit gui->HVUnitParamChanged(eHVUnitParamType(19), 0x417);
    QCOMPARE(settings.count(), 1);
    // With no signal recorded, value(0) gives an empty argument list and the comparison fails,
    // where at(0) would read outside the list.
    QCOMPARE(timeout.value(0).value(0).toUInt(), 4500u);
    QCOMPARE(parameter.count(), 1);
    // Argument 0 is the type and argument 1 the value. The count check above returns on a
    // mismatch, so first() has an entry here.
    QCOMPARE(parameter.first().at(1).toULongLong(), quint64(0x417));
}

// As on the device, where the data model has a thread of its own: the screen
// hears of a new state from the relay (the application), a turn of the event
// loop after the data model announced it, never inside the announcement.
void tst_IGUI::stateReachesTheScreenThroughTheRelay()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    // Remote-controlled, a state change shows no dialog; it locks the side
    // menus.
    f.setRemoteControlled(true);
    QSignalSpy relayed(&f.relay, &MainScreenTest::StateRelay::postAppStateChanged);
    auto locked = [w] { return !w->sideMenuMessage(MainWindowBase::SM_History).second.isEmpty(); };
    QVERIFY(!locked());

    emit f.dm().appStateChanged(eAppState::Idle, eAppState::InitTest);
    // Nothing may have arrived yet: the relay's signal is due only in runPending() below. A direct
    // connection would already give 1 here.
    QCOMPARE(relayed.count(), 0);
    QVERIFY(!locked());

    TestControl::runPending();
    QCOMPARE(relayed.count(), 1);
    QVERIFY(locked());
}

void tst_IGUI::slotsCallTheWindow()
{
    MainWindowFixture f({}, false);
    IGUI *gui = f.gui.get();
    MainWindow *w = f.window();

    // Remote-controlled, a state change shows nothing but still locks the
    // side menus.
    gui->remoteControlled(true);
    QVERIFY(w->isRemoteControlled());
    // Called on the facade itself, past the relay, so the lock must be there without a turn of the
    // event loop.
    gui->appStateChanged(eAppState::Idle, eAppState::InitTest);
    QVERIFY(!w->sideMenuMessage(MainWindowBase::SM_History).second.isEmpty());
    gui->remoteControlled(false);
    QVERIFY(!w->isRemoteControlled());

    f.identify({20});
    gui->operatingModeChanged(OperatingModes::OM_SheathTest);
    QVERIFY(w->isModeReady());

    stMeasurementValues sample;
    sample.elapsedTime = 100;
    sample.voltage = 2000000;
    gui->updateMeasurementValues(sample);
    QCOMPARE(w->chartLabel()->chart()->data(PlotChart::VoltageCurve)->size(), size_t(1));

    gui->remoteControlled(true);
    gui->updateMeasurementValues(sample);
    // Still the one point from before: under remote control the same sample no longer reaches the
    // chart.
    QCOMPARE(w->chartLabel()->chart()->data(PlotChart::VoltageCurve)->size(), size_t(1));
}

void tst_IGUI::voltageTypeRedrawsTheDataModelsVoltage()
{
    MainWindowFixture f;
    // A second facade beside the fixture's own. The lists expected below start with the first
    // voltageTypeChanged call, so the edits of the settings must not have been recorded here.
    RecordingGUI gui;
    f.identify({16});
    f.dm().editSettings().voltage(10000000).apply();
    f.dm().editSettings().voltageFactor(17).apply();
    f.dm().editSettings().voltageType(eVoltageType::FACTOR, true).apply();
    TestControl::runPending();
    const long voltage = f.dm().settingsView()->getVoltage();
    // A voltage of 0 could also come from an unset value, so it would prove little in the
    // comparisons below.
    QVERIFY(voltage > 0);

    gui.voltageTypeChanged(eVoltageType::PEAK);
    QCOMPARE(gui.voltages, QList<long> {voltage});
    gui.voltageTypeChanged(eVoltageType::RMS);
    // The type passed in does not alter the voltage: PEAK and RMS both hand on what the data model
    // holds. The extra parentheses keep the comma in the braces from splitting the macro's
    // arguments.
    QCOMPARE(gui.voltages, (QList<long> {voltage, voltage}));
}

void tst_IGUI::historyWriteErrorIsShown()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    const int before = errorRows(w).size();
    f.gui->saveToHistoryFailed(teststore::WriteFailed);
    const QStringList rows = errorRows(w);
    QCOMPARE(rows.size(), before + 1);
    // The rows are joined and searched as one text, so the new row may stand at either end of the
    // list.
    QVERIFY2(rows.join(QLatin1Char('|')).contains(QLatin1String("TestNotStoredWriteFailed")),
             qPrintable(rows.join(QLatin1Char('|'))));
}

CORVANE_GUI_TEST_MAIN(tst_IGUI)
#include "tst_igui.moc"
