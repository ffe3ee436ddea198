#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The configuration values that never leave the device: the menu password
// records and the remote-control key. No report, export or backup shows them
// (they carry "***" in their place), and an installed configuration keeps the
// device's own values unless it brings new ones. The one list of them.
namespace SecretConfigValues {

// Store paths ("/" + group + "/" + name); a path names a value or a whole key.
QStringList paths();

// Whether the value at the store path is secret (the path itself or any
// value below a secret key; the match also holds below an extra top-level
// key, as in files that wrap the groups in a key of the device's name).
bool isSecret(const QString &valuePath);

const char *const Mask = "***";

// The XML configuration with every secret value replaced by the mask. False
// (and nothing in masked) when the content is not well-formed XML: a file
// that cannot be checked is never handed out.
bool maskSecrets(const QByteArray &content, QByteArray *masked);

// The configuration about to be installed, with the device's own secrets
// kept: a secret that the incoming file leaves out or masks takes the value
// of the live file (or is left out when the live file has none, so the mask
// never becomes a key); a secret the incoming file carries in clear is taken
// as given, on purpose. Incoming content that is not XML is returned as it is
// (the install refuses it); so is everything when the live file cannot be read.
QByteArray keepDeviceSecrets(const QByteArray &incoming, const QByteArray &live);

} // namespace SecretConfigValues
