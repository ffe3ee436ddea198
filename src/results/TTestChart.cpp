#include "TTestChart.h"

#include "DevicePath.h"
#include "IResultStore.h"
#include "Logging.h"
#include "MessageCategories.h"
#include "SummaryModel.h"
#include "SystemHelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <functional>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

using TestChart::FileLocation;
using TestChart::VLF::TestData;

struct TTestChart::CopyOutcome
{
    bool ok = true;
    bool stickChanged = false;
    int left = 0; // files not copied after the stick changed
};

struct TTestChart::Private
{
    IResultStoreModel *model = nullptr; // not owned
    IResultStoreGui *gui = nullptr;     // not owned

    // Guards testData, timing and waitTimeoutMs: the test sequence's thread
    // and the GUI thread both reach them.
    mutable QMutex mutex;
    TestData testData;
    TestChart::FileTiming timing;
    int waitTimeoutMs = DefaultWaitTimeoutMs;

    // GUI thread only.
    HistoryScan historyScan;
    // The summary last written to the stick and the test it belongs to: a
    // second export of the same test replaces it, another test's never.
    QString summaryPath;
    QString summaryTestKey;
    QString currentFolder;
    bool busy = false; // a copy runs, or a delete or refresh lets events through
    CopyFile copyFile;
    QFuture<CopyOutcome> copying;
    QWidget *copyProgress = nullptr; // the running copy's progress window (a handle)
};

namespace {

void log(LogLevel level, const char *levelName, const char *method, const QString &text)
{
    logRecord(level, levelName, text, -1, "TTestChart", method);
}

// What a wait does when the program's end quits its local event loop before
// the task finished: that quits every local loop of the GUI thread (the stop
// request's watch does so again and again), and a thread's own end quits
// its loops too.
enum class AtQuit {
    GiveUp, // the task's result is not needed at the end (a listing)
    WaitOn, // a test's own file: given up only at its bound, never for the
            // quit, which the task does not see and which ends no write
};

// Runs the task in the global pool and waits for it in a local event loop, at
// most timeoutMs; nothing when it did not finish in time (its result is then
// dropped when it comes).
template<typename T>
std::optional<T> runAndWait(const char *method, int timeoutMs, std::function<T()> task,
                            AtQuit atQuit = AtQuit::GiveUp)
{
    QDeadlineTimer bound(timeoutMs);
    QFuture<T> future = QtConcurrent::run(std::move(task));
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        timer.start(timeoutMs);
        if (!future.isFinished())
            loop.exec();
    }
    // A loop that a quit ended (a further one would end at once): the rest
    // of the bound without one.
    if (atQuit == AtQuit::WaitOn) {
        while (!future.isFinished() && !bound.hasExpired())
            QThread::msleep(2);
    }
    if (!future.isFinished()) {
        log(LL_Error, "ERR", method, QStringLiteral("File task did not finish in time"));
        return std::nullopt;
    }
    return future.result();
}

// Rows a history scan has read and the GUI thread has not taken yet. The
// scanning thread puts, the GUI thread takes (a queued call on the
// application object, one pending at a time) and closes it when its refresh
// ends; after that nothing reaches the sink and the scan stops.
struct HistoryFeed : std::enable_shared_from_this<HistoryFeed>
{
    QMutex mutex; // guards rows, pending and closed
    QList<TestChart::HistoryEntry> rows;
    bool pending = false;
    bool closed = false;
    // GUI thread only; called only while the feed is open.
    std::function<void(const QList<TestChart::HistoryEntry> &)> sink;

    // Scanning thread: false once the feed is closed.
    bool put(const QList<TestChart::HistoryEntry> &batch)
    {
        bool post = false;
        {
            QMutexLocker lock(&mutex);
            if (closed)
                return false;
            rows += batch;
            post = !pending;
            pending = true;
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (post && app) {
            QMetaObject::invokeMethod(
                    app, [feed = shared_from_this()] { feed->take(); }, Qt::QueuedConnection);
        }
        return true;
    }

    // GUI thread.
    void take()
    {
        QList<TestChart::HistoryEntry> batch;
        {
            QMutexLocker lock(&mutex);
            pending = false;
            if (closed)
                return;
            batch.swap(rows);
        }
        if (!batch.isEmpty())
            sink(batch);
    }

    void close()
    {
        QMutexLocker lock(&mutex);
        closed = true;
        rows.clear();
    }
};

bool writeSummaryFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    syncFileSystems();
    return true;
}

class BusyScope
{
public:
    explicit BusyScope(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_flag;
};

QString historyRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
}

// The resolved path lies below the history root (not the root itself).
bool isBelowHistory(const QString &path)
{
    const QString root = QFileInfo(historyRoot()).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !target.isEmpty() && target.startsWith(root + QLatin1Char('/'));
}

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(64 * 1024) != fb.read(64 * 1024))
            return false;
    }
    return true;
}

// "abc.vlf" -> "abc-1.vlf", "abc-2.vlf", ...; empty when none is free.
QString uniqueName(const QDir &dir, const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(.*)[.](...)$"));
    if (!pattern.match(name).hasMatch())
        return QString();
    for (int n = 1; n < TestChart::kNameVariants; ++n) {
        const QString candidate = TestChart::nameVariant(name, n);
        if (!dir.exists(candidate))
            return candidate;
    }
    return QString();
}

QList<TransObject> texts(std::initializer_list<std::pair<const char *, const char *>> keys)
{
    QList<TransObject> list;
    for (const auto &key : keys)
        list.append(TransObject(QLatin1String(key.first), QLatin1String(key.second)));
    return list;
}

QStringList pathsOf(const QModelIndexList &indexes)
{
    QStringList paths;
    for (const QModelIndex &index : indexes)
        paths << index.data(TTestChart::HistoryPathRole).toString();
    return paths;
}

} // namespace

TTestChart::TTestChart(IResultStoreModel *model, IResultStoreGui *gui, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->model = model;
    d->gui = gui;
    TestChart::recoverHistory(historyRoot());
}

TTestChart::~TTestChart()
{
    // The copy's task posts to this object and reads the GUI object's
    // handle: it ends before either goes.
    d->copying.waitForFinished();
}

void TTestChart::setFileTiming(const TestChart::FileTiming &timing)
{
    QMutexLocker lock(&d->mutex);
    d->timing = timing;
}

void TTestChart::setWaitTimeoutMs(int ms)
{
    QMutexLocker lock(&d->mutex);
    d->waitTimeoutMs = ms;
}

void TTestChart::setHistoryScan(HistoryScan scan)
{
    d->historyScan = std::move(scan);
}

int TTestChart::waitTimeoutMs() const
{
    QMutexLocker lock(&d->mutex);
    return d->waitTimeoutMs;
}

TestData TTestChart::testData() const
{
    QMutexLocker lock(&d->mutex);
    return d->testData;
}

bool TTestChart::captureData(const QString &fileName)
{
    log(LL_Debug, "DBG", "captureData", QStringLiteral("FileName: ") + fileName);
    clearData();
    TestData record;
    if (!fileName.isEmpty()) {
        const TestChart::FileTiming timing = [this] {
            QMutexLocker lock(&d->mutex);
            return d->timing;
        }();
        const auto read = runAndWait<std::pair<bool, TestData>>(
                "captureData", waitTimeoutMs(),
                [fileName, timing] {
                    TestData earlier;
                    const bool ok = TestChart::readFile(fileName, &earlier, timing);
                    return std::make_pair(ok, earlier);
                },
                AtQuit::WaitOn);
        // A damaged, stale or finished file must neither lose this phase nor
        // grow another test's file: the phase then starts a file of its own,
        // and the operator learns why the phases lie in two files.
        if (!read || !read->first) {
            log(LL_Warning, "WARN", "captureData",
                QStringLiteral("Step-test file unreadable, phase stored alone: ") + fileName);
            reportPhaseStoredAlone();
        } else if (!TestChart::canContinueStepTest(read->second, d->model->getSerialNumber())) {
            log(LL_Warning, "WARN", "captureData",
                QStringLiteral("Not a step-test file to continue, phase stored alone: ") +
                        fileName);
            reportPhaseStoredAlone();
        } else {
            record = read->second;
        }
    }
    TestChart::fillTestData(*d->model, record);
    QMutexLocker lock(&d->mutex);
    d->testData = record;
    return true;
}

void TTestChart::reportPhaseStoredAlone()
{
    // Called from the test sequence's thread: a message with an OK button and
    // no handle is posted to the GUI thread.
    d->gui->showMessageDlg(MC_Warning, texts({{"TestData", "StepTestPhaseStoredAlone"}}), false,
                           true, nullptr);
}

void TTestChart::transferTanDeltaSummary()
{
    bool ok = false;
    const TanDelta::SummaryModel summary;
    if (!d->model->isUsbMounted()) {
        log(LL_Warning, "WARN", "transferTanDeltaSummary",
            QStringLiteral("No USB stick: summary not exported"));
    } else if (summary.columnCount() == 0 || summary.rowCount() == 0) {
        log(LL_Warning, "WARN", "transferTanDeltaSummary",
            QStringLiteral("No tan-delta summary to export"));
    } else {
        const QByteArray csv = TanDelta::tableCsv(
                TanDelta::summaryTitle(QCoreApplication::translate("TestData", "TanDelta")),
                summary);
        const TestData record = testData();
        const QString key = TestChart::testKey(record);
        const QString own = !key.isEmpty() && key == d->summaryTestKey ? d->summaryPath : QString();
        const QDateTime now = QDateTime::currentDateTime();
        // The name is chosen where the file is written: it looks at the stick.
        const auto written = runAndWait<std::pair<bool, QString>>(
                "transferTanDeltaSummary", waitTimeoutMs(), [record, now, own, csv] {
                    const QString path = TestChart::summaryFilePath(record, now, own);
                    return std::make_pair(!path.isEmpty() && writeSummaryFile(path, csv), path);
                });
        ok = written && written->first;
        const QString path = written ? written->second : QString();
        if (ok) {
            d->summaryPath = path;
            d->summaryTestKey = key;
            log(LL_Info, "INF", "transferTanDeltaSummary",
                QStringLiteral("Tan-delta summary exported: ") + path);
        } else {
            log(LL_Error, "ERR", "transferTanDeltaSummary",
                QStringLiteral("Can't write the tan-delta summary: ") +
                        (path.isEmpty() ? QStringLiteral("no free name") : path));
        }
    }
    emit finishedTransferTanDeltaSummary(ok);
}

void TTestChart::clearData()
{
    QMutexLocker lock(&d->mutex);
    d->testData.clear();
}

bool TTestChart::saveData(GlobalFuncs::Path path)
{
    if (path == GlobalFuncs::PT_Measurements) {
        // A failed export must never show the previous test's file.
        d->model->setExportFileLocation(FileLocation());
        if (!d->model->isUsbMounted()) {
            log(LL_Warning, "WARN", "saveData", QStringLiteral("No USB stick: test not exported"));
            return false;
        }
    }
    TestData record;
    TestChart::FileTiming timing;
    {
        QMutexLocker lock(&d->mutex);
        record = d->testData;
        timing = d->timing;
    }
    const auto saved = runAndWait<std::pair<bool, FileLocation>>(
            "saveData", waitTimeoutMs(),
            [path, record, timing] {
                FileLocation location;
                const bool ok = TestChart::saveTestData(path, record, &location, timing);
                return std::make_pair(ok, location);
            },
            AtQuit::WaitOn);
    if (!saved || !saved->first)
        return false;
    if (path == GlobalFuncs::PT_Measurements)
        d->model->setExportFileLocation(saved->second);
    else if (path == GlobalFuncs::PT_MmcMeasurements)
        d->model->setHistoryFileLocation(saved->second);
    return true;
}

bool TTestChart::isSdCardMounted() const
{
    QFile mounts(DevicePath::devicePath(QStringLiteral("/proc/mounts")));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression card(QStringLiteral(".* /mnt/mmc \\w*"));
    return card.match(QString::fromLocal8Bit(mounts.readAll())).hasMatch();
}

bool TTestChart::holdsStoredTest(const QDateTime &setupTime) const
{
    return TestChart::holdsTestSetUpAt(historyRoot(), setupTime);
}

void TTestChart::updateHistoryData(const QString &folder)
{
    if (d->busy) {
        log(LL_Warning, "WARN", "updateHistoryData",
            QStringLiteral("History busy, refresh refused"));
        return;
    }
    BusyScope busy(d->busy);
    refreshHistory(folder);
}

void TTestChart::refreshHistory(const QString &folder)
{
    d->currentFolder = folder;
    d->model->clearHistoryRows();
    const bool debugMode = d->model->isDebugMode();
    // The scan hands its batches over as it reads them; the table takes each
    // one while this waits, so the first rows show before the whole folder is
    // read. The feed outlives a scan that did not finish in time, which then
    // stops at its next batch and whose rows nobody takes.
    auto feed = std::make_shared<HistoryFeed>();
    IResultStoreModel *model = d->model;
    feed->sink = [model](const QList<TestChart::HistoryEntry> &rows) {
        model->insertHistoryRows(rows);
    };
    HistoryScan scan = d->historyScan;
    if (!scan) {
        scan = [](const QString &where, bool debug, const TestChart::HistoryBatch &onBatch) {
            return TestChart::scanHistory(where, debug, onBatch);
        };
    }
    const auto finished =
            runAndWait<bool>("updateHistoryData", waitTimeoutMs(), [scan, folder, debugMode, feed] {
                return scan(folder, debugMode, [&feed](const QList<TestChart::HistoryEntry> &rows) {
                    return feed->put(rows);
                });
            });
    if (finished)
        feed->take();
    feed->close();
}

void TTestChart::changeMeasurementComment(const QString &filePath, const QString &comment)
{
    TestChart::FileTiming timing;
    {
        QMutexLocker lock(&d->mutex);
        timing = d->timing;
    }
    const auto written = runAndWait<bool>(
            "changeMeasurementComment", waitTimeoutMs(), [filePath, comment, timing] {
                return TestChart::changeComment(filePath, comment, timing);
            });
    if (written && *written) {
        updateHistoryData(QFileInfo(filePath).absolutePath());
        return;
    }
    d->gui->showMessageDlg(MC_Error,
                           texts({{"Menu", "History"}, {"ErrorMessages", "ErrorWhileWritingData"}}),
                           false, true, nullptr);
    log(LL_Error, "ERR", "changeMeasurementComment",
        QStringLiteral("Can't update comment in file: %1").arg(filePath));
}

bool TTestChart::copyMeasurements(const QModelIndexList &indexes)
{
    if (indexes.isEmpty())
        return false;
    QList<QStringList> groups;
    for (const QString &path : pathsOf(indexes))
        groups.append(QStringList {path});
    return copyGroups(groups);
}

bool TTestChart::copyAllMeasurements()
{
    QList<QStringList> groups;
    const QDir root(historyRoot());
    for (const QFileInfo &day :
         root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        QStringList files;
        for (const QFileInfo &file :
             QDir(day.absoluteFilePath())
                     .entryInfoList({QStringLiteral("*.csv"), QStringLiteral("*.vlf")}, QDir::Files,
                                    QDir::Unsorted))
            files << file.absoluteFilePath();
        groups.append(files);
    }
    return copyGroups(groups);
}

bool TTestChart::isCopying() const
{
    return d->copying.isRunning() || d->copyProgress;
}

void TTestChart::setCopyFile(CopyFile copy)
{
    d->copyFile = std::move(copy);
}

void TTestChart::refuseWhileBusy(const char *method, const QString &what)
{
    log(LL_Warning, "WARN", method, QStringLiteral("History busy, %1 refused").arg(what));
    d->gui->showMessageDlg(MC_Warning, texts({{"History", "HistoryBusy"}}), false, true, nullptr);
}

bool TTestChart::copyGroups(const QList<QStringList> &groups)
{
    if (d->busy) {
        refuseWhileBusy("copyMeasurements", QStringLiteral("copy"));
        return false;
    }
    // The translation carries its own three dots, as everywhere it shows.
    const QString text = QCoreApplication::translate("TestData", "TransferringTestData");

    // Without a stick nothing is written below "/USB". The files go to the
    // stick in the slot now; one pulled or changed meanwhile ends the copy.
    const QString stick = TestChart::stickMount();
    if (!d->model->isUsbMounted() || stick.isEmpty()) {
        log(LL_Warning, "WARN", "copyMeasurements", QStringLiteral("No USB stick: nothing copied"));
        d->gui->showMessageDlg(MC_Error, texts({{"History", "UnableToExportData"}}), false, true,
                               nullptr);
        return false;
    }
    d->busy = true;
    QWidget *handle = nullptr;
    d->gui->showProgressDlg(text, 0, groups.size(), 1, 0, &handle);
    d->copyProgress = handle;

    // The files are copied by a pool task; each group done advances the
    // progress window by an event, and the end comes back as one: nothing
    // here waits, and the operator's keys go where they always go.
    CopyFile copyFile = d->copyFile;
    if (!copyFile)
        copyFile = &TTestChart::copyMeasurementFile;
    auto *watcher = new QFutureWatcher<CopyOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        copyEnded(watcher->result());
    });
    d->copying = QtConcurrent::run([this, groups, stick, copyFile] {
        CopyOutcome outcome;
        for (const QStringList &group : groups)
            outcome.left += group.size();
        for (const QStringList &group : groups) {
            for (const QString &file : group) {
                --outcome.left;
                if (copyFile(file, stick))
                    continue;
                outcome.ok = false;
                if (TestChart::stickMount() != stick) {
                    outcome.stickChanged = true;
                    break;
                }
            }
            // Posted to this object: gone with it, delivered before the end.
            QMetaObject::invokeMethod(
                    this, [this] { d->gui->incrementProgress(d->copyProgress); },
                    Qt::QueuedConnection);
            if (outcome.stickChanged)
                break;
        }
        syncFileSystems();
        return outcome;
    });
    watcher->setFuture(d->copying);
    return true;
}

void TTestChart::copyEnded(const CopyOutcome &outcome)
{
    if (outcome.stickChanged) {
        log(LL_Error, "ERR", "copyMeasurements",
            QStringLiteral("USB stick removed or replaced: copy stopped, %1 more files not copied")
                    .arg(outcome.left));
    }
    QWidget *const handle = d->copyProgress;
    d->copyProgress = nullptr;
    d->busy = false;
    d->gui->closeDialog(handle, 0);
    d->gui->showMessageDlg(
            outcome.ok ? MC_Info : MC_Error,
            texts({{"History", outcome.ok ? "DataSuccessfullyExported" : "UnableToExportData"}}),
            false, true, nullptr);
    emit measurementsCopied(outcome.ok);
}

bool TTestChart::copyMeasurementFile(const QString &source, const QString &stick)
{
    const QStringList parts = source.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || !QFileInfo(source).isFile())
        return false;
    // Nothing made below the mount point of a stick that is not the chosen
    // one: a pulled stick leaves the board's empty folder there.
    if (TestChart::stickMount() != stick) {
        log(LL_Error, "ERR", "copyMeasurementFile",
            QStringLiteral("USB stick removed or replaced, not copied: ") + source);
        return false;
    }
    const QString name = parts.last();
    const QString day = parts.at(parts.size() - 2);
    QDir target(GlobalFuncs::getPath(GlobalFuncs::PT_Measurements) + QLatin1Char('/') + day);
    if (!target.exists() && !QDir::root().mkpath(target.absolutePath()))
        return false;

    QString targetName = name;
    if (target.exists(name)) {
        // Already there only when it is the same file; else a name of its own.
        if (sameContent(source, target.filePath(name)))
            return true;
        targetName = uniqueName(target, name);
        if (targetName.isEmpty())
            return false;
    }
    const QString copy = target.filePath(targetName);
    if (!QFile::copy(source, copy)) {
        log(LL_Error, "ERR", "copyMeasurementFile", QStringLiteral("Can't copy: ") + source);
        return false;
    }
    // The copy carries the time of the source's last status change.
    const qint64 seconds = QFileInfo(source).metadataChangeTime().toSecsSinceEpoch();
    struct timeval times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_usec = 0;
    times[1] = times[0];
    ::utimes(QFile::encodeName(copy).constData(), times);
    // Flushes this file and its folder only: a flush of every file system
    // after each file would hold the GUI for as long as the slowest medium.
    QFile written(copy);
    const bool flushed = written.open(QIODevice::ReadOnly) && ::fsync(written.handle()) == 0;
    written.close();
    const int dirFd =
            ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (!flushed)
        log(LL_Error, "ERR", "copyMeasurementFile", QStringLiteral("Can't flush: ") + copy);
    // A copy that went out while the stick went away is on no stick, or
    // half on one: it counts for nothing and does not stay.
    if (TestChart::stickMount() != stick) {
        QFile::remove(copy);
        log(LL_Error, "ERR", "copyMeasurementFile",
            QStringLiteral("USB stick removed or replaced while copying: ") + source);
        return false;
    }
    return flushed;
}

void TTestChart::deleteMeasurements(const QModelIndexList &indexes)
{
    if (!indexes.isEmpty())
        deleteFiles(pathsOf(indexes), false);
}

void TTestChart::deleteAllMeasurements()
{
    deleteFiles(QStringList(), true);
}

void TTestChart::deleteFiles(const QStringList &files, bool everything)
{
    if (d->busy) {
        refuseWhileBusy("deleteMeasurements", QStringLiteral("delete"));
        return;
    }
    BusyScope busy(d->busy);
    QWidget *handle = nullptr;
    d->gui->showMessageDlg(MC_Waiting, texts({{"InfoMessages", "DeletingAllData"}}), false, false,
                           &handle);
    QCoreApplication::processEvents();

    const QString root = historyRoot();
    if (everything) {
        QDir(root).removeRecursively();
        d->currentFolder = root;
    }
    for (const QString &path : files) {
        // Only stored tests of the history; nothing outside it.
        if (!isBelowHistory(path) || !QFileInfo(path).isFile()) {
            log(LL_Warning, "WARN", "deleteMeasurements", QStringLiteral("Not deleted: ") + path);
            continue;
        }
        QDir dir = QFileInfo(path).absoluteDir();
        dir.remove(QFileInfo(path).fileName());
        if (dir.entryList(QDir::Files | QDir::Hidden).isEmpty() &&
            isBelowHistory(dir.absolutePath())) {
            QDir::root().rmdir(dir.absolutePath());
            d->currentFolder = root;
        }
    }
    d->gui->closeDialog(handle, 0);
    QCoreApplication::processEvents();
    refreshHistory(d->currentFolder);
}

void TTestChart::changeMeasurementName(const QString &newName)
{
    QString name = newName.trimmed();
    const bool valid = !name.isEmpty() && name != QLatin1String(".") &&
                       name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
                       !name.contains(QChar(0));
    const FileLocation location = d->model->getExportFileLocation();
    if (!valid || location.first.isEmpty() || location.second.isEmpty()) {
        log(LL_Warning, "WARN", "changeMeasurementName",
            QStringLiteral("Rename refused: ") + newName);
        emit measurementNameChanged(QString());
        return;
    }
    if (!name.endsWith(QLatin1String(".vlf")))
        name += QLatin1String(".vlf");
    const QString oldPath = location.second + QLatin1Char('/') + location.first;
    const QString newPath = location.second + QLatin1Char('/') + name;
    const auto renamed =
            runAndWait<bool>("changeMeasurementName", waitTimeoutMs(),
                             [oldPath, newPath] { return QFile::rename(oldPath, newPath); });
    if (!renamed || !*renamed) {
        emit measurementNameChanged(QString());
        return;
    }
    d->model->setExportFileLocation(FileLocation(name, location.second));
    emit measurementNameChanged(name);
}
