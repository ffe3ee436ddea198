/*
 * Keeps a measured test from getting lost unnoticed. beginTest resets the flags of the previous
 * test, runGoesOut or testEnded puts a small mark file on the device, and storeInHistory captures
 * the values, writes them to the card, passes the outcome to the data model and removes the mark.
 * exportToStick writes what storeInHistory captured, so it has to come after it. A mark that
 * survives a power cut is read by takeUnstoredTest, which is static and needs no keeper.
 */
#include "TestRecordKeeper.h"

#include "AtomicFile.h"
#include "DataModell.h"
#include "GlobalFuncs.h"
#include "ITestResultStore.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

const char *const kClass = "TestRecordKeeper";
const char *const kMarkTimeFormat = "yyyy-MM-ddThh:mm:ss.zzz";

// Bytes this process may still write to the card's volume. An invalid volume gives -1, which
// storeInHistory must not take for a full card.
qint64 cardFreeBytes()
{
    const QStorageInfo card(GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements));
    return card.isValid() ? card.bytesAvailable() : -1;
}

} // namespace

namespace teststore {

// Relies on the numbering of the enum: the losses are the unbroken range 2 to 5, while Pending
// (-1), Stored (0) and NothingMeasured (1) lie below it. A new loss has to be numbered inside the
// range, or the bounds moved.
bool isLoss(int outcome)
{
    return outcome >= NoCard && outcome <= WriteFailed;
}

// Has a key for exactly the outcomes that isLoss accepts, so both change together when an outcome
// is added.
QString messageKey(int outcome)
{
    switch (outcome) {
    case NoCard:
        return QStringLiteral("TestNotStoredNoCard");
    case CaptureFailed:
        return QStringLiteral("TestNotStoredCaptureFailed");
    case StoreFull:
        return QStringLiteral("TestNotStoredCardFull");
    case WriteFailed:
        return QStringLiteral("TestNotStoredWriteFailed");
    default:
        return QString();
    }
}

// Pending and numbers outside the enum both read "not ended".
QString outcomeText(int outcome)
{
    switch (outcome) {
    case Stored:
        return QStringLiteral("stored");
    case NothingMeasured:
        return QStringLiteral("nothing measured");
    case NoCard:
        return QStringLiteral("no memory card mounted");
    case CaptureFailed:
        return QStringLiteral("test data could not be captured");
    case StoreFull:
        return QStringLiteral("memory card full");
    case WriteFailed:
        return QStringLiteral("file could not be written");
    default:
        return QStringLiteral("not ended");
    }
}

} // namespace teststore

TestRecordKeeper::TestRecordKeeper(ITestResultStore *store, DataModell *model)
    : m_store(store)
    , m_model(model)
    , m_freeSpace(&cardFreeBytes)
{ }

QString TestRecordKeeper::markPath()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Config) + QStringLiteral("/unstored-test");
}

// Consumes the mark, so it has to run before a new test writes its own to the same path.
bool TestRecordKeeper::takeUnstoredTest(const ITestResultStore *store, QDateTime *time)
{
    // A write of the mark that a kill cut short: its temporary says nothing.
    const QFileInfo mark(markPath());
    QDir folder = mark.absoluteDir();
    // QDir leaves hidden entries out of a listing unless the filter asks for them.
    const QStringList leftovers = folder.entryList({AtomicFile::temporaryPattern(markPath())},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers) {
        if (!folder.remove(name))
            logRecord(LL_Error, "ERR",
                      QStringLiteral("Leftover of the mark of an unstored test cannot be "
                                     "removed: %1")
                              .arg(folder.filePath(name)),
                      -1, kClass, "takeUnstoredTest");
    }
    // Checked after the sweep above, so that leftovers go even where no whole mark exists.
    if (!mark.exists())
        return false;
    QDateTime setup;
    // The time takes 23 characters and a newline, which trimmed() drops before parsing; 64 bytes
    // are ample and bound the read if the file holds something else.
    QFile file(markPath());
    // A mark whose time is unreadable still stands for a lost test.
    if (file.open(QIODevice::ReadOnly))
        setup = QDateTime::fromString(QString::fromLatin1(file.read(64)).trimmed(),
                                      QLatin1String(kMarkTimeFormat));
    file.close();
    // Filled as soon as a mark was found, even when the answer is false in the end. Without a mark
    // it stays untouched.
    if (time)
        *time = setup;
    // The file may have been written whole just before the power went.
    const bool stored = setup.isValid() && store && store->holdsStoredTest(setup);
    // Removed only after the store was asked: a kill in between leaves the mark, and the next
    // start asks again. A failed removal is logged and does not change the answer.
    if (!file.remove())
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Mark of an unstored test cannot be removed: %1").arg(markPath()),
                  -1, kClass, "takeUnstoredTest");
    if (stored)
        logRecord(LL_Info, "INF",
                  QStringLiteral("Test of %1 was stored before the device was switched off")
                          .arg(setup.toString(QLatin1String(kMarkTimeFormat))),
                  -1, kClass, "takeUnstoredTest");
    return !stored;
}

void TestRecordKeeper::runGoesOut()
{
    // Does not ask for measured values, as testEnded does, because the run has yet to begin. Once
    // the history write has begun, a mark would come too late.
    if (!m_marked && !m_historyBegun && m_model)
        writeMark("runGoesOut");
}

void TestRecordKeeper::testEnded()
{
    // Also the second attempt for a mark that could not be written in runGoesOut, since m_marked
    // stayed false then.
    if (m_marked || m_historyBegun || !m_model || !m_model->getTestData()->hasMeasurementValues())
        return;
    writeMark("testEnded");
}

void TestRecordKeeper::writeMark(const char *method)
{
    // Callers have checked m_model. takeUnstoredTest parses the text with the same format, and the
    // store looks the test up by that time, so the format must stay the same on both sides.
    const QByteArray time = m_model->getTestData()
                                    ->getTestDateTime(0)
                                    .toString(QLatin1String(kMarkTimeFormat))
                                    .toLatin1();
    m_marked = AtomicFile::write(markPath(), time + '\n') == AtomicFile::Result::Ok;
    if (!m_marked)
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Mark of the test cannot be written: %1").arg(markPath()), -1,
                  kClass, method);
}

void TestRecordKeeper::beginTest(bool remote)
{
    // Only the flags are reset. No file is touched here; the next writeMark uses the same path
    // again.
    m_history = teststore::Pending;
    m_historyBegun = false;
    m_remoteTest = remote;
    m_exported = false;
    m_marked = false;
    if (m_model)
        m_model->setTestStoreOutcome(teststore::Pending);
}

// A call that arrives while the first one still waits for the file gets Pending, because m_history
// is set only when the write returns.
int TestRecordKeeper::storeInHistory(const QString &continuedFile)
{
    using namespace teststore;
    if (m_historyBegun)
        return m_history;
    // A test that ends here and now (at a shutdown, at a fall back to the
    // start) is marked like any other until it is stored.
    testEnded();
    // Set before the write: the wait for the file lets other calls of this
    // thread run, and none of them may start a second writer.
    m_historyBegun = true;
    // The order matters: the values are captured before the card is looked for, so exportToStick
    // has something to write even when the outcome is NoCard.
    if (!m_model || !m_model->getTestData()->hasMeasurementValues()) {
        m_history = NothingMeasured;
    } else if (!m_store || !m_store->captureData(continuedFile)) {
        m_history = CaptureFailed;
    } else if (!m_store->isSdCardMounted()) {
        m_history = NoCard;
    } else if (m_store->saveData(GlobalFuncs::PT_MmcMeasurements)) {
        m_history = Stored;
    } else {
        // Asked only after a failed write. With 1572864 bytes free, less than the 2097152 of
        // FullBelowBytes, the card counts as full; with 5000000 free, or -1 for unknown, the
        // outcome is WriteFailed.
        const qint64 free = m_freeSpace ? m_freeSpace() : -1;
        m_history = free >= 0 && free < FullBelowBytes ? StoreFull : WriteFailed;
    }
    if (isLoss(m_history)) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Test could not be saved to the history: %1")
                          .arg(outcomeText(m_history)),
                  m_history, kClass, "storeInHistory");
    }
    // The model learns the outcome before the mark goes, so a kill between the two leaves the mark
    // behind rather than nothing.
    if (m_model)
        m_model->setTestStoreOutcome(m_history);
    // The outcome is known: a loss is told by its own message from here on.
    if (m_marked && QFile::remove(markPath()))
        m_marked = false;
    return m_history;
}

bool TestRecordKeeper::mayExport() const
{
    // Asks about control twice: m_remoteTest is the state at set-up, the model gives the present
    // one. A client that took control after a panel test blocks the export too.
    return !m_remoteTest && !m_exported && !(m_model && m_model->isRemoteControlled());
}

bool TestRecordKeeper::exportToStick()
{
    if (!mayExport() || !m_store)
        return false;
    // Set before the write, so a failed export is not tried again until beginTest clears the flag.
    m_exported = true;
    if (m_store->saveData(GlobalFuncs::PT_Measurements))
        return true;
    logRecord(LL_Error, "ERR", QStringLiteral("Test could not be written to the USB stick"), -1,
              kClass, "exportToStick");
    return false;
}
