#include "DataModell.h"

#include "BurnMode.h"
#include "DBBase.h"
#include "DataModellHVLink.h"
#include "DeviceReady.h"
#include "DirectStop.h"
#include "FrameSettingsStore.h"
#include "HVUnitSystemName.h"
#include "Logging.h"
#include "LoggingData.h"
#include "PeriodicValues.h"
#include "ResultRules.h"
#include "Statemachine.h"
#include "SystemHelpers.h"
#include "TPOF.h"
#include "TanDeltaPhases.h"
#include "SystemInfoVLF.h"
#include "TestControlMetaTypes.h"
#include "TestData.h"
#include "TestBoostHolder.h"
#include "TestResultCode.h"

#include <QMutexLocker>


namespace {

// State-word bits by the roles they play here.
constexpr int kBitReady = HVStateWord::Ready;
constexpr int kBitHVActive = HVStateWord::HVActive;
constexpr int kBitLoadDetection = HVStateWord::LoadDetectionRunning;
constexpr int kBitTestRunning = HVStateWord::TestRunning;
constexpr int kBitDecayHold = HVStateWord::Breakdown;
constexpr int kBitNominalNotHeld = HVStateWord::OutputOffset;
constexpr int kBitNominalVoltage = HVStateWord::NominalReached;
constexpr int kBitAbortedByUnit = HVStateWord::AbortedByUnit;

constexpr int kElementHVClearance = 1 << 6;
constexpr int kElementExtEmergencyOff = 1 << 8;
constexpr int kElementHvOn = 1 << 9;

bool rises(const stHVUnitState &old, const stHVUnitState &now, int bit)
{
    return !old.bit(bit) && now.bit(bit);
}

bool falls(const stHVUnitState &old, const stHVUnitState &now, int bit)
{
    return old.bit(bit) && !now.bit(bit);
}

bool isTestCourseState(eAppState state)
{
    const int s = static_cast<int>(state);
    return s >= static_cast<int>(eAppState::InitTest) &&
           s <= static_cast<int>(eAppState::TestFinalizing);
}

void warn(const QString &text)
{
    logRecord(LL_Warning, "WARN", text, -1, "", "");
}

} // namespace

DataModell::DataModell()
    : DataModell(Dependencies {})
{ }

DataModell::DataModell(const Dependencies &dependencies, QObject *parent)
    : DataModelBase(dependencies.store, parent)
    , m_deps(dependencies)
    , m_hvLink(std::make_unique<DataModellHVLink>(this))
    , m_pStatemachine(nullptr)
    , m_pTestSettings(nullptr)
    , m_pTestData(nullptr)
{
    TestBoostHolder::Context boost;
    boost.isRemoteControlled = [this] { return isRemoteControlled(); };
    boost.operatingMode = [this] { return int(getOperatingMode()); };
    boost.stateChanged = [this](const stTBState &old, const stTBState &now) {
        m_pTestSettings->TestBoostDetected(now.state == stTBState::Present ||
                                           now.state == stTBState::Ready);
        emit TestBoostStateChanged(old, now);
    };
    m_testBoost = std::make_unique<TestBoostHolder>(boost);

    auto *info = new SystemInfoVLF;
    setSystemInfo(info);
    connect(info, &SystemInfoVLF::HVUnitParamChanged, this, &DataModell::HVUnitParamChanged);
    connect(info, &SystemInfoVLF::refreshHVUnitParams, this, &DataModell::refreshHVUnitParams);

    m_pStatemachine = m_deps.machine ? m_deps.machine : Statemachine::instance();
    m_pStatemachine->setParent(this);
    // HV off as the link last confirmed it (its one rule, never the bits of
    // one word alone).
    // A unit that shows no HV but whose HV off is not confirmed yet is
    // waited for on the way to Idle (Statemachine::setHVOffWaitMs).
    m_pStatemachine->setHVOffJudge([this] {
        const stHVUnitState hv = m_hvUnitState.getHVUnitState();
        if (hv.hvOffConfirmed)
            return Statemachine::HVOff::Confirmed;
        if (hv.comError)
            return Statemachine::HVOff::LinkDown;
        if ((hv.stateWord & TPOF::HVBits) != 0)
            return Statemachine::HVOff::HVShown;
        return Statemachine::HVOff::Awaited;
    });

    IDisplaySettingsStore *store =
            m_deps.store ? static_cast<IDisplaySettingsStore *>(m_deps.store)
                         : static_cast<IDisplaySettingsStore *>(databaseSettingsStore());
    m_configSwitches = std::make_unique<ConfigSwitches>([this] { return config(); },
                                                        [this] { return getSystemInfoVLF(); });
    m_pTestSettings = new TestSettings(this, store, m_deps.modes);
    m_pTestData = new TestData(this);
    TanDeltaPhases::Context phases;
    phases.settings = m_pTestSettings;
    phases.data = m_pTestData;
    phases.testResult = [this] { return getTestResult(); };
    phases.settingsStore = [this] { return settingsStore(); };
    m_tanDeltaPhases = std::make_unique<TanDeltaPhases>(phases, m_deps.tanDeltaStore);

    // The measurement history model belongs to the screens, which install it
    // with setHistoryModel().

    registerMetaTypes();

    connect(this, &DataModell::sendAppEvent, this, &DataModell::receiveAppEvent);
    connect(&m_hvUnitState, &HVUnitState::HVStateChanged, this, &DataModell::HVStateChanged);
    connect(&m_safetyCircuitState, &SafetyCircuitState::safetyCircuitChanged, this,
            &DataModell::safetyCircuitChanged);
    // The test's result is fixed by what ended it, before anyone hears of the
    // end: every later event only reads it.
    connect(m_pStatemachine, &Statemachine::appStateChanged, this,
            [this](eAppState from, eAppState to) {
                // Under the result's lock: a stop recorded from another
                // thread either saw the test's state, and is let go here, or
                // sees this one and is not taken.
                QMutexLocker lock(&m_resultMutex);
                if (resultrules::fixesResult(from, to)) {
                    // A stop closed it already: it stays the stop's.
                    if (m_closure == Closure::Open)
                        m_closure = Closure::Ended;
                } else if (resultrules::releasesResult(to)) {
                    if (m_closure != Closure::ProgramEnd)
                        m_closure = Closure::Open;
                }
            });
    connect(m_pStatemachine, &Statemachine::appStateChanged, this, &DataModell::appStateChanged);
    connect(m_pStatemachine, &Statemachine::RemoteControlled, this,
            &DataModell::setRemoteControlled);
    connect(m_pStatemachine, &Statemachine::stateTimeout, this, &DataModell::stateTimeout);
    connect(m_pStatemachine, &Statemachine::updateTimeoutTime, this,
            &DataModell::updateTimeoutTime);

    TestSettings *s = m_pTestSettings;
    connect(s, &TestSettings::burnCurrentLimiterChanged, this,
            &DataModell::burnCurrentLimiterChanged);
    connect(s, &TestSettings::operatingModeChanged, this, &DataModell::operatingModeChanged);
    connect(s, &TestSettings::voltageChanged, this, &DataModell::voltageChanged);
    connect(s, &TestSettings::frequencyChanged, this, &DataModell::frequencyChanged);
    connect(s, &TestSettings::testTimeChanged, this, &DataModell::testTimeChanged);
    connect(s, &TestSettings::effectiveTestTimeChanged, this,
            &DataModell::effectiveTestTimeChanged);
    connect(s, &TestSettings::voltagePolarityChanged, this, &DataModell::voltagePolarityChanged);
    connect(s, &TestSettings::voltageTypeChanged, this, &DataModell::voltageTypeChanged);
    connect(s, &TestSettings::voltageStepsChanged, this, &DataModell::voltageStepsChanged);
    connect(s, &TestSettings::valuesPerVoltageStepChanged, this,
            &DataModell::valuesPerVoltageStepChanged);
    connect(s, &TestSettings::voltageRangeChanged, this, &DataModell::voltageRangeChanged);
    connect(s, &TestSettings::cableInsulationChanged, this, &DataModell::cableInsulationChanged);
    connect(s, &TestSettings::evaluationCriterionChanged, this,
            &DataModell::evaluationCriterionChanged);

    connect(m_pTestData, &TestData::updateMeasurementValues, this,
            &DataModell::updateMeasurementValues);
    connect(m_pTestData, &TestData::updatePeriodicMeasurementValues, this,
            &DataModell::updatePeriodicMeasurementValues);
    // A lost link leaves the operating modes (what the unit offers is no
    // longer known), but not under a running test: the test is stored with
    // the mode it ran in, and the modes are left once it is over.
    connect(this, &DataModell::communicationDown, s, [this, s](bool down) {
        if (down && isTestActive()) {
            m_leaveModesAfterTest.store(true);
            return;
        }
        m_leaveModesAfterTest.store(false);
        s->communicationDown(down);
    });
    connect(m_pStatemachine, &Statemachine::appStateChanged, s, [this, s](eAppState, eAppState) {
        if (!isTestActive() && m_leaveModesAfterTest.exchange(false) &&
            m_hvUnitState.getHVUnitState().comError)
            s->communicationDown(true);
    });
    connect(info, &SystemInfoVLF::HVIdentificationChanged, this,
            &DataModell::HVIdentificationChanged);

    SystemFunctions *functions = getSystemFunctions();
    functions->setEnabled(SystemFunctions::Data, false);
    functions->setEnabled(SystemFunctions::ConfigWizard, false);
    functions->setEnabled(SystemFunctions::Options, false);
    functions->setEnabled(SystemFunctions::Keyboard, false);
    functions->setEnabled(SystemFunctions::ExportConfiguration, true);
    functions->setEnabled(SystemFunctions::UpdateConfiguration, true);
    functions->setEnabled(SystemFunctions::CalibrationMode, true);
    functions->setEnabled(SystemFunctions::Brightness, false);

    m_configSwitches->loadSettings();
}

// The application's instance is never destroyed; instances that tests build
// take their held objects with them.
DataModell::~DataModell()
{
    delete m_pTestSettings;
    delete m_pTestData;
}

IHVLinkModel *DataModell::hvLinkModel() const
{
    return m_hvLink.get();
}

void DataModell::registerMetaTypes()
{
    registerTestControlMetaTypes();
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString,QString>");
    qRegisterMetaType<eAppState>("eAppState");
    qRegisterMetaType<stHVUnitState>("stHVUnitState");
    qRegisterMetaType<eAppEvent>("eAppEvent");
    qRegisterMetaType<stTestTime>("stTestTime");
    qRegisterMetaType<stTBState>("stTBState");
    qRegisterMetaType<eHVUnitParamType>("eHVUnitParamType");
    qRegisterMetaType<eVoltageRampMode>("eVoltageRampMode");
    qRegisterMetaType<TanDelta::evaluation::eInsulationType>(
            "TanDelta::evaluation::eInsulationType");
    qRegisterMetaType<TanDelta::evaluation::eEvalCriterions>(
            "TanDelta::evaluation::eEvalCriterions");
    qRegisterMetaType<QList<eHVUnitParamType>>("QList<eHVUnitParamType>");
    // Also cross threads in the relayed signals.
    qRegisterMetaType<eVoltageType>("eVoltageType");
    qRegisterMetaType<eVoltagePolarity>("eVoltagePolarity");
    qRegisterMetaType<OperatingModes::eOperatingMode>("OperatingModes::eOperatingMode");
    qRegisterMetaType<stHVIdentification>("stHVIdentification");
    qRegisterMetaType<stTestBoostInfo>("stTestBoostInfo");
}

IFrameSettingsStore *DataModell::settingsStore() const
{
    return m_deps.store ? m_deps.store : databaseSettingsStore();
}

void DataModell::incrementStatistic(int id, int count)
{
    if (m_deps.incrementStatistic)
        m_deps.incrementStatistic(id, count);
    else if (DBBase *db = getDBBase())
        db->incrementStatistic(id, count);
}

int DataModell::resolveMode(int mode) const
{
    return mode == OperatingModes::OM_Current ? int(getOperatingMode()) : mode;
}

// --- results and events --------------------------------------------------------------

bool DataModell::setTestResult(int code)
{
    QMutexLocker lock(&m_resultMutex);
    int current = getTestResult();
    // A closed result is the ended test's: what the stopped unit answers
    // (its HV gone, its load detection ended without outcome, a link that
    // fails) and every later event only read it. The same result is held.
    const bool closed = closedLocked() && code != current;
    const bool stored = !closed && storeResultLocked(code, &current);
    if (!stored) {
        QString why = QStringLiteral("!");
        if (closed) {
            switch (m_closure) {
            case Closure::ProgramEnd:
                why = QStringLiteral(": the program ends");
                break;
            case Closure::SafetyStop:
                why = QStringLiteral(": the safety stop named it");
                break;
            case Closure::DeviceStop:
            case Closure::DeviceSoftStop:
                why = QStringLiteral(": the device's stop named it");
                break;
            default:
                break;
            }
        }
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Result [#%1] -> [#%2] rejected%3")
                          .arg(current, 2, 10, QLatin1Char('0'))
                          .arg(code, 2, 10, QLatin1Char('0'))
                          .arg(why),
                  -1, "DataModell", "setTestResult");
    }
    return stored;
}

void DataModell::resetTestResult()
{
    QMutexLocker lock(&m_resultMutex);
    // Asked for on the way to Idle from the GUI thread, which may hear of
    // that change only once the next test has begun (its start cleared the
    // result already): that test's result is left alone.
    if (m_closure == Closure::Open && !isTestCourseState(m_pStatemachine->currentState()))
        resetTestResultLocked();
}

void DataModell::resetTestResultLocked()
{
    int current = 0;
    m_pTestData->setTestResultUnless(testresult::None, nullptr, &current, getOperatingMode(),
                                     m_safetyCircuitState.getSafetyCircuitErrorState(),
                                     m_pTestSettings->hasLoadDetection());
    m_pTestData->setFaultValues(stFaultValues());
    m_hvUnitState.clearLatchedHVUnitState();
}

bool DataModell::isTestResultClosed() const
{
    QMutexLocker lock(&m_resultMutex);
    return closedLocked();
}

eAppState DataModell::stopLeadsTo() const
{
    QMutexLocker lock(&m_resultMutex);
    switch (m_closure) {
    case Closure::SafetyStop:
    case Closure::DeviceStop:
        return eAppState::TestFinalizing;
    case Closure::DeviceSoftStop:
        return eAppState::TestSoftStop;
    default:
        return eAppState::None;
    }
}

bool DataModell::recordSafetyStop(int elements, bool unreadable)
{
    int result = resultrules::KeepResult;
    bool closedNow = false;
    {
        QMutexLocker lock(&m_resultMutex);
        const eAppState state = m_pStatemachine->currentState();
        if (directHVStop(state, eAppEvent::TestCanceledSafety) < 0)
            return false;
        if (!closedLocked()) {
            closedNow = true;
            // The element bits first: the result's log line and message
            // name the element from them.
            const int before = m_safetyCircuitState.getSafetyCircuitErrorState();
            m_safetyCircuitState.setSafetyCircuitErrorState(
                    unreadable ? elements | SafetyCircuitState::ChainUnreadable : elements);
            // An unreadable chain names no element: it is no HV-off of the
            // operator's either.
            result = closeByStopLocked(eAppEvent::TestCanceledSafety, state,
                                       unreadable ? 0 : elements, true);
            if (result == resultrules::KeepResult)
                m_safetyCircuitState.setSafetyCircuitErrorState(before);
        }
    }
    const bool named = closedNow && result != resultrules::KeepResult;
    logRecord(LL_Info, "INF",
              QStringLiteral("Safety stop (%1): %2")
                      .arg(unreadable ? QStringLiteral("safety circuit unreadable")
                                      : QStringLiteral("elements 0x%1").arg(elements, 0, 16),
                           named ? QStringLiteral("the test ends with result [#%1]")
                                           .arg(result, 2, 10, QLatin1Char('0'))
                                 : QStringLiteral("the test ends with the result it has")),
              -1, "DataModell", "recordSafetyStop");
    // Queued from the guard's thread: the state machine ends the test in
    // its own turn, the cause already in place.
    emit sendAppEvent(eAppEvent::TestCanceledSafety);
    return true;
}

bool DataModell::recordStop(eAppEvent event, int safetyElements, const QString &cause)
{
    int result = resultrules::KeepResult;
    {
        QMutexLocker lock(&m_resultMutex);
        const eAppState state = m_pStatemachine->currentState();
        if (directHVStop(state, event) < 0)
            return false;
        // A stop made before, a result already fixed and the program's end
        // keep theirs.
        if (!closedLocked())
            result = closeByStopLocked(event, state, safetyElements, false, cause);
    }
    if (result != resultrules::KeepResult)
        logRecord(LL_Info, "INF",
                  QStringLiteral("Stop on %1: the test ends with result [#%2]")
                          .arg(appEventName(event))
                          .arg(result, 2, 10, QLatin1Char('0')),
                  -1, "DataModell", "recordStop");
    return true;
}

int DataModell::closeByStopLocked(eAppEvent event, eAppState state, int safetyElements,
                                  bool safetyGuard, const QString &cause)
{
    m_closure = safetyGuard                       ? Closure::SafetyStop
                : directHVStop(state, event) == 1 ? Closure::DeviceSoftStop
                                                  : Closure::DeviceStop;
    // The result rules decide as for the event itself: a breakdown keeps a
    // cancel out, not an opening of the safety circuit.
    resultrules::EventFacts facts;
    facts.safetyElements = safetyElements;
    facts.operatingMode = getOperatingMode();
    const int result = resultrules::eventResult(event, facts);
    int current = 0;
    return result != resultrules::KeepResult && storeResultLocked(result, &current, cause)
                   ? result
                   : resultrules::KeepResult;
}

bool DataModell::safetyStopRecorded() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_closure == Closure::SafetyStop;
}

void DataModell::setSafetyCircuitErrorState(int elementBits)
{
    QMutexLocker lock(&m_resultMutex);
    // The chain's picture at the stop names the cause: once either recorder
    // took a stop, or the result is fixed, what the chain shows later (closed
    // again, its driver still off after a failed read) is the end's, and the
    // operator, the test's file and the log keep reading the stop's.
    if (!closedLocked())
        m_safetyCircuitState.setSafetyCircuitErrorState(elementBits);
}

void DataModell::fixResultAtProgramEnd(bool testUnderWay)
{
    QMutexLocker lock(&m_resultMutex);
    if (m_closure == Closure::ProgramEnd)
        return;
    const bool open = !closedLocked();
    // A stop that closed the result before keeps it; the program's end is
    // the last word on every other.
    if (open || m_closure == Closure::Ended)
        m_closure = Closure::ProgramEnd;
    int current = 0;
    if (open && testUnderWay && getTestResult() == testresult::None)
        m_pTestData->setTestResultUnless(testresult::CancelledByOperator, nullptr, &current,
                                         getOperatingMode(),
                                         m_safetyCircuitState.getSafetyCircuitErrorState(),
                                         m_pTestSettings->hasLoadDetection(),
                                         QStringLiteral("Test ended by the program's shutdown"));
}

bool DataModell::storeResultLocked(int code, int *current, const QString &cause)
{
    return m_pTestData->setTestResultUnless(code, &resultrules::refusesResult, current,
                                            getOperatingMode(),
                                            m_safetyCircuitState.getSafetyCircuitErrorState(),
                                            m_pTestSettings->hasLoadDetection(), cause);
}

int DataModell::getTestResult() const
{
    return m_pTestData->getTestResult();
}

void DataModell::receiveAppEvent(eAppEvent event)
{
    const int number = static_cast<int>(event);
    if (number < 0 || number >= AppEventCount) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Application event %1 unknown, dropped").arg(number), -1,
                  "DataModell", "receiveAppEvent");
        return;
    }
    resultrules::EventFacts facts;
    facts.safetyElements = m_safetyCircuitState.getSafetyCircuitState();
    facts.operatingMode = getOperatingMode();
    facts.nominalAtLoadDetection = m_nominalVoltageAtLoadDetection.load();
    facts.nominalReachedOnce = m_nominalVoltageReachedOnce.load();
    facts.nominalNotHeld = m_hvUnitState.getHVUnitState().bit(kBitNominalNotHeld);
    const int result = resultrules::eventResult(event, facts);
    if (result != resultrules::KeepResult &&
        resultrules::eventResultCounts(m_pStatemachine->currentState()))
        setTestResult(result);

    switch (event) {
    case eAppEvent::StartTest: {
        // Whoever sent it, a start passes the safety interlock here last.
        const eAppState state = m_pStatemachine->currentState();
        const bool begins = state == eAppState::Idle || state == eAppState::WaitForPhaseConnect;
        if (begins && !mayBeginTest(QStringLiteral("event")))
            return;
        // The test begins with no result and no fault values of an earlier
        // one (a time-out, a fault the unit reported while idle): before the
        // state machine takes the start, so a stop of this test names its
        // own cause.
        if (begins) {
            QMutexLocker lock(&m_resultMutex);
            if (m_closure != Closure::ProgramEnd) {
                m_closure = Closure::Open;
                resetTestResultLocked();
            }
        }
        m_safetyCircuitState.setSafetyCircuitErrorState(SafetyCircuitState::AllClosed);
        {
            // What raised the last test's course tells nothing of this one.
            QMutexLocker lock(&m_edgeMutex);
            m_eventWords.clear();
        }
        break;
    }
    case eAppEvent::HVUnitErrorDetected: {
        // Outside a test an error report that the unit's latest state has
        // already overtaken (the link was down and is up again) is stale.
        const eAppState state = m_pStatemachine->currentState();
        if ((state == eAppState::Idle || state == eAppState::WaitForPhaseConnect) &&
            m_hvUnitState.isHVUnitStateOk()) {
            logRecord(LL_Debug, "DBG", QStringLiteral("Stale HVUnitErrorDetected dropped"), -1,
                      "DataModell", "receiveAppEvent");
            return;
        }
        break;
    }
    case eAppEvent::TestTimeUp:
        m_tanDeltaPhases->advanceTanDeltaPhase();
        break;
    default:
        break;
    }
    m_pStatemachine->receiveAppEvent(event);
}

void DataModell::stateTimeout(eAppState state)
{
    const resultrules::TimeoutRule rule = resultrules::timeoutRule(state);
    if (rule.warning)
        warn(QString::fromLatin1(rule.warning));
    if (rule.hvStartFailed) {
        if (hasHvSource62kV(getHVUnitMaxVoltageKV()))
            emit refreshHvSourceStatus();
        incrementStatistic(StatHVGeneratorsNotStarted, 1);
    }
    if (rule.result != resultrules::KeepResult)
        setTestResult(rule.result);
}

void DataModell::setRemoteControlled(bool remote)
{
    if (m_remoteControlled.exchange(remote) == remote)
        return;
    // The state is still the one before the change the event causes.
    const bool underWay = isTestCourseState(m_pStatemachine->currentState());
    const int result = remote ? resultrules::remoteTakeoverResult(underWay, getTestResult())
                              : resultrules::controlEndedResult(underWay, getTestResult());
    if (result != resultrules::KeepResult)
        setTestResult(result);
    editSettings().hvUnitControlFlag(1).apply();
    emit remoteControlled(remote);
}

void DataModell::setHVUnitState(const stHVUnitState &state)
{
    {
        QMutexLocker lock(&m_edgeMutex);
        const stHVUnitState old = m_lastPolled;
        // Read before the word stored: whatever it shows, the unit has shown
        // something newer since (an edge of it would step back).
        if (state.readBefore(old)) {
            logRecord(LL_Debug, "DBG",
                      QStringLiteral("State word 0x%1 dropped: read before 0x%2")
                              .arg(state.stateWord, 0, 16)
                              .arg(old.stateWord, 0, 16),
                      -1, "DataModell", "setHVUnitState");
            return;
        }
        m_lastPolled = state;
        queueStateEdgesLocked(old, state);
    }
    flushOutbox();
}

void DataModell::setHVUnitComError(bool comError, quint64 readOrder)
{
    {
        QMutexLocker lock(&m_edgeMutex);
        const stHVUnitState old = m_lastPolled;
        // A failure older than the word stored is over: the line answered
        // after it.
        if (readOrder != 0 && readOrder < old.readOrder)
            return;
        stHVUnitState state = old;
        state.comError = comError;
        if (readOrder != 0)
            state.readOrder = readOrder;
        // A link that is down confirms no HV off.
        if (comError)
            state.hvOffConfirmed = false;
        m_lastPolled = state;
        queueStateEdgesLocked(old, state);
    }
    flushOutbox();
}

bool DataModell::wordOfEvent(eAppEvent event, stHVUnitState *word) const
{
    QMutexLocker lock(&m_edgeMutex);
    const auto it = m_eventWords.find(event);
    if (it == m_eventWords.end())
        return false;
    *word = it->second;
    return true;
}

void DataModell::queueStateEdgesLocked(const stHVUnitState &old, const stHVUnitState &state)
{
    m_outbox.push_back([this, state] { m_hvUnitState.setHVUnitState(state); });

    if (old.comError != state.comError) {
        const bool down = state.comError;
        m_outbox.push_back([this, down] { emit communicationDown(down); });
    }
    // An event carries the word that raised it: the state change it causes
    // is judged on that word.
    auto send = [this, &state](eAppEvent event) {
        m_eventWords[event] = state;
        m_outbox.push_back([this, event] { emit sendAppEvent(event); });
    };
    // A load detection asked for since the last word (the link counts its
    // "l"): what the last one left is no fact of this one.
    const bool newLoadDetection =
            state.loadDetectionsAsked != old.loadDetectionsAsked && state.loadDetectionsAsked != 0;
    if (rises(old, state, kBitHVActive))
        send(eAppEvent::HVActive);
    // The load detection ends with the fall of its bit, or, once asked for,
    // with the first word that shows its outcome with the HV on: one shorter
    // than the time between two polls is over before any poll sees it run.
    // Told once for each load detection asked for (words the link did not
    // count: at each fall).
    const bool counted = state.loadDetectionsAsked != 0;
    const bool toldAlready = counted && state.loadDetectionsAsked == m_loadDetectionEnded;
    const bool endShown = counted && state.word().showsLoadDetectionEnded();
    if (!toldAlready && (falls(old, state, kBitLoadDetection) || endShown)) {
        m_loadDetectionEnded = state.loadDetectionsAsked;
        send(eAppEvent::LoadDetectSuccess);
    }
    if (rises(old, state, kBitTestRunning))
        send(eAppEvent::TestRun);

    const bool nominal = state.bit(kBitNominalVoltage);
    if (state.bit(kBitReady) && state.bit(kBitHVActive) && state.bit(kBitTestRunning) &&
        !state.bit(kBitLoadDetection)) {
        if (nominal != m_nominalVoltageReached.load()) {
            m_nominalVoltageReached.store(nominal);
            if (nominal)
                m_nominalVoltageReachedOnce.store(true);
            m_outbox.push_back([this, nominal] { emit nominalVoltageReached(nominal); });
        }
    }
    if (rises(old, state, kBitLoadDetection) || newLoadDetection) {
        m_nominalVoltageAtLoadDetection.store(false);
        m_nominalVoltageReachedOnce.store(false);
        m_nominalVoltageReached.store(false);
    }
    if (state.bit(kBitReady) && state.bit(kBitHVActive) && state.bit(kBitLoadDetection) &&
        !state.bit(kBitTestRunning) && nominal)
        m_nominalVoltageAtLoadDetection.store(true);

    if (rises(old, state, kBitAbortedByUnit)) {
        // The result first, so that whoever sees the event sees the result.
        m_outbox.push_back([this] {
            setTestResult(testresult::DischargeDeviceError);
            emit sendAppEvent(eAppEvent::TestAborted);
        });
    }
    if (old.bit(kBitDecayHold) && state.bit(kBitDecayHold) &&
        getOperatingMode() == OperatingModes::OM_Decay)
        m_outbox.push_back([this, old, state] { emit HVStateChanged(old, state); });
}

void DataModell::setSafetyCircuitState(int elementBits)
{
    {
        QMutexLocker lock(&m_edgeMutex);
        const int old = m_lastSafetyBits;
        m_lastSafetyBits = elementBits;
        m_outbox.push_back(
                [this, elementBits] { m_safetyCircuitState.setSafetyCircuitState(elementBits); });
        const int rising = elementBits & ~old;
        auto send = [this](eAppEvent event) {
            m_outbox.push_back([this, event] { emit sendAppEvent(event); });
        };
        if (rising & kElementHVClearance)
            send(eAppEvent::GotHVFree);
        if (rising & kElementExtEmergencyOff)
            send(eAppEvent::ExtEmergOffClosed);
        if (rising & kElementHvOn)
            send(eAppEvent::HVOn);
    }
    flushOutbox();
}

void DataModell::setSafetyCircuitUnsettled(int elementBits)
{
    {
        QMutexLocker lock(&m_edgeMutex);
        m_lastSafetyBits = elementBits;
        m_outbox.push_back([this, elementBits] {
            m_safetyCircuitState.setSafetyCircuitUnsettled(elementBits);
        });
    }
    flushOutbox();
}

void DataModell::flushOutbox()
{
    {
        QMutexLocker lock(&m_edgeMutex);
        if (m_flushing)
            return; // the caller already running it sends ours too, in order
        m_flushing = true;
    }
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker lock(&m_edgeMutex);
            if (m_outbox.empty()) {
                m_flushing = false;
                return;
            }
            job = std::move(m_outbox.front());
            m_outbox.pop_front();
        }
        job();
    }
}



void DataModell::setFaultValues(const stFaultValues &values)
{
    m_pTestData->setFaultValues(values);
    if (getOperatingMode() == OperatingModes::OM_Decay && getTestResult() == testresult::Breakdown)
        emit decayBreakdownDetected(values.faultVoltage);
}

void DataModell::HVIdentificationChanged()
{
    const stHVIdentification id = getSystemInfoVLF()->getHVIdentification();
    m_pTestSettings->setHVIdentification(id);
    // The unit's type text becomes the system name only when it is usable as one.
    adoptHVUnitTypeAsSystemName(id);
    const int tb = m_testBoost->getTestBoostState().state;
    if (tb == stTBState::Present || tb == stTBState::Ready)
        m_pTestSettings->TestBoostDetected(true);
}

void DataModell::setHVUnitParam(eHVUnitParamType type, quint64 value)
{
    if (type == HVP_HvGeneratorCharacteristics) {
        m_configSwitches->setHvGeneratorCharacteristics(static_cast<int>(value));
        return;
    }
    getSystemInfoVLF()->setHVUnitParam(type, value);
}

// --- own values ----------------------------------------------------------------------

bool DataModell::isRemoteControlled() const
{
    return m_remoteControlled.load();
}

void DataModell::restoreOperatingMode(OperatingModes::eOperatingMode mode)
{
    m_operatingModeRestored.store(true);
    changeOperatingMode(mode);
}

bool DataModell::takeOperatingModeRestored()
{
    return m_operatingModeRestored.exchange(false);
}



QPair<int, int> DataModell::testBoostVoltageLimits() const
{
    return m_testBoost->voltageLimits();
}

void DataModell::selectPhases(int phases)
{
    if (IPhaseSelect *select = getPhaseSelect())
        select->setPhases(phases);
}

int DataModell::getBurnMode() const
{
    return burnmode::code(m_configSwitches->isDevelopmentMode(),
                          m_pTestSettings->getBurnCurrentLimiter());
}

int DataModell::getMinLoadCapacitance() const
{
    const int mode = getOperatingMode();
    if (mode == OperatingModes::OM_DAC ||
        (mode == OperatingModes::OM_VlfCosRect && m_pTestSettings->getVLFCosRectType() == 1))
        return m_testBoost->getTestBoostInfo().minCableCapacitance;
    return 0;
}

bool DataModell::isTestActive() const
{
    return m_pStatemachine->isTestActive();
}

eAppState DataModell::getAppState() const
{
    return m_pStatemachine->currentState();
}

SystemInfoVLF *DataModell::getSystemInfoVLF() const
{
    return static_cast<SystemInfoVLF *>(getSystemInfo());
}

// --- forwards to the test settings -------------------------------------------------

OperatingModes::eOperatingMode DataModell::getOperatingMode() const
{
    return m_pTestSettings->getOperatingMode();
}

void DataModell::changeOperatingMode(OperatingModes::eOperatingMode mode)
{
    m_pTestSettings->changeOperatingMode(mode);
}


void DataModell::setPhases(int phases)
{
    editSettings().phases(phases).apply();
}

QPair<int, int> DataModell::getVoltageLimits() const
{
    return m_pTestSettings->getVoltageLimits(getOperatingMode());
}
QPair<int, int> DataModell::getModeVoltageLimits(int mode) const
{
    return m_pTestSettings->getModeVoltageLimits(resolveMode(mode));
}
QPair<int, int> DataModell::getFrequencyLimits(int mode) const
{
    return m_pTestSettings->getFrequencyLimits(resolveMode(mode));
}
void DataModell::setTestTime(quint16 minutes)
{
    editSettings().testTime(minutes).apply();
}
bool DataModell::isManualRamp() const
{
    const int mode = getOperatingMode();
    return m_pTestSettings->getRampMode() == eVoltageRampMode::RampManual &&
           (mode == OperatingModes::OM_SheathTest || mode == OperatingModes::OM_SheathPinpointing);
}
int DataModell::getPeriodicModeType(int mode) const
{
    return TestSettings::periodicModeType(resolveMode(mode));
}
bool DataModell::hasPeriodicValues() const
{
    return getPeriodicModeType(getOperatingMode()) != periodic::None;
}

// --- forwards to the test data ---------------------------------------------------------

void DataModell::addMeasurementValues(const stMeasurementValues &sample)
{
    m_pTestData->addMeasurementValues(sample, hasPeriodicValues());
}

int DataModell::getCableCapacitance() const
{
    return m_pTestSettings->hasLoadDetection() ? m_pTestData->getCableCapacitance() : 0;
}
qint64 DataModell::getCableResistance() const
{
    return m_pTestSettings->hasLoadDetection() ? m_pTestData->getCableResistance() : 0;
}
int DataModell::getTestStoreOutcome() const
{
    return m_testStoreOutcome.load();
}
void DataModell::setTestStoreOutcome(int outcome)
{
    m_testStoreOutcome.store(outcome);
}

// --- forwards to the state holders -------------------------------------------------------

bool DataModell::hasSafetyCircuitError() const
{
    return (m_safetyCircuitState.getSafetyCircuitErrorState() & SafetyCircuitState::AllClosed) !=
           SafetyCircuitState::AllClosed;
}
void DataModell::setSafetyCircuitDriverEnabled(bool enabled)
{
    m_safetyCircuitState.setSafetyCircuitDriverEnabled(enabled);
}
void DataModell::setSafetyCircuitReadError()
{
    {
        // The next accepted sample is compared with "all open": closing
        // elements then raise their events again.
        QMutexLocker lock(&m_edgeMutex);
        m_lastSafetyBits = 0;
        m_outbox.push_back([this] { m_safetyCircuitState.setSafetyCircuitReadError(); });
    }
    flushOutbox();
}
void DataModell::setSafetyCircuitDriverOutput(bool known, bool on)
{
    m_safetyCircuitState.setSafetyCircuitDriverOutput(known, on);
}
StartRefusal DataModell::testStartRefusal() const
{
    const int mode = int(getOperatingMode());
    const StartRefusal safety = startRefusal(m_safetyCircuitState.picture(), mode);
    if (safety != StartRefusal::None)
        return safety;
    // A test runs in a selected mode, with that mode's settings; "no mode"
    // has none (its set-up would tell the unit mode 0).
    if (mode == 0)
        return StartRefusal::NoModeSelected;
    // Nothing of a set-up goes to a unit that may hold HV, by the link's one
    // rule: a word or two without HV may be late or a moment's drop.
    if (!m_hvUnitState.getHVUnitState().hvOffConfirmed)
        return StartRefusal::HVOffUnconfirmed;
    return StartRefusal::None;
}
StartRefusal DataModell::readyRefusal(eAppState state) const
{
    return ::readyRefusal(state, m_hvUnitState.getHVUnitState().hvOffConfirmed, isCableDischarged(),
                          isInstallAwaitingReboot());
}
StartRefusal DataModell::testBeginRefusal(eAppState state) const
{
    // Outside Idle nothing is judged further; in it the check every start
    // passes comes first (its refusals as they always were), then the rest
    // of "ready".
    const StartRefusal ready = readyRefusal(state);
    if (ready == StartRefusal::NotIdle)
        return ready;
    const StartRefusal start = testStartRefusal();
    return start != StartRefusal::None ? start : ready;
}
bool DataModell::mayBeginTest(const QString &source)
{
    const eAppState state = getAppState();
    const StartRefusal refusal = testBeginRefusal(state);
    if (refusal == StartRefusal::None)
        return true;
    QString reason = startRefusalText(refusal);
    if (refusal == StartRefusal::NotIdle)
        reason += QStringLiteral(" (%1)").arg(appStateName(state));
    logRecord(LL_Warning, "WARN",
              QStringLiteral("Start of test (%1) refused: %2").arg(source, reason), int(refusal),
              "DataModell", "mayBeginTest");
    emit testStartRefused(int(refusal));
    return false;
}
bool DataModell::mayStartTest(const QString &source)
{
    const StartRefusal refusal = testStartRefusal();
    if (refusal == StartRefusal::None)
        return true;
    logRecord(
            LL_Warning, "WARN",
            QStringLiteral("Start of test (%1) refused: %2").arg(source, startRefusalText(refusal)),
            int(refusal), "DataModell", "mayStartTest");
    emit testStartRefused(int(refusal));
    return false;
}

// --- forwards to the system information ---------------------------------------------------

qint64 DataModell::getHVUnitParam(eHVUnitParamType type) const
{
    return static_cast<qint64>(getSystemInfoVLF()->getHVUnitParam(type));
}
int DataModell::getHVUnitMaxVoltageKV() const
{
    return getSystemInfoVLF()->getHVIdentification().maxVoltagePeakKV();
}
float DataModell::getTanDeltaPrecision() const
{
    return getSystemInfoVLF()->getHVIdentification().hasFeature(
                   stHVIdentification::FeatureTanDeltaE4)
                   ? 1e-4f
                   : 1e-3f;
}
int DataModell::getTanDeltaDecimals() const
{
    const stHVIdentification id = getSystemInfoVLF()->getHVIdentification();
    if (!id.supportsMode(OperatingModes::OM_TanDeltaStepTest))
        return 0;
    return id.hasFeature(stHVIdentification::FeatureTanDeltaE4) ? 4 : 3;
}
void DataModell::setRemoteControlStatus(const QString &text)
{
    QMutexLocker lock(&m_remoteStatusMutex);
    m_remoteControlStatus = text;
}
QString DataModell::getRemoteControlStatus() const
{
    QMutexLocker lock(&m_remoteStatusMutex);
    return m_remoteControlStatus;
}

// --- menu model and evaluation lists ---------------------------------------------------------

QString DataModell::getOperatingModeName() const
{
    return m_pTestSettings->getOperatingModes()->getName(getOperatingMode());
}

bool DataModell::hasDutyCycle() const
{
    const std::shared_ptr<OpModeFunctions> functions =
            m_pTestSettings->getOperatingModes()->getFunctions(getOperatingMode(), 0);
    return functions && functions->isEnabled(OpModeFunctions::DutyCycle);
}
