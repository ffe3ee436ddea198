#include "Emulator.h"

#include "DataModell.h"
#include "ITestResultStore.h"
#include "Logging.h"
#include "LoggingData.h"
#include "NumberHelpers.h"
#include "ResultFileInfo.h"
#include "TPOF.h"
#include "TestDataGen.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kAllContacts = 0x3FF;
constexpr int kExtEmergencyOff = 0x100;
constexpr int kHVClearance = 0x40;
constexpr int kHVOn = 0x200;
constexpr int kKeyF1 = 0x01000030;
constexpr int kKeyF10 = 0x01000039;
constexpr int kKeyHome = 0x01000010;

// The state-word bit a key names: "0".."9" bits 0 to 9, "A".."H" bits 10 to
// 17; -1 for any other key.
int stateBitOfKey(int key)
{
    if (key >= '0' && key <= '9')
        return key - '0';
    if (key >= 'A' && key <= 'H')
        return 10 + key - 'A';
    return -1;
}

const char *const kClass = "Emulator";

// The states of a test, from its set-up to its end at the unit.
bool isTestState(eAppState state)
{
    return int(state) >= int(eAppState::InitTest) && int(state) <= int(eAppState::TestFinalizing);
}

} // namespace

TanDeltaLevelStep nextTanDeltaSample(int valuesInLevel, int levelIndex, int valuesPerStep,
                                     int steps, int levelCount)
{
    TanDeltaLevelStep step;
    step.valuesInLevel = valuesInLevel + 1;
    step.levelIndex = levelIndex;
    if (step.valuesInLevel <= valuesPerStep)
        return step;
    step.valuesInLevel = 0;
    ++step.levelIndex;
    // The first level runs at the halved voltage of the start: entry 0 of
    // the list is never used. A list shorter than the steps ends the test
    // where it ends.
    if (step.levelIndex >= steps || step.levelIndex >= levelCount) {
        step.levelIndex = 0;
        step.action = TanDeltaLevelStep::EndTest;
    } else {
        step.action = TanDeltaLevelStep::NextLevel;
    }
    return step;
}

Emulator::Emulator(DataModell *model, ITestResultStore *results, IEmulatorStore *store,
                   QObject *parent)
    : IEmulator(parent)
    , m_model(model)
    , m_results(results)
    , m_store(store)
    , m_generatorsTimer(this)
    , m_loadDetectionTimer(this)
    , m_softStopTimer(this)
    , m_records(results, model)
{
    m_ownState = stHVUnitState::fromStateWord(1);
    // The emulator is the unit and its link at once: what it reports is the
    // unit's state now, never a late or passing word.
    m_ownState.hvOffConfirmed = true;
    m_model->setSafetyCircuitState(kAllContacts);
    for (int k = 1; k <= 512; k <<= 1)
        m_closed.insert(k);

    for (QTimer *timer : {&m_generatorsTimer, &m_loadDetectionTimer, &m_softStopTimer})
        timer->setSingleShot(true);
    connect(&m_generatorsTimer, &QTimer::timeout, this, &Emulator::generatorsStarted);
    connect(&m_loadDetectionTimer, &QTimer::timeout, this, &Emulator::loadDetectionFinished);
    connect(&m_softStopTimer, &QTimer::timeout, this,
            [this] { send(eAppEvent::SoftStopFinished); });
    setTiming(Timing());

    stTBState none;
    m_model->testBoost()->setTestBoostState(none, false);
}

Emulator::~Emulator()
{
    // The generator goes first: no tick may reach a half-destroyed emulator.
    deleteGenerator();
}

void Emulator::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_generatorsTimer.setInterval(timing.generatorsStartMs);
    m_loadDetectionTimer.setInterval(timing.loadDetectionMs);
    m_softStopTimer.setInterval(timing.softStopMs);
    if (m_generator)
        m_generator->setTickInterval(timing.tickMs);
}

void Emulator::send(eAppEvent event)
{
    emit sendAppEvent(event);
}

bool Emulator::contactClosed(int bit) const
{
    return (m_model->safetyCircuitHolder()->getSafetyCircuitState() & bit) != 0;
}

void Emulator::appStateChanged(eAppState oldState, eAppState newState)
{
    using S = eAppState;
    if (m_shutDown)
        return;
    const auto from = [oldState](std::initializer_list<S> states) {
        for (S s : states)
            if (s == oldState)
                return true;
        return false;
    };

    if (newState == S::InitTest && from({S::Idle, S::WaitForPhaseConnect})) {
        m_records.beginTest(m_model->isRemoteControlled());
        if (contactClosed(kExtEmergencyOff))
            send(eAppEvent::ExtEmergOffClosed);
        else if (contactClosed(kHVClearance))
            send(eAppEvent::GotHVFree);
        else
            send(eAppEvent::TestInitSuccess);
        m_model->getTestData()->resetTestData();
        m_model->getTestData()->setTestDateTime(0, QDateTime::currentDateTime());
        long frequency = long(m_model->settingsView()->getFrequency());
        if (!m_model->hasPeriodicValues() || frequency == 0)
            frequency = long(m_model->getSystemInfoVLF()->getHVIdentification().maxFrequency);
        m_model->runValues()->setEffectiveFrequency(frequency);
        stTestTime time;
        time.minutes = m_model->settingsView()->getTestTimeMinutes();
        time.seconds = m_model->settingsView()->getTestTimeSeconds();
        time.milliseconds = (60 * qint64(time.minutes) + time.seconds) * 1000;
        m_model->runValues()->setEffectiveTestTime(time);
    } else if (newState == S::WaitHVFree && oldState == S::InitTest) {
        if (contactClosed(kExtEmergencyOff))
            send(eAppEvent::ExtEmergOffClosed);
        else if (contactClosed(kHVClearance))
            send(eAppEvent::GotHVFree);
    } else if (newState == S::WaitExtEmergOff && from({S::InitTest, S::WaitHVFree})) {
        if (contactClosed(kExtEmergencyOff))
            send(eAppEvent::ExtEmergOffClosed);
    } else if (newState == S::WaitConfirmOn &&
               from({S::InitTest, S::WaitHVFree, S::WaitExtEmergOff})) {
        if (contactClosed(kHVOn))
            send(eAppEvent::HVOn);
    } else if (newState == S::WaitHVOn && oldState == S::WaitConfirmOn) {
        m_generatorsTimer.start();
    } else if (newState == S::WaitLoadDetect && oldState == S::WaitHVOn) {
        toggleStateBit(2);
        m_loadDetectionTimer.start();
    } else if (newState == S::WaitForEffTestParameters && oldState == S::WaitLoadDetect) {
        toggleStateBit(3);
        storeLoadDetectionResults();
        send(eAppEvent::FrequencyUnmodified);
    } else if (newState == S::TestReadyToRun &&
               from({S::WaitForEffTestParameters, S::WaitForConfirmation})) {
        // The run starts as on a unit: its state word shows it, and the data
        // model's edge of that bit is the one start event. The mark goes in
        // before, as on the board.
        m_records.runGoesOut();
        setStateBit(6, true);
    } else if (newState == S::TestRunning && oldState == S::TestReadyToRun) {
        m_timeUpSent = false;
        createGenerator();
        m_model->getTestData()->setTestDateTime(2, QDateTime::currentDateTime());
        m_tanDeltaPhase = m_model->tanDeltaPhases()->startTanDeltaPhase();
    } else if (newState == S::TestSoftStop && from({S::TestRunning, S::TestBurning})) {
        // A timer, not a nested event loop: nothing re-enters the emulator.
        m_softStopTimer.start();
    } else if (newState == S::Idle && oldState == S::WaitForPhaseConnect) {
        m_model->tanDeltaPhases()->resetTanDeltaState();
    }

    switch (newState) {
    case S::Idle:
    case S::WaitForPhaseConnect:
        m_model->setHVUnitState(m_ownState);
        m_testBoostKeyAllowed = true;
        break;
    default:
        m_testBoostKeyAllowed = false;
        break;
    }

    switch (newState) {
    case S::Starting:
        emulateIdentification();
        break;
    case S::TestFinalizing:
        endTestHere();
        // As the board's test sequence: a phase that ended before its time
        // was up ends the series, and is stored in a file of its own; a
        // phase ended before its run stays pending.
        if (int(m_model->getOperatingMode()) == OperatingModes::OM_TanDeltaStepTest &&
            !m_model->tanDeltaPhases()->isTanDeltaPhasePending() &&
            !m_model->tanDeltaPhases()->isTanDeltaFinished())
            m_model->tanDeltaPhases()->resetTanDeltaState();
        send(eAppEvent::TestFinalized);
        break;
    case S::TransferringToHistory:
        // Entered once per test; a repeated entry (control given back while
        // the test is stored) is only announced.
        if (oldState != S::TransferringToHistory)
            transferToHistory();
        break;
    case S::TestFinished:
        if (oldState == S::TransferringToHistory)
            finishTest();
        break;
    default:
        break;
    }

    // The emulated cable holds no charge: once the test has ended it reads
    // 0 V. Queued, so that the screen has taken the end of the test first.
    if (isTestState(newState) && !m_cable.isHVOn()) {
        m_cable.hvOn();
        m_model->setCableDischarged(false);
    } else if (isTestState(oldState) && !isTestState(newState)) {
        m_cable.hvOff();
        m_model->setCableDischarged(false);
        const bool toScreen = newState != S::Starting && newState != S::Updating;
        QMetaObject::invokeMethod(
                this,
                [this, toScreen] {
                    m_cable.measured(0);
                    m_model->setCableDischarged(m_cable.discharged());
                    if (toScreen)
                        emit cableVoltageMeasured(0);
                },
                Qt::QueuedConnection);
    }
}

qint64 Emulator::runStartMs() const
{
    const QDateTime start = m_model->getTestData()->getTestDateTime(2);
    return start.isValid() ? start.toMSecsSinceEpoch() : 0;
}

void Emulator::endTestHere()
{
    deleteGenerator();
    m_generatorsTimer.stop();
    m_loadDetectionTimer.stop();
    m_softStopTimer.stop();
    // The emulated unit takes the stop: no HV, no load detection, no run.
    for (int bit : {1, 2, 6})
        setStateBit(bit, false);
}

void Emulator::reportCalibration()
{
    // A unit as calibrated at the factory: gains of 1, no offsets, the
    // cable's and the earthing's usual values, no tan-delta correction.
    constexpr quint64 kGainOne = 10000;      // gain x 10000
    constexpr quint64 kFixedPointOne = 4096; // 1.0 of the source's gains
    constexpr quint64 kGigaOhm = 1000000000000ULL;
    const QList<QPair<eHVUnitParamType, quint64>> values = {
            {HVP_CalibrationGainU, kGainOne},
            {HVP_CalibrationGainI, kGainOne},
            {HVP_CalibrationLoadDetection, kGainOne},
            {HVP_ProtectionResistor, 470},
            {HVP_EarthingCapacity, 100},
            {HVP_EarthingResistance, 5 * kGigaOhm},
            {HVP_CalibrationCHVCable, 1000},
            {HVP_CalibrationRHVCable, 5 * kGigaOhm / 2},
            {HVP_GainPFC, kFixedPointOne},
            {HVP_GainU_HVP, kFixedPointOne},
            {HVP_GainU_HVN, kFixedPointOne},
            {HVP_GainI_HVP, kFixedPointOne},
            {HVP_GainI_HVN, kFixedPointOne},
            {HVP_OffsetU_HVP, 0},
            {HVP_OffsetU_HVN, 0},
            {HVP_OffsetI_HVP, 0},
            {HVP_OffsetI_HVN, 0},
            {HVP_TanDeltaCalARe, 0},
            {HVP_TanDeltaCalAIm, 0},
            {HVP_TanDeltaCalBRe, 0},
            {HVP_TanDeltaCalBIm, 0},
    };
    for (const auto &value : values)
        m_model->setHVUnitParam(value.first, value.second);
}

void Emulator::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    const bool underWay = m_model->isTestActive() && !m_records.historyDone();
    endTestHere();
    if (!underWay)
        return;
    // One end, logged once, by its cause (unless the program's end already
    // fixed it, or the test had its result before).
    m_model->fixResultAtProgramEnd(true);
    if (m_model->getTestData()->getTestDateTime(3).isValid() == false)
        m_model->getTestData()->setTestDateTime(3, QDateTime::currentDateTime());
    transferToHistory(false);
}

void Emulator::transferToHistory(bool announce)
{
    const bool stepTest = int(m_model->getOperatingMode()) == OperatingModes::OM_TanDeltaStepTest;
    // As on the board: a test that measured nothing (ended before its run)
    // stores nothing, and only a phase that ended normally has its meta
    // information; in a step test an empty capture would go into the file
    // of the series, which the phase still to come then continues.
    const bool measured = m_model->getTestData()->hasMeasurementValues();
    if (stepTest && m_store && measured &&
        m_model->getTestResult() == testresult::FinishedSuccess) {
        m_store->setTanDeltaMetainfo(m_tanDeltaPhase, resultfile::MI_EffectiveFrequency,
                                     m_model->settingsView()->getEffectiveFrequency());
        m_store->setTanDeltaMetainfo(m_tanDeltaPhase, resultfile::MI_CableCapacitance,
                                     m_model->getCableCapacitance());
        m_store->setTanDeltaMetainfo(m_tanDeltaPhase, resultfile::MI_CableResistance,
                                     m_model->getCableResistance());
        m_store->setTanDeltaMetainfo(m_tanDeltaPhase, resultfile::MI_NominalVoltageTime,
                                     runStartMs());
    }
    // The same step as the board's test sequence: once per test, and a test
    // that cannot be kept says why.
    const int outcome =
            m_records.storeInHistory(stepTest && m_store ? m_store->tanDeltaFileName() : QString());
    // As on the board: the next phase continues this file only while the
    // series goes on; an ended or finished series leaves nothing behind.
    if (stepTest && m_store && outcome != teststore::NothingMeasured) {
        // The history location is (file name, directory).
        const QPair<QString, QString> location = m_model->getTestData()->getHistoryFileLocation();
        if (!m_model->tanDeltaPhases()->isTanDeltaPhasePending())
            m_store->setTanDeltaFileName(QString());
        else if (outcome == teststore::Stored && !location.first.isEmpty() &&
                 !location.second.isEmpty())
            m_store->setTanDeltaFileName(
                    QStringLiteral("%1/%2").arg(location.second, location.first));
    }
    if (teststore::isLoss(outcome))
        emit saveToHistoryFailed(outcome);
    if (announce)
        send(eAppEvent::HistoryReady);
}

void Emulator::finishTest()
{
    const bool stepTest = int(m_model->getOperatingMode()) == OperatingModes::OM_TanDeltaStepTest;
    if (stepTest && m_model->getTestData()->hasMeasurementValues() &&
        m_model->getTestResult() == testresult::FinishedSuccess && m_tanDeltaPhase >= 0) {
        // The phase's record is tagged with the start of its run.
        if (m_model->settingsView()->getCurrentPhase() == 0)
            m_model->runValues()->setCurrentPhase(int(quint32(runStartMs())));
        // The last phase's transfer to the history captured the whole step
        // test (the earlier phases from its file): that record is exported.
        if (m_model->tanDeltaPhases()->isTanDeltaPhasePending())
            send(eAppEvent::StartNextPhase);
    }
    if (stepTest && !m_model->tanDeltaPhases()->isTanDeltaFinished())
        return;
    m_tanDeltaPhase = -1;
    // As on the board: a test a remote client ran never goes to the stick,
    // also when the client gave control back while it was being stored.
    // The demonstration plays a stick that is in at once for a test the
    // panel ran.
    if (!m_records.mayExport() || !m_model->getTestData()->hasMeasurementValues())
        return;
    send(eAppEvent::ExportData);
    m_records.exportToStick();
    send(eAppEvent::DataReady);
}

void Emulator::emulateIdentification()
{
    stHVIdentification id = m_model->getSystemInfoVLF()->getHVIdentification();
    id.maxVoltagePeak = 45000000;
    id.secondVoltagePeak = 14000000;
    const QByteArray name =
            QStringLiteral("VLF Wavor %1kV").arg(id.maxVoltagePeak / 1000000).toLatin1();
    std::memset(id.typeName, 0, sizeof id.typeName);
    std::memcpy(id.typeName, name.constData(),
                std::min<size_t>(size_t(name.size()), sizeof id.typeName - 1));
    id.supportedModes = 0;
    for (int mode : {16, 17, 18, 19, 20, 21, 22, 23, 32, 44})
        id.supportedModes |= quint64(1) << mode;
    id.features |= 1u << 2;
    m_model->setHVIdentification(id);
    // The start-up's clock ends the unit's reboot report, as on a real unit.
    setStateBit(14, false);
    setStateBit(0, true);
    send(eAppEvent::HVUnitInitialized);
}

void Emulator::storeLoadDetectionResults()
{
    m_model->getTestData()->setCableResistance(EmulatedCableResistance);
    m_model->getTestData()->setCableCapacitance(1000);
    // Without a frequency the identification's stands in; without either the
    // period stays as it was.
    long frequency = m_model->settingsView()->getEffectiveFrequency();
    if (frequency <= 0)
        frequency = long(m_model->getSystemInfoVLF()->getHVIdentification().maxFrequency);
    if (frequency > 0)
        m_model->runValues()->setPeriodDuration(1000.0 / double(frequency));
    else
        logRecord(LL_Warning, "WARN", QStringLiteral("No test frequency; period duration kept"), -1,
                  kClass, "storeLoadDetectionResults");
}

void Emulator::setStateBit(int bit, bool on)
{
    if (bit < 0 || bit >= stHVUnitState::FlagCount)
        return;
    stHVUnitState state = m_model->hvUnitStateHolder()->getHVUnitState();
    if (on)
        state.stateWord |= 1u << bit;
    else
        state.stateWord &= ~(1u << bit);
    for (int i = 0; i < stHVUnitState::FlagCount; ++i)
        state.flag[i] = (state.stateWord >> (stHVUnitState::FlagCount - 1 - i)) & 1u;
    state.hvOffConfirmed = !state.comError && !(state.stateWord & TPOF::HVBits);
    m_model->setHVUnitState(state);
}

void Emulator::toggleStateBit(int bit)
{
    if (bit < 0 || bit >= stHVUnitState::FlagCount)
        return;
    setStateBit(bit, !(m_model->hvUnitStateHolder()->getHVUnitState().stateWord & (1u << bit)));
}

long Emulator::signedVoltage(int mode, long voltage) const
{
    if (mode == OperatingModes::OM_SheathTest || mode == OperatingModes::OM_SheathPinpointing)
        return -voltage;
    if (mode == OperatingModes::OM_DC &&
        m_model->settingsView()->getVoltagePolarity() == eVoltagePolarity::Negative)
        return -voltage;
    return voltage;
}

void Emulator::createGenerator()
{
    deleteGenerator();
    const int mode = int(m_model->getOperatingMode());
    long v = m_model->settingsView()->getVoltage();
    const double period = m_model->settingsView()->getPeriodDuration() * 1000.0;
    TestDataGenBase *gen = nullptr;
    switch (mode) {
    case OperatingModes::OM_VlfRect:
    case OperatingModes::OM_VlfCosRect:
        gen = new TestDataGenVLF(signedVoltage(mode, v), TestDataGenVLF::Rectangular, period, this);
        break;
    case OperatingModes::OM_DC:
    case OperatingModes::OM_SheathTest:
        gen = new TestDataGenDC(signedVoltage(mode, v), this);
        break;
    case OperatingModes::OM_TanDeltaStepTest:
        v /= 2;
        emit tandDeltaStepUp(v);
        gen = new TestDataGenVLF(signedVoltage(mode, v), TestDataGenVLF::Sine, period, this);
        break;
    case OperatingModes::OM_VlfWavor:
    case OperatingModes::OM_VWDTest:
        gen = new TestDataGenVLF(signedVoltage(mode, v), TestDataGenVLF::Sine, period, this);
        break;
    case OperatingModes::OM_SheathPinpointing:
        gen = new TestDataGenVLF(signedVoltage(mode, v), TestDataGenVLF::Pulse, period, this);
        break;
    default:
        gen = new TestDataGenBase(this);
        gen->setNomVoltage(signedVoltage(mode, v));
        break;
    }
    m_generator = gen;
    gen->setTickInterval(m_timing.tickMs);
    // The cable the load detection found carries the sine's current.
    if (auto *vlf = qobject_cast<TestDataGenVLF *>(gen))
        vlf->setCapacitance(std::max(0, m_model->getCableCapacitance()));
    connect(gen, &TestDataGenBase::updateTestData, this, &Emulator::updateTestData);
    if (auto *vlf = qobject_cast<TestDataGenVLF *>(gen))
        connect(vlf, &TestDataGenVLF::updatePeriodicTestData, this,
                &Emulator::updatePeriodicTestData);
    gen->startGenerator();
}

void Emulator::deleteGenerator()
{
    if (m_generator) {
        m_generator->stopGenerator();
        delete m_generator.data();
    }
    m_generator = nullptr;
}

void Emulator::voltageChanged(long voltage)
{
    if (m_generator)
        m_generator->setNomVoltage(signedVoltage(int(m_model->getOperatingMode()), voltage));
}

void Emulator::updateTestData(ulong elapsed, QDateTime time, long voltage, long long current, long)
{
    stMeasurementValues sample;
    sample.elapsedTime = quint32(elapsed);
    sample.timeStamp = time;
    sample.voltage = qint32(voltage);
    sample.current = current;
    m_model->addMeasurementValues(sample);
    const quint16 minutes = m_model->settingsView()->getTestTimeMinutes();
    if (minutes != 0 && elapsed / 1000 >= 60ul * minutes)
        stopTest();
}

void Emulator::updatePeriodicTestData(ulong time, long long voltage, long long current,
                                      ulong tanDelta)
{
    if (int(m_model->getOperatingMode()) == OperatingModes::OM_TanDeltaStepTest) {
        const QList<long> levels = m_model->settingsView()->getVoltageLevels();
        const TanDeltaLevelStep step = nextTanDeltaSample(
                m_valuesInLevel, m_levelIndex, m_model->settingsView()->getValuesPerVoltageStep(),
                m_model->settingsView()->getVoltageSteps(), levels.size());
        m_valuesInLevel = step.valuesInLevel;
        m_levelIndex = step.levelIndex;
        if (step.action == TanDeltaLevelStep::EndTest) {
            stopTest();
            return;
        }
        if (step.action == TanDeltaLevelStep::NextLevel) {
            const long level = levels.at(m_levelIndex);
            logRecord(LL_Debug, "DBG", QStringLiteral("tandDeltaStepUp: %1").arg(level), -1, kClass,
                      "updatePeriodicTestData");
            m_model->getTestData()->resetTanDeltaValues();
            emit tandDeltaStepUp(level);
            if (m_generator)
                m_generator->setNomVoltage(level);
            return;
        }
    }
    stPeriodicMeasurementValues record;
    record.voltage = qint32(quint32(quint64(voltage) & 0xFFFFFFFFu));
    record.current = current;
    record.tanDelta = quint32(tanDelta);
    record.time = quint32(time);
    m_model->getTestData()->addPeriodicMeasurementValues(record);
}

void Emulator::stopTest()
{
    // Every sample past the time would end the test again; the soft stop that
    // the first end starts is no state that knows the event.
    if (m_timeUpSent)
        return;
    m_timeUpSent = true;
    send(eAppEvent::TestTimeUp);
}

void Emulator::generatorsStarted()
{
    toggleStateBit(1);
}

void Emulator::loadDetectionFinished()
{
    toggleStateBit(2);
}

void Emulator::applyContacts()
{
    int bits = 0;
    for (int k : qAsConst(m_closed))
        bits |= k;
    m_model->setSafetyCircuitState(bits & kAllContacts);
}

void Emulator::keyPressDetected(int key, bool pressed)
{
    if (key >= kKeyF1 && key <= kKeyF10) {
        const int k = 1 << (key - kKeyF1);
        if (pressed) {
            for (int c = 512; c >= k; c >>= 1)
                m_closed.remove(c);
            m_pressed.insert(k);
        } else {
            m_pressed.remove(k);
            for (int c = 1; c <= 512; c <<= 1) {
                if (m_pressed.contains(c))
                    break;
                m_closed.insert(c);
            }
        }
        applyContacts();
        return;
    }
    const int bit = stateBitOfKey(key);
    if (bit >= 0) {
        if (pressed)
            toggleStateBit(bit);
        if (key == '8') {
            const stMeasurementValues last = m_model->getTestData()->getLastMeasurementValues();
            if (last.timeStamp.isValid()) {
                stFaultValues fault;
                fault.faultTime = int(last.elapsedTime);
                fault.faultVoltage = last.voltage;
                fault.current = last.current;
                m_model->setFaultValues(fault);
            }
        }
        return;
    }
    if (key == 'T' && pressed && m_testBoostKeyAllowed) {
        stTBState tb;
        if (m_model->testBoost()->getTestBoostState().state == stTBState::NoTestBoost) {
            tb.state = stTBState::Ready;
            tb.inputBits = 7;
        }
        m_model->testBoost()->setTestBoostState(tb, false);
        return;
    }
    if (key == kKeyHome && pressed)
        m_model->testBoost()->setAllModesWithTestBoost(
                m_model->testBoost()->getAllModesWithTestBoost() == 0 ? 1 : 0);
}
