#include "Statemachine.h"

#include "Logging.h"
#include "LoggingData.h"
#include "TestControlMetaTypes.h"
#include "TimeoutCounter.h"

#include <QTimer>

#include <array>
#include <initializer_list>

namespace {

using S = eAppState;
using E = eAppEvent;

constexpr int kNotInTable = -2;
constexpr int kIgnored = -1;

struct Row
{
    S state;
    std::initializer_list<E> events;
    int next; // a state, or kIgnored
};

constexpr int st(S s)
{
    return static_cast<int>(s);
}

// Every (state, event) pair that changes or keeps the state, apart from the
// three events handled before the table (RemoteControlled, LocalControlled,
// HVUnitRebootDetected). A test that goes wrong before the HV is switched on
// ends straight in TransferringToHistory; from WaitHVOn on it passes
// TestFinalizing, which stops the HV; an operator's cancel while the voltage is
// applied ends through the soft stop.
const Row kRows[] = {
        {S::None, {E::MainsOn}, st(S::Starting)},
        // The safety circuit reports its first reading before the HV unit is up.
        {S::None, {E::GotHVFree, E::ExtEmergOffClosed, E::HVOn}, kIgnored},

        {S::Starting, {E::StartUpdate}, st(S::Updating)},
        {S::Starting, {E::HVInitError}, st(S::Starting)},
        {S::Starting, {E::HVUnitInitialized}, st(S::Idle)},

        {S::Idle, {E::StartUpdate}, st(S::Updating)},
        {S::Idle, {E::HVUnitErrorDetected}, st(S::HVUnitError)},
        {S::Idle, {E::StartTest}, st(S::InitTest)},
        {S::Idle, {E::StartNextPhase}, st(S::WaitForPhaseConnect)},

        {S::InitTest,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected},
         st(S::TransferringToHistory)},
        {S::InitTest, {E::TestInitSuccess}, st(S::WaitHVFree)},
        {S::InitTest, {E::GotHVFree}, st(S::WaitExtEmergOff)},
        {S::InitTest, {E::ExtEmergOffClosed}, st(S::WaitConfirmOn)},

        {S::WaitHVFree,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected},
         st(S::TransferringToHistory)},
        {S::WaitHVFree, {E::GotHVFree}, st(S::WaitExtEmergOff)},
        {S::WaitHVFree, {E::ExtEmergOffClosed}, st(S::WaitConfirmOn)},
        {S::WaitHVFree, {E::StateTimeout}, st(S::Idle)},

        {S::WaitExtEmergOff,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected},
         st(S::TransferringToHistory)},
        {S::WaitExtEmergOff, {E::ExtEmergOffClosed}, st(S::WaitConfirmOn)},
        {S::WaitExtEmergOff, {E::StateTimeout}, st(S::Idle)},

        {S::WaitConfirmOn,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected},
         st(S::TransferringToHistory)},
        {S::WaitConfirmOn, {E::ExtEmergOffClosed}, st(S::WaitConfirmOn)},
        {S::WaitConfirmOn, {E::HVOn}, st(S::WaitHVOn)},
        {S::WaitConfirmOn, {E::StateTimeout}, st(S::Idle)},

        {S::WaitHVOn,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected,
          E::StateTimeout, E::TestBoostErrorDetected},
         st(S::TestFinalizing)},
        {S::WaitHVOn, {E::HVActive}, st(S::WaitLoadDetect)},

        {S::WaitLoadDetect,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected,
          E::StateTimeout, E::TestBoostErrorDetected},
         st(S::TestFinalizing)},
        {S::WaitLoadDetect, {E::LoadDetectSuccess}, st(S::WaitForEffTestParameters)},

        // The HV is on from here: a state that waits for the test sequence must not
        // wait for ever, so it has a timeout that ends the test.
        {S::WaitForEffTestParameters,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected,
          E::LoadDetResultError, E::TestBoostErrorDetected, E::StateTimeout},
         st(S::TestFinalizing)},
        {S::WaitForEffTestParameters, {E::FrequencyModified}, st(S::WaitForConfirmation)},
        {S::WaitForEffTestParameters, {E::FrequencyUnmodified}, st(S::TestReadyToRun)},

        {S::WaitForConfirmation,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected,
          E::StateTimeout, E::TestBoostErrorDetected},
         st(S::TestFinalizing)},
        {S::WaitForConfirmation, {E::UserAck}, st(S::TestReadyToRun)},

        // Cancels, safety and test-boost faults must end the test here as in every
        // other state with the HV on.
        {S::TestReadyToRun,
         {E::TestAborted, E::TestCanceledUser, E::TestCanceledSafety, E::HVUnitErrorDetected,
          E::TestBoostErrorDetected, E::StateTimeout},
         st(S::TestFinalizing)},
        {S::TestReadyToRun, {E::TestRun}, st(S::TestRunning)},

        {S::TestRunning,
         {E::TestAborted, E::TestCanceledSafety, E::HVUnitErrorDetected, E::TestBoostErrorDetected},
         st(S::TestFinalizing)},
        {S::TestRunning, {E::TestCanceledUser, E::TestTimeUp}, st(S::TestSoftStop)},
        {S::TestRunning, {E::BreakdownDetected}, st(S::TestBurning)},

        {S::TestBurning,
         {E::TestAborted, E::TestCanceledSafety, E::HVUnitErrorDetected, E::StateTimeout,
          E::TestBoostErrorDetected},
         st(S::TestFinalizing)},
        {S::TestBurning, {E::TestCanceledUser, E::TestTimeUp}, st(S::TestSoftStop)},

        // The ramp down is no reason to wait: a cancel, an open safety circuit
        // or a fault of the unit stops at once.
        {S::TestSoftStop,
         {E::StateTimeout, E::SoftStopFinished, E::TestCanceledUser, E::TestCanceledSafety,
          E::HVUnitErrorDetected, E::TestBoostErrorDetected},
         st(S::TestFinalizing)},

        {S::TestFinalizing, {E::TestFinalized, E::StateTimeout}, st(S::TransferringToHistory)},

        {S::TransferringToHistory, {E::HistoryReady}, st(S::TestFinished)},

        {S::TestFinished, {E::TestResultConfirmed, E::StateTimeout}, st(S::Idle)},
        {S::TestFinished, {E::HVUnitErrorDetected}, st(S::TestFinished)},
        {S::TestFinished, {E::ExportData}, st(S::TransferringTestData)},
        {S::TestFinished, {E::StartNextPhase}, st(S::WaitForPhaseConnect)},

        {S::HVUnitError, {E::HVUnitInitialized}, st(S::Idle)},
        {S::HVUnitError, {E::HVUnitErrorDetected}, st(S::HVUnitError)},

        {S::Updating, {E::HostUpdateFinished}, st(S::Idle)},
        {S::Updating, {E::HVUpdateFinished}, st(S::Starting)},

        {S::TransferringTestData, {E::DataReady}, st(S::TestDataTransferred)},
        // Kept until the export is done (receiveAppEvent).
        {S::TransferringTestData, {E::TestResultConfirmed}, kIgnored},

        {S::TestDataTransferred, {E::TestResultConfirmed}, st(S::Idle)},

        {S::WaitForPhaseConnect, {E::TestCanceledUser}, st(S::Idle)},
        {S::WaitForPhaseConnect, {E::HVUnitErrorDetected}, st(S::HVUnitError)},
        {S::WaitForPhaseConnect, {E::StartTest}, st(S::InitTest)},
        {S::WaitForPhaseConnect, {E::StartNextPhase}, st(S::WaitForPhaseConnect)},
};

using Table = std::array<std::array<int, AppEventCount>, AppStateCount>;

const Table &transitionTable()
{
    static const Table table = [] {
        Table t;
        for (auto &row : t)
            row.fill(kNotInTable);
        for (const Row &row : kRows) {
            for (E event : row.events)
                t[st(row.state)][static_cast<int>(event)] = row.next;
        }
        return t;
    }();
    return table;
}

int lookUp(S state, E event)
{
    const int s = st(state);
    const int e = static_cast<int>(event);
    if (s < 0 || s >= AppStateCount || e < 0 || e >= AppEventCount)
        return kNotInTable;
    return transitionTable()[s][e];
}

bool isRunningTest(S state)
{
    return st(state) >= st(S::InitTest) && st(state) <= st(S::TestFinalizing);
}

// Time a state may last before StateTimeout is fed in; 0 for none. Every
// state listed here has a StateTimeout transition.
int stateTimeoutMs(S state, bool remoteControlled)
{
    switch (state) {
    case S::WaitHVFree:
    case S::WaitExtEmergOff:
    case S::WaitConfirmOn:
    case S::WaitForEffTestParameters:
    case S::WaitForConfirmation:
    case S::TestReadyToRun:
    case S::TestFinalizing:
        return 10000;
    case S::WaitHVOn:
        return 25000;
    case S::WaitLoadDetect:
        return 45000;
    case S::TestBurning:
        return 62000;
    case S::TestSoftStop:
        return 5000;
    case S::TestFinished:
        // A remote client may never confirm the result on the panel.
        return remoteControlled ? 3000 : 0;
    default:
        return 0;
    }
}

// The states whose way to Idle needs the HV unit to have confirmed that it
// holds no HV: after a test was set up, and out of an HV-unit error. The
// start-up and an update judge the unit on their own; between the phases of a
// step test (WaitForPhaseConnect) the unit is supervised as in Idle.
bool idleNeedsHVOff(S from)
{
    switch (from) {
    case S::WaitHVFree:
    case S::WaitExtEmergOff:
    case S::WaitConfirmOn:
    case S::TestFinished:
    case S::TransferringTestData:
    case S::TestDataTransferred:
    case S::HVUnitError:
        return true;
    default:
        return false;
    }
}

bool testActiveIn(S state)
{
    const int s = st(state);
    return s >= st(S::InitTest) && s <= st(S::TransferringToHistory);
}

} // namespace

Statemachine::Statemachine(QObject *parent)
    : QObject(parent)
    , m_pTimeoutCounter(new TimeoutCounter(this))
    , m_idleTimer(new QTimer(this))
{
    registerTestControlMetaTypes();
    // The pending way to Idle looks again at the link's judgement as often
    // as its words may change it.
    constexpr int kIdleCheckMs = 50;
    m_idleTimer->setInterval(kIdleCheckMs);
    connect(m_idleTimer, &QTimer::timeout, this, &Statemachine::checkPendingIdle);
    connect(m_pTimeoutCounter, &TimeoutCounter::timeout, this, &Statemachine::onStateTimeout);
    connect(m_pTimeoutCounter, &TimeoutCounter::updateTimeoutTime, this,
            &Statemachine::updateTimeoutTime);
}

Statemachine::~Statemachine() = default;

bool Statemachine::isTestActive() const
{
    return m_testActive.load();
}

eAppState Statemachine::currentState() const
{
    return m_state.load();
}

void Statemachine::setHVOffConfirmed(std::function<bool()> confirmed)
{
    if (!confirmed) {
        m_hvOffJudge = nullptr;
        return;
    }
    // Without the reason nothing is waited for: not confirmed is refused.
    m_hvOffJudge = [confirmed = std::move(confirmed)] {
        return confirmed() ? HVOff::Confirmed : HVOff::HVShown;
    };
}

void Statemachine::setHVOffJudge(std::function<HVOff()> judge)
{
    m_hvOffJudge = std::move(judge);
}

void Statemachine::setHVOffWaitMs(int waitMs)
{
    m_hvOffWaitMs = qMax(0, waitMs);
}

eAppState Statemachine::checkedNext(eAppState next, eAppEvent event, bool waited) const
{
    const eAppState state = m_state.load();
    if (next != eAppState::Idle || !idleNeedsHVOff(state) || !m_hvOffJudge)
        return next;
    const HVOff view = m_hvOffJudge();
    if (view == HVOff::Confirmed)
        return next;
    logRecord(LL_Warning, "WARN",
              view == HVOff::HVShown
                      ? (waited ? QStringLiteral("No Idle on '%1' in '%2': the HV unit still "
                                                 "shows HV after %3 ms")
                                          .arg(appEventName(event), appStateName(state))
                                          .arg(m_hvOffWaitMs.load())
                                : QStringLiteral("No Idle on '%1' in '%2': the HV unit has not "
                                                 "confirmed HV off")
                                          .arg(appEventName(event), appStateName(state)))
              : view == HVOff::LinkDown
                      ? QStringLiteral("No Idle on '%1' in '%2': the HV unit does not answer, HV "
                                       "off is not confirmed")
                                .arg(appEventName(event), appStateName(state))
              : waited ? QStringLiteral("No Idle on '%1' in '%2': no fresh state word of the HV "
                                        "unit confirmed HV off within %3 ms")
                                 .arg(appEventName(event), appStateName(state))
                                 .arg(m_hvOffWaitMs.load())
                       : QStringLiteral("No Idle on '%1' in '%2': HV off not confirmed yet (no "
                                        "fresh state word without HV)")
                                 .arg(appEventName(event), appStateName(state)),
              -1, "Statemachine", "receiveAppEvent");
    return state == eAppState::HVUnitError ? state : eAppState::HVUnitError;
}

bool Statemachine::holdIdle(eAppState next, eAppEvent event)
{
    const eAppState state = m_state.load();
    // Only the ends of a test wait: before the unit is armed it cannot have
    // HV, and out of HVUnitError the supervision asks again on its own.
    const bool endOfTest = state == eAppState::TestFinished ||
                           state == eAppState::TransferringTestData ||
                           state == eAppState::TestDataTransferred;
    if (next != eAppState::Idle || !endOfTest || !m_hvOffJudge || m_hvOffWaitMs.load() <= 0)
        return false;
    if (m_idlePending)
        return true; // already on its way; the first wait's bound holds
    // A word with HV read before the test's stop went out says nothing of
    // the unit since: that, too, is waited out; a lost link is not.
    const HVOff view = m_hvOffJudge();
    if (view != HVOff::Awaited && view != HVOff::HVShown)
        return false;
    logRecord(LL_Info, "INF",
              QStringLiteral("Idle on '%1' in '%2' waits for the HV unit to confirm HV off")
                      .arg(appEventName(event), appStateName(state)),
              -1, "Statemachine", "receiveAppEvent");
    m_idlePending = true;
    m_idleEvent = event;
    m_idleFrom = state;
    m_idleWait.start();
    m_idleTimer->start();
    return true;
}

void Statemachine::checkPendingIdle()
{
    if (!m_idlePending || m_state.load() != m_idleFrom) {
        m_idlePending = false;
        m_idleTimer->stop();
        return;
    }
    const HVOff view = m_hvOffJudge ? m_hvOffJudge() : HVOff::Confirmed;
    if ((view == HVOff::Awaited || view == HVOff::HVShown) &&
        m_idleWait.elapsed() < m_hvOffWaitMs.load())
        return;
    m_idlePending = false;
    m_idleTimer->stop();
    // Judged once more: confirmed now, or refused with the reason.
    setApplicationState(checkedNext(eAppState::Idle, m_idleEvent, true), m_idleEvent);
}

void Statemachine::receiveAppEvent(eAppEvent event)
{
    const eAppState state = m_state.load();

    if (event == eAppEvent::RemoteControlled && st(state) > st(eAppState::Starting)) {
        m_remoteControlled = true;
        emit RemoteControlled(true);
        // A takeover must not leave the HV on: a running test ends through
        // TestFinalizing, as when the remote client lets go.
        const eAppState wanted = isRunningTest(state) ? eAppState::TestFinalizing : eAppState::Idle;
        if (holdIdle(wanted, event))
            return;
        const eAppState next = checkedNext(wanted, event);
        // Out of HVUnitError without the unit's confirmation it stays as it is.
        if (!(state == eAppState::HVUnitError && next == eAppState::HVUnitError))
            setApplicationState(next, event);
        return;
    }

    if (event == eAppEvent::LocalControlled) {
        m_remoteControlled = false;
        emit RemoteControlled(false);
        eAppState next = state;
        switch (state) {
        case eAppState::None:
        case eAppState::Starting:
        case eAppState::Idle:
        case eAppState::TransferringToHistory:
        case eAppState::HVUnitError:
            break;
        case eAppState::TestFinished:
        case eAppState::Updating:
        case eAppState::TransferringTestData:
        case eAppState::TestDataTransferred:
        case eAppState::WaitForPhaseConnect:
            next = eAppState::Idle;
            break;
        default:
            // InitTest .. TestFinalizing: the test ends with the HV switched off.
            next = eAppState::TestFinalizing;
            break;
        }
        if (holdIdle(next, event))
            return;
        next = checkedNext(next, event);
        // Kept and announced, as every other state that stays.
        setApplicationState(next, event);
        return;
    }

    if (event == eAppEvent::HVUnitRebootDetected) {
        setApplicationState(eAppState::Starting, event);
        return;
    }

    // The operator may confirm the result while the test is still being
    // written to the stick: the confirmation is kept and takes effect when the
    // export is done. Dropped, it left the device waiting in
    // TestDataTransferred for a confirmation already given, with no dialog
    // left to give it again.
    if (state == eAppState::TransferringTestData && event == eAppEvent::TestResultConfirmed)
        m_confirmedDuringExport = true;

    const int next = lookUp(state, event);
    if (next == kIgnored)
        return;
    if (next == kNotInTable) {
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Unknown combination: '%1' %2")
                          .arg(appStateName(state), appEventName(event)),
                  -1, "Statemachine", "receiveAppEvent");
        return;
    }
    if (holdIdle(static_cast<eAppState>(next), event))
        return;
    const eAppState checked = checkedNext(static_cast<eAppState>(next), event);
    // Out of HVUnitError without the unit's confirmation: the event is
    // dropped, the error stays as it is (no second announcement).
    if (state == eAppState::HVUnitError && next == st(eAppState::Idle) &&
        checked == eAppState::HVUnitError)
        return;
    setApplicationState(checked, event);
}

void Statemachine::setApplicationState(eAppState newState, eAppEvent event)
{
    const eAppState oldState = m_state.load();
    logRecord(LL_Method, "METHOD",
              QStringLiteral("Change state: '%1' ----%2----> '%3'")
                      .arg(appStateName(oldState), appEventName(event), appStateName(newState)),
              -1, "Statemachine", "setApplicationState");
    m_state.store(newState);
    m_testActive.store(testActiveIn(newState));
    // Another state than the one that waited for Idle: the wait is over.
    if (m_idlePending && newState != m_idleFrom) {
        m_idlePending = false;
        m_idleTimer->stop();
    }
    restartStateTimeout();
    emit appStateChanged(oldState, newState);
    if (newState == eAppState::TestDataTransferred && m_confirmedDuringExport) {
        m_confirmedDuringExport = false;
        receiveAppEvent(eAppEvent::TestResultConfirmed);
    } else if (newState != eAppState::TransferringTestData) {
        m_confirmedDuringExport = false;
    }
}

void Statemachine::restartStateTimeout()
{
    m_pTimeoutCounter->stop();
    const int timeoutMs = stateTimeoutMs(m_state.load(), m_remoteControlled);
    if (timeoutMs > 0)
        m_pTimeoutCounter->start(timeoutMs);
}

void Statemachine::onStateTimeout()
{
    emit stateTimeout(m_state.load());
    receiveAppEvent(eAppEvent::StateTimeout);
}
