/*
 * Checks the labels beside and behind the chart, first alone and then inside a main window fed
 * with samples and records. Values arrive as millivolts, nanoamperes and milliseconds and must
 * come out as formatted rows, curve points and a voltage bar. Row texts can be written at once or
 * forced, which blanks the row and fills it from a timer, so such texts are awaited and not
 * compared directly. The last tests feed the data model from another thread, to show that queued
 * values keep the order and the settings they were announced with.
 */
#include "ChartLabel.h"
#include "EvaluationModel.h"
#include "MainWindowFixture.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"
#include "ParamLabel.h"
#include "PhaseSelectDlg.h"
#include "PlotChart.h"
#include "ResidVoltage.h"
#include "TestData.h"
#include "ValueTexts.h"
#include "ValuesModel.h"
#include "VanuParamLabel.h"
#include "VanuTextLabel.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QtTest>

using MainScreenTest::MainWindowFixture;
using Row = MeasurementValuesLabel::Row;

// Needed before the enum can be a test data column; Qt derives the metatype of QList<Row> from it.
Q_DECLARE_METATYPE(Row)

namespace {

// Counts the keys that reach it.
class KeyCounter : public QWidget
{
public:
    int keys = 0;

protected:
    // Does not call the base class, so the event stays accepted and goes no further up. With this
    // widget as parent, the count tells how many keys its child let through.
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// Asks whether the row would be visible if its panel were. This works for labels that are never
// put on the screen, and it ignores whether the panel itself is hidden.
bool shown(const MeasurementValuesLabel &label, Row row)
{
    return label.row(row)->isVisibleTo(label.rowsPanel());
}

QString text(const MeasurementValuesLabel &label, Row row)
{
    return label.row(row)->text();
}

// Accepts every phase selection while it exists; cancels other modal dialogs.
struct PhaseCloser
{
    // Entering a mode can open modal dialogs whose own event loops block the caller. The timer
    // keeps firing inside those loops and answers the dialogs from there. The window must outlive
    // this object, as the handler keeps a plain pointer to it.
    explicit PhaseCloser(MainWindow *window)
    {
        QObject::connect(&timer, &QTimer::timeout, [window] {
            PhaseSelectDlg *dialog = window->phaseSelectDlg();
            QWidget *modal = QApplication::activeModalWidget();
            // The accept is queued so that the timer's handler has returned by then. Qt does not
            // fire a timer again while its handler still runs, so a dialog opened from within
            // accept() would otherwise wait with nobody to cancel it.
            if (dialog->isVisible() && modal == dialog) // accepted outside this timer's call
                QMetaObject::invokeMethod(
                        dialog,
                        [dialog] {
                            // Several ticks can queue this call before the first one runs; by then
                            // the dialog may be closed already, so it is asked again.
                            if (dialog->isVisible())
                                dialog->accept();
                        },
                        Qt::QueuedConnection);
            else if (auto *other = qobject_cast<QDialog *>(modal))
                other->reject(); // choices that follow the phase selection
        });
        timer.start(5);
    }
    QTimer timer;
};

// Brings the data model and the window into a mode as an operator would, with the dialogs on the
// way answered by the closer. A failed comparison at the end returns from this helper only; the
// calling test runs on.
void enterMode(MainWindowFixture &f, int mode)
{
    // Must exist before the mode changes and until the pending events have run, or a modal dialog
    // would block the test.
    PhaseCloser closer(f.window());
    f.identify({16, 17, 18, 20, 21, 22, 23, 32});
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    TestControl::runPending();
    QCOMPARE(int(f.dm().getOperatingMode()), mode);
}

stMeasurementValues sample(quint32 elapsed, qint32 mV, qint64 nA)
{
    stMeasurementValues v;
    v.elapsedTime = elapsed;
    v.voltage = mV;
    v.current = nA;
    return v;
}

// Fills a periodic record; the remaining fields keep their defaults.
stPeriodicMeasurementValues record(qint32 mV, qint64 nA, quint32 tanDelta, quint32 position)
{
    stPeriodicMeasurementValues p;
    p.voltage = mV;
    p.current = nA;
    p.tanDelta = tanDelta;
    // The field named time carries the record's position, which the charts use as the x value
    // outside the step test.
    p.time = position;
    return p;
}

int points(MainWindow *w, int curve)
{
    return int(w->chartLabel()->chart()->data(curve)->size());
}

// Runs work in a thread of its own, as the test sequence feeds the data
// model, and returns once it is done: what it announced waits in this
// thread's event queue, unseen by the screen yet.
void inAnotherThread(const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    // wait() blocks this thread without running its event loop, so whatever the work queued for
    // the screen is still undelivered on return. A failure here returns from the helper only.
    QVERIFY(thread->wait(30000));
}

} // namespace

// Qt Test runs a slot whose name ends in _data first and then calls its partner once for each row
// that was added.
class tst_Labels : public QObject
{
    Q_OBJECT
private slots:
    void paramLabelLines();
    void paramLabelBreaksLongTitles_data();
    void paramLabelBreaksLongTitles();
    void chartLabelShowType_data();
    void chartLabelShowType();
    void chartLabelInput();
    void chartLabelMakesItsPartsOnFirstUse();
    void chartLabelReplacesModels();
    void valueRowsPerMode_data();
    void valueRowsPerMode();
    void rowWriters_data();
    void rowWriters();
    void forcedWriteBlanksTheRowFirst();
    void newestTextWins();
    void displayModeAndTimePicture();
    void paramsColumn();
    void liveSamplesFeedTheScreen_data();
    void liveSamplesFeedTheScreen();
    void remoteSamplesReachOnlyTheVoltageDisplay();
    void periodicRecords_data();
    void periodicRecords();
    void samplesTakeTheTestTimeAnnouncedBeforeThem();
    void recordsQueuedBeforeTheScreenRuns();
};

void tst_Labels::paramLabelLines()
{
    // The label is never shown, so visibility is asked relative to it with isVisibleTo();
    // isVisible() would be false throughout.
    ParamLabel label(nullptr);
    label.setBottomText(QStringLiteral("VlfRect+"));
    label.setTopText(QStringLiteral("upper"));
    QCOMPARE(label.bottomText(), QStringLiteral("VlfRect+"));
    QVERIFY(label.bottomLine()->isVisibleTo(&label));
    // An empty text hides the line and keeps what it showed.
    label.setTopText(QString());
    QVERIFY(!label.topLine()->isVisibleTo(&label));
    QCOMPARE(label.topText(), QStringLiteral("upper"));
    // clear() empties both and leaves their visibility.
    label.clear();
    QVERIFY(label.bottomText().isEmpty());
    QVERIFY(label.topText().isEmpty());
    QVERIFY(label.bottomLine()->isVisibleTo(&label));
    QVERIFY(!label.topLine()->isVisibleTo(&label));
}

void tst_Labels::paramLabelBreaksLongTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << "DC-"
                          << "DC-";
    // 24 characters with blanks at index 6 and 12. The middle is 12, so the second blank wins and
    // the line break takes its place.
    QTest::newRow("at the blank nearest the middle") << "Sheath fault pinpointing"
                                                     << "Sheath fault\npinpointing";
    // The hyphen at index 10 lies nearer the middle of the 22 characters than the blank at 3.
    // Unlike a blank it is kept, and the line break follows it.
    QTest::newRow("after the hyphen") << "VLF cosine-rectangular"
                                      << "VLF cosine-\nrectangular";
    // Neither blank nor hyphen: the title comes back unchanged although it is wider than the line.
    QTest::newRow("no place to break") << "Pinpointingpinpointing"
                                       << "Pinpointingpinpointing";
}

// The width of 13 characters of a fixed-pitch font: one line holds "DC-",
// not the long names.
void tst_Labels::paramLabelBreaksLongTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(16);
    // Measured with the font in use, not given in pixels, so the limit stays at 13 characters
    // whatever the screen's resolution.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Sheath fault "));
    QCOMPARE(ParamLabel::brokenText(title, font, width), shown);
}

void tst_Labels::chartLabelShowType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("chart");
    QTest::addColumn<QString>("model"); // what the table shows afterwards
    QTest::newRow("chart") << 0 << true << "before";
    QTest::newRow("values") << 1 << false << "values";
    QTest::newRow("evaluation") << 2 << false << "evaluation";
    // An unknown type still hides the chart and shows the table, but leaves the table with the
    // model it had.
    QTest::newRow("unknown") << 3 << false << "before";
}

void tst_Labels::chartLabelShowType()
{
    QFETCH(int, type);
    QFETCH(bool, chart);
    QFETCH(QString, model);
    ChartLabel label(nullptr);
    auto *values = new QStandardItemModel(2, 2);
    label.setValuesModel(values);
    label.createEvaluationModel(TanDelta::evaluation::IEEE2013);
    // A third model goes on the table first, so a type that sets no model can be told from one
    // that sets the values or evaluation model.
    QStandardItemModel before;
    label.table()->setModel(&before);

    // Has to be announced before the call. Qt Test also fails the test when an announced message
    // never comes, so this checks the warning as well.
    if (type == 3)
        QTest::ignoreMessage(QtWarningMsg, "[ChartLabel::showType] UNKNOWN type:3");
    label.showType(type);
    QCOMPARE(label.chart()->isVisibleTo(&label), chart);
    QCOMPARE(label.isTableVisible(), !chart);
    // The data rows name the models by text, because the objects exist only once the test runs.
    const QMap<QString, QAbstractItemModel *> models {
            {"before", &before}, {"values", values}, {"evaluation", label.evaluationModel()}};
    QCOMPARE(label.table()->model(), models.value(model));
    label.hideAll();
    QVERIFY(!label.chart()->isVisibleTo(&label));
    QVERIFY(!label.isTableVisible());
}

// Chart and table are made when first shown or asked for, once each; a
// label shown before either was chosen shows both, as when made up front.
void tst_Labels::chartLabelMakesItsPartsOnFirstUse()
{
    {
        QWidget window;
        auto *label = new ChartLabel(&window);
        // Looked up with findChildren() because chart() and table() would make the missing part
        // themselves.
        QVERIFY(label->findChildren<PlotChart *>().isEmpty());
        QVERIFY(label->findChildren<QTableView *>().isEmpty());
        window.show();
        QVERIFY(label->chart()->isVisible());
        QVERIFY(label->table()->isVisible());
        QCOMPARE(label->findChildren<PlotChart *>().size(), 1);
    }
    ChartLabel label(nullptr);
    // Hiding comes before either part exists and must not create them. The choice is still
    // remembered: the table stays unmade when only the chart is chosen below.
    label.hideAll();
    QVERIFY(label.findChildren<PlotChart *>().isEmpty());
    label.showType(0);
    QCOMPARE(label.findChildren<PlotChart *>().size(), 1);
    QVERIFY(label.chart()->isVisibleTo(&label));
    QVERIFY(label.findChildren<QTableView *>().isEmpty());
    QVERIFY(!label.isTableVisible());
    label.setValuesModel(new QStandardItemModel(2, 2));
    label.showType(1);
    QTableView *table = label.table();
    QCOMPARE(label.findChildren<QTableView *>().size(), 1);
    QVERIFY(label.isTableVisible());
    QCOMPARE(table->model(), label.valuesModel());
    QVERIFY(!label.chart()->isVisibleTo(&label));
    label.showType(0);
    QVERIFY(!label.isTableVisible());
    // Switching back hides the table without deleting it, so the pointer taken before still holds
    // and no second table appears.
    QCOMPARE(label.table(), table);
    QCOMPARE(label.findChildren<QTableView *>().size(), 1);
    QCOMPARE(label.findChildren<PlotChart *>().size(), 1);
}

void tst_Labels::chartLabelInput()
{
    KeyCounter parent;
    auto *label = new ChartLabel(&parent);
    // Return, Enter and a left click each raise the one signal. The other keys raise nothing, and
    // they must not reach the parent either.
    QSignalSpy input(label, &ChartLabel::handleUserInput);
    QTest::keyClick(label, Qt::Key_Return);
    QTest::keyClick(label, Qt::Key_Enter);
    QCOMPARE(input.count(), 2);
    for (int key : {Qt::Key_A, Qt::Key_Left, Qt::Key_Escape, Qt::Key_PageUp})
        QTest::keyClick(label, Qt::Key(key));
    QCOMPARE(input.count(), 2);
    // A key event that a widget ignores is offered to its parent, so a count of 0 shows that the
    // label accepted them all.
    QCOMPARE(parent.keys, 0); // consumed, not passed on
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(input.count(), 3);
}

void tst_Labels::chartLabelReplacesModels()
{
    ChartLabel label(nullptr);
    // A QPointer turns null when its object is deleted, which makes the moment of deletion visible
    // to the test.
    QPointer<QAbstractItemModel> first = new QStandardItemModel;
    label.setValuesModel(first);
    // Setting a model hands it to the label, which becomes its parent; the caller must not delete
    // it.
    QCOMPARE(first->parent(), &label);
    label.setValuesModel(new QStandardItemModel);
    QVERIFY(first); // a table may still show it until the event loop runs
    QTRY_VERIFY(!first);

    label.createEvaluationModel(TanDelta::evaluation::IEEE2001);
    QPointer<QAbstractItemModel> evaluation = label.evaluationModel();
    QCOMPARE(evaluation->parent(), &label);
    label.createEvaluationModel(TanDelta::evaluation::IEEE2013);
    // Creating another evaluation model disposes of the previous one in the same way; waiting runs
    // the event loop that this needs.
    QTRY_VERIFY(!evaluation);
    QVERIFY(label.evaluationModel());
}

void tst_Labels::valueRowsPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<Row>>("rows");
    using M = MeasurementValuesLabel;
    QTest::newRow("16") << 16 << QList<Row> {M::NominalVoltageRow, M::LeakageCurrentRow};
    QTest::newRow("17") << 17 << QList<Row> {M::NominalVoltageRow, M::LeakageCurrentRow};
    QTest::newRow("18") << 18 << QList<Row> {M::LeakageCurrentRow};
    QTest::newRow("20") << 20 << QList<Row> {M::LeakageCurrentRow};
    QTest::newRow("21") << 21 << QList<Row> {M::RmsVoltageRow, M::RmsCurrentRow};
    QTest::newRow("22") << 22 << QList<Row> {M::TanDeltaRow};
    QTest::newRow("23") << 23 << QList<Row> {M::RmsVoltageRow, M::RmsCurrentRow, M::TanDeltaRow};
    QTest::newRow("32") << 32 << QList<Row> {M::NominalVoltageRow};
    // A mode without value rows is the one case that switches the display off.
    QTest::newRow("19, none") << 19 << QList<Row> {};
}

void tst_Labels::valueRowsPerMode()
{
    QFETCH(int, mode);
    QFETCH(QList<Row>, rows);
    MeasurementValuesLabel label(nullptr);
    label.setDisplayMode(0);
    // The time is set before the mode, so that the time row holds a text which the change either
    // keeps or clears: 61000 ms is 1 minute and 1 second, "01:01".
    label.setTime(61000);
    label.operatingModeChanged(OperatingModes::eOperatingMode(mode));
    // The time row is left out on purpose: no mode lists it, and it is checked separately below.
    for (Row row : {Row::NominalVoltageRow, Row::RmsVoltageRow, Row::RmsCurrentRow,
                    Row::LeakageCurrentRow, Row::TanDeltaRow})
        QCOMPARE(shown(label, row), rows.contains(row));
    if (rows.isEmpty()) {
        // No rows: display mode 2, everything cleared.
        QCOMPARE(label.displayMode(), 2);
        QVERIFY(!label.rowsPanel()->isVisibleTo(&label));
        QVERIFY(text(label, Row::TimeRow).isEmpty());
    } else {
        QVERIFY(shown(label, Row::TimeRow)); // the time row keeps its state
        QCOMPARE(text(label, Row::TimeRow), QStringLiteral("01:01"));
    }
}

void tst_Labels::rowWriters_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("text"); // empty: the row is hidden
    using M = MeasurementValuesLabel;
    // 59500 ms is 59.5 s, which rounds up to 60 s and carries into the minutes.
    QTest::newRow("time rounds to seconds") << "time" << qint64(59500) << M::TimeRow << "01:00";
    // 7500000 ms is 7500 s or 125 minutes; the minutes run on past 59 and no hours are split off.
    QTest::newRow("time unlimited minutes") << "time" << qint64(7500000) << M::TimeRow << "125:00";
    QTest::newRow("time 0 hides") << "time" << qint64(0) << M::TimeRow << "";
    // 12345678 mV is 12.345678 kV, cut to one decimal. The number is padded to five characters,
    // which gives one leading blank here and two before 9.5.
    QTest::newRow("nominal") << "nominal" << qint64(12345678) << M::NominalVoltageRow << " 12.3 kV";
    QTest::newRow("nominal padded")
            << "nominal" << qint64(9500000) << M::NominalVoltageRow << "  9.5 kV";
    QTest::newRow("rms voltage") << "rmsVoltage" << qint64(9500000) << M::RmsVoltageRow
                                 << "  9.5 kV";
    // 1234567 nA is 1.234567 mA, shown with two decimals.
    QTest::newRow("rms current") << "rmsCurrent" << qint64(1234567) << M::RmsCurrentRow
                                 << " 1.23 mA";
    QTest::newRow("leakage") << "leakage" << qint64(1234567) << M::LeakageCurrentRow << " 1.23 mA";
    QTest::newRow("leakage 0 hides") << "leakage" << qint64(0) << M::LeakageCurrentRow << "";
    QTest::newRow("tan delta") << "tanDelta" << qint64(2500) << M::TanDeltaRow << " 2.5 E-3";
    // 1000000000 marks a record without a tan-delta value, so the row is hidden and no number is
    // shown.
    QTest::newRow("no tan delta hides") << "tanDelta" << qint64(1000000000) << M::TanDeltaRow << "";
}

void tst_Labels::rowWriters()
{
    QFETCH(QString, writer);
    QFETCH(qint64, value);
    QFETCH(Row, row);
    QFETCH(QString, text);
    MainWindowFixture f; // the tan-delta text reads the data model's decimals
    f.identify({22});
    MeasurementValuesLabel label(nullptr);
    label.setDisplayMode(0);
    // Shortens the pause between blanking a row and filling it, so the cases that wait for a text
    // finish quickly.
    label.setForcedWriteDelay(1);
    label.operatingModeChanged(OperatingModes::OM_VWDTest);
    // Shown whatever the mode chose, so that in the hiding cases it is the writer that hides the
    // row.
    label.row(row)->show();
    if (writer == "time")
        label.setTime(quint32(value));
    else if (writer == "nominal")
        label.setNominalVoltage(value, false);
    else if (writer == "rmsVoltage")
        label.setRmsVoltage(value);
    else if (writer == "rmsCurrent")
        label.setRmsCurrent(value);
    else if (writer == "leakage")
        label.setLeakageCurrent(value, false);
    else if (writer == "tanDelta")
        label.setTanDelta(int(value));
    // Visibility has to change within the call itself, whereas the text may come later from the
    // row's timer and is waited for.
    QCOMPARE(shown(label, row), !text.isEmpty());
    if (!text.isEmpty())
        QTRY_COMPARE(::text(label, row), text);
}

void tst_Labels::forcedWriteBlanksTheRowFirst()
{
    MeasurementValuesLabel label(nullptr);
    const Row row = Row::RmsVoltageRow;
    label.updateRow(row, QStringLiteral("  9.5 kV"), false);
    QCOMPARE(text(label, row), QStringLiteral("  9.5 kV"));

    // The same text again, forced: the row stands blank, then shows it. No
    // event is handled inside the write (a nested loop would run this).
    bool eventRan = false;
    // Serves as a detector: any event loop run inside updateRow() would fire this timer and set
    // the flag.
    QTimer::singleShot(0, &label, [&eventRan] { eventRan = true; });
    label.updateRow(row, QStringLiteral("  9.5 kV"), true);
    QVERIFY(!eventRan);
    QVERIFY(text(label, row).isEmpty());
    QVERIFY(label.rowTimer(row)->isActive());
    // 100 ms is the pause when setForcedWriteDelay() was not called.
    QCOMPARE(label.rowTimer(row)->interval(), 100);
    QVERIFY(label.rowTimer(row)->isSingleShot());
    QTRY_COMPARE(text(label, row), QStringLiteral("  9.5 kV"));
    QVERIFY(!label.rowTimer(row)->isActive());

    // Not forced and unchanged: nothing is written.
    label.updateRow(row, QStringLiteral("  9.5 kV"), false);
    QCOMPARE(text(label, row), QStringLiteral("  9.5 kV"));
    QVERIFY(!label.rowTimer(row)->isActive());

    // Each row waits on its own timer.
    label.updateRow(Row::RmsCurrentRow, QStringLiteral(" 1.00 mA"), true);
    // With a shared timer, the second row's write would disturb the first. Here the first keeps
    // its text and its timer stays idle.
    QVERIFY(label.rowTimer(Row::RmsCurrentRow)->isActive());
    QVERIFY(!label.rowTimer(row)->isActive());
    QCOMPARE(text(label, row), QStringLiteral("  9.5 kV"));
    QTRY_COMPARE(text(label, Row::RmsCurrentRow), QStringLiteral(" 1.00 mA"));
}

void tst_Labels::newestTextWins()
{
    MeasurementValuesLabel label(nullptr);
    const Row row = Row::TanDeltaRow;

    // Two forced writes before the row's timer ran: only the newer one is
    // written, once.
    label.updateRow(row, QStringLiteral(" 1.0"), true);
    label.updateRow(row, QStringLiteral(" 2.0"), true);
    // Still blank after both calls: the second replaced the waiting text and did not write the
    // first one out.
    QVERIFY(text(label, row).isEmpty());
    QTRY_COMPARE(text(label, row), QStringLiteral(" 2.0"));
    QVERIFY(!label.rowTimer(row)->isActive());

    // A plain write after a forced one still waiting: the plain one shows at
    // once and the waiting text never comes.
    label.updateRow(row, QStringLiteral(" 3.0"), true);
    label.updateRow(row, QStringLiteral(" 4.0"), false);
    QCOMPARE(text(label, row), QStringLiteral(" 4.0"));
    // The timer must be stopped, not just overtaken; left running, it would later put " 3.0" over
    // " 4.0".
    QVERIFY(!label.rowTimer(row)->isActive());

    // Clearing the rows drops a waiting text too.
    label.updateRow(row, QStringLiteral(" 5.0"), true);
    label.clearRows();
    // A timer still active here would fill the row again after it was cleared.
    QVERIFY(!label.rowTimer(row)->isActive());
    QVERIFY(text(label, row).isEmpty());
}

void tst_Labels::displayModeAndTimePicture()
{
    MeasurementValuesLabel label(nullptr);
    // A new label starts in mode 2, with the panel hidden; mode 0 shows it. Going back to 2 also
    // empties the rows, so the old time is gone.
    QCOMPARE(label.displayMode(), 2);
    label.setDisplayMode(0);
    QVERIFY(label.rowsPanel()->isVisibleTo(&label));
    label.setTime(5000);
    label.setDisplayMode(2);
    QVERIFY(!label.rowsPanel()->isVisibleTo(&label));
    QVERIFY(text(label, Row::TimeRow).isEmpty());
    label.setDisplayMode(7); // kept, nothing else
    QCOMPARE(label.displayMode(), 7);

    // Pairs of a kind and the picture id expected for it. Only 0 and 1 have pictures of their own;
    // 2, 5 and the negative kind all get 25.
    const QVector<QPair<int, int>> pictures {{0, 1}, {1, 9}, {2, 25}, {5, 25}, {-1, 25}};
    for (const auto &kind : pictures) {
        label.setTimeIcon(kind.first);
        QCOMPARE(label.row(Row::TimeRow)->parameterId(), kind.second);
    }
}

void tst_Labels::paramsColumn()
{
    MeasurementParamsLabel label(nullptr);
    // Everything is hidden first, so the visibility checks below show that each setter brings back
    // its own row.
    label.hideAll();
    label.setCapacitance(0);
    // A value under the smallest one displayed appears as a bound, not as a rounded number.
    label.setResistance(500);
    // The value is in thousandths of a hertz: 667 gives 0.67 after rounding, and 100 gives 0.1
    // without a trailing zero. The flag chooses the colour, green for true and black for false.
    label.setFrequency(667, true);
    QCOMPARE(label.capacitanceRow()->text(), formatCapacitance(0));
    QVERIFY(label.capacitanceRow()->text().startsWith(QLatin1String("<1 n")));
    QCOMPARE(label.resistanceRow()->text(), QStringLiteral("<1.00 M\u2126"));
    QCOMPARE(label.frequencyRow()->text(), QStringLiteral("0.67 Hz"));
    QCOMPARE(label.frequencyRow()->palette().color(QPalette::WindowText), QColor(0, 130, 0));
    label.setFrequency(100, false);
    QCOMPARE(label.frequencyRow()->text(), QStringLiteral("0.1 Hz"));
    QCOMPARE(label.frequencyRow()->palette().color(QPalette::WindowText), QColor(Qt::black));
    for (VanuParamLabelBase *row :
         {label.resistanceRow(), label.capacitanceRow(), label.frequencyRow()})
        QVERIFY(row->isVisibleTo(&label));
    QCOMPARE(label.resistanceRow()->parameterId(), 11);
    QCOMPARE(label.capacitanceRow()->parameterId(), 10);
    QCOMPARE(label.frequencyRow()->parameterId(), 3);
    label.hideAll();
    QVERIFY(!label.frequencyRow()->isVisibleTo(&label));
}

void tst_Labels::liveSamplesFeedTheScreen_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("testTime");
    QTest::addColumn<quint32>("elapsed");
    QTest::addColumn<QString>("time"); // empty: time row hidden
    QTest::addColumn<QString>("leakage");
    // 60000 - 59400 leaves 600 ms, which rounds up to one second.
    QTest::newRow("remaining") << 20 << qint64(60000) << quint32(59400) << "00:01"
                               << " 0.00 mA";
    QTest::newRow("time up") << 20 << qint64(60000) << quint32(60000) << ""
                             << " 0.00 mA";
    // 1000 ms past the end. The difference must count as nothing left; taken as an unsigned number
    // it would show a huge time.
    QTest::newRow("past the time") << 20 << qint64(60000) << quint32(61000) << ""
                                   << " 0.00 mA";
    // A test time of 0 means no limit, so the elapsed 59500 ms are shown instead of a remainder.
    QTest::newRow("no test time counts up") << 20 << qint64(0) << quint32(59500) << "01:00"
                                            << " 0.00 mA";
    QTest::newRow("no leakage outside 18 and 20") << 21 << qint64(0) << quint32(59500) << "01:00"
                                                  << "";
}

void tst_Labels::liveSamplesFeedTheScreen()
{
    QFETCH(int, mode);
    QFETCH(qint64, testTime);
    QFETCH(quint32, elapsed);
    QFETCH(QString, time);
    QFETCH(QString, leakage);
    MainWindowFixture f;
    MainWindow *w = f.window();
    enterMode(f, mode);
    stTestTime effective;
    effective.milliseconds = testTime;
    // Set before the samples, since each sample is reckoned against the test time in force when it
    // is announced.
    f.dm().runValues()->setEffectiveTestTime(effective);
    MeasurementValuesLabel *values = w->valuesLabel();
    values->setDisplayMode(0);
    values->setTime(1000); // "00:01" shown before
    // Hidden beforehand, so a visible row later proves that a sample wrote it. The 4500 nA used
    // below round to 0.00 mA but are not 0, and only 0 hides the row.
    values->row(Row::LeakageCurrentRow)->hide();

    // The first sample goes to the chart and the voltage bar only.
    w->updateMeasurementValues(sample(elapsed, 12345678, 4500));
    QCOMPARE(text(*values, Row::TimeRow), QStringLiteral("00:01"));
    QCOMPARE(points(w, PlotChart::VoltageCurve), 1);
    // The bar works in whole volts: 12345678 mV is 12345.678 V, rounded to 12346.
    QCOMPARE(w->residVoltage()->voltage(), 12346);

    // The second writes the column.
    w->updateMeasurementValues(sample(elapsed, -1500, 4500));
    QCOMPARE(points(w, PlotChart::VoltageCurve), 2);
    // A negative half volt, -1.5 V: the bar must round it exactly as chartVolts() does.
    QCOMPARE(w->residVoltage()->voltage(), chartVolts(-1500));
    QCOMPARE(shown(*values, Row::TimeRow), !time.isEmpty());
    if (!time.isEmpty())
        QCOMPARE(text(*values, Row::TimeRow), time);
    QCOMPARE(shown(*values, Row::LeakageCurrentRow), !leakage.isEmpty());
    if (!leakage.isEmpty())
        QTRY_COMPARE(text(*values, Row::LeakageCurrentRow), QStringLiteral(" 0.00 mA"));

    // The third does not.
    w->updateMeasurementValues(sample(elapsed - 30000, 0, 0));
    // The elapsed time is 30 s shorter, so a write would change the text visibly: in the first
    // case 30600 ms would be left, "00:31". A hidden row still holds the "00:01" set at the start.
    QCOMPARE(text(*values, Row::TimeRow), time.isEmpty() ? QStringLiteral("00:01") : time);
}

void tst_Labels::remoteSamplesReachOnlyTheVoltageDisplay()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    enterMode(f, 20);
    w->valuesLabel()->setDisplayMode(0);
    // Switched on only after the mode was entered, so the window is fully set up for the mode and
    // the silence below is due to remote control alone.
    w->remoteControlled(true);
    // Four samples, because the values column is written on every second one; fewer than two could
    // leave it empty even without remote control.
    for (int i = 0; i < 4; ++i)
        w->updateMeasurementValues(sample(5000, 10000000, 2000000));
    w->updatePeriodicMeasurementValues(record(10000000, 2000000, 3000, 4000), 1);
    QCOMPARE(points(w, PlotChart::VoltageCurve), 0);
    QCOMPARE(points(w, PlotChart::LeakageCurve), 0);
    // The voltage at the cable shows whoever controls the device.
    QCOMPARE(w->residVoltage()->voltage(), 10000);
    QVERIFY(text(*w->valuesLabel(), Row::TimeRow).isEmpty());
    QVERIFY(text(*w->valuesLabel(), Row::LeakageCurrentRow).isEmpty());
}

void tst_Labels::periodicRecords_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("showTanD");
    QTest::addColumn<quint32>("tanDelta");
    QTest::addColumn<quint32>("position");
    QTest::addColumn<QStringList>("texts");   // nominal, rms U, rms I, leakage, tan delta
    QTest::addColumn<QVector<int>>("points"); // leakage curve, tan-delta curve
    // The running index the record brings, and where its tan-delta value is
    // charted: at its position, in the step test at that index.
    QTest::addColumn<int>("tanDeltaCount");
    QTest::addColumn<int>("chartX"); // -1: not charted
    QTest::newRow("leakage with position")
            << 16 << false << 1000000000u << 4000u
            << QStringList {" 12.3 kV", "", "", " 1.23 mA", ""} << QVector<int> {1, 0} << 3 << -1;
    // A position of 0 keeps the point off the curve, while the row texts are written as usual.
    QTest::newRow("leakage at 0 not charted")
            << 17 << false << 1000000000u << 0u << QStringList {" 12.3 kV", "", "", " 1.23 mA", ""}
            << QVector<int> {0, 0} << 3 << -1;
    // The record does carry a tan-delta value; with the setting off, this mode neither writes nor
    // charts it.
    QTest::newRow("wavor without tan delta display")
            << 21 << false << 2500u << 4000u << QStringList {"", " 12.3 kV", " 1.23 mA", "", ""}
            << QVector<int> {0, 0} << 3 << -1;
    QTest::newRow("wavor with tan delta display")
            << 21 << true << 2500u << 4000u
            << QStringList {"", " 12.3 kV", " 1.23 mA", "", " 2.5 E-3"} << QVector<int> {0, 1} << 3
            << 4000;
    QTest::newRow("VWD") << 23 << false << 2500u << 4000u
                         << QStringList {"", " 12.3 kV", " 1.23 mA", "", " 2.5 E-3"}
                         << QVector<int> {0, 1} << 3 << 4000;
    QTest::newRow("VWD without a value")
            << 23 << false << 1000000000u << 4000u
            << QStringList {"", " 12.3 kV", " 1.23 mA", "", ""} << QVector<int> {0, 0} << 3 << -1;
    // The same position of 4000 as above, yet the point lies at x = 3, the running index passed
    // along with the record.
    QTest::newRow("step test") << 22 << false << 2500u << 4000u
                               << QStringList {"", " 12.3 kV", " 1.23 mA", "", " 2.5 E-3"}
                               << QVector<int> {0, 1} << 3 << 3;
}

void tst_Labels::periodicRecords()
{
    QFETCH(int, mode);
    QFETCH(bool, showTanD);
    QFETCH(quint32, tanDelta);
    QFETCH(quint32, position);
    QFETCH(QStringList, texts);
    QFETCH(QVector<int>, points);
    QFETCH(int, tanDeltaCount);
    QFETCH(int, chartX);
    // The setting is handed to the fixture's constructor, so it is in place before the mode is
    // entered.
    MainWindowFixture f({{QStringLiteral("/Settings/ShowTanD"), showTanD}});
    MainWindow *w = f.window();
    enterMode(f, mode);
    MeasurementValuesLabel *values = w->valuesLabel();
    values->setForcedWriteDelay(1);
    values->setDisplayMode(0);

    w->updatePeriodicMeasurementValues(record(12345678, 1234567, tanDelta, position),
                                       tanDeltaCount);
    const QList<Row> rows {Row::NominalVoltageRow, Row::RmsVoltageRow, Row::RmsCurrentRow,
                           Row::LeakageCurrentRow, Row::TanDeltaRow};
    // Each text is waited for, because forced writes leave a row blank until its timer runs. Rows
    // that the mode does not use must stay empty.
    for (int i = 0; i < rows.size(); ++i)
        QTRY_COMPARE(text(*values, rows[i]), texts[i]);
    // The leading colons reach the helper function, as the fetched column of the same name hides
    // it here.
    QCOMPARE(::points(w, PlotChart::LeakageCurve), points[0]);
    QCOMPARE(::points(w, PlotChart::TanDeltaCurve), points[1]);
    // With -1 the curve is empty and has no sample 0 to ask for.
    if (chartX >= 0)
        QCOMPARE(w->chartLabel()->chart()->data(PlotChart::TanDeltaCurve)->sample(0).x(),
                 double(chartX));
}

// The test time counts down from the effective test time that the test
// sequence set before the sample: one it sets later (the burning phase's)
// is the later samples' only, also while the screen has not yet shown the
// earlier ones.
void tst_Labels::samplesTakeTheTestTimeAnnouncedBeforeThem()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    enterMode(f, 20);
    MeasurementValuesLabel *values = w->valuesLabel();
    values->setDisplayMode(0);
    DataModell &dm = f.dm();
    inAnotherThread([&dm] {
        stTestTime time;
        time.milliseconds = 60000;
        dm.runValues()->setEffectiveTestTime(time);
        // Sent twice, because only every second sample writes the time row.
        dm.getTestData()->addMeasurementValues(sample(9400, 1000000, 0), false);
        dm.getTestData()->addMeasurementValues(sample(9400, 1000000, 0), false);
        // Changed after the samples were announced but before this thread has handled them. Were
        // the time read on display, 14400 - 9400 would give "00:05".
        time.milliseconds = 14400;
        dm.runValues()->setEffectiveTestTime(time);
    });
    QTRY_COMPARE(points(w, PlotChart::VoltageCurve), 2);
    // 60000 - 9400 leaves 50600 ms, rounded to 51 s: the samples kept the test time they were
    // announced under.
    QCOMPARE(text(*values, Row::TimeRow), QStringLiteral("00:51"));

    // The next samples count down from the new time.
    w->updateMeasurementValues(sample(10000, 1000000, 0));
    w->updateMeasurementValues(sample(10000, 1000000, 0));
    // 14400 - 10000 leaves 4400 ms, which rounds down to 4 s.
    QCOMPARE(text(*values, Row::TimeRow), QStringLiteral("00:04"));
}

// Periodic records that the test data took before the screen ran (and a
// reset for the next phase after them) reach the chart and the values
// table each once, in their order, with their own values and running
// index: nothing is read back from the test data, which by then holds
// none of them.
void tst_Labels::recordsQueuedBeforeTheScreenRuns()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    enterMode(f, 22);
    w->valuesLabel()->setForcedWriteDelay(1);
    w->valuesLabel()->setDisplayMode(0);
    // In this mode the chart label must hold the tan-delta values model; a different kind gives
    // null and ends the test at the next line.
    auto *table = qobject_cast<TanDelta::ValuesModel *>(w->chartLabel()->valuesModel());
    QVERIFY(table);
    // What the table shows each time it announces a change: its newest
    // entry's running number and voltage.
    QList<QPair<int, int>> seen;
    QObject::connect(table, &QAbstractItemModel::dataChanged, table, [table, &seen] {
        TanDelta::ValuesModel::Entry newest;
        // An unused entry has the running number 0. The last used row is kept, which is the newest
        // entry only while the ring has not wrapped round.
        for (int row = 0; row < TanDelta::ValuesModel::RingSize; ++row)
            if (table->entryAt(row).sequence > 0)
                newest = table->entryAt(row);
        seen << qMakePair(newest.sequence, newest.voltage);
    });
    DataModell &dm = f.dm();
    inAnotherThread([&dm] {
        dm.getTestData()->addPeriodicMeasurementValues(record(5000000, 1000, 2500, 1000));
        dm.getTestData()->addPeriodicMeasurementValues(
                record(6000000, 1000, stPeriodicMeasurementValues::NoTanDelta, 2000));
        dm.getTestData()->addPeriodicMeasurementValues(record(7000000, 1000, 2600, 3000));
        dm.getTestData()->addPeriodicMeasurementValues(record(8000000, 1000, 2700, 4000));
        // Empties the test data while the records still wait in the queue, so a screen that read
        // them back from there would find nothing.
        dm.getTestData()->resetTestData();
    });
    QTRY_COMPARE(seen.size(), 4);
    // The second record has no tan-delta value: the table announces a change but gains no entry,
    // so its newest is still number 1 with 5000000 mV. The next two records then take numbers 2
    // and 3.
    QCOMPARE(seen,
             (QList<QPair<int, int>> {{1, 5000000}, {1, 5000000}, {2, 7000000}, {3, 8000000}}));
    const auto *curve = w->chartLabel()->chart()->data(PlotChart::TanDeltaCurve);
    // Four records but three points, at x = 1, 2 and 3: the record without a value uses up no
    // index and leaves no gap.
    QCOMPARE(int(curve->size()), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(curve->sample(size_t(i)).x(), double(i + 1));
    // The row ends on the last record, 8000000 mV, and not on an earlier text that was still
    // waiting for its timer.
    QTRY_COMPARE(text(*w->valuesLabel(), Row::RmsVoltageRow), QStringLiteral("  8.0 kV"));
}

CORVANE_GUI_TEST_MAIN(tst_Labels)
#include "tst_labels.moc"
