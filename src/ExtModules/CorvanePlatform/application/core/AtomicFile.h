#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Replaces a file so that a crash or power loss at any moment leaves either
// the old or the new file, never a part and never none: the data goes to a
// temporary file beside the target (".<name>.XXXXXX"), is synced, renamed
// over the target, and the folder is synced so that the rename itself is on
// the medium. The configuration store's saves, every configuration install
// and the device's secrets file are written this way.
namespace AtomicFile {

enum class Result { Ok, OpenFailed, WriteFailed };

// The steps of a replacement, for the fault hook of the tests.
enum class Step { TemporaryCreated, DataWritten, DataSynced, Renamed, FolderSynced };

// Writes the data given by fill (which writes into the descriptor and answers
// whether that worked). The replacement keeps the mode of the file it
// replaces (0644 for a new one); mode overrides that when not negative.
Result write(const QString &target, const std::function<bool(int)> &fill, int mode = -1);
Result write(const QString &target, const QByteArray &data, int mode = -1);

// Writes the whole buffer, retrying after signals.
bool writeAll(int fd, const char *data, qint64 size);

// The temporary files that an interrupted replacement of target leaves
// behind (the pattern ".<name>.XXXXXX" in the target's folder).
QString temporaryPattern(const QString &target);

// Called after each step of every replacement; tests end the process there
// to stand in for a power cut. Null (the default) in the program.
using StepHook = std::function<void(const QString &target, Step)>;
void setStepHook(StepHook hook);

} // namespace AtomicFile
