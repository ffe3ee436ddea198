// The demonstration device driven by its keys only, as an operator drives it:
// PageUp and PageDown turn the knob, Return pushes it, the arrow keys close
// the side menus. A VlfRect test is chosen from the menus and its phase
// selected. The screens are kept as PNGs for review.
//
// The application is the QApplication, so this program has its own main.

#include "DBBase.h"
#include "DemoDevice.h"
#include "HistoryDlg.h"
#include "KeyOperator.h"
#include "LateAnswers.h"
#include "Logging.h"
#include "LoggingData.h"
#include "MainWindow.h"
#include "TestStateScreens.h"
#include "ChartLabel.h"
#include "MeasurementValuesLabel.h"
#include "NrpParameterSet.h"
#include "NrpValueMapping.h"
#include "OpModeFunctions.h"
#include "SerialInputDlg.h"
#include "ModeMenus.h"
#include "ParamLabel.h"
#include "PhaseSelectDlg.h"
#include "PhaseStateWidget.h"
#include "PlotChart.h"
#include "ResidVoltage.h"
#include "TestPrepareDlg.h"
#include "TopBar.h"
#include "VanuParamLabel.h"
#include "WaitFor.h"

#include <QAbstractItemModel>
#include <QtEndian>
#include <QDate>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace DemoDevice;

namespace {

constexpr int kTestFolder = 2;
constexpr int kVlfTestFolder = 7;
constexpr int kVlfRect = 16;
constexpr int kPhaseL1 = 0x01;

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

// Keeps the screen once what changed last has been painted (keepScreen
// paints it first).
void keepPainted(const QString &name, QWidget *shown = nullptr)
{
    keepScreen(name, shown);
}

// How often the message log holds the text, once every line logged so far
// is in it: the logging thread writes in order, so a marker logged now
// arrives after them.
int messageLogCount(const QString &text)
{
    static int markers = 0;
    const QString marker = QStringLiteral("message log marker %1").arg(++markers);
    logRecord(LL_Warning, "WARN", marker, -1, "TstKeyDriven", "messageLogCount");
    QByteArray listing;
    (void)WaitFor::until(
            "the message log has the marker",
            [&] {
                listing.clear();
                if (DBBase *db = getDBBase())
                    db->exportMessageLog(listing);
                return listing.contains(marker.toUtf8());
            },
            DemoDevice::kWaitMs, [] { QTest::qWait(20); });
    return QString::fromUtf8(listing).count(text);
}

} // namespace

class TstKeyDriven : public QObject
{
    Q_OBJECT

    std::unique_ptr<KeyOperator> m_operator;
    QTranslator m_english;     // the device's English texts
    QList<eAppState> m_states; // the states of the application, in order
    QString statesSeen() const
    {
        QStringList seen;
        for (eAppState state : m_states)
            seen << QString::number(int(state));
        return QStringLiteral("states seen: ") + seen.join(QLatin1Char(' ')) +
               QStringLiteral(", result %1").arg(dm()->getTestResult());
    }

    static QString modePage(const QString &page)
    {
        return QStringLiteral("/Test/VlfTest/VlfRect/") + page + QLatin1Char('/');
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_english.load(QStringLiteral(DEVICE_LANGUAGE_FILE)), DEVICE_LANGUAGE_FILE);
        QCoreApplication::installTranslator(&m_english);
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(window());
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        JogDial *dial = window()->jogDial();
        // A push is a push however slowly the machine turns the events.
        dial->setPressWindow(600000);
        dial->setKnobTickInterval(5);
        m_operator = std::make_unique<KeyOperator>(dial, kWaitMs);
        connect(env().app, &Application::postAppStateChanged, this,
                [this](eAppState, eAppState now) { m_states << now; });
        // What the start-up reports (this device root carries no language
        // file) is acknowledged as the operator does, a push for each.
        QStringList messages;
        QVERIFY(m_operator->acknowledgeMessages(&messages));
        if (!messages.isEmpty())
            qInfo("Acknowledged at start-up: %s", qPrintable(messages.join(QLatin1String(", "))));
        // The mode menus come with the first Idle state the screen sees.
        QVERIFY(m_operator->waitFor([this] { return m_operator->entries().contains("Test"); }));
    }

    void cleanupTestCase()
    {
        m_operator.reset();
        QCoreApplication::removeTranslator(&m_english);
    }

    // A demonstration has no GPIO lines by design: its start puts no fault
    // of the board into the operator's log.
    void demonstrationStartLogsNoBoardFault()
    {
        QCOMPARE(messageLogCount(QStringLiteral("No GPIO Driver found!")), 0);
    }

    // The wheel and the quick select offer the demonstration unit's modes,
    // the same ones both ways.
    void wheelAndQuickSelectAgree()
    {
        MainWindow *w = window();
        const QSet<int> onWheel = ModeMenus::wheelModes(w->jogDial());
        const QSet<int> inList = ModeMenus::quickSelectModes(w->quickSelectDlg());
        QVERIFY(onWheel.contains(kVlfRect));
        QCOMPARE(ModeMenus::text(onWheel), ModeMenus::text(inList));
    }

    // "Back" to the main wheel lands on the group just left, as the way back
    // to any group does; the data model's answer leaves it there.
    void backToTheWheelOnTheGroupLeft()
    {
        KeyOperator &op = *m_operator;
        ModeAnswers answers(dm());
        QVERIFY(op.choose(QStringLiteral("Test")));
        QVERIFY(op.waitForPage(QStringLiteral("/Test/")));
        QVERIFY(op.waitFor([&] { return answers.last() == kTestFolder; }));
        QVERIFY(op.choose(QStringLiteral("Back")));
        QVERIFY(op.waitForPage(QStringLiteral("/")));
        QCOMPARE(op.entries().value(op.dial()->activeSegment()), QStringLiteral("Test"));
        QVERIFY(op.waitFor([&] { return answers.last() == 0; }));
        QCOMPARE(op.page(), QStringLiteral("/"));
        QCOMPARE(op.entries().value(op.dial()->activeSegment()), QStringLiteral("Test"));
        keepPainted(QStringLiteral("keys-00-back-to-the-wheel"));
    }

    // "Back" inside the system menu lands on the folder just left, as in
    // the test tree.
    void backInTheSystemMenuOnTheEntryLeft()
    {
        KeyOperator &op = *m_operator;
        QVERIFY(op.waitForPage(QStringLiteral("/")));
        QVERIFY(op.choose(QStringLiteral("System")));
        QVERIFY(op.waitForPage(QStringLiteral("/System/")));
        QVERIFY(op.choose(QStringLiteral("Setup")));
        QVERIFY(op.waitForPage(QStringLiteral("/System/Setup/")));
        QVERIFY(op.choose(QStringLiteral("Back")));
        QVERIFY(op.waitForPage(QStringLiteral("/System/")));
        QCOMPARE(op.entries().value(op.dial()->activeSegment()), QStringLiteral("Setup"));
        QVERIFY(op.choose(QStringLiteral("Back")));
        QVERIFY(op.waitForPage(QStringLiteral("/")));
        QCOMPARE(op.entries().value(op.dial()->activeSegment()), QStringLiteral("System"));
    }

    void vlfRectFromTheMenus();
    // Runs after the test above, on the mode's page it leaves.
    void backInTheModeFoldersOnTheEntryLeft();
    // Runs after the test above, on the same page.
    void hvUnitErrorInIdleEndsWhenItsBitClears();
    // Runs after the test above, on the same page.
    void hvUnitErrorInARunningTestShowsItsWholeReason();
    // Runs after the test above, in Idle.
    void panelUnderRemoteControl();
};

void TstKeyDriven::vlfRectFromTheMenus()
{
    KeyOperator &op = *m_operator;
    keepPainted(QStringLiteral("keys-01-idle"));
    // The mode's push opens the phase selection modally: its answer is armed
    // first, the screen kept while it shows.
    const KeyOperator::AnswerState phases = op.whenPhaseSelection({0}, [](PhaseSelectDlg *dialog) {
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kWaitMs));
        keepPainted(QStringLiteral("keys-02-phases"), dialog);
    });
    // The operator is quicker than the data model's thread, held here as a
    // busy board holds it: both folders and the mode are pushed before the
    // first answer. The folders' answers, overtaken, leave the wheel on the
    // mode's page; only the mode's answer opens the phase selection.
    ModeAnswers answers(dm());
    QSignalSpy menus(op.dial(), qOverload<const QString &>(&JogDial::changedSegmentArray));
    {
        EventLoopHold held(dm(), kWaitMs);
        QVERIFY(held.isHeld());
        QVERIFY(op.choose(QStringLiteral("Test")));
        QVERIFY(op.waitForPage(QStringLiteral("/Test/")));
        QVERIFY(op.choose(QStringLiteral("VlfTest")));
        QVERIFY(op.waitForPage(QStringLiteral("/Test/VlfTest/")));
        QVERIFY(op.choose(QStringLiteral("VlfRect")));
        QVERIFY(op.waitForPage(modePage(QStringLiteral("Pre"))));
        menus.clear();
    }
    QVERIFY(op.waitFor([&] { return answers.modes().contains(kVlfRect); }));
    QCOMPARE(answers.modes(), QList<int>({kTestFolder, kVlfTestFolder, kVlfRect}));
    for (const QList<QVariant> &shown : menus)
        QVERIFY2(shown.value(0).toString().startsWith(QStringLiteral("/Test/VlfTest/VlfRect/")),
                 qPrintable("the wheel went back to " + shown.value(0).toString()));
    QVERIFY(op.waitFor([&] { return phases->seen || phases->expired; }));
    QVERIFY(phases->seen);
    QTRY_COMPARE_WITH_TIMEOUT(int(dm()->getOperatingMode()), kVlfRect, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window()->phaseSelectDlg()->isVisible(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window()->isModeReady(), kWaitMs);
    QCOMPARE(dm()->settingsView()->getPhases(), kPhaseL1);
    // The knob's keys reach the dial again, in the voltage editor.
    QCOMPARE(op.keyTarget(), static_cast<QWidget *>(op.dial()));
    QVERIFY(op.isEditing());
    keepPainted(QStringLiteral("keys-03-voltage"));

    // The voltage: five knob steps up from where the editor starts.
    const int start = op.dial()->value();
    const int voltage = op.turnValue(5);
    QVERIFY(voltage > start);
    const int selected = op.selectedValue();
    op.push();
    QTRY_COMPARE_WITH_TIMEOUT(int(dm()->settingsView()->getVoltage()), selected, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window()->isSetupRunning(), kWaitMs);
    QVERIFY(!op.isEditing());
    QVERIFY(op.waitForPage(modePage(QStringLiteral("Pre"))));
    keepPainted(QStringLiteral("keys-04-pre"));

    // The test time: one minute, from the page's entry.
    QVERIFY(op.choose(QStringLiteral("TestTime")));
    QVERIFY(op.waitFor([&] { return op.isEditing(); }));
    keepPainted(QStringLiteral("keys-05-time"));
    QVERIFY(op.enterValue(1));
    QTRY_COMPARE_WITH_TIMEOUT(int(dm()->settingsView()->getTestTimeMinutes()), 1, kWaitMs);
    QVERIFY(op.waitFor([&] { return !op.isEditing(); }));
    QCOMPARE(op.page(), modePage(QStringLiteral("Pre")));

    // Started from the page; the preparation runs through its states with
    // the preparation dialog, each of its texts kept as a screen.
    const QStringList filesBefore = cardFiles();
    QAbstractItemModel *history = dm()->getHistoryModel();
    QVERIFY(history);
    const int rowsBefore = history->rowCount();
    m_states.clear();
    QStringList prepareTexts;
    QTimer prepareWatch;
    connect(&prepareWatch, &QTimer::timeout, this, [&] {
        TestPrepareDlg *prepare = window()->prepareDlg();
        if (!prepare || !prepare->isVisible() || prepareTexts.contains(prepare->statusText()))
            return;
        prepareTexts << prepare->statusText();
        keepScreen(QStringLiteral("keys-06-prepare-%1").arg(prepareTexts.size()), prepare);
    });
    prepareWatch.start(5);
    QVERIFY(op.choose(QStringLiteral("StartMode")));
    QVERIFY(waitState(eAppState::TestRunning));
    prepareWatch.stop();
    qInfo("Preparation: %s", qPrintable(prepareTexts.join(QLatin1String(" | "))));
    QVERIFY(!prepareTexts.isEmpty());
    QVERIFY(!window()->prepareDlg()->isVisible());
    for (eAppState state : {eAppState::InitTest, eAppState::WaitConfirmOn, eAppState::WaitHVOn,
                            eAppState::WaitLoadDetect, eAppState::TestReadyToRun})
        QVERIFY2(m_states.contains(state), qPrintable(QString::number(int(state))));
    QVERIFY(op.waitForPage(modePage(QStringLiteral("Run"))));

    // Live values: the clock and the voltage in the value column, the
    // voltage and current on the chart.
    MeasurementValuesLabel *values = window()->valuesLabel();
    PlotChart *chart = window()->chartLabel()->chart();
    QTRY_VERIFY_WITH_TIMEOUT(
            !values->row(MeasurementValuesLabel::TimeRow)->text().isEmpty() &&
                    !values->row(MeasurementValuesLabel::NominalVoltageRow)->text().isEmpty(),
            kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(chart->isVisible() &&
                                     chart->data(PlotChart::VoltageCurve)->size() > 2 &&
                                     chart->data(PlotChart::CurrentCurve)->size() > 2,
                             kWaitMs);
    QVERIFY(dm()->getTestData()->hasMeasurementValues());
    keepPainted(QStringLiteral("keys-07-running"));

    // The end of the test: the result, then the transfer, each closed with
    // the knob turned to Ok and pushed.
    // A minute of test; the finished state goes on at once to the transfer
    // of the file, while the result waits for the operator.
    QTRY_VERIFY_WITH_TIMEOUT(window()->stateScreens()->resultDlg() &&
                                     window()->stateScreens()->resultDlg()->isVisible(),
                             3 * kWaitMs);
    QVERIFY2(m_states.contains(eAppState::TestFinished), qPrintable(statesSeen()));
    QCOMPARE(dm()->getTestResult(), 1);
    TestResultDlg *result = window()->stateScreens()->resultDlg();
    QVERIFY(QTest::qWaitForWindowExposed(result, kWaitMs));
    keepPainted(QStringLiteral("keys-08-result"), result);
    // The notice of the test's end leaves the phase panel and the voltage
    // display in sight: the cable still discharges under it.
    const auto onScreen = [](const QWidget *w) {
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    };
    for (const QWidget *panel : {static_cast<QWidget *>(window()->phaseState()),
                                 static_cast<QWidget *>(window()->residVoltage())})
        QVERIFY2(!onScreen(result).intersects(onScreen(panel)), panel->metaObject()->className());
    auto *resultOk = result->findChildren<VanuButton *>().value(0);
    QVERIFY(resultOk);
    QVERIFY(op.pushButton(resultOk));
    QTRY_VERIFY_WITH_TIMEOUT(window()->stateScreens()->transferDlg() &&
                                     window()->stateScreens()->transferDlg()->isVisible(),
                             kWaitMs);
    TransferTestDataDlg *transfer = window()->stateScreens()->transferDlg();
    QVERIFY(QTest::qWaitForWindowExposed(transfer, kWaitMs));
    keepPainted(QStringLiteral("keys-09-transfer"), transfer);
    QVERIFY(op.pushButton(transfer->okButton()));
    QVERIFY(waitState(eAppState::Idle));
    QTRY_VERIFY_WITH_TIMEOUT(!resultScreen(), kWaitMs);

    // The result file on the card; the history menu (the down arrow opens
    // it, and again closes it) lists it.
    QTRY_COMPARE_WITH_TIMEOUT(cardFiles().size(), filesBefore.size() + 1, kWaitMs);
    QStringList rows;
    const KeyOperator::AnswerState historyShown = op.whenModal<HistoryDlg>([&](HistoryDlg *dialog) {
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kWaitMs));
        QVERIFY(op.waitFor([&] { return history->rowCount() > rowsBefore; }));
        for (int r = 0; r < history->rowCount(); ++r)
            rows << history->index(r, 0).data().toString();
        keepPainted(QStringLiteral("keys-10-history"), dialog);
        op.key(Qt::Key_Down);
    });
    op.key(Qt::Key_Down);
    QVERIFY(op.waitFor([&] { return historyShown->seen || historyShown->expired; }));
    // What took the key instead, if anything: the window in front and its texts.
    QVERIFY2(historyShown->seen,
             [] {
                 QWidget *front = QApplication::activeModalWidget();
                 if (!front)
                     front = QApplication::activeWindow();
                 QStringList texts;
                 if (front) {
                     texts << QString::fromLatin1(front->metaObject()->className());
                     for (const QLabel *label : front->findChildren<QLabel *>())
                         texts << label->text();
                     for (const QListWidget *list : front->findChildren<QListWidget *>()) {
                         for (int r = 0; r < list->count(); ++r)
                             texts << list->item(r)->text();
                     }
                 }
                 texts << QStringLiteral("focus: ") +
                                  (QApplication::focusWidget()
                                           ? QString::fromLatin1(QApplication::focusWidget()
                                                                         ->metaObject()
                                                                         ->className())
                                           : QStringLiteral("none"));
                 return texts.join(QLatin1String(" | ")).toLocal8Bit();
             }()
                     .constData());
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    qInfo("History: %s; card: %s", qPrintable(rows.join(QLatin1String(", "))),
          qPrintable(cardFiles().join(QLatin1String(", "))));
    QCOMPARE(rows.size(), rowsBefore + 1);
    // The new row is the day folder of the new file.
    QStringList added = cardFiles();
    for (const QString &file : filesBefore)
        added.removeAll(file);
    QCOMPARE(added.size(), 1);
    QVERIFY(added.first().endsWith(QStringLiteral("-VlfRect.vlf")));
    const QDate day = QDate::fromString(added.first().section(QLatin1Char('/'), 0, 0),
                                        QStringLiteral("yyyyMMdd"));
    QVERIFY(day.isValid());
    QVERIFY2(rows.contains(day.toString(QStringLiteral("dd.MM.yyyy"))),
             qPrintable(rows.join(QLatin1String(", "))));
    QCOMPARE(op.keyTarget(), static_cast<QWidget *>(op.dial()));
    keepPainted(QStringLiteral("keys-11-idle"));
}

// "Back" from a folder of the mode's page lands on the folder left, as in
// the system menu and the test tree, not on Start, one push from HV; the
// mode stays as it was, its set-up done.
void TstKeyDriven::backInTheModeFoldersOnTheEntryLeft()
{
    KeyOperator &op = *m_operator;
    QVERIFY(waitState(eAppState::Idle));
    const QString pre = modePage(QStringLiteral("Pre"));
    QVERIFY(op.waitForPage(pre));
    const QString folder = OpModeFunctions::getFunctionName(OpModeFunctions::TestParameters);
    QVERIFY(op.choose(folder));
    QVERIFY(op.waitForPage(pre + folder + QLatin1Char('/')));
    QVERIFY(op.choose(QStringLiteral("Back")));
    QVERIFY(op.waitForPage(pre));
    QCOMPARE(op.entries().value(op.dial()->activeSegment()), folder);
    keepPainted(QStringLiteral("keys-11b-back-from-the-mode-folder"));
    QCOMPARE(int(dm()->getOperatingMode()), kVlfRect);
    QVERIFY(window()->isModeReady() && !window()->isSetupRunning());
    QCOMPARE(op.keyTarget(), static_cast<QWidget *>(op.dial()));
}

// An HV-unit error in Idle, raised with the emulator's key for state-word bit
// 7 (overcurrent): the device says so in the top bar and offers no Start
// while it lasts, also after the message is acknowledged; the same key
// clears the bit and the device is Idle again with Start offered.
void TstKeyDriven::hvUnitErrorInIdleEndsWhenItsBitClears()
{
    KeyOperator &op = *m_operator;
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(op.waitForPage(modePage(QStringLiteral("Pre"))));
    QVERIFY(op.entries().contains(QStringLiteral("StartMode")));
    const QString errorText = QCoreApplication::translate("ErrorMessages", "HVUnitNotReady");
    QVERIFY(!window()->topBar()->messageText().contains(errorText));

    QTest::keyClick(window()->windowHandle(), Qt::Key_7); // as the window system delivers it
    QVERIFY(waitState(eAppState::HVUnitError));
    QVERIFY(op.waitFor([] {
        return dynamic_cast<ErrorMsgDialog *>(QApplication::activeModalWidget()) != nullptr;
    }));
    keepPainted(QStringLiteral("keys-12-hv-unit-error"), QApplication::activeModalWidget());
    QStringList messages;
    QVERIFY(op.acknowledgeMessages(&messages));
    QVERIFY(!messages.isEmpty());
    // The message log holds the error once: the result's line, not a second
    // one for the notice that showed it.
    QCOMPARE(messageLogCount(messages.first()), 1);

    // Still in the error: said in the top bar, no Start on the page.
    QCOMPARE(dm()->getAppState(), eAppState::HVUnitError);
    QVERIFY(op.waitFor([&] { return !op.entries().contains(QStringLiteral("StartMode")); }));
    QVERIFY(window()->topBar()->messageText().contains(errorText));
    keepPainted(QStringLiteral("keys-13-hv-unit-error-acknowledged"));

    QTest::keyClick(window()->windowHandle(), Qt::Key_7); // as the window system delivers it
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(op.waitFor([&] { return op.entries().contains(QStringLiteral("StartMode")); }));
    QVERIFY(!window()->topBar()->messageText().contains(errorText));
    QCOMPARE(op.keyTarget(), static_cast<QWidget *>(op.dial()));
}

// An HV-unit error ends a running test (the emulator's bit 7, overcurrent):
// the result dialog shows the whole reason, its main text and its detail,
// wrapped, within the screen, and its Ok is reached by turning the knob.
// Clearing the bit leaves the device Idle.
void TstKeyDriven::hvUnitErrorInARunningTestShowsItsWholeReason()
{
    KeyOperator &op = *m_operator;
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(op.waitForPage(modePage(QStringLiteral("Pre"))));
    QVERIFY(op.choose(QStringLiteral("StartMode")));
    QVERIFY2(waitState(eAppState::TestRunning), qPrintable(statesSeen()));

    QTest::keyClick(window()->windowHandle(), Qt::Key_7); // as the window system delivers it
    QTRY_VERIFY_WITH_TIMEOUT(window()->stateScreens()->resultDlg() &&
                                     window()->stateScreens()->resultDlg()->isVisible(),
                             kWaitMs);
    TestResultDlg *result = window()->stateScreens()->resultDlg();
    QVERIFY(QTest::qWaitForWindowExposed(result, kWaitMs));
    QCOMPARE(dm()->getTestResult(), 6);
    auto *text = result->findChild<QLabel *>(QStringLiteral("result"));
    QVERIFY(text);
    const QString detail = QCoreApplication::translate("ErrorMessages", "ReasonShortAtOutput");
    QVERIFY2(text->text().contains(
                     QCoreApplication::translate("ErrorMessages", "OvercurrentHVUnit")) &&
                     text->text().contains(detail),
             qPrintable(text->text()));
    QVERIFY(text->wordWrap());
    QTRY_VERIFY2_WITH_TIMEOUT(text->height() >= text->heightForWidth(text->width()),
                              qPrintable(QStringLiteral("%1 px for %2 px of text")
                                                 .arg(text->height())
                                                 .arg(text->heightForWidth(text->width()))),
                              kWaitMs);
    QVERIFY(window()->geometry().contains(result->geometry()));
    keepPainted(QStringLiteral("keys-14-hv-unit-error-result"), result);

    // The error's own message may come on top of the result; both are
    // answered by the knob, the result's Ok turned to like any button.
    QStringList messages;
    QPointer<TestResultDlg> shown(result);
    auto *resultOk = result->findChildren<VanuButton *>().value(0);
    QVERIFY(resultOk);
    for (int round = 0; round < 10 && shown && shown->isVisible(); ++round) {
        QVERIFY(op.acknowledgeMessages(&messages));
        if (!dynamic_cast<ErrorMsgDialog *>(QApplication::activeModalWidget()) && shown)
            op.pushButton(resultOk);
        op.waitFor([&] { return !shown || !shown->isVisible(); });
    }
    QVERIFY(!shown || !shown->isVisible());
    if (TransferTestDataDlg *transfer = window()->stateScreens()->transferDlg()) {
        if (QTest::qWaitForWindowExposed(transfer, kWaitMs))
            QVERIFY(op.pushButton(transfer->okButton()));
    }
    QVERIFY(op.acknowledgeMessages(&messages));
    qInfo("Messages: %s", qPrintable(messages.join(QLatin1String(", "))));

    QTest::keyClick(window()->windowHandle(), Qt::Key_7);
    QVERIFY2(waitState(eAppState::Idle), qPrintable(statesSeen()));
    QVERIFY(op.acknowledgeMessages(&messages));
    QVERIFY(op.waitFor([&] { return op.entries().contains(QStringLiteral("StartMode")); }));
}

// A client takes control while the serial-number prompt is open: the prompt
// goes behind the gate (out of sight, no keys) and the band says that the
// panel is held and that HV off and the emergency-off still act. During the
// client's test the wheel frames the test's HV off: the knob's turns are
// held, and its push stops the test as cancelled at the device, which the
// client reads as the test's result. Control given back, the prompt returns.
void TstKeyDriven::panelUnderRemoteControl()
{
    KeyOperator &op = *m_operator;
    QVERIFY(waitState(eAppState::Idle));
    IGUI::instance()->showSetSerialDlg();
    QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::visibleTopLevel<SerialInputDlg>(), kWaitMs);
    QPointer<SerialInputDlg> prompt = GuiTestSupport::visibleTopLevel<SerialInputDlg>();

    NrpTestClient client;
    NRPServer *server = env().app->remoteServer();
    QVERIFY(server);
    QVERIFY(WaitFor::until(
            "the server listens", [server] { return server->isListening(); }, kWaitMs));
    QVERIFY(client.connectAnswered(server->serverPort(), kWaitMs, 2000));
    QCOMPARE(client.call(1, 7).ack, 0);
    QVERIFY(client.waitFor([] { return dm()->isRemoteControlled(); }, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(
            window()->remoteControlLabel() && window()->remoteControlLabel()->isVisible(), kWaitMs);
    const QString band = window()->remoteControlLabel()->text();
    QVERIFY2(band.contains(QStringLiteral("HV off and the emergency-off still act")),
             qPrintable(band));
    QTRY_VERIFY_WITH_TIMEOUT(!prompt->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(window()),
                              kWaitMs);
    keepPainted(QStringLiteral("keys-15-remote-idle"));

    // The client's test, a minute of VlfRect.
    const QPair<int, int> volts = dm()->getModeVoltageLimits(kVlfRect);
    const QPair<int, int> hertz = dm()->getFrequencyLimits(kVlfRect);
    const qint32 voltage = (volts.first + volts.second) / 2 / 1000 * 1000;
    QCOMPARE(client.call(3, 0, NrpTestClient::testSetup(voltage, quint32(hertz.second), 1, 1)).ack,
             0);
    QVERIFY(client.waitStateCode(1, kWaitMs));
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY2(client.waitFor(
                     [&] {
                         const int code = NrpTestClient::stateCode(client.call(1, 6).status);
                         if (code == 7) { // a changed frequency, confirmed by the set-up again
                             NrpParameterSet again;
                             nrpSetValue(again, 1, voltage);
                             client.call(3, 13, again.serialize());
                         }
                         return code == 8;
                     },
                     kWaitMs),
             qPrintable(statesSeen()));
    QVERIFY(waitState(eAppState::TestRunning));
    const QString hvOff = OpModeFunctions::getFunctionName(OpModeFunctions::HvOff);
    QVERIFY(op.waitFor([&] { return op.entries().value(op.dial()->activeSegment()) == hvOff; }));
    keepPainted(QStringLiteral("keys-16-remote-running"));
    // The knob's turns are held: the frame stays on HV off.
    const SegmentIndex framed = op.dial()->activeSegment();
    op.key(Qt::Key_PageUp);
    op.key(Qt::Key_PageDown);
    op.key(Qt::Key_PageDown);
    QCOMPARE(op.dial()->activeSegment(), framed);
    QCOMPARE(dm()->getAppState(), eAppState::TestRunning);
    // The push takes the framed HV off.
    op.push();
    QVERIFY2(client.waitFor([] { return !dm()->isTestActive() || dm()->getTestResult() != 0; },
                            kWaitMs),
             qPrintable(statesSeen()));
    QCOMPARE(dm()->getTestResult(), 2); // cancelled at the device
    QVERIFY(client.waitFor([&] { return NrpTestClient::stateCode(client.call(1, 6).status) == 9; },
                           kWaitMs));
    const NrpAnswer result = client.call(3, 2);
    QCOMPARE(result.ack, 0);
    QCOMPARE(result.payload.size(), 2);
    QCOMPARE(int(qFromLittleEndian<quint16>(result.payload.constData())), nrpTestResult(2));

    QCOMPARE(client.call(1, 8).ack, 0);
    client.socket().abort();
    QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(prompt && prompt->isVisible(), kWaitMs);
    prompt->close();
    QVERIFY(confirmResultAtTheDevice());
    QVERIFY(op.acknowledgeMessages());
    QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(window()),
                              kWaitMs);
}

int main(int argc, char **argv)
{
    return DemoDevice::run<TstKeyDriven>(argc, argv, "keydriven-screens");
}

#include "tst_keydriven.moc"
