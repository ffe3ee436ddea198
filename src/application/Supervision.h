#pragma once

#include "AppState.h"
#include "DirectStop.h"
#include "HVIdentification.h"
#include "HVUnitState.h"
#include "MeasurementRecords.h"
#include "OperatingModes.h"
#include "TestBoostRecords.h"
#include "TestResultCode.h"

#include <QList>
#include <QString>

#include <functional>

// The application's supervision of a test: whether the HV unit's state and the
// safety circuit are acceptable in the current application state, which test
// result an unacceptable HV-unit state gives, and the reaction to a new
// HV-unit state or a change of the safety circuit. Free of widgets and of the
// objects it works on: everything it reads or changes goes through a
// SupervisionContext, which the application implements on the data model, the
// settings database, the safety-circuit reader, the HV-unit link and the test
// sequence.
namespace supervision {

// Whether the HV-unit state is acceptable in the application state (the
// test sequence's rule too, DirectStop.h).
using ::checkHVUnitState;

// Whether the safety circuit (element bits, bit n set when element n is
// closed) is closed as the application state requires. driverEnabled: the
// safety-circuit driver output is on.
bool checkSafetyCircuitState(eAppState state, int elements, int operatingMode, bool driverEnabled);
// The elements (bit n: element n) that check requires closed in the state.
int requiredClosedElements(eAppState state, int operatingMode);
// The elements whose opening stops the unit at once in the state (the safety
// stop guard's set): those required closed where a cancel by the safety
// circuit stops the unit directly, none elsewhere. The operating mode plays
// no part there.
int stopGuardElements(eAppState state);

// The test result an HV-unit state gives in the application state: the first
// matching rule, UnknownErrorPressJogdial when none matches.
int testResultFromHVState(eAppState state, const stHVUnitState &hv);

// The result after the corrections by operating mode and by the edge from old
// to now (an HV unit that fell back to the ready bit alone lost its link
// rather than its generator).
int adjustResult(int result, int operatingMode, const stHVUnitState &old, const stHVUnitState &now);

// What the supervision makes of the HV unit's word (old → now) in the state:
// nothing, a fault that ends the test (the event HVUnitErrorDetected), or a
// breakdown that the burn mode burns (BreakdownDetected). A word is a fault
// where checkHVUnitState refuses it, and, in the states of a test up to its
// soft stop, where a bit rises that the HV-unit link stops the unit on at
// once (haltingEdges): there the link and the supervision judge every word
// alike, the link stopping the unit on exactly the words on which the
// supervision ends the test. burnMode: the data model's burn code.
enum class WordVerdict { Acceptable, EndsTest, Burns };
WordVerdict judgeWord(eAppState state, const stHVUnitState &old, const stHVUnitState &now,
                      int operatingMode, int burnMode);

// The state whose rules judge the unit's words: after a stop the device made
// of the test (stopLeadsTo: the state that stop leads to, None for none), that
// state until the state machine has caught up with it. What the stopped unit
// answers (its run ended on a soft stop, its HV gone) is then no fault of its
// own; a fault the soft stop does not explain still is.
eAppState judgedState(eAppState state, eAppState stopLeadsTo);

// The device statistics (ids) counted for the fault edges from old to now, in
// counting order.
QList<int> faultEdgeStatistics(const stHVUnitState &old, const stHVUnitState &now);

// What the supervision reads and changes.
class SupervisionContext
{
public:
    virtual ~SupervisionContext() = default;

    virtual int operatingMode() const = 0;
    virtual bool isTestActive() const = 0;
    virtual bool isDebugMode() const = 0;
    virtual int burnMode() const = 0;
    virtual bool isTestBoostMode(int mode) const = 0;
    virtual stTBState testBoostState() const = 0;
    virtual stTestBoostInfo testBoostInfo() const = 0;
    virtual int hvUnitMaxVoltageKV() const = 0;
    virtual bool showHVStateword() const = 0;

    virtual void setHVUnitStateOk(bool ok) = 0;
    virtual void latchHVUnitState() = 0;
    // false when the data model rejects the result
    virtual bool setTestResult(int code) = 0;
    virtual stFaultValues faultValues() const = 0;
    virtual void setFaultValues(const stFaultValues &values) = 0;
    virtual stMeasurementValues lastMeasurementValues() const = 0;

    // Safety circuit: read it at once (fresh readings into the data model),
    // the current element bits, the driver output.
    virtual void readSafetyCircuitNow() = 0;
    virtual int safetyCircuitElements() const = 0;
    virtual bool safetyDriverEnabled() const = 0;
    virtual void setSafetyCircuitOk(bool ok) = 0;
    // The reader's last read succeeded (false: the element bits are unknown,
    // which counts as open).
    virtual bool safetyCircuitReadOk() const = 0;
    // elements: with SafetyCircuitState::ChainUnreadable where the chain
    // could not be read.
    virtual void setSafetyCircuitErrorState(int elements) = 0;
    // The state that a stop the device made of this test leads to (the
    // data model's stopLeadsTo); None while it made none.
    virtual eAppState stopLeadsTo() const = 0;

    // The HV unit's side: fault time and voltage of a breakdown, the source
    // status (false when the read failed).
    virtual void updateFaultValues() = 0;
    virtual bool readHVSourceState() = 0;
    // Records the cause of the stop that follows at once (the data model's
    // recordStop): the stopped unit's answers are not read as another one.
    virtual void recordStop(eAppEvent event, int safetyElements) = 0;
    // Stops the HV unit from the caller's thread, as directHVStop's how
    // says (nothing in the demonstration, whose emulator stops itself).
    virtual void stopHVAtOnce(int how) = 0;

    virtual void incrementStatistic(int id) = 0;
    virtual void sendAppEvent(eAppEvent event) = 0;

    // What a change of the application state switches.
    virtual stHVUnitState hvUnitState() const = 0;
    virtual bool isRemoteControlled() const = 0;
    virtual void enableIncomingConnections(bool on) = 0;
    virtual void setSafetyDriver(bool on) = 0;
    // The USB-stick check and the settings database's disk-space check.
    virtual void setIdleChecks(bool on) = 0;
    virtual void resetTestResult() = 0;
    // false without an ext-port manager (emulated test boost)
    virtual bool setExtPortDetection(bool on) = 0;
    // Start-up is over: the HV unit's identification into the system log
    // information, the last operating mode restored.
    virtual void startupFinished() = 0;
    // Queues a re-evaluation of the HV unit's current state (old = new),
    // handled after the state change is fully reported.
    virtual void queueHVStateReevaluation() = 0;
};

// The reaction to a new HV-unit state (old → now) in the application state,
// judged as judgeWord says in judgedState. An open safety circuit takes
// precedence: the HV-unit error is then only logged.
void hvStateChanged(SupervisionContext &context, eAppState state, const stHVUnitState &old,
                    const stHVUnitState &now);

// The reaction to a change of the safety circuit: stores the check's answer
// and, when the circuit is not acceptable, its element bits and the event
// TestCanceledSafety (on every such change, in any state), in a test's state
// the HV unit's stop before that event. Returns the answer.
bool safetyCircuitChanged(SupervisionContext &context, eAppState state);

// The reaction to a change of the application state (old → now), before it is
// passed on: connections, start-up end, re-evaluations, the safety driver,
// the idle checks, the result reset, the ext-port detection and both
// plausibility flags.
void appStateChanged(SupervisionContext &context, eAppState old, eAppState now);

// The event that closing a test's result sends: a reboot of the HV unit
// detected (RebootHVUnitDetected) or the result confirmed.
eAppEvent testFinishedEvent(int testResult);
// The result a test-boost error sets (type 1, 2, 3); 0 for none.
int testBoostErrorResult(int type);

// The HV unit's type text (device name, system log information): at most its
// 20 characters, also when the record holds no terminating NUL.
QString hvTypeText(const stHVIdentification &identification);

// The stored last operating mode ("<number>|<name>"): the mode to restore, or
// 0 when the value is empty or malformed, the mode is not visible or its name
// differs.
int lastOperatingMode(const QString &stored, const std::function<bool(int)> &isVisible,
                      const std::function<QString(int)> &modeName);

} // namespace supervision
