#include "TTestThread.h"

#include "DataModell.h"
#include "CableDischarge.h"
#include "DirectStop.h"
#include "Evaluation.h"
#include "FrameSettingsStore.h"
#include "ITanDeltaStore.h"
#include "ITestResultStore.h"
#include "Logging.h"
#include "LoggingData.h"
#include "NumberHelpers.h"
#include "PeriodicValues.h"
#include "ResultFileInfo.h"
#include "Statistics_TQA45.h"
#include "TLog.h"
#include "TCheckSafetyCircuit.h"
#include "TPOF.h"
#include "TestRecordKeeper.h"
#include "TestStatistics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using S = eAppState;
using E = eAppEvent;

constexpr const char *kClass = "TTestThread";

// Safety-circuit elements read at the start (set: closed).
constexpr int kElementHVClearance = 1 << 6;
constexpr int kElementExtEmergencyOff = 1 << 8;
constexpr int kElementHvOn = 1 << 9;

// State-word bits of the load detection's outcome.
constexpr int kBitHVActive = HVStateWord::HVActive;
constexpr int kBitLoadDetectOk = HVStateWord::LoadDetectionOk;
constexpr int kBitLoadDetectFailed = HVStateWord::LoadDetectionFailed;
constexpr int kBitLoadDetectReadValues = HVStateWord::LoadValuesToRead;

constexpr int kSoftStopDischargedMv = 12000000;
// The cable's voltage after a test: read every 100 ms until it is below the
// threshold; after a reading that failed, every second (the device is not
// ready while the cable is not known discharged, so it must not stop asking).
constexpr int kDischargeReadMs = 100;
constexpr int kDischargeRetryMs = 1000;
constexpr int kTemperatureHistoryLength = 18;
constexpr int kHistoryStepMs = 300000;
constexpr qint64 kBurnTimeMs = 60000;

// States in which a test holds the HV unit (or is about to switch it on).
bool isTestState(S state)
{
    return static_cast<int>(state) >= static_cast<int>(S::InitTest) &&
           static_cast<int>(state) <= static_cast<int>(S::TestFinalizing);
}

// Whole seconds of a time in ms, halves up, as minutes and seconds.
stTestTime testTimeFromMs(qint64 ms)
{
    stTestTime t;
    t.milliseconds = ms;
    const qint64 seconds = (ms + 500) / 1000;
    t.minutes = static_cast<quint16>(seconds / 60);
    t.seconds = static_cast<quint16>(seconds - 60 * qint64(t.minutes));
    return t;
}

qint32 low32(qint64 value)
{
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(value) & 0xFFFFFFFFu));
}

// Counts a running slot for isBusy().
class Depth
{
public:
    explicit Depth(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~Depth() { --m_depth; }
    Depth(const Depth &) = delete;
    Depth &operator=(const Depth &) = delete;

private:
    int &m_depth;
};

} // namespace

struct TTestThread::Private
{
    TPOF *pof = nullptr;                   // not owned
    ITestResultStore *testChart = nullptr; // not owned
    DataModell *dm = nullptr;              // not owned
    std::unique_ptr<TLog> log;

    quint8 skippedPeriods = 0;
    quint8 stepIndex = 0;
    quint8 valuesInStep = 0;
    QList<int> temperatureHistory;
    TestStatistics::TemperatureMinutes temperatureMinutes {};
    int temperatureSamples = 0;
    int historyTimer = 0;
    long referenceVoltage = 0;
    bool testRunning = false;
    bool restoreVoltage = false;
    bool reportPart3Written = false;
    bool burning = false;
    bool tanDeltaPhaseStored = false;
    // The operating statistics of this test are added (reset at set-up).
    bool statisticsAdded = false;
    // A read failed while running and the test was ended (reset by startRun).
    bool runFailed = false;
    // The run's time is up and the state machine was told so (reset by
    // startRun and startBurning): the soft stop goes on reading values, which
    // are past the time too, and the end is told once.
    bool timeUpSent = false;
    // The stop epoch of this test's own set-up stop (TPOF::StopHV): the
    // test's set-up and start commands go out only while no other stop (or
    // restart of the unit) came since.
    quint64 epoch = 0;
    // The stop epoch as the device came to rest before the test (Idle,
    // WaitForPhaseConnect): a stop since then (the operator's or a remote
    // client's in InitTest, the program's end, a restart of the unit) means
    // that the test was stopped before its set-up began.
    quint64 restEpoch = 0;
    // The operating mode the test was set up in: a lost link leaves the
    // operating modes, but the test's statistics still belong to its mode.
    int testMode = 0;
    // The newest sample this run stored. A failed read makes the link report
    // the communication down, upon which the data model leaves the operating
    // mode and may clear the test data while the test is still ending.
    bool sampleStored = false;
    stMeasurementValues lastSample;
    // The test's way into the history and to the stick, once each.
    std::unique_ptr<TestRecordKeeper> records;
    // The program ends: state changes are no longer acted on.
    bool shuttingDown = false;
    // At shutdown: the line answered the caller's stop, so it is sent again.
    bool stopAtShutdown = true;
    // Slots of this object running in its thread (nested through a local
    // event loop); the thread's own only.
    int depth = 0;
    int periodCounter = 0;

    QTimer *valuesTimer = nullptr;   // child
    QTimer *softStopTimer = nullptr; // child
    // Reads the voltage at the cable after a test until it has discharged.
    QTimer *dischargeTimer = nullptr; // child
    // What this thread knows of the cable: the data model shows it to the
    // remote side, which must not call the device ready while it is live.
    CableDischarge cable;
    QTimer *usbTimer = nullptr; // child
    // The arming waits for the safety reader's next accepted sample.
    QTimer *armTimer = nullptr; // child
    // The reader's accepted samples as the set-up began (SafetyCircuitState).
    quint64 safetySamplesAtSetUp = 0;
    // The samples the reader took at all as the set-up began.
    quint64 safetyReadsAtSetUp = 0;
    // The samples the reader took at all as the arming first looked; its
    // grace is counted from there.
    quint64 safetyReadsAtArming = 0;
    // Since the arming began to wait for that sample.
    QElapsedTimer armWait;
    std::function<void()> armingWaitHook; // tests only
};

TTestThread::TTestThread(TPOF *pof, ITestResultStore *testChart, DataModell *model)
    : QObject(nullptr)
    , m(std::make_unique<Private>())
{
    if (!pof || !testChart || !model) {
        qFatal("Fatal error: Unable to create TTestThread object. m->pof = %p, m_pTestChart = %p, "
               "m_pDataModel = %p",
               static_cast<void *>(pof), static_cast<void *>(testChart),
               static_cast<void *>(model));
    }
    m->pof = pof;
    m->testChart = testChart;
    m->dm = model;
    m->log = std::make_unique<TLog>(model);
    m->records = std::make_unique<TestRecordKeeper>(testChart, model);

    m->valuesTimer = new QTimer(this);
    m->softStopTimer = new QTimer(this);
    m->usbTimer = new QTimer(this);
    connect(m->valuesTimer, &QTimer::timeout, this, &TTestThread::getTestValues);
    connect(m->softStopTimer, &QTimer::timeout, this, &TTestThread::softStopVoltageCheck);
    m->dischargeTimer = new QTimer(this);
    connect(m->dischargeTimer, &QTimer::timeout, this, &TTestThread::dischargeVoltageCheck);
    connect(m->usbTimer, &QTimer::timeout, this, &TTestThread::checkUSBState);
    m->armTimer = new QTimer(this);
    m->armTimer->setSingleShot(true);
    connect(m->armTimer, &QTimer::timeout, this, [this] {
        // Armed only in the state that arms; an end of the test meanwhile
        // leaves it.
        if (!m->shuttingDown && m->dm->getAppState() == S::WaitHVOn)
            armUnit();
    });
    m->valuesTimer->setInterval(100);
    // Samples 100 ms apart: a coarse timer would let them drift by 5 ms.
    m->valuesTimer->setTimerType(Qt::PreciseTimer);
    m->softStopTimer->setInterval(100);
    m->dischargeTimer->setInterval(kDischargeReadMs);
    m->usbTimer->setInterval(500);
    connect(model, &DataModell::nominalVoltageReached, this, &TTestThread::nominalVoltageReached);
}

TTestThread::~TTestThread() = default;

void TTestThread::send(eAppEvent event)
{
    emit sendAppEvent(event);
}

bool TTestThread::poll()
{
    return m->pof->GetHVState() == TPOF::Ok;
}

void TTestThread::stopHV()
{
    // A stop the line did not take stays owed: the link sends it before any
    // other frame of this sequence and with every poll, and the course that
    // asked for it ends the test either way.
    static_cast<void>(m->pof->StopHV(0));
}

// --- reaction to a state change ----------------------------------------------

void TTestThread::appStateChanged(eAppState oldState, eAppState newState)
{
    if (m->shuttingDown)
        return;
    const Depth busy(m->depth);
    DataModell *dm = m->dm;
    const int elements = dm->safetyCircuitHolder()->getSafetyCircuitState();

    // A test that falls back to start-up (the unit rebooted, a remote client
    // took over) must not leave the HV on or the timers running.
    if (newState == S::Starting && isTestState(oldState)) {
        m->valuesTimer->stop();
        m->softStopTimer->stop();
        endTest(0);
        // A test that ran is kept like every other ended test; one whose run
        // went out but never showed has its outcome (nothing measured), and
        // its mark goes.
        if (m->testRunning || m->records->marked())
            storeInHistory();
    }

    switch (newState) {
    case S::InitTest:
        if (oldState == S::Idle || oldState == S::WaitForPhaseConnect)
            prepareTest();
        break;
    case S::WaitHVFree:
        if (oldState == S::InitTest) {
            if (elements & kElementExtEmergencyOff)
                send(E::ExtEmergOffClosed);
            else if (elements & kElementHVClearance)
                send(E::GotHVFree);
        }
        break;
    case S::WaitExtEmergOff:
        if ((oldState == S::InitTest || oldState == S::WaitHVFree) &&
            (elements & kElementExtEmergencyOff))
            send(E::ExtEmergOffClosed);
        break;
    case S::WaitConfirmOn:
        if ((oldState == S::InitTest || oldState == S::WaitHVFree ||
             oldState == S::WaitExtEmergOff) &&
            (elements & kElementHvOn))
            send(E::HVOn);
        break;
    case S::WaitHVOn:
        if (oldState == S::WaitConfirmOn)
            armUnit();
        break;
    case S::Idle:
    case S::HVUnitError:
        // HVUnitError in place of Idle: the unit has not confirmed HV off, so
        // the way out of the test is left as it is to Idle.
        if (oldState == S::WaitHVFree || oldState == S::WaitExtEmergOff ||
            oldState == S::WaitConfirmOn) {
            stopHV();
        } else if (oldState == S::TestFinished || oldState == S::TestDataTransferred) {
            m->usbTimer->stop();
            dm->getTestData()->resetTestData();
            stopHV();
        } else if (oldState == S::WaitForPhaseConnect && newState == S::Idle) {
            dm->tanDeltaPhases()->resetTanDeltaState();
        }
        break;
    case S::Starting:
        if (oldState == S::TestFinished || oldState == S::HVUnitError || oldState == S::Updating ||
            oldState == S::TestDataTransferred) {
            m->usbTimer->stop();
            dm->getTestData()->resetTestData();
            stopHV();
        }
        break;
    case S::WaitForEffTestParameters:
        if (oldState == S::WaitLoadDetect)
            checkLoadDetection();
        break;
    case S::TestReadyToRun:
        if (oldState == S::WaitForEffTestParameters || oldState == S::WaitForConfirmation) {
            if (!prepareRun())
                break;
            // Before the run command: the unit's word that takes the test to
            // TestRunning (shown on the screen and to a remote client at
            // once) can only follow the mark, so a power cut from then on is
            // told at the next start unless the test's file is found whole.
            m->records->runGoesOut();
            if (m->pof->StartTest(m->epoch) != TPOF::Ok && !stoppedSinceSetUp())
                stopHV();
        }
        break;
    case S::TestRunning:
        if (oldState == S::TestReadyToRun) {
            startRun();
            dm->tanDeltaPhases()->startTanDeltaPhase();
        }
        break;
    case S::TestBurning:
        if (oldState == S::TestRunning)
            startBurning();
        break;
    case S::TestSoftStop:
        startSoftStop(oldState);
        break;
    case S::TestFinalizing:
        finalizeTest();
        break;
    case S::TransferringToHistory:
        if (oldState == S::TestFinalizing) {
            transferToHistory();
        } else if (oldState != S::TransferringToHistory) {
            // Cancelled before the HV was switched on; the load detection may
            // already have been started by the set-up.
            stopHV();
            send(E::HistoryReady);
        }
        break;
    case S::TestFinished:
        if (oldState == S::TransferringToHistory)
            endOfTransfer();
        break;
    case S::TransferringTestData:
        if (oldState == S::TestFinished)
            exportToStick();
        break;
    default:
        break;
    }
    if (newState == S::Idle || newState == S::WaitForPhaseConnect)
        m->restEpoch = m->pof->stopEpoch();

    // Once a test has ended, however it ended, the voltage at the cable is
    // read until the cable has discharged: nothing else tells the operator,
    // or the screen, that it has. A new set-up, an update or a restart of the
    // unit ends the reading.
    // The device becoming idle with the cable not known to be discharged
    // (the reading was ended by a restart of the unit) reads it again.
    if (isTestState(newState) && !m->cable.isHVOn()) {
        m->cable.hvOn();
        m->dm->setCableDischarged(false);
    } else if (!isTestState(newState) && isTestState(oldState)) {
        m->cable.hvOff();
        m->dm->setCableDischarged(false);
    }
    const bool idle = newState == S::Idle || newState == S::WaitForPhaseConnect;
    if (isTestState(newState) || newState == S::Starting || newState == S::Updating)
        m->dischargeTimer->stop();
    else if (isTestState(oldState) || (idle && !m->cable.discharged()))
        m->dischargeTimer->start();
}

// --- set-up --------------------------------------------------------------------

void TTestThread::prepareTest()
{
    DataModell *dm = m->dm;
    m->burning = false;
    m->testRunning = false;
    m->statisticsAdded = false;
    m->testMode = dm->getOperatingMode();
    m->sampleStored = false;
    m->records->beginTest(dm->isRemoteControlled());
    m->safetySamplesAtSetUp = dm->safetyCircuitHolder()->acceptedSamples();
    m->safetyReadsAtSetUp = dm->safetyCircuitHolder()->samplesRead();
    m->armTimer->stop();
    m->armWait.invalidate();
    dm->getTestData()->resetTestData();

    stTestTime selected;
    selected.minutes = dm->settingsView()->getTestTimeMinutes();
    selected.seconds = dm->settingsView()->getTestTimeSeconds();
    dm->runValues()->setEffectiveTestTime(selected);

    const int mode = dm->getOperatingMode();
    const unsigned long chosen = dm->settingsView()->getFrequency();
    const stHVIdentification id = dm->getSystemInfoVLF()->getHVIdentification();
    long frequency = 0;
    if (mode == OperatingModes::OM_TanDeltaStepTest && chosen == 0) {
        const auto standard = TanDelta::evaluation::Standard::create(
                dm->settingsView()->getEvaluationCriterion());
        frequency = std::min<long>(standard->requiredFrequency(), long(id.maxFrequency));
    } else if (mode == OperatingModes::OM_DAC && chosen == 0) {
        frequency = 0;
    } else {
        frequency = dm->hasPeriodicValues() && chosen != 0 ? long(chosen) : long(id.maxFrequency);
    }
    dm->runValues()->setEffectiveFrequency(frequency);

    // A start accepted on the link's confirmation of HV off may meet a
    // moment in which a late answer holds that back: the start waits for
    // fresh words within the link's bound rather than end the test on it.
    // A word with HV, or none fresh within the bound, is refused below.
    if (!m->pof->hvOffConfirmed())
        static_cast<void>(m->pof->awaitHVOff("Start of test", &m->restEpoch));
    // The safety circuit may have changed since the start was accepted: no
    // frame of the set-up goes out unless the interlock still holds.
    if (!dm->mayStartTest(QStringLiteral("sequence"))) {
        send(E::TestCanceledSafety);
        return;
    }
    // A stop that came after the start was accepted (it went to the unit
    // beside its event, which ends the test) lets no set-up begin. So does a
    // stop with no test under way (the link's own, on a unit that showed HV
    // in Idle), which no event follows: the test is ended here as well, so
    // that it never waits in InitTest for an end nobody sends. Both ends
    // give the same result, whichever comes first.
    if (m->pof->stopEpoch() != m->restEpoch) {
        logRecord(LL_Info, "INF", QStringLiteral("Set-up of the test not begun: a stop came first"),
                  -1, kClass, "prepareTest");
        send(E::TestAborted);
        return;
    }
    const HVLinkResult setUp = setupTest();
    if (setUp == TPOF::Stopped) {
        // A stop (the operator's, the program's end, a restart of the unit)
        // came during the set-up: nothing more of it goes out, and whoever
        // stopped the unit ends the test.
        logRecord(LL_Info, "INF", QStringLiteral("Set-up of the test broken off by a stop"), -1,
                  kClass, "prepareTest");
        return;
    }
    if (setUp != TPOF::Ok) {
        stopHV();
        // A word the line did not bring is the link's fault, not the unit's.
        const stHVUnitState word = dm->hvUnitStateHolder()->getHVUnitState();
        dm->setTestResult(
                word.comError || checkHVUnitState(S::InitTest, word, int(dm->getOperatingMode()))
                        ? testresult::ComErrorHVUnit
                        : testresult::HVUnitNotReady);
        stFaultValues missing;
        missing.faultTime = -1;
        missing.faultVoltage = -1;
        missing.current = 4294967295ll;
        dm->setFaultValues(missing);
        send(E::HVUnitErrorDetected);
        return;
    }
    dm->getTestData()->setTestDateTime(0, QDateTime::currentDateTime());
    m->log->createLogPart1();
    m->reportPart3Written = false;
    // The load detection ("l") arms the unit: its HV-on key switches the HV
    // on from then. It goes out only once the clearance, the external
    // emergency-off and the operator's HV-on have been met (armUnit).

    const int elements = dm->safetyCircuitHolder()->getSafetyCircuitState();
    if (elements & kElementExtEmergencyOff)
        send(E::ExtEmergOffClosed);
    else if (elements & kElementHVClearance)
        send(E::GotHVFree);
    else
        send(E::TestInitSuccess);
    m->testChart->clearData();
}

HVLinkResult TTestThread::setupTest()
{
    DataModell *dm = m->dm;
    // The set-up's own stop opens the epoch its commands are sent in. A unit
    // that did not take that stop (the line is silent) gets nothing of the
    // set-up: the stop stays owed, and the link would send it first and the
    // set-up right after it once the line answers again, towards the arming.
    // The test ends as a lost link. What counts is the stop's own answer: the
    // link may already have sent the owed stop by the time anyone looks.
    if (m->pof->StopHV(0, &m->epoch) != TPOF::Ok)
        return TPOF::ComFailed;
    // Another stop (the link's own, on HV the unit showed unasked) that came
    // between the start and this one ended the test before its set-up: its
    // own stop must not open the way for the set-up again.
    if (m->epoch != m->restEpoch + 1)
        return TPOF::Stopped;
    // A poll that lost the line ends the test here as a lost link: the stop
    // the link owes for it opened a new epoch, but nobody else's stop ends
    // the test for it.
    if (!poll())
        return dm->hvUnitStateHolder()->getHVUnitState().comError || !stoppedSinceSetUp()
                       ? TPOF::ComFailed
                       : TPOF::Stopped;
    if (!unitAcceptableIn(S::InitTest))
        return stoppedSinceSetUp() ? TPOF::Stopped : TPOF::ComFailed;
    HVTestSetup setup;
    setup.maxVoltage = dm->settingsView()->getMaxTestVoltage();
    setup.operatingMode = dm->getOperatingMode();
    if (dm->testBoost()->isTestBoostMode(OperatingModes::OM_Current)) {
        const int tbState = dm->testBoost()->getTestBoostState().state;
        const bool leaveOut = tbState != stTBState::Present && tbState != stTBState::Ready &&
                              dm->getDevelCosRectType();
        if (!leaveOut)
            setup.ignitionPulseType =
                    quint64(dm->testBoost()->getTestBoostInfo().ignitionPulseType);
    }
    setup.frequency = dm->settingsView()->getEffectiveFrequency();
    if (dm->settingsView()->getTestTimeMinutes() != 0) {
        const stTestTime effective = dm->settingsView()->getEffectiveTestTime();
        setup.testTimeMinutes = effective.minutes + (effective.seconds != 0 ? 1 : 0);
    }
    setup.controlAndBurn =
            qint64(dm->settingsView()->getHVUnitControlFlag()) * 256 + dm->getBurnMode();
    const HVLinkResult written = m->pof->WriteTestSetup(setup, m->epoch);
    if (written != TPOF::Ok)
        return written;
    m->skippedPeriods = 0;
    m->stepIndex = 0;
    m->valuesInStep = 0;
    return TPOF::Ok;
}

bool TTestThread::unitAcceptableIn(eAppState state) const
{
    // The word this sequence has just polled, judged here by the supervision's
    // rule: the supervision's own verdict is made in the screen's thread and
    // may still be of an older word (an error the unit has cleared since).
    return checkHVUnitState(state, m->dm->hvUnitStateHolder()->getHVUnitState(),
                            int(m->dm->getOperatingMode()));
}

bool TTestThread::stoppedSinceSetUp() const
{
    return m->pof->stopEpoch() != m->epoch;
}

bool TTestThread::stillArming() const
{
    return !m->shuttingDown && m->dm->getAppState() == S::WaitHVOn && !stoppedSinceSetUp();
}

void TTestThread::setArmingWaitHook(std::function<void()> hook)
{
    m->armingWaitHook = std::move(hook);
}

void TTestThread::armUnit()
{
    DataModell *dm = m->dm;
    // The reader accepts a change of the chain only after a few equal
    // samples: one that opened as the test began is not yet in its picture
    // when a quick set-up is through. Until the reader accepted a sample
    // taken since the set-up began, the chain counts as unknown, and unknown
    // is open: the arming waits for that sample.
    // Nor is the unit armed while the reader's last sample did not settle
    // the chain: a change or an odd sample is being filtered (it may be the
    // first of a chatter), so the arming waits for the next settled sample;
    // a chain that keeps chattering is handed on as open and ends the test.
    // The wait is counted in the reader's own samples, not in time: the
    // reader runs in the GUI thread, which a screen being built or a file
    // being flushed may hold for a while, and a late sample is no open
    // chain. The arming is refused once the reader took a second's worth of
    // samples without a fresh settled one, at once when the reader cannot
    // read at all, and when it gives no sample for kReaderSilentMs. The
    // second is counted from the arming's first look, not from the set-up:
    // the operator's HV-on comes seconds after it, and a bounce of the key at
    // that moment is one unsettled sample, not a chain that does not settle.
    constexpr int kSampleCheckMs = 10;
    constexpr int kReaderSilentMs = 10000;
    static_assert(kArmingSampleReads * TCheckSafetyCircuit::PollIntervalMs == 1000,
                  "a second of the reader's samples");
    SafetyCircuitState *chain = dm->safetyCircuitHolder();
    const bool fresh = chain->acceptedSamples() > m->safetySamplesAtSetUp;
    if (!fresh || !chain->picture().settled) {
        const StartRefusal start = dm->testStartRefusal();
        if (start == StartRefusal::ReaderNotRunning || start == StartRefusal::ReadFailed) {
            static_cast<void>(dm->mayStartTest(QStringLiteral("arming")));
            send(E::TestCanceledSafety);
            return;
        }
        if (!m->armWait.isValid()) {
            m->armWait.start();
            m->safetyReadsAtArming = chain->samplesRead();
        }
        const quint64 reads = chain->samplesRead() - m->safetyReadsAtArming;
        if (reads < quint64(kArmingSampleReads) && m->armWait.elapsed() < kReaderSilentMs) {
            m->armTimer->start(kSampleCheckMs);
            return;
        }
        logRecord(LL_Warning, "WARN",
                  fresh || chain->samplesRead() > m->safetyReadsAtSetUp
                          ? QStringLiteral("Arming refused: the safety circuit does not settle")
                          : QStringLiteral("Arming refused: the safety circuit was not read since "
                                           "the set-up began"),
                  -1, kClass, "armUnit");
        send(E::TestCanceledSafety);
        return;
    }
    // The start checks hold again at the moment the unit is armed, and the
    // chain is closed as every state with HV needs it.
    if (!dm->mayStartTest(QStringLiteral("arming"))) {
        send(E::TestCanceledSafety);
        return;
    }
    if (!hvElementsClosed(chain->getSafetyCircuitState())) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Arming refused: safety circuit open (0x%1)")
                          .arg(chain->getSafetyCircuitState(), 0, 16),
                  -1, kClass, "armUnit");
        send(E::TestCanceledSafety);
        return;
    }
    // The unit is still the one that took the set-up: a restart since (the
    // set-up lost with it), a stop or a fault shows in a fresh state word,
    // and such a unit is not armed. Whoever stopped it, or the supervision,
    // ends the test.
    const bool polled = poll();
    if (m->armingWaitHook)
        m->armingWaitHook();
    // The poll may have waited long for the line (a broken frame, a slow
    // answer): a test cancelled meanwhile (its state left WaitHVOn, its stop
    // still queued behind this slot) is not armed. Whoever ended it stops
    // the unit.
    if (!stillArming() && !stoppedSinceSetUp()) {
        logRecord(LL_Info, "INF", QStringLiteral("Arming dropped: the test moved on meanwhile"), -1,
                  kClass, "armUnit");
        return;
    }
    if (!polled || stoppedSinceSetUp() || !unitAcceptableIn(S::WaitHVOn)) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Arming refused: the HV unit is not as its set-up left it"), -1,
                  kClass, "armUnit");
        if (!stoppedSinceSetUp())
            stopHV();
        return;
    }
    // Asked again with the line held before each try: the command may wait
    // for the line behind a poll of the link's own.
    const HVLinkResult armed =
            m->pof->StartLoadDetection(m->epoch, [this] { return stillArming(); });
    if (armed == TPOF::Stopped) {
        if (!stoppedSinceSetUp())
            logRecord(LL_Info, "INF", QStringLiteral("Arming dropped: the test moved on meanwhile"),
                      -1, kClass, "armUnit");
        return;
    }
    if (armed != TPOF::Ok) {
        if (!stoppedSinceSetUp())
            stopHV();
        return;
    }
    // The state waits for the HV: a unit that switched it on at once (its
    // key held down) showed the edge before the state was there to see it.
    if (poll() && dm->hvUnitStateHolder()->getHVUnitState().bit(kBitHVActive))
        send(E::HVActive);
}

// --- load detection and preparation -----------------------------------------------

bool TTestThread::readEffectiveFrequency()
{
    quint32 value = 0;
    if (m->pof->ReadEffectiveFrequency(value) != TPOF::Ok)
        return false;
    DataModell *dm = m->dm;
    if (long(value) != dm->settingsView()->getEffectiveFrequency() ||
        dm->settingsView()->getFrequency() == 0)
        dm->runValues()->setEffectiveFrequency(long(value));
    return poll();
}

bool TTestThread::readAndStoreTestTime()
{
    quint32 value = 0;
    if (m->pof->ReadEffectiveTestTime(value) != TPOF::Ok)
        return false;
    m->dm->runValues()->setEffectiveTestTime(testTimeFromMs(value));
    return true;
}

void TTestThread::setPeriodDuration()
{
    DataModell *dm = m->dm;
    const long f = dm->settingsView()->getEffectiveFrequency();
    if (dm->hasPeriodicValues() && f != 0)
        dm->runValues()->setPeriodDuration(1000.0 / static_cast<unsigned long>(f));
    else
        dm->runValues()->setPeriodDuration(1.0);
}

bool TTestThread::readLoadDetectionResults()
{
    DataModell *dm = m->dm;
    quint32 capacitance = 0;
    if (m->pof->ReadCableCapacitance(capacitance) != TPOF::Ok)
        return false;
    dm->getTestData()->setCableCapacitance(low32(capacitance));
    if (static_cast<unsigned>(dm->getCableCapacitance()) <
        static_cast<unsigned>(dm->getMinLoadCapacitance())) {
        dm->setTestResult(testresult::CapacitanceTooSmall);
        stopHV();
        return false;
    }
    qint64 resistance = 0;
    if (!poll() || m->pof->ReadCableResistance(resistance) != TPOF::Ok)
        return false;
    dm->getTestData()->setCableResistance(resistance);
    if (!poll() || !readAndStoreTestTime() || !poll())
        return false;
    setPeriodDuration();
    return true;
}

void TTestThread::checkLoadDetection()
{
    DataModell *dm = m->dm;
    // The unit was stopped since the set-up (an open safety circuit, a
    // cancel, a fault the link halted on): the load detection ended with
    // that stop, not with an outcome of its own. The stop names the result
    // and its owner ends the test; nothing is judged or read here.
    if (stoppedSinceSetUp()) {
        logRecord(LL_Info, "INF",
                  QStringLiteral("Load detection ended by a stop: no outcome to judge"), -1, kClass,
                  "checkLoadDetection");
        return;
    }
    // Judged on the word that ended the load detection: a later one (the
    // run's, one whose HV bit dropped for a moment) tells nothing of it. An
    // end that no word told (sent from elsewhere) by the word last stored.
    stHVUnitState state;
    if (!dm->wordOfEvent(E::LoadDetectSuccess, &state))
        state = dm->hvUnitStateHolder()->getHVUnitState();
    bool ok = false;
    if (state.bit(kBitLoadDetectReadValues)) {
        // The course goes on whatever the reads give, but a test whose load
        // values are unknown must not look like a good one.
        if (readEffectiveFrequency() && readLoadDetectionResults()) {
            m->log->createLogPart2();
        } else if (dm->getTestResult() == testresult::None) {
            dm->setTestResult(testresult::LoadDetectionFailed);
            logRecord(LL_Error, "ERR", QStringLiteral("Load detection results not readable"), -1,
                      kClass, "checkLoadDetection");
        }
        ok = true;
    } else if (state.bit(kBitLoadDetectOk)) {
        const bool needFrequency =
                dm->settingsView()->getFrequency() == 0 || dm->hasPeriodicValues();
        ok = (!needFrequency || readEffectiveFrequency()) && readLoadDetectionResults();
        if (ok) {
            m->log->createLogPart2();
            if (!dm->isRemoteControlled() && !prepareRun())
                return; // the failed preparation has ended the test
        }
    } else if (state.bit(kBitLoadDetectFailed)) {
        dm->setTestResult(testresult::IllegalOperation);
    } else {
        dm->setTestResult(testresult::LoadImpedanceUnknown);
    }

    if (!ok) {
        if (dm->getTestResult() == testresult::None)
            dm->setTestResult(testresult::LoadDetectionFailed);
        send(E::LoadDetResultError);
        return;
    }
    sendFrequencyDecision();
}

void TTestThread::sendFrequencyDecision()
{
    DataModell *dm = m->dm;
    bool modified = false;
    if (dm->isRemoteControlled())
        modified = true;
    else if (!dm->hasPeriodicValues())
        modified = false;
    else if (dm->settingsView()->getFrequency() != 0)
        modified = dm->settingsView()->isFrequencyModified();
    else if (dm->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        modified = false;
    else
        modified = !TanDelta::evaluation::Standard::isFrequencySupported(
                int(dm->settingsView()->getEffectiveFrequency()));
    send(modified ? E::FrequencyModified : E::FrequencyUnmodified);
}

bool TTestThread::prepareRun()
{
    DataModell *dm = m->dm;
    TPOF *pof = m->pof;
    const long f = dm->settingsView()->getEffectiveFrequency();
    auto failed = [this, dm](int result) {
        // A stop since the set-up ends the test by whoever asked for it.
        if (stoppedSinceSetUp())
            return false;
        stopHV();
        if (result != testresult::None)
            dm->setTestResult(result);
        if (dm->getTestResult() == testresult::None)
            dm->setTestResult(testresult::ComErrorHVUnit);
        // No run command follows: the test ends instead of waiting for the
        // state's timeout with the HV on.
        send(E::HVUnitErrorDetected);
        return false;
    };
    const long startVoltage = dm->settingsView()->getStartVoltage();
    if (pof->SetTestVoltage(startVoltage, m->epoch) != TPOF::Ok)
        return failed(testresult::None);
    if (!poll())
        return failed(testresult::ComErrorHVUnit);
    if (dm->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest)
        emit voltageStepUp(startVoltage);
    if (dm->hasPeriodicValues()) {
        if (pof->SetTestFrequency(f, m->epoch) != TPOF::Ok)
            return failed(testresult::None);
        if (!poll())
            return failed(testresult::ComErrorHVUnit);
        if (!readEffectiveFrequency())
            return failed(testresult::None);
        if (f != dm->settingsView()->getEffectiveFrequency())
            return failed(testresult::FrequencyAdaptionImpossible);
        if (!poll())
            return failed(testresult::ComErrorHVUnit);
    }
    if (!readAndStoreTestTime())
        return failed(testresult::None);
    if (!poll())
        return failed(testresult::ComErrorHVUnit);
    setPeriodDuration();
    return true;
}

// --- the run -------------------------------------------------------------------------

void TTestThread::startRun()
{
    DataModell *dm = m->dm;
    m->periodCounter = 0;
    m->temperatureMinutes.fill(0);
    m->temperatureHistory.clear();
    m->historyTimer = 0;
    m->temperatureSamples = 0;
    m->runFailed = false;
    m->timeUpSent = false;

    m->referenceVoltage = dm->settingsView()->getVoltage();
    m->restoreVoltage = true;
    const eVoltageType type = dm->settingsView()->getVoltageType();
    if (type == eVoltageType::RMS || type == eVoltageType::FACTOR)
        m->referenceVoltage = peakToRms(dm->getOperatingMode(), int(m->referenceVoltage));
    if (type == eVoltageType::FACTOR)
        m->referenceVoltage =
                ratioTenths(int(m->referenceVoltage), int(dm->settingsView()->getVoltageFactor()));

    const QDateTime start = QDateTime::currentDateTime().addMSecs(200);
    dm->getTestData()->setTestDateTime(1, start);
    dm->getTestData()->setTestDateTime(2, start);
    m->valuesTimer->start();
    m->testRunning = true;
    getTestValues();
}

void TTestThread::startBurning()
{
    m->burning = true;
    m->timeUpSent = false;
    const stMeasurementValues last = m->dm->getTestData()->getLastMeasurementValues();
    const qint64 ms = qint64(last.elapsedTime) + kBurnTimeMs;
    stTestTime t;
    t.milliseconds = ms;
    const quint16 seconds = static_cast<quint16>(ms / 1000);
    t.minutes = seconds / 60;
    t.seconds = seconds % 60;
    m->dm->runValues()->setEffectiveTestTime(t);
}

void TTestThread::failWhileRunning()
{
    m->valuesTimer->stop();
    if (m->runFailed)
        return;
    m->runFailed = true;
    // The cause first: the stop below is the test's end only once its
    // result is closed (the record line follows it then).
    if (m->dm->getTestResult() == testresult::None)
        m->dm->setTestResult(testresult::ComErrorHVUnit);
    StopTest(0);
    send(E::HVUnitErrorDetected);
}

void TTestThread::sendTimeUp()
{
    if (m->timeUpSent)
        return;
    m->timeUpSent = true;
    send(E::TestTimeUp);
}

void TTestThread::getTestValues()
{
    DataModell *dm = m->dm;
    stMeasurementValues record;
    if (!readMeasurementValues(record))
        return;
    if (dm->settingsView()->getTestTimeMinutes() != 0 || m->burning) {
        if (qint64(record.elapsedTime) >= dm->settingsView()->getEffectiveTestTime().milliseconds) {
            sendTimeUp();
            return;
        }
    }
    dm->addMeasurementValues(record);
    m->sampleStored = true;
    m->lastSample = record;

    const int kind = dm->getPeriodicModeType(OperatingModes::OM_Current);
    const double period = dm->settingsView()->getPeriodDuration();
    if (kind == periodic::TanDelta) {
        const int h = m->periodCounter / 2;
        const qint64 due = 1000 * std::min(qint64((h + 0.5) * period), qint64(h * period + 1.0));
        if (qint64(record.elapsedTime) > due) {
            m->periodCounter += 2;
            if (m->skippedPeriods < 2) {
                ++m->skippedPeriods;
            } else {
                stPeriodicMeasurementValues periodic;
                if (!readTanDeltaValues(record.elapsedTime)) {
                    logRecord(LL_Measurement, "MEAS",
                              QStringLiteral("Failed to get periodic values!"), -1, kClass,
                              "getTestValues");
                    return;
                }
                const QVector<stPeriodicMeasurementValues> all =
                        dm->getTestData()->getPeriodicMeasurementValues();
                const bool counts = !all.isEmpty() && all.last().hasTanDelta() &&
                                    dm->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest;
                if (counts) {
                    ++m->valuesInStep;
                    if (m->valuesInStep < dm->settingsView()->getValuesPerVoltageStep())
                        return;
                    if (m->stepIndex < dm->settingsView()->getVoltageSteps() - 1)
                        performVoltageStepUp();
                    else
                        sendTimeUp();
                }
            }
        }
    } else if (kind == periodic::LeakageCurrent) {
        const float half = static_cast<float>(period / 2);
        const int n = m->periodCounter;
        const qint64 due = 1000 * std::min(qint64(half * n + 1.0), qint64((n + 0.5) * half));
        if (qint64(record.elapsedTime) > due) {
            if (n == 0) {
                m->periodCounter = 1;
            } else if (readLeakageValues()) {
                ++m->periodCounter;
            } else {
                logRecord(LL_Measurement, "MEAS", QStringLiteral("Failed to get leakage values!"),
                          -1, kClass, "getTestValues");
                return;
            }
        }
    } else if (kind != periodic::None && kind != periodic::SheathPulses) {
        logRecord(LL_Warning, "WARN", QStringLiteral("Unknown periodic mode type: %1").arg(kind),
                  -1, kClass, "getTestValues");
    }
    sampleTemperature(record);
}

bool TTestThread::readMeasurementValues(stMeasurementValues &record)
{
    HVLiveValues values;
    if (m->pof->ReadMeasurementValues(values) != TPOF::Ok) {
        // No invented sample: the test ends here.
        failWhileRunning();
        return false;
    }
    record.elapsedTime = values.elapsedMs;
    record.voltage = values.voltage;
    record.current = values.current;
    if (record.current == 0)
        emit RampDownPhaseDetected();
    return true;
}

bool TTestThread::readTanDeltaValues(quint32 time)
{
    HVTanDeltaValues values;
    if (m->pof->ReadTanDeltaValues(values) != TPOF::Ok) {
        failWhileRunning();
        return false;
    }
    const double precision = static_cast<double>(m->dm->getTanDeltaPrecision());
    const quint32 floor = static_cast<quint32>(precision * 1000000.0);
    stPeriodicMeasurementValues record;
    record.voltage = values.voltage;
    record.current = values.current;
    record.tanDelta = std::max(values.tanDelta, floor);
    record.time = time;
    m->dm->getTestData()->addPeriodicMeasurementValues(record);
    return true;
}

bool TTestThread::readLeakageValues()
{
    HVLeakageValues values;
    if (m->pof->ReadLeakageValues(values) != TPOF::Ok) {
        failWhileRunning();
        return false;
    }
    stPeriodicMeasurementValues record;
    record.voltage = values.voltage;
    record.current = values.current;
    record.tanDelta = stPeriodicMeasurementValues::NoTanDelta;
    record.time = values.timeMs;
    m->dm->getTestData()->addPeriodicMeasurementValues(record);
    return true;
}

void TTestThread::performVoltageStepUp()
{
    ++m->stepIndex;
    m->valuesInStep = 0;
    m->skippedPeriods = 0;
    const QList<long> levels = m->dm->settingsView()->getVoltageLevels();
    if (m->stepIndex >= levels.size()) {
        logRecord(LL_Debug, "DBG", QStringLiteral("step > |voltage steps|"), -1, kClass,
                  "performVoltageStepUp");
        return;
    }
    const long voltage = levels.at(m->stepIndex);
    if (!poll() || m->pof->SetTestVoltage(voltage, m->epoch) != TPOF::Ok || !poll()) {
        // A stop since (the operator's, the safety's) ends the run itself.
        if (!stoppedSinceSetUp())
            failWhileRunning();
        return;
    }
    m->dm->getTestData()->resetTanDeltaValues();
    emit voltageStepUp(voltage);
}

void TTestThread::nominalVoltageReached(bool reached)
{
    // Arrives queued: a report that overtook the end of the run changes nothing.
    if (!reached || !m->valuesTimer->isActive())
        return;
    DataModell *dm = m->dm;
    if (!dm->nominalVoltageAtLoadDetection()) {
        logRecord(LL_Warning, "WARN", QStringLiteral("Nominal votage not supported!"), -1, kClass,
                  "nominalVoltageReached");
        return;
    }
    dm->getTestData()->setTestDateTime(2, QDateTime::currentDateTime());
    if (dm->settingsView()->getTestTimeMinutes() == 0)
        return;
    if (!readAndStoreTestTime())
        failWhileRunning();
}

void TTestThread::sampleTemperature(const stMeasurementValues &sample)
{
    if (sample.elapsedTime / 60000.0 < m->temperatureSamples - 0.5)
        return;
    qint8 degrees = 0;
    if (m->pof->GetTemperature(degrees) != TPOF::Ok) {
        ++m->temperatureSamples;
        return;
    }
    if (m->historyTimer == 0 || m->historyTimer >= kHistoryStepMs) {
        if (m->dm->settingsView()->getTestTimeMinutes() != 0)
            logRecord(LL_Info, "INF",
                      QStringLiteral("Current Temperature: %1 degrees").arg(degrees), -1, "", "");
        if (m->temperatureHistory.size() >= kTemperatureHistoryLength)
            m->temperatureHistory.removeFirst();
        m->temperatureHistory.append(degrees);
        m->historyTimer = 0;
    }
    if (m->temperatureSamples != 0)
        ++m->temperatureMinutes[static_cast<size_t>(degrees + 128)];
    m->historyTimer += 60000;
    ++m->temperatureSamples;
}

// --- soft stop and end of test ------------------------------------------------------

void TTestThread::startSoftStop(eAppState oldState)
{
    DataModell *dm = m->dm;
    const bool safetyError = dm->hasSafetyCircuitError();
    if (safetyError && (oldState == S::TestRunning || oldState == S::TestBurning)) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("SoftStop while SafetyCircuitError occured (%1)!")
                          .arg(dm->safetyCircuitHolder()->getSafetyCircuitErrorState()),
                  -1, kClass, "appStateChanged");
    }
    dm->getTestData()->setTestDateTime(3, QDateTime::currentDateTime());
    m->valuesTimer->stop();
    if (safetyError) {
        send(E::SoftStopFinished);
        return;
    }
    m->softStopTimer->start();
    endTest(1);
}

void TTestThread::softStopVoltageCheck()
{
    HVLiveValues values;
    if (m->pof->ReadMeasurementValues(values) != TPOF::Ok) {
        m->softStopTimer->stop();
        StopTest(0);
        return;
    }
    emit cableVoltageMeasured(values.voltage);
    if (std::abs(qint64(values.voltage)) < kSoftStopDischargedMv) {
        m->softStopTimer->stop();
        send(E::SoftStopFinished);
    }
}

void TTestThread::dischargeVoltageCheck()
{
    if (m->shuttingDown) {
        m->dischargeTimer->stop();
        return;
    }
    HVLiveValues values;
    if (m->pof->ReadMeasurementValues(values) != TPOF::Ok) {
        // What the cable holds stays unknown: the screen keeps its alert and
        // no test starts. Asked again, more slowly: one reply lost must not
        // leave the device unready for good.
        m->dischargeTimer->setInterval(kDischargeRetryMs);
        return;
    }
    m->dischargeTimer->setInterval(kDischargeReadMs);
    m->cable.measured(CableDischarge::millivoltsToVolts(values.voltage));
    m->dm->setCableDischarged(m->cable.discharged());
    emit cableVoltageMeasured(values.voltage);
    if (m->cable.discharged())
        m->dischargeTimer->stop();
}

void TTestThread::finalizeTest()
{
    DataModell *dm = m->dm;
    m->softStopTimer->stop();
    m->valuesTimer->stop();
    endTest(0);
    // A test not marked while it ran (its mark could not be written then).
    m->records->testEnded();
    if (dm->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest &&
        !dm->tanDeltaPhases()->isTanDeltaPhasePending() &&
        !dm->tanDeltaPhases()->isTanDeltaFinished())
        dm->tanDeltaPhases()->resetTanDeltaState();
    send(E::TestFinalized);
}

void TTestThread::endTest(int mode)
{
    if (m->testRunning)
        StopTest(mode);
    else
        stopHV();
}

void TTestThread::StopTest(int mode)
{
    DataModell *dm = m->dm;
    if (!dm->getTestData()->getTestDateTime(3).isValid())
        dm->getTestData()->setTestDateTime(3, QDateTime::currentDateTime());
    const stFaultValues fault = dm->getTestData()->getFaultValues();
    stMeasurementValues last = dm->getTestData()->getLastMeasurementValues();
    const bool sampleStored = last.timeStamp.isValid() || m->sampleStored;
    if (!last.timeStamp.isValid())
        last = m->lastSample;

    // The unit is told to stop whether or not a sample arrived: a run command
    // may have been taken without any answer reaching us.
    // One that the line did not take stays owed in the link (see stopHV()).
    if (!m->shuttingDown || m->stopAtShutdown)
        static_cast<void>(m->pof->StopHV(mode));

    if (mode == 0 && sampleStored) {
        dm->setFaultValues(fault);
        if (dm->settingsView()->getTestTimeMinutes() == 0)
            logTemperatureHistory(last);
        if (!m->statisticsAdded) {
            m->statisticsAdded = true;
            if (dm->getTestResult() == testresult::Breakdown && fault.faultVoltage != -1 &&
                dm->settingsView()->getVoltage() != 0) {
                const double p =
                        std::min(100.0, std::abs(double(fault.faultVoltage)) /
                                                double(dm->settingsView()->getVoltage()) * 100);
                dm->incrementStatistic(Statistics_TQA45::breakdownBandId(p), 1);
            }
            addStatistics();
        }
    }
    if (mode == 1) {
        logRecord(LL_Message, "MSG",
                  QCoreApplication::translate("InfoMessages", "DischargeInProgress"), -1, kClass,
                  "StopTest");
    } else if (!m->reportPart3Written && dm->isTestResultClosed()) {
        // Once per test, with the result it ends with: a stop while the
        // result may still change (the link failed in the run, and the
        // state machine has not yet ended the test) leaves the line to the
        // end of the test, which stops the unit again.
        m->reportPart3Written = m->log->createLogPart3();
    }
    if (m->restoreVoltage) {
        m->restoreVoltage = false;
        dm->editSettings().voltage(m->referenceVoltage).apply();
    }
}

void TTestThread::logTemperatureHistory(const stMeasurementValues &last)
{
    const qint64 minutes = std::min<qint64>(last.elapsedTime / 60000, 90);
    logRecord(LL_Info, "INF",
              QStringLiteral("Temperature values of the last %1 minutes in steps of %2 minutes")
                      .arg(minutes)
                      .arg(5),
              -1, kClass, "StopTest");
    int ago = 0;
    for (int i = m->temperatureHistory.size() - 1; i >= 0; --i, ago += 5) {
        logRecord(LL_Info, "INF",
                  QStringLiteral("%1 Minutes ago  -\t%2 degrees")
                          .arg(ago)
                          .arg(m->temperatureHistory.at(i)),
                  -1, kClass, "StopTest");
    }
}

void TTestThread::addStatistics()
{
    DataModell *dm = m->dm;
    TestStatistics::Inputs in;
    in.testTimeStart = dm->getTestData()->getTestDateTime(2);
    in.testTimeEnd = dm->getTestData()->getTestDateTime(3);
    in.mode = m->testMode;
    in.voltage = dm->settingsView()->getVoltage();
    in.identification = dm->getSystemInfoVLF()->getHVIdentification();
    in.periodic = dm->getTestData()->getPeriodicMeasurementValues();
    in.hasLoadDetection = dm->settingsView()->hasLoadDetection();
    in.capacitance = dm->getCableCapacitance();
    in.temperatureMinutes = m->temperatureMinutes;
    for (const auto &counter : TestStatistics::operatingCounters(in))
        dm->incrementStatistic(counter.first, counter.second);
    for (const QString &line :
         TestStatistics::currentSummaryLines(in.mode, dm->getTestResult(), in.periodic))
        logRecord(LL_Info, "INF", line, -1, "", "");
}

// --- history, stick, fault values ----------------------------------------------------

void TTestThread::shutdown(bool lineAnswered)
{
    if (m->shuttingDown)
        return;
    const Depth busy(m->depth);
    m->shuttingDown = true;
    m->stopAtShutdown = lineAnswered;
    m->valuesTimer->stop();
    m->softStopTimer->stop();
    m->dischargeTimer->stop();
    m->usbTimer->stop();
    DataModell *dm = m->dm;
    if (!m->testRunning || m->records->historyDone()) {
        // A command of a set-up that ran while the caller's stop went out
        // may have come after it.
        if (lineAnswered)
            stopHV();
        // A run that went out but never showed measured nothing: its outcome
        // is known, and its mark goes.
        if (m->records->marked())
            storeInHistory();
        return;
    }
    // A result set before (time up, breakdown) stays; otherwise the test
    // counts as cancelled by the operator, logged once as what it is, an end
    // by the program's shutdown (unless the program's end fixed it already).
    dm->fixResultAtProgramEnd(true);
    StopTest(0);
    storeInHistory();
}

bool TTestThread::isBusy() const
{
    return m->depth > 0;
}

void TTestThread::transferToHistory()
{
    storeInHistory();
    send(E::HistoryReady);
}

void TTestThread::storeInHistory()
{
    DataModell *dm = m->dm;
    if (m->records->historyDone())
        return;
    const bool stepTest = dm->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest;
    IFrameSettingsStore *store = dm->settingsStore();
    const QString name = stepTest ? store->getDefaultValue(QStringLiteral("TanDelta"),
                                                           QStringLiteral("FileName"))
                                  : QString();
    const int outcome = m->records->storeInHistory(name);
    const bool saved = outcome == teststore::Stored;
    if (outcome == teststore::NothingMeasured)
        return;

    if (stepTest) {
        const int phase = dm->settingsView()->getCurrentPhase();
        m->tanDeltaPhaseStored = dm->getTestResult() == testresult::FinishedSuccess && phase >= 0;
        if (m->tanDeltaPhaseStored) {
            if (ITanDeltaStore *tanDelta = dm->tanDeltaPhases()->tanDeltaStore()) {
                const QDateTime start = dm->getTestData()->getTestDateTime(2);
                tanDelta->setTanDeltaMetainfo(phase, resultfile::MI_EffectiveFrequency,
                                              dm->settingsView()->getEffectiveFrequency());
                tanDelta->setTanDeltaMetainfo(phase, resultfile::MI_CableCapacitance,
                                              dm->getCableCapacitance());
                tanDelta->setTanDeltaMetainfo(phase, resultfile::MI_CableResistance,
                                              dm->getCableResistance());
                tanDelta->setTanDeltaMetainfo(phase, resultfile::MI_NominalVoltageTime,
                                              start.isValid() ? start.toMSecsSinceEpoch() : 0);
            }
            dm->runValues()->setCurrentPhase(-1);
        }
        // The next phase continues this file only while the series goes on;
        // an ended or finished series leaves nothing for a new one to grow.
        const QPair<QString, QString> location = dm->getTestData()->getHistoryFileLocation();
        if (!dm->tanDeltaPhases()->isTanDeltaPhasePending()) {
            store->setDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"),
                                   QString());
        } else if (saved && !location.first.isEmpty() && !location.second.isEmpty()) {
            store->setDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"),
                                   QStringLiteral("%1/%2").arg(location.second, location.first));
        }
    }
    if (!saved)
        emit saveToHistoryFailed(outcome);
}

void TTestThread::endOfTransfer()
{
    DataModell *dm = m->dm;
    if (!dm->getTestData()->hasMeasurementValues())
        return;
    const bool remote = dm->isRemoteControlled();
    if (dm->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest) {
        if (m->tanDeltaPhaseStored && dm->tanDeltaPhases()->isTanDeltaPhasePending())
            send(E::StartNextPhase);
        if (!dm->tanDeltaPhases()->isTanDeltaFinished())
            return;
    }
    // A test a remote client ran never goes to the stick, also when the
    // client gave control back while it was being stored.
    if (!remote && m->records->mayExport())
        m->usbTimer->start();
}

void TTestThread::checkUSBState()
{
    if (m->dm->getUSBState() == USB_Mounted) {
        m->usbTimer->stop();
        send(E::ExportData);
    }
}

void TTestThread::exportToStick()
{
    if (m->records->mayExport() && !m->records->exportToStick())
        emit exportToStickFailed();
    send(E::DataReady);
}

void TTestThread::updateFaultValues()
{
    DataModell *dm = m->dm;
    if (dm->getTestResult() == testresult::None) {
        logRecord(LL_Method, "METHOD", QStringLiteral("Test result not set!"), -1, kClass,
                  "updateFaultValues");
        return;
    }
    stFaultValues fault = dm->getTestData()->getFaultValues();
    if (readFaultValues(fault))
        dm->setFaultValues(fault);
    else
        logRecord(LL_Error, "ERR", QStringLiteral("Failed to update fault values!"), -1, kClass,
                  "updateFaultValues");
}

bool TTestThread::readFaultValues(stFaultValues &fault)
{
    const stMeasurementValues last = m->dm->getTestData()->getLastMeasurementValues();
    HVFaultValues values;
    if (m->pof->ReadFaultValues(values) != TPOF::Ok) {
        fault.faultTime = -1;
        return false;
    }
    fault.faultTime = static_cast<int>(values.timeMs);
    fault.faultVoltage = values.voltage;
    fault.current = last.timeStamp.isValid() ? last.current : 4294967295ll;
    return poll();
}
