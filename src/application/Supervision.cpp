#include "Supervision.h"

#include "BurnMode.h"
#include "DirectStop.h"
#include "HVIdentification.h"
#include "HVStateWord.h"
#include "Logging.h"
#include "LoggingData.h"
#include "SafetyCircuitState.h"

#include <QCoreApplication>

#include <initializer_list>

namespace supervision {

namespace {

using W = HVStateWord;

bool risingEdge(const stHVUnitState &old, const stHVUnitState &now, W::Bit bit)
{
    return !old.bit(bit) && now.bit(bit);
}

bool fallingEdge(const stHVUnitState &old, const stHVUnitState &now, W::Bit bit)
{
    return old.bit(bit) && !now.bit(bit);
}

bool faultValuesUnset(const stFaultValues &values)
{
    const stFaultValues unset;
    return values.faultTime == unset.faultTime && values.faultVoltage == unset.faultVoltage &&
           values.current == unset.current;
}

const char *const kClass = "Application";
const char *const kMethod = "HVStateChanged";

} // namespace

namespace {

constexpr int elementMask(std::initializer_list<int> elements)
{
    int mask = 0;
    for (int e : elements)
        mask |= 1 << e;
    return mask;
}

// Every state in which the unit may hold high voltage.
bool mayHoldHV(eAppState state)
{
    switch (state) {
    case eAppState::WaitHVOn:
    case eAppState::WaitLoadDetect:
    case eAppState::WaitForEffTestParameters:
    case eAppState::WaitForConfirmation:
    case eAppState::TestReadyToRun:
    case eAppState::TestRunning:
    case eAppState::TestBurning:
    case eAppState::TestSoftStop:
        return true;
    default:
        return false;
    }
}

} // namespace

int requiredClosedElements(eAppState state, int operatingMode)
{
    switch (state) {
    case eAppState::Idle:
        return elementMask({0, 1, 2, 3, 4}) |
               (operatingMode == OperatingModes::OM_NoMode ? 0 : elementMask({5}));
    case eAppState::WaitHVFree:
        return elementMask({0, 1, 2, 3, 4, 5});
    case eAppState::WaitExtEmergOff:
        return elementMask({0, 1, 3, 4, 5, 6});
    case eAppState::WaitConfirmOn:
        return elementMask({0, 1, 3, 4, 5, 6, 8});
    default:
        return mayHoldHV(state) ? kHVElements : 0;
    }
}

bool checkSafetyCircuitState(eAppState state, int elements, int operatingMode, bool driverEnabled)
{
    const int required = requiredClosedElements(state, operatingMode);
    return (elements & required) == required && (!mayHoldHV(state) || driverEnabled);
}

int stopGuardElements(eAppState state)
{
    // Idle, the only state whose set depends on the mode, is not guarded.
    return directHVStop(state, eAppEvent::TestCanceledSafety) >= 0
                   ? requiredClosedElements(state, OperatingModes::OM_NoMode)
                   : 0;
}

int testResultFromHVState(eAppState state, const stHVUnitState &hv)
{
    const bool burning = state == eAppState::TestBurning;
    if (hv.comError)
        return testresult::ComErrorHVUnit;
    if (hv.bit(W::EmcFault))
        return testresult::EmvError;
    if (hv.bit(W::Restarted))
        return testresult::RebootHVUnitDetected;
    if (!hv.bit(W::Ready))
        return testresult::HVUnitNotReady;
    if (hv.bit(W::Overtemperature))
        return testresult::Overtemperature;
    if (hv.bit(W::Overvoltage))
        return testresult::Overvoltage;
    if (hv.bit(W::Breakdown) && !burning)
        return testresult::Breakdown;
    if (hv.bit(W::Overcurrent))
        return testresult::Overcurrent;
    if (hv.bit(W::OutputOffset) && !burning)
        return testresult::OutputOffsetTooBig;
    if (!hv.bit(W::HVActive))
        return testresult::HVGeneratorDisabled;
    if (hv.bit(W::AbortedByUnit))
        return testresult::DischargeDeviceError;
    if (hv.bit(W::LoadDetectionRunning))
        return testresult::UnknownErrorBitLoad;
    if (hv.bit(W::LoadValuesToRead))
        return testresult::Overload;
    if (!hv.bit(W::LoadDetectionOk))
        return testresult::UnknownErrorBitVal;
    if (!hv.bit(W::TestRunning))
        return testresult::VoltageDisabled;
    if (hv.bit(W::PolarityError))
        return testresult::PolarityError;
    return testresult::UnknownErrorPressJogdial;
}

int adjustResult(int result, int operatingMode, const stHVUnitState &old, const stHVUnitState &now)
{
    if (result == testresult::OutputOffsetTooBig && operatingMode == OperatingModes::OM_SheathTest)
        return testresult::Overload;
    if (result == testresult::PolarityError && operatingMode == OperatingModes::OM_DAC)
        return testresult::IgnitionThyristorSwitchFailed;
    if (result == testresult::HVGeneratorDisabled && old.bit(W::Ready) && now.stateWord == 1) {
        for (int b = 1; b <= 15; ++b)
            if (old.bit(b))
                return testresult::ComErrorHVUnit;
    }
    return result;
}

QList<int> faultEdgeStatistics(const stHVUnitState &old, const stHVUnitState &now)
{
    QList<int> ids;
    if (risingEdge(old, now, W::Restarted))
        ids << 1538;
    if (!old.comError && now.comError)
        ids << 1537;
    if (fallingEdge(old, now, W::Ready))
        ids << 1542;
    if (fallingEdge(old, now, W::HVActive))
        ids << 1543;
    const std::pair<W::Bit, int> risingBits[] = {
            {W::Overcurrent, 1544}, {W::Overvoltage, 1545},  {W::Overtemperature, 1546},
            {W::StoreFailed, 1547}, {W::OutputOffset, 1548}, {W::PolarityError, 1549}};
    for (const auto &[bit, id] : risingBits)
        if (risingEdge(old, now, bit))
            ids << id;
    return ids;
}

bool safetyCircuitChanged(SupervisionContext &context, eAppState state)
{
    const int elements = context.safetyCircuitElements();
    const bool ok = checkSafetyCircuitState(state, elements, context.operatingMode(),
                                            context.safetyDriverEnabled());
    context.setSafetyCircuitOk(ok);
    if (!ok) {
        // An unreadable chain is named so wherever the stop is recorded.
        const int named = context.safetyCircuitReadOk()
                                  ? elements
                                  : elements | SafetyCircuitState::ChainUnreadable;
        context.setSafetyCircuitErrorState(named);
        // The unit first, from here: the test sequence, which ends the test
        // and stops the unit again, may be busy in an exchange with the unit
        // (a reply that does not come), and its stop would wait behind it.
        const int how = directHVStop(state, eAppEvent::TestCanceledSafety);
        if (how >= 0) {
            context.recordStop(eAppEvent::TestCanceledSafety, named);
            context.stopHVAtOnce(how);
        }
        context.sendAppEvent(eAppEvent::TestCanceledSafety);
    }
    return ok;
}

WordVerdict judgeWord(eAppState state, const stHVUnitState &old, const stHVUnitState &now,
                      int operatingMode, int burnMode)
{
    bool acceptable = checkHVUnitState(state, now, operatingMode);
    const bool underWay = state >= eAppState::InitTest && state <= eAppState::TestSoftStop;
    const quint32 risen = now.stateWord & ~old.stateWord;
    if (underWay && (risen & haltingEdges(state, operatingMode, burnMode)))
        acceptable = false;
    if (acceptable)
        return WordVerdict::Acceptable;
    const int result = adjustResult(testResultFromHVState(state, now), operatingMode, old, now);
    const bool burns =
            (state == eAppState::TestRunning || state == eAppState::TestBurning) &&
            burnMode == burnmode::CurrentLimiter &&
            (result == testresult::OutputOffsetTooBig || result == testresult::Breakdown);
    return burns ? WordVerdict::Burns : WordVerdict::EndsTest;
}

eAppState judgedState(eAppState state, eAppState stopLeadsTo)
{
    const bool inCourse = state >= eAppState::InitTest && state <= eAppState::TestFinalizing;
    return inCourse && stopLeadsTo != eAppState::None && stopLeadsTo > state ? stopLeadsTo : state;
}

void hvStateChanged(SupervisionContext &context, eAppState stateNow, const stHVUnitState &old,
                    const stHVUnitState &now)
{
    const int mode = context.operatingMode();
    // After the device's own stop, its words are judged by the state the
    // stop leads to: a soft stop stays soft, a full stop is not read as a
    // fault of the unit. The one rule for a breakdown in the soft stop is
    // the link's (judgeWord).
    const eAppState state = judgedState(stateNow, context.stopLeadsTo());
    const WordVerdict verdict = judgeWord(state, old, now, mode, context.burnMode());
    const bool acceptable = verdict == WordVerdict::Acceptable;
    context.setHVUnitStateOk(acceptable);
    if (acceptable && state == eAppState::HVUnitError) {
        // The link is up and the unit's error is gone: the device is ready
        // again, whether or not the link was ever down, once the link
        // confirms HV off (its confirmation is a change of its own, judged
        // here again).
        if (now.hvOffConfirmed)
            context.sendAppEvent(eAppEvent::HVUnitInitialized);
        return;
    }
    if (acceptable) {
        // The breakdown that ends a decay test.
        if (now.bit(W::Breakdown) && mode == OperatingModes::OM_Decay && state == stateNow) {
            context.setTestResult(testresult::Breakdown);
            context.updateFaultValues();
        }
        return;
    }

    // An open safety circuit explains the HV unit's complaint: only the
    // safety path acts.
    context.readSafetyCircuitNow();
    if (!safetyCircuitChanged(context, stateNow)) {
        logRecord(LL_Method, "METHOD",
                  QStringLiteral("Detected open safety circuit, ignore HV-Unit errors!"), -1,
                  kClass, kMethod);
        return;
    }

    int result = testResultFromHVState(state, now);
    if (hasHvSource62kV(context.hvUnitMaxVoltageKV()) &&
        (result == testresult::HVGeneratorDisabled || context.showHVStateword())) {
        if (!context.readHVSourceState())
            logRecord(LL_Warning, "WARN", QStringLiteral("HvSourceStatus refresh failed!"), -1,
                      kClass, kMethod);
    }
    result = adjustResult(result, mode, old, now);

    const bool burn = verdict == WordVerdict::Burns;
    if (burn && !context.isDebugMode())
        result = testresult::Breakdown;

    // The word is latched with the result it names: one the stopped unit
    // sends after another cause was named (its HV gone) is not that cause's.
    const bool accepted = context.setTestResult(result);
    if (accepted)
        context.latchHVUnitState();

    const bool breakdownEdge = risingEdge(old, now, W::Breakdown);
    if (breakdownEdge) {
        if (accepted)
            context.updateFaultValues();
    } else if (context.isTestActive()) {
        stFaultValues values = context.faultValues();
        if (faultValuesUnset(values)) {
            const stMeasurementValues last = context.lastMeasurementValues();
            values.faultTime = last.timeStamp.isValid() ? static_cast<int>(last.elapsedTime) : 0;
            context.setFaultValues(values);
        }
    }

    // The event that ends the test, and with it the unit's stop, before the
    // counting: every count is a write to the settings database, which a
    // busy disk can hold for seconds.
    // A unit that restarted while the device was idle needs the start-up
    // again (its clock first), however the device got to Idle.
    if (state == eAppState::Idle && !now.comError && now.bit(W::Restarted))
        context.sendAppEvent(eAppEvent::HVUnitRebootDetected);
    else
        context.sendAppEvent(burn ? eAppEvent::BreakdownDetected : eAppEvent::HVUnitErrorDetected);

    if (breakdownEdge)
        context.incrementStatistic(1540);
    for (int id : faultEdgeStatistics(old, now)) {
        context.incrementStatistic(id);
        if (id == 1549 && context.isTestBoostMode(mode)) {
            const stTBState tb = context.testBoostState();
            QString first;
            QString second;
            if (tb.state == stTBState::Present || tb.state == stTBState::Ready) {
                first = QCoreApplication::translate("Testboost", "TBIgnitionPulse");
                second = QString::number(context.testBoostInfo().ignitionPulseType);
            } else {
                first = QCoreApplication::translate("SafetyCircuit", "Testboost");
                second = QCoreApplication::translate("Testboost", "NotConnected");
            }
            logRecord(LL_Measurement, "MEAS", QStringLiteral("%1: %2").arg(first, second), -1,
                      kClass, kMethod);
        }
    }
}

namespace {

// HVUnitError in place of Idle at the end of a test: the unit had not
// confirmed HV off (see Statemachine::setHVOffConfirmed). None of these states
// goes to HVUnitError otherwise.
bool idleRefused(eAppState old, eAppState now)
{
    if (now != eAppState::HVUnitError)
        return false;
    switch (old) {
    case eAppState::WaitHVFree:
    case eAppState::WaitExtEmergOff:
    case eAppState::WaitConfirmOn:
    case eAppState::TestFinished:
    case eAppState::TransferringTestData:
    case eAppState::TestDataTransferred:
        return true;
    default:
        return false;
    }
}

} // namespace

void appStateChanged(SupervisionContext &context, eAppState old, eAppState now)
{
    if (old == eAppState::Updating && now != eAppState::Updating)
        context.enableIncomingConnections(true);
    if (now == eAppState::Updating && !context.isRemoteControlled())
        context.enableIncomingConnections(false);

    if (old == eAppState::Starting && now == eAppState::Idle) {
        context.startupFinished();
        context.queueHVStateReevaluation();
    } else if (now == eAppState::Idle &&
               !checkHVUnitState(now, context.hvUnitState(), context.operatingMode())) {
        // An error that outlived its state (an output offset still reported,
        // a reboot of the unit during the finished test, HV still on) is
        // found again, whichever way Idle was reached.
        context.queueHVStateReevaluation();
    } else if (idleRefused(old, now)) {
        // The unit's state is judged as it would have been in Idle: its
        // error and result are set, and the operator is told.
        context.queueHVStateReevaluation();
    } else if (now == eAppState::HVUnitError &&
               checkHVUnitState(now, context.hvUnitState(), context.operatingMode())) {
        // The error that led here is already gone (reported late): leave
        // again.
        context.queueHVStateReevaluation();
    }

    const bool testActive = context.isTestActive();
    context.setSafetyDriver(testActive);
    context.setIdleChecks(!testActive);
    if ((now == eAppState::Idle && old != eAppState::Starting && old != eAppState::HVUnitError) ||
        idleRefused(old, now))
        context.resetTestResult();
    context.setExtPortDetection(now == eAppState::Idle);

    const int mode = context.operatingMode();
    context.setSafetyCircuitOk(checkSafetyCircuitState(now, context.safetyCircuitElements(), mode,
                                                       context.safetyDriverEnabled()));
    context.setHVUnitStateOk(checkHVUnitState(now, context.hvUnitState(), mode));
}

eAppEvent testFinishedEvent(int testResult)
{
    return testResult == testresult::RebootHVUnitDetected ? eAppEvent::HVUnitRebootDetected
                                                          : eAppEvent::TestResultConfirmed;
}

int testBoostErrorResult(int type)
{
    switch (type) {
    case 1:
        return testresult::TestBoostCommunicationError;
    case 2:
        return testresult::TestBoostPowerError;
    case 3:
        return testresult::TestBoostStateError;
    default:
        return testresult::None;
    }
}

QString hvTypeText(const stHVIdentification &identification)
{
    constexpr uint kTypeTextLength = 20;
    return QString::fromLatin1(identification.typeName,
                               int(qstrnlen(identification.typeName, kTypeTextLength)));
}

int lastOperatingMode(const QString &stored, const std::function<bool(int)> &isVisible,
                      const std::function<QString(int)> &modeName)
{
    if (stored.isEmpty())
        return 0;
    const QStringList parts = stored.split(QLatin1Char('|'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return 0;
    bool ok = false;
    const uint number = parts.at(0).toUInt(&ok);
    // The mode numbers are small; a number beyond int is no mode.
    if (!ok || number > 0x7FFFFFFFu)
        return 0;
    const int mode = int(number);
    if (!isVisible(mode) || modeName(mode) != parts.at(1))
        return 0;
    return mode;
}

} // namespace supervision
