#pragma once

#include <QString>

// The mark that a run of the program ended while the HV unit had not
// confirmed its stop: it may still hold high voltage. Written as soon as the
// end of a run that owes a stop is requested (a kill that follows still finds
// it), kept while the unit has not confirmed the stop, read by the next start,
// which stops the unit before anything else; removed once a state word
// confirms the stop. A file in the device's non-volatile application data
// (/appdata), replaced whole (temporary file, sync, rename, sync of the
// folder), so that a power cut while it is written leaves the old mark or the
// new one.
//
// The same mark is kept in a second place, the device's own store
// ("/devicedata", a partition of the board that is neither removable nor
// written by any update), prepared at the start: a shutdown that finds the
// application data unwritable (and with it the settings database, where a
// note could go) still leaves the fact that a stop is owed where the next
// start reads it.
namespace HVStopMark {

// The file, below the device root.
QString path();
// The mark's second place, below the device root.
QString secondPath();

// What lies in the mark's place.
enum class Place {
    Empty,   // nothing: no stop is owed
    Marked,  // a mark file
    Blocked, // something that is no mark file (a folder): no mark can be written or removed there
};
Place place();
// Something lies in the mark's place (a mark, or what blocks it).
bool isSet();
// The second place holds a mark.
bool isSetInSecondPlace();
// The mark's text (when and why it was set), from the second place when the
// first holds none; empty when there is none.
QString text();
// Where a write of the mark went.
struct Kept
{
    bool mark = false;   // in the mark's place
    bool second = false; // in the second place
    bool any() const { return mark || second; }
};
// Written to both places.
Kept set(const QString &why);
// Removes the mark from both places; false when something is still in the
// mark's place (the second place is told by isSetInSecondPlace).
bool clear();

// Takes the paths of both places for setPrepared() from the current device
// root and makes the second place's folder. Called again whenever that root
// may have changed (each start of a link).
void prepare();
// set() with a fixed text and the prepared paths, without a Qt allocation:
// for the stop thread, at the moment the end of the program is requested.
// Nothing is kept where prepare() never ran. The mark is in place when it
// returns (a kill that follows finds it); its sync to storage runs in a
// thread of its own, so that the HV unit's stop, which follows, waits for no
// storage. Until that sync, a power cut may leave the mark empty (still a
// mark) or, where there was none, none.
Kept setPrepared(const char *why);
// Tests only: while held, the sync that setPrepared() began waits, as on a
// storage that takes long; syncHeldForTest() tells whether one waits now.
void holdSyncForTest(bool held);
bool syncHeldForTest();
// Whether a mark could be written now: a probe file beside it is made and
// removed. False when the place is blocked.
bool canWrite();
// The same for the second place.
bool canWriteSecond();
// Removes what a write cut short left beside the mark, in both places.
void removeTemporaries();

} // namespace HVStopMark
