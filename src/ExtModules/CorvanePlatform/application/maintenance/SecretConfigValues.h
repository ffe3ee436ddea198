#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "DeviceSecrets.h"

// The configuration values that never leave the device: the menu password
// records and the remote-control key (DeviceSecrets holds the list). No
// report, export or backup shows them (they carry "***" in their place), and
// no installed configuration changes them: the device keeps its own.
namespace SecretConfigValues {

// Store paths ("/" + group + "/" + name); a path names a value or a whole key.
QStringList paths();

// Whether the value at the store path is secret (the path itself or any
// value below a secret key; the match also holds below an extra top-level
// key, as in files that wrap the groups in a key of the device's name).
bool isSecret(const QString &valuePath);

const char *const Mask = DeviceSecrets::Mask;

// The XML configuration with every secret value replaced by the mask. False
// (and nothing in masked) when the content is not well-formed XML: a file
// that cannot be checked is never handed out.
bool maskSecrets(const QByteArray &content, QByteArray *masked);

// The configuration about to be installed, with the device's own values in
// place of whatever the incoming file holds: every secret value of the
// incoming file (clear, masked or foreign, wherever it stands), its lost-key
// flag and its access settings of remote control (network switch, listen
// address, port) are dropped, and own (the device's values) put in. A masked
// control key that the device has no copy of marks the key as lost: own then
// gains the lost-key flag. Incoming content that is not XML is returned as it
// is (the install refuses it). foreign, when given, tells whether the incoming
// file held a secret in clear that differs from the device's; accessKept,
// when given, receives the access settings (store paths) whose value in the
// incoming file differs from the device's and was therefore not taken.
QByteArray keepDeviceSecrets(const QByteArray &incoming, DeviceSecrets::Values *own,
                             bool *foreign = nullptr, QStringList *accessKept = nullptr);

} // namespace SecretConfigValues
