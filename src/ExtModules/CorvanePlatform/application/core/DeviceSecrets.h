#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class IConfigBase;
class QDomElement;

// The device's own secrets: the menu password records and the remote-control
// key of the configuration, and the note that a control key was lost. Only
// the panel changes them (through the store, behind the service password);
// no import, upload or restore does. They are kept twice: in the
// configuration file, and in a small secrets file on the memory card
// ("/mnt/mmc/secrets"), which no update flashes. The configuration store
// writes the secrets file before every save that changes them, and a load
// sets the document's secrets to the file's, so the secrets survive a new
// application-data partition and every file placed there from outside.
namespace DeviceSecrets {

// Store paths of the secrets ("/" + group + "/" + name); a path names a value
// or a whole key.
QStringList paths();
// The control key, and the flag the device sets when a configuration came
// back with a masked control key that it could not fill (the key was lost).
QString controlKeyPath();
QString lostKeyPath();

// Whether the store path (below the document element) is a secret: the path
// itself or a value below a secret key.
bool isSecretPath(const QString &path);
// Secrets and the lost-key flag: the values only the device sets.
bool isDeviceOwnedPath(const QString &path);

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

// The secrets file on the memory card.
QString filePath();
enum class FileState { Missing, Read, Unreadable };
FileState readFile(Values *values);
// Written beside and renamed into place, readable by its owner only.
bool writeFile(const Values &values);

// Whether the device has a control key, as every rule on remote control
// asks it: Provisioned only for a non-empty key that is not a mask; Lost when
// it has none but had one (a restored configuration brought the key's mask
// and the device had no copy); None otherwise. Lost and None are both closed.
enum class ControlKeyState { None, Provisioned, Lost };
ControlKeyState controlKeyState(IConfigBase *config);
bool isControlKeyProvisioned(IConfigBase *config);

} // namespace DeviceSecrets
