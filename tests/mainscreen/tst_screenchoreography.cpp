// What the main screen does for a pair of application states, as a table:
// the course of a test, a breakdown, the HV-unit error, remote control and a
// state left while a question is open.
#include "OperatingModes.h"
#include "ScreenChoreography.h"

#include <QMetaEnum>
#include <QtTest>

using namespace ScreenChoreography;
using S = eAppState;
using M = OperatingModes;

namespace {

QString names(const std::vector<Action> &list)
{
    const QMetaEnum meta = QMetaEnum::fromType<Action>();
    QStringList out;
    for (Action action : list)
        out << QString::fromLatin1(meta.valueToKey(int(action)));
    return out.join(QLatin1Char(' '));
}

// Flags of a row.
constexpr int Remote = 1;
constexpr int Load = 2; // the mode detects the load
constexpr int Ramp = 4; // manual ramp

// The screen entering Idle, and the end of every list outside Idle.
const QString kIdle = QStringLiteral("RingBlack DialActive ClearValueRows HideParamRows "
                                     "CheckSafetyCircuit CloseWaitMessage HidePrepare "
                                     "UnblockSideMenus");
const QString kBusy = QStringLiteral("HidePrepare BlockSideMenus");
const QString kPrepare = QStringLiteral("SetPrepareStep ShowPrepare BlockSideMenus");

} // namespace

class ScreenChoreographyTest : public QObject
{
    Q_OBJECT

private slots:
    void pairs_data();
    void pairs();
};

void ScreenChoreographyTest::pairs_data()
{
    QTest::addColumn<S>("from");
    QTest::addColumn<S>("to");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("stopping");

    auto row = [](const char *name, S from, S to, int mode, int flags, const QString &expected,
                  bool stopping = false) {
        QTest::newRow(name) << from << to << mode << flags << expected.simplified() << stopping;
    };
    const int dc = M::OM_DC;
    const int sheath = M::OM_SheathTest;
    const int step = M::OM_TanDeltaStepTest;

    // clang-format off
    row("power-up", S::None, S::Starting, dc, 0, "ClearDeviceName " + kBusy);
    row("start-up done", S::Starting, S::Idle, dc, Load,
        "UpdateDeviceName RebuildDeviceMenus ReplaceFirmwareInfo " + kIdle);

    // Preparing: the prepare dialog with its step, the ring only on its pair.
    row("test begins", S::Idle, S::InitTest, dc, Load,
        "TimeIconFromTestTime HideChart DialInactive " + kPrepare);
    row("test begins, remote", S::Idle, S::InitTest, dc, Load | Remote,
        "TimeIconFromTestTime HideChart DialInactive " + kBusy);
    row("next phase begins", S::WaitForPhaseConnect, S::InitTest, step, Load,
        "TimeIconFromTestTime HideChart DialInactive CloseWaitMessage " + kPrepare);
    row("ring green", S::WaitExtEmergOff, S::WaitConfirmOn, dc, Load, "RingGreen " + kPrepare);
    row("ring kept", S::WaitHVFree, S::WaitConfirmOn, dc, Load, kPrepare);
    row("HV on", S::WaitConfirmOn, S::WaitHVOn, step, Load, "UngroundPhases RingRed " + kPrepare);
    row("load detection", S::WaitHVOn, S::WaitLoadDetect, dc, Load, kPrepare);
    row("no load detection: the step before stays", S::WaitHVOn, S::WaitLoadDetect, sheath, 0,
        "ShowPrepare BlockSideMenus");
    row("no load detection, remote", S::WaitHVOn, S::WaitLoadDetect, sheath, Remote, kBusy);

    // Changed parameters: asked only locally, the question closes with the state.
    row("parameters changed", S::WaitForEffTestParameters, S::WaitForConfirmation, dc, Load,
        "ShowCableParameters AskConfirmation " + kBusy);
    row("parameters changed, remote", S::WaitForEffTestParameters, S::WaitForConfirmation, sheath,
        Remote, kBusy);
    row("confirmed", S::WaitForConfirmation, S::TestReadyToRun, dc, Load,
        "ShowCableParameters SetUpChart CloseConfirmation " + kBusy);
    row("refused", S::WaitForConfirmation, S::Idle, dc, Load,
        "ResidualHVOff CloseConfirmation " + kIdle);
    row("parameters as chosen", S::WaitForEffTestParameters, S::TestReadyToRun, sheath, 0,
        "SetUpChart " + kBusy);

    // Running, breakdown, stop.
    row("runs", S::TestReadyToRun, S::TestRunning, dc, Load,
        "ResidualHVOn ShowValueRows DialActive RunPage " + kBusy);
    row("runs, manual ramp", S::TestReadyToRun, S::TestRunning, sheath, Ramp,
        "ResidualHVOn ShowValueRows DialActive RunPage OpenVoltageEntry " + kBusy);
    // Remote-controlled the wheel offers the test's HV off, whatever it
    // showed (an editor the panel had open, a menu), and opens no editor.
    row("runs, remote", S::TestReadyToRun, S::TestRunning, dc, Load | Remote,
        "ResidualHVOn ShowValueRows DialActive RunPage FrameHvOff " + kBusy);
    row("runs, manual ramp, remote", S::TestReadyToRun, S::TestRunning, sheath, Ramp | Remote,
        "ResidualHVOn ShowValueRows DialActive RunPage FrameHvOff " + kBusy);
    row("breakdown", S::TestRunning, S::TestBurning, dc, Load,
        "TimeIconBurn ProcessPendingEvents ShowBreakdownResult " + kBusy);
    row("breakdown, remote", S::TestRunning, S::TestBurning, dc, Load | Remote,
        "TimeIconBurn ProcessPendingEvents " + kBusy);
    row("soft stop after a breakdown", S::TestBurning, S::TestSoftStop, dc, Load,
        "WaitDischarge " + kBusy, true);
    row("finalizing", S::TestSoftStop, S::TestFinalizing, dc, Load,
        "CloseWaitMessage CloseTanDeltaDialog StopVoltageTimer DialMenuChoice GroundPhases " + kBusy,
        true);
    row("to the history", S::TestFinalizing, S::TransferringToHistory, dc, Load,
        "ResidualHVOff WaitTransferring UndoZoom HideChart DisconnectZoom RingBlack PrePage " +
                kBusy);
    row("to the history, step test", S::TestFinalizing, S::TransferringToHistory, step, Load,
        "ResidualHVOff ShowEvaluation WaitTransferring UndoZoom DisconnectZoom RingBlack PrePage " +
                kBusy);
    // A restart of the unit ends the test at once: HV off for the display
    // when the unit may have been armed, not before.
    row("unit restarts while running", S::TestRunning, S::Starting, dc, Load,
        "ResidualHVOff ClearDeviceName " + kBusy);
    row("unit restarts at load detection", S::WaitLoadDetect, S::Starting, dc, Load,
        "ResidualHVOff ClearDeviceName " + kBusy);
    row("unit restarts before the arming", S::WaitConfirmOn, S::Starting, dc, Load,
        "ClearDeviceName " + kBusy);
    row("finished", S::TransferringToHistory, S::TestFinished, dc, Load,
        "CloseWaitMessage ShowTestResult " + kBusy);
    row("export", S::TestFinished, S::TransferringTestData, dc, Load, "ShowTransferState " + kBusy);
    row("result confirmed", S::TestDataTransferred, S::Idle, dc, Load, kIdle);

    // The HV-unit error: in Idle, again, and between the phases of a step test.
    row("HV-unit error", S::Idle, S::HVUnitError, dc, Load, "HVUnitError " + kBusy);
    row("HV-unit error again", S::HVUnitError, S::HVUnitError, dc, Load, "HVUnitError " + kBusy);
    row("HV-unit error at the phase question", S::WaitForPhaseConnect, S::HVUnitError, step, Load,
        "HVUnitError CloseWaitMessage " + kBusy);
    row("HV unit back", S::HVUnitError, S::Idle, dc, Load, kIdle);

    // Remote control takes a running test over: the screen returns to Idle.
    row("remote control takes over", S::TestRunning, S::Idle, dc, Load | Remote,
        "ResidualHVOff " + kIdle);

    // The question for the next phase; left while it is open.
    row("next phase asked", S::TestFinished, S::WaitForPhaseConnect, step, Load,
        "HideTanDeltaRow AskConnectPhase " + kBusy);
    row("next phase, remote: cancelled by the question", S::Idle, S::WaitForPhaseConnect, step,
        Load | Remote, "AskConnectPhase " + kBusy);
    row("question left for Idle", S::WaitForPhaseConnect, S::Idle, step, Load,
        "CloseWaitMessage " + kIdle);
    row("phase state entered again", S::WaitForPhaseConnect, S::WaitForPhaseConnect, step, Load,
        "CloseWaitMessage " + kBusy);
    // clang-format on
}

void ScreenChoreographyTest::pairs()
{
    QFETCH(S, from);
    QFETCH(S, to);
    QFETCH(int, mode);
    QFETCH(int, flags);

    Context context;
    context.mode = mode;
    context.remote = flags & Remote;
    context.loadDetection = flags & Load;
    context.manualRamp = flags & Ramp;
    QTEST(names(actions(from, to, context)), "expected");
    QTEST(isStopping(to), "stopping");
}

QTEST_GUILESS_MAIN(ScreenChoreographyTest)
#include "tst_screenchoreography.moc"
