/*
 * Checks the tan delta part of the main window from outside: settings are written through the data
 * model, a screen method or menu action is called, and the resulting dialogs, jog dial pages,
 * chart panel and sent events are compared. Each test builds its own MainWindowFixture and, where
 * the step test matters, brings the data model into that mode first. Many of the actions open
 * modal dialogs that block the caller, so the answer to a dialog has to be registered before the
 * action is triggered. Transfers are answered by the tests themselves through queued signals of
 * the data model. The helpers at the top turn menus and messages into plain strings, so that a
 * failed comparison shows the whole content.
 */
#include "ChartLabel.h"
#include "ConnUSBDialog.h"
#include "ErrorMsgDialog.h"
#include "EvaluationModel.h"
#include "InfoMsgDialog.h"
#include "MainWindowFixture.h"
#include "PhaseSelectDlg.h"
#include "TestStateScreens.h"
#include "TanDeltaScreens.h"
#include "PlotChart.h"
#include "SegmentArray.h"
#include "TanDeltaDlg.h"
#include "VanuListDlg.h"
#include "VanuListView.h"
#include "VanuWheelEdit.h"
#include "VoltageSequenceDlg.h"
#include "WaitFor.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using MainScreenTest::MainWindowFixture;
using MainScreenTest::whenModal;
using namespace TanDelta::evaluation;


namespace {

// A plain int, because QFETCH and QCOMPARE need exactly matching types: the mode columns are
// declared as int and the data model's mode is cast to int before it is compared.
constexpr int kStepTest = OperatingModes::OM_TanDeltaStepTest;

// Callers append "Pre/", "Run/" or "Post/" directly, so the tests rely on the full path of a mode
// ending with the separator.
QString modePath(int mode)
{
    return OperatingModes::instance()->getFullPath(mode);
}

// Every occupied slot of a menu as "position text", hidden ones marked.
QStringList menuEntries(JogDial *dial, const QString &path)
{
    // The slot number is part of the text, so an entry that moved to another position fails the
    // comparison just as a lost one does. A menu with slots 0 and 2 occupied gives "0 ..." and "2
    // ..."; the free slot 1 leaves only a gap in the numbers.
    QStringList entries;
    SegmentArray *menu = dial->findMenu(path);
    // A page that does not exist gives a marker entry instead of an empty list, so it can be told
    // from a page without entries.
    if (!menu)
        return {QStringLiteral("(no menu)")};
    for (int i = 0; i < menu->slotCount(); ++i) {
        if (menu->isFree(i))
            continue;
        QString entry = QStringLiteral("%1 %2").arg(i).arg(menu->segment(i)->text());
        if (!menu->isSegmentVisible(i))
            entry += QStringLiteral(" (hidden)");
        entries << entry;
    }
    return entries;
}

// The visible message dialogs of the window (their own, not the error list).
QList<InfoMsgDialog *> shownMessages(QWidget *window)
{
    QList<InfoMsgDialog *> shown;
    // The search goes through all levels of children but finds only dialogs that have the window
    // as an ancestor. Closed dialogs may still exist as children, hence the test for visibility.
    for (InfoMsgDialog *dialog : window->findChildren<InfoMsgDialog *>()) {
        if (dialog->isVisible())
            shown << dialog;
    }
    return shown;
}

// Looks for a part of the text only, so whatever else the message contains does not matter. Used
// both to see the message appear during a transfer and to see it go after the answer.
bool waitingMessageShown(QWidget *window)
{
    for (InfoMsgDialog *dialog : shownMessages(window)) {
        if (dialog->text().contains(QLatin1String("TransferringTestData")))
            return true;
    }
    return false;
}

// Reads the collected errors from the list of the error dialog, whether or not that dialog is
// shown at the moment. shownMessages() leaves this list out.
QStringList errorListTexts(MainWindow *window)
{
    QStringList texts;
    VanuListView *list = window->errorDialog()->list();
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The HV unit offers exactly these modes; with the modes of a test boost
// (cos-rect and DAC) a test boost is attached and every mode stays offered.
void identify(MainWindowFixture &f, const QList<int> &modes)
{
    stHVIdentification id = TestControl::identification({});
    // One bit per mode, with the mode number as bit position: modes 0 and 3 would give 1 + 8 = 9.
    // The shift is done in 64 bits, since a shifted int could not hold modes from 31 upwards.
    for (int mode : modes)
        id.supportedModes |= quint64(1) << mode;
    f.dm().setHVIdentification(id);
    if (modes.contains(OperatingModes::OM_VlfCosRect) || modes.contains(OperatingModes::OM_DAC)) {
        f.dm().testBoost()->setAllModesWithTestBoost(1);
        stTBState present;
        present.state = stTBState::Present;
        f.dm().testBoost()->setTestBoostState(present, true);
    }
    // The identification and the test boost state have to be worked off before the visibility of
    // the modes is read.
    TestControl::runPending();
    // QVERIFY returns from this helper only. The failure is recorded, but the calling test goes on
    // with its next line.
    for (int mode : modes)
        QVERIFY(OperatingModes::instance()->isVisible(mode));
}

// The data model in the step test with its settings loaded; the window does
// not follow the mode (its own course would open the phase selection).
void enterStepTest(MainWindowFixture &f, std::initializer_list<int> supported = {kStepTest})
{
    // This is the fixture's identify, not the helper above, so the test boost handling of the
    // helper plays no part here.
    f.identify(supported);
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(kStepTest));
    TestControl::runPending();
    // Confirms that the mode was accepted; the checks after it would otherwise run in another mode
    // and fail for misleading reasons. Here too a failure only leaves the helper.
    QCOMPARE(int(f.dm().getOperatingMode()), kStepTest);
}

// Closes a modal dialog left open by a failing check, so that a test never
// hangs in a local event loop.
void closeModalsAfter(QObject *guard, int ms)
{
    // The guard object is the context of the timer: once the window is destroyed at the end of a
    // test, the pending shot is dropped and cannot reach into the next test.
    QTimer::singleShot(ms, guard, [] {
        // Dialogs can be nested, so each one rejected may uncover another. The limit of five keeps
        // the loop finite if a dialog refuses to close.
        for (int i = 0; i < 5; ++i) {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                break;
            qWarning("a modal dialog was still open: %s", dialog->metaObject()->className());
            dialog->reject();
        }
    });
}

} // namespace

// QtTest runs the private slots in the order of their declaration. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class tst_MainWindowTanDelta : public QObject
{
    Q_OBJECT

private slots:
    void settingsCheck_data();
    void settingsCheck();
    void pagesRebuilt_data();
    void pagesRebuilt();
    void completePagesLeftAlone();
    void dacShotNeedsItsPosition();
    void countEditors_data();
    void countEditors();
    void views();
    void tableLeftInTheStepTest();
    void levelList_data();
    void levelList();
    void summaryClosesOnStateChange_data();
    void summaryClosesOnStateChange();
    void postPageAndWayBack();
    void waitingMessageClosesOnAnswer_data();
    void waitingMessageClosesOnAnswer();
    void laterWaitingMessageStays();
    void exportWithTheStickInAsksForNone();
    void voltageLevelEditor();
};

// Each row combines one criterion with settings that break none, one or several preconditions; the
// last rows hold situations in which the check stays silent although the insulation would fail.
void tst_MainWindowTanDelta::settingsCheck_data()
{
    // Names and types of the columns must match the QFETCH lines of the test exactly; a mismatch
    // shows up only at run time.
    QTest::addColumn<int>("mode");
    QTest::addColumn<eEvalCriterions>("criterion");
    QTest::addColumn<eInsulationType>("insulation");
    QTest::addColumn<QVector<quint16>>("factors");
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<bool>("tableShown");
    QTest::addColumn<bool>("remote");
    // The preconditions expected to fail, in the order of their lines in the message. An empty
    // list means that no message may appear at all.
    QTest::addColumn<QVector<int>>("failed");

    const QVector<quint16> threeLevels = {50, 100, 150};
    const QVector<quint16> fourLevels = {50, 100, 150, 200};
    const int vlfWavor = OperatingModes::OM_VlfWavor;

    // The first row also serves as the base for the silent cases below: table shown, remote
    // control and another mode change one thing each, so their silence can only come from that one
    // change.
    QTest::newRow("2013, PVC: the insulation line only")
            << kStepTest << IEEE2013 << PVC << threeLevels << 3 << 100 << false << false
            << QVector<int> {InsulationNotSupported};
    // The factor list holds 200 %, but with 3 voltage steps the test stops at 150 %. The next row
    // differs only in its 4 steps and passes.
    QTest::newRow("2001, EPR, three of four levels: 200 % missing")
            << kStepTest << IEEE2001 << EPR << fourLevels << 3 << 100 << false << false
            << QVector<int> {VoltageLevelsNotSupported};
    QTest::newRow("2001, EPR, four levels: passes")
            << kStepTest << IEEE2001 << EPR << fourLevels << 4 << 100 << false << false
            << QVector<int> {};
    QTest::newRow("2001, PVC, 50 mHz: every line in order")
            << kStepTest << IEEE2001 << PVC << fourLevels << 3 << 50 << false << false
            << QVector<int> {InsulationNotSupported, VoltageLevelsNotSupported,
                             FrequencyNotSupported};
    QTest::newRow("none: any insulation and levels pass")
            << kStepTest << None << PVC << QVector<quint16> {250} << 1 << 100 << false << false
            << QVector<int> {};
    QTest::newRow("none, 50 mHz: the frequency line")
            << kStepTest << None << PVC << threeLevels << 3 << 50 << false << false
            << QVector<int> {FrequencyNotSupported};
    // A frequency of 0 stands for automatic and must not be reported, unlike the 50 in the rows
    // above.
    QTest::newRow("automatic frequency passes") << kStepTest << IEEE2013 << EPR << threeLevels << 3
                                                << 0 << false << false << QVector<int> {};
    QTest::newRow("table shown: nothing") << kStepTest << IEEE2013 << PVC << threeLevels << 3 << 100
                                          << true << false << QVector<int> {};
    QTest::newRow("remote-controlled: nothing") << kStepTest << IEEE2013 << PVC << threeLevels << 3
                                                << 100 << false << true << QVector<int> {};
    QTest::newRow("another mode: nothing") << vlfWavor << IEEE2013 << PVC << threeLevels << 3 << 100
                                           << false << false << QVector<int> {};
}

// Puts the settings of the row into the data model, runs the check once and compares the text of
// the message piece by piece.
void tst_MainWindowTanDelta::settingsCheck()
{
    QFETCH(int, mode);
    QFETCH(eEvalCriterions, criterion);
    QFETCH(eInsulationType, insulation);
    QFETCH(QVector<quint16>, factors);
    QFETCH(int, levels);
    QFETCH(int, frequency);
    QFETCH(bool, tableShown);
    QFETCH(bool, remote);
    QFETCH(QVector<int>, failed);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // Both modes are offered in every row, so the row with the other mode differs only in the mode
    // that is active.
    f.identify({kStepTest, OperatingModes::OM_VlfWavor});
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    TestControl::runPending();
    QCOMPARE(int(f.dm().getOperatingMode()), mode);
    f.dm().editSettings().evaluationCriterion(criterion).apply();
    f.dm().editSettings().insulationType(insulation).apply();
    f.dm().editSettings().voltageFactorList(factors).apply();
    f.dm().editSettings().voltageSteps(uint(levels)).apply();
    f.dm().editSettings().frequency(ulong(frequency)).apply();
    // Reads back two values, so that a row cannot pass or fail merely because the settings did not
    // take the number of levels or the frequency.
    QCOMPARE(int(f.dm().settingsView()->getVoltageSteps()), levels);
    QCOMPARE(int(f.dm().settingsView()->getFrequency()), frequency);
    if (tableShown)
        window->chartLabel()->showType(1);
    window->setRemoteControlled(remote);

    window->tanDeltaScreens()->checkTanDeltaSettings();
    TestControl::runPending();

    const QList<InfoMsgDialog *> shown = shownMessages(window);
    if (failed.isEmpty()) {
        QVERIFY(shown.isEmpty());
        return;
    }
    // One message: the heading, then one line per failed precondition, in
    // order, and no other line.
    QCOMPARE(shown.size(), 1);
    const QString text = shown.first()->text();
    QStringList expected {resultText(EvaluationNotPossible) + QLatin1Char(':')};
    for (int precondition : failed)
        expected << preconditionText(precondition);
    // Each search starts behind the previous hit, which proves the order as well as the presence.
    // indexOf returns -1 for a line that is absent or stands too early, and as the start is never
    // below 0, found >= at then fails.
    int at = 0;
    for (const QString &line : expected) {
        const int found = text.indexOf(line, at);
        QVERIFY2(found >= at, qPrintable(line + QStringLiteral(" in ") + text));
        at = found + line.size();
    }
    // The ordered search would not notice extra lines, so the preconditions that hold are looked
    // up separately and must not appear.
    for (int precondition :
         {InsulationNotSupported, VoltageLevelsNotSupported, FrequencyNotSupported}) {
        if (!failed.contains(precondition))
            QVERIFY2(!text.contains(preconditionText(precondition)), qPrintable(text));
    }
}

// Expected entries carry their slot numbers, so the gaps are part of the expectation: the Pre page
// of the step test has nothing at 4, and its Run page nothing at 0, 2 and 5.
void tst_MainWindowTanDelta::pagesRebuilt_data()
{
    QTest::addColumn<QList<int>>("supported");
    QTest::addColumn<bool>("showTanD");
    QTest::addColumn<bool>("develCosRect");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("page"); // below the mode's path
    QTest::addColumn<QStringList>("entries");

    const QList<int> all = {OperatingModes::OM_VlfCosRect, OperatingModes::OM_DAC,
                            OperatingModes::OM_VlfWavor, kStepTest, OperatingModes::OM_VWDTest};

    QTest::newRow("step test Pre") << all << false << false << kStepTest << "Pre/"
                                   << QStringList {"0 Back", "1 StartMode", "2 Voltage",
                                                   "3 Frequency", "5 TestParameters"};
    QTest::newRow("step test Setup") << all << false << false << kStepTest << "Pre/Setup/"
                                     << QStringList {"0 Back",           "1 NumberOfLevels",
                                                     "2 ValuesPerLevel", "3 SelectInsulationType",
                                                     "4 SelectStandard", "5 VoltageLevels"};
    QTest::newRow("step test Run")
            << all << false << false << kStepTest << "Run/"
            << QStringList {"1 HvOff", "3 Zoom", "4 Summary", "6 DataViewToggle", "7 Calibration"};
    QTest::newRow("step test Post") << all << false << false << kStepTest << "Post/"
                                    << QStringList {"0 Back", "1 Summary", "2 SelectInsulationType",
                                                    "3 SelectStandard", "6 ExportTanDeltaSummary"};
    // This row and the next differ only in the ShowTanD setting, which decides about slot 6. The
    // other entries keep their slots either way.
    QTest::newRow("VLF wavor Run, tan delta shown")
            << all << true << false << int(OperatingModes::OM_VlfWavor) << "Run/"
            << QStringList {"1 HvOff", "3 Zoom", "6 DataViewToggle", "7 Calibration"};
    QTest::newRow("VLF wavor Run, tan delta not shown")
            << all << false << false << int(OperatingModes::OM_VlfWavor) << "Run/"
            << QStringList {"1 HvOff", "3 Zoom", "7 Calibration"};
    QTest::newRow("VWD Run") << all << false << false << int(OperatingModes::OM_VWDTest) << "Run/"
                             << QStringList {"1 HvOff", "3 Zoom", "6 DataViewToggle",
                                             "7 Calibration"};
    QTest::newRow("DAC Run") << all << false << false << int(OperatingModes::OM_DAC) << "Run/"
                             << QStringList {"1 HvOff", "2 Voltage", "3 Zoom", "5 DACShot",
                                             "7 Calibration"};
    // With the development setting off, slot 3 stays empty instead of the later entries moving up:
    // TestTime is at 4 in both rows.
    QTest::newRow("cos-rect Pre, development setting on")
            << all << false << true << int(OperatingModes::OM_VlfCosRect) << "Pre/"
            << QStringList {"0 Back",         "1 StartMode", "2 Voltage",
                            "3 CosRect Type", "4 TestTime",  "5 TestParameters"};
    QTest::newRow("cos-rect Pre, development setting off")
            << all << false << false << int(OperatingModes::OM_VlfCosRect) << "Pre/"
            << QStringList {"0 Back", "1 StartMode", "2 Voltage", "4 TestTime", "5 TestParameters"};
    // Only VLF wavor is identified here, so the rebuild must not create pages for the step test;
    // menuEntries() then returns its marker.
    QTest::newRow("step test not offered: no Setup page")
            << QList<int> {OperatingModes::OM_VlfWavor} << false << false << kStepTest
            << "Pre/Setup/" << QStringList {"(no menu)"};
}

// Builds the menus under the settings of the row and compares a single page after a first and a
// second rebuild.
void tst_MainWindowTanDelta::pagesRebuilt()
{
    QFETCH(QList<int>, supported);
    QFETCH(bool, showTanD);
    QFETCH(bool, develCosRect);
    QFETCH(int, mode);
    QFETCH(QString, page);
    QFETCH(QStringList, entries);

    // The settings are handed to the constructor, so they are in place before the menus are loaded
    // and the device is identified.
    MainWindowFixture f({{QStringLiteral("/Settings/ShowTanD"), showTanD},
                         {QStringLiteral("/Settings/DevelCosRectType"), develCosRect}},
                        false);
    MainWindow *window = f.window();
    f.loadMenus();
    identify(f, supported);
    // Confirms that the setting reached the data model; otherwise the rows with and without tan
    // delta would test the same thing.
    QCOMPARE(f.dm().configSwitches()->getShowTanD(), showTanD);
    const QString path = modePath(mode) + page;

    window->tanDeltaScreens()->rebuildDeviceMenus();
    QCOMPARE(menuEntries(f.dial(), path), entries);
    // A second rebuild gives the same pages, nothing twice.
    window->tanDeltaScreens()->rebuildDeviceMenus();
    QCOMPARE(menuEntries(f.dial(), path), entries);
}

// Rebuilding replaces pages, whereas addTanDeltaPages() works on the pages that are there. This
// test fixes when it leaves a page alone and when it fills it once more.
void tst_MainWindowTanDelta::completePagesLeftAlone()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    f.loadMenus();
    enterStepTest(f);
    const QString pre = modePath(kStepTest) + QStringLiteral("Pre/");
    const QString setup = pre + QStringLiteral("Setup/");

    window->tanDeltaScreens()->rebuildDeviceMenus();
    // The wheel shows the current mode's rebuilt first page.
    QCOMPARE(f.dial()->currentMenuPath(), pre);
    // Taken before the Setup page is changed, to show that the call does not touch the Pre page
    // either.
    const QStringList preEntries = menuEntries(f.dial(), pre);

    // A complete page keeps even a gap.
    f.dial()->findMenu(setup)->removeSegment(3);
    window->tanDeltaScreens()->addTanDeltaPages();
    QCOMPARE(menuEntries(f.dial(), setup),
             QStringList({"0 Back", "1 NumberOfLevels", "2 ValuesPerLevel", "4 SelectStandard",
                          "5 VoltageLevels"}));
    QCOMPARE(menuEntries(f.dial(), pre), preEntries);

    // A hidden entry at the check position: the page is filled again, its
    // first entry cleared before (one start entry, in its place).
    f.dial()->findMenu(pre)->setSegmentVisible(2, false);
    window->tanDeltaScreens()->addTanDeltaPages();
    QCOMPARE(menuEntries(f.dial(), pre),
             QStringList({"0 Back", "1 StartMode", "2 Voltage (hidden)", "3 Frequency", "4 Voltage",
                          "5 TestParameters", "6 TestParameters"}));
}

// Unlike the entries of the Pre page in the test before, the DACShot entry does not move to
// another free slot when its own is taken: it is left out.
void tst_MainWindowTanDelta::dacShotNeedsItsPosition()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    f.loadMenus();
    identify(f, {OperatingModes::OM_DAC});
    const QString run = modePath(OperatingModes::OM_DAC) + QStringLiteral("Run/");
    window->tanDeltaScreens()->rebuildDeviceMenus();

    SegmentArray *menu = f.dial()->findMenu(run);
    QVERIFY(menu);
    // Slot 5 holds DACShot after the rebuild. It is freed and given to a foreign entry, so the
    // next call finds its position occupied.
    menu->removeSegment(5);
    f.dial()->addActionSegment(run, QStringLiteral("Other"), QImage(), 5, 12);
    window->tanDeltaScreens()->addDacPage();
    QCOMPARE(menuEntries(f.dial(), run),
             QStringList({"1 HvOff", "2 Voltage", "3 Zoom", "5 Other", "7 Calibration"}));
}

// The range of the level count depends on the settings, that of the values per level is fixed. In
// the row that opens nothing the three numbers are only fillers, because the test returns before
// it reads them.
void tst_MainWindowTanDelta::countEditors_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVector<quint16>>("factors");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");

    const QVector<quint16> four = {50, 100, 150, 200};
    QTest::newRow("levels: up to the factor list's length")
            << "NumberOfLevels" << four << true << 1 << 4 << 3;
    QTest::newRow("levels: an empty factor list opens nothing")
            << "NumberOfLevels" << QVector<quint16>() << false << 0 << 0 << 0;
    QTest::newRow("values per level: 5 to 20") << "ValuesPerLevel" << four << true << 5 << 20 << 5;
}

// Triggers the action as the menu would and reads the range and start value from the jog dial,
// which does the editing itself instead of a dialog.
void tst_MainWindowTanDelta::countEditors()
{
    QFETCH(QString, action);
    QFETCH(QVector<quint16>, factors);
    QFETCH(bool, opens);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    f.loadMenus();
    enterStepTest(f);
    f.dm().editSettings().voltageFactorList(factors).apply();
    // These two values come back as the start values of the editors: 3 levels and 5 values per
    // level, as in the rows.
    f.dm().editSettings().voltageSteps(3).apply();
    f.dm().editSettings().valuesPerVoltageStep(5).apply();
    // A known starting mode: without it the case that opens nothing could not be told from an
    // editor that did open.
    f.dial()->setMode(JogDial::MenuChoice);

    window->handleAction(QStringLiteral("/") + action);
    if (!opens) {
        QCOMPARE(f.dial()->mode(), JogDial::MenuChoice);
        return;
    }
    QCOMPARE(f.dial()->mode(), JogDial::ValueChange);
    QCOMPARE(f.dial()->minimum(), minimum);
    QCOMPARE(f.dial()->maximum(), maximum);
    QCOMPARE(f.dial()->value(), value);
    QCOMPARE(f.dial()->valuetype(), JogDial::VT_User);
}

// The tables of the chart panel belong to the step test: another mode shows
// its chart there.
void tst_MainWindowTanDelta::tableLeftInTheStepTest()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f, {kStepTest, int(OperatingModes::OM_VlfRect)});
    ChartLabel *chart = window->chartLabel();
    window->handleAction(QStringLiteral("/DataViewToggle"));
    // Without a visible table at this point the checks after the mode change would prove nothing.
    QVERIFY(chart->isTableVisible());

    // The phase selection of the new mode, answered as it opens.
    whenModal<PhaseSelectDlg>(window, [](PhaseSelectDlg *dialog) { dialog->accept(); });
    closeModalsAfter(window, 30000);
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    QCOMPARE(f.dm().getOperatingMode(), OperatingModes::OM_VlfRect);
    // As the GUI object hands the change on.
    window->operatingModeChanged(OperatingModes::OM_VlfRect);
    QVERIFY(!chart->isTableVisible());
    // isVisibleTo asks for the state relative to the panel, so the result does not depend on
    // whether the window itself is on the screen.
    QVERIFY(chart->chart()->isVisibleTo(chart));
}

// Follows the chart panel through its views: by the toggle action, on a new criterion, and on a
// new insulation while a phase is pending.
void tst_MainWindowTanDelta::views()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);
    ChartLabel *chart = window->chartLabel();
    // Starts from the chart, so that the first toggle leads to the table and the second one back.
    chart->showType(0);

    window->handleAction(QStringLiteral("/DataViewToggle"));
    QVERIFY(chart->isTableVisible());
    QCOMPARE(chart->table()->model(), chart->valuesModel());
    window->handleAction(QStringLiteral("/DataViewToggle"));
    QVERIFY(!chart->isTableVisible());
    QVERIFY(chart->chart()->isVisibleTo(chart));

    // A new criterion replaces the evaluation model; the chart stays.
    window->tanDeltaScreens()->evaluationCriterionChanged(IEEE2013);
    // A QPointer turns null when its object is destroyed. That makes it possible to see that the
    // replaced model is really deleted and not just put aside.
    QPointer<QAbstractItemModel> first = chart->evaluationModel();
    QVERIFY(first);
    window->tanDeltaScreens()->evaluationCriterionChanged(IEEE2013);
    QVERIFY(chart->evaluationModel());
    // Waits instead of checking at once, because the old model may be deleted later from the event
    // loop.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
    QVERIFY(!chart->isTableVisible());

    // While a phase waits for its connection, the evaluation table shows.
    f.dm().tanDeltaPhases()->setTanDeltaStateword(0x41);
    QVERIFY(f.dm().tanDeltaPhases()->isTanDeltaPhasePending());
    window->tanDeltaScreens()->cableInsulationChanged(PVC);
    QVERIFY(chart->isTableVisible());
    QCOMPARE(chart->table()->model(), chart->evaluationModel());
}

// Two rows differ in the voltage type and expect other numbers; the other two suppress the dialog,
// once by a running test and once by remote control.
void tst_MainWindowTanDelta::levelList_data()
{
    QTest::addColumn<eVoltageType>("type");
    QTest::addColumn<bool>("testActive");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("shown");

    QTest::newRow("peak: the levels as they are") << eVoltageType::PEAK << false << false << true;
    QTest::newRow("RMS: the levels as RMS values") << eVoltageType::RMS << false << false << true;
    QTest::newRow("test active: nothing") << eVoltageType::PEAK << true << false << false;
    QTest::newRow("remote-controlled: nothing") << eVoltageType::PEAK << false << true << false;
}

// Opens the list of levels and copies its content while it is shown, since the view has no model
// any more once the dialog is closed.
void tst_MainWindowTanDelta::levelList()
{
    QFETCH(eVoltageType, type);
    QFETCH(bool, testActive);
    QFETCH(bool, remote);
    QFETCH(bool, shown);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);
    f.dm().editSettings().voltageFactorList({50, 100, 150, 200}).apply();
    f.dm().editSettings().voltageSteps(3).apply();
    f.dm().editSettings().voltageType(type).apply();
    QCOMPARE(f.dm().settingsView()->getVoltageType(), type);
    if (testActive) {
        // The test has to be started by this sequence of events, the start as the last one. The
        // check behind it makes sure that the row really runs with an active test.
        f.letTestsStart();
        f.send({eAppEvent::MainsOn, eAppEvent::HVUnitInitialized, eAppEvent::StartTest});
        QVERIFY(f.dm().isTestActive());
    }
    window->setRemoteControlled(remote);
    const QList<long> levels = f.dm().settingsView()->getVoltageLevels();
    QCOMPARE(levels.size(), 3);
    // The levels are in mV and shown in kV with one decimal. At 1000000 mV the peak value reads
    // 1.0 and the RMS value 0.7; much smaller levels could round to the same text.
    QVERIFY(levels.first() >= 1000000); // peak and RMS differ in the shown kV

    bool opened = false;
    QString title;
    int height = 0;
    QStringList rows;
    // Registered before the call, because presentVoltageLevels() returns only after the dialog was
    // shown and closed: the values are checked directly behind it.
    whenModal<TanDeltaDlg>(window, [&](TanDeltaDlg *dialog) {
        opened = true;
        title = dialog->title();
        height = dialog->height();
        QAbstractItemModel *model = dialog->view()->model();
        for (int row = 0; model && row < model->rowCount(); ++row)
            rows << model->data(model->index(row, 0)).toString();
        dialog->accept();
    });
    closeModalsAfter(window, 30000);
    window->tanDeltaScreens()->presentVoltageLevels();
    if (!shown) {
        // Leaves a dialog that opens with a delay the time to appear before its absence is
        // accepted.
        WaitFor::pass(100);
        QVERIFY(!opened);
        return;
    }
    QVERIFY(opened);
    QCOMPARE(title, QStringLiteral("PresentVoltageLevels"));
    // 30 pixels for each of the three levels plus 120 for the rest of the dialog, 210 in total.
    QCOMPARE(height, 3 * 30 + 120);
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The step test's RMS value is the peak value times 1/sqrt(2).
        const long mV =
                type == eVoltageType::RMS ? qRound(levels.at(i) * 0.70710677) : levels.at(i);
        const QString kV = QString::number(mV / 1e6, 'f', 1) + QStringLiteral(" kV");
        QVERIFY2(rows.at(i).endsWith(kV), qPrintable(rows.at(i) + QStringLiteral(" / ") + kV));
    }
    // The dialog object is kept for the next use but must let go of its model after closing.
    QVERIFY(!window->tanDeltaScreens()->tanDeltaDlg()->view()->model());
}

void tst_MainWindowTanDelta::summaryClosesOnStateChange_data()
{
    QTest::addColumn<bool>("byDataModel");
    QTest::newRow("the data model's state change") << true;
    QTest::newRow("the window's state screens") << false;
}

// The handler for the dialog does not accept it. It only triggers the state change, so the action
// returns in time only if the summary closes itself.
void tst_MainWindowTanDelta::summaryClosesOnStateChange()
{
    QFETCH(bool, byDataModel);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);
    f.dm().setPhases(7);
    f.dm().editSettings().voltageFactorList({50, 100, 150}).apply();
    f.dm().editSettings().voltageSteps(3).apply();

    QString title;
    QSize size;
    int rows = -1;
    int columns = -1;
    bool openWhileShown = false;
    whenModal<TanDeltaDlg>(window, [&](TanDeltaDlg *dialog) {
        title = dialog->title();
        size = dialog->size();
        rows = dialog->view()->model() ? dialog->view()->model()->rowCount() : -1;
        columns = dialog->view()->model() ? dialog->view()->model()->columnCount() : -1;
        // Has to be read before the closing is triggered; afterwards the summary counts as closed.
        openWhileShown = window->tanDeltaScreens()->isTanDeltaSummaryOpen();
        // Only the signal is emitted, the state of the data model itself stays as it is. The other
        // branch calls the closing method directly, as the state screens do.
        if (byDataModel)
            emit f.dm().appStateChanged(eAppState::Idle, eAppState::InitTest);
        else
            window->tanDeltaScreens()->closeTanDeltaSummary();
    });
    closeModalsAfter(window, 30000);
    window->handleAction(QStringLiteral("/Summary"));

    QCOMPARE(title, QStringLiteral("TanDelta (E-3) / ") + QChar(0x03C3) + QStringLiteral(" (E-3)"));
    // Three phases, a mean and a deviation row per level.
    QCOMPARE(columns, 3);
    // Three levels with two rows each make 6. More rows are allowed, and the expected size below
    // is calculated from the number found: 3 columns and 6 rows would give 420 by 270.
    QVERIFY(rows >= 6);
    QCOMPARE(size, QSize(columns * 100 + 120, rows * 25 + 120));
    QVERIFY(openWhileShown);
    QVERIFY(!window->tanDeltaScreens()->tanDeltaDlg()->isVisible());
    QVERIFY(!window->tanDeltaScreens()->isTanDeltaSummaryOpen());
    QVERIFY(!window->tanDeltaScreens()->tanDeltaDlg()->view()->model());
    // Closed summaries are not reopened by later state changes.
    emit f.dm().appStateChanged(eAppState::InitTest, eAppState::Idle);
    TestControl::runPending();
    QVERIFY(!window->tanDeltaScreens()->tanDeltaDlg()->isVisible());
}

// Covers the end of a test: the Post page with its summary, then the way back, which confirms the
// result and clears the finished state.
void tst_MainWindowTanDelta::postPageAndWayBack()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    f.loadMenus();
    enterStepTest(f);
    window->tanDeltaScreens()->rebuildDeviceMenus();
    // Sets a state word that counts as a finished test, as the next check confirms; the way back
    // has to reset it.
    f.dm().tanDeltaPhases()->setTanDeltaStateword(0x81);
    QVERIFY(f.dm().tanDeltaPhases()->isTanDeltaFinished());
    window->chartLabel()->showType(2);
    // The spy has to exist before the Post page is shown, because the test also proves that
    // showing it sends no event. Only going back may confirm the result.
    QSignalSpy events(window, &MainWindow::sendAppEvent);

    bool summaryShown = false;
    whenModal<TanDeltaDlg>(window, [&](TanDeltaDlg *dialog) {
        summaryShown = window->tanDeltaScreens()->isTanDeltaSummaryOpen();
        dialog->accept();
    });
    closeModalsAfter(window, 30000);
    window->tanDeltaScreens()->showTanDeltaPostMenu();
    QVERIFY(summaryShown);
    const QString post = modePath(kStepTest) + QStringLiteral("Post/");
    QCOMPARE(f.dial()->currentMenuPath(), post);
    QVERIFY(events.isEmpty());

    // Emitting the signal of the dial stands for the user going back in the menu.
    emit f.dial()->menuBack();
    QCOMPARE(f.dial()->currentMenuPath(), modePath(kStepTest) + QStringLiteral("Pre/"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().first().value<eAppEvent>(), eAppEvent::TestResultConfirmed);
    QVERIFY(!window->chartLabel()->isTableVisible());
    QVERIFY(!f.dm().tanDeltaPhases()->isTanDeltaFinished());

    // The way back is taken once.
    emit f.dial()->menuBack();
    QCOMPARE(events.size(), 1);
}

// All three actions request a transfer that is answered with a failure. Only the export, which the
// user asked for, reports it in the error list; the other two fail silently.
void tst_MainWindowTanDelta::waitingMessageClosesOnAnswer_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reported");

    QTest::newRow("export") << "ExportTanDeltaSummary" << true;
    QTest::newRow("new criterion after a finished test") << "SelectStandard" << false;
    QTest::newRow("new insulation after a finished test") << "SelectInsulationType" << false;
}

// Checks the life of the waiting message from both sides: it must be there when the transfer is
// requested, and gone after the answer.
void tst_MainWindowTanDelta::waitingMessageClosesOnAnswer()
{
    QFETCH(QString, action);
    QFETCH(bool, reported);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);
    f.dm().editSettings().evaluationCriterion(IEEE2013).apply();
    f.dm().editSettings().insulationType(PE_XLPE).apply();
    f.dm().tanDeltaPhases()->setTanDeltaStateword(0x81);

    // The test sequence answers every request (false: nothing written), as
    // the application's does, through the data model.
    int requests = 0;
    bool waitingWhenAsked = false;
    // The slot runs while the window is still emitting its request. The answer is therefore
    // queued: sent directly, it would arrive before the window had finished its own step.
    connect(window, &MainWindow::transferTanDeltaSummary, &f.dm(), [&] {
        ++requests;
        waitingWhenAsked = waitingMessageShown(window);
        QMetaObject::invokeMethod(
                &f.dm(), [&f] { emit f.dm().finishedTransferTanDeltaSummary(false); },
                Qt::QueuedConnection);
    });

    // The export first asks for a stick, as none is mounted here, and done(1) lets it go on. The
    // other two actions first offer a list to choose from.
    if (action == QLatin1String("ExportTanDeltaSummary")) {
        whenModal<ConnUSBDialog>(window, [](ConnUSBDialog *dialog) { dialog->done(1); });
    } else {
        // Another row than the current one (row 0 is the current criterion
        // 2013, the insulation PE/XLPE).
        whenModal<VanuListDlg>(window, [](VanuListDlg *dialog) {
            dialog->setCurrentRow(1);
            dialog->accept();
        });
    }
    closeModalsAfter(window, 30000);
    window->handleAction(QStringLiteral("/") + action);

    // The request has gone out by the time the action returns, so it can be counted without
    // waiting. Only the closing of the message needs the event loop.
    QCOMPARE(requests, 1);
    QVERIFY(waitingWhenAsked);
    QTRY_VERIFY_WITH_TIMEOUT(!waitingMessageShown(window), 10000);
    const bool warned = errorListTexts(window)
                                .join(QLatin1Char('\n'))
                                .contains(QLatin1String("UnableTransferTestData"));
    QCOMPARE(warned, reported);
    // Row 1 of the lists. The new choice has to be stored even though the transfer that followed
    // it failed.
    if (action == QLatin1String("SelectStandard"))
        QCOMPARE(f.dm().settingsView()->getEvaluationCriterion(), IEEE2001);
    if (action == QLatin1String("SelectInsulationType"))
        QCOMPARE(f.dm().settingsView()->getInsulationType(), PILC);
}

// With a stick in, the summary goes to it at once: no request to insert
// one flashes up while the stick is already there.
void tst_MainWindowTanDelta::exportWithTheStickInAsksForNone()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);
    f.dm().setUSBState(USB_Mounted);

    // whenModal would expect the dialog to come, but here it must stay away, so a filter watches
    // for it. If it did come, it is noted and closed, and the test fails at the check instead of
    // hanging.
    struct AskWatch : QObject
    {
        bool asked = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show) {
                if (auto *ask = dynamic_cast<ConnUSBDialog *>(watched)) {
                    asked = true;
                    // Queued, because the dialog is only about to be shown at this moment; it is
                    // closed once its own event loop is running.
                    QMetaObject::invokeMethod(
                            ask, [ask] { ask->done(0); }, Qt::QueuedConnection);
                }
            }
            // Returning false passes the event on. The filter sits on the application and sees the
            // events of all its objects, so swallowing them would disturb the whole window.
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    int requests = 0;
    connect(window, &MainWindow::transferTanDeltaSummary, &f.dm(), [&] {
        ++requests;
        QMetaObject::invokeMethod(
                &f.dm(), [&f] { emit f.dm().finishedTransferTanDeltaSummary(true); },
                Qt::QueuedConnection);
    });
    closeModalsAfter(window, 30000);
    window->handleAction(QStringLiteral("/ExportTanDeltaSummary"));
    qApp->removeEventFilter(&watch);

    QVERIFY(!watch.asked);
    QCOMPARE(requests, 1);
}

// Guards against an answer that closes whatever waiting message is current instead of the one that
// belongs to the transfer.
void tst_MainWindowTanDelta::laterWaitingMessageStays()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);

    // While the transfer runs another waiting message takes the place of its
    // own; the answer closes the transfer's only.
    QDialog later(window);
    connect(window, &MainWindow::transferTanDeltaSummary, &f.dm(), [&] {
        later.show();
        // The deleter does nothing, because the shared pointer must not delete an object on the
        // stack.
        window->stateScreens()->setWaitDialog(QSharedPointer<QDialog>(&later, [](QDialog *) {}));
        QMetaObject::invokeMethod(
                &f.dm(), [&f] { emit f.dm().finishedTransferTanDeltaSummary(true); },
                Qt::QueuedConnection);
    });
    whenModal<ConnUSBDialog>(window, [](ConnUSBDialog *dialog) { dialog->done(1); });
    closeModalsAfter(window, 30000);
    window->handleAction(QStringLiteral("/ExportTanDeltaSummary"));

    // The report of the export comes, the later message stays.
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (InfoMsgDialog *dialog : shownMessages(window)) {
                    if (dialog->text().contains(QLatin1String("ResultsSavedToUSB")))
                        return true;
                }
                return false;
            }(),
            10000);
    QVERIFY(later.isVisible());
    QVERIFY(!waitingMessageShown(window));
    // Drops the reference before the dialog leaves its scope; the state screens would otherwise
    // keep a pointer to a destroyed object.
    window->stateScreens()->setWaitDialog(QSharedPointer<QDialog>());
}

// Opens the editor twice, once cancelled and once confirmed. The insulation and the frequency suit
// the 2001 criterion, so that only the number of levels can give cause for a message.
void tst_MainWindowTanDelta::voltageLevelEditor()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    enterStepTest(f);
    f.dm().editSettings().evaluationCriterion(IEEE2001).apply();
    f.dm().editSettings().insulationType(EPR).apply();
    f.dm().editSettings().voltageFactorList({50, 100, 150}).apply();
    f.dm().editSettings().voltageSteps(3).apply();
    f.dm().editSettings().frequency(100).apply();

    // Cancel leaves the levels as they are.
    QImage screen;
    QVector<int> shownSteps;
    whenModal<TanDelta::VoltageSequenceDlg>(window, [&](TanDelta::VoltageSequenceDlg *dialog) {
        // Lets pending layout and paint events run, so that the picture shows the finished dialog.
        QCoreApplication::processEvents();
        screen = GuiTestSupport::screenOf(dialog);
        for (int i = 0; i < TanDelta::VoltageSequenceDlg::StepCount; ++i)
            shownSteps << dialog->stepEditor(i)->value();
        dialog->reject();
    });
    closeModalsAfter(window, 30000);
    window->handleAction(QStringLiteral("/VoltageLevels"));
    QCOMPARE(screen.width(), 448);
    QVERIFY(screen.height() <= 480);
    // QImage::save does not create directories, so the path has to exist before.
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    screen.save(QStringLiteral(SCREENS_DIR "/voltagelevels.png"));
    // The editor has a fixed number of steps and shows 0 for those the list does not fill: three
    // factors leave three zeros.
    QCOMPARE(shownSteps, QVector<int>({50, 100, 150, 0, 0, 0}));
    QCOMPARE(f.dm().settingsView()->getVoltageFactorList(), QVector<quint16>({50, 100, 150}));
    QVERIFY(shownMessages(window).isEmpty());

    // Ok stores the edited levels and checks them against the standard: of
    // the four levels the test's three lack the 200 %.
    QVector<quint16> edited;
    whenModal<TanDelta::VoltageSequenceDlg>(window, [&](TanDelta::VoltageSequenceDlg *dialog) {
        // Index 3 is the fourth step, the first one that was 0. The last two stay at 0 and are not
        // part of the list that voltageSteps() returns.
        dialog->stepEditor(3)->setValue(200);
        edited = dialog->voltageSteps();
        dialog->accept();
    });
    closeModalsAfter(window, 30000);
    window->handleAction(QStringLiteral("/VoltageLevels"));
    QCOMPARE(edited, QVector<quint16>({50, 100, 150, 200}));
    QCOMPARE(f.dm().settingsView()->getVoltageFactorList(), edited);
    const QList<InfoMsgDialog *> shown = shownMessages(window);
    // Exactly one message, although the editor was opened twice: the cancelled run must not have
    // caused a check.
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first()->text().contains(preconditionText(VoltageLevelsNotSupported)));
}

CORVANE_GUI_TEST_MAIN(tst_MainWindowTanDelta)
#include "tst_mainwindowtandelta.moc"
