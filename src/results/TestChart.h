#pragma once

#include "CaptureInput.h"
#include "GlobalFuncs.h"
#include "OperatingModes.h"
#include "ResultFileInfo.h"
#include "VLF.h"

#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

// The result files of finished tests: a test becomes a TestChart::VLF::TestData
// record, which is stored as a ".vlf" file in a day folder ("yyyyMMdd") of the
// measurement history on the memory card or of the USB stick, read back, given
// a new comment and listed as rows of the history table. All functions block
// the calling thread and keep no state between calls (the result store runs
// them as pool tasks).
namespace TestChart {

// One row of the history table: a stored test (type 1) or a folder (type 0).
struct HistoryEntry
{
    int type = 0;
    QString name;
    QString dateTime;
    QString mode;
    QString voltage;
    QString comment;
    QString absolutePath;
    QString phases;
};

// Pauses of the file work: before each of the five attempts of a read or a
// write, and before the read-back of a written file. Tests and benchmarks
// pass none.
struct FileTiming
{
    QVector<int> attemptDelaysMs {0, 255, 510, 765, 1020};
    int settleMs = 255;

    static FileTiming none() { return FileTiming {{0, 0, 0, 0, 0}, 0}; }
};

// Where a saved file went: (file name, directory).
using FileLocation = QPair<QString, QString>;

constexpr const char *InfoTimeFormat = resultfile::DateTimeFormat;
constexpr const char *PartSuffix = ".part";
constexpr int StepTestMode = OperatingModes::OM_TanDeltaStepTest;
constexpr int StepTestPhases = 3;

// Adds the test of `input` as the next capture of the record (after the
// captures it already holds). Always true.
bool fillTestData(const CaptureInput &input, VLF::TestData &record);
// The same for the source's test: its capture input, then the samples it
// hands out in pieces, the record's room for them made once.
bool fillTestData(const ICaptureSource &source, VLF::TestData &record);

// Whether a record read from the step test's file may take the next phase:
// a step-test file of this device with fewer than three captures.
bool canContinueStepTest(const VLF::TestData &earlier, const QString &serialNumber);

// Full read with up to five attempts; a file whose section checks do not match
// is refused. The record is emptied before each attempt.
bool readFile(const QString &path, VLF::TestData *record, const FileTiming &timing = FileTiming());

// The safe write: the record goes to path + ".part" in the target's folder,
// is flushed to the medium and read back, then renamed over the target, the
// folder flushed and the target read back. The target is never removed before
// the new file is complete.
bool writeFile(const QString &path, const VLF::TestData &record,
               const FileTiming &timing = FileTiming());

// Stores the record in its day folder below the base of `type` (6 history,
// 4 stick) and tells where it went. A record without a valid test date is not
// stored.
bool saveTestData(GlobalFuncs::Path type, const VLF::TestData &record,
                  FileLocation *location = nullptr, const FileTiming &timing = FileTiming());

bool changeComment(const QString &path, const QString &comment,
                   const FileTiming &timing = FileTiming());

// The stick mounted at "/USB" as the mount table shows it (device, file-system
// type, options); empty when none is mounted there. Two looks that differ
// mean that the stick was pulled, or another one put in, between them.
QString stickMount();

// Rows of one history folder; an empty folder means the history base. Files
// that cannot be read are listed only in debug mode.
QList<HistoryEntry> scanHistory(const QString &directory, bool debugMode);

// Rows of a first listing batch (a screen and more) and of each later one.
constexpr int kFirstHistoryBatch = 16;
constexpr int kHistoryBatch = 500;

// Takes the rows read so far, in listing order; false stops the scan.
using HistoryBatch = std::function<bool(const QList<HistoryEntry> &rows)>;

// The same rows in batches, each handed over as soon as it is read (in the
// calling thread): firstBatch rows, then batch rows at a time, then the rest.
// False when onBatch stopped the scan.
bool scanHistory(const QString &directory, bool debugMode, const HistoryBatch &onBatch,
                 int firstBatch = kFirstHistoryBatch, int batch = kHistoryBatch);

// Finishes saves cut short by a power loss: a ".part" file whose target is
// missing and that reads back completely is renamed into place, any other is
// removed. One folder; recoverHistory also walks the day folders of a base.
void recoverInterruptedSaves(const QString &directory);
void recoverHistory(const QString &base);
// Whether a whole result file below base (in the day folder of setupTime)
// holds a capture of the test set up at setupTime.
bool holdsTestSetUpAt(const QString &base, const QDateTime &setupTime);

QString fileName(const VLF::TestData &record);
// What tells one test from another: the device's serial number, the
// operating mode and the set-up time of the first capture (to the
// millisecond). Empty for a record without a valid test date. A step test's
// record keeps its key from phase to phase.
QString testKey(const VLF::TestData &record);
// The name the record's file takes in `directory`: the file there that holds
// the same test already (a step test's earlier phases, an earlier save of the
// test), else the generated name, or, when another test's file has that
// name (two tests set up in the same second), the generated name with "-1",
// "-2" ... "-999" before ".vlf", as the history's copy to the stick names
// its copies. A file that cannot be read counts as another test's, and so
// does a name `taken` refuses. Empty when every name is taken.
QString storeName(const QString &directory, const VLF::TestData &record,
                  const std::function<bool(const QString &name)> &taken = nullptr);
// The part of a name that fileName generates and the history listing needs:
// the serial number (11 to 20 digits), "-", the day (8 digits), "-", the time
// (6 digits). The length of that part at the start of name (at most 36), 0
// when the name does not start with it; *serialDigits then holds the
// serial number's digits.
int generatedNamePrefix(const QString &name, int *serialDigits = nullptr);

// The n-th name a file may take when the name is held by another: the name
// itself (n = 0), then the same with "-n" before its extension ("abc.vlf",
// "abc-1.vlf", ... "abc-999.vlf").
QString nameVariant(const QString &name, int n);
constexpr int kNameVariants = 1000; // the name and "-1" to "-999"
// Where a step test's summary goes on the stick: beside the record's file,
// named like it (storeName) with "-summary.csv" in place of ".vlf"; a record
// without a valid test date is named by `now`. An existing summary is never
// replaced unless it lies beside the test's own file or is `ownSummary` (the
// path this test's summary was written to before); another name is taken.
// Empty when no name is free.
QString summaryFilePath(const VLF::TestData &record, const QDateTime &now,
                        const QString &ownSummary = QString());
QString modeTag(int mode);
// A time as QDateTime::toString writes it in that format. The formats the
// history's rows use (the fields dd, MM, yyyy, hh, mm and ss between
// separators) are written directly: a day folder shows thousands of rows, and
// the general formatter costs as much as reading a file's header.
QString timeText(const QDateTime &time, const QString &format);

namespace Read {
bool measurementEntry(const QFileInfo &file, HistoryEntry *row);
bool folderEntry(const QFileInfo &dir, HistoryEntry *row);
} // namespace Read

} // namespace TestChart
