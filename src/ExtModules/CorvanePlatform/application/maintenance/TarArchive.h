#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// Tar archives read and written in this process (libarchive), never by a
// program or a shell.
//
// Unpacking checks the whole archive before anything is written and refuses
// it whole when a member is absolute, has a ".." component, is a link, a
// device or a FIFO, when the archive is damaged or not a tar archive, or when
// the members to write exceed the free space of the target. Only regular
// files are written, flat into the target directory, with mode 0644 and no
// owner from the archive; a member whose name matches none of the patterns
// (or that lies in a sub-directory) is skipped with a log line. Every member
// goes to a temporary name first; the final names appear only when all of
// them were written, and never through an existing link.
namespace TarArchive {

struct ExtractResult
{
    bool ok = false;
    QString error;       // why the archive was refused or not written
    QStringList written; // member names written, in archive order
    QStringList skipped; // member names left out by the patterns
};

// Removes the temporary members (".unpack-*.part") that an unpack cut short
// by a crash or a power loss left in the directory; the number removed. Every
// unpack does it first, in its target; call it at start-up for the places
// that are unpacked into. Unpacks of this process run one at a time.
int removeStaleParts(const QString &directory);

// Free bytes of the file system that holds the directory; -1 when unknown.
qint64 freeBytes(const QString &directory);

// Asked for every member once it is written under its temporary name, before
// any member is put in place: false (with the reason) refuses the archive
// whole, and nothing in the target changes.
using MemberCheck =
        std::function<bool(const QString &name, const QString &temporaryFile, QString *reason)>;

// Works in the calling thread. availableBytes -1: measure the target.
ExtractResult extract(const QString &archivePath, const QString &targetDirectory,
                      const QStringList &patterns, qint64 availableBytes = -1,
                      const MemberCheck &check = MemberCheck());

// The same in a task of Qt's global thread pool, awaited in a local event
// loop so the calling (GUI) thread keeps handling events.
ExtractResult extractInPool(const QString &archivePath, const QString &targetDirectory,
                            const QStringList &patterns, qint64 availableBytes = -1,
                            const MemberCheck &check = MemberCheck());

// One member of an archive to write: the name inside the archive and the file
// that holds its data.
struct Member
{
    QString name;
    QString sourcePath;
};

// Writes the members under a temporary name beside the archive and renames it
// when complete; a failure leaves no file under either name.
// keepGoing is asked between blocks; false abandons the archive.
bool write(const QString &archivePath, const QList<Member> &members, QString *error = nullptr,
           const std::function<bool()> &keepGoing = std::function<bool()>());

} // namespace TarArchive
