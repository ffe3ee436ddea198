#pragma once

#include <QString>

// The mark that a run of the program ended while the HV unit had not
// confirmed its stop: it may still hold high voltage. Written by the shutdown
// that could not confirm the stop, read by the next start, which stops the
// unit before anything else; removed once a stop is confirmed. A file in the
// device's non-volatile application data (/appdata), replaced whole, so that
// a power cut while it is written leaves the old mark or the new one.
namespace HVStopMark {

// The file, below the device root.
QString path();
bool isSet();
// The mark's text (when and why it was set); empty when there is none.
QString text();
// False when the file could not be written.
bool set(const QString &why);
// False when a mark is still there.
bool clear();

} // namespace HVStopMark
