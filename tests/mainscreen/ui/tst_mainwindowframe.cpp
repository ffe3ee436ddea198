/*
 * Drives the main window through a fixture that supplies the window, the data model and the jog
 * dial, and checks layout, menus, action routing, mode changes and dialogs made on demand. Many
 * tests follow one path: identify the modes, change the mode, let TestControl::runPending() work
 * off what is pending, then give handleAction() a menu path and watch the window's signals with
 * QSignalSpy. A mode change can open a modal phase selection, so a timer-driven closer is created
 * before it to accept the dialog. A start depends on state built up in order: a finished mode
 * change, finished value entry, a selected phase where the mode tests phases, and a safety circuit
 * that allows it. The last test needs no window and checks how history rows pass from a worker
 * thread into the table.
 */
#include "ActionTable.h"
#include "ChartLabel.h"
#include "ErrorMsgDialog.h"
#include "HistoryModelFeed.h"
#include "HistoryRows.h"
#include "HVUnitStatus.h"
#include "JogDial.h"
#include "MainWindowFixture.h"
#include "TanDeltaScreens.h"
#include "ServiceActions.h"
#include "MeasurementHistoryDlg.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"
#include "OpModeFunctions.h"
#include "ParamLabel.h"
#include "PhaseSelect.h"
#include "PhaseSelectDlg.h"
#include "PhaseStateWidget.h"
#include "PlotChart.h"
#include "QuickSelectDlg.h"
#include "ResidVoltage.h"
#include "SegmentArray.h"
#include "TanDeltaDlg.h"
#include "TopBar.h"
#include "VanuListDlg.h"
#include "VanuListView.h"
#include "VanuParamLabel.h"

#include <QGridLayout>
#include <QThread>
#include <QSignalSpy>
#include <QtTest>

using MainScreenTest::MainWindowFixture;

namespace {

// Every mode the tests below choose.
const std::initializer_list<int> kModes = {16, 17, 18, 19, 20, 21, 22, 23, 32, 44};

// Accepts every phase selection that opens while it exists and counts them;
// any other modal dialog is cancelled.
class PhaseSelectionCloser : public QObject
{
public:
    // The timer's handler keeps the raw window pointer, so the window must outlive this object.
    // The tests get that by declaring the closer after the fixture, since locals are destroyed in
    // reverse order.
    explicit PhaseSelectionCloser(MainWindow *window)
    {
        // Polling works even while a modal dialog runs its own event loop, because timers still
        // fire there. With this object as the connection's context, no tick arrives after it is
        // destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this, window] {
            PhaseSelectDlg *dialog = window->phaseSelectDlg();
            QWidget *modal = QApplication::activeModalWidget();
            if (!dialog->isVisible())
                accepting = false;
            // Being visible is not enough: if another modal dialog lies over the phase selection,
            // activeModalWidget() returns that one and the branch below rejects it.
            if (dialog->isVisible() && modal == dialog) {
                if (accepting)
                    return;
                // Further ticks can arrive between the queued accept and the moment the dialog
                // hides. The flag makes them return early, so one opening counts once and gets one
                // accept. It is cleared by the first tick that finds the dialog hidden, after
                // which a new opening counts again.
                accepting = true;
                ++shown;
                // Runs while the dialog is still open and before its accept is queued, so a test
                // can look at the window in the middle of a mode change or set phases that the
                // accept then takes over.
                if (onShown)
                    onShown();
                // Accepted from a call of its own: what follows may open a
                // modal choice, which this timer must be free to cancel.
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
            } else if (auto *other = qobject_cast<QDialog *>(modal)) {
                // Choices that follow the phase selection (criterion, insulation).
                other->reject();
            }
        });
        // A repeating 5 ms timer, so that a dialog waits only briefly and a second one opening
        // later is handled as well.
        m_timer.start(5);
    }
    // Number of openings, not of ticks; tests compare it with 0 or 1 to tell whether the phase
    // question was asked.
    int shown = 0;
    bool accepting = false;
    // Optional: an empty function is skipped.
    std::function<void()> onShown;

private:
    QTimer m_timer;
};

// The entry texts of a jog-dial menu, in slot order.
QStringList entries(JogDial *dial, const QString &path)
{
    QStringList texts;
    // An unknown path gives an empty list, the same as a menu with only free slots, so a
    // contains() check on a missing menu fails cleanly instead of using a null pointer.
    SegmentArray *menu = dial->findMenu(path);
    if (!menu)
        return texts;
    // Free slots are left out, so an index in the list is not a slot number: if only slot 1 is
    // free, the text of slot 2 is at index 1.
    for (int slot = 0; slot < menu->slotCount(); ++slot) {
        if (!menu->isFree(slot))
            texts << menu->segment(slot)->text();
    }
    return texts;
}

// Gives the state of the first entry with this text, or -1 if the menu or the entry is missing. A
// comparison with 0 therefore also proves that the entry exists.
ToggleStates stateOf(JogDial *dial, const QString &path, const QString &text)
{
    SegmentArray *menu = dial->findMenu(path);
    // The null check sits in the loop condition: without a menu the loop body never runs and the
    // result is -1.
    for (int slot = 0; menu && slot < menu->slotCount(); ++slot) {
        if (!menu->isFree(slot) && menu->segment(slot)->text() == text)
            return menu->segment(slot)->state();
    }
    return -1;
}

// Adds the slash that a menu path ends with, so the result can go straight to findMenu() or be
// extended by a submenu, as in service + "ConfigBits/".
QString systemPath(DataModell &dm, SystemFunctions::eSysFunc function)
{
    return dm.getSystemFunctions()->getFullPath(function) + QLatin1Char('/');
}

// Whether the entry of the mode's first page is shown on the jog dial.
bool preEntryVisible(JogDial *dial, int mode, const QString &text)
{
    // "Pre/" is joined on directly, so this relies on the mode's full path ending in a slash,
    // unlike the system function path to which systemPath() adds one.
    const QString path = OperatingModes::instance()->getFullPath(mode) + QStringLiteral("Pre/");
    SegmentArray *menu = dial->findMenu(path);
    // A missing menu, a missing entry and a hidden entry all give false. The warnings are what
    // tells the first two apart from the third when a test fails, or passes with false expected.
    if (!menu) {
        qWarning("no menu %s", qPrintable(path));
        return false;
    }
    for (int slot = 0; slot < menu->slotCount(); ++slot) {
        if (!menu->isFree(slot) && menu->segment(slot)->text() == text)
            return menu->segment(slot)->isVisible();
    }
    qWarning("no entry %s in %s", qPrintable(text), qPrintable(path));
    return false;
}

// The data model's side of the result store: keeps the rows it is given.
class RowsKeeper : public IResultStoreModel
{
public:
    // Only the kept rows and the serial number, which a test reads back through HistoryModelFeed,
    // matter here. The other members give neutral answers to satisfy the interface.
    TestChart::CaptureInput captureInput() const override { return {}; }
    void setExportFileLocation(const TestChart::FileLocation &) override { }
    TestChart::FileLocation getExportFileLocation() const override { return {}; }
    void setHistoryFileLocation(const TestChart::FileLocation &) override { }
    bool isDebugMode() const override { return false; }
    bool isUsbMounted() const override { return true; }
    QString getSerialNumber() const override { return QStringLiteral("42"); }
    void clearHistoryRows() override { rows.clear(); }
    // Appends to what is there, so the row count after a clear and an insert shows whether the
    // clear came through too.
    void insertHistoryRows(const QList<TestChart::HistoryEntry> &more) override { rows += more; }
    // Has no lock of its own, so the test must read it only while no worker thread is using the
    // feed.
    QList<TestChart::HistoryEntry> rows;
};

// Builds a minimal entry whose name is the last part of the path: "/card/a.vlf" gives the name
// "a.vlf". The tests identify rows by the full path.
TestChart::HistoryEntry historyRow(const QString &path)
{
    TestChart::HistoryEntry row;
    row.type = 1;
    row.name = QFileInfo(path).fileName();
    row.absolutePath = path;
    row.mode = QStringLiteral("VlfRect");
    return row;
}

// Keeps the row order, so comparing the result with a list checks the order of the entries as well
// as their presence.
QStringList tablePaths(QAbstractItemModel *model)
{
    QStringList paths;
    for (int row = 0; row < model->rowCount(); ++row)
        paths << HistoryRows::pathOf(model->index(row, 0));
    return paths;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with the suffix _data
// runs before its namesake and supplies the rows, for each of which the test is then called once.
// The class has no members and no init() slot: a test sets up its own objects, so a new test
// should do the same and not lean on an earlier one.
class tst_MainWindowFrame : public QObject
{
    Q_OBJECT
private slots:
    void gridPlacesEveryChild_data();
    void gridPlacesEveryChild();
    void screenShowsTheGrid();
    void runningTestOnScreen();
    void deviceMenuEntries();
    void rootWheelOffersEachEntryOnce();
    void windowActionsAreTheWindowsEntries_data();
    void windowActionsAreTheWindowsEntries();
    void handleActionRoutes_data();
    void handleActionRoutes();
    void startModeNeedsAFinishedModeChange();
    void startModeInTanDeltaStartsTheNextPhase();
    void refusedStartSaysWhy_data();
    void refusedStartSaysWhy();
    void startModeRunsTheTablesEntryOnceAllowed();
    void rightArrowSwallowedInSheathPinpointing();
    void modeChangeSetsLabelIdsAndPhaseSelection_data();
    void modeChangeSetsLabelIdsAndPhaseSelection();
    void groupModeLeavesTheModeNotReady();
    void startEntryFollowsSafetyAndTestBoost_data();
    void startEntryFollowsSafetyAndTestBoost();
    void phaseSelectionStoresThePhases();
    void restoredModeEndsTheSetUpAtOnce();
    void blockSideMenus_data();
    void blockSideMenus();
    void sourceStatusRows();
    void sourceStatusReportedBeforeTheListIsMade();
    void tanDeltaDialogMadeOnFirstUse();
    void quickSelectMadeOnFirstUseWithTheMenusModes_data();
    void quickSelectMadeOnFirstUseWithTheMenusModes();
    void historyMenuRequestsLeaveThroughTheWindow();
    void historyRowsFillTheHistoryTable();
};

// Names the children by text because the rows are built before a window exists. A cell is read as
// row, column, row span and column span: the jog dial's {2, 2, 4, 1} starts in row 2, column 2 and
// covers rows 2 to 5 of that one column. Row 1, the chart row, is not listed; screenShowsTheGrid()
// checks it by geometry.
void tst_MainWindowFrame::gridPlacesEveryChild_data()
{
    QTest::addColumn<QString>("child");
    QTest::addColumn<QVector<int>>("cell"); // row, column, rows, columns
    QTest::newRow("top bar") << "topBar" << QVector<int> {0, 0, 1, 5};
    QTest::newRow("mode") << "mode" << QVector<int> {2, 0, 1, 2};
    QTest::newRow("jog dial") << "dial" << QVector<int> {2, 2, 4, 1};
    QTest::newRow("phases") << "phases" << QVector<int> {2, 3, 2, 2};
    QTest::newRow("voltage") << "voltage" << QVector<int> {3, 0, 1, 1};
    QTest::newRow("range") << "range" << QVector<int> {3, 1, 1, 1};
    QTest::newRow("time") << "time" << QVector<int> {4, 0, 1, 1};
    QTest::newRow("frequency") << "frequency" << QVector<int> {4, 1, 1, 1};
    QTest::newRow("voltage bar") << "bar" << QVector<int> {4, 3, 2, 2};
    QTest::newRow("levels") << "levels" << QVector<int> {5, 0, 1, 1};
    QTest::newRow("values per level") << "perLevel" << QVector<int> {5, 1, 1, 1};
}

void tst_MainWindowFrame::gridPlacesEveryChild()
{
    QFETCH(QString, child);
    QFETCH(QVector<int>, cell);
    MainWindowFixture f;
    MainWindow *w = f.window();
    const QMap<QString, QWidget *> children {{"topBar", w->topBar()},
                                             {"mode", w->modeLabel()},
                                             {"dial", w->jogDial()},
                                             {"phases", w->phaseState()},
                                             {"voltage", w->voltageLabel()},
                                             {"range", w->rangeLabel()},
                                             {"time", w->timeLabel()},
                                             {"frequency", w->frequencyLabel()},
                                             {"bar", w->residVoltage()},
                                             {"levels", w->levelsLabel()},
                                             {"perLevel", w->valuesPerLevelLabel()}};
    auto *grid = qobject_cast<QGridLayout *>(w->layout());
    QVERIFY(grid);
    const int index = grid->indexOf(children.value(child));
    // indexOf() gives -1 for a widget the grid does not hold directly, and getItemPosition() would
    // then leave the four values at -1. Checking here names the real cause of the failure.
    QVERIFY(index >= 0);
    int row = -1, column = -1, rows = -1, columns = -1;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    QCOMPARE((QVector<int> {row, column, rows, columns}), cell);
}

// Checks the layout's settings first and then their effect on the shown window, since the right
// stretch factors alone do not prove that the widgets end up where they belong.
void tst_MainWindowFrame::screenShowsTheGrid()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    auto *grid = qobject_cast<QGridLayout *>(w->layout());
    QCOMPARE(grid->contentsMargins(), QMargins(5, 5, 5, 5));
    QCOMPARE(grid->spacing(), 6);
    // Spare height is shared by these factors: of 3 + 1 + 1 + 1 + 1 = 7 parts, the chart row gets
    // 3, while the top bar with 0 gets none and stays at its own height.
    const QVector<int> rowStretch {0, 3, 1, 1, 1, 1};
    for (int row = 0; row < rowStretch.size(); ++row)
        QCOMPARE(grid->rowStretch(row), rowStretch[row]);
    // The middle column holds the jog dial; with factor 0 it takes no spare width, which goes to
    // the two columns on either side in equal shares.
    const QVector<int> columnStretch {1, 1, 0, 1, 1};
    for (int column = 0; column < columnStretch.size(); ++column)
        QCOMPARE(grid->columnStretch(column), columnStretch[column]);

    // The chart row as shown: both side labels 140 wide on either side of
    // the chart, all three on one line below the top bar.
    w->valuesLabel()->setDisplayMode(0);
    w->chartLabel()->showType(0);
    // The child rectangles and pixels read below count only once the window has been shown and
    // laid out.
    QVERIFY(GuiTestSupport::showAndExpose(w));
    // Retries while events are processed, because the chart need not be visible at the moment the
    // window is exposed.
    QTRY_VERIFY(w->chartLabel()->chart()->isVisible());
    const QImage screen = GuiTestSupport::screenOf(w);
    QCOMPARE(screen.size(), QSize(640, 480));
    // QImage::save() does not create directories, so without this the save below would fail on a
    // fresh build tree.
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    QVERIFY(screen.save(QStringLiteral(SCREENS_DIR "/mainwindow.png"))); // for review

    const QRect params = w->paramsLabel()->geometry();
    const QRect chart = w->chartLabel()->geometry();
    const QRect values = w->valuesLabel()->geometry();
    const QRect top = w->topBar()->geometry();
    QCOMPARE(params.width(), 140);
    QCOMPARE(values.width(), 140);
    QCOMPARE(params.left(), 5);
    // QRect::right() is the last pixel inside, left + width - 1. In a window 640 wide with a
    // margin of 5 that is 634.
    QCOMPARE(values.right(), 640 - 5 - 1);
    // Strictly smaller, because right() still belongs to the label: with left 5 and width 140 it
    // ends at 144, so the chart may begin at 145 at the earliest.
    QVERIFY(params.right() < chart.left());
    QVERIFY(chart.right() < values.left());
    QCOMPARE(params.top(), chart.top());
    QCOMPARE(values.top(), chart.top());
    QVERIFY(top.bottom() < chart.top());
    QVERIFY(chart.bottom() < w->modeLabel()->geometry().top());
    // The chart row takes the most height (stretch 3 against 1).
    QVERIFY(chart.height() > w->voltageLabel()->height());

    // The side labels' background is what the screen shows in their middle.
    const QColor side(QStringLiteral("#DCF2E0"));
    // Child geometry is relative to the window and the image has the window's size, checked above,
    // so widget coordinates serve as pixel coordinates. Comparing name() reduces both colours to
    // "#rrggbb" and leaves alpha out.
    QCOMPARE(QColor(screen.pixel(params.center())).name(), side.name());
    QCOMPARE(QColor(screen.pixel(values.center())).name(), side.name());
    QVERIFY(QColor(screen.pixel(chart.center())).name() != side.name());
}

// Feeds samples and one periodic record through the window's own update methods, then checks the
// resulting texts and that no shown row sticks out of its column.
void tst_MainWindowFrame::runningTestOnScreen()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    // Must exist before the mode change, because this mode asks for the phases while runPending()
    // is working.
    PhaseSelectionCloser closer(w);
    f.dm().changeOperatingMode(OperatingModes::OM_VWDTest);
    TestControl::runPending();
    MeasurementValuesLabel *values = w->valuesLabel();
    values->setForcedWriteDelay(1);
    values->setDisplayMode(0);
    w->paramsLabel()->setResistance(25000000000);
    w->paramsLabel()->setCapacitance(1500);
    w->paramsLabel()->setFrequency(100, false);
    w->chartLabel()->showType(0);
    QVERIFY(GuiTestSupport::showAndExpose(w));
    // Twenty samples, from 100 to 2000. The last one and the record below both carry 2000, which
    // the time row must show as "00:02" at the end, so times count in milliseconds.
    for (quint32 t = 100; t <= 2000; t += 100) {
        stMeasurementValues sample;
        sample.elapsedTime = t;
        sample.voltage = 18000000;
        sample.current = 2500000;
        w->updateMeasurementValues(sample);
    }
    stPeriodicMeasurementValues record;
    record.voltage = 12345678;
    record.current = 1234567;
    record.tanDelta = 2500;
    record.time = 2000;
    w->updatePeriodicMeasurementValues(record, 1);
    // The raw value 2500 must read as 2.5 E-3, so the field counts in millionths. The leading
    // space is part of the text. The macro retries because the label need not write its texts at
    // once.
    QTRY_COMPARE(values->row(MeasurementValuesLabel::TanDeltaRow)->text(),
                 QStringLiteral(" 2.5 E-3"));
    // Waited for as well, so that the picture saved below is not taken before the current has been
    // written.
    QTRY_VERIFY(!values->row(MeasurementValuesLabel::RmsCurrentRow)->text().isEmpty());
    // The last texts painted now, not at the loop's next turn.
    w->repaint();
    const QImage screen = GuiTestSupport::screenOf(w);
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    QVERIFY(screen.save(QStringLiteral(SCREENS_DIR "/mainwindow-running.png"))); // for review

    // Every shown row of both columns lies inside its 140-pixel column.
    for (QWidget *column :
         {static_cast<QWidget *>(values), static_cast<QWidget *>(w->paramsLabel())}) {
        QCOMPARE(column->width(), 140);
        // findChildren() searches the whole subtree, so rows inside nested containers are
        // included. Hidden rows are skipped, since a layout does not keep their geometry up to
        // date.
        for (VanuParamLabelBase *row : column->findChildren<VanuParamLabelBase *>()) {
            if (!row->isVisible())
                continue;
            // Mapped to the column instead of taken from geometry(), which is relative to the
            // direct parent and would be wrong for a nested row.
            const QRect inColumn(row->mapTo(column, QPoint(0, 0)), row->size());
            QVERIFY2(QRect(QPoint(0, 0), column->size()).contains(inColumn),
                     qPrintable(row->text()));
        }
    }
    QCOMPARE(values->row(MeasurementValuesLabel::TimeRow)->text(), QStringLiteral("00:02"));
}

// Looks the menus up by the paths the system functions report, so the test follows them if a menu
// moves; only "ConfigBits/" and the entry names are fixed here.
void tst_MainWindowFrame::deviceMenuEntries()
{
    MainWindowFixture f;
    JogDial *dial = f.dial();
    const QString hidden = systemPath(f.dm(), SystemFunctions::QRX);
    const QString service = systemPath(f.dm(), SystemFunctions::Service);
    const QString bits = service + QStringLiteral("ConfigBits/");

    QVERIFY(entries(dial, hidden).contains(QStringLiteral("RebootHVUnit")));
    QVERIFY(entries(dial, hidden).contains(QStringLiteral("HvSourceStatus")));
    QVERIFY(entries(dial, service).contains(QStringLiteral("SetTBMaintDate")));
    QVERIFY(entries(dial, service).contains(QStringLiteral("ConfigBits")));
    const QStringList toggles = entries(dial, bits);
    for (const char *name : {"LoadDetection", "H-Bridge", "LimitPwm", "TanDeltaCalibration"})
        QVERIFY2(toggles.contains(QLatin1String(name)), name);
    // Also proves that the entry is there, as stateOf() gives -1 otherwise.
    QCOMPARE(stateOf(dial, bits, QStringLiteral("TanDeltaCalibration")), 0);
    QVERIFY(dial->selectionRing());
}

// The root wheel as the start-up leaves it: the system menu once and each
// top group of the modes once, also when the modes are loaded again.
void tst_MainWindowFrame::rootWheelOffersEachEntryOnce()
{
    MainWindowFixture f;
    f.identify(kModes);
    for (int load = 1; load <= 2; ++load) {
        // Loading a second time is the point of the loop: a load that added entries without
        // removing the old ones would show up as duplicates in the second pass.
        f.loadMenus();
        QStringList root = entries(f.dial(), QStringLiteral("/"));
        // Joined before removeDuplicates() changes the list, so that a failure message still shows
        // the duplicates.
        const QString shown = root.join(QLatin1Char(' '));
        QVERIFY2(root.count(QStringLiteral("System")) == 1, qPrintable(shown));
        QVERIFY2(root.contains(QStringLiteral("Test")), qPrintable(shown));
        // removeDuplicates() returns how many entries it removed, so 0 means that each was unique.
        // It alters the list and therefore comes last.
        QVERIFY2(root.removeDuplicates() == 0, qPrintable(shown));
    }
}

// The rows come from two sources: ids whose names are looked up with getFunctionName(), and names
// written out below.
void tst_MainWindowFrame::windowActionsAreTheWindowsEntries_data()
{
    QTest::addColumn<QString>("action");
    const auto function = [](int id) { return OpModeFunctions::getFunctionName(id); };
    // newRow() copies its tag, so the temporary string behind qPrintable() need not live longer
    // than this statement.
    for (int id : {2, 9, 3, 5, 4, 6, 7, 11, 14, 19})
        QTest::newRow(qPrintable(function(id))) << function(id);
    for (const char *name :
         {"CalibrationMode", "ExportTanDeltaSummary", "CosRect Type", "SetTBMaintDate",
          "NumberOfLevels", "ValuesPerLevel", "SelectInsulationType", "SelectStandard", "Summary",
          "DataViewToggle", "VoltageLevels", "HvSourceStatus", "LoadDetection", "H-Bridge",
          "LimitPwm", "TanDeltaCalibration", "Quit", "Style", "DateTime"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The window's menu choices are its entries in the one action table (the
// frame's among them); the action handler's names, the start among them,
// are not the window's.
void tst_MainWindowFrame::windowActionsAreTheWindowsEntries()
{
    QFETCH(QString, action);
    MainWindowFixture f;
    const ActionTable &table = ActionTable::instance();
    // The cast gives both sides the same type, which QCOMPARE needs to compare them.
    QCOMPARE(table.owner(action), static_cast<const QObject *>(f.window()));
    // These names enter the table only when some handler adds them, as
    // startModeRunsTheTablesEntryOnceAllowed() does for the start. The fixture alone must not
    // bring them in.
    for (const char *name : {"RebootHVUnit", "HvOff", "StartMode"})
        QVERIFY2(!table.contains(QLatin1String(name)), name);
    QCOMPARE(table.conflicts(), QStringList());
}

// "external" tells whether the window passes the action on through PerformExternalAction; "menu"
// and "key" are then that signal's two arguments and are not read for the other rows.
void tst_MainWindowFrame::handleActionRoutes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("external");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("key");
    // As the jog dial reports an action: the path with a trailing "/".
    QTest::newRow("zoom, in the map") << "/Test/VlfRect/Run/Zoom/" << false << ""
                                      << "";
    QTest::newRow("config bit by last element")
            << "/System/Password/Service/ConfigBits/LoadDetection/" << false << ""
            << "";
    // Without a trailing slash and under an unknown menu: only the last element decides whether
    // the window handles the action itself.
    QTest::newRow("same name elsewhere") << "/Any/Where/LoadDetection" << false << ""
                                         << "";
    // The path is cut at its last element once the trailing slash is gone:
    // "/System/QRX/RebootHVUnit/" becomes the menu "/System/QRX" and the key "RebootHVUnit".
    QTest::newRow("reboot goes on") << "/System/QRX/RebootHVUnit/" << true << "/System/QRX"
                                    << "RebootHVUnit";
    QTest::newRow("hv off goes on") << "/Test/VlfRect/Run/HvOff/" << true << "/Test/VlfRect/Run"
                                    << "HvOff";
    QTest::newRow("names are case-sensitive")
            << "/Test/VlfRect/Run/zoom" << true << "/Test/VlfRect/Run"
            << "zoom";
    // Only one trailing slash is dropped. What is left, "/Test/VlfRect/Run/", still ends in a
    // slash, so the menu is "/Test/VlfRect/Run" and the key is empty.
    QTest::newRow("no last name") << "/Test/VlfRect/Run//" << true << "/Test/VlfRect/Run"
                                  << "";
}

void tst_MainWindowFrame::handleActionRoutes()
{
    QFETCH(QString, path);
    QFETCH(bool, external);
    QFETCH(QString, menu);
    QFETCH(QString, key);
    MainWindowFixture f;
    MainWindow *w = f.window();
    QSignalSpy leaving(w, &MainWindowBase::PerformExternalAction);
    QSignalSpy parameter(w, &MainWindow::setHVUnitParamValue);
    // isHidden() tells whether the label itself was hidden, even if the window is not on screen;
    // isVisible() would also depend on its parents.
    const bool zoomedBefore = w->paramsLabel()->isHidden();
    w->handleAction(path);
    QCOMPARE(leaving.count(), external ? 1 : 0);
    if (external) {
        QCOMPARE(leaving.first().at(0).toString(), menu);
        QCOMPARE(leaving.first().at(1).toString(), key);
    }
    // The search is case-sensitive, so the row with "zoom", which is passed on and changes nothing
    // here, is not expected to toggle the label.
    if (path.contains(QLatin1String("Zoom")))
        QVERIFY(w->paramsLabel()->isHidden() != zoomedBefore);
}

// Sends the same start at successive stages of a mode change. The stages build on one another, so
// their order matters: no mode, phase selection open, value entry running, safety circuit not yet
// allowing it, and finally allowed.
void tst_MainWindowFrame::startModeNeedsAFinishedModeChange()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    QSignalSpy leaving(w, &MainWindowBase::PerformExternalAction);
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    const QString start = QStringLiteral("/Test/VlfRect/Pre/StartMode/");

    // Before any mode: not ready.
    w->handleAction(start);
    QCOMPARE(leaving.count(), 0);

    // During the phase selection the mode is not ready and its set-up runs.
    PhaseSelectionCloser closer(w);
    // Both begin with the opposite of the expected value, so the checks fail if the callback never
    // runs.
    bool readyDuring = true, setupDuring = false;
    // Called while the phase selection is open. The start tried in here must do nothing, which the
    // count after the mode change confirms.
    closer.onShown = [&] {
        readyDuring = w->isModeReady();
        setupDuring = w->isSetupRunning();
        w->handleAction(start);
    };
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    QCOMPARE(closer.shown, 1);
    QVERIFY(!readyDuring);
    QVERIFY(setupDuring);
    QCOMPARE(leaving.count(), 0);
    // Ready and set-up are separate states: the mode counts as ready once the change is through,
    // while the set-up may go on with value entries and still hold back a start.
    QVERIFY(w->isModeReady());
    QVERIFY(!w->isModeChanging());

    // While the value entries of the set-up run, nothing starts.
    if (w->isSetupRunning()) {
        w->handleAction(start);
        QCOMPARE(leaving.count(), 0);
        w->finishValueEntry();
    }
    QVERIFY(!w->isSetupRunning());
    // A safety circuit that is not known to be closed refuses the start (of
    // an idle device: no other starts).
    f.send({eAppEvent::MainsOn, eAppEvent::HVUnitInitialized});
    // Created only now, so the refusals counted are those that come after the device has been made
    // idle.
    QSignalSpy refused(&f.dm(), &DataModell::testStartRefused);
    w->handleAction(start);
    QCOMPARE(leaving.count(), 0);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.first().at(0).toInt(), int(StartRefusal::ReaderNotRunning));
    // After this the same choice goes through, and the refusal count stays at 1.
    f.letTestsStart();
    w->handleAction(start);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(leaving.count(), 1);
    // Without an action handler's entry the choice goes on by its name.
    QCOMPARE(leaving.first().at(1).toString(), QStringLiteral("StartMode"));
    QCOMPARE(leaving.first().at(0).toString(), QStringLiteral("/Test/VlfRect/Pre"));
    // Here the start leaves as an action; the event StartNextPhase belongs to the tan-delta step
    // test.
    QCOMPARE(events.count(), 0);
}

// The knob's start runs the table's entry (the action handler's, here a
// stand-in) only once the window allows it, and then exactly once, without
// handing the name on.
void tst_MainWindowFrame::startModeRunsTheTablesEntryOnceAllowed()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    // Declared after the fixture and so destroyed before the window. It only serves as the owner
    // under which the entry is added.
    QObject handler;
    int runs = 0;
    QVERIFY(ActionTable::instance().add(QStringLiteral("StartMode"), &handler,
                                        [&runs] { ++runs; }));
    QSignalSpy leaving(w, &MainWindowBase::PerformExternalAction);
    const QString start = QStringLiteral("/Test/VlfRect/Pre/StartMode/");

    // The first of up to three refused tries: no mode, value entry still running, and the safety
    // circuit. The single check of runs == 0 after the third covers them together.
    w->handleAction(start); // no mode yet
    PhaseSelectionCloser closer(w);
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    QVERIFY(w->isModeReady());
    if (w->isSetupRunning()) {
        w->handleAction(start);
        w->finishValueEntry();
    }
    w->handleAction(start); // the safety circuit is not known to be closed
    QCOMPARE(runs, 0);

    f.letTestsStart();
    f.send({eAppEvent::MainsOn, eAppEvent::HVUnitInitialized});
    w->handleAction(start);
    // Contrast with startModeNeedsAFinishedModeChange(): with an entry in the table the entry runs
    // and no external action is emitted, without one the name is passed on.
    QCOMPARE(runs, 1);
    QCOMPARE(leaving.count(), 0);
}

// In this mode the knob's start asks for the next phase with an application event instead of
// passing the action on. The test does not call letTestsStart(), unlike the other tests of an
// allowed start, and still expects the event.
void tst_MainWindowFrame::startModeInTanDeltaStartsTheNextPhase()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    PhaseSelectionCloser closer(w);
    f.dm().changeOperatingMode(OperatingModes::OM_TanDeltaStepTest);
    TestControl::runPending();
    QVERIFY(w->isModeReady());
    if (w->isSetupRunning())
        w->finishValueEntry();

    QSignalSpy leaving(w, &MainWindowBase::PerformExternalAction);
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    w->handleAction(QStringLiteral("/Test/TanDeltaStepTest/Pre/StartMode/"));
    QCOMPARE(leaving.count(), 0);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.first().at(0).value<eAppEvent>(), eAppEvent::StartNextPhase);
}

// A start the knob's entry refuses tells the operator why in a warning;
// nothing starts, no next phase is asked for.
void tst_MainWindowFrame::refusedStartSaysWhy_data()
{
    // Mode 0 means that no mode change is made. "phases" is a bit mask, so 7 has three phases set,
    // 1 a single one and 0 none. With "finishSetUp" false the value entry is left open on purpose.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("phases");
    QTest::addColumn<bool>("finishSetUp");
    QTest::addColumn<QString>("reason"); // key of the warning, "" none
    QTest::newRow("no mode") << 0 << 7 << true << QStringLiteral("StartRefusedNoMode");
    QTest::newRow("values still entered") << int(OperatingModes::OM_VlfRect) << 7 << false
                                          << QStringLiteral("StartRefusedSetUpRunning");
    QTest::newRow("no phase") << int(OperatingModes::OM_VlfRect) << 0 << true
                              << QStringLiteral("StartRefusedNoPhase");
    QTest::newRow("step test, no phase") << int(OperatingModes::OM_TanDeltaStepTest) << 0 << true
                                         << QStringLiteral("StartRefusedNoPhase");
    // The counterpart to the two rows above: this mode starts with an empty phase mask, so the
    // reason stays empty.
    QTest::newRow("sheath test tests no phase")
            << int(OperatingModes::OM_SheathTest) << 0 << true << QString();
    QTest::newRow("a phase") << int(OperatingModes::OM_VlfRect) << 1 << true << QString();
}

void tst_MainWindowFrame::refusedStartSaysWhy()
{
    QFETCH(int, mode);
    QFETCH(int, phases);
    QFETCH(bool, finishSetUp);
    QFETCH(QString, reason);
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    // Clears the device-side obstacles first, so that a refusal can only come from the cause the
    // row sets up.
    f.letTestsStart();
    f.send({eAppEvent::MainsOn, eAppEvent::HVUnitInitialized});
    PhaseSelectionCloser closer(w);
    if (mode != 0) {
        f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
        TestControl::runPending();
        QVERIFY(w->isModeReady());
    }
    // Set after the mode change, because accepting the phase selection stores phases as well and
    // would replace a value set earlier.
    f.dm().setPhases(phases);
    if (finishSetUp && w->isSetupRunning())
        w->finishValueEntry();
    // Guards the row's own precondition: a mode without value entries would make the row that
    // expects a running set-up meaningless.
    QCOMPARE(w->isSetupRunning(), !finishSetUp);

    QSignalSpy leaving(w, &MainWindowBase::PerformExternalAction);
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    w->handleAction(QStringLiteral("/StartMode/"));
    QStringList shown;
    VanuListView *rows = w->errorDialog()->list();
    for (int i = 0; i < rows->count(); ++i)
        shown << rows->item(i)->text();
    if (reason.isEmpty()) {
        QCOMPARE(shown, QStringList());
        // An allowed start shows up as either an external action or an event, depending on the
        // mode. The sum of 1 accepts both ways but not two at once.
        QCOMPARE(leaving.count() + events.count(), 1);
        return;
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(reason), qPrintable(shown.first()));
    QCOMPARE(leaving.count(), 0);
    QCOMPARE(events.count(), 0);
}

void tst_MainWindowFrame::rightArrowSwallowedInSheathPinpointing()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    PhaseSelectionCloser closer(w);
    QSignalSpy opened(w, &MainWindowBase::openPhaseSelectDlg);

    f.dm().changeOperatingMode(OperatingModes::OM_SheathPinpointing);
    TestControl::runPending();
    QCOMPARE(closer.shown, 0); // never asked in this mode
    // Sent by hand instead of with keyClick(), so that the accepted flag can be read afterwards:
    // it starts as true and must come back as false, while no phase selection opens.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    right.setAccepted(true);
    QApplication::sendEvent(w, &right);
    QVERIFY(!right.isAccepted());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(closer.shown, 0);

    // Another mode: the right arrow opens the phase selection.
    f.dm().changeOperatingMode(OperatingModes::OM_SheathTest);
    TestControl::runPending();
    if (w->isSetupRunning())
        w->finishValueEntry();
    // SheathTest does not ask for phases when it is chosen, so the one opening counted below comes
    // from this key press.
    QTest::keyClick(w, Qt::Key_Right);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(closer.shown, 1);
}

// "tanDeltaWord" 0 leaves the state word alone, and "asked" tells whether the phase selection must
// open. Comparing the pairs with and without "remote" shows that remote control suppresses the
// question for VlfRect and DAC, but not for TanDelta.
void tst_MainWindowFrame::modeChangeSetsLabelIdsAndPhaseSelection_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("tanDeltaWord");
    QTest::addColumn<QVector<int>>("ids"); // voltage, time, range, levels
    QTest::addColumn<bool>("asked");
    // Levels 99 / range 98: the field kept the id it had before (set first).
    QTest::newRow("VlfRect") << 16 << false << 0 << QVector<int> {0, 1, 2, 25} << true;
    QTest::newRow("VlfRect remote") << 16 << true << 0 << QVector<int> {0, 1, 2, 25} << false;
    QTest::newRow("DC") << 18 << false << 0 << QVector<int> {0, 1, 2, 25} << true;
    QTest::newRow("DAC") << 19 << false << 0 << QVector<int> {0, 1, 24, 25} << true;
    QTest::newRow("DAC remote") << 19 << true << 0 << QVector<int> {0, 1, 24, 25} << false;
    QTest::newRow("SheathTest") << 20 << false << 0 << QVector<int> {0, 1, 24, 99} << false;
    QTest::newRow("SheathPinpointing") << 44 << false << 0 << QVector<int> {0, 1, 24, 99} << false;
    QTest::newRow("TanDelta, nothing pending")
            << 22 << false << 0x10 << QVector<int> {19, 20, 98, 21} << true;
    QTest::newRow("TanDelta, phase pending")
            << 22 << false << 0x41 << QVector<int> {19, 20, 98, 21} << false;
    QTest::newRow("TanDelta remote, phase question all the same")
            << 22 << true << 0x10 << QVector<int> {19, 20, 98, 21} << true;
    QTest::newRow("VWD") << 23 << false << 0 << QVector<int> {0, 1, 2, 25} << true;
}

void tst_MainWindowFrame::modeChangeSetsLabelIdsAndPhaseSelection()
{
    QFETCH(int, mode);
    QFETCH(bool, remote);
    QFETCH(int, tanDeltaWord);
    QFETCH(QVector<int>, ids);
    QFETCH(bool, asked);
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    // Marker ids that no row expects from a mode change, so a label left untouched can be told
    // from one that was set again.
    w->levelsLabel()->setParameterId(99);
    w->rangeLabel()->setParameterId(98);
    if (tanDeltaWord)
        f.dm().tanDeltaPhases()->setTanDeltaStateword(tanDeltaWord);
    f.dm().runValues()->setPeriodDuration(10.75);
    // Set and worked off before the mode change, so that the change already finds the device under
    // remote control or not.
    f.setRemoteControlled(remote);
    TestControl::runPending();

    PhaseSelectionCloser closer(w);
    // Stays -1 if the dialog never opens. The mode is read during the opening, as this is when the
    // dialog is set up for the current choice.
    int phaseModeShown = -1;
    closer.onShown = [&] { phaseModeShown = w->phaseSelectDlg()->phaseMode(); };
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    TestControl::runPending();

    const QVector<int> shownIds {
            w->voltageLabel()->base()->parameterId(), w->timeLabel()->base()->parameterId(),
            w->rangeLabel()->base()->parameterId(), w->levelsLabel()->base()->parameterId()};
    QCOMPARE(shownIds, ids);
    QCOMPARE(closer.shown, asked ? 1 : 0);
    // Mode 23 opens the dialog with phase mode 0, the other modes that ask with 1.
    if (asked)
        QCOMPARE(phaseModeShown, mode == 23 ? 0 : 1);
    QVERIFY(w->isModeReady());
    QVERIFY(!w->isModeChanging());
    if (mode == 22) {
        // With the period duration of 10.75 set above, the chart must span 21 whole seconds, that
        // is 21000 ms.
        QCOMPARE(w->chartLabel()->chart()->timeSpan(), 21 * 1000); // ms
        // Only the upper four bits decide: 0x41 & 0xF0 is 0x40, so a phase is pending, while 0x10
        // & 0xF0 is 0x10 and none is. With a pending phase the window sends StartNextPhase by
        // itself instead of asking.
        const bool pending = (tanDeltaWord & 0xF0) == 0x40;
        QCOMPARE(events.count(), pending ? 1 : 0);
        if (pending)
            QCOMPARE(events.first().at(0).value<eAppEvent>(), eAppEvent::StartNextPhase);
    }
    // isVisibleTo() asks whether the row would show if the label did, so the check works although
    // this test never puts the window on screen.
    QCOMPARE(w->valuesLabel()
                     ->row(MeasurementValuesLabel::TanDeltaRow)
                     ->isVisibleTo(w->valuesLabel()),
             mode == 22 || mode == 23);
}

// Choosing a group of modes has to undo what the mode before it left behind: readiness, set-up,
// chart, table and title, and it must leave the dial usable as a menu.
void tst_MainWindowFrame::groupModeLeavesTheModeNotReady()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    PhaseSelectionCloser closer(w);
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    QVERIFY(w->isModeReady());
    // The chart and the title are given content first; otherwise the checks further down would
    // pass even if nothing were cleared.
    w->chartLabel()->showType(0);
    w->modeLabel()->setBottomText(QStringLiteral("title"));

    OperatingModes *modes = OperatingModes::instance();
    const int group = modes->getParents(OperatingModes::OM_VlfRect).value(0);
    // Makes sure that the parent really is a group before it is used as one.
    QVERIFY(modes->hasChildren(group));
    QSignalSpy leaving(w, &MainWindowBase::PerformExternalAction);
    w->operatingModeChanged(OperatingModes::eOperatingMode(group));
    // Still the one opening from VlfRect: a group asks for no phases.
    QCOMPARE(closer.shown, 1);
    QVERIFY(!w->isModeReady());
    QVERIFY(!w->isSetupRunning());
    QVERIFY(!w->isModeChanging());
    QVERIFY(!w->chartLabel()->chart()->isVisibleTo(w->chartLabel()));
    QVERIFY(!w->chartLabel()->isTableVisible());
    QVERIFY(w->modeLabel()->bottomText().isEmpty());
    // The dial goes back to choosing from the menu and stays active, so the operator can move on
    // to one of the group's modes.
    QCOMPARE(w->jogDial()->mode(), JogDial::MenuChoice);
    QVERIFY(!w->jogDial()->isInactive());
    w->handleAction(QStringLiteral("/Test/StartMode/"));
    QCOMPARE(leaving.count(), 0);

    w->operatingModeChanged(OperatingModes::OM_NoMode);
    QVERIFY(!w->isModeReady());
    QVERIFY(!w->isSetupRunning());
}

// "inputs" is a bit mask in which 7 has its three bits set. 5 is binary 101 and lacks the middle
// bit, 3 is 011 and lacks the highest, so both count as an open input.
void tst_MainWindowFrame::startEntryFollowsSafetyAndTestBoost_data()
{
    QTest::addColumn<bool>("safetyOk");
    QTest::addColumn<int>("boostState");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<bool>("visible");
    QTest::newRow("no test boost") << true << 0 << 0 << true;
    QTest::newRow("test boost ready, inputs closed") << true << 2 << 7 << true;
    QTest::newRow("test boost ready, an input open") << true << 2 << 5 << false;
    QTest::newRow("test boost present, not ready") << true << 1 << 7 << false;
    QTest::newRow("safety circuit not plausible") << false << 0 << 0 << false;
    QTest::newRow("neither") << false << 2 << 3 << false;
}

void tst_MainWindowFrame::startEntryFollowsSafetyAndTestBoost()
{
    QFETCH(bool, safetyOk);
    QFETCH(int, boostState);
    QFETCH(int, inputs);
    QFETCH(bool, visible);
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    // Has to come before loadMenus(), so that the menus are loaded with this setting in place. The
    // check of getOperatingMode() further down confirms that the mode was kept.
    f.dm().testBoost()->setAllModesWithTestBoost(1); // the mode stays with a test boost
    f.loadMenus();
    f.dm().changeOperatingMode(OperatingModes::OM_SheathTest);
    TestControl::runPending();
    const QString start = OpModeFunctions::getFunctionName(OpModeFunctions::StartMode);

    stTBState boost;
    boost.state = boostState;
    boost.inputBits = inputs;
    f.dm().testBoost()->setTestBoostState(boost, true);
    TestControl::runPending();
    QCOMPARE(f.dm().getOperatingMode(), OperatingModes::OM_SheathTest);
    // State 0 needs no inputs at all, state 2 needs the full 7. State 1 is not ready whatever the
    // inputs say: with 7 it still gives false.
    const bool boostReady = boostState == 0 || (boostState == 2 && inputs == 7);

    // From the opposite answer of the safety circuit.
    f.dm().safetyCircuitHolder()->setSafetyCircuitOk(!safetyOk);
    w->updateStartModeVisibility();
    // If the test boost is not ready, this check and the last one both expect a hidden entry, so a
    // good safety circuit alone must not bring it back.
    QCOMPARE(preEntryVisible(w->jogDial(), OperatingModes::OM_SheathTest, start),
             !safetyOk && boostReady);
    f.dm().safetyCircuitHolder()->setSafetyCircuitOk(safetyOk);
    w->updateStartModeVisibility();
    QCOMPARE(preEntryVisible(w->jogDial(), OperatingModes::OM_SheathTest, start), visible);
}

void tst_MainWindowFrame::phaseSelectionStoresThePhases()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    PhaseSelect phases;
    f.dm().setPhaseSelect(&phases);
    f.identify(kModes);
    PhaseSelectionCloser closer(w);
    // Stands in for the operator: the phase is set while the dialog is open, and the accept that
    // follows must store it in the settings.
    closer.onShown = [&phases] { phases.setPhases(0x2); };
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    QCOMPARE(closer.shown, 1);
    QCOMPARE(int(phases.getPhases(true)), 0x2);
    QCOMPARE(f.dm().settingsView()->getPhases(), 0x2);

    // The operator's later phase choice is stored too, without a new set-up.
    if (w->isSetupRunning())
        w->finishValueEntry();
    // By now the value entry has been finished, so the last isSetupRunning() check shows that
    // closing the dialog did not begin a new set-up. The stored mask goes from 0x2 to 0x4,
    // replaced and not combined to 0x6.
    phases.setPhases(0x4);
    w->closedPhaseSelectDlg();
    QCOMPARE(f.dm().settingsView()->getPhases(), 0x4);
    QVERIFY(!w->isSetupRunning());
    // The model holds a pointer to the local object, which was declared after the fixture and is
    // destroyed before it, so the model has to let go first.
    f.dm().setPhaseSelect(nullptr);
}

// A restored mode skips the value entry: unlike the other tests, this one calls no
// finishValueEntry() and still expects the set-up to be over.
void tst_MainWindowFrame::restoredModeEndsTheSetUpAtOnce()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    f.dm().restoreOperatingMode(OperatingModes::OM_SheathTest);
    TestControl::runPending();
    QCOMPARE(f.dm().getOperatingMode(), OperatingModes::OM_SheathTest);
    QVERIFY(w->isModeReady());
    QVERIFY(!w->isSetupRunning());
    QCOMPARE(w->jogDial()->mode(), JogDial::MenuChoice); // no value editor opened
    QCOMPARE(w->jogDial()->resetMode(), JogDial::RM_Both);
    QVERIFY(!f.dm().takeOperatingModeRestored()); // the flag was read and cleared
}

// "menu" 0 to 3 names one side in the order of "blocked"; 4 stands for the three sides other than
// help, hence {false, true, true, true}. In the row "freed" no side is blocked, so its "why" is
// not read.
void tst_MainWindowFrame::blockSideMenus_data()
{
    QTest::addColumn<bool>("block");
    QTest::addColumn<int>("menu");
    QTest::addColumn<QVector<bool>>("blocked"); // help, history, quick, phase
    QTest::addColumn<bool>("testOver");
    QTest::addColumn<QString>("why");
    const QString running = QStringLiteral("ActionCurrentlyNotAllowed");
    QTest::newRow("all but help") << true << 4 << QVector<bool> {false, true, true, true} << false
                                  << running;
    QTest::newRow("history alone")
            << true << 1 << QVector<bool> {false, true, false, false} << false << running;
    QTest::newRow("phase alone") << true << 3 << QVector<bool> {false, false, false, true} << false
                                 << running;
    QTest::newRow("help alone") << true << 0 << QVector<bool> {true, false, false, false} << false
                                << running;
    QTest::newRow("freed") << false << 4 << QVector<bool> {false, false, false, false} << false
                           << running;
    QTest::newRow("test over") << true << 4 << QVector<bool> {false, true, true, true} << true
                               << QStringLiteral("ActionNotAllowedAfterTest");
}

void tst_MainWindowFrame::blockSideMenus()
{
    QFETCH(bool, block);
    QFETCH(int, menu);
    QFETCH(QVector<bool>, blocked);
    QFETCH(bool, testOver);
    QFETCH(QString, why);
    MainWindowFixture f;
    MainWindow *w = f.window();
    // The freeing row begins from a blocked state; otherwise it would pass even if unblocking did
    // nothing.
    if (!block)
        w->blockSideMenus(true, 4);
    w->blockSideMenus(block, menu, testOver);
    for (int side = 0; side < 4; ++side) {
        // The message doubles as the state: an empty second part means that the side is free,
        // otherwise it holds the key of the reason, and the first part the group the key belongs
        // to.
        const QPair<QString, QString> message = w->sideMenuMessage(side);
        QCOMPARE(!message.second.isEmpty(), blocked[side]);
        if (blocked[side]) {
            QCOMPARE(message.first, QStringLiteral("ErrorMessages"));
            QCOMPARE(message.second, why);
        }
    }
}

void tst_MainWindowFrame::sourceStatusRows()
{
    MainWindowFixture f;
    // Made when first asked for, once.
    QVERIFY(f.window()->findChildren<VanuListDlg *>().isEmpty());
    // The first call makes the dialog. The same pointer on the second call and a single child of
    // this type prove that it is kept and reused.
    VanuListDlg *list = f.window()->serviceActions()->sourceStatusDlg();
    QCOMPARE(f.window()->serviceActions()->sourceStatusDlg(), list);
    QCOMPARE(f.window()->findChildren<VanuListDlg *>().size(), 1);
    QCOMPARE(list->size(), QSize(512, 384));
    QVERIFY(!list->isModal());
    QCOMPARE(list->list()->count(), 3);
    for (int row = 0; row < 3; ++row) {
        // Placeholder text until the unit's values arrive.
        QCOMPARE(list->list()->item(row)->text(), QStringLiteral("Loading"));
        QVERIFY(!list->list()->item(row)->icon().isNull());
    }
    // Rows are found by their key.
    QVERIFY(list->setItemText(2, QStringLiteral("Ignition Pulse Type\n1")));
    QCOMPARE(list->list()->item(2)->text(), QStringLiteral("Ignition Pulse Type\n1"));
}

// Idle shows neither the tan-delta tables nor the quick-select menu: both
// are made when first asked for, once.
// What the HV unit reported before the status list was first shown is in
// its rows when it is made.
void tst_MainWindowFrame::sourceStatusReportedBeforeTheListIsMade()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    // Emitted by hand in place of a report from the unit. The window must remember the values
    // without making the dialog, which the next check confirms.
    emit w->HVUnitParamChanged(HVP_HvSourceStatus, 0x0417);
    emit w->HVUnitParamChanged(HVP_TBIgnitionPulseType, 1);
    QVERIFY(w->findChildren<VanuListDlg *>().isEmpty());

    // The expected texts come from HVUnitStatus itself, so the test fixes which value ends up in
    // which row and not the wording. One raw value, 0x0417, feeds both the status row and the
    // error row.
    const QStringList reported {HVUnitStatus::hvUnitStatusRow(0x0417),
                                HVUnitStatus::hvUnitErrorRow(0x0417),
                                HVUnitStatus::ignitionPulseRow(1)};
    VanuListDlg *made = w->serviceActions()->sourceStatusDlg();
    for (int row = 0; row < 3; ++row) {
        // Guards the comparison below: if the expected text were itself "Loading", a row that was
        // never filled would pass.
        QVERIFY(reported.at(row) != QStringLiteral("Loading"));
        QCOMPARE(made->list()->item(row)->text(), reported.at(row));
    }
}

void tst_MainWindowFrame::tanDeltaDialogMadeOnFirstUse()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    QVERIFY(w->findChildren<TanDeltaDlg *>().isEmpty());
    TanDeltaDlg *made = w->tanDeltaScreens()->tanDeltaDlg();
    // With the window as its parent the dialog is deleted along with it by Qt.
    QCOMPARE(made->parentWidget(), static_cast<QWidget *>(w));
    QCOMPARE(w->tanDeltaScreens()->tanDeltaDlg(), made);
    QCOMPARE(w->findChildren<TanDeltaDlg *>().size(), 1);
}

// "rowsShown" equals "linkBack" in these four rows: only the state of the link at the end counts,
// not whether the menu had been made before the link was lost.
void tst_MainWindowFrame::quickSelectMadeOnFirstUseWithTheMenusModes_data()
{
    QTest::addColumn<bool>("madeBeforeLinkLoss");
    QTest::addColumn<bool>("linkBack");
    QTest::addColumn<bool>("rowsShown");
    QTest::newRow("made while the link is up") << false << true << true;
    QTest::newRow("made while the link is down") << false << false << false;
    QTest::newRow("made before, link lost") << true << false << false;
    QTest::newRow("made before, link lost and back") << true << true << true;
}

void tst_MainWindowFrame::quickSelectMadeOnFirstUseWithTheMenusModes()
{
    QFETCH(bool, madeBeforeLinkLoss);
    QFETCH(bool, linkBack);
    QFETCH(bool, rowsShown);

    MainWindowFixture f;
    MainWindow *w = f.window();
    f.identify(kModes);
    // The link comes up: the menus are built, the quick-select menu is not.
    w->communicationDown(false);
    QVERIFY(w->findChildren<QuickSelectDlg *>().isEmpty());
    QuickSelectDlg *early = nullptr;
    if (madeBeforeLinkLoss) {
        early = w->quickSelectDlg();
        // Makes sure that there are rows to lose, or the check for an empty list after the link is
        // gone would prove nothing.
        QVERIFY(early->list()->count() > 0);
    }
    w->communicationDown(true);
    if (early)
        QCOMPARE(early->list()->count(), 0);
    if (linkBack)
        w->communicationDown(false);

    // Made here at the latest. In the rows without an early dialog it must pick up the present
    // state of the link, although it did not exist when the link changed.
    QuickSelectDlg *dialog = w->quickSelectDlg();
    QCOMPARE(w->quickSelectDlg(), dialog);
    QCOMPARE(w->findChildren<QuickSelectDlg *>().size(), 1);
    // Losing the link empties the menu but must not replace the dialog.
    if (early)
        QCOMPARE(dialog, early);
    QCOMPARE(dialog->list()->count() > 0, rowsShown);
    if (rowsShown) {
        // The same rows as a menu given the table directly.
        QuickSelectDlg reference(nullptr);
        reference.setOperatingModes(OperatingModes::instance());
        // The counts are compared first, so that item(row) exists on both sides in the loop.
        QCOMPARE(dialog->list()->count(), reference.list()->count());
        for (int row = 0; row < reference.list()->count(); ++row)
            QCOMPARE(dialog->list()->item(row)->text(), reference.list()->item(row)->text());
    }
}

void tst_MainWindowFrame::historyMenuRequestsLeaveThroughTheWindow()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    // The history menu is made when first asked for, once, the device's own.
    QVERIFY(w->findChildren<HistoryDlg *>().isEmpty());
    HistoryDlg *made = w->historyDlg();
    MeasurementHistoryDlg *history = w->measurementHistoryDlg();
    QVERIFY(history);
    // Two accessors, one object: the cast to the base class gives both sides the same type for the
    // comparison.
    QCOMPARE(static_cast<HistoryDlg *>(history), made);
    QCOMPARE(w->historyDlg(), made);
    QCOMPARE(w->findChildren<HistoryDlg *>().size(), 1);

    QSignalSpy copyAll(w, &MainWindow::copyAllMeasurements);
    QSignalSpy deleteAll(w, &MainWindow::deleteAllMeasurements);
    QSignalSpy update(w, &MainWindow::updateHistoryData);
    QSignalSpy comment(w, &MainWindow::changeMeasurementComment);
    QSignalSpy copy(w, &MainWindow::copyMeasurements);
    QSignalSpy remove(w, &MainWindow::deleteMeasurements);
    // The signals are emitted on the dialog by hand, so the test covers only the relay from the
    // dialog to the window. Empty lists are enough for that, as the last two are merely counted.
    emit history->copyAllMeasurementsRequested();
    emit history->deleteAllMeasurementsRequested();
    emit history->updateHistoryData(QStringLiteral("/mnt/mmc/20260101"));
    emit history->changeMeasurementComment(QStringLiteral("a.vlf"), QStringLiteral("note"));
    emit history->copyMeasurements({});
    emit history->deleteMeasurements({});
    QCOMPARE(copyAll.count(), 1);
    QCOMPARE(deleteAll.count(), 1);
    // value(0) gives an empty default if the signal never came, so a missing relay fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(update.value(0).value(0).toString(), QStringLiteral("/mnt/mmc/20260101"));
    QCOMPARE(comment.value(0).value(1).toString(), QStringLiteral("note"));
    QCOMPARE(copy.count(), 1);
    QCOMPARE(remove.count(), 1);
}

void tst_MainWindowFrame::historyRowsFillTheHistoryTable()
{
    MeasurementHistoryModel table(nullptr, MeasurementHistoryModel::AppendEntries);
    RowsKeeper keeper;
    // The feed stands between the store and the table: it passes rows on to both and answers
    // questions such as the serial number through the keeper. Declared last, it is destroyed
    // before the two objects it points to.
    HistoryModelFeed feed(&keeper, &table);
    QCOMPARE(feed.getSerialNumber(), QStringLiteral("42"));

    // From the GUI thread: at once.
    feed.insertHistoryRows({historyRow("/card/a.vlf"), historyRow("/card/b.vlf")});
    // Compared without running the event loop, so this fails if the rows are merely queued.
    QCOMPARE(tablePaths(&table), (QStringList {"/card/a.vlf", "/card/b.vlf"}));
    QCOMPARE(keeper.rows.size(), 2);

    // From the store's worker: queued into the table's thread, in order.
    QThread *worker = QThread::create([&feed] {
        // The clear has to reach the table before the insert. In the wrong order the table would
        // end up empty, and if the clear were lost it would still hold the two earlier rows.
        feed.clearHistoryRows();
        feed.insertHistoryRows({historyRow("/card/c.vlf")});
    });
    worker->start();
    // wait() blocks this thread without running its event loop, so the queued calls reach the
    // table only in the check further down. A handover that waited for this thread would not
    // finish, and the time limit would turn that into a failure.
    QVERIFY(worker->wait(60000));
    // QThread::create() leaves ownership with the caller, and a thread must have finished before
    // it is deleted.
    delete worker;
    QTRY_COMPARE_WITH_TIMEOUT(tablePaths(&table), QStringList {"/card/c.vlf"}, 10000);
    QCOMPARE(keeper.rows.size(), 1);
}

// The moc file included after this is needed because the class with Q_OBJECT is defined in this
// source file and not in a header; without it the class's meta-object code would be missing.
CORVANE_GUI_TEST_MAIN(tst_MainWindowFrame)
#include "tst_mainwindowframe.moc"
