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
namespace HVStopMark {

// The file, below the device root.
QString path();

// What lies in the mark's place.
enum class Place {
    Empty,   // nothing: no stop is owed
    Marked,  // a mark file
    Blocked, // something that is no mark file (a folder): no mark can be written or removed there
};
Place place();
// Something lies in the mark's place (a mark, or what blocks it).
bool isSet();
// The mark's text (when and why it was set); empty when there is none.
QString text();
// False when the file could not be written.
bool set(const QString &why);
// False when something is still there.
bool clear();

// Takes the mark's paths for setPrepared() from the current device root.
// Called again whenever that root may have changed (each start of a link).
void prepare();
// set() with a fixed text and the prepared paths, without a Qt allocation:
// for the stop thread, at the moment the end of the program is requested.
// False when the file could not be written (or prepare() never ran).
bool setPrepared(const char *why);
// Whether a mark could be written now: a probe file beside it is made and
// removed. False when the place is blocked.
bool canWrite();
// Removes what a write cut short left beside the mark.
void removeTemporaries();

} // namespace HVStopMark
