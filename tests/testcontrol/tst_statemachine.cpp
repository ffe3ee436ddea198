/*
 * Tests the state machine by driving fresh machines from power-up with event names and comparing
 * the result with hand-written tables. The transition text is parsed into a hash of (state, event)
 * to next state, which the large sweep checks against state, signals, timeout counter and log
 * lines. The position of a name in the two name lists is its enum value, so those lists must stay
 * in enum order. Further tests check the two HV stop rules as plain functions, the wait for HV off
 * before Idle, the timeouts, use from another thread and the singleton.
 */
#include "AppState.h"
#include "BurnMode.h"
#include "DirectStop.h"
#include "LogCapture.h"
#include "Statemachine.h"
#include "TimeoutCounter.h"

#include <QHash>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

// The expected behaviour is written out here on its own, from the device's
// documented course of a test, and not taken from the machine's table.
namespace {

// The index of a name is used as its eAppState value: "TestRunning" at 12 becomes state 12.
// expectedNext() also compares positions, so a state put in the wrong place shifts the ranges
// there as well as the casts.
const QStringList kStates = {
        "None",
        "Starting",
        "Idle",
        "InitTest",
        "WaitHVFree",
        "WaitExtEmergOff",
        "WaitConfirmOn",
        "WaitHVOn",
        "WaitLoadDetect",
        "WaitForEffTestParameters",
        "WaitForConfirmation",
        "TestReadyToRun",
        "TestRunning",
        "TestBurning",
        "TestSoftStop",
        "TestFinalizing",
        "TransferringToHistory",
        "TestFinished",
        "HVUnitError",
        "Updating",
        "TransferringTestData",
        "TestDataTransferred",
        "WaitForPhaseConnect",
};

// The index of a name is used as its eAppEvent value, as with the states. The last entry, "Count"
// at 37, is the number of real events; it stays in the list so that the sweep sends that value too
// and expects it to be unknown.
const QStringList kEvents = {
        "None",
        "MainsOn",
        "StartUpdate",
        "HostUpdateFinished",
        "HVInitError",
        "HVUnitInitialized",
        "RemoteControlled",
        "LocalControlled",
        "TestResultConfirmed",
        "TestAborted",
        "TestCanceledUser",
        "TestCanceledSafety",
        "HVUnitErrorDetected",
        "StartTest",
        "TestInitSuccess",
        "GotHVFree",
        "ExtEmergOffClosed",
        "HVOn",
        "HVActive",
        "LoadDetectSuccess",
        "FrequencyModified",
        "FrequencyUnmodified",
        "TestTimeUp",
        "TestFinalized",
        "TestRun",
        "UserAck",
        "HVUnitRebootDetected",
        "HVUpdateFinished",
        "StateTimeout",
        "ExportData",
        "DataReady",
        "LoadDetResultError",
        "SoftStopFinished",
        "TestBoostErrorDetected",
        "BreakdownDetected",
        "StartNextPhase",
        "HistoryReady",
        "Count",
};

// "state: events -> next" (next "ignored" drops the event silently). The three
// events that every state handles alike are below, apart from this table.
const char *const kTransitions[] = {
        "None: MainsOn -> Starting",
        "None: GotHVFree ExtEmergOffClosed HVOn -> ignored",
        "Starting: StartUpdate -> Updating",
        "Starting: HVInitError -> Starting",
        "Starting: HVUnitInitialized -> Idle",
        "Idle: StartUpdate -> Updating",
        "Idle: HVUnitErrorDetected -> HVUnitError",
        "Idle: StartTest -> InitTest",
        "Idle: StartNextPhase -> WaitForPhaseConnect",
        "InitTest: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected -> "
        "TransferringToHistory",
        "InitTest: TestInitSuccess -> WaitHVFree",
        "InitTest: GotHVFree -> WaitExtEmergOff",
        "InitTest: ExtEmergOffClosed -> WaitConfirmOn",
        "WaitHVFree: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected -> "
        "TransferringToHistory",
        "WaitHVFree: GotHVFree -> WaitExtEmergOff",
        "WaitHVFree: ExtEmergOffClosed -> WaitConfirmOn",
        "WaitHVFree: StateTimeout -> Idle",
        "WaitExtEmergOff: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected -> "
        "TransferringToHistory",
        "WaitExtEmergOff: ExtEmergOffClosed -> WaitConfirmOn",
        "WaitExtEmergOff: StateTimeout -> Idle",
        "WaitConfirmOn: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected -> "
        "TransferringToHistory",
        "WaitConfirmOn: ExtEmergOffClosed -> WaitConfirmOn",
        "WaitConfirmOn: HVOn -> WaitHVOn",
        "WaitConfirmOn: StateTimeout -> Idle",
        "WaitHVOn: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected "
        "StateTimeout TestBoostErrorDetected"
        " -> TestFinalizing",
        "WaitHVOn: HVActive -> WaitLoadDetect",
        "WaitLoadDetect: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected "
        "StateTimeout"
        " TestBoostErrorDetected -> TestFinalizing",
        "WaitLoadDetect: LoadDetectSuccess -> WaitForEffTestParameters",
        // With the HV on, this state waits at most 10 s for the test parameters.
        "WaitForEffTestParameters: TestAborted TestCanceledUser TestCanceledSafety "
        "HVUnitErrorDetected LoadDetResultError"
        " TestBoostErrorDetected StateTimeout -> TestFinalizing",
        "WaitForEffTestParameters: FrequencyModified -> WaitForConfirmation",
        "WaitForEffTestParameters: FrequencyUnmodified -> TestReadyToRun",
        "WaitForConfirmation: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected "
        "StateTimeout"
        " TestBoostErrorDetected -> TestFinalizing",
        "WaitForConfirmation: UserAck -> TestReadyToRun",
        // Cancels, safety, test-boost faults and a 10 s timeout end the test here too.
        "TestReadyToRun: TestAborted TestCanceledUser TestCanceledSafety HVUnitErrorDetected "
        "TestBoostErrorDetected"
        " StateTimeout -> TestFinalizing",
        "TestReadyToRun: TestRun -> TestRunning",
        "TestRunning: TestAborted TestCanceledSafety HVUnitErrorDetected TestBoostErrorDetected -> "
        "TestFinalizing",
        "TestRunning: TestCanceledUser TestTimeUp -> TestSoftStop",
        "TestRunning: BreakdownDetected -> TestBurning",
        "TestBurning: TestAborted TestCanceledSafety HVUnitErrorDetected StateTimeout "
        "TestBoostErrorDetected"
        " -> TestFinalizing",
        "TestBurning: TestCanceledUser TestTimeUp -> TestSoftStop",
        // The ramp down does not hold back a hard stop.
        "TestSoftStop: StateTimeout SoftStopFinished TestCanceledUser TestCanceledSafety "
        "HVUnitErrorDetected TestBoostErrorDetected -> TestFinalizing",
        "TestFinalizing: TestFinalized StateTimeout -> TransferringToHistory",
        "TransferringToHistory: HistoryReady -> TestFinished",
        "TestFinished: TestResultConfirmed StateTimeout -> Idle",
        "TestFinished: HVUnitErrorDetected -> TestFinished",
        "TestFinished: ExportData -> TransferringTestData",
        "TestFinished: StartNextPhase -> WaitForPhaseConnect",
        "HVUnitError: HVUnitInitialized -> Idle",
        "HVUnitError: HVUnitErrorDetected -> HVUnitError",
        "Updating: HostUpdateFinished -> Idle",
        "Updating: HVUpdateFinished -> Starting",
        "TransferringTestData: DataReady -> TestDataTransferred",
        // Kept for the end of the export (confirmationDuringTheExportIsKept).
        "TransferringTestData: TestResultConfirmed -> ignored",
        "TestDataTransferred: TestResultConfirmed -> Idle",
        "WaitForPhaseConnect: TestCanceledUser -> Idle",
        "WaitForPhaseConnect: HVUnitErrorDetected -> HVUnitError",
        "WaitForPhaseConnect: StartTest -> InitTest",
        "WaitForPhaseConnect: StartNextPhase -> WaitForPhaseConnect",
};

// How each state is reached from power-up.
const QHash<QString, QStringList> kPaths = {
        {"None", {}},
        {"Starting", {"MainsOn"}},
        {"Idle", {"MainsOn", "HVUnitInitialized"}},
        {"InitTest", {"MainsOn", "HVUnitInitialized", "StartTest"}},
        {"WaitHVFree", {"MainsOn", "HVUnitInitialized", "StartTest", "TestInitSuccess"}},
        {"WaitExtEmergOff",
         {"MainsOn", "HVUnitInitialized", "StartTest", "TestInitSuccess", "GotHVFree"}},
        {"WaitConfirmOn",
         {"MainsOn", "HVUnitInitialized", "StartTest", "GotHVFree", "ExtEmergOffClosed"}},
        {"WaitHVOn", {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn"}},
        {"WaitLoadDetect",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive"}},
        {"WaitForEffTestParameters",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive",
          "LoadDetectSuccess"}},
        {"WaitForConfirmation",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive",
          "LoadDetectSuccess", "FrequencyModified"}},
        {"TestReadyToRun",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive",
          "LoadDetectSuccess", "FrequencyUnmodified"}},
        {"TestRunning",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive",
          "LoadDetectSuccess", "FrequencyModified", "UserAck", "TestRun"}},
        {"TestBurning",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive",
          "LoadDetectSuccess", "FrequencyUnmodified", "TestRun", "BreakdownDetected"}},
        {"TestSoftStop",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "HVActive",
          "LoadDetectSuccess", "FrequencyUnmodified", "TestRun", "TestTimeUp"}},
        {"TestFinalizing",
         {"MainsOn", "HVUnitInitialized", "StartTest", "ExtEmergOffClosed", "HVOn", "TestAborted"}},
        {"TransferringToHistory",
         {"MainsOn", "HVUnitInitialized", "StartTest", "TestCanceledUser"}},
        {"TestFinished",
         {"MainsOn", "HVUnitInitialized", "StartTest", "TestCanceledUser", "HistoryReady"}},
        {"HVUnitError", {"MainsOn", "HVUnitInitialized", "HVUnitErrorDetected"}},
        {"Updating", {"MainsOn", "StartUpdate"}},
        {"TransferringTestData",
         {"MainsOn", "HVUnitInitialized", "StartTest", "TestCanceledUser", "HistoryReady",
          "ExportData"}},
        {"TestDataTransferred",
         {"MainsOn", "HVUnitInitialized", "StartTest", "TestCanceledUser", "HistoryReady",
          "ExportData", "DataReady"}},
        {"WaitForPhaseConnect", {"MainsOn", "HVUnitInitialized", "StartNextPhase"}},
};

// Timeout in ms started on entering each state (TestFinished: while the
// device is not remote-controlled).
const QHash<QString, int> kTimeouts = {
        {"WaitHVFree", 10000},          {"WaitExtEmergOff", 10000},
        {"WaitConfirmOn", 10000},       {"WaitHVOn", 25000},
        {"WaitLoadDetect", 45000},      {"WaitForEffTestParameters", 10000},
        {"WaitForConfirmation", 10000}, {"TestReadyToRun", 10000},
        {"TestBurning", 62000},         {"TestSoftStop", 5000},
        {"TestFinalizing", 10000},
};

// These are the states at positions 3 to 16, written out so that isTestActive() is compared with a
// list and not with a second range check. TransferringToHistory still belongs to the test,
// TestFinished no longer does.
const QStringList kTestActiveStates = {
        "InitTest",
        "WaitHVFree",
        "WaitExtEmergOff",
        "WaitConfirmOn",
        "WaitHVOn",
        "WaitLoadDetect",
        "WaitForEffTestParameters",
        "WaitForConfirmation",
        "TestReadyToRun",
        "TestRunning",
        "TestBurning",
        "TestSoftStop",
        "TestFinalizing",
        "TransferringToHistory",
};

// Stands for a pair without a table entry, which the machine must report as an unknown
// combination. It is not a state name, so it cannot be mistaken for a next state.
constexpr const char *kNotInTable = "-";

// A name the tables above do not know is a fault of the test itself: stop the
// program with the name (also in release builds, unlike an assertion).
void requireKnown(const QStringList &names, const QString &name)
{
    // The search is exact and case-sensitive. Without it a misspelt name would give indexOf() -1
    // in the casts below, or a table entry that no lookup ever finds.
    if (!names.contains(name))
        qFatal("Unknown name in the transition table: %s", qPrintable(name));
}
// Stands for a pair that is dropped without the debug line that kNotInTable calls for. Both leave
// the state as it is, so the log is what tells them apart.
constexpr const char *kIgnored = "ignored";

// Flattens the table to one entry per (state, event), so that a line with four events gives four
// entries with the same next state.
QHash<QPair<QString, QString>, QString> parseTransitions()
{
    // The key holds the state first and the event second; expectedNext() must build its key in the
    // same order.
    QHash<QPair<QString, QString>, QString> table;
    // Adjacent string literals join into one entry, so a transition may run over several source
    // lines. The comma ends an entry; without it two transitions would be read as one.
    for (const char *line : kTransitions) {
        // For "Idle: StartTest -> InitTest" the colon is at 4 and the arrow at 16. The state is
        // the text before 4, the next state starts at 18, and the events are the 11 characters
        // from 5 on, blanks included.
        const QString text = QString::fromLatin1(line);
        const int colon = text.indexOf(QLatin1Char(':'));
        const int arrow = text.indexOf(QLatin1String("->"));
        const QString state = text.left(colon).trimmed();
        const QString next = text.mid(arrow + 2).trimmed();
        requireKnown(kStates, state);
        // "ignored" is a permitted target but no state, so it has to pass by the check against the
        // state names.
        if (next != kIgnored)
            requireKnown(kStates, next);
        // Skipping empty parts drops the blanks next to the colon and the arrow, and double blanks
        // where literals were joined. Otherwise an empty event name would reach requireKnown() and
        // stop the program.
        const QStringList events =
                text.mid(colon + 1, arrow - colon - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &event : events) {
            requireKnown(kEvents, event);
            // insert() replaces an existing value, so if a pair were given twice, the later line
            // would count.
            table.insert(qMakePair(state, event), next);
        }
    }
    return table;
}

// The next state of (state, event), kIgnored, or kNotInTable.
QString expectedNext(const QHash<QPair<QString, QString>, QString> &table, const QString &state,
                     const QString &event)
{
    // The position gives an order along the course of a test, which the two control events below
    // use for their ranges. An unknown state would give -1; the callers pass names from kStates.
    const int index = kStates.indexOf(state);
    // A reboot of the unit leads to Starting from every state, None and Starting itself included,
    // so no table line is needed for it.
    if (event == "HVUnitRebootDetected")
        return "Starting";
    // The result depends on the position alone: 0 and 1 are unknown, 2 stays Idle, 3 to 15 end in
    // TestFinalizing, and 16 upwards goes to Idle. TestRunning at 12 thus gives TestFinalizing.
    if (event == "RemoteControlled") {
        if (index <= kStates.indexOf("Starting"))
            return kNotInTable;
        // A takeover during a running test ends it with the HV switched off.
        if (index >= kStates.indexOf("InitTest") && index <= kStates.indexOf("TestFinalizing"))
            return "TestFinalizing";
        // This covers Idle itself and the states from TransferringToHistory on.
        // TransferringToHistory and HVUnitError are left here, whereas a return to local control
        // keeps them.
        return "Idle";
    }
    // Unlike a takeover, this event is known in None and Starting too. The five states listed stay
    // as they are but are still expected to announce a change from the state to itself.
    if (event == "LocalControlled") {
        if (QStringList {"None", "Starting", "Idle", "TransferringToHistory", "HVUnitError"}
                    .contains(state))
            return state;
        if (index >= kStates.indexOf("InitTest") && index <= kStates.indexOf("TestFinalizing"))
            return "TestFinalizing";
        // What is left here are the states after the end of a test, the updating and the wait for
        // a phase: TestFinished, Updating, TransferringTestData, TestDataTransferred and
        // WaitForPhaseConnect.
        return "Idle";
    }
    // The default turns a missing key into kNotInTable. An empty string instead would be neither
    // of the two markers and would be taken for a state.
    return table.value(qMakePair(state, event), kNotInTable);
}

// Turns a name into the enum value at its position, for example "StartUpdate" into 2. names()
// checks that the positions agree with the machine's own names.
eAppEvent toEvent(const QString &name)
{
    // This has to come before the cast, as an unknown name would otherwise be sent to the machine
    // as event -1.
    requireKnown(kEvents, name);
    return static_cast<eAppEvent>(kEvents.indexOf(name));
}

// The counterpart of toEvent() for states; it gives the expected arguments of appStateChanged.
eAppState toState(const QString &name)
{
    requireKnown(kStates, name);
    return static_cast<eAppState>(kStates.indexOf(name));
}

// Feeds the events one after the other by direct calls, so the machine has handled them when this
// returns. It does not check the steps in between: an event that has no effect shows up only in
// the caller's check of the final state.
void drive(Statemachine &machine, const QStringList &events)
{
    for (const QString &name : events)
        machine.receiveAppEvent(toEvent(name));
}

// Finds the counter among the machine's child objects, so the tests can watch and fire it without
// an accessor. The result is null if the counter is no child of the machine, and the callers use
// it without a check.
TimeoutCounter *counterOf(Statemachine &machine)
{
    return machine.findChild<TimeoutCounter *>();
}

// The first remaining time that a counter reports is its whole timeout, less
// what a busy machine may lose between starting the clock and reading it. The
// state timeouts lie at least 2 s apart, so the margin cannot blur them.
bool startedWith(const QVariant &reported, int timeoutMs)
{
    // For 10000 ms this accepts 9501 to 10000, and for 3000 ms 2501 to 3000. The margin is added
    // to the remaining time and not taken from the timeout, which keeps the unsigned arithmetic
    // from wrapping below zero.
    const uint remaining = reported.toUInt();
    return remaining <= uint(timeoutMs) && remaining + 500 > uint(timeoutMs);
}

} // namespace

// Qt Test runs the private slots as tests, after initTestCase(). A slot with the suffix _data
// fills the rows for the test of the same name, which then runs once per row. The object also
// serves as the receiver context of the lambdas, which decides in which thread they run.
class TestStatemachine : public QObject
{
    Q_OBJECT

private slots:
    // What the HV-unit link lets the unit show in each state (bits 1 HV, 2
    // load detection, 6 run) and which new bits make it stop at once: nothing
    // before the unit is armed, the HV from the arming, the run from its
    // command; the faults that end a test in every state of it, a breakdown
    // where it is no planned outcome (the decay's end, the burning), an
    // output offset up to a run that does not burn it (the cosine-rectangular
    // voltage has one), an overload and a polarity fault in the run.
    void hvLinkCourseRules_data()
    {
        // The values streamed into a row must come in the order of these columns and with exactly
        // their types. Hence the masks are unsigned and burn modes are passed as int.
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("burnMode");
        QTest::addColumn<quint32>("allowed");
        QTest::addColumn<quint32>("halting");
        using S = eAppState;
        // Each constant has the bits of the state word that it names, so the expected masks are
        // formed with "or": HV is 0x2, load detection 0x4, run 0x40, and HV with run therefore
        // 0x42.
        const quint32 hv = 1u << 1, load = 1u << 2, run = 1u << 6, offset = 1u << 13;
        const quint32 breakdown = 1u << 8;
        const quint32 inRun = (1u << 5) | (1u << 17); // an overload, a polarity fault
        // The part common to the states of a test, 0xC680. A run with a burn mode adds the two
        // bits of inRun, 0x20020, and so expects 0x2C6A0.
        const quint32 faults = (1u << 7) | (1u << 9) | (1u << 10) | (1u << 14) | (1u << 15);
        const int off = burnmode::Off, burns = burnmode::CurrentLimiter;
        const int vlf = 21, cosRect = 17, decay = 32;
        // Outside a test both masks are empty: no bit is allowed and no new bit triggers a stop,
        // whatever the mode.
        QTest::newRow("idle") << S::Idle << vlf << off << 0u << 0u;
        QTest::newRow("finished") << S::TestFinished << vlf << off << 0u << 0u;
        // Four rows, named by the number of the state, from "before arming 3" to "before arming
        // 6". They use the decay mode to show that its exception for a breakdown does not apply
        // yet.
        for (S state : {S::InitTest, S::WaitHVFree, S::WaitExtEmergOff, S::WaitConfirmOn})
            QTest::addRow("before arming %d", int(state))
                    << state << decay << off << 0u << (faults | breakdown | offset);
        // From here HV and load detection may show. A breakdown still halts the decay test in this
        // state; one state later it no longer does.
        QTest::newRow("wait hv on, decay")
                << S::WaitHVOn << decay << off << (hv | load) << (faults | breakdown | offset);
        // A burn mode is set, yet a breakdown halts: the burn mode matters in the run, not while
        // the load is being detected.
        QTest::newRow("load detection") << S::WaitLoadDetect << vlf << burns << (hv | load)
                                        << (faults | breakdown | offset);
        // For the decay a breakdown drops out of the halting bits from load detection on, while an
        // offset stays in.
        QTest::newRow("load detection, decay")
                << S::WaitLoadDetect << decay << off << (hv | load) << (faults | offset);
        // Load detection is over, so its bit is no longer allowed although the HV stays on.
        QTest::newRow("confirmation")
                << S::WaitForConfirmation << vlf << off << hv << (faults | breakdown | offset);
        // The run bit is allowed one state before TestRunning, so a unit that shows the run before
        // the machine has moved on breaks no rule. The overload and polarity bits are not halting
        // yet.
        QTest::newRow("ready to run")
                << S::TestReadyToRun << vlf << off << (hv | run) << (faults | breakdown | offset);
        QTest::newRow("ready to run, cosine-rectangular")
                << S::TestReadyToRun << cosRect << off << (hv | run) << (faults | breakdown);
        // The plain run has the widest halting mask of the table: the common faults, breakdown,
        // offset, overload and polarity together.
        QTest::newRow("running") << S::TestRunning << vlf << off << (hv | run)
                                 << (faults | breakdown | offset | inRun);
        // The expected masks equal those of the run with the burn mode off, so this burn mode does
        // not exempt a breakdown or an offset. The cast gives the value the type of its column.
        QTest::newRow("running, development burn")
                << S::TestRunning << vlf << int(burnmode::Development) << (hv | run)
                << (faults | breakdown | offset | inRun);
        QTest::newRow("running, cosine-rectangular")
                << S::TestRunning << cosRect << off << (hv | run) << (faults | breakdown | inRun);
        // With this burn mode both the breakdown and the offset leave the mask; the overload and
        // the polarity fault still halt.
        QTest::newRow("running, burn mode")
                << S::TestRunning << vlf << burns << (hv | run) << (faults | inRun);
        // A sheath test's offset is an overload: no burn mode burns it.
        QTest::newRow("running, burn mode, sheath test")
                << S::TestRunning << 20 << burns << (hv | run) << (faults | offset | inRun);
        // The decay loses the breakdown but keeps the offset, unlike the burn mode above, which
        // loses both.
        QTest::newRow("running, decay")
                << S::TestRunning << decay << off << (hv | run) << (faults | offset | inRun);
        // Compare with the next row: in TestBurning the state decides and not the burn mode, so
        // switching the mode off meanwhile must not turn the ongoing burning into a reason to
        // stop.
        QTest::newRow("burning") << S::TestBurning << vlf << burns << (hv | run)
                                 << (faults | inRun);
        QTest::newRow("burning, burn mode since off")
                << S::TestBurning << vlf << off << (hv | run) << (faults | inRun);
        // A breakdown halts again in the ramp down even with the burn mode set, while offset,
        // overload and polarity fault no longer do.
        QTest::newRow("soft stop")
                << S::TestSoftStop << vlf << burns << (hv | run) << (faults | breakdown);
        // The smallest halting mask that is not empty: the decay takes out the breakdown and the
        // ramp down takes out the rest, which leaves the common faults.
        QTest::newRow("soft stop, decay")
                << S::TestSoftStop << decay << off << (hv | run) << faults;
        // All three course bits are allowed here, load detection included, as the test may have
        // been ended in any state from the arming on and its bits may still be showing.
        QTest::newRow("finalizing")
                << S::TestFinalizing << vlf << off << (hv | load | run) << (faults | breakdown);
        // The same bits may still show, but none of them or of the faults triggers a stop any
        // more.
        QTest::newRow("to the history")
                << S::TransferringToHistory << vlf << off << (hv | load | run) << 0u;
    }
    void hvLinkCourseRules()
    {
        QFETCH(eAppState, state);
        QFETCH(int, mode);
        QFETCH(int, burnMode);
        QFETCH(quint32, allowed);
        QFETCH(quint32, halting);
        // The allowed bits follow from the state alone, whereas the halting bits also need the
        // test mode and the burn mode. The comparison is of whole masks, so one bit too many fails
        // like a missing one.
        QCOMPARE(allowedHVBits(state), allowed);
        QCOMPARE(haltingEdges(state, mode, burnMode), halting);
    }

    // Every way a test ends reaches the unit through the one immediate stop:
    // besides the stops asked for, a state's time-out and the end of a
    // client's control stop the unit in each state of a test, fully (the
    // soft stop only for the operator's cancel of a run); outside a test,
    // and once its end is on its way, nothing is stopped again.
    void directStopOfEveryEnd_data()
    {
        QTest::addColumn<eAppEvent>("event");
        QTest::addColumn<eAppState>("state");
        // The expected return value: 0 is the full stop, 1 the soft stop and -1 no stop at all.
        QTest::addColumn<int>("how");
        using E = eAppEvent;
        using S = eAppState;
        // The two events must give the same answers, so they share the rows: nine states of a test
        // that stop and five that do not, for each event.
        for (E event : {E::StateTimeout, E::LocalControlled}) {
            const QString name = appEventName(int(event));
            for (S state : {S::InitTest, S::WaitConfirmOn, S::WaitHVOn, S::WaitLoadDetect,
                            S::WaitForConfirmation, S::TestReadyToRun, S::TestRunning,
                            S::TestBurning, S::TestSoftStop})
                QTest::addRow("%s in %s", qPrintable(name), qPrintable(appStateName(int(state))))
                        << event << state << 0;
            // TestFinalizing is the case to watch: it is part of a test and has a timeout of its
            // own, but its stop has already been given, so the timeout gives none.
            for (S state : {S::Idle, S::TestFinalizing, S::TransferringToHistory, S::TestFinished,
                            S::HVUnitError})
                QTest::addRow("%s in %s", qPrintable(name), qPrintable(appStateName(int(state))))
                        << event << state << -1;
        }
        // This row and the next differ in the event alone. In the same running test the operator's
        // cancel gives 1 and the client's abort gives 0.
        QTest::newRow("operator's cancel of a run") << E::TestCanceledUser << S::TestRunning << 1;
        QTest::newRow("client's abort of a run") << E::TestAborted << S::TestRunning << 0;
        // An event that moves the test forward must not be taken for an end, even in a state in
        // which a timeout would stop the unit.
        QTest::newRow("a step of the course") << E::HVActive << S::WaitHVOn << -1;
    }
    void directStopOfEveryEnd()
    {
        QFETCH(eAppEvent, event);
        QFETCH(eAppState, state);
        QFETCH(int, how);
        // The function takes the state first, though the columns list the event first. It needs no
        // machine, so the rule is tested apart from any transition.
        QCOMPARE(directHVStop(state, event), how);
    }

    void initTestCase();
    void names();
    void pathsReachTheirStates();
    void everyStateEventPair();
    void remoteTakeoverEndsRunningTest();
    void remoteInNoneOrStartingIsUnknown();
    void localControlledKeepsStateButAnnounces();
    void confirmationDuringTheExportIsKept();
    void idleOnlyWithHVOffConfirmed_data();
    void idleOnlyWithHVOffConfirmed();
    void idleWaitsForHVOffAtTheEndOfATest_data();
    void idleWaitsForHVOffAtTheEndOfATest();
    void timeoutFeedsStateTimeout_data();
    void timeoutFeedsStateTimeout();
    void finishedTimesOutOnlyWhenRemote();
    void outOfRangeEventIsUnknown();
    void runsInItsOwnThread();
    void singleton();
};

// Runs before the other tests, so the log capture exists before the first machine writes a line.
void TestStatemachine::initTestCase()
{
    LogCapture::instance();
}

// Secures the ground for toEvent() and toState(): if the lists had another order than the enums,
// the casts would send other events than the tables name.
void TestStatemachine::names()
{
    // A state added to the enum but not to the list fails here, before the sweep could pass
    // without covering it.
    QCOMPARE(kStates.size(), AppStateCount);
    // One more than the number of events because the list also holds "Count": 37 events make 38
    // names.
    QCOMPARE(kEvents.size(), AppEventCount + 1);
    for (int i = 0; i < kStates.size(); ++i)
        QCOMPARE(appStateName(i), kStates.at(i));
    for (int i = 0; i < kEvents.size(); ++i)
        QCOMPARE(appEventName(i), kEvents.at(i));
    // The states end at 22, so 23 is the first number without a name. For the events it is 38,
    // because 37 still has the name "Count". The number itself is kept in the text, and a negative
    // one must not index anything.
    QCOMPARE(appStateName(23), QStringLiteral("UNKNOWN (23)"));
    QCOMPARE(appStateName(-1), QStringLiteral("UNKNOWN (-1)"));
    QCOMPARE(appEventName(38), QStringLiteral("UNKNOWN (38)"));
    // This call passes the enum and not an int, so it covers the other way of calling the
    // function.
    QCOMPARE(appEventName(eAppEvent::StateTimeout), QStringLiteral("StateTimeout"));
}

// Proves kPaths before the other tests rely on it, and isTestActive() in each state along with it.
void TestStatemachine::pathsReachTheirStates()
{
    for (const QString &name : kStates) {
        Statemachine machine;
        // "None" has an empty path, so its machine gets no event and shows the state of a new one.
        // A state missing from kPaths would also give an empty path and then fail the comparison
        // below.
        drive(machine, kPaths.value(name));
        QCOMPARE(appStateName(machine.currentState()), name);
        QCOMPARE(machine.isTestActive(), kTestActiveStates.contains(name));
    }
}

// Checks all 23 times 38, that is 874 pairs, and for each the state, the three signals, the
// counter and the log. Most pairs have no table line, so this also catches a transition that the
// machine makes but the table does not know.
void TestStatemachine::everyStateEventPair()
{
    const auto table = parseTransitions();
    LogCapture &log = LogCapture::instance();
    for (const QString &from : kStates) {
        for (const QString &ev : kEvents) {
            const QString pair = from + " + " + ev;
            // A new machine for each pair keeps the pairs apart: the remote flag, a kept
            // confirmation or a running counter from one pair would change the outcome of the
            // next. No HV-off check is set on it, so the changes into Idle happen at once.
            Statemachine machine;
            drive(machine, kPaths.value(from));
            QCOMPARE(appStateName(machine.currentState()), from);
            // The path has written lines of its own. They have to go, since the comparison below
            // expects exactly the lines of one event.
            log.clear();

            // The spies are created after the path has been driven, so they count the signals of
            // the tested event alone.
            QSignalSpy changed(&machine, &Statemachine::appStateChanged);
            QSignalSpy remote(&machine, &Statemachine::RemoteControlled);
            QSignalSpy timeouts(&machine, &Statemachine::updateTimeoutTime);
            machine.receiveAppEvent(toEvent(ev));
            // The lines are read only after sync() has succeeded; an incomplete log would look
            // like a missing or an ignored event.
            QVERIFY(log.sync());
            const QStringList lines = log.lines(QStringLiteral("Statemachine"));

            const QString next = expectedNext(table, from, ev);
            // Both markers mean that nothing happens outwardly: no change, no change of control
            // and no timeout announced. They differ in the log alone.
            if (next == kNotInTable || next == kIgnored) {
                QVERIFY2(changed.isEmpty(), qPrintable(pair));
                QVERIFY2(remote.isEmpty(), qPrintable(pair));
                QVERIFY2(timeouts.isEmpty(), qPrintable(pair));
                QCOMPARE(appStateName(machine.currentState()), from);
                // Idle with UserAck, for example, must log "Unknown combination: 'Idle' UserAck",
                // while TransferringTestData with TestResultConfirmed must log nothing.
                const QStringList expectedLines =
                        next == kIgnored
                                ? QStringList()
                                : QStringList {QStringLiteral("8 DBG Statemachine::receiveAppEvent "
                                                              "Unknown combination: '%1' %2")
                                                       .arg(from, ev)};
                // A failing check leaves the whole sweep and not just this pair, so the message
                // has to carry the pair and the lines found.
                QVERIFY2(lines == expectedLines, qPrintable(pair + ": " + lines.join(" | ")));
                continue;
            }

            // A transition to the same state, such as Starting with HVInitError, must also
            // announce exactly one change.
            QVERIFY2(changed.count() == 1, qPrintable(pair));
            QCOMPARE(changed.at(0).at(0).value<eAppState>(), toState(from));
            QCOMPARE(changed.at(0).at(1).value<eAppState>(), toState(next));
            QCOMPARE(appStateName(machine.currentState()), next);
            QVERIFY2(machine.isTestActive() == kTestActiveStates.contains(next), qPrintable(pair));

            // A state without an entry gives 0 and so means that no timeout is expected.
            // TestFinished is missing from the hash because the machines here enter it without
            // remote control.
            const int timeout = kTimeouts.value(next, 0);
            if (timeout > 0) {
                // The timeout must be announced once on entry, also when the state is entered from
                // itself as in WaitConfirmOn with ExtEmergOffClosed. The counter has to be running
                // in addition, as the signal alone would not end the state.
                QVERIFY2(timeouts.count() == 1, qPrintable(pair));
                QVERIFY2(startedWith(timeouts.at(0).at(0), timeout), qPrintable(pair));
                QVERIFY(counterOf(machine)->isActive());
            } else {
                // Entering a state without a timeout must stop the counter of the state before.
                // After TestReadyToRun with TestRun, its 10 s would otherwise end the running
                // test.
                QVERIFY2(timeouts.isEmpty(), qPrintable(pair));
                QVERIFY2(!counterOf(machine)->isActive(), qPrintable(pair));
            }

            // The signal carries true for remote and false for local control. It is expected even
            // where the state stays the same, as in Idle.
            if (ev == "RemoteControlled" || ev == "LocalControlled") {
                QVERIFY2(remote.count() == 1, qPrintable(pair));
                QCOMPARE(remote.at(0).at(0).toBool(), ev == "RemoteControlled");
            } else {
                QVERIFY2(remote.isEmpty(), qPrintable(pair));
            }

            // Exactly one line is allowed for a change, with old state, event and next state. An
            // additional "Unknown combination" line would fail here as well.
            QVERIFY2(lines == QStringList {QStringLiteral(
                                                   "7 METHOD Statemachine::setApplicationState "
                                                   "Change state: '%1' ----%2----> '%3'")
                                                   .arg(from, ev, next)},
                     qPrintable(pair + ": " + lines.join(" | ")));
        }
    }
}

// The sweep counts the signals of a takeover; this test checks their order and then follows the
// test to its end.
void TestStatemachine::remoteTakeoverEndsRunningTest()
{
    Statemachine machine;
    drive(machine, kPaths.value("TestRunning"));
    // Both lambdas append to this one list, which makes the order visible. Two separate spies
    // would not show which signal came first.
    QStringList order;
    connect(&machine, &Statemachine::RemoteControlled, this,
            [&](bool on) { order << QStringLiteral("remote %1").arg(on); });
    connect(&machine, &Statemachine::appStateChanged, this, [&](eAppState from, eAppState to) {
        order << QStringLiteral("changed %1 %2").arg(appStateName(from), appStateName(to));
    });

    machine.receiveAppEvent(eAppEvent::RemoteControlled);
    // The change of control is announced before the change of state, so a receiver of the second
    // signal already knows who is in control.
    QCOMPARE(order, (QStringList {"remote 1", "changed TestRunning TestFinalizing"}));
    // Still a test until the HV is off and the data are stored.
    QVERIFY(machine.isTestActive());
    // TestFinalizing runs under its own timeout of 10 s, so a missing TestFinalized cannot hold
    // the machine there for good.
    QVERIFY(counterOf(machine)->isActive());

    // TestFinalized leads to TransferringToHistory, which still counts as the test; HistoryReady
    // then ends it.
    drive(machine, {"TestFinalized", "HistoryReady"});
    QCOMPARE(machine.currentState(), eAppState::TestFinished);
    QVERIFY(!machine.isTestActive());
}

// An unknown takeover must leave no trace. The missing signal shows part of that; the remote flag
// cannot be read here and is tested by its effect later on.
void TestStatemachine::remoteInNoneOrStartingIsUnknown()
{
    for (const QString &from : {QStringLiteral("None"), QStringLiteral("Starting")}) {
        // One list of events below serves both starting points: for the machine that is already in
        // Starting, the second MainsOn is an unknown combination and changes nothing.
        Statemachine machine;
        drive(machine, kPaths.value(from));
        QSignalSpy remote(&machine, &Statemachine::RemoteControlled);
        machine.receiveAppEvent(eAppEvent::RemoteControlled);
        QVERIFY(remote.isEmpty());
        // The flag stayed clear: a test that then finishes has no timeout.
        drive(machine,
              {"MainsOn", "HVUnitInitialized", "StartTest", "TestCanceledUser", "HistoryReady"});
        QCOMPARE(machine.currentState(), eAppState::TestFinished);
        // With the flag set, entering TestFinished would have started its timeout, as
        // finishedTimesOutOnlyWhenRemote() shows.
        QVERIFY(!counterOf(machine)->isActive());
    }
}

// The operator's confirmation while the test is written to the stick takes
// effect once the export is done; one given in an earlier test does not.
void TestStatemachine::confirmationDuringTheExportIsKept()
{
    Statemachine machine;
    drive(machine, kPaths.value("TestFinished"));
    // The confirmation arrives during the export. The state must not change, or the export would
    // be left half way; the machine keeps the confirmation inside.
    drive(machine, {"ExportData", "TestResultConfirmed"});
    QCOMPARE(machine.currentState(), eAppState::TransferringTestData);
    // The spy starts after the confirmation, so the two changes counted below both come from
    // DataReady.
    QSignalSpy changed(&machine, &Statemachine::appStateChanged);
    // This single event causes both changes: first to TestDataTransferred and then, through the
    // kept confirmation, on to Idle within the same call.
    drive(machine, {"DataReady"});
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(1).value<eAppState>(), eAppState::TestDataTransferred);
    QCOMPARE(changed.at(1).at(1).value<eAppState>(), eAppState::Idle);

    // Without a confirmation the device waits for one, and a confirmation
    // kept in an earlier export is gone.
    drive(machine, {"StartTest", "TestCanceledUser", "HistoryReady", "ExportData", "DataReady"});
    // The second test starts in Idle on the same machine, which is what makes a leftover
    // confirmation visible: with it, DataReady would have led on to Idle.
    QCOMPARE(machine.currentState(), eAppState::TestDataTransferred);
    drive(machine, {"TestResultConfirmed"});
    QCOMPARE(machine.currentState(), eAppState::Idle);
}

// The rows combine an event that leads to Idle by the table with the unit's answer, and state
// where the change ends.
void TestStatemachine::idleOnlyWithHVOffConfirmed_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("confirmed");
    // Empty: the change is dropped, nothing is announced.
    QTest::addColumn<QString>("to");

    // The end of a test reaches Idle only over a unit that holds no HV.
    QTest::newRow("finished, timeout") << "TestFinished"
                                       << "StateTimeout" << false << "HVUnitError";
    // The same event with both answers: without the confirmation it leads to HVUnitError, with it
    // to Idle.
    QTest::newRow("finished, confirmed") << "TestFinished"
                                         << "TestResultConfirmed" << false << "HVUnitError";
    QTest::newRow("finished, unit off") << "TestFinished"
                                        << "TestResultConfirmed" << true << "Idle";
    // A change of control leads from TestFinished to Idle too, so it must not be a way around the
    // check; the same goes for the takeover in the next row.
    QTest::newRow("finished, control back") << "TestFinished"
                                            << "LocalControlled" << false << "HVUnitError";
    QTest::newRow("finished, takeover") << "TestFinished"
                                        << "RemoteControlled" << false << "HVUnitError";
    QTest::newRow("exported, confirmed") << "TestDataTransferred"
                                         << "TestResultConfirmed" << false << "HVUnitError";
    // This leads to Idle without passing the end of a test. The unit is to be armed next in this
    // state, so its timeout is checked as well.
    QTest::newRow("armed, timeout") << "WaitConfirmOn"
                                    << "StateTimeout" << false << "HVUnitError";
    // Out of the error only once the unit says so.
    QTest::newRow("error, unit back") << "HVUnitError"
                                      << "HVUnitInitialized" << false << "";
    // Together with the row before it shows that HVUnitInitialized is not enough by itself to
    // leave the error.
    QTest::newRow("error, unit off") << "HVUnitError"
                                     << "HVUnitInitialized" << true << "Idle";
    // The start-up and the phases of a step test judge the unit themselves.
    QTest::newRow("start-up") << "Starting"
                              << "HVUnitInitialized" << false << "Idle";
    QTest::newRow("phase cancelled") << "WaitForPhaseConnect"
                                     << "TestCanceledUser" << false << "Idle";
}

// With the unit's confirmation answering `confirmed`, the event leads from
// `from` to `to`.
void TestStatemachine::idleOnlyWithHVOffConfirmed()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(bool, confirmed);
    QFETCH(QString, to);
    Statemachine machine;
    drive(machine, kPaths.value(from));
    QCOMPARE(appStateName(machine.currentState()), from);
    // The answer is a plain yes or no, so the event is decided at once; the judge in the next test
    // can also answer that the confirmation is awaited. It is set after the path, so it meets just
    // the event under test.
    machine.setHVOffConfirmed([confirmed] { return confirmed; });
    QSignalSpy changed(&machine, &Statemachine::appStateChanged);

    machine.receiveAppEvent(toEvent(event));
    // Out of HVUnitError a refusal would lead to the same state again, so the event is dropped
    // without a signal.
    if (to.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(appStateName(machine.currentState()), from);
        return;
    }
    // A refused change is one change, straight to HVUnitError. Idle must not be announced in
    // between, as receivers would take the unit for ready.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(appStateName(changed.at(0).at(1).value<eAppState>()), to);
    QCOMPARE(appStateName(machine.currentState()), to);
    QVERIFY(!machine.isTestActive());
}

// Each row starts the wait with an event and says what happens during it, where it ends and which
// reason the log must give.
void TestStatemachine::idleWaitsForHVOffAtTheEndOfATest_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    // What the link reports while the change waits: the confirmation, a
    // word with HV, nothing new; or the course moves on meanwhile.
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("logged"); // empty: nothing refused

    // The first three rows end the wait in the same way but start it from two states and by two
    // events, as each of these ways into Idle has to wait.
    QTest::newRow("confirmed while waiting") << "TestFinished"
                                             << "TestResultConfirmed"
                                             << "confirmed"
                                             << "Idle"
                                             << "";
    QTest::newRow("exported, confirmed while waiting") << "TestDataTransferred"
                                                       << "TestResultConfirmed"
                                                       << "confirmed"
                                                       << "Idle"
                                                       << "";
    // The event is sent by hand. The path sets no remote control, so no counter is running that
    // could send it a second time.
    QTest::newRow("remote time-out, confirmed while waiting") << "TestFinished"
                                                              << "StateTimeout"
                                                              << "confirmed"
                                                              << "Idle"
                                                              << "";
    // The three refusals end in the same state. The logged reason is what separates HV still
    // shown, a link that has given up and a link with nothing new to say.
    QTest::newRow("HV shown to the end of the bound") << "TestFinished"
                                                      << "TestResultConfirmed"
                                                      << "hv"
                                                      << "HVUnitError"
                                                      << "the HV unit still shows HV after";
    QTest::newRow("the link gives up") << "TestFinished"
                                       << "TestResultConfirmed"
                                       << "down"
                                       << "HVUnitError"
                                       << "the HV unit does not answer";
    QTest::newRow("no fresh word within the bound")
            << "TestFinished"
            << "TestResultConfirmed"
            << "nothing"
            << "HVUnitError"
            << "no fresh state word of the HV unit confirmed HV off within";
    // The operator asks for the export while Idle is pending. The export wins and the pending
    // change must lapse, or the machine would go to Idle in the middle of the transfer.
    QTest::newRow("export asked for meanwhile") << "TestFinished"
                                                << "TestResultConfirmed"
                                                << "export"
                                                << "TransferringTestData"
                                                << "";
}

// At the end of a test a change into Idle while the unit shows no HV but
// the link has not confirmed HV off yet waits, in the state it came from,
// for the confirmation within the bound; it is refused (HVUnitError) on a
// word with HV at once or once the bound has passed, saying which.
void TestStatemachine::idleWaitsForHVOffAtTheEndOfATest()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(QString, then);
    QFETCH(QString, to);
    QFETCH(QString, logged);
    // Short enough for a test, yet long enough for the checks directly after the event to run
    // while the change is still pending.
    constexpr int kBoundMs = 400;
    Statemachine machine;
    drive(machine, kPaths.value(from));
    // Holds the judge's present answer as a number. The lambda reads it anew on each call, so the
    // test changes what the machine sees by storing another value.
    std::atomic<int> view {int(Statemachine::HVOff::Awaited)};
    machine.setHVOffJudge([&view] { return Statemachine::HVOff(view.load()); });
    machine.setHVOffWaitMs(kBoundMs);
    QSignalSpy changed(&machine, &Statemachine::appStateChanged);
    LogCapture::instance().clear();

    // The clock starts before the event, so the time measured includes the whole wait and cannot
    // come out shorter than it.
    QElapsedTimer waited;
    waited.start();
    machine.receiveAppEvent(toEvent(event));
    // Nothing may have happened yet: no signal, the old state, and a pending change that can be
    // asked for. These must be checked before the event loop runs again.
    QCOMPARE(changed.count(), 0);
    QVERIFY(machine.isIdlePending());
    QCOMPARE(appStateName(machine.currentState()), from);
    // Asked again while it waits: still one change, once.
    machine.receiveAppEvent(toEvent(event));
    QCOMPARE(changed.count(), 0);

    // "nothing" has no branch: the answer stays at Awaited until the bound has passed. "export"
    // acts through an event and not through the judge.
    if (then == QLatin1String("confirmed"))
        view = int(Statemachine::HVOff::Confirmed);
    else if (then == QLatin1String("hv"))
        view = int(Statemachine::HVOff::HVShown);
    else if (then == QLatin1String("down"))
        view = int(Statemachine::HVOff::LinkDown);
    else if (then == QLatin1String("export"))
        machine.receiveAppEvent(eAppEvent::ExportData);
    // The macro runs the event loop while it waits, and that is what lets the machine notice the
    // new answer or the end of the bound. The 10 s are a limit for a failing test.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 10000);
    QCOMPARE(appStateName(machine.currentState()), to);
    QVERIFY(!machine.isIdlePending());
    // These two rows must use up the full 400 ms. The others may end sooner and have no lower
    // limit.
    if (then == QLatin1String("nothing") || then == QLatin1String("hv"))
        QVERIFY2(waited.elapsed() >= kBoundMs, qPrintable(QString::number(waited.elapsed())));
    // Without a refusal no line with "No Idle on" may appear; with one, the line must give the
    // reason of this row and not just any.
    if (logged.isEmpty())
        QVERIFY(!LogCapture::instance().contains(QStringLiteral("No Idle on")));
    else
        QVERIFY(LogCapture::instance().contains(logged));
}

// TransferringToHistory is the one state of a test that a return to local control leaves alone, so
// the storing of the data goes on.
void TestStatemachine::localControlledKeepsStateButAnnounces()
{
    Statemachine machine;
    drive(machine, kPaths.value("TransferringToHistory"));
    QSignalSpy changed(&machine, &Statemachine::appStateChanged);
    machine.receiveAppEvent(eAppEvent::LocalControlled);
    // Old and new state are equal, yet the signal must come, so a receiver cannot take it as proof
    // that the state differs.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<eAppState>(), eAppState::TransferringToHistory);
    QCOMPARE(changed.at(0).at(1).value<eAppState>(), eAppState::TransferringToHistory);
    QVERIFY(!counterOf(machine)->isActive());
}

// The rows are the eleven states of kTimeouts. Up to WaitConfirmOn a timeout leads to Idle; from
// WaitHVOn on it leads to TestFinalizing, and from there to the history.
void TestStatemachine::timeoutFeedsStateTimeout_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("WaitHVFree") << "WaitHVFree"
                                << "Idle";
    QTest::newRow("WaitExtEmergOff") << "WaitExtEmergOff"
                                     << "Idle";
    QTest::newRow("WaitConfirmOn") << "WaitConfirmOn"
                                   << "Idle";
    QTest::newRow("WaitHVOn") << "WaitHVOn"
                              << "TestFinalizing";
    QTest::newRow("WaitLoadDetect") << "WaitLoadDetect"
                                    << "TestFinalizing";
    QTest::newRow("WaitForEffTestParameters") << "WaitForEffTestParameters"
                                              << "TestFinalizing";
    QTest::newRow("WaitForConfirmation") << "WaitForConfirmation"
                                         << "TestFinalizing";
    QTest::newRow("TestReadyToRun") << "TestReadyToRun"
                                    << "TestFinalizing";
    QTest::newRow("TestBurning") << "TestBurning"
                                 << "TestFinalizing";
    QTest::newRow("TestSoftStop") << "TestSoftStop"
                                  << "TestFinalizing";
    QTest::newRow("TestFinalizing") << "TestFinalizing"
                                    << "TransferringToHistory";
}

void TestStatemachine::timeoutFeedsStateTimeout()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    Statemachine machine;
    drive(machine, kPaths.value(from));
    // Firing the counter proves something only if entering the state has really started it.
    QVERIFY(counterOf(machine)->isActive());
    LogCapture::instance().clear();

    // Shared by both lambdas, so that it records which of the two signals comes first.
    QStringList order;
    connect(&machine, &Statemachine::stateTimeout, this,
            [&](eAppState s) { order << QStringLiteral("timeout %1").arg(appStateName(s)); });
    connect(&machine, &Statemachine::appStateChanged, this, [&](eAppState f, eAppState t) {
        order << QStringLiteral("changed %1 %2").arg(appStateName(f), appStateName(t));
    });

    // The counter's end, without waiting for it.
    emit counterOf(machine)->timeout();

    // stateTimeout comes first and carries the state that timed out; the transition follows. A
    // receiver can thus act for the old state before it is left.
    QCOMPARE(order, (QStringList {"timeout " + from, "changed " + from + " " + to}));
    QVERIFY(LogCapture::instance().sync());
    // One line, with StateTimeout as the event: the timeout takes the same way through the machine
    // as an event from outside.
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("Statemachine")),
             QStringList {
                     QStringLiteral("7 METHOD Statemachine::setApplicationState Change state: '%1' "
                                    "----StateTimeout----> '%2'")
                             .arg(from, to)});
}

// Tests the one timeout that depends on who is in control, and lets the counter really run down
// once.
void TestStatemachine::finishedTimesOutOnlyWhenRemote()
{
    Statemachine machine;
    // The takeover in Idle keeps the state but sets the remote flag. The cancel in InitTest then
    // leads straight to TransferringToHistory, one step before the state of interest.
    drive(machine,
          {"MainsOn", "HVUnitInitialized", "RemoteControlled", "StartTest", "TestCanceledUser"});
    QSignalSpy timeouts(&machine, &Statemachine::updateTimeoutTime);
    QSignalSpy stateTimeout(&machine, &Statemachine::stateTimeout);
    QSignalSpy changed(&machine, &Statemachine::appStateChanged);
    machine.receiveAppEvent(eAppEvent::HistoryReady);
    QCOMPARE(machine.currentState(), eAppState::TestFinished);
    // Read before the event loop runs, so this is the announcement made on entry and not a later
    // one of the running counter.
    QCOMPARE(timeouts.count(), 1);
    QVERIFY(startedWith(timeouts.at(0).at(0), 3000));

    // The real counter runs down and the machine returns to Idle by itself.
    QTRY_COMPARE_WITH_TIMEOUT(machine.currentState(), eAppState::Idle, 15000);
    // The timeout is reported once and for TestFinished. The last change is looked at because the
    // spy also holds the one into TestFinished.
    QCOMPARE(stateTimeout.count(), 1);
    QCOMPARE(stateTimeout.at(0).at(0).value<eAppState>(), eAppState::TestFinished);
    QCOMPARE(changed.last().at(0).value<eAppState>(), eAppState::TestFinished);
    QCOMPARE(changed.last().at(1).value<eAppState>(), eAppState::Idle);
    QVERIFY(!counterOf(machine)->isActive());

    // Back under local control the same end has no timeout.
    drive(machine, {"LocalControlled", "StartTest", "TestCanceledUser", "HistoryReady"});
    // Same machine and same end of a test, but LocalControlled in Idle has cleared the flag, so
    // the result waits for the operator without a limit.
    QCOMPARE(machine.currentState(), eAppState::TestFinished);
    QVERIFY(!counterOf(machine)->isActive());
}

void TestStatemachine::outOfRangeEventIsUnknown()
{
    Statemachine machine;
    // Starting is chosen because StartUpdate is valid here and would lead to Updating, so an event
    // mistaken for it would show as a change.
    drive(machine, kPaths.value("Starting"));
    LogCapture::instance().clear();
    QSignalSpy changed(&machine, &Statemachine::appStateChanged);
    // 258 would alias StartUpdate (2) if only its low byte were looked at.
    machine.receiveAppEvent(static_cast<eAppEvent>(258));
    // A negative number must not reach a table lookup either; as a huge unsigned or a negative
    // index it would read outside the table.
    machine.receiveAppEvent(static_cast<eAppEvent>(-1));
    QVERIFY(changed.isEmpty());
    QCOMPARE(machine.currentState(), eAppState::Starting);
    QVERIFY(LogCapture::instance().sync());
    // Both numbers are logged in full, so the log shows the value that was sent and not a
    // shortened one.
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("Statemachine")),
             (QStringList {"8 DBG Statemachine::receiveAppEvent Unknown combination: 'Starting' "
                           "UNKNOWN (258)",
                           "8 DBG Statemachine::receiveAppEvent Unknown combination: 'Starting' "
                           "UNKNOWN (-1)"}));
}

// Runs the machine in another thread, sends it events through that thread's queue and reads it
// from here.
void TestStatemachine::runsInItsOwnThread()
{
    QThread thread;
    thread.setObjectName(QStringLiteral("DMThread"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // It therefore has to be deleted by hand below.
    auto *machine = new Statemachine;
    // The children move along with their parent, so the counter runs in the new thread too.
    machine->moveToThread(&thread);
    thread.start();

    // Received queued in this thread (a QSignalSpy would be filled from the
    // machine's thread while this one reads it).
    QList<eAppState> entered;
    QList<uint> remaining;
    // The receiver context lives in this thread and the signal comes from the other, so Qt queues
    // the call and the lists are touched by this thread alone.
    connect(machine, &Statemachine::appStateChanged, this,
            [&](eAppState, eAppState to) { entered << to; });
    connect(machine, &Statemachine::updateTimeoutTime, this, [&](uint ms) { remaining << ms; });
    // Four valid steps from power-up to WaitHVFree, which is the first state on this path with a
    // timeout.
    for (eAppEvent e : {eAppEvent::MainsOn, eAppEvent::HVUnitInitialized, eAppEvent::StartTest,
                        eAppEvent::TestInitSuccess}) {
        // Queued calls from one thread are handled in the order they were posted. The slot is
        // found by its name at run time, hence the check that the call could be made at all.
        QVERIFY(QMetaObject::invokeMethod(machine, "receiveAppEvent", Qt::QueuedConnection,
                                          Q_ARG(eAppEvent, e)));
    }
    // Read from this thread while the machine's own thread writes.
    QTRY_VERIFY_WITH_TIMEOUT(machine->isTestActive(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(entered.size(), 4, 10000);
    // The order must be the order of the events, with none lost or handled twice.
    QCOMPARE(entered, (QList<eAppState> {eAppState::Starting, eAppState::Idle, eAppState::InitTest,
                                         eAppState::WaitHVFree}));
    QTRY_VERIFY_WITH_TIMEOUT(!remaining.isEmpty(), 10000);
    // The first value is used, as later ones may be lower because the counter is running. 10000
    // belongs to WaitHVFree.
    QVERIFY(startedWith(remaining.first(), 10000));

    // The machine is deleted in its own thread, where its timers live; Qt does not allow them to
    // be stopped from another. The blocking call needs the thread's event loop, so it must come
    // before quit().
    QVERIFY(QMetaObject::invokeMethod(
            machine, [machine] { delete machine; }, Qt::BlockingQueuedConnection));
    thread.quit();
    // The thread has to have ended before the QThread object goes out of scope, as destroying a
    // running one aborts the program.
    QVERIFY(thread.wait(10000));
    // Deliver what is still queued while the lists above are alive.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Checks that the shared instance is one and the same object and that machines created directly
// have a state of their own.
void TestStatemachine::singleton()
{
    Statemachine *first = ISingleton<Statemachine>::instance();
    QVERIFY(first);
    QCOMPARE(ISingleton<Statemachine>::instance(), first);
    // The shared machine is still in None because the other tests work on machines of their own. A
    // test that drove it would make this one fail.
    QCOMPARE(first->currentState(), eAppState::None);

    // Fresh machines for tests are independent of the system's one.
    Statemachine own;
    own.receiveAppEvent(eAppEvent::MainsOn);
    QCOMPARE(own.currentState(), eAppState::Starting);
    // The event sent to the second machine must not show in the first, so no state may be kept in
    // static data.
    QCOMPARE(first->currentState(), eAppState::None);
}

// Makes a main() with an event loop but no GUI, which the timers and queued calls need. The moc
// file is included after the class because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestStatemachine)
#include "tst_statemachine.moc"
