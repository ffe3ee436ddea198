// The main window following a test through the application states, on the
// real data model: what each pair of states shows and opens, the frame ring
// and the jog-dial pages, the result and transfer dialogs, the confirmation
// of changed parameters, the question for the next phase (also when the state
// moves on while it is open), the chart's set-up and zoom, and the screens.
#include "ChartLabel.h"
#include "FirmwareInfoDlgVLF.h"
#include "InfoMsgDialog.h"
#include "MainWindowFixture.h"
#include "TestStateScreens.h"
#include "TanDeltaScreens.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"
#include "PhaseStateWidget.h"
#include "PlotChart.h"
#include "QuestionGuard.h"
#include "ResidVoltage.h"
#include "SegmentArray.h"
#include "TestConfirmDlg.h"
#include "TestPrepareDlg.h"
#include "TestResultDlg.h"
#include "TanDeltaDlg.h"
#include "VanuButton.h"
#include "TransferTestDataDlg.h"
#include "VanuParamLabel.h"
#include "Wheel.h"
#include "WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <functional>

#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

using namespace MainScreenTest;
using S = eAppState;
using M = OperatingModes;


namespace {

constexpr int kWaitMs = 30000;

// Every test mode the HV unit may offer.
const std::initializer_list<int> kModes {16, 17, 18, 19, 20, 21, 22, 23, 44};

QList<int> eventsOf(const QSignalSpy &spy)
{
    QList<int> events;
    for (const QList<QVariant> &args : spy)
        events << int(args.first().value<eAppEvent>());
    return events;
}

// The window's children of a type (by the C++ type: the result dialog has
// no meta object of its own, so qobject_cast would take any dialog).
template<typename T>
QList<T *> childrenOf(QWidget *window)
{
    QList<T *> found;
    for (QObject *child : window->findChildren<QObject *>())
        if (auto *t = dynamic_cast<T *>(child))
            found << t;
    return found;
}

template<typename T>
QList<T *> visible(QWidget *window)
{
    QList<T *> shown;
    for (T *w : childrenOf<T>(window))
        if (w->isVisible())
            shown << w;
    return shown;
}

QString wheelPath(JogDial *dial)
{
    SegmentArray *menu = dial->wheel()->segmentArray();
    return menu ? menu->path() : QString();
}

QString pagePath(int mode, const char *page)
{
    return OperatingModes::instance()->getFullPath(mode) + QLatin1String(page) + QLatin1Char('/');
}

// Calls action with the first T that shows itself, while it shows itself
// (before whoever showed it goes on); the guard's end stops the watch.
template<typename T>
void whenShown(QObject *guard, std::function<void(T *)> action)
{
    class Watch : public QObject
    {
    public:
        Watch(QObject *parent, std::function<void(T *)> action)
            : QObject(parent)
            , m_action(std::move(action))
        {
            qApp->installEventFilter(this);
        }

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *t = dynamic_cast<T *>(watched);
            if (t && event->type() == QEvent::Show && m_action) {
                const std::function<void(T *)> action = std::move(m_action);
                m_action = nullptr;
                qApp->removeEventFilter(this);
                action(t);
            }
            return false;
        }

    private:
        std::function<void(T *)> m_action;
    };
    new Watch(guard, std::move(action));
}

// What the screen shows where the main window is: the window with the
// dialogs open on top of it.
QImage screenOf(MainWindow *window)
{
    QCoreApplication::processEvents();
    QImage screen = GuiTestSupport::screenOf(window);
    QPainter painter(&screen);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && window->geometry().intersects(top->geometry()))
            painter.drawImage(top->geometry().topLeft() - window->geometry().topLeft(),
                              GuiTestSupport::screenOf(top));
    }
    return screen;
}

// The texts with their place holders, as a language file gives them.
class PlaceHolderTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        const QByteArray key = QByteArray(context) + '/' + source;
        if (key == "Dialog/ConnectPhase")
            return QStringLiteral("Connect %1");
        if (key == "ErrorMessages/FreqChangedTo")
            return QStringLiteral("Frequency %1 Hz?");
        if (key == "ErrorMessages/DutyCycleChangedTo")
            return QStringLiteral("Duty cycle %1?");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

void keepScreen(MainWindow *window, const QString &name)
{
    const QImage image = screenOf(window);
    QCOMPARE(image.size(), QSize(640, 480));
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    QVERIFY(image.save(QStringLiteral(SCREENS_DIR "/%1.png").arg(name)));
}

// A chart's axis as a reference chart shows the same range.
QPair<double, double> axisOf(PlotChart *chart, int axis)
{
    const QwtScaleDiv div = chart->axisScaleDiv(axis);
    return {div.lowerBound(), div.upperBound()};
}

} // namespace

class MainWindowStatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statePairs_data();
    void statePairs();
    void loadDetectionStepKeptWithoutLoadDetection();
    void phasesLiveAndGrounded_data();
    void phasesLiveAndGrounded();
    void runningAndStored();
    void everyEndSwitchesTheVoltageDisplayOff_data();
    void everyEndSwitchesTheVoltageDisplayOff();
    void cableParameters_data();
    void cableParameters();
    void startUpFirmwareRows();
    void resultAndTransfer_data();
    void resultAndTransfer();
    void newerResultRetiresOlder();
    void breakdownResultClosesItself();
    void hvUnitErrorWithoutRebootEntry();
    void confirmation_data();
    void confirmation();
    void confirmationTwiceAndLeft();
    void phaseQuestion_data();
    void phaseQuestion();
    void phaseQuestionOutlivedByState_data();
    void phaseQuestionOutlivedByState();
    void phaseQuestionComingUp_data();
    void phaseQuestionComingUp();
    void questionToHighVoltage_data();
    void questionToHighVoltage();
    void waitDialogHeld();
    void chartPerMode_data();
    void chartPerMode();
    void chartLabelsApart_data();
    void chartLabelsApart();
    void zoomStepTest();
    void screens();

private:
    void enter(int mode);
    void feed(S from, S to) { m_f->window()->appStateChanged(from, to); }

    std::unique_ptr<MainWindowFixture> m_f;
    PlaceHolderTranslator m_translator;
};

void MainWindowStatesTest::initTestCase()
{
    QCoreApplication::installTranslator(&m_translator);
    DataModell::registerMetaTypes();
    qRegisterMetaType<eAppEvent>();
}

void MainWindowStatesTest::init()
{
    // Pairs are fed by the test: the data model's own state changes stay out.
    m_f = std::make_unique<MainWindowFixture>(QMap<QString, QVariant>(), false);
    m_f->loadMenus();
    m_f->identify(kModes);
    MainWindow *w = m_f->window();
    w->move(0, 0);
    QVERIFY(GuiTestSupport::showAndExpose(w));
}

void MainWindowStatesTest::cleanup()
{
    m_f.reset();
}

void MainWindowStatesTest::enter(int mode)
{
    m_f->dm().changeOperatingMode(M::eOperatingMode(mode));
    TestControl::runPending();
    QCOMPARE(int(m_f->dm().getOperatingMode()), mode);
}

// What one pair shows: the prepare dialog and its step, the frame ring, the
// dial's overlay and page, the side menus; remote-controlled the same pair
// opens nothing.
void MainWindowStatesTest::statePairs_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("prepare"); // prepare dialog visible
    QTest::addColumn<QString>("step"); // its status text ("" : not checked)
    QTest::addColumn<int>("ring");     // frame ring after; -1: unchanged (from 2)
    QTest::addColumn<int>("inactive"); // dial overlay after; -1: unchanged
    QTest::addColumn<QString>("page"); // wheel page after ("": unchanged)
    QTest::addColumn<bool>("blocked"); // side menus refuse to open

    struct Row
    {
        const char *name;
        S from, to;
        int mode;
        bool prepare;
        const char *step;
        int ring;
        int inactive;
        const char *page;
    };
    // clang-format off
    const Row rows[] = {
        {"idle to init",            S::Idle, S::InitTest, 16, true, "Initialisation...", -1, 1, ""},
        {"phase to init",           S::WaitForPhaseConnect, S::InitTest, 22, true, "Initialisation...", -1, 1, ""},
        {"hv free",                 S::InitTest, S::WaitHVFree, 16, true, "AwaitingHvClearance...", -1, -1, ""},
        {"ext emergency off",       S::WaitHVFree, S::WaitExtEmergOff, 16, true, "HvUnitDisabledExternalEmergencyOff...", -1, -1, ""},
        {"green ring",              S::WaitExtEmergOff, S::WaitConfirmOn, 16, true, "PressHvOn...", 1, -1, ""},
        {"init to confirm on",      S::InitTest, S::WaitConfirmOn, 16, true, "PressHvOn...", -1, -1, ""},
        {"hv free to confirm on",   S::WaitHVFree, S::WaitConfirmOn, 16, true, "PressHvOn...", -1, -1, ""},
        {"red ring",                S::WaitConfirmOn, S::WaitHVOn, 16, true, "PreparingMeasurement...", 2, -1, ""},
        {"load detection",          S::WaitHVOn, S::WaitLoadDetect, 16, true, "LoadDetection...", -1, -1, ""},
        {"effective parameters",    S::WaitLoadDetect, S::WaitForEffTestParameters, 16, false, "", -1, -1, ""},
        {"ready",                   S::WaitForEffTestParameters, S::TestReadyToRun, 16, false, "", -1, -1, ""},
        {"running",                 S::TestReadyToRun, S::TestRunning, 16, false, "", -1, 0, "Run"},
        {"finalizing",              S::TestSoftStop, S::TestFinalizing, 16, false, "", -1, -1, ""},
        {"to history",              S::TestFinalizing, S::TransferringToHistory, 16, false, "", 0, -1, "Pre"},
        {"idle",                    S::TestFinished, S::Idle, 16, false, "", 0, 0, ""},
    };
    // clang-format on
    for (bool remote : {false, true}) {
        for (const Row &r : rows) {
            QTest::newRow(qPrintable(QString::fromLatin1(r.name) + (remote ? " remote" : "")))
                    << int(r.from) << int(r.to) << r.mode << remote << (r.prepare && !remote)
                    << (remote ? QString() : QString::fromLatin1(r.step)) << r.ring << r.inactive
                    << QString::fromLatin1(r.page) << (r.to != S::Idle);
        }
    }
}

void MainWindowStatesTest::statePairs()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, mode);
    QFETCH(bool, remote);
    QFETCH(bool, prepare);
    QFETCH(QString, step);
    QFETCH(int, ring);
    QFETCH(int, inactive);
    QFETCH(QString, page);
    QFETCH(bool, blocked);

    enter(mode);
    MainWindow *w = m_f->window();
    JogDial *dial = m_f->dial();
    w->setRemoteControlled(remote);
    // The state before: a ring that no pair sets by mistake unnoticed, the
    // overlay the opposite of what the pair should leave.
    dial->setFrameState(2);
    dial->setInactive(inactive == 1 ? false : true);
    const bool overlayBefore = dial->isInactive();
    const QString pageBefore = wheelPath(dial);
    QSignalSpy events(w, &MainWindow::sendAppEvent);

    feed(S(from), S(to));

    QCOMPARE(w->prepareDlg()->isVisible(), prepare);
    if (!step.isEmpty())
        QCOMPARE(w->prepareDlg()->statusText(), step);
    QCOMPARE(dial->frameState(), ring == -1 ? 2 : ring);
    QCOMPARE(dial->isInactive(), inactive == -1 ? overlayBefore : inactive == 1);
    QCOMPARE(wheelPath(dial), page.isEmpty() ? pageBefore : pagePath(mode, qPrintable(page)));
    QCOMPARE(!w->sideMenuMessage(MainWindowBase::SM_QuickSelect).second.isEmpty(), blocked);
    QCOMPARE(!w->sideMenuMessage(MainWindowBase::SM_PhaseSelect).second.isEmpty(), blocked);
    QCOMPARE(!w->sideMenuMessage(MainWindowBase::SM_History).second.isEmpty(), blocked);
    QVERIFY(w->sideMenuMessage(MainWindowBase::SM_Help).second.isEmpty());
    // The refusal's words: once the test is over nothing is in progress.
    if (blocked) {
        const bool over = S(to) == S::TestFinished || S(to) == S::TransferringToHistory ||
                          S(to) == S::TransferringTestData || S(to) == S::TestDataTransferred;
        QCOMPARE(w->sideMenuMessage(MainWindowBase::SM_History).second,
                 over ? QStringLiteral("ActionNotAllowedAfterTest")
                      : QStringLiteral("ActionCurrentlyNotAllowed"));
    }
    QVERIFY(events.isEmpty());
    QVERIFY(visible<TestResultDlg>(w).isEmpty());
    QVERIFY(visible<TestConfirmDlg>(w).isEmpty());
    QCOMPARE(w->isStopping(), S(to) == S::TestFinalizing);
}

// A mode without load detection keeps the text of the step before.
void MainWindowStatesTest::loadDetectionStepKeptWithoutLoadDetection()
{
    for (int mode : {int(M::OM_SheathTest), int(M::OM_VlfRect)}) {
        enter(mode);
        feed(S::WaitConfirmOn, S::WaitHVOn);
        feed(S::WaitHVOn, S::WaitLoadDetect);
        TestPrepareDlg *prepare = m_f->window()->prepareDlg();
        QVERIFY(prepare->isVisible());
        QCOMPARE(prepare->statusText(), m_f->dm().settingsView()->hasLoadDetection()
                                                ? QStringLiteral("LoadDetection...")
                                                : QStringLiteral("PreparingMeasurement..."));
    }
}

void MainWindowStatesTest::phasesLiveAndGrounded_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("pending"); // step test: phases still to test (low nibble)
    QTest::addColumn<QList<bool>>("grounded");

    QTest::newRow("rect: all live") << 16 << 0 << QList<bool> {false, false, false};
    QTest::newRow("step test: L2 next") << 22 << 0x2 << QList<bool> {true, false, true};
    QTest::newRow("step test: L3 next") << 22 << 0x4 << QList<bool> {true, true, false};
}

// HV on draws live what gets the voltage: in a step test only the phase
// connected next. The end of the test draws all earthed again, but only once
// the voltage display holds the cable discharged: not while a slowly
// discharging cable still reads 9.8 kV down to 100 V after HV off, nor on
// the display's reading from before the test.
void MainWindowStatesTest::phasesLiveAndGrounded()
{
    QFETCH(int, mode);
    QFETCH(int, pending);
    QFETCH(QList<bool>, grounded);

    enter(mode);
    DataModell &dm = m_f->dm();
    dm.setPhases(0x7);
    if (pending)
        dm.tanDeltaPhases()->setTanDeltaStateword(0x40 | pending);
    PhaseStateWidget *phases = m_f->window()->phaseState();
    phases->setGrounded(true);

    feed(S::WaitConfirmOn, S::WaitHVOn);
    QCOMPARE(phases->phaseCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(phases->line(i)->isGrounded(), grounded.at(i));

    MainWindow *w = m_f->window();
    const auto drawnAsBefore = [&] {
        for (int i = 0; i < 3; ++i) {
            if (phases->line(i)->isGrounded() != grounded.at(i))
                return false;
        }
        return true;
    };
    w->cableVoltageMeasured(0); // discharged, but before the test's HV off
    feed(S::TestSoftStop, S::TestFinalizing);
    QVERIFY(drawnAsBefore());
    feed(S::TestFinalizing, S::TransferringToHistory);
    ResidVoltage *display = w->residVoltage();
    for (long mV : {9800000L, 4200000L, 1000000L, 100000L, -150000L}) {
        w->cableVoltageMeasured(mV);
        QCOMPARE(display->pictureName(), QStringLiteral("HV_Alert.png"));
        QVERIFY2(drawnAsBefore(), qPrintable(QStringLiteral("earthed at %1 mV").arg(mV)));
    }
    w->cableVoltageMeasured(99000);
    QCOMPARE(display->pictureName(), QStringLiteral("GroundSymbol.png"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(phases->line(i)->isGrounded());
    // The next test's HV draws live again; nothing earths it behind its back.
    feed(S::WaitConfirmOn, S::WaitHVOn);
    QVERIFY(drawnAsBefore());
    w->cableVoltageMeasured(0);
    QVERIFY(drawnAsBefore());
}

// Running: HV shown on, the values shown, the dial free; finalizing stops the
// voltage timer and the table dialog; stored: HV off, the bar at 0 V.
void MainWindowStatesTest::runningAndStored()
{
    enter(M::OM_VlfRect);
    MainWindow *w = m_f->window();
    feed(S::WaitForEffTestParameters, S::TestReadyToRun);
    feed(S::TestReadyToRun, S::TestRunning);
    QVERIFY(w->residVoltage()->isHVEnabled());
    QCOMPARE(w->valuesLabel()->displayMode(), 0);
    QVERIFY(w->chartLabel()->chart()->isVisible());

    w->voltageUpdate();
    QVERIFY(w->voltageTimer()->isActive());
    QCOMPARE(w->voltageTimer()->interval(), 1000);
    w->tanDeltaScreens()->tanDeltaDlg()->show();
    m_f->dial()->setMode(JogDial::ValueChange);
    feed(S::TestRunning, S::TestSoftStop);
    QVERIFY(w->isStopping());
    feed(S::TestSoftStop, S::TestFinalizing);
    QVERIFY(!w->voltageTimer()->isActive());
    QVERIFY(!w->tanDeltaScreens()->tanDeltaDlg()->isVisible());
    QCOMPARE(m_f->dial()->mode(), JogDial::MenuChoice);

    w->residVoltage()->setVoltage(12);
    feed(S::TestFinalizing, S::TransferringToHistory);
    QVERIFY(!w->isStopping());
    QVERIFY(!w->residVoltage()->isHVEnabled());
    QVERIFY(!w->chartLabel()->chart()->isVisible());
    // Switched off, the cable is not known to be discharged: the alert
    // stays until a measurement below 100 V comes.
    QCOMPARE(w->residVoltage()->pictureName(), QStringLiteral("HV_Alert.png"));
    QCOMPARE(w->residVoltage()->voltage(), 12);
    w->cableVoltageMeasured(2400000);
    QCOMPARE(w->residVoltage()->voltage(), 2400);
    QCOMPARE(w->residVoltage()->pictureName(), QStringLiteral("HV_Alert.png"));
    w->cableVoltageMeasured(40000);
    QCOMPARE(w->residVoltage()->pictureName(), QStringLiteral("GroundSymbol.png"));

    feed(S::TransferringToHistory, S::TestFinished);
    feed(S::TestFinished, S::Idle);
    QCOMPARE(w->valuesLabel()->displayMode(), 2);
    QVERIFY(w->paramsLabel()->resistanceRow()->isHidden());
}

// However a test ends, the voltage display hears that the HV is off: it
// warns, whatever it measured before, and shows the ground symbol only for a
// measurement below 100 V taken after the switch-off. The events go through
// the data model's state machine, and the screen follows it as on the device.
void MainWindowStatesTest::everyEndSwitchesTheVoltageDisplayOff_data()
{
    using E = eAppEvent;
    QTest::addColumn<QList<E>>("course"); // from Idle to the end's cause
    QTest::addColumn<QList<E>>("end");
    QTest::addColumn<S>("endsIn");
    const QList<E> armed {E::StartTest, E::ExtEmergOffClosed, E::HVOn, E::HVActive};
    const QList<E> running =
            armed + QList<E> {E::LoadDetectSuccess, E::FrequencyUnmodified, E::TestRun};
    const auto row = [](const char *name, const QList<E> &course, const QList<E> &end, S endsIn) {
        QTest::newRow(name) << course << end << endsIn;
    };
    const S stored = S::TransferringToHistory;
    row("time up", running, {E::TestTimeUp, E::SoftStopFinished, E::TestFinalized}, stored);
    row("operator or remote stop", running,
        {E::TestCanceledUser, E::TestCanceledUser, E::TestFinalized}, stored);
    row("aborted", running, {E::TestAborted, E::TestFinalized}, stored);
    row("safety circuit opened", running, {E::TestCanceledSafety, E::StateTimeout}, stored);
    row("unit error or lost link", running, {E::HVUnitErrorDetected, E::TestFinalized}, stored);
    row("test boost fault", running, {E::TestBoostErrorDetected, E::TestFinalized}, stored);
    row("breakdown", running, {E::BreakdownDetected, E::StateTimeout, E::TestFinalized}, stored);
    row("remote takeover", running, {E::RemoteControlled, E::TestFinalized}, stored);
    row("unit restarts", running, {E::HVUnitRebootDetected}, S::Starting);
    row("unit restarts in the soft stop", running, {E::TestTimeUp, E::HVUnitRebootDetected},
        S::Starting);
    row("unit error at load detection", armed, {E::HVUnitErrorDetected, E::TestFinalized}, stored);
    row("no test parameters", armed + QList<E> {E::LoadDetectSuccess},
        {E::LoadDetResultError, E::TestFinalized}, stored);
    row("unit restarts at load detection", armed, {E::HVUnitRebootDetected}, S::Starting);
}

void MainWindowStatesTest::everyEndSwitchesTheVoltageDisplayOff()
{
    QFETCH(QList<eAppEvent>, course);
    QFETCH(QList<eAppEvent>, end);
    QFETCH(S, endsIn);
    // The data model's states reach the screen here.
    m_f.reset();
    m_f = std::make_unique<MainWindowFixture>();
    m_f->loadMenus();
    m_f->identify(kModes);
    MainWindow *w = m_f->window();
    enter(M::OM_SheathTest); // no phase selection
    m_f->letTestsStart();
    m_f->send({eAppEvent::MainsOn, eAppEvent::HVUnitInitialized});
    ResidVoltage *display = w->residVoltage();
    w->cableVoltageMeasured(20000); // the last test's cable discharged
    QCOMPARE(display->pictureName(), QStringLiteral("GroundSymbol.png"));

    for (eAppEvent event : course)
        m_f->send({event});
    // The display shows the HV on while the test runs, and only then.
    const bool runs = m_f->dm().getAppState() == S::TestRunning;
    QCOMPARE(display->isHVEnabled(), runs);
    if (runs) {
        // A low value measured while the test runs tells nothing of later.
        stMeasurementValues sample;
        sample.voltage = 50000;
        w->updateMeasurementValues(sample);
        QVERIFY(display->isValueShown());
        QVERIFY(!display->isBlinking());
    }
    for (eAppEvent event : end)
        m_f->send({event});
    QCOMPARE(m_f->dm().getAppState(), endsIn);

    QVERIFY(!display->isHVEnabled());
    QCOMPARE(display->pictureName(), QStringLiteral("HV_Alert.png"));
    QVERIFY(display->isBlinking());
    w->cableVoltageMeasured(2400000);
    QCOMPARE(display->pictureName(), QStringLiteral("HV_Alert.png"));
    w->cableVoltageMeasured(40000);
    QCOMPARE(display->pictureName(), QStringLiteral("GroundSymbol.png"));
    QVERIFY(!display->isBlinking());
}

void MainWindowStatesTest::cableParameters_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("frequency");
    QTest::newRow("rect") << 16 << true;
    QTest::newRow("cos-rect") << 17 << false;
}

// With a load detection the parameter column shows the cable; in the modes
// that adapt the frequency also the effective one.
void MainWindowStatesTest::cableParameters()
{
    QFETCH(int, mode);
    QFETCH(bool, frequency);

    enter(mode);
    DataModell &dm = m_f->dm();
    QVERIFY(dm.settingsView()->hasLoadDetection());
    dm.getTestData()->setCableResistance(1500000);
    dm.getTestData()->setCableCapacitance(2200);
    dm.runValues()->setEffectiveFrequency(50);
    MainWindow *w = m_f->window();
    w->paramsLabel()->hideAll();

    feed(S::WaitForEffTestParameters, S::TestReadyToRun);
    MeasurementParamsLabel *params = w->paramsLabel();
    QVERIFY(!params->resistanceRow()->isHidden());
    QVERIFY(!params->capacitanceRow()->isHidden());
    QVERIFY(!params->resistanceRow()->text().isEmpty());
    QCOMPARE(!params->frequencyRow()->isHidden(), frequency);
}

// Leaving the start-up: the firmware information gets the HV unit's rows.
void MainWindowStatesTest::startUpFirmwareRows()
{
    DataModell &dm = m_f->dm();
    MainWindow *w = m_f->window();
    feed(S::Starting, S::Idle);
    auto *info = qobject_cast<FirmwareInfoDlgVLF *>(w->firmwareInfoDlg());
    QVERIFY(info);
    const FirmwareInfoDlgVLF::VersionRows rows = info->hvUnitRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).first, QStringLiteral("HVApplication"));
    QCOMPARE(rows.at(0).second, dm.getSystemInfoVLF()->getHVApplicationVersion());
    QCOMPARE(rows.at(1).first, QStringLiteral("HVSource"));
    QCOMPARE(rows.at(1).second, dm.getSystemInfoVLF()->getHVSourceVersion());
}

void MainWindowStatesTest::resultAndTransfer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("stepTestDone");
    QTest::addColumn<bool>("values");
    QTest::addColumn<bool>("resultShown");
    QTest::addColumn<bool>("transfer");

    QTest::newRow("test with values") << 16 << 1 << false << true << true << true;
    QTest::newRow("test without values") << 16 << 1 << false << false << true << false;
    QTest::newRow("failed test") << 18 << 13 << false << true << true << true;
    QTest::newRow("step test done") << 22 << 1 << true << true << true << true;
    QTest::newRow("step test phase done") << 22 << 1 << false << true << false << false;
    QTest::newRow("step test failed") << 22 << 13 << false << true << true << false;
    QTest::newRow("HV unit rebooted") << 16 << 25 << false << false << true << false;
}

// The result dialog's Ok shows the transfer dialog when there is one, and
// only the transfer dialog's close ends the test (in a step test it leads to
// the Post page instead); without one the result's Ok ends it.
void MainWindowStatesTest::resultAndTransfer()
{
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(bool, stepTestDone);
    QFETCH(bool, values);
    QFETCH(bool, resultShown);
    QFETCH(bool, transfer);

    enter(mode);
    DataModell &dm = m_f->dm();
    dm.getTestData()->resetTestData();
    QVERIFY(dm.setTestResult(result));
    if (stepTestDone)
        dm.tanDeltaPhases()->setTanDeltaStateword(0x80);
    if (values) {
        stMeasurementValues sample;
        sample.elapsedTime = 1000;
        sample.voltage = 5000;
        dm.addMeasurementValues(sample);
    }
    MainWindow *w = m_f->window();
    w->deviceNameLabel()->setText(QStringLiteral("VLF40"));
    QSignalSpy finished(w, &MainWindow::testFinished);

    feed(S::TransferringToHistory, S::TestFinished);
    // The HV unit that rebooted is named again once it is back.
    QCOMPARE(w->deviceNameLabel()->text().isEmpty(), result == 25);

    const QList<TestResultDlg *> results = visible<TestResultDlg>(w);
    QCOMPARE(results.size(), resultShown ? 1 : 0);
    QCOMPARE(childrenOf<TransferTestDataDlg>(w).size(), transfer ? 1 : 0);
    if (!resultShown)
        return;
    QVERIFY(!results.first()->closeTimer()->isActive());

    results.first()->accept();
    QTRY_VERIFY_WITH_TIMEOUT(childrenOf<TestResultDlg>(w).isEmpty(), kWaitMs);
    if (!transfer) {
        QCOMPARE(finished.count(), 1);
        return;
    }
    QCOMPARE(finished.count(), 0);
    QList<TransferTestDataDlg *> transfers = childrenOf<TransferTestDataDlg>(w);
    QCOMPARE(transfers.size(), 1);
    QVERIFY(transfers.first()->isVisible());

    // The transfer states reach the open dialog.
    dm.getTestData()->setExportFileLocation(QStringLiteral("result.vlf"),
                                            QStringLiteral("/usb/VLF"));
    feed(S::TestFinished, S::TransferringTestData);
    feed(S::TransferringTestData, S::TestDataTransferred);
    QVERIFY(transfers.first()->fileNameLabel()->text().contains(QStringLiteral("result")));

    // In a step test the tan-delta pages follow (their summary is modal):
    // whatever they open is closed here.
    if (mode == M::OM_TanDeltaStepTest)
        whenModal<QDialog>(w, [](QDialog *summary) { summary->accept(); });
    transfers.first()->accept();
    QTRY_VERIFY_WITH_TIMEOUT(childrenOf<TransferTestDataDlg>(w).isEmpty(), kWaitMs);
    QCOMPARE(finished.count(), mode == M::OM_TanDeltaStepTest ? 0 : 1);
}

// A newer test's result closes the dialogs of the one before without them
// ending the newer test.
void MainWindowStatesTest::newerResultRetiresOlder()
{
    enter(M::OM_VlfRect);
    DataModell &dm = m_f->dm();
    dm.getTestData()->resetTestData();
    QVERIFY(dm.setTestResult(1));
    dm.addMeasurementValues(stMeasurementValues());
    MainWindow *w = m_f->window();
    QSignalSpy finished(w, &MainWindow::testFinished);

    feed(S::TransferringToHistory, S::TestFinished);
    QPointer<TestResultDlg> oldResult = w->stateScreens()->resultDlg();
    QVERIFY(oldResult);
    oldResult->accept();
    QPointer<TransferTestDataDlg> oldTransfer = w->stateScreens()->transferDlg();
    QVERIFY(oldTransfer && oldTransfer->isVisible());

    feed(S::TransferringToHistory, S::TestFinished);
    QTRY_VERIFY_WITH_TIMEOUT(oldTransfer.isNull() && oldResult.isNull(), kWaitMs);
    QCOMPARE(childrenOf<TransferTestDataDlg>(w).size(), 1);
    QCOMPARE(visible<TestResultDlg>(w).size(), 1);
    QCOMPARE(finished.count(), 0);
}

// The breakdown's result goes after 5000 ms by itself and ends nothing; the
// next result closes it.
void MainWindowStatesTest::breakdownResultClosesItself()
{
    enter(M::OM_DC);
    MainWindow *w = m_f->window();
    QSignalSpy finished(w, &MainWindow::testFinished);
    QSignalSpy events(w, &MainWindow::sendAppEvent);

    feed(S::TestRunning, S::TestBurning);
    QList<TestResultDlg *> results = visible<TestResultDlg>(w);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first()->closeTimer()->interval(), 5000);
    QVERIFY(results.first()->closeTimer()->isActive());
    QPointer<TestResultDlg> first = results.first();

    // A second breakdown result replaces the first.
    feed(S::TestRunning, S::TestBurning);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
    QCOMPARE(visible<TestResultDlg>(w).size(), 1);

    w->stateScreens()->setResultSelfCloseMs(1);
    feed(S::TestRunning, S::TestBurning);
    QTRY_VERIFY_WITH_TIMEOUT(childrenOf<TestResultDlg>(w).isEmpty(), kWaitMs);
    QCOMPARE(finished.count(), 0);
    QVERIFY(events.isEmpty());

    w->setRemoteControlled(true);
    feed(S::TestRunning, S::TestBurning);
    QVERIFY(childrenOf<TestResultDlg>(w).isEmpty());
}

// Result 25 without the configured reboot entry ends the error at once.
void MainWindowStatesTest::hvUnitErrorWithoutRebootEntry()
{
    enter(M::OM_VlfRect);
    DataModell &dm = m_f->dm();
    dm.getTestData()->resetTestData();
    QVERIFY(dm.setTestResult(25));
    MainWindow *w = m_f->window();
    w->deviceNameLabel()->setText(QStringLiteral("VLF40"));
    QSignalSpy finished(w, &MainWindow::testFinished);

    feed(S::Idle, S::HVUnitError);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(w->deviceNameLabel()->text(), QStringLiteral("VLF40"));
    // The same pair again runs again.
    feed(S::HVUnitError, S::HVUnitError);
    QCOMPARE(finished.count(), 2);
}

void MainWindowStatesTest::confirmation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("criterion");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("notCompliant");
    QTest::addColumn<bool>("cancel");

    QTest::newRow("duty cycle") << 44 << 0 << 100 << "1:3" << false << false;
    QTest::newRow("frequency") << 16 << 0 << 50 << "0.05" << false << false;
    QTest::newRow("frequency cancelled") << 16 << 0 << 50 << "0.05" << false << true;
    QTest::newRow("step test supported") << 22 << 2 << 100 << "0.10" << false << false;
    QTest::newRow("step test not supported") << 22 << 2 << 50 << "0.05" << true << false;
    // The frequency rule is the same for every standard, none included.
    QTest::newRow("step test without criterion") << 22 << 0 << 50 << "0.05" << true << false;
}

// The proposal after the load detection: Ok adopts a duty cycle and
// acknowledges, Cancel cancels the test.
void MainWindowStatesTest::confirmation()
{
    QFETCH(int, mode);
    QFETCH(int, criterion);
    QFETCH(int, frequency);
    QFETCH(QString, text);
    QFETCH(bool, notCompliant);
    QFETCH(bool, cancel);

    enter(mode);
    DataModell &dm = m_f->dm();
    dm.editSettings().evaluationCriterion(TanDelta::evaluation::eEvalCriterions(criterion)).apply();
    dm.runValues()->setEffectiveFrequency(frequency);
    const bool dutyCycle = dm.hasDutyCycle();
    QCOMPARE(dutyCycle, mode == M::OM_SheathPinpointing);
    if (dutyCycle)
        dm.editSettings().dutyCycle(500).apply();
    MainWindow *w = m_f->window();
    QSignalSpy events(w, &MainWindow::sendAppEvent);

    feed(S::WaitForEffTestParameters, S::WaitForConfirmation);
    const QList<TestConfirmDlg *> dialogs = visible<TestConfirmDlg>(w);
    QCOMPARE(dialogs.size(), 1);
    TestConfirmDlg *dialog = dialogs.first();
    QVERIFY2(dialog->text().contains(text), qPrintable(dialog->text()));
    QCOMPARE(dialog->text().contains(QStringLiteral("TestNotStandardCompliant")), notCompliant);

    // The window's countdown reaches the dialog.
    emit w->updateTimeoutTime(4000);
    QCOMPARE(dialog->countdownText(), QStringLiteral("4 s"));

    if (cancel)
        dialog->reject();
    else
        dialog->accept();
    QCOMPARE(eventsOf(events),
             QList<int> {int(cancel ? eAppEvent::TestCanceledUser : eAppEvent::UserAck)});
    if (dutyCycle)
        QCOMPARE(dm.settingsView()->getDutyCycle(), 250ul);

    feed(S::WaitForConfirmation, S::TestReadyToRun);
    QTRY_VERIFY_WITH_TIMEOUT(childrenOf<TestConfirmDlg>(w).isEmpty(), kWaitMs);
}

// The pair twice gives one question; remote-controlled none; leaving the
// state takes it away.
void MainWindowStatesTest::confirmationTwiceAndLeft()
{
    enter(M::OM_VlfRect);
    MainWindow *w = m_f->window();
    feed(S::WaitForEffTestParameters, S::WaitForConfirmation);
    feed(S::WaitForEffTestParameters, S::WaitForConfirmation);
    QCOMPARE(visible<TestConfirmDlg>(w).size(), 1);
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    feed(S::WaitForConfirmation, S::Idle);
    QVERIFY(visible<TestConfirmDlg>(w).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(childrenOf<TestConfirmDlg>(w).isEmpty(), kWaitMs);
    QVERIFY(events.isEmpty());

    w->setRemoteControlled(true);
    feed(S::WaitForEffTestParameters, S::WaitForConfirmation);
    QVERIFY(childrenOf<TestConfirmDlg>(w).isEmpty());
}

void MainWindowStatesTest::phaseQuestion_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("answer"); // QDialog code; -1: remote-controlled
    QTest::addColumn<bool>("start");

    QTest::newRow("Ok") << int(S::Idle) << int(QDialog::Accepted) << true;
    QTest::newRow("Cancel") << int(S::TestFinished) << int(QDialog::Rejected) << false;
    QTest::newRow("remote") << int(S::TestFinished) << -1 << false;
}

// The question for the next phase names it; Ok starts it through the action
// handler, Cancel and a question that cannot be shown cancel the test.
void MainWindowStatesTest::phaseQuestion()
{
    QFETCH(int, from);
    QFETCH(int, answer);
    QFETCH(bool, start);

    enter(M::OM_TanDeltaStepTest);
    DataModell &dm = m_f->dm();
    dm.setPhases(0x7);
    dm.tanDeltaPhases()->setTanDeltaStateword(0x40 | 0x2); // L1 done: L2 next
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaNextPhase(), 1);
    MainWindow *w = m_f->window();
    w->setRemoteControlled(answer == -1);
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    QSignalSpy actions(w, &MainWindowBase::PerformExternalAction);

    QString asked;
    if (answer != -1) {
        whenModal<InfoMsgDialog>(w, [&](InfoMsgDialog *question) {
            asked = question->text();
            QTimer::singleShot(0, question, [question, answer] { question->done(answer); });
        });
    }
    feed(S(from), S::WaitForPhaseConnect);

    if (answer == -1)
        QVERIFY(asked.isEmpty());
    else
        QVERIFY2(asked.contains(QStringLiteral("L2")), qPrintable(asked));
    if (start) {
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.first().at(1).toString(), QStringLiteral("StartMode"));
        QVERIFY(events.isEmpty());
    } else {
        QVERIFY(actions.isEmpty());
        QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::TestCanceledUser)});
    }
    feed(S::WaitForPhaseConnect, S::InitTest);
    QVERIFY(visible<InfoMsgDialog>(w).isEmpty());
}

void MainWindowStatesTest::phaseQuestionOutlivedByState_data()
{
    QTest::addColumn<int>("course");
    QTest::newRow("state left") << 0;
    QTest::newRow("pair twice, Ok to the second") << 1;
    QTest::newRow("window gone") << 2;
    QTest::newRow("Ok, then the state leaves before the answer is read") << 3;
    QTest::newRow("HV-unit error") << 4;
}

// An answer that comes after the state moved on does nothing: no "StartMode"
// in Idle, no cancel of a newer question; a window that goes while the
// question is open is not touched afterwards.
void MainWindowStatesTest::phaseQuestionOutlivedByState()
{
    QFETCH(int, course);

    enter(M::OM_TanDeltaStepTest);
    MainWindow *w = m_f->window();
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    QSignalSpy actions(w, &MainWindowBase::PerformExternalAction);
    QSignalSpy finished(w, &MainWindow::testFinished);
    QPointer<MainWindow> window(w);
    if (course == 4) {
        // The error that ends at once (no reboot entry configured): its end
        // is the sign that the error was taken.
        m_f->dm().getTestData()->resetTestData();
        QVERIFY(m_f->dm().setTestResult(25));
    }

    bool secondAnswered = false;
    QPointer<InfoMsgDialog> asked;
    whenModal<InfoMsgDialog>(w, [&](InfoMsgDialog *first) {
        QPointer<InfoMsgDialog> question(first);
        asked = first;
        switch (course) {
        case 0:
            // The question may still be coming up (showing itself with pending
            // events): it closes once the window has it back, checked below.
            feed(S::WaitForPhaseConnect, S::Idle);
            break;
        case 1:
            whenModal<InfoMsgDialog>(w, [&, question](InfoMsgDialog *second) {
                QVERIFY(second != question.data());
                secondAnswered = true;
                second->accept();
            });
            feed(S::Idle, S::WaitForPhaseConnect);
            break;
        case 2:
            QTimer::singleShot(0, this, [this] { m_f->gui.reset(); });
            break;
        case 4:
            feed(S::WaitForPhaseConnect, S::HVUnitError);
            break;
        default:
            // The answer is in, but the state moves on before the window reads it.
            connect(first, &QDialog::finished, this,
                    [this] { feed(S::WaitForPhaseConnect, S::Idle); });
            first->accept();
            break;
        }
    });
    feed(S::Idle, S::WaitForPhaseConnect);

    switch (course) {
    case 0:
        QTRY_VERIFY_WITH_TIMEOUT(!asked || !asked->isVisible(), kWaitMs);
        QVERIFY(events.isEmpty());
        QVERIFY(actions.isEmpty());
        break;
    case 1:
        QVERIFY(secondAnswered);
        QCOMPARE(actions.count(), 1);
        QVERIFY(events.isEmpty());
        break;
    case 2:
        QVERIFY(window.isNull());
        break;
    case 4:
        QCOMPARE(finished.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!asked || !asked->isVisible(), kWaitMs);
        QVERIFY(actions.isEmpty());
        QVERIFY(events.isEmpty());
        break;
    default:
        QVERIFY(actions.isEmpty());
        QVERIFY(events.isEmpty());
        break;
    }
}

void MainWindowStatesTest::phaseQuestionComingUp_data()
{
    QTest::addColumn<int>("course");
    QTest::newRow("answered Ok and gone") << 0;
    QTest::newRow("state left") << 1;
    QTest::newRow("window gone") << 2;
}

// The question shows itself with pending events: whatever happens then (here:
// posted as it shows) happens before the window has it back. An answer that
// has already deleted the question counts; a state left closes it; a window
// gone is not touched again.
void MainWindowStatesTest::phaseQuestionComingUp()
{
    QFETCH(int, course);

    enter(M::OM_TanDeltaStepTest);
    MainWindow *w = m_f->window();
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    QSignalSpy actions(w, &MainWindowBase::PerformExternalAction);
    QPointer<MainWindow> window(w);
    QPointer<InfoMsgDialog> asked;

    bool done = false;
    whenShown<InfoMsgDialog>(this, [&](InfoMsgDialog *question) {
        asked = question;
        QMetaObject::invokeMethod(
                this,
                [&, question] {
                    done = true;
                    switch (course) {
                    case 0:
                        question->accept();
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        QVERIFY(asked.isNull());
                        break;
                    case 1:
                        feed(S::WaitForPhaseConnect, S::Idle);
                        break;
                    default:
                        m_f->gui.reset();
                        break;
                    }
                },
                Qt::QueuedConnection);
    });
    feed(S::Idle, S::WaitForPhaseConnect);

    QVERIFY(done);
    switch (course) {
    case 0:
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.first().at(1).toString(), QStringLiteral("StartMode"));
        QVERIFY(events.isEmpty());
        break;
    case 1:
        QVERIFY(!asked || !asked->isVisible());
        QVERIFY(events.isEmpty());
        QVERIFY(actions.isEmpty());
        break;
    default:
        QVERIFY(window.isNull());
        break;
    }
}

// The waiting message held: the next one hides it and it goes later; one that
// went by itself leaves its holder nothing to delete.
void MainWindowStatesTest::questionToHighVoltage_data()
{
    QTest::addColumn<bool>("phase"); // the next phase's question, else the changed frequency's
    QTest::newRow("connect phase") << true;
    QTest::newRow("changed frequency") << false;
}

// A question whose Ok leads on to high voltage never opens in front of a
// dialog the operator is reading (here the summary): the push meant for that
// dialog closes it and answers nothing else. The question then opens with its
// Cancel framed, and a push in its first second (by the guard's clock, driven
// here) is no answer; the knob turned to Ok, the next one is. The keys go
// where the device sends them: to the widget that has the keyboard.
void MainWindowStatesTest::questionToHighVoltage()
{
    QFETCH(bool, phase);
    auto clock = std::make_shared<qint64>(100000);
    QuestionGuard::setClock([clock] { return *clock; });
    const std::shared_ptr<void> restore(nullptr, [](void *) { QuestionGuard::setClock({}); });

    enter(phase ? M::OM_TanDeltaStepTest : M::OM_VlfRect);
    DataModell &dm = m_f->dm();
    dm.setPhases(0x7);
    dm.tanDeltaPhases()->setTanDeltaStateword(0x40 | 0x2); // L1 done: L2 next
    if (!phase)
        dm.runValues()->setEffectiveFrequency(50);
    MainWindow *w = m_f->window();
    QSignalSpy events(w, &MainWindow::sendAppEvent);
    QSignalSpy actions(w, &MainWindowBase::PerformExternalAction);

    // The summary is open, its Ok under the operator's finger.
    TanDeltaDlg *summary = w->tanDeltaScreens()->tanDeltaDlg();
    summary->show();
    QVERIFY(QTest::qWaitForWindowExposed(summary));
    VanuButton *summaryOk = summary->findChild<VanuButton *>();
    QVERIFY(summaryOk);
    summaryOk->setFocus(Qt::OtherFocusReason);

    const auto question = [w, phase]() -> QDialog * {
        if (phase)
            return visible<InfoMsgDialog>(w).value(0);
        return visible<TestConfirmDlg>(w).value(0);
    };
    const auto pushAtTheKeyboard = [](QWidget *window) {
        QApplication::setActiveWindow(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWaitMs);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused && (focused == window || window->isAncestorOf(focused)),
                 "the dialog in front does not have the keyboard");
        QTest::keyClick(focused, Qt::Key_Return);
    };

    struct Seen
    {
        bool behindSummary = false; // the question showed while the summary was open
        bool summaryClosed = false;
        bool openedOnCancel = false;
        bool heldPushAnswered = false;
        bool done = false;
    };
    auto seen = std::make_shared<Seen>();
    // What the operator does, in steps, each from the event loop of the
    // question's wait (the phase question waits in the window's call, the
    // frequency's does not).
    const auto answerTheQuestion = [&, seen] {
        auto *look = new QTimer(this);
        connect(look, &QTimer::timeout, this, [&, seen, look] {
            QDialog *asked = question();
            if (!asked)
                return;
            look->deleteLater();
            look->stop();
            QApplication::setActiveWindow(asked);
            QTRY_VERIFY_WITH_TIMEOUT(asked->isActiveWindow(), kWaitMs);
            seen->openedOnCancel =
                    QApplication::focusWidget() &&
                    QApplication::focusWidget() == QuestionGuard::cancelButtonOf(asked);
            pushAtTheKeyboard(asked);
            QCoreApplication::processEvents();
            seen->heldPushAnswered = !asked->isVisible() || !events.isEmpty() || !actions.isEmpty();
            *clock += QuestionGuard::kPushHoldMs;
            // The knob turns back from Cancel to Ok.
            if (asked->isVisible())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            if (asked->isVisible())
                pushAtTheKeyboard(asked);
            seen->done = true;
        });
        look->start(10);
    };
    const auto readTheSummary = [&, seen] {
        // The guard looks again and again meanwhile; the question stays away.
        WaitFor::pass(300);
        seen->behindSummary = question() != nullptr;
        pushAtTheKeyboard(summary);
        seen->summaryClosed = !summary->isVisible();
        answerTheQuestion();
    };

    if (phase) {
        QTimer::singleShot(0, this, readTheSummary);
        feed(S::TestFinished, S::WaitForPhaseConnect);
    } else {
        feed(S::WaitForEffTestParameters, S::WaitForConfirmation);
        QCOMPARE(childrenOf<TestConfirmDlg>(w).size(), 1);
        readTheSummary();
    }
    QTRY_VERIFY_WITH_TIMEOUT(seen->done, kWaitMs);
    QVERIFY2(!seen->behindSummary, "the question opened in front of the summary");
    QVERIFY2(seen->summaryClosed, "the summary did not take its push");
    QVERIFY2(seen->openedOnCancel, "the question opened with another button framed");
    QVERIFY2(!seen->heldPushAnswered, "a push in the question's first second answered it");
    if (phase) {
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.first().at(1).toString(), QStringLiteral("StartMode"));
        QVERIFY(events.isEmpty());
    } else {
        QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::UserAck)});
    }
}

void MainWindowStatesTest::waitDialogHeld()
{
    MainWindow *w = m_f->window();
    QPointer<QDialog> first = new QDialog(w);
    first->show();
    w->stateScreens()->setWaitDialog(TestStateScreens::holdDialog(first));
    QCOMPARE(w->stateScreens()->waitDialog(), first.data());

    QPointer<QDialog> second = new QDialog(w);
    second->show();
    w->stateScreens()->setWaitDialog(TestStateScreens::holdDialog(second));
    QVERIFY(!first.isNull() && !first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());

    delete second.data();
    feed(S::TestRunning, S::Idle);
    QVERIFY(!w->stateScreens()->waitDialog());
}

void MainWindowStatesTest::chartPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<double>("period");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("leftMin");
    QTest::addColumn<int>("leftMax");
    QTest::addColumn<int>("rightMin"); // current axis; rightMin == rightMax: none
    QTest::addColumn<int>("rightMax");
    QTest::addColumn<int>("span"); // s; 0: count axis
    QTest::addColumn<int>("deadBand");

    // Voltage 10 kV, maximum current 125000 / 2500 = 50, period from the
    // data model.
    QTest::newRow("16 rect") << 16 << false << 10.0 << 3 << -10000 << 10000 << -50 << 50 << 20 << 0;
    QTest::newRow("16 period 0 keeps 15 s")
            << 16 << false << 0.0 << 3 << -10000 << 10000 << -50 << 50 << 15 << 0;
    QTest::newRow("18 DC negative")
            << 18 << true << 10.0 << 1 << -10000 << 0 << -50 << 0 << 15 << 80;
    QTest::newRow("21 sine") << 21 << false << 10.0 << 0 << -10000 << 10000 << 0 << 0 << 20 << 0;
}

// The chart of a test: its type, axes and span reach the real chart.
void MainWindowStatesTest::chartPerMode()
{
    QFETCH(int, mode);
    QFETCH(bool, negative);
    QFETCH(double, period);
    QFETCH(int, type);
    QFETCH(int, leftMin);
    QFETCH(int, leftMax);
    QFETCH(int, rightMin);
    QFETCH(int, rightMax);
    QFETCH(int, span);
    QFETCH(int, deadBand);

    DataModell &dm = m_f->dm();
    stHVIdentification id = TestControl::identification(kModes);
    id.secondVoltagePeak = 125000; // the unit's maximum current (peak)
    dm.setHVIdentification(id);
    TestControl::runPending();
    enter(mode);
    dm.editSettings().voltage(10000000).apply();
    QCOMPARE(dm.settingsView()->getVoltage(), 10000000L);
    dm.editSettings()
            .polarity(negative ? eVoltagePolarity::Negative : eVoltagePolarity::Positive)
            .apply();
    dm.runValues()->setPeriodDuration(period);
    MainWindow *w = m_f->window();
    PlotChart *chart = w->chartLabel()->chart();
    chart->m_voltageDeadBand = 0;

    feed(S::WaitForEffTestParameters, S::TestReadyToRun);

    PlotChart reference;
    reference.setChartType(type);
    reference.setLeftAxisRange(leftMin, leftMax, true);
    if (rightMin != rightMax)
        reference.setRightAxisRange(rightMin, rightMax, true);
    QCOMPARE(chart->chartType(), type);
    QCOMPARE(axisOf(chart, QwtPlot::yLeft), axisOf(&reference, QwtPlot::yLeft));
    if (rightMin != rightMax)
        QCOMPARE(axisOf(chart, QwtPlot::yRight), axisOf(&reference, QwtPlot::yRight));
    QCOMPARE(chart->timeSpan(), span * 1000);
    QCOMPARE(chart->m_voltageDeadBand, deadBand);
    QVERIFY(chart->isVisible());

    // The chart's input switches the zoom while the test runs, and no more
    // once it is stored.
    QTest::keyClick(w->chartLabel(), Qt::Key_Return);
    QVERIFY(w->valuesLabel()->isHidden() && w->paramsLabel()->isHidden());
    feed(S::TestFinalizing, S::TransferringToHistory);
    QVERIFY(!w->valuesLabel()->isHidden() && !w->paramsLabel()->isHidden());
    QTest::keyClick(w->chartLabel(), Qt::Key_Return);
    QVERIFY(!w->valuesLabel()->isHidden());
}

void MainWindowStatesTest::chartLabelsApart_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("voltage"); // mV
    QTest::newRow("16 rect, 16 kV") << 16 << 16000000;
    QTest::newRow("18 DC, 16 kV") << 18 << 16000000;
    QTest::newRow("21 sine, 16 kV") << 21 << 16000000;
    QTest::newRow("23 tan delta axis") << 23 << 16000000;
}

// The chart row of the main screen is low: the value axes label only as many
// ticks as keep their numbers apart, in the row the layout gives the chart.
void MainWindowStatesTest::chartLabelsApart()
{
    QFETCH(int, mode);
    QFETCH(int, voltage);

    DataModell &dm = m_f->dm();
    stHVIdentification id = TestControl::identification(kModes);
    id.secondVoltagePeak = 125000;
    dm.setHVIdentification(id);
    TestControl::runPending();
    enter(mode);
    dm.editSettings().voltage(voltage).apply();
    dm.runValues()->setPeriodDuration(10.0);
    MainWindow *w = m_f->window();

    feed(S::WaitForEffTestParameters, S::TestReadyToRun);
    feed(S::TestReadyToRun, S::TestRunning);
    PlotChart *chart = w->chartLabel()->chart();
    QVERIFY(chart->isVisible());
    QCoreApplication::processEvents();
    // The running screen's chart row is low (84 px of canvas here); the
    // plot chart's own tests take the axes down to lower ones.
    QVERIFY2(chart->canvas()->height() < 100,
             qPrintable(QStringLiteral("the chart row is expected low while running: %1 px")
                                .arg(chart->canvas()->height())));

    for (int axis : {int(QwtPlot::yLeft), int(QwtPlot::yRight)}) {
        if (!chart->axisEnabled(axis))
            continue;
        const QList<double> ticks = chart->axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick);
        QVERIFY2(ticks.size() >= 2, qPrintable(QStringLiteral("axis %1").arg(axis)));
        const QwtScaleMap map = chart->canvasMap(axis);
        const QFontMetrics metrics(chart->axisWidget(axis)->font());
        const int digits = metrics.tightBoundingRect(QStringLiteral("-0123456789")).height();
        for (int i = 1; i < ticks.size(); ++i) {
            const double apart = qAbs(map.transform(ticks[i]) - map.transform(ticks[i - 1]));
            QVERIFY2(apart > digits, qPrintable(QStringLiteral("axis %1: %2 px between %3 and %4")
                                                        .arg(axis)
                                                        .arg(apart)
                                                        .arg(ticks[i - 1])
                                                        .arg(ticks[i])));
        }
    }
    // The time labels stay apart and clear of the unit texts in the corners
    // below the value axes (the end labels are centred on the canvas ends).
    const QList<double> times = chart->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    QVERIFY(times.size() >= 2);
    const QwtScaleMap xMap = chart->canvasMap(QwtPlot::xBottom);
    const QFontMetrics timeMetrics(chart->axisWidget(QwtPlot::xBottom)->font());
    auto width = [&](double t) {
        return timeMetrics.horizontalAdvance(
                chart->axisScaleDraw(QwtPlot::xBottom)->label(t).text());
    };
    for (int i = 1; i < times.size(); ++i)
        QVERIFY(qAbs(xMap.transform(times[i]) - xMap.transform(times[i - 1])) >
                (width(times[i]) + width(times[i - 1])) / 2);
    const QFontMetrics unitMetrics(chart->font());
    const QRect leftCorner = chart->leftUnitRect();
    const int leftUnitEnd =
            leftCorner.left() + unitMetrics.horizontalAdvance(chart->leftPrefix().trimmed() + "V");
    const int firstLabelStart = chart->canvas()->geometry().left() +
                                int(xMap.transform(times.first())) - width(times.first()) / 2;
    QVERIFY2(leftUnitEnd <= firstLabelStart,
             qPrintable(QStringLiteral("unit ends at %1, label starts at %2")
                                .arg(leftUnitEnd)
                                .arg(firstLabelStart)));
}

// A step test's chart zoomed in shows the voltage over time; zoomed out the
// records with a tan delta again, numbered 1, 2, 3 without gaps.
void MainWindowStatesTest::zoomStepTest()
{
    enter(M::OM_TanDeltaStepTest);
    DataModell &dm = m_f->dm();
    dm.editSettings().voltageType(eVoltageType::PEAK).apply();
    dm.runValues()->setPeriodDuration(10.0);
    MainWindow *w = m_f->window();
    feed(S::WaitForEffTestParameters, S::TestReadyToRun);
    PlotChart *chart = w->chartLabel()->chart();
    QCOMPARE(chart->chartType(), 4);

    const quint32 tanDeltas[] = {1200, stPeriodicMeasurementValues::NoTanDelta, 1300,
                                 stPeriodicMeasurementValues::NoTanDelta, 1400};
    for (quint32 td : tanDeltas) {
        stPeriodicMeasurementValues record;
        record.voltage = 10000;
        record.tanDelta = td;
        dm.getTestData()->addPeriodicMeasurementValues(record);
    }

    w->stateScreens()->doSwitchZoom();
    QVERIFY(w->valuesLabel()->isHidden() && w->paramsLabel()->isHidden());
    QCOMPARE(chart->chartType(), 2);
    QCOMPARE(chart->timeSpan(), 20000);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_f->dial()));

    w->stateScreens()->doSwitchZoom();
    QVERIFY(!w->valuesLabel()->isHidden() && !w->paramsLabel()->isHidden());
    QCOMPARE(chart->chartType(), 4);
    const PlotData *points = chart->data(PlotChart::TanDeltaCurve);
    QCOMPARE(int(points->size()), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(points->sample(size_t(i)).x(), double(i + 1));

    // Stored zoomed in: the zoom is undone, the evaluation table takes the
    // chart's place and the time field is emptied.
    w->stateScreens()->doSwitchZoom();
    w->timeLabel()->setText(QStringLiteral("10:00"));
    feed(S::TestFinalizing, S::TransferringToHistory);
    QVERIFY(!w->valuesLabel()->isHidden() && !w->paramsLabel()->isHidden());
    QVERIFY(w->chartLabel()->isTableVisible());
    QVERIFY(w->timeLabel()->base()->text().isEmpty());
}

// The screens of a test course, kept for review; each dialog where the
// screen has room for it.
void MainWindowStatesTest::screens()
{
    enter(M::OM_VlfRect);
    MainWindow *w = m_f->window();
    DataModell &dm = m_f->dm();
    const QRect screen = w->geometry();

    feed(S::Idle, S::InitTest);
    feed(S::InitTest, S::WaitHVFree);
    feed(S::WaitHVFree, S::WaitExtEmergOff);
    feed(S::WaitExtEmergOff, S::WaitConfirmOn);
    // 512 x 128 at (63, 175) at least, grown around its centre.
    QCOMPARE(w->prepareDlg()->x(), 63);
    QCOMPARE(w->prepareDlg()->width(), 512);
    QVERIFY(w->prepareDlg()->height() >= 128);
    QCOMPARE(w->prepareDlg()->geometry().center().y(), QRect(63, 175, 512, 128).center().y());
    keepScreen(w, QStringLiteral("01-prepare"));
    feed(S::WaitConfirmOn, S::WaitHVOn);
    feed(S::WaitHVOn, S::WaitLoadDetect);
    feed(S::WaitLoadDetect, S::WaitForEffTestParameters);

    dm.runValues()->setEffectiveFrequency(50);
    feed(S::WaitForEffTestParameters, S::WaitForConfirmation);
    const QList<TestConfirmDlg *> confirm = visible<TestConfirmDlg>(w);
    QCOMPARE(confirm.size(), 1);
    QVERIFY(screen.contains(confirm.first()->geometry()));
    keepScreen(w, QStringLiteral("02-confirm"));

    feed(S::WaitForConfirmation, S::TestReadyToRun);
    feed(S::TestReadyToRun, S::TestRunning);
    keepScreen(w, QStringLiteral("03-running"));

    dm.getTestData()->resetTestData();
    QVERIFY(dm.setTestResult(1));
    dm.addMeasurementValues(stMeasurementValues());
    feed(S::TestRunning, S::TestSoftStop);
    feed(S::TestSoftStop, S::TestFinalizing);
    feed(S::TestFinalizing, S::TransferringToHistory);
    feed(S::TransferringToHistory, S::TestFinished);
    const QList<TestResultDlg *> results = visible<TestResultDlg>(w);
    QCOMPARE(results.size(), 1);
    QVERIFY(screen.contains(results.first()->geometry()));
    keepScreen(w, QStringLiteral("04-result"));

    results.first()->accept();
    const QList<TransferTestDataDlg *> transfers = visible<TransferTestDataDlg>(w);
    QCOMPARE(transfers.size(), 1);
    QVERIFY(screen.contains(transfers.first()->geometry()));
    keepScreen(w, QStringLiteral("05-transfer"));
    transfers.first()->accept();
    feed(S::TestFinished, S::Idle);
    keepScreen(w, QStringLiteral("06-idle"));
}

CORVANE_GUI_TEST_MAIN(MainWindowStatesTest)
#include "tst_mainwindowstates.moc"
