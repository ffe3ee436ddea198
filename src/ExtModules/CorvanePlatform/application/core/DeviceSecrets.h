#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class IConfigBase;
class QDomElement;

// The values only the device sets: its secrets (the menu password records
// and the remote-control key), the note that a control key was lost, and the
// settings that decide who reaches remote control (the network switch, the
// listen address and the port). Only the panel changes them (through the
// store, behind the service password); no import, upload, restore or wizard
// answer does.
//
// They are kept twice: in the configuration file, and in the device's store
// ("/devicedata/secrets"), a folder on a partition of the board that is
// neither removable nor written by any update. The configuration store writes
// the device's store before every save that changes them, and a load sets the
// document's values to the store's, so they survive a new application-data
// partition and every file placed there from outside. Nothing of them is ever
// written to removable media in clear.
//
// Earlier versions kept the secrets in a copy on the memory card
// ("/mnt/mmc/secrets"). The first load that finds no device store takes from
// such a copy only what the configuration lacks (a key it holds as a mask, a
// record it lost), writes the store and removes the copy from the card; a
// copy found once the device has its store is never read, only removed.
namespace DeviceSecrets {

// Store paths of the secrets ("/" + group + "/" + name); a path names a value
// or a whole key.
QStringList paths();
// The control key, and the flag the device sets when a configuration came
// back with a masked control key that it could not fill (the key was lost).
QString controlKeyPath();
QString lostKeyPath();
// The settings that decide who reaches remote control; not secret (exports
// show them) but set by the device alone.
QStringList accessPaths();
QString networkControlPath();
QString listenAddressPath();
QString portPath();

// Whether the store path (below the document element) is a secret: the path
// itself or a value below a secret key.
bool isSecretPath(const QString &path);
// Secrets, the lost-key flag and the access settings: the values only the
// device sets.
bool isDeviceOwnedPath(const QString &path);

// The shortest control key the panel takes: a key is all that stands between
// the network and the HV unit, and wrong keys only slow a guesser down.
constexpr int MinControlKeyLength = 12;
bool isAcceptableControlKey(const QString &key);

// What exports, reports and backups carry in place of a secret. Never a value.
const char *const Mask = "***";
bool isMask(const QString &text);

// One device-owned value: its type attribute and its text.
struct Value
{
    QString type;
    QString text;
    bool operator==(const Value &other) const { return type == other.type && text == other.text; }
    bool operator!=(const Value &other) const { return !(*this == other); }
};
// By store path.
using Values = QMap<QString, Value>;

// The device-owned values that the store reaches below root (the first
// element of each path); masks are no values and are left out.
Values collect(const QDomElement &root);
// Whether the store reaches a mask at the path below root.
bool hasMaskAt(const QDomElement &root, const QString &path);
// Makes the device-owned values below root equal to values (masks and values
// not in it removed, the others set or created); true when root changed.
bool apply(QDomElement root, const Values &values);

// The device's store of these values.
QString filePath();
enum class FileState { Missing, Read, Unreadable };
FileState readFile(Values *values);
// Written beside and renamed into place, readable by its owner only.
bool writeFile(const Values &values);

// The copy that earlier versions kept on the memory card: read only by the
// first load without a device store, removed as soon as the device has one.
QString cardCopyPath();
bool hasCardCopy();
FileState readCardCopy(Values *values);
// True when no copy is left on the card.
bool removeCardCopy();
// The values of the card copy that the device lacks: secrets and the
// lost-key flag only (never access settings), and only where own holds
// none. Adds them to own and answers their paths.
QStringList fillFromCardCopy(Values *own, const Values &card);

// Whether the device has a control key, as every rule on remote control
// asks it: Provisioned only for a non-empty key that is not a mask; Lost when
// it has none but had one (a restored configuration brought the key's mask
// and the device had no copy); None otherwise. Lost and None are both closed;
// Lost stays closed to the network whatever the network switch says.
enum class ControlKeyState { None, Provisioned, Lost };
ControlKeyState controlKeyState(IConfigBase *config);
bool isControlKeyProvisioned(IConfigBase *config);

} // namespace DeviceSecrets
