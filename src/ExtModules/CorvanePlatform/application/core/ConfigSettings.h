#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>

// The settings the device reads from its configuration store: where each one
// sits, the type it is read as, and what the device stores when the value is
// missing. One table for the whole program (platform and device layer): a
// configuration that comes from outside (stick import, restore, remote
// upload) is judged against it, and the start-up test checks that every value
// the device writes at start is a setting of this table, of its type and,
// where it has one, with its preset.
//
// The values only the device sets (DeviceSecrets: secrets, the lost-key
// note, the remote access settings) are settings too, but no file brings
// them: an install keeps the device's own, so they are not in this table.
namespace ConfigSettings {

struct Setting
{
    // Store path ("/" + group + "/" + name). A path that ends in "/" stands
    // for every value directly below that key (names the device makes, such
    // as the operating modes' forcing switches).
    const char *path;
    // IConfigBase::ValueType.
    int type;
    // The text the device stores when the value is missing; null where the
    // device derives the value itself at start (from the HV unit, the mode
    // table), so that no file can reset it.
    const char *preset;
};

// The setting a value at the store path (below the document element) is;
// null when the device reads no value there.
const Setting *find(const QString &path);

// What a configuration file (its document element) holds of the settings,
// as the store reaches them. live is the document element of the
// configuration the device runs on (null: none).
struct FileCheck
{
    // Paths of the settings the device takes from the file.
    QStringList read;
    // Settings the file holds in another type than the device reads:
    // "path: why".
    QStringList wrongType;
    // Paths of settings that the live configuration holds at a value other
    // than their preset and that the file lacks: installed, the file would
    // set them back to their presets.
    QStringList lacking;
};
FileCheck checkFile(const QDomElement &root, const QDomElement &live);

} // namespace ConfigSettings
