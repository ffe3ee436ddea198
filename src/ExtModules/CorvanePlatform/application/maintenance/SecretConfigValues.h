#pragma once

#include <QString>
#include <QStringList>

// The configuration values that no report may show: the menu password
// records and the remote-control key. Exports and backups of the
// configuration keep them (they must restore the device as it was); the
// system log report shows "***" in their place. The one list of them.
namespace SecretConfigValues {

// Store paths ("/" + group + "/" + name); a path names a value or a whole key.
QStringList paths();

// Whether the value at the store path is secret (the path itself or any
// value below a secret key; the match also holds below an extra top-level
// key, as in files that wrap the groups in a key of the device's name).
bool isSecret(const QString &valuePath);

const char *const Mask = "***";

} // namespace SecretConfigValues
