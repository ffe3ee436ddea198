#pragma once

// Faults in every state of a test, on the whole device application against
// the HV-unit simulator (safety inputs on a fake GPIO tree). One cell is one
// state of a test and one fault injected there; a cell runs in a process of
// its own, so that what one fault leaves behind cannot hide another:
//
//   <program> --cell <state> <fault>
//
// brings the device up, drives a test to the state, injects the fault and
// checks what the device must do then: the stop request reaches the unit
// ("s", or the soft stop "o" for the operator's cancel while the voltage is
// applied) at most 500 ms after the fault (after a silent link, at most
// 500 ms after the link could notice the unit's return: its first try after
// it), no command of the test's set-up or start follows the stop (nor, after
// a silent link, comes between the unit's return and the stop), the unit's
// HV goes off, the state is not left to its timeout, the test ends as it
// should, the driver output (gpio110) is off once no test is active, and
// afterwards a new test starts. It prints "FAIL: <what>" for every check
// that fails, and "cell <state> <fault> stop-ms <n>" with the time from the
// fault (or from the link's return) to the stop request on the unit's clock;
// it exits 0 when every check held.
//
// The set-up (InitTest) takes a reboot, a unit that switches its HV on by
// itself and SIGTERM in its middle, after the unit took the test voltage, and
// each of them once more at the very entry of InitTest, before the set-up's
// first frame (the cell "InitTest-entry"); every other fault comes at that
// entry. Before the unit is armed no fault may lead to the load detection
// ("l"), and once the fault's stop went out no frame of the set-up follows;
// the states before the unit is armed (WaitHVFree, WaitExtEmergOff,
// WaitConfirmOn, held there by the open clearance, external emergency-off
// or HV-on element) take a unit that switches its HV on by itself, after a
// check that the unit is not armed: its own HV-on key brings no HV.
//
// The chatter faults (a running test, and WaitConfirmOn, where the operator's
// HV-on comes with the chatter) feed the emergency-off element its pattern
// one state per sample of the safety reader, so that the samples the device
// sees do not depend on how its polls fall under load; the stop is timed
// from the first open state.
//
// The column "safety-cause" is a table of its own in each of its states
// (one process per state, one test per row): the emergency-off element opens
// and stays open, or closes again once the stop guard's stop has gone out,
// or the chain reads unreadable for one sample, each while the GUI thread is
// held for 0.4 s, 1 s or not at all. Whichever thread sees it first, the
// stop names its cause: every test ends cancelled by the safety circuit with
// the operator's message naming the element (or the unreadable chain), none
// with what the stopped unit answers (no communication, load impedance
// unknown, HV generator disabled or not started).
//
// The column "release" is the end of a client's control: the client that
// took control and started the test gives control back on a line whose
// replies come slowly (runReleaseCell); in TestReadyToRun (as the run is
// prepared) and TestRunning ten times over.
//
// The column "timeout" holds a test in a state until the state's own
// time-out ends it, the unit's replies slowed as for the release: the stop
// is timed from the time-out.
//
// "Program ended" runs the device in a child process ("--device <state>"),
// which drives its own test to the state and waits for SIGTERM; the cell then
// checks the stop, the driver output and the exit, and starts a new test in a
// fresh device ("--device start").
//
// Used by the fault-matrix test and its benchmark alike.

#include "ActionHandler.h"
#include "Application.h"
#include "DataModell.h"
#include "DemoDevice.h"
#include "DeviceRig.h"
#include "ErrorMsgDialog.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "GuiTestSupport.h"
#include "HVUnitSimulator.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "NrpParameterSet.h"
#include "NrpTestClient.h"
#include "TCheckSafetyCircuit.h"
#include "TestStateScreens.h"
#include "OpModeFunctions.h"
#include "OperatingModes.h"
#include "PhaseSelectDlg.h"
#include "ProgramStop.h"
#include "SafetyCircuitState.h"
#include "Statemachine.h"
#include "TestData.h"
#include "TestDeviceRoot.h"
#include "TestResultCode.h"
#include "UpdatePackage.h"
#include "VanuButton.h"
#include "VanuListView.h"
#include "WaitFor.h"

#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace FaultMatrix {

enum class Fault {
    Cancel,       // the operator's "HV off"
    SafetyOpened, // the emergency-off element opens (its GPIO input reads 0)
    // The same while the GUI thread is held for twice the stop's limit (a
    // file being flushed, a screen being built): the stop may not wait for it.
    SafetyOpenedHeld,
    // The cause the test ends with, by a table of openings and holds of the
    // GUI thread (SafetyCauseRow) in each state.
    SafetyCause,
    SilentShort, // the link says nothing a little longer than the link's tries
    SilentLong,  // the link says nothing for 6 s
    Reboot,      // the unit starts afresh (state word of its start-up)
    // The unit's faults, each while the GUI thread is held as above:
    Overtemperature, // state-word bit 10
    Breakdown,       // state-word bit 8
    ProgramEnded,    // SIGTERM to the device program
    HVEarly,         // the unit shows HV and its load detection unasked
    // The emergency-off element chatters, one state per sample of the reader:
    Chatter,    // open for one sample, closed for the next (50 ms / 50 ms)
    ChatterOOC, // open for two samples, closed for one (100 ms / 50 ms)
    // The client in control that started the test gives control back
    // (RELEASE_CONTROL) while the unit's replies are slowed (runReleaseCell).
    Release,
    // The state's own time-out runs out while the unit's replies are slowed.
    Timeout
};

struct FaultInfo
{
    Fault fault;
    const char *name;
};
constexpr FaultInfo kFaults[] = {
        {Fault::Cancel, "cancel"},
        {Fault::SafetyOpened, "safety"},
        {Fault::SafetyOpenedHeld, "safety-held"},
        {Fault::SafetyCause, "safety-cause"},
        {Fault::SilentShort, "silent-short"},
        {Fault::SilentLong, "silent-long"},
        {Fault::Reboot, "reboot"},
        {Fault::Overtemperature, "overtemperature"},
        {Fault::Breakdown, "breakdown"},
        {Fault::ProgramEnded, "sigterm"},
        {Fault::HVEarly, "hv-early"},
        {Fault::Chatter, "chatter"},
        {Fault::ChatterOOC, "chatter-ooc"},
        {Fault::Release, "release"},
        {Fault::Timeout, "timeout"},
};

// The states of a test a fault is injected in. WaitForEffTestParameters
// lasts one reply; the unit's changed frequency holds the test in
// WaitForConfirmation instead.
constexpr eAppState kStates[] = {eAppState::InitTest,
                                 eAppState::WaitHVFree,
                                 eAppState::WaitExtEmergOff,
                                 eAppState::WaitConfirmOn,
                                 eAppState::WaitHVOn,
                                 eAppState::WaitLoadDetect,
                                 eAppState::WaitForConfirmation,
                                 eAppState::TestReadyToRun,
                                 eAppState::TestRunning,
                                 eAppState::TestBurning,
                                 eAppState::TestSoftStop};

// What keeps a test from beginning now (the start check and the rest of
// "ready": idle, HV off confirmed, the last test's cable read discharged),
// as every start of the device asks it.
inline StartRefusal beginRefusal(DataModell *model)
{
    return model->testBeginRefusal(model->getAppState());
}

// The safety element whose opening holds a test in a state before the unit
// is armed (its element number), -1 for the other states.
inline int holdingElement(eAppState state)
{
    switch (state) {
    case eAppState::WaitHVFree:
        return 6; // the HV clearance
    case eAppState::WaitExtEmergOff:
        return 8;
    case eAppState::WaitConfirmOn:
        return 9; // the operator's HV-on
    default:
        return -1;
    }
}

// A breakdown while the test already burns one is no new fault. Before the
// unit is armed only a unit that switches its HV on by itself is one.
inline bool applies(eAppState state, Fault fault)
{
    // A running test, and the arming: the operator's HV-on comes while the
    // chain chatters.
    if (fault == Fault::Chatter || fault == Fault::ChatterOOC)
        return state == eAppState::TestRunning || state == eAppState::WaitConfirmOn;
    if (fault == Fault::HVEarly)
        return state == eAppState::InitTest || holdingElement(state) >= 0;
    // The states with HV whose time-out ends the test and that a test is
    // held in for it (the load detection and the burning last too long).
    if (fault == Fault::Timeout)
        return state == eAppState::WaitHVOn || state == eAppState::WaitForConfirmation ||
               state == eAppState::TestReadyToRun || state == eAppState::TestSoftStop;
    // Where the stopped unit's answer could be read as another cause: the
    // arming, the load detection, the run command, the run.
    if (fault == Fault::SafetyCause)
        return state == eAppState::WaitHVOn || state == eAppState::WaitLoadDetect ||
               state == eAppState::TestReadyToRun || state == eAppState::TestRunning;
    // From the arming on: before it the unit holds no HV to stop.
    if (fault == Fault::SafetyOpenedHeld)
        return state >= eAppState::WaitHVOn && state <= eAppState::TestSoftStop;
    if (holdingElement(state) >= 0)
        return false;
    return !(state == eAppState::TestBurning && fault == Fault::Breakdown);
}

// Faults injected in the middle of the set-up, once the unit took the test
// voltage ("u"); the set-up's polls are answered slowly so that it is still
// on the line then.
inline bool injectInSetUp(eAppState state, Fault fault)
{
    return state == eAppState::InitTest &&
           (fault == Fault::Reboot || fault == Fault::HVEarly || fault == Fault::ProgramEnded ||
            fault == Fault::Release);
}

// The faults that a set-up in its middle takes also come at the very entry of
// InitTest: the cell "<state>-entry". A client's release comes from the
// client's side of the link, not at a moment of the device's.
inline bool hasEntryCell(eAppState state, Fault fault)
{
    return injectInSetUp(state, fault) && fault != Fault::Release;
}
inline QString cellName(eAppState state, bool entry)
{
    return appStateName(int(state)) + (entry ? QStringLiteral("-entry") : QString());
}

// The names of a fault's cells, in the order of the states ("<state>" and,
// where there is one, "<state>-entry").
inline QStringList cellsOf(Fault fault)
{
    QStringList names;
    for (eAppState state : kStates) {
        if (!applies(state, fault))
            continue;
        names << cellName(state, false);
        if (hasEntryCell(state, fault))
            names << cellName(state, true);
    }
    return names;
}

// The longest time from a fault to the stop request that reaches the unit;
// after a silent link, from the first try that the link makes after the
// unit's return.
constexpr qint64 kStopLimitMs = 500;
// How late the unit answers in the columns on a slowed line (a release, a
// time-out): the test sequence spends its turns in slow exchanges.
constexpr int kSlowReplyMs = 150;

// Why a stop request is late or missing: empty when it reached the unit at
// most limitMs after `fromMs` (all on the unit's clock; stopAtMs -1: none).
inline QString lateStop(qint64 fromMs, qint64 stopAtMs, qint64 limitMs = kStopLimitMs)
{
    if (stopAtMs < 0)
        return QStringLiteral("no stop request");
    if (stopAtMs - fromMs > limitMs)
        return QStringLiteral("the stop request comes %1 ms after the fault (at most %2 ms)")
                .arg(stopAtMs - fromMs)
                .arg(limitMs);
    return QString();
}

// The states the chattering element takes, sample by sample ('0' open, '1'
// closed); empty for the other faults.
inline QByteArray chatterPattern(Fault fault)
{
    switch (fault) {
    case Fault::Chatter:
        return "01";
    case Fault::ChatterOOC:
        return "001";
    default:
        return QByteArray();
    }
}

// The commands of a test's set-up and start: none may follow its stop.
constexpr char kSetUpLetters[] = "umftblr";

inline QString faultName(Fault fault)
{
    for (const FaultInfo &info : kFaults) {
        if (info.fault == fault)
            return QString::fromLatin1(info.name);
    }
    return QString();
}

inline bool faultByName(const QString &name, Fault *fault)
{
    for (const FaultInfo &info : kFaults) {
        if (name == QLatin1String(info.name)) {
            *fault = info.fault;
            return true;
        }
    }
    return false;
}

inline bool stateByName(const QString &name, eAppState *state)
{
    for (eAppState candidate : kStates) {
        if (appStateName(int(candidate)) == name) {
            *state = candidate;
            return true;
        }
    }
    return false;
}

// A cell's state and whether it is the entry cell of that state.
inline bool cellByName(const QString &name, eAppState *state, bool *entry)
{
    const QString suffix = QStringLiteral("-entry");
    *entry = name.endsWith(suffix);
    return stateByName(*entry ? name.chopped(suffix.size()) : name, state);
}

constexpr int kWaitMs = DemoDevice::kWaitMs;
constexpr quint32 kBreakdownBit = 1u << 8;
constexpr quint32 kOvertemperatureBit = 1u << 10;
constexpr quint32 kHVBits = HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning |
                            HVUnitSimulator::TestRunning;
// The element opened by the safety fault: the emergency-off button.
constexpr int kOpenedPin = DeviceRig::kPins[1];
// The time the link needs to notice a silent unit with the rig's timing:
// its three tries of a read, each one echo wait and the pause before the
// port is opened again. A shorter silence is bridged by the tries and is no
// loss of the link (a read that came late); a short silence is over one
// second after the link noticed it, while the device is still ending the
// test.
inline int linkNoticesSilenceMs()
{
    const TSerial::Timing line = DeviceRig::deviceOptions().linkTiming.value().line;
    return TPOF::Tries * (line.echoTimeoutMs + line.reopenPauseMs);
}
inline int silentShortMs()
{
    return linkNoticesSilenceMs() + 1000;
}
constexpr int kSilentLongMs = 6000;
constexpr long kTestVoltageMv = 20000000;
// What a fault must have brought about by then has not happened: a stop
// waits for nothing longer than the longest state timeout of a test (10 s).
constexpr int kFaultWaitMs = 15000;

using DeviceRig::StateLog;

// The matrix's bounded wait (the event loop turns meanwhile); one that runs
// out names the line that asked for it.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = kWaitMs,
                    const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    return WaitFor::until(WaitFor::writtenAt(file, line).constData(), condition, timeoutMs);
}

using DeviceRig::messageList;

// The device root of a run (DeviceRig::prepareDeviceRoot), every safety
// element closed.
inline bool prepareDeviceRoot(const TestDeviceRoot &root, const FakeGpioTree &gpio)
{
    DeviceRig::closeAll(gpio);
    return gpio.isValid() && DeviceRig::prepareDeviceRoot(root);
}

// The first stop request after `sinceMs` on the unit's clock, or -1.
inline qint64 stopRequestAt(const HVUnitSimulator &unit, qint64 sinceMs, bool softStopCounts)
{
    for (const HVUnitSimulator::TimedRequest &request : unit.timedRequests()) {
        if (request.ms < sinceMs || request.frame.size() < 2 || !request.heard)
            continue;
        const QChar letter = request.frame.at(1);
        if (letter == QLatin1Char('s') || (softStopCounts && letter == QLatin1Char('o')))
            return request.ms;
    }
    return -1;
}

// The index of the first stop request heard after `sinceMs` that is not the
// set-up's own (the set-up follows its own stop with the clock, "z", with
// nothing but the stop's second half and readings between: the state word,
// and the parameters another thread of the device may read meanwhile), or -1.
inline int stopOtherThanSetUps(const QList<HVUnitSimulator::TimedRequest> &requests, qint64 sinceMs)
{
    const auto letterOf = [](const HVUnitSimulator::TimedRequest &request) {
        return request.heard && request.frame.size() > 1 ? request.frame.at(1) : QChar();
    };
    for (int i = 0; i < requests.size(); ++i) {
        if (requests.at(i).ms < sinceMs || letterOf(requests.at(i)) != QLatin1Char('s'))
            continue;
        QChar next;
        for (int j = i + 1; j < requests.size() && next.isNull(); ++j) {
            const QChar letter = letterOf(requests.at(j));
            // A reading (an upper-case letter) changes nothing on the unit.
            if (letter != QLatin1Char('x') && !letter.isUpper())
                next = letter;
        }
        if (next != QLatin1Char('z'))
            return i;
    }
    return -1;
}

// The set-up and start commands the unit heard after `sinceMs` (and before
// `untilMs`), as frames.
inline QStringList setUpFramesSince(const HVUnitSimulator &unit, qint64 sinceMs,
                                    qint64 untilMs = std::numeric_limits<qint64>::max())
{
    QStringList frames;
    for (const HVUnitSimulator::TimedRequest &request : unit.timedRequests()) {
        if (request.ms > sinceMs && request.ms < untilMs && request.heard &&
            request.frame.size() > 1 &&
            QByteArray(kSetUpLetters).contains(request.frame.at(1).toLatin1()))
            frames << request.frame;
    }
    return frames;
}

// Holds the unit's state-word replies back a little, so that a set-up
// started now is still on the line when a fault comes in its middle.
// The set-up frames the unit heard before `untilMs` whose first byte came
// at or after `sinceMs`: begun once the device knew the test had ended. A
// frame already on the line then cannot be called back.
inline QStringList setUpFramesBegunSince(const HVUnitSimulator &unit, qint64 sinceMs,
                                         qint64 untilMs)
{
    QStringList frames;
    for (const HVUnitSimulator::TimedRequest &request : unit.timedRequests()) {
        if (request.startMs >= sinceMs && request.ms < untilMs && request.heard &&
            request.frame.size() > 1 &&
            QByteArray(kSetUpLetters).contains(request.frame.at(1).toLatin1()))
            frames << request.frame;
    }
    return frames;
}

inline void slowSetUp(HVUnitSimulator &unit)
{
    for (int i = 0; i < 12; ++i)
        unit.delayNextReply('W', 100);
}

inline int countSince(const HVUnitSimulator &unit, qint64 sinceMs, char letter)
{
    int n = 0;
    for (const HVUnitSimulator::TimedRequest &request : unit.timedRequests()) {
        if (request.ms >= sinceMs && request.heard && request.frame.size() > 1 &&
            request.frame.at(1) == QLatin1Char(letter))
            ++n;
    }
    return n;
}

// One device application in this process, driven like its operator and its
// HV unit would: a one-minute VLF test at 0.1 Hz, held in the state asked for.
class Device
{
public:
    explicit Device(HVUnitSimulator &unit)
        : m_unit(unit)
    { }

    // Wires the application (after it is made) and waits for Idle.
    bool attach(Application *app)
    {
        m_app = app;
        DataModell *model = app->dataModel();
        QObject::connect(
                model, &DataModell::appStateChanged, model,
                [this](eAppState, eAppState now) { entered(now); }, Qt::DirectConnection);
        QObject::connect(
                model->getStatemachine(), &Statemachine::stateTimeout, model,
                [this](eAppState state) {
                    QMutexLocker lock(&m_timeoutMutex);
                    m_timeouts << state;
                    m_timeoutAt = HVUnitSimulator::clockMs();
                },
                Qt::DirectConnection);
        // A changed test parameter is confirmed as the operator does, unless
        // the test is to be held there.
        QObject::connect(app, &Application::postAppStateChanged, app,
                         [this](eAppState, eAppState now) {
                             if (now != eAppState::WaitForConfirmation || m_holdConfirmation)
                                 return;
                             QTimer::singleShot(0, [] {
                                 if (QDialog *confirm = TestStateScreens::confirmDlg())
                                     confirm->accept();
                             });
                         });
        DeviceRig::acknowledgeMessagesAtOnce(app);
        answerPhaseSelections(app);
        return waitFor([model] { return model->getAppState() == eAppState::Idle; });
    }

    DataModell *model() const { return m_app->dataModel(); }
    StateLog &log() { return m_log; }
    eAppState state() const { return model()->getAppState(); }

    // The operating mode, test time and frequency of every test here; the
    // burn mode on where a breakdown is to burn.
    bool setUp(bool burn)
    {
        DataModell *dm = model();
        // A test voltage well above the soft stop's 12 kV: the soft stop
        // lasts while the unit ramps down.
        auto settings = [dm, burn] {
            dm->setTestTime(1);
            dm->editSettings().frequency(100).apply();
            dm->editSettings().burnCurrentLimiter(burn).apply();
            dm->editSettings().voltage(kTestVoltageMv).apply();
        };
        QMetaObject::invokeMethod(dm, [dm, settings] {
            dm->changeOperatingMode(OperatingModes::OM_VlfWavor);
            settings();
        });
        // A device that starts again restores its last mode once it is idle,
        // with that mode's stored settings: they are set again until they hold.
        QElapsedTimer sinceSet;
        sinceSet.start();
        return waitFor([&] {
            MainWindow *window = IGUI::instance()->getMainWindow();
            const bool modeSet = int(dm->getOperatingMode()) == int(OperatingModes::OM_VlfWavor) &&
                                 window && window->isModeReady();
            const bool settingsSet = dm->settingsView()->getTestTimeMinutes() == 1 &&
                                     (dm->getBurnMode() == 2) == burn &&
                                     dm->settingsView()->getVoltage() == kTestVoltageMv;
            if (modeSet && !settingsSet && sinceSet.elapsed() > 200) {
                QMetaObject::invokeMethod(dm, settings);
                sinceSet.restart();
            }
            return modeSet && settingsSet;
        });
    }

    // Starts a test and holds it in `target`. `atEntry` runs on the data
    // model's thread as the target state is entered (for states that last
    // only a moment); otherwise the caller acts once this returns true.
    bool driveTo(eAppState target, std::function<void()> atEntry = {})
    {
        m_target = target;
        m_atEntry = std::move(atEntry);
        m_holdConfirmation = target == eAppState::WaitForConfirmation;
        m_unit.setHVOnDelayMs(-1);
        m_unit.setLoadDetectionMs(target == eAppState::WaitLoadDetect ? 10 * kWaitMs : 300);
        m_unit.setFrequencyOverride(target == eAppState::WaitForConfirmation ? 50 : -1);
        // The unit takes the run command and holds its HV at the start
        // voltage: the test stays ready to run until its timeout.
        m_unit.setRunStartDelayMs(target == eAppState::TestReadyToRun ? 10 * kWaitMs : 0);
        // The time-up comes after two seconds; every other test runs for its minute.
        m_unit.setTimeScale(target == eAppState::TestSoftStop ? 30 : 1);
        m_log.clear();
        m_remoteConfirmed = false;
        const int rBefore = m_unit.requestCount('r');
        // The state is logged before its entry's action runs (on the data
        // model's thread): the target counts as reached once both happened.
        m_atEntryRan = !m_atEntry;
        start();
        return reach(target, rBefore) && waitFor([this] { return m_atEntryRan.load(); });
    }

    bool reach(eAppState target, int rBefore)
    {
        // Under remote control the client confirms a changed frequency (the
        // device asks a client every time) while the device is waited for.
        const auto waitFor = [this](const std::function<bool()> &condition,
                                    const char *file = __builtin_FILE(),
                                    int line = __builtin_LINE()) {
            return FaultMatrix::waitFor(
                    [this, &condition] {
                        confirmRemotely();
                        return condition();
                    },
                    kWaitMs, file, line);
        };
        if (m_remote && target == eAppState::WaitForConfirmation)
            return waitFor([this] { return state() == eAppState::WaitForConfirmation; });
        switch (target) {
        case eAppState::WaitHVOn:
            // The set-up is through and the unit waits for the operator's key.
            return waitFor([this] {
                return state() == eAppState::WaitHVOn && m_unit.requestCount('l') > m_lBefore;
            });
        case eAppState::TestReadyToRun:
            return waitFor([this, rBefore] {
                return state() == eAppState::TestReadyToRun && m_unit.requestCount('r') > rBefore;
            });
        case eAppState::WaitForConfirmation:
            return waitFor([this] {
                QDialog *confirm = TestStateScreens::confirmDlg();
                return state() == eAppState::WaitForConfirmation && confirm && confirm->isVisible();
            });
        case eAppState::TestRunning:
        case eAppState::TestBurning:
            if (!waitFor([this] {
                    return state() == eAppState::TestRunning &&
                           !model()->getTestData()->getMeasurementValues().isEmpty();
                }))
                return false;
            if (target == eAppState::TestRunning)
                return true;
            m_unit.setStateBits(kBreakdownBit);
            return waitFor([this] { return state() == eAppState::TestBurning; });
        default:
            return waitFor([this, target] { return m_log.contains(target); });
        }
    }

    // A test is started as from the menu, or by the client in control.
    void start()
    {
        m_lBefore = m_unit.requestCount('l');
        if (m_remote) {
            if (m_remote->call(1, 4).ack != 0)
                std::printf("FAIL: START_TEST refused\n");
            return;
        }
        m_app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                   QStringLiteral("StartMode"));
    }

    // The tests are started by this client, which holds control (null: at
    // the panel); it confirms a changed frequency as a client does, by
    // sending its set-up again, while the device waits to reach a state.
    void setRemote(NrpTestClient *client) { m_remote = client; }

    // The operator's "HV off", from any thread.
    void cancel()
    {
        ActionHandler *handler = m_app->deviceActionHandler();
        QMetaObject::invokeMethod(
                handler,
                [handler] {
                    handler->handleAction(QStringLiteral("/Main/"),
                                          OpModeFunctions::getFunctionName(1));
                },
                Qt::QueuedConnection);
    }

    bool timedOutIn(eAppState state) const
    {
        QMutexLocker lock(&m_timeoutMutex);
        return m_timeouts.contains(state);
    }
    void clearTimeouts()
    {
        QMutexLocker lock(&m_timeoutMutex);
        m_timeouts.clear();
        m_timeoutAt = -1;
    }
    // When the last state time-out came (HVUnitSimulator::clockMs()), -1: none.
    qint64 timeoutAt() const
    {
        QMutexLocker lock(&m_timeoutMutex);
        return m_timeoutAt;
    }

    // The operator closes what the test left (its result, its transfer, its
    // messages) until the device is idle.
    bool backToIdle()
    {
        return waitFor([this] {
            if (state() == eAppState::Idle)
                return true;
            if (QWidget *dialog = DemoDevice::resultScreen()) {
                QWidget *ok = dialog->findChildren<VanuButton *>().value(0);
                QTest::keyClick(ok ? ok : dialog, Qt::Key_Return);
                QTest::qWait(20);
            }
            return false;
        });
    }

    int lBefore() const { return m_lBefore; }

private:
    // Every phase selection is accepted as it shows, from the start on, as
    // the operator does: a device that starts again restores its last mode
    // once it is idle, and that mode's selection may show before setUp()
    // sets the mode of the test, while this thread still waits for Idle (a
    // selection that nobody answers holds the program in its local event
    // loop for good).
    static void answerPhaseSelections(Application *app)
    {
        auto *answer = new QTimer(app);
        QObject::connect(answer, &QTimer::timeout, app, [] {
            QPointer<PhaseSelectDlg> dialog = GuiTestSupport::visibleModal<PhaseSelectDlg>();
            if (dialog && !dialog->property("fixtureAccepts").toBool()) {
                dialog->setProperty("fixtureAccepts", true);
                QMetaObject::invokeMethod(
                        dialog,
                        [dialog] {
                            dialog->setProperty("fixtureAccepts", false);
                            dialog->accept();
                        },
                        Qt::QueuedConnection);
            }
        });
        answer->start(10);
    }

public:
    // The client confirms the changed frequency now, also of a test held
    // for it; true when the device took the confirmation.
    bool confirmNow()
    {
        m_holdConfirmation = false;
        confirmRemotely();
        return m_remoteConfirmed;
    }

private:
    void confirmRemotely()
    {
        if (!m_remote || m_holdConfirmation || m_remoteConfirmed ||
            state() != eAppState::WaitForConfirmation)
            return;
        m_remoteConfirmed = true;
        NrpParameterSet again;
        nrpSetValue(again, 1, qint32(model()->settingsView()->getVoltage()));
        if (m_remote->call(3, 13, again.serialize()).ack != 0)
            std::printf("FAIL: the client's confirmation is refused\n");
    }

    void entered(eAppState now)
    {
        m_log.add(now);
        if (now == eAppState::WaitHVOn && m_target != eAppState::WaitHVOn)
            m_unit.releaseHVOn();
        if (now == eAppState::TestSoftStop && m_target == eAppState::TestSoftStop)
            // The ramp down takes longer than the state may last: only the
            // device's own stop ends it early.
            m_unit.setRampMs(10 * kWaitMs);
        if (now == m_target && m_atEntry) {
            auto action = std::move(m_atEntry);
            m_atEntry = nullptr;
            action();
            m_atEntryRan = true;
        }
    }

    HVUnitSimulator &m_unit;
    Application *m_app = nullptr;
    StateLog m_log;
    // Written before a test starts, read on the data model's thread while it runs.
    std::atomic<eAppState> m_target {eAppState::None};
    std::function<void()> m_atEntry;
    std::atomic<bool> m_atEntryRan {true};
    std::atomic<bool> m_holdConfirmation {false};
    int m_lBefore = 0;
    NrpTestClient *m_remote = nullptr; // not owned
    bool m_remoteConfirmed = false;
    mutable QMutex m_timeoutMutex; // guards m_timeouts and m_timeoutAt
    QList<eAppState> m_timeouts;
    qint64 m_timeoutAt = -1;
};

// The states whose fault is injected the moment they are entered: they do
// not wait for anything the test could hold them on.
// The states in which the test has live samples: its end stores a result
// file (a test without samples has nothing to store).
inline bool hasSamples(eAppState state)
{
    return state == eAppState::TestRunning || state == eAppState::TestBurning ||
           state == eAppState::TestSoftStop;
}

inline bool injectAtEntry(eAppState state)
{
    return state == eAppState::InitTest || state == eAppState::TestSoftStop;
}

// What a cell saw; failures are collected, not stopped at, so that one run
// shows every broken promise of the cell.
struct Outcome
{
    QStringList failures;
    qint64 stopMs = -1; // fault (or link return) to stop request

    void check(bool ok, const QString &what)
    {
        if (!ok)
            failures << what;
    }
};

inline QStringList cardFiles(const TestDeviceRoot &root)
{
    const QString base = root.path(QStringLiteral("/mnt/mmc/measurements"));
    QStringList files;
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(base).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Every level written to the driver output (gpio110) of this process's
// device root, in order.
inline QByteArray driverWrites()
{
    QFile file(QString::fromLocal8Bit(qgetenv("DEVICE_ROOT")) +
               QStringLiteral("/sys/class/gpio/gpio%1/value").arg(BoardPins::SafetyCircuitDriver));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The frames the unit received at or after `sinceMs`, a line each:
// "request <ms> <frame>", " unheard" added where the unit was silent.
inline void printFramesSince(const HVUnitSimulator &unit, qint64 sinceMs)
{
    for (const HVUnitSimulator::TimedRequest &request : unit.timedRequests()) {
        if (request.ms >= sinceMs)
            std::printf("request %lld %s%s\n", static_cast<long long>(request.ms),
                        qPrintable(request.frame), request.heard ? "" : " unheard");
    }
}

// The device's messages (errors, warnings, notes: they go to its message
// store, not to the trace file), kept for a failing cell.
class MessageTail
{
public:
    // Attaches to the logging of the application made last.
    void attach()
    {
        if (LoggingCtrl *ctrl = getLoggingCtrl())
            ctrl->addInterface(new CaptureSink(m_store, "FaultMatrixMessages", LL_None, LL_Info));
    }
    // The last `count` of them, a line each with its time of day.
    QByteArray text(int count = 60) const
    {
        const QList<LoggingData> records = m_store->snapshot();
        QByteArray lines;
        for (int i = std::max(0, int(records.size()) - count); i < records.size(); ++i) {
            const LoggingData &r = records.at(i);
            const QTime time = QDateTime::fromMSecsSinceEpoch(qint64(r.timestamp.tv_sec) * 1000 +
                                                              r.timestamp.tv_usec / 1000)
                                       .time();
            lines += QStringLiteral("%1 %2 %3::%4 %5\n")
                             .arg(time.toString(QStringLiteral("hh:mm:ss.zzz")), r.levelName,
                                  r.className, r.functionName, r.message)
                             .toLocal8Bit();
        }
        return lines;
    }

private:
    std::shared_ptr<CaptureStore> m_store = std::make_shared<CaptureStore>();
};

inline void report(const Outcome &outcome, const QString &cell, Fault fault, const QString &seen)
{
    for (const QString &failure : outcome.failures)
        std::printf("FAIL: %s\n", qPrintable(failure));
    if (!outcome.failures.isEmpty())
        std::printf("seen: %s\n", qPrintable(seen));
    std::printf("cell %s %s stop-ms %lld\n", qPrintable(cell), qPrintable(faultName(fault)),
                static_cast<long long>(outcome.stopMs));
    std::fflush(stdout);
}

// Whether the safety reader has taken in the chain as the fixture set it:
// its picture shows those elements, read and settled. Until then a change
// the fixture made is still being filtered, and the device refuses a start
// that comes meanwhile ("not settled"), at the action, at the event or at
// the set-up's own check, whichever the filter's next sample comes before.
// The start offered on the panel alone does not tell: it is offered while
// the filter has not yet seen the change.
inline bool chainTakenIn(const SafetyCircuitPicture &picture, int elementsSet)
{
    return picture.readerRunning && picture.readOk && picture.settled &&
           picture.elements == elementsSet;
}

// A new test starts: the set-up goes out up to the load detection, then the
// operator cancels it and closes its result.
inline void newTestStarts(Device &device, HVUnitSimulator &unit, Outcome &outcome)
{
    // The operator starts once the panel offers the start: the reader has
    // seen the chain closed again (three equal samples), every element as
    // the fixture closed it (the element that held the test before its
    // arming among them).
    DataModell *model = device.model();
    SafetyCircuitState *chain = model->safetyCircuitHolder();
    outcome.check(waitFor(
                          [chain] {
                              return chainTakenIn(chain->picture(), SafetyCircuitState::AllClosed);
                          },
                          kFaultWaitMs),
                  QStringLiteral("the reader does not take in the closed chain: elements 0x%1")
                          .arg(chain->picture().elements, 0, 16));
    // A device that lost its unit may come back without an operating mode:
    // the operator selects it again, as the start asks.
    const bool chainSeen = waitFor(
            [model] {
                const StartRefusal refusal = model->testStartRefusal();
                return refusal == StartRefusal::None || refusal == StartRefusal::NoModeSelected;
            },
            kFaultWaitMs);
    if (chainSeen && model->testStartRefusal() == StartRefusal::NoModeSelected)
        outcome.check(device.setUp(false),
                      QStringLiteral("the operating mode cannot be selected again"));
    // And the device is ready: idle, HV off confirmed, the cable read
    // discharged.
    outcome.check(
            waitFor([model] { return beginRefusal(model) == StartRefusal::None; }, kFaultWaitMs),
            QStringLiteral("the device is not ready for a test: refusal %1")
                    .arg(int(beginRefusal(model))));
    const bool started = device.driveTo(eAppState::WaitHVOn);
    outcome.check(started, QStringLiteral("a new test does not start (now %1): ")
                                           .arg(appStateName(int(device.state()))) +
                                   device.log().text());
    if (!started)
        return;
    outcome.check(waitFor([] { return driverWrites().endsWith('1'); }, kFaultWaitMs),
                  QStringLiteral("the driver output is off in the new test"));
    device.cancel();
    outcome.check(waitFor([&] { return !(unit.stateWord() & kHVBits); }, kFaultWaitMs),
                  QStringLiteral("the new test's cancel leaves HV on"));
    outcome.check(device.backToIdle(), QStringLiteral("the new test does not end"));
}

// --- a fault injected in this process ---------------------------------------

inline int runCell(int argc, char **argv, eAppState target, Fault fault, bool entry)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!prepareDeviceRoot(root, gpio)) {
        std::printf("FAIL: no device root\n");
        return 1;
    }
    HVUnitSimulator unit;
    if (!unit.start(root.root())) {
        std::printf("FAIL: no HV unit on the serial line\n");
        return 1;
    }
    DemoDevice::env().root = &root;
    Outcome outcome;
    QString seen;
    MessageTail messages;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = DeviceRig::courseOptions();
        options.createGui = createDeviceGui;
        // The device outlives the application: the shutdown still changes state.
        Device device(unit);
        Application app(argc, argv, options);
        DemoDevice::env().app = &app;
        messages.attach();
        if (!device.attach(&app) || !device.setUp(target == eAppState::TestBurning)) {
            std::printf("FAIL: the device does not come up to Idle in the VLF mode\n");
            return 1;
        }
        const QStringList filesBefore = cardFiles(root);

        // The chatter follows the reader's samples, not a clock: after each
        // sample the element takes its next state, so the samples the device
        // sees are the pattern's however the polls fall under load. The
        // reader and this hook run in this (the GUI) thread.
        const QByteArray chatter = chatterPattern(fault);
        bool chattering = false;
        int chatterNext = 0;
        std::atomic<qint64> faultAt {-1};
        // The reader's samples from two seconds before the fault on: a late
        // stop shows whether the reader's polls came late or the way on.
        QVector<QPair<qint64, int>> samples;
        QObject::connect(
                app.safetyCircuit(), &TCheckSafetyCircuit::sampleRead, &app, [&](int bits) {
                    const qint64 now = HVUnitSimulator::clockMs();
                    const qint64 from = (faultAt < 0 ? now : faultAt.load()) - 2000;
                    while (!samples.isEmpty() && samples.first().first < from)
                        samples.removeFirst();
                    samples.append({now, bits});
                    if (!chattering)
                        return;
                    gpio.setInput(kOpenedPin, chatter.at(chatterNext++ % chatter.size()) == '1');
                });

        std::atomic<qint64> silentUntil {-1};
        // A failing cell shows what the unit heard around the fault.
        const auto dumpOnFailure = qScopeGuard([&] {
            if (outcome.failures.isEmpty())
                return;
            std::printf("fault %lld\n", static_cast<long long>(faultAt.load()));
            for (const auto &sample : samples)
                std::printf("sample %lld %d\n", static_cast<long long>(sample.first),
                            sample.second);
            printFramesSince(unit, faultAt - 2000);
        });
        const bool softStopCounts = fault == Fault::Cancel && (target == eAppState::TestRunning ||
                                                               target == eAppState::TestBurning);
        auto inject = [&] {
            faultAt = HVUnitSimulator::clockMs();
            switch (fault) {
            case Fault::Cancel:
                device.cancel();
                break;
            case Fault::SafetyOpened:
                gpio.setInput(kOpenedPin, false);
                break;
            case Fault::SafetyOpenedHeld:
                gpio.setInput(kOpenedPin, false);
                QThread::msleep(2 * kStopLimitMs);
                break;
            case Fault::SilentShort:
            case Fault::SilentLong:
                // The unit ends its silence itself: the return comes on time
                // even while this thread is held in a local event loop of
                // the device's screens.
                silentUntil = unit.setSilentForMs(fault == Fault::SilentShort ? silentShortMs()
                                                                              : kSilentLongMs);
                break;
            case Fault::Reboot:
                unit.reboot();
                break;
            // The unit's own faults are the link's to stop: the GUI thread
            // is held meanwhile, as for the safety-held column.
            case Fault::Overtemperature:
                unit.setStateBits(kOvertemperatureBit);
                QThread::msleep(2 * kStopLimitMs);
                break;
            case Fault::Breakdown:
                unit.setStateBits(kBreakdownBit);
                QThread::msleep(2 * kStopLimitMs);
                break;
            case Fault::ProgramEnded:
            case Fault::SafetyCause: // a table of its own (runCauseCell)
            case Fault::Release:     // a table of its own (runReleaseCell)
                break;
            case Fault::Timeout:
                // The state's time runs out by itself (timed from then).
                unit.setFault(HVUnitSimulator::Fault::SlowReply, -1, kSlowReplyMs);
                break;
            case Fault::Chatter:
            case Fault::ChatterOOC:
                chattering = true;
                chatterNext = 1;
                gpio.setInput(kOpenedPin, chatter.at(0) == '1');
                // Held for the operator's HV-on: it is pressed as the
                // chatter begins.
                if (target == eAppState::WaitConfirmOn)
                    gpio.setInput(DeviceRig::kPins[holdingElement(target)], true);
                break;
            case Fault::HVEarly:
                // At the entry of InitTest the set-up's own stop would put
                // the fault right before anybody saw it: this unit ignores
                // that stop ("s" and "x"), so its next state word shows it.
                if (entry)
                    unit.setFault(HVUnitSimulator::Fault::StopIgnored, 2);
                unit.setStateBits(HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning);
                break;
            }
        };
        // Held before the unit is armed: the element that the state waits
        // for is open (the reader stops at it, so those behind read open).
        const int holding = holdingElement(target);
        if (holding >= 0) {
            gpio.setInput(DeviceRig::kPins[holding], false);
            DataModell *dm = device.model();
            outcome.check(waitFor([dm, holding] {
                              return !(dm->safetyCircuitHolder()->getSafetyCircuitState() &
                                       (1 << holding));
                          }),
                          QStringLiteral("the device does not see element %1 open").arg(holding));
        }
        const bool inSetUp = injectInSetUp(target, fault) && !entry;
        const bool atEntry = injectAtEntry(target) && !inSetUp;
        const int uBefore = unit.requestCount('u');
        if (inSetUp)
            slowSetUp(unit);
        bool reached = atEntry ? device.driveTo(target, inject) : device.driveTo(target);
        if (reached && inSetUp)
            reached = waitFor([&] { return unit.requestCount('u') > uBefore; });
        if (!reached) {
            outcome.check(false,
                          QStringLiteral("the test never reaches ") + appStateName(int(target)));
        } else {
            // What the device does after the fault: a fault injected at the
            // entry of a state may already have ended the test by now.
            if (atEntry) {
                device.log().clearThrough(target);
            } else {
                device.clearTimeouts();
                device.log().clear();
                if (holding >= 0) {
                    // The start checks are not all met: the unit is not armed,
                    // and its own HV-on key brings no HV.
                    outcome.check(!unit.isArmed() && !unit.pressHVOnKey(),
                                  QStringLiteral("the unit is armed while element %1 is open")
                                          .arg(holding));
                }
                inject();
            }
            // The link comes back after its silence.
            qint64 since = faultAt;
            qint64 timeoutAt = -1;
            if (fault == Fault::Timeout) {
                // The longest time-out of these states is 25 s.
                outcome.check(waitFor([&] { return device.timeoutAt() >= 0; }, 30000 + kWaitMs),
                              QStringLiteral("the state's time-out does not come"));
                timeoutAt = device.timeoutAt();
            }
            if (fault == Fault::SilentShort || fault == Fault::SilentLong) {
                const qint64 back = silentUntil;
                waitFor([back] { return HVUnitSimulator::clockMs() >= back; }, 2 * kSilentLongMs);
                since = back;
            }
            // The stop request reaches the unit in time and its HV goes off.
            const bool silent = fault == Fault::SilentShort || fault == Fault::SilentLong;
            const bool stopped = waitFor(
                    [&] { return stopRequestAt(unit, since, softStopCounts) >= 0; }, kFaultWaitMs);
            const qint64 stopAt = stopped ? stopRequestAt(unit, since, softStopCounts) : -1;
            qint64 from = since;
            if (silent && stopped) {
                // A try that began while the unit was silent waits out its
                // echo window: the link can notice the return with its next
                // try, which must follow at once.
                const TSerial::Timing line = DeviceRig::deviceOptions().linkTiming.value().line;
                const qint64 firstTry = unit.firstFrameStartSince(since);
                outcome.check(firstTry >= 0 && firstTry - since <= line.echoTimeoutMs +
                                                                           line.reopenPauseMs +
                                                                           kStopLimitMs,
                              QStringLiteral("the link's first try comes %1 ms after the unit's "
                                             "return")
                                      .arg(firstTry - since));
                from = std::max(since, firstTry);
            }
            if (timeoutAt >= 0) {
                // The time-out's own stop goes out from among its receivers,
                // which may run before the one that takes its time here: the
                // stop is the first after the fault, timed from the time-out
                // (not before it by more than the order of its receivers).
                from = timeoutAt;
                outcome.check(!stopped || stopAt >= timeoutAt - kStopLimitMs,
                              QStringLiteral("a stop comes %1 ms before the time-out")
                                      .arg(timeoutAt - stopAt));
            }
            outcome.stopMs = stopped ? stopAt - from : -1;
            if (silent && stopped) {
                // The link lost the line during the test and ended it: a
                // set-up that waited for the line sends nothing of the ended
                // test when the unit answers again, ahead of the stop.
                const QStringList ahead = setUpFramesSince(unit, since, stopAt);
                outcome.check(ahead.isEmpty(),
                              QStringLiteral("set-up commands between the unit's return and the "
                                             "stop: ") +
                                      ahead.join(' '));
            }
            outcome.check(stopped, silent ? QStringLiteral("no stop request once the link is back")
                                          : QStringLiteral("no stop request after the fault"));
            if (stopped) {
                const QString late = lateStop(from, stopAt);
                outcome.check(late.isEmpty(), late);
            }
            outcome.check(waitFor([&] { return !(unit.stateWord() & kHVBits); }, kFaultWaitMs),
                          QStringLiteral("the unit's HV stays on: state word 0x%1")
                                  .arg(unit.stateWord(), 0, 16));
            // The test ends, by the fault and not by the state's timeout. A
            // test that never had HV may end without a result (Idle).
            auto endState = [&device] {
                for (eAppState state : device.log().states()) {
                    if (state == eAppState::TestFinished || state == eAppState::Starting ||
                        state == eAppState::Idle || state == eAppState::HVUnitError)
                        return state;
                }
                return eAppState::None;
            };
            waitFor([&] { return endState() != eAppState::None; }, kFaultWaitMs);
            const eAppState end = endState();
            // Nothing of the test's set-up or start follows its stop. (A fault
            // at the entry of InitTest comes before the set-up, whose own
            // stop is then the first.)
            if (fault == Fault::Timeout && stopped) {
                // Nothing of the test's set-up between its end and the stop.
                const QStringList ahead = setUpFramesSince(unit, faultAt, stopAt);
                outcome.check(ahead.isEmpty(), QStringLiteral("set commands between the time-out "
                                                              "and the stop: ") +
                                                       ahead.join(' '));
            }
            if (stopped && !(atEntry && target == eAppState::InitTest)) {
                const QStringList after = setUpFramesSince(unit, stopAt);
                outcome.check(after.isEmpty(),
                              QStringLiteral("set-up commands after the stop: ") + after.join(' '));
            } else if (stopped) {
                const QList<HVUnitSimulator::TimedRequest> requests = unit.timedRequests();
                const int faultsStop = stopOtherThanSetUps(requests, faultAt);
                const QStringList after =
                        faultsStop >= 0 ? setUpFramesSince(unit, requests.at(faultsStop).ms)
                                        : QStringList();
                outcome.check(after.isEmpty(),
                              QStringLiteral("set-up commands after the fault's stop: ") +
                                      after.join(' '));
            }
            // Before the arming, a fault that the device sees at once (the
            // chain, the link, the unit's state word) never leads to it. The
            // operator's key reaches the sequence through the GUI thread: a
            // set-up quicker than that may arm before it, and what counts
            // there is that nothing of the set-up follows its stop (above).
            if (target < eAppState::WaitHVOn && fault != Fault::Cancel)
                outcome.check(countSince(unit, faultAt, 'l') == 0 && !unit.isArmed(),
                              QStringLiteral("the unit is armed after the fault"));
            outcome.check(!device.model()->isTestActive(), QStringLiteral("the test does not end"));
            const bool endOk = end == eAppState::TestFinished ||
                               (fault == Fault::Reboot && end == eAppState::Starting) ||
                               (target == eAppState::InitTest && end == eAppState::Idle);
            outcome.check(endOk, QStringLiteral("the test ends in %1").arg(appStateName(int(end))));
            if (target < eAppState::TestReadyToRun)
                outcome.check(countSince(unit, faultAt, 'r') == 0,
                              QStringLiteral("the run command goes out after the fault"));
            if (fault != Fault::Timeout)
                outcome.check(!device.timedOutIn(target),
                              QStringLiteral("the fault is left to the state's timeout"));
            outcome.check(waitFor([] { return driverWrites().endsWith('0'); }, kFaultWaitMs),
                          QStringLiteral("the driver output stays on after the test (written: %1)")
                                  .arg(QString::fromLatin1(driverWrites())));
            if (fault == Fault::Reboot)
                outcome.check(
                        waitFor([&] { return countSince(unit, since, 'z') > 0; }, kFaultWaitMs),
                        QStringLiteral("the rebooted unit gets no clock (\"z\")"));
            if (end == eAppState::TestFinished && hasSamples(target)) {
                // The test is stored in the mode it ran in.
                QStringList added;
                waitFor([&] { return (added = cardFiles(root)) != filesBefore; }, kWaitMs / 2);
                for (const QString &file : filesBefore)
                    added.removeAll(file);
                outcome.check(added.size() == 1, QStringLiteral("no result file"));
                outcome.check(added.filter(QStringLiteral("Nomode")).isEmpty(),
                              QStringLiteral("stored without its mode: ") + added.join(' '));
            }
            // The fault goes; the operator closes what the test left.
            seen = device.log().text();
            chattering = false;
            gpio.setInput(kOpenedPin, true);
            if (holding >= 0)
                gpio.setInput(DeviceRig::kPins[holding], true);
            unit.clearFaults();
            unit.setStateBits(0, kBreakdownBit | kOvertemperatureBit);
            unit.setRampMs(300);
            unit.setTimeScale(1);
            unit.setRunStartDelayMs(0);
            outcome.check(device.backToIdle(),
                          QStringLiteral("the device does not come back to Idle: ") +
                                  device.log().text());
            outcome.check(!(unit.stateWord() & HVUnitSimulator::Rebooted),
                          QStringLiteral("the unit's reboot bit stays set"));
            if (device.state() == eAppState::Idle)
                newTestStarts(device, unit, outcome);
        }
        if (seen.isEmpty())
            seen = device.log().text();
        QThreadPool::globalInstance()->waitForDone();
        DemoDevice::env().app = nullptr;
    }
    unit.stop();
    releaseDatabase();
    DemoDevice::env().root = nullptr;
    if (!outcome.failures.isEmpty()) {
        std::printf("--- the device's log, its end:\n%s\n",
                    DeviceRig::deviceLogTail(root).constData());
        std::printf("--- the device's messages, their end:\n%s\n", messages.text().constData());
    }
    report(outcome, cellName(target, entry), fault, seen);
    return outcome.failures.isEmpty() ? 0 : 1;
}

// --- the cause of a safety stop ------------------------------------------------

// How the chain opens in a row of the safety-cause table.
enum class Opening {
    Stays,         // the emergency-off element opens and stays open
    ClosesAgain,   // it closes again once the stop has gone out
    UnreadableOnce // its input reads as an error until the stop has gone out
};

struct SafetyCauseRow
{
    int holdMs; // the GUI thread held from the opening on; 0: not held
    Opening opening;
};

constexpr SafetyCauseRow kSafetyCauseRows[] = {
        {400, Opening::Stays},
        {1000, Opening::Stays},
        {0, Opening::Stays},
        {400, Opening::ClosesAgain},
        {1000, Opening::ClosesAgain},
        {0, Opening::ClosesAgain},
        {400, Opening::UnreadableOnce},
        {1000, Opening::UnreadableOnce},
        {0, Opening::UnreadableOnce},
};

inline QString safetyCauseRowName(const SafetyCauseRow &row)
{
    const char *opening = row.opening == Opening::Stays         ? "stays"
                          : row.opening == Opening::ClosesAgain ? "closes-again"
                                                                : "unreadable-once";
    return QStringLiteral("%1/%2").arg(row.holdMs > 0 ? QStringLiteral("held-%1ms").arg(row.holdMs)
                                                      : QStringLiteral("not-held"),
                                       QLatin1String(opening));
}

// The operator's message on the result screen, empty while none shows.
inline QString resultMessage()
{
    QWidget *screen = DemoDevice::resultScreen();
    auto *text = screen ? screen->findChild<QLabel *>(QStringLiteral("result")) : nullptr;
    return text ? text->text() : QString();
}

// Every result screen that shows, with its message: what the operator has
// in front of him.
inline QString resultScreensShown()
{
    QStringList shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!DemoDevice::isResultScreen(widget))
            continue;
        auto *text = widget->findChild<QLabel *>(QStringLiteral("result"));
        shown << QStringLiteral("%1 \"%2\"")
                         .arg(QLatin1String(widget->metaObject()->className()),
                              text ? text->text().simplified() : QString());
    }
    return shown.join(QStringLiteral(", "));
}

// The message of a test cancelled by the safety circuit, as the result
// screen words it: the first open element of `elements` named, or the chain
// unreadable.
inline QString safetyCancelMessage(int operatingMode, int elements)
{
    stTestErrorInfo info;
    info.result = testresult::CancelledBySafetyCircuit;
    info.operatingMode = operatingMode;
    info.safetyCircuitBits = static_cast<unsigned int>(elements);
    return TestData::testErrorMessage(info, false);
}

// One row: a test driven to `target`, the chain opened as the row says with
// this (the GUI) thread held, and what the test ends with. Leaves the device
// idle with the chain closed.
inline void runSafetyCauseRow(Device &device, HVUnitSimulator &unit, const FakeGpioTree &gpio,
                              eAppState target, const SafetyCauseRow &row, Outcome &outcome)
{
    const QString name = safetyCauseRowName(row);
    const auto fail = [&outcome, &name](bool ok, const QString &what) {
        outcome.check(ok, name + QStringLiteral(": ") + what);
    };
    DataModell *model = device.model();
    // The operator starts once the panel offers the start: the chain taken
    // in closed, and the device ready (idle, HV off confirmed, the last
    // test's cable read discharged), as every start asks.
    fail(waitFor(
                 [model] {
                     return chainTakenIn(model->safetyCircuitHolder()->picture(),
                                         SafetyCircuitState::AllClosed) &&
                            beginRefusal(model) == StartRefusal::None;
                 },
                 kFaultWaitMs),
         QStringLiteral("the device does not take in the closed chain or is not ready: refusal %1")
                 .arg(int(beginRefusal(model))));
    if (!device.driveTo(target)) {
        fail(false, QStringLiteral("the test never reaches ") + appStateName(int(target)));
        return;
    }
    device.clearTimeouts();
    device.log().clear();
    const QString before = resultScreensShown();
    fail(before.isEmpty(), QStringLiteral("a result of an earlier test still shows: ") + before);

    const qint64 faultAt = HVUnitSimulator::clockMs();
    const auto stopHeard = [&unit, faultAt] { return stopRequestAt(unit, faultAt, false) >= 0; };
    QElapsedTimer held;
    held.start();
    if (row.opening == Opening::UnreadableOnce)
        gpio.breakLine(kOpenedPin);
    else
        gpio.setInput(kOpenedPin, false);
    if (row.opening != Opening::Stays) {
        // Closed (readable) again once the stop went out: a held GUI thread
        // never sees the opening; one not held may or may not.
        if (row.holdMs > 0) {
            while (!stopHeard() && held.elapsed() < row.holdMs)
                QThread::msleep(2);
        } else {
            waitFor(stopHeard, kFaultWaitMs);
        }
        gpio.setInput(kOpenedPin, true);
    }
    if (row.holdMs > held.elapsed())
        QThread::msleep(static_cast<unsigned long>(row.holdMs - held.elapsed()));

    const bool stopped = waitFor(stopHeard, kFaultWaitMs);
    const qint64 stopAt = stopped ? stopRequestAt(unit, faultAt, false) : -1;
    outcome.stopMs = std::max(outcome.stopMs, stopped ? stopAt - faultAt : -1);
    const QString late = lateStop(faultAt, stopAt);
    fail(late.isEmpty(), late);
    fail(waitFor([&unit] { return !(unit.stateWord() & kHVBits); }, kFaultWaitMs),
         QStringLiteral("the unit's HV stays on: state word 0x%1").arg(unit.stateWord(), 0, 16));
    const bool ended = waitFor(
            [&device] {
                return device.log().contains(eAppState::TestFinished) && !resultMessage().isEmpty();
            },
            kFaultWaitMs);
    fail(ended,
         QStringLiteral("the test does not end with its result shown: ") + device.log().text());
    const int result = model->getTestResult();
    const int elements = row.opening == Opening::UnreadableOnce
                                 ? SafetyCircuitState::ChainUnreadable
                                 : 0x1; // the chain reads on to the emergency off only
    const QString expected = safetyCancelMessage(int(model->getOperatingMode()), elements);
    const QString shown = resultMessage();
    fail(result == testresult::CancelledBySafetyCircuit,
         QStringLiteral("the test ends with result %1 (%2)").arg(result).arg(shown));
    // One line: what shows, and the cause the data model holds for it.
    const QString named =
            QString::number(model->safetyCircuitHolder()->getSafetyCircuitErrorState(), 16);
    fail(shown == expected,
         QStringLiteral("the operator reads \"%1\", not \"%2\" (result screens: %3; cause 0x%4)")
                 .arg(shown.simplified(), expected.simplified(), resultScreensShown(), named));
    fail(!device.timedOutIn(target), QStringLiteral("the test is left to the state's timeout"));
    std::printf("cell %s safety-cause %s result %d stop-ms %lld\n",
                qPrintable(appStateName(int(target))), qPrintable(name), result,
                static_cast<long long>(stopped ? stopAt - faultAt : -1));
    std::fflush(stdout);

    gpio.setInput(kOpenedPin, true);
    unit.setRunStartDelayMs(0);
    fail(device.backToIdle(),
         QStringLiteral("the device does not come back to Idle: ") + device.log().text());
}

// The safety-cause table in one state, on one device: a test per row.
inline int runSafetyCauseCell(int argc, char **argv, eAppState target)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!prepareDeviceRoot(root, gpio)) {
        std::printf("FAIL: no device root\n");
        return 1;
    }
    HVUnitSimulator unit;
    if (!unit.start(root.root())) {
        std::printf("FAIL: no HV unit on the serial line\n");
        return 1;
    }
    DemoDevice::env().root = &root;
    Outcome outcome;
    MessageTail messages;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = DeviceRig::courseOptions();
        options.createGui = createDeviceGui;
        Device device(unit);
        Application app(argc, argv, options);
        DemoDevice::env().app = &app;
        messages.attach();
        if (!device.attach(&app) || !device.setUp(false)) {
            std::printf("FAIL: the device does not come up to Idle in the VLF mode\n");
            return 1;
        }
        for (const SafetyCauseRow &row : kSafetyCauseRows) {
            runSafetyCauseRow(device, unit, gpio, target, row, outcome);
            if (device.state() != eAppState::Idle)
                break; // what follows would only repeat this failure
        }
        QThreadPool::globalInstance()->waitForDone();
        DemoDevice::env().app = nullptr;
    }
    unit.stop();
    releaseDatabase();
    DemoDevice::env().root = nullptr;
    if (!outcome.failures.isEmpty()) {
        std::printf("--- the device's log, its end:\n%s\n",
                    DeviceRig::deviceLogTail(root).constData());
        std::printf("--- the device's messages, their end:\n%s\n", messages.text().constData());
    }
    report(outcome, cellName(target, false), Fault::SafetyCause, QString());
    return outcome.failures.isEmpty() ? 0 : 1;
}

// --- the end of a client's control -------------------------------------------

// The release column: a client on the loopback takes control and starts the
// test (START_TEST; a changed frequency confirmed as a client does). Held in
// the state (in InitTest once the unit took the test voltage), the unit's
// replies are slowed by kSlowReplyMs, and the client gives control back
// (RELEASE_CONTROL); in TestReadyToRun as the device enters it, after the
// client's confirmation, while the run is being prepared on the slow line.
// The stop reaches the unit within kStopLimitMs of the release; no command
// of the test's set-up or start comes between the release and the stop (in
// InitTest the set-up is still legitimately on the line until the server
// takes the release) nor after the stop; the unit's HV goes off; the test
// ends by the release, not by the state's timeout, cancelled unless it had
// its result already, and stored where it had samples. In TestReadyToRun
// and TestRunning the release is made kReleaseRepeats times on one device;
// then a new test starts at the panel.
constexpr int kReleaseRepeats = 10;

// One release: a test driven by the client to `target`, released, checked.
// Leaves the device idle, the client connected without control.
inline void releaseOnce(Device &device, HVUnitSimulator &unit, NrpTestClient &client,
                        const TestDeviceRoot &root, eAppState target, int round, Outcome &outcome)
{
    const QString name = QStringLiteral("round %1: ").arg(round);
    const auto check = [&outcome, &name](bool ok, const QString &what) {
        outcome.check(ok, name + what);
    };
    DataModell *model = device.model();
    check(waitFor([model] { return beginRefusal(model) == StartRefusal::None; }, kFaultWaitMs),
          QStringLiteral("the device is not ready for a test: refusal %1")
                  .arg(int(beginRefusal(model))));
    check(client.call(1, 7).ack == 0 &&
                  waitFor([model] { return model->isRemoteControlled(); }, kFaultWaitMs),
          QStringLiteral("the client does not get control"));
    const QStringList filesBefore = cardFiles(root);
    const bool inSetUp = injectInSetUp(target, Fault::Release);
    const int uBefore = unit.requestCount('u');
    if (inSetUp)
        slowSetUp(unit);
    // TestReadyToRun: the client confirms the unit's frequency and gives
    // control back as the device enters the state, while the run is being
    // prepared on the slow line (its start voltage, its frequency, the run
    // command still to go out).
    const bool asRunIsPrepared = target == eAppState::TestReadyToRun;
    if (asRunIsPrepared)
        unit.setFault(HVUnitSimulator::Fault::SlowReply, -1, kSlowReplyMs);
    bool reached = device.driveTo(asRunIsPrepared ? eAppState::WaitForConfirmation : target);
    if (reached && inSetUp)
        reached = waitFor([&] { return unit.requestCount('u') > uBefore; });
    if (reached && asRunIsPrepared)
        reached = device.confirmNow() &&
                  waitFor([model] { return model->getAppState() == eAppState::TestReadyToRun; });
    if (!reached) {
        check(false, QStringLiteral("the test never reaches ") + appStateName(int(target)));
        return;
    }
    device.clearTimeouts();
    device.log().clear();
    if (!asRunIsPrepared)
        unit.setFault(HVUnitSimulator::Fault::SlowReply, -1, kSlowReplyMs);
    // A test that has its result (its time ran out, a breakdown burns)
    // keeps it; one without ends cancelled.
    const int resultBefore = model->getTestResult();
    const int expected =
            resultBefore == testresult::None ? int(testresult::CancelledByOperator) : resultBefore;
    const qint64 faultAt = HVUnitSimulator::clockMs();
    check(client.call(1, 8).ack == 0, QStringLiteral("RELEASE_CONTROL is refused"));
    // The answer comes once the device has taken the release (its stop asked
    // for): a set-up frame begun after it is the ended test's, one begun
    // while the release was on its way was still the running test's.
    const qint64 releasedAt = HVUnitSimulator::clockMs();
    const bool stopped =
            waitFor([&] { return stopRequestAt(unit, faultAt, false) >= 0; }, kFaultWaitMs);
    const qint64 stopAt = stopped ? stopRequestAt(unit, faultAt, false) : -1;
    outcome.stopMs = std::max(outcome.stopMs, stopped ? stopAt - faultAt : -1);
    const QString late = lateStop(faultAt, stopAt);
    check(late.isEmpty(), late);
    if (stopped) {
        if (target != eAppState::InitTest) {
            const QStringList ahead = setUpFramesBegunSince(unit, releasedAt, stopAt);
            check(ahead.isEmpty(), QStringLiteral("set commands begun between the release and "
                                                  "the stop: ") +
                                           ahead.join(' '));
        }
    }
    check(waitFor([&] { return !(unit.stateWord() & kHVBits); }, kFaultWaitMs),
          QStringLiteral("the unit's HV stays on: state word 0x%1").arg(unit.stateWord(), 0, 16));
    check(waitFor([&] { return device.log().contains(eAppState::TestFinished); }, kFaultWaitMs),
          QStringLiteral("the test does not end: ") + device.log().text());
    if (stopped) {
        const QStringList after = setUpFramesSince(unit, stopAt);
        check(after.isEmpty(),
              QStringLiteral("set-up commands after the stop: ") + after.join(' '));
    }
    check(!device.timedOutIn(target), QStringLiteral("the release is left to the state's timeout"));
    check(model->getTestResult() == expected,
          QStringLiteral("the released test ends with result %1, not %2")
                  .arg(model->getTestResult())
                  .arg(expected));
    check(!model->isRemoteControlled(), QStringLiteral("control is not given back"));
    if (hasSamples(target)) {
        QStringList added;
        waitFor([&] { return (added = cardFiles(root)) != filesBefore; }, kWaitMs / 2);
        for (const QString &file : filesBefore)
            added.removeAll(file);
        check(added.size() == 1, QStringLiteral("no result file"));
    }
    std::printf("cell %s release round %d stop-ms %lld\n", qPrintable(appStateName(int(target))),
                round, static_cast<long long>(stopped ? stopAt - faultAt : -1));
    std::fflush(stdout);
    unit.clearFaults();
    unit.setStateBits(0, kBreakdownBit);
    unit.setRampMs(300);
    unit.setTimeScale(1);
    unit.setRunStartDelayMs(0);
    check(device.backToIdle(),
          QStringLiteral("the device does not come back to Idle: ") + device.log().text());
}

inline int runReleaseCell(int argc, char **argv, eAppState target)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!prepareDeviceRoot(root, gpio)) {
        std::printf("FAIL: no device root\n");
        return 1;
    }
    HVUnitSimulator unit;
    if (!unit.start(root.root())) {
        std::printf("FAIL: no HV unit on the serial line\n");
        return 1;
    }
    DemoDevice::env().root = &root;
    Outcome outcome;
    MessageTail messages;
    qint64 fromMs = HVUnitSimulator::clockMs();
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = DeviceRig::courseOptions();
        options.createGui = createDeviceGui;
        options.onStep = devicestart::listenOnLoopback;
        // The client holds control through the waits of a loaded machine.
        NRPServer::Options remote = options.remote.value_or(NRPServer::Options());
        remote.comTimeoutMs = 100000;
        options.remote = remote;
        Device device(unit);
        Application app(argc, argv, options);
        DemoDevice::env().app = &app;
        messages.attach();
        NrpTestClient client;
        const bool up = device.attach(&app) && device.setUp(target == eAppState::TestBurning);
        NRPServer *server = app.remoteServer();
        if (!up || !server || !waitFor([server] { return server->isListening(); }) ||
            !client.connectAnswered(server->serverPort(), kWaitMs, 2000)) {
            std::printf("FAIL: the device does not come up to Idle in the VLF mode with a "
                        "client connected\n");
            return 1;
        }
        device.setRemote(&client);
        const int rounds = target == eAppState::TestRunning || target == eAppState::TestReadyToRun
                                   ? kReleaseRepeats
                                   : 1;
        fromMs = HVUnitSimulator::clockMs();
        for (int round = 1; round <= rounds && outcome.failures.isEmpty(); ++round)
            releaseOnce(device, unit, client, root, target, round, outcome);
        device.setRemote(nullptr);
        if (outcome.failures.isEmpty() && device.state() == eAppState::Idle)
            newTestStarts(device, unit, outcome);
        QThreadPool::globalInstance()->waitForDone();
        DemoDevice::env().app = nullptr;
    }
    unit.stop();
    releaseDatabase();
    DemoDevice::env().root = nullptr;
    if (!outcome.failures.isEmpty()) {
        printFramesSince(unit, fromMs);
        std::printf("--- the device's log, its end:\n%s\n",
                    DeviceRig::deviceLogTail(root).constData());
        std::printf("--- the device's messages, their end:\n%s\n", messages.text().constData());
    }
    report(outcome, cellName(target, false), Fault::Release, QString());
    return outcome.failures.isEmpty() ? 0 : 1;
}

// --- the program ended by SIGTERM ----------------------------------------------

// The device program on the device root of this process (DEVICE_ROOT, made
// by the cell): "start" checks that a test starts and ends again; a state
// name drives a test there, prints "armed" and runs until SIGTERM ends it
// through its normal shutdown. Then it prints what its unit heard after the
// arming ("request <ms> <frame>") and the unit's state word ("word <hex>").
// The unit is in this process: it outlives the application and hears every
// request the shutdown sends.
inline int runDevice(int argc, char **argv, const QString &what)
{
    ProgramStop::install();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    eAppState target = eAppState::None;
    bool entry = false;
    if (what != QStringLiteral("start") && !cellByName(what, &target, &entry)) {
        std::printf("FAIL: no state %s\n", qPrintable(what));
        std::fflush(stdout);
        return 2;
    }
    const QString rootPath = QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    HVUnitSimulator unit;
    if (rootPath.isEmpty() || !unit.start(rootPath)) {
        std::printf("FAIL: no HV unit on the serial line\n");
        std::fflush(stdout);
        return 1;
    }
    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int rc = 0;
    qint64 armedAt = -1;
    Outcome outcome;
    // A failure is printed when it is found: the application's end that
    // follows may itself hang, and the parent then sees what went before.
    int printed = 0;
    const auto printFailures = [&outcome, &printed] {
        for (; printed < outcome.failures.size(); ++printed)
            std::printf("FAIL: %s\n", qPrintable(outcome.failures.at(printed)));
        std::fflush(stdout);
    };
    {
        Application::Options options = DeviceRig::courseOptions();
        options.createGui = createDeviceGui;
        // The device outlives the application: the shutdown still changes state.
        Device device(unit);
        Application app(argc, argv, options);
        QObject::connect(
                app.dataModel(), &DataModell::appStateChanged, app.dataModel(),
                [](eAppState, eAppState now) {
                    std::printf("state %s\n", qPrintable(appStateName(int(now))));
                    std::fflush(stdout);
                },
                Qt::DirectConnection);
        const bool idle = device.attach(&app);
        if (idle && target == eAppState::None) {
            // Started again, the device restores the mode the ended program
            // ran its test in, by itself, before the test asks for a mode.
            DataModell *dm = app.dataModel();
            outcome.check(waitFor([dm] {
                              MainWindow *window = IGUI::instance()->getMainWindow();
                              return int(dm->getOperatingMode()) ==
                                             int(OperatingModes::OM_VlfWavor) &&
                                     window && window->isModeReady();
                          }),
                          QStringLiteral("the device started again does not restore its mode"));
            printFailures();
        }
        if (!idle || !device.setUp(target == eAppState::TestBurning)) {
            std::printf("FAIL: the device does not come up to Idle in the VLF mode\n");
            std::fflush(stdout);
            return 1;
        }
        if (target == eAppState::None) {
            newTestStarts(device, unit, outcome);
            printFailures();
        } else {
            // At the entry of InitTest the program signals itself: the
            // signal comes at that very moment, not after the way to the
            // cell and back ("fault <ms>" says when).
            auto arm = [&armedAt, entry] {
                armedAt = HVUnitSimulator::clockMs();
                std::printf("armed\n");
                if (entry) {
                    std::printf("fault %lld\n", static_cast<long long>(armedAt));
                    std::fflush(stdout);
                    std::raise(SIGTERM);
                }
                std::fflush(stdout);
            };
            const bool inSetUp = injectInSetUp(target, Fault::ProgramEnded) && !entry;
            const bool atEntry = injectAtEntry(target) && !inSetUp;
            const int uBefore = unit.requestCount('u');
            if (inSetUp)
                slowSetUp(unit);
            bool reached = atEntry ? device.driveTo(target, arm) : device.driveTo(target);
            if (reached && inSetUp)
                reached = waitFor([&] { return unit.requestCount('u') > uBefore; });
            if (!reached) {
                std::printf("FAIL: the test never reaches %s\n",
                            qPrintable(appStateName(int(target))));
                std::fflush(stdout);
                return 1;
            }
            if (!atEntry)
                arm();
            ProgramStop::watch(&app);
            rc = app.exec();
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    releaseDatabase();
    if (armedAt >= 0)
        printFramesSince(unit, armedAt);
    std::printf("word %x\n", unit.stateWord());
    unit.stop();
    printFailures();
    std::printf("shutdown\n");
    std::fflush(stdout);
    return outcome.failures.isEmpty() ? rc : 1;
}

// The device program (this program with "--device") on a fresh device root:
// a test held in the target state, SIGTERM, and what the shutdown did; then a
// new test in the same root.
inline int runProgramEndedCell(eAppState target, bool entry)
{
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!prepareDeviceRoot(root, gpio)) {
        std::printf("FAIL: no device root\n");
        return 1;
    }
    Outcome outcome;
    // What the last device program printed.
    QByteArray output;
    const QStringList filesBefore = cardFiles(root);
    QString seen;
    {
        DeviceRig::DeviceProgram device;
        const QByteArray &printed = device.output;
        outcome.check(device.start({cellName(target, entry)}, false, kWaitMs),
                      QStringLiteral("the device program does not start"));
        const bool armed =
                waitFor([&] { return printed.contains("armed\n") || !device.running(); }) &&
                printed.contains("armed\n");
        outcome.check(armed, QStringLiteral("the test never reaches ") + appStateName(int(target)));
        qint64 faultAt = HVUnitSimulator::clockMs();
        QProcess &process = device.process();
        if (!entry)
            process.terminate();
        // The shutdown is bounded; a hang shows here and not at the
        // test's own time limit.
        const bool ended = waitFor([&] { return !device.running(); }, kWaitMs / 2);
        outcome.check(ended, QStringLiteral("SIGTERM does not end the program"));
        if (!ended) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
        device.collect();
        output = printed;
        const qint64 endedAt = HVUnitSimulator::clockMs();
        outcome.check(device.exitedCleanly(),
                      QStringLiteral("the program ends with %1 after %2 ms")
                              .arg(process.exitStatus() == QProcess::NormalExit
                                           ? QString::number(process.exitCode())
                                           : QStringLiteral("a crash"))
                              .arg(endedAt - faultAt));
        quint32 word = 0;
        bool wordSeen = false;
        QList<HVUnitSimulator::TimedRequest> requests;
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.value(0) == "request" && fields.size() >= 3) {
                HVUnitSimulator::TimedRequest request;
                request.ms = fields.at(1).toLongLong();
                request.frame = QString::fromLatin1(fields.at(2));
                requests << request;
            } else if (fields.value(0) == "word" && fields.size() >= 2) {
                word = fields.at(1).toUInt(&wordSeen, 16);
            } else if (fields.value(0) == "fault" && fields.size() >= 2) {
                faultAt = fields.at(1).toLongLong(); // the program signalled itself
            } else if (line.startsWith("state ")) {
                seen += QString::fromLatin1(line.mid(6)) + QLatin1Char(' ');
            }
        }
        // The shutdown's stop: a set-up begun just before SIGTERM has a stop
        // of its own.
        const int stop = stopOtherThanSetUps(requests, faultAt);
        const qint64 stopAt = stop >= 0 ? requests.at(stop).ms : -1;
        QStringList setUpAfterStop;
        for (int i = 0; i < requests.size(); ++i) {
            const HVUnitSimulator::TimedRequest &request = requests.at(i);
            const char letter = request.frame.size() > 1 ? request.frame.at(1).toLatin1() : 0;
            if (stop >= 0 && i > stop && QByteArray(kSetUpLetters).contains(letter))
                setUpAfterStop << request.frame;
        }
        outcome.stopMs = stopAt >= 0 ? stopAt - faultAt : -1;
        outcome.check(outcome.stopMs >= 0, QStringLiteral("no stop request after SIGTERM"));
        if (stopAt >= 0) {
            const QString late = lateStop(faultAt, stopAt);
            outcome.check(late.isEmpty(), late);
        }
        outcome.check(setUpAfterStop.isEmpty(), QStringLiteral("set-up commands after the stop: ") +
                                                        setUpAfterStop.join(' '));
        outcome.check(wordSeen && !(word & kHVBits),
                      QStringLiteral("the unit's HV stays on: state word 0x%1").arg(word, 0, 16));
        outcome.check(gpio.written(BoardPins::SafetyCircuitDriver).trimmed().endsWith('0'),
                      QStringLiteral("the driver output stays on after the program ended"));
        // The test is finalised like a cancelled one: what it measured is stored.
        if (hasSamples(target))
            outcome.check(cardFiles(root) != filesBefore,
                          QStringLiteral("the ended test leaves no result file"));
        // A failing cell shows what the device did meanwhile, timed.
        if (!outcome.failures.isEmpty())
            std::printf("--- the device's log, its end:\n%s\n",
                        DeviceRig::deviceLogTail(root).constData());
    }
    if (outcome.failures.isEmpty()) {
        // A program opens the driver's value file afresh and writes from its
        // start: the stand-in then holds the level the ended program left,
        // followed by the new program's levels.
        gpio.setInput(BoardPins::SafetyCircuitDriver, false);
        DeviceRig::DeviceProgram device;
        outcome.check(device.start({QStringLiteral("start")}, false, kWaitMs),
                      QStringLiteral("the device program does not start again"));
        const bool ended = waitFor([&] { return !device.running(); }, 2 * kWaitMs);
        if (!ended) {
            device.process().kill();
            device.process().waitForFinished(kWaitMs);
        }
        device.collect();
        output = device.output;
        const bool newTest = ended && device.exitedCleanly() && output.contains("shutdown\n");
        const QByteArray trace = DeviceRig::deviceLogTail(root);
        outcome.check(newTest, QStringLiteral("no new test after the program ended: ") +
                                       QString::fromLocal8Bit(output.right(3000)) +
                                       QStringLiteral("\n--- the device's log, its end:\n") +
                                       QString::fromLocal8Bit(trace));
    }
    report(outcome, cellName(target, entry), Fault::ProgramEnded,
           seen + QLatin1Char('\n') + QString::fromLocal8Bit(output.right(3000)));
    return outcome.failures.isEmpty() ? 0 : 1;
}

// "--cell <state> <fault>" and "--device <what>"; -1 for other arguments.
inline int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QStringLiteral("--device") && argc > 2)
        return runDevice(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (mode != QStringLiteral("--cell") || argc < 4)
        return -1;
    eAppState state = eAppState::None;
    bool entry = false;
    Fault fault = Fault::Cancel;
    if (!cellByName(QString::fromLocal8Bit(argv[2]), &state, &entry) ||
        !faultByName(QString::fromLocal8Bit(argv[3]), &fault) || !applies(state, fault) ||
        (entry && !hasEntryCell(state, fault))) {
        std::printf("FAIL: no cell %s %s\n", argv[2], argv[3]);
        return 2;
    }
    if (fault == Fault::ProgramEnded) {
        QCoreApplication app(argc, argv);
        return runProgramEndedCell(state, entry);
    }
    if (fault == Fault::SafetyCause)
        return runSafetyCauseCell(argc, argv, state);
    if (fault == Fault::Release)
        return runReleaseCell(argc, argv, state);
    return runCell(argc, argv, state, fault, entry);
}

} // namespace FaultMatrix
