#pragma once

#include "AppState.h"

// The data model's numbering rules: which test result an application event,
// a state timeout or a remote takeover sets, and which stored result keeps a
// new one out. Free of the data model: the facts a rule reads are passed in,
// and DataModell applies the answers.
namespace resultrules {

// The answer of a rule that sets no result: the stored one stays.
constexpr int KeepResult = -1;

// What the event rules read.
struct EventFacts
{
    int safetyElements = 0; // bit n set while element n of the chain is closed
    int operatingMode = 0;
    // The nominal voltage was reported during the load detection, reached at
    // least once while the test ran, and the HV unit now says it is not held
    // (state-word bit 13).
    bool nominalAtLoadDetection = false;
    bool nominalReachedOnce = false;
    bool nominalNotHeld = false;
};

// The result the event sets before the state machine sees it, or KeepResult.
int eventResult(eAppEvent event, const EventFacts &facts);
// Whether an event's result counts in the state: only while a test is under
// way and not yet ending (from its set-up to the soft stop), or between the
// phases of a step test, where a cancel ends the series. A cancel, an abort
// or an opening that comes after the test has ended (a client's late STOP,
// an element opened in Idle) names no result: the ended test keeps its own,
// logged once, and the next test begins with none.
bool eventResultCounts(eAppState state);

// What a state's timeout does.
struct TimeoutRule
{
    int result = 0;                // KeepResult: the result stays
    const char *warning = nullptr; // logged at level WARN; null: nothing logged
    bool hvStartFailed = false;    // the HV generators did not start: counted,
                                   // and a unit's HV source asked for its state
};

TimeoutRule timeoutRule(eAppState state);

// The result set when the device becomes remote-controlled (KeepResult for
// none): outside a test the last result is cleared; a test under way ends as
// cancelled by an operator unless it already has its result.
int remoteTakeoverResult(bool testUnderWay, int current);
// The result set when control goes back from a remote client to the panel
// (KeepResult for none): a test under way ends as cancelled by an operator
// unless it already has its result.
int controlEndedResult(bool testUnderWay, int current);

// Whether the change of state ends a test: from it on the test's result is
// fixed (the end's own cause set it just before) and later events only read
// it, until releasesResult.
bool fixesResult(eAppState from, eAppState to);
// Whether entering the state lets a fixed result go: the device is out of
// the test's course (idle, starting, a unit error, an update, the next
// phase), where the next test sets its own.
bool releasesResult(eAppState to);

// Whether the stored result `current` keeps `next` out.
bool refusesResult(int current, int next);

} // namespace resultrules
