#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One update package: a file found on the USB stick, unpacked from an archive
// or received by a remote client. A plain value, copied freely.
struct updatePackage
{
    // Update types.
    enum Type {
        TypeNone = 0,
        TypeLanguage = 1,
        TypeAllLanguages = 2,
        TypeSoftware = 3,
        TypeBootloader = 4,
        TypeKernel = 5,
        TypeRootfs = 6,
        TypeApplication = 7,
        TypeAppdata = 8,
        TypeFonts = 9,
        TypeDeviceApplication = 10, // reserved for the device layer
        TypeDeviceConfig = 11       // reserved for the device layer, remote only
    };

    QString file;           // absolute path, or the bare name of an image on the stick
    QString name;           // display name and key of the search
    QString newVersion;     // "0.0" language archives, "0.00" unpacked languages
    QString currentVersion; // installed version; empty for archives
    int type = TypeNone;

    bool operator==(const updatePackage &other) const;
    bool operator!=(const updatePackage &other) const { return !(*this == other); }

    // Registers "updatePackage" and "QList<updatePackage>" for queued signals.
    static void registerMetaType();
};

Q_DECLARE_METATYPE(updatePackage)
