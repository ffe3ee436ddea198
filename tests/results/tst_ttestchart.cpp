/*
 * Drives the result store through captures, saves, exports, copies, deletes and renames, and
 * checks the files it leaves as well as the dialogs it asks for. A fixture joins the store to a
 * fake data model and a recording GUI object over a temporary device root, so card, stick and
 * mount table are plain files the tests can prepare. Captures and saves run in a helper thread,
 * while history, copy and delete calls come from the main thread. A save follows a capture,
 * because it writes the captured record and then reports its place through the model's file
 * locations.
 */
#include "TTestChart.h"

#include "FakeModelData.h"
#include "IResultStore.h"
#include "LogCapture.h"
#include "ResultsTestSupport.h"
#include "SummaryModel.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QThread>
#include <QThreadPool>
#include <QtTest/QtTest>

#include <atomic>
#include <functional>
#include <memory>

using TestChart::FileLocation;
using TestChart::HistoryEntry;
using TestChart::VLF::TestData;

namespace {

// Plays the data model's part: tests set the public fields before a call and read back what the
// store wrote into them. There is no locking, so a field is set while no work is running in the
// helper thread.
class FakeModel : public IResultStoreModel
{
public:
    // Tests that need a step test replace this with sampleInput(22) and count currentPhase up from
    // 0.
    TestChart::CaptureInput input = sampleInput(16);
    FileLocation exportLocation;
    FileLocation historyLocation;
    // Independent of the mount table under the device root. A test can leave this true and change
    // the table, which is how a stick swapped during a copy is played.
    bool usbMounted = true;
    bool debugMode = false;
    QList<HistoryEntry> rows;
    // Lets a test prove that a refused refresh left the list alone: the number is the same before
    // and after.
    int clears = 0;
    std::function<void(const QList<HistoryEntry> &)> onInsert; // GUI thread

    TestChart::CaptureInput captureInput() const override { return input; }
    void setExportFileLocation(const FileLocation &l) override { exportLocation = l; }
    FileLocation getExportFileLocation() const override { return exportLocation; }
    void setHistoryFileLocation(const FileLocation &l) override { historyLocation = l; }
    bool isDebugMode() const override { return debugMode; }
    bool isUsbMounted() const override { return usbMounted; }
    QString getSerialNumber() const override { return input.serialNumber; }
    void clearHistoryRows() override
    {
        ++clears;
        rows.clear();
    }
    // Rows are appended, since the store may deliver one listing in several batches. The hook runs
    // after the append and gets the new batch alone.
    void insertHistoryRows(const QList<HistoryEntry> &added) override
    {
        rows += added;
        if (onInsert)
            onInsert(added);
    }

    // Names in list order. In a day folder's listing entry 0 is "..", so the first file is at
    // index 1.
    QStringList rowNames() const
    {
        QStringList names;
        for (const HistoryEntry &row : rows)
            names << row.name;
        return names;
    }
};

// Records every call the result store makes on the GUI object.
class RecordingGui : public IResultStoreGui
{
public:
    // One string per call, in call order, so a single list comparison checks kind, arguments and
    // sequence of the dialogs together.
    QStringList calls;
    std::function<void()> duringProgress; // runs as if a GUI event came in
    std::function<void()> onIncrement;    // likewise, after each step of the progress
    // A made-up address that is compared but not dereferenced, so no widget has to exist. A
    // different handle passed back shows up as " unknown" in the recorded call.
    QWidget *const handle = reinterpret_cast<QWidget *>(0x1234);

    // Gives for example "message 3 TestData/StepTestPhaseStoredAlone -O": category, then
    // context/source text of each entry joined by commas, then C or - for the cancel button and O
    // or - for the OK button.
    void showMessageDlg(int category, const QList<TransObject> &texts, bool cancelButton,
                        bool okButton, QWidget **window) override
    {
        QStringList keys;
        for (const TransObject &t : texts)
            keys << t.context() + QLatin1Char('/') + t.sourceText();
        calls << QStringLiteral("message %1 %2 %3%4")
                         .arg(category)
                         .arg(keys.join(QLatin1Char(',')))
                         .arg(cancelButton ? "C" : "-")
                         .arg(okButton ? "O" : "-");
        // The caller may pass null when it does not need the window back.
        if (window)
            *window = handle;
    }
    void showProgressDlg(const QString &text, int minimum, int maximum, int, int,
                         QWidget **out) override
    {
        calls << QStringLiteral("progress %1 %2..%3").arg(text).arg(minimum).arg(maximum);
        *out = handle;
        // Runs after the handle has been handed out, so a hook that calls back into the store
        // meets it with its progress dialog already open.
        if (duringProgress)
            duringProgress();
    }
    void incrementProgress(QWidget *h) override
    {
        calls << QStringLiteral("increment%1").arg(h == handle ? "" : " unknown");
        if (onIncrement)
            onIncrement();
    }
    void closeDialog(QWidget *h, int result) override
    {
        calls << QStringLiteral("close%1 %2").arg(h == handle ? "" : " unknown").arg(result);
    }
};

// Runs work in a thread named like the test sequence's, with its own event
// loop, and waits for it.
void inTestThread(const std::function<void()> &work)
{
    // The caller is blocked until the work has returned, which is why the lambdas can fill locals
    // by reference and the results can be read on the next line. The work must not make a blocking
    // call back into the calling thread, as the two would then wait for each other.
    QThread thread;
    thread.setObjectName(QStringLiteral("TestThread"));
    QObject context;
    // The context object decides where the work runs. Without this move it would belong to the
    // calling thread, and a blocking queued call to one's own thread deadlocks.
    context.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing before and
// after therefore also works for a file that is missing both times.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first. The result of mkpath is not checked because the open fails
// anyway if the folder could not be made. True means that the full length was written.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString cardRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
}

QString stickRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Measurements);
}

// Builds the selection as the history table would hand it over: the path travels in
// HistoryPathRole, the visible text is just the file name. The model owns the items and must
// outlive the returned indexes.
QModelIndexList indexesFor(QStandardItemModel &model, const QStringList &paths)
{
    QModelIndexList indexes;
    for (const QString &path : paths) {
        auto *item = new QStandardItem(QFileInfo(path).fileName());
        item->setData(path, TTestChart::HistoryPathRole);
        model.appendRow(item);
        // Taken after the append, since an item outside a model has no valid index.
        indexes << item->index();
    }
    return indexes;
}

// Member order matters. The device root comes first so that it is in place when the store is
// constructed, and the store comes last so that it is destroyed before the model and GUI object it
// points to.
struct Fixture
{
    TestDeviceRoot root;
    FakeModel model;
    RecordingGui gui;
    TTestChart chart {&model, &gui};

    Fixture()
    {
        chart.setFileTiming(TestChart::FileTiming::none());
        QDir().mkpath(cardRoot());
        // Puts a line for /dev/sda1 at /USB into the device root's mount table. The /USB folder
        // itself is not created, and tests without a stick rely on that to show that nothing was
        // written.
        mountStick(root);
    }

    // A stored test in the history, one per minute of the day.
    QString storeTest(int minute, const QString &comment = QStringLiteral("c"))
    {
        // Saves through the free functions and not through the store, so the store's captured
        // record and the model's file locations stay as they were. Returns an empty string if the
        // save failed.
        TestChart::CaptureInput in = sampleInput(16);
        // Moves the setup time by whole minutes, so storeTest(1) and storeTest(2) are 60 seconds
        // apart and get different file names in the same day folder.
        in.setupTime = in.setupTime.addSecs(60 * minute);
        in.testDescription = comment;
        TestData record;
        TestChart::fillTestData(in, record);
        FileLocation where;
        if (!TestChart::saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where,
                                     TestChart::FileTiming::none()))
            return QString();
        return where.second + QLatin1Char('/') + where.first;
    }
};

} // namespace

class tst_TTestChart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_log = &LogCapture::instance(); }
    // The log capture is shared by the whole run. Clearing it before each test keeps the line
    // counts from including messages of an earlier one.
    void init() { m_log->clear(); }
    void vlfTestFromTestThread();
    void stepTestOfThreePhases();
    void continuationRefused_data();
    void continuationRefused();
    void summaryExport_data();
    void summaryExport();
    void summaryOfAnotherTestKept();
    void exportNeedsStick();
    void waitHasTimeOut();
    void cardMount_data();
    void cardMount();
    void copySelected();
    void copyAllAndWithoutStick();
    void copyToAStickThatChanged_data();
    void copyToAStickThatChanged();
    void deleting();
    void comment();
    void rename_data();
    void rename();
    void noReentryThroughEvents();
    void historyFirstRowsBeforeScanEnds();
    void startUpFinishesInterruptedSave();

private:
    LogCapture *m_log = nullptr;
};

// The full path of a single test: clear, capture, save to the card, save to the stick, in the
// thread that a real sequence would use.
void tst_TTestChart::vlfTestFromTestThread()
{
    Fixture f;
    // A stale location from an earlier test, which the export below has to replace.
    f.model.exportLocation = {QStringLiteral("old.vlf"), QStringLiteral("/old")};
    bool captured = false, onCard = false, onStick = false;
    inTestThread([&] {
        f.chart.clearData();
        captured = f.chart.captureData(QString());
        onCard = f.chart.saveData(GlobalFuncs::PT_MmcMeasurements);
        onStick = f.chart.saveData(GlobalFuncs::PT_Measurements);
    });
    QVERIFY(captured && onCard && onStick);

    const TestData record = f.chart.testData();
    // The day folder is named after the setup date of the captured test, not after the day on
    // which the test program runs.
    QCOMPARE(f.model.historyLocation.second, cardRoot() + QStringLiteral("/20261214"));
    QCOMPARE(f.model.historyLocation.first, TestChart::fileName(record));
    const QString cardFile =
            f.model.historyLocation.second + QLatin1Char('/') + f.model.historyLocation.first;
    TestData back;
    QVERIFY(TestChart::readFile(cardFile, &back, TestChart::FileTiming::none()));
    QCOMPARE(back, record);

    QCOMPARE(f.model.exportLocation.second, stickRoot() + QStringLiteral("/20261214"));
    const QString stickFile =
            f.model.exportLocation.second + QLatin1Char('/') + f.model.exportLocation.first;
    // Compared byte by byte, which is stricter than reading both files and comparing the records.
    QCOMPARE(bytesOf(stickFile), bytesOf(cardFile));

    // The newest listed row of its day.
    f.chart.updateHistoryData(f.model.historyLocation.second);
    // Index 1 because ".." takes index 0.
    QCOMPARE(f.model.rowNames().value(1), f.model.historyLocation.first);
}

// Phases of one step test are chained by path: the first capture gets an empty path and starts a
// file, and each later one gets the path saved before it and adds to that file.
void tst_TTestChart::stepTestOfThreePhases()
{
    Fixture f;
    f.model.input = sampleInput(22);
    QString file;
    for (int phase = 0; phase < 3; ++phase) {
        f.model.input.currentPhase = phase;
        bool ok = false;
        inTestThread([&] {
            ok = f.chart.captureData(file) && f.chart.saveData(GlobalFuncs::PT_MmcMeasurements);
        });
        QVERIFY2(ok, qPrintable(QString::number(phase)));
        // Taken from the model after the save, because the store decides the name. The next round
        // passes it to captureData.
        file = f.model.historyLocation.second + QLatin1Char('/') + f.model.historyLocation.first;
    }
    TestData stored;
    QVERIFY(TestChart::readFile(file, &stored, TestChart::FileTiming::none()));
    // This field counts the captures in the file: "3" here after three rounds, and "1" in
    // continuationRefused, where a phase stands alone.
    QCOMPARE(stored.info(0, 11), QStringLiteral("3"));
    // The last round ran with currentPhase 2, counted from 0.
    QCOMPARE(stored.info(3, 17), QStringLiteral("2"));
    QCOMPARE(stored, f.chart.testData());
    // One file in the day folder proves that phases two and three did not open files of their own.
    QCOMPARE(QDir(f.model.historyLocation.second).entryList(QDir::Files).size(), 1);
    QVERIFY(f.gui.calls.isEmpty());
}

// A phase that cannot continue the named file (finished, another test's,
// missing, damaged) is kept as a file of its own, the earlier file stays as
// it was, and the operator is told.
void tst_TTestChart::continuationRefused_data()
{
    // The first column selects how the earlier file is prepared, the second is text that must turn
    // up in the store's log lines.
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("why");
    QTest::newRow("finished step test") << "finished"
                                        << "Not a step-test file";
    QTest::newRow("another mode's test") << "vlf"
                                         << "Not a step-test file";
    QTest::newRow("missing") << "missing"
                             << "unreadable";
    QTest::newRow("damaged") << "damaged"
                             << "unreadable";
}

// Prepares a file that cannot be continued, captures phase 0 against it, and checks both that the
// phase is stored in a file of its own and that the earlier file is unchanged.
void tst_TTestChart::continuationRefused()
{
    QFETCH(QString, earlier);
    QFETCH(QString, why);
    Fixture f;
    QString file;
    if (earlier == QLatin1String("finished")) {
        f.model.input = sampleInput(22);
        for (int phase = 0; phase < 3; ++phase) {
            f.model.input.currentPhase = phase;
            bool ok = false;
            inTestThread([&] {
                ok = f.chart.captureData(file) && f.chart.saveData(GlobalFuncs::PT_MmcMeasurements);
            });
            QVERIFY(ok);
            file = f.model.historyLocation.second + QLatin1Char('/') +
                   f.model.historyLocation.first;
        }
        // An hour later, so that the new run's file name differs from that of the finished test.
        f.model.input.setupTime = f.model.input.setupTime.addSecs(3600); // a new run
    } else if (earlier == QLatin1String("vlf")) {
        file = f.storeTest(1);
        f.model.input = sampleInput(22);
    } else {
        // For "missing" the path is used without creating a file.
        file = cardRoot() + QStringLiteral("/20261214/broken.vlf");
        if (earlier == QLatin1String("damaged"))
            QVERIFY(writeBytes(file, QByteArray("VLF\0not a result file", 22)));
        f.model.input = sampleInput(22);
    }
    // Empty for the missing file, so the comparison at the end also notices if something was put
    // there.
    const QByteArray before = bytesOf(file);
    // The loop above leaves currentPhase at 2 for the finished test, while the new run starts with
    // its first phase.
    f.model.input.currentPhase = 0;

    bool captured = false, saved = false;
    inTestThread([&] {
        captured = f.chart.captureData(file);
        saved = f.chart.saveData(GlobalFuncs::PT_MmcMeasurements);
    });
    // The refusal is not an error for the caller: both calls succeed, and the operator learns of
    // it through the message alone.
    QVERIFY(captured && saved);
    QCOMPARE(f.chart.testData().info(0, 11), QStringLiteral("1")); // this phase alone
    const QString alone =
            f.model.historyLocation.second + QLatin1Char('/') + f.model.historyLocation.first;
    QVERIFY(alone != file);
    TestData stored;
    QVERIFY(TestChart::readFile(alone, &stored, TestChart::FileTiming::none()));
    QCOMPARE(stored, f.chart.testData());
    QCOMPARE(bytesOf(file), before);
    QCOMPARE(f.gui.calls,
             QStringList {QStringLiteral("message 3 TestData/StepTestPhaseStoredAlone -O")});
    // The log is synced before its lines are read, so that messages already issued are included.
    QVERIFY(m_log->sync());
    QVERIFY(!m_log->lines(QStringLiteral("TTestChart")).filter(why).isEmpty());
}

// The summary export writes what the summary dialog shows beside the step
// test's file on the stick and answers every request.
void tst_TTestChart::summaryExport_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("ok");
    QTest::newRow("stick") << "stick" << true;
    QTest::newRow("no stick") << "no stick" << false;
    QTest::newRow("nothing measured") << "no phases" << false;
    QTest::newRow("stick not writable") << "blocked" << false;
}

// Each situation must give exactly one answer signal, with a file on the stick when the answer is
// true and none when it is false.
void tst_TTestChart::summaryExport()
{
    QFETCH(QString, situation);
    QFETCH(bool, ok);
    Fixture f;
    ResultsTest::RegisteredModelData reg;
    // Bit 0 stands for phase 0, whose two steps are set in the next line. With 0 no phase counts
    // as measured, although the values are there.
    reg.data.phases = situation == QLatin1String("no phases") ? 0 : 0x1;
    reg.data.values[0] = {ResultsTest::step(1000, 52), ResultsTest::step(1500, 60)};
    f.model.usbMounted = situation != QLatin1String("no stick");
    f.model.input = sampleInput(22);
    // The summary's path is derived from the captured record, so a capture has to come first.
    inTestThread([&] { f.chart.captureData(QString()); });
    const QString path = TestChart::summaryFilePath(f.chart.testData(), QDateTime());
    QCOMPARE(path,
             stickRoot() + QStringLiteral("/20261214/") +
                     TestChart::fileName(f.chart.testData())
                             .replace(QStringLiteral(".vlf"), QStringLiteral("-summary.csv")));
    // A plain file with the day folder's name makes it impossible to create the folder, so the
    // write fails although the stick is mounted.
    if (situation == QLatin1String("blocked"))
        QVERIFY(writeBytes(stickRoot() + QStringLiteral("/20261214"), "a file, not a folder"));

    QSignalSpy answers(&f.chart, &TTestChart::finishedTransferTanDeltaSummary);
    f.chart.transferTanDeltaSummary();
    // Checked without waiting: the answer is emitted before transferTanDeltaSummary returns.
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0).at(0).toBool(), ok);
    QCOMPARE(QFileInfo(path).isFile(), ok);
    if (ok) {
        // The expected bytes are rendered here from a summary model, so the check compares content
        // without a fixed copy of the table's layout.
        const TanDelta::SummaryModel shown;
        QCOMPARE(bytesOf(path),
                 TanDelta::tableCsv(TanDelta::summaryTitle(QStringLiteral("TanDelta")), shown));
    }
}

// Two step tests set up within the same second: the second's summary takes
// a name of its own beside its own result file, the first's stays; the same
// test exported again replaces its own summary.
void tst_TTestChart::summaryOfAnotherTestKept()
{
    Fixture f;
    ResultsTest::RegisteredModelData reg;
    reg.data.phases = 0x1;
    reg.data.values[0] = {ResultsTest::step(1000, 52), ResultsTest::step(1500, 60)};
    // Exports a test set up msLater milliseconds after the sample's time. File names carry whole
    // seconds, so 0, 500 and 700 all lead to the same stem and force the store to tell the tests
    // apart by content.
    const auto exportTest = [&f](int msLater) {
        f.model.input = sampleInput(22);
        f.model.input.setupTime = f.model.input.setupTime.addMSecs(msLater);
        inTestThread([&f] {
            f.chart.captureData(QString());
            // Saved before the summary is requested, because the summary follows the name the
            // result file got on the stick.
            f.chart.saveData(GlobalFuncs::PT_Measurements);
        });
        QSignalSpy answers(&f.chart, &TTestChart::finishedTransferTanDeltaSummary);
        f.chart.transferTanDeltaSummary();
        return answers.size() == 1 && answers.at(0).at(0).toBool();
    };
    const QString day = stickRoot() + QStringLiteral("/20261214/");
    const QString stem = QStringLiteral("00000012345-20261214-090507-TanDeltaStepTest");
    QVERIFY(exportTest(0));
    // The first summary is overwritten with a marker text, so a later export that replaced it
    // would be noticed at once.
    QVERIFY(writeBytes(day + stem + "-summary.csv", "first test's summary"));
    QVERIFY(exportTest(500));
    // The plain name is taken by the first test, so the second result file gets "-1", and its
    // summary becomes "-1-summary.csv".
    QCOMPARE(f.model.exportLocation.first, stem + "-1.vlf");
    QCOMPARE(bytesOf(day + stem + "-summary.csv"), QByteArray("first test's summary"));
    QVERIFY(QFileInfo::exists(day + stem + "-1-summary.csv"));
    // The same setup time again must end in the same names: still two summaries, not a third one
    // with "-2".
    QVERIFY(exportTest(500)); // the same test again
    QCOMPARE(QDir(day).entryList({QStringLiteral("*.csv")}, QDir::Files),
             (QStringList {stem + "-1-summary.csv", stem + "-summary.csv"}));

    // Without a result file on the stick the summary does not take the name
    // of another test's summary either.
    f.model.input = sampleInput(22);
    f.model.input.setupTime = f.model.input.setupTime.addMSecs(700);
    // Captured but not saved to the stick, so there is no result file whose name the summary could
    // follow. The plain name and "-1" are taken, which leaves "-2".
    inTestThread([&f] { f.chart.captureData(QString()); });
    QSignalSpy answers(&f.chart, &TTestChart::finishedTransferTanDeltaSummary);
    f.chart.transferTanDeltaSummary();
    QCOMPARE(answers.size(), 1);
    QVERIFY(answers.at(0).at(0).toBool());
    QCOMPARE(QDir(day).entryList({QStringLiteral("*.csv")}, QDir::Files).size(), 3);
    QVERIFY(QFileInfo::exists(day + stem + "-2-summary.csv"));
    QCOMPARE(bytesOf(day + stem + "-summary.csv"), QByteArray("first test's summary"));
}

void tst_TTestChart::exportNeedsStick()
{
    Fixture f;
    f.model.usbMounted = false;
    f.model.exportLocation = {QStringLiteral("previous.vlf"), stickRoot()};
    // Starts as true so that the check fails if the save does not assign it.
    bool ok = true;
    inTestThread([&] {
        f.chart.captureData(QString());
        ok = f.chart.saveData(GlobalFuncs::PT_Measurements);
    });
    QVERIFY(!ok);
    // A refused export also clears the previous location. Otherwise a later rename or display
    // could refer to the file of an earlier test.
    QCOMPARE(f.model.exportLocation, FileLocation());
    QVERIFY(!QFileInfo::exists(f.root.path(QStringLiteral("/USB"))));
}

void tst_TTestChart::waitHasTimeOut()
{
    Fixture f;
    f.chart.setWaitTimeoutMs(20);
    // Every pool thread is held, so the save task cannot start before the
    // wait gives up.
    QThreadPool *pool = QThreadPool::globalInstance();
    // One blocking task per pool thread. With fewer, a free thread could pick up the save and
    // finish it within the 20 ms.
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    QSemaphore started;
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    // Waits until the blockers are running, not merely queued, before the save is started.
    started.acquire(threads);
    bool ok = true;
    inTestThread([&] {
        f.chart.captureData(QString());
        ok = f.chart.saveData(GlobalFuncs::PT_MmcMeasurements);
    });
    release.release(threads);
    // Drains the pool while the semaphores and the fixture still exist, since the tasks refer to
    // them. It also gives a late save the chance to run, so the next checks cover that case too.
    pool->waitForDone();
    QVERIFY(!ok);
    // A save that was given up reports no location, even if its task gets to run afterwards.
    QCOMPARE(f.model.historyLocation, FileLocation());
    QVERIFY(m_log->sync());
    QVERIFY(m_log->lines(QStringLiteral("TTestChart"))
                    .contains(QStringLiteral(
                            "2 ERR TTestChart::saveData File task did not finish in time")));
}

void tst_TTestChart::cardMount_data()
{
    QTest::addColumn<QByteArray>("mounts");
    QTest::addColumn<bool>("mounted");
    QTest::newRow("card")
            << QByteArray("/dev/root / ext4 rw 0 0\n/dev/mmcblk0p1 /mnt/mmc vfat rw 0 0\n") << true;
    QTest::newRow("no card") << QByteArray("/dev/root / ext4 rw 0 0\n/dev/sda1 /USB vfat rw 0 0\n")
                             << false;
    // The mount point has to match as a whole: /mnt/mmc2 begins with /mnt/mmc but is a different
    // mount.
    QTest::newRow("other mount below") << QByteArray("/dev/x /mnt/mmc2 vfat rw 0 0\n") << false;
    QTest::newRow("no table") << QByteArray() << false;
}

void tst_TTestChart::cardMount()
{
    QFETCH(QByteArray, mounts);
    QFETCH(bool, mounted);
    Fixture f;
    // With an empty value nothing is written, and the table stays as the fixture set it up, with
    // the stick but no card.
    if (!mounts.isEmpty())
        QVERIFY(f.root.writeFile(QStringLiteral("/proc/mounts"), mounts));
    QCOMPARE(f.chart.isSdCardMounted(), mounted);
}

void tst_TTestChart::copySelected()
{
    Fixture f;
    const QString a = f.storeTest(1);
    const QString b = f.storeTest(2);
    const QString target = stickRoot() + QStringLiteral("/20261214");
    // b is already on the stick; a stick file of a's name holds another test.
    QVERIFY(writeBytes(target + QLatin1Char('/') + QFileInfo(b).fileName(), bytesOf(b)));
    QByteArray other = bytesOf(a);
    // Flips the lowest bit of the 20th byte from the end. The size stays equal, so a comparison by
    // size alone would wrongly take this file for a copy of a.
    other[other.size() - 20] = char(other.at(other.size() - 20) ^ 1); // same size, other content
    QVERIFY(writeBytes(target + QLatin1Char('/') + QFileInfo(a).fileName(), other));

    QStandardItemModel rows;
    // An empty selection is turned down without a dialog.
    QVERIFY(!f.chart.copyMeasurements({}));
    QVERIFY(f.gui.calls.isEmpty());
    QSignalSpy copied(&f.chart, &TTestChart::measurementsCopied);
    QVERIFY(f.chart.copyMeasurements(indexesFor(rows, {a, b})));
    // copyMeasurements returns once the copy has started; the result comes with the signal, after
    // the dialogs have been handled.
    QTRY_COMPARE_WITH_TIMEOUT(copied.size(), 1, 20000);
    QVERIFY(copied.at(0).at(0).toBool());
    // Both files advance the progress, including b, which is already on the stick and needs no
    // copy.
    QCOMPARE(f.gui.calls,
             (QStringList {QStringLiteral("progress TransferringTestData 0..2"),
                           QStringLiteral("increment"), QStringLiteral("increment"),
                           QStringLiteral("close 0"),
                           QStringLiteral("message 4 History/DataSuccessfullyExported -O")}));
    const QString renamed =
            target + QLatin1Char('/') + QFileInfo(a).completeBaseName() + QStringLiteral("-1.vlf");
    QCOMPARE(bytesOf(renamed), bytesOf(a));
    QCOMPARE(bytesOf(target + QLatin1Char('/') + QFileInfo(a).fileName()), other);
    // The other test under a's name, a's copy with "-1", and b once.
    QCOMPARE(QDir(target).entryList(QDir::Files).size(), 3);
    // The copy's modification time is the source's metadata change time, compared in whole
    // seconds.
    QCOMPARE(QFileInfo(renamed).lastModified().toSecsSinceEpoch(),
             QFileInfo(a).metadataChangeTime().toSecsSinceEpoch());
}

void tst_TTestChart::copyAllAndWithoutStick()
{
    Fixture f;
    const QString a = f.storeTest(1);
    // A second day folder with a file that is exported and one that is not. Together with the
    // stored test this gives the range 0..2 below: the .txt file is neither copied nor counted.
    QVERIFY(writeBytes(cardRoot() + QStringLiteral("/20251103/notes.csv"), "1;2\n"));
    QVERIFY(writeBytes(cardRoot() + QStringLiteral("/20251103/readme.txt"), "no"));

    f.model.usbMounted = false;
    QVERIFY(!f.chart.copyAllMeasurements());
    QCOMPARE(f.gui.calls, QStringList {QStringLiteral("message 2 History/UnableToExportData -O")});
    // The refusal comes before a folder is created at the mount point.
    QVERIFY(!QFileInfo::exists(f.root.path(QStringLiteral("/USB"))));

    f.model.usbMounted = true;
    f.gui.calls.clear();
    QSignalSpy copied(&f.chart, &TTestChart::measurementsCopied);
    QVERIFY(f.chart.copyAllMeasurements());
    QTRY_COMPARE_WITH_TIMEOUT(copied.size(), 1, 20000);
    QCOMPARE(f.gui.calls.first(), QStringLiteral("progress TransferringTestData 0..2"));
    QCOMPARE(f.gui.calls.last(), QStringLiteral("message 4 History/DataSuccessfullyExported -O"));
    QCOMPARE(bytesOf(stickRoot() + QStringLiteral("/20261214/") + QFileInfo(a).fileName()),
             bytesOf(a));
    QCOMPARE(bytesOf(stickRoot() + QStringLiteral("/20251103/notes.csv")), QByteArray("1;2\n"));
    QVERIFY(!QFileInfo::exists(stickRoot() + QStringLiteral("/20251103/readme.txt")));
}

// The operator chose to copy with a stick in the slot; the stick is pulled,
// or another put in, before a file is written (the board's empty mount
// folder stays where the stick was): nothing is written below it from then
// on, the copy ends with the error and a log line, and only the files that
// went to the chosen stick before count.
void tst_TTestChart::copyToAStickThatChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("afterFirstFile");
    QTest::newRow("pulled before the first file") << "pulled" << false;
    QTest::newRow("another stick before the first file") << "replaced" << false;
    QTest::newRow("pulled after the first file") << "pulled" << true;
    QTest::newRow("another stick after the first file") << "replaced" << true;
}

void tst_TTestChart::copyToAStickThatChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, afterFirstFile);
    Fixture f;
    const QString a = f.storeTest(1);
    const QString b = f.storeTest(2);
    const QString target = stickRoot() + QStringLiteral("/20261214");
    const QByteArray mounted = f.root.readFile(QStringLiteral("/proc/mounts"));
    QVERIFY(mounted.contains("/dev/sda1 /USB "));
    // Either removes the stick's line from the mount table or puts another device at the same
    // mount point. The model's usbMounted stays true, so the change has to be found through the
    // table.
    const auto changeStick = [&] {
        QByteArray now = mounted;
        if (change == QLatin1String("pulled"))
            now.replace("/dev/sda1 /USB vfat rw 0 0\n", "");
        else
            now.replace("/dev/sda1 /USB", "/dev/sdb1 /USB");
        QVERIFY(f.root.writeFile(QStringLiteral("/proc/mounts"), now));
    };
    // Copies a normally and then changes the stick, so a is complete and b is the first file to be
    // refused. The copy's own result is returned unchanged, so the error does not come from this
    // hook.
    if (afterFirstFile) {
        // In the copy's own thread, once the first file is on the stick.
        f.chart.setCopyFile([&](const QString &source, const QString &stick) {
            const bool ok = TTestChart::copyMeasurementFile(source, stick);
            if (source == a)
                changeStick();
            return ok;
        });
    } else {
        // The progress dialog opens before the first file is copied, which makes it the moment for
        // a change before a.
        f.gui.duringProgress = changeStick;
    }

    QStandardItemModel rows;
    QSignalSpy copied(&f.chart, &TTestChart::measurementsCopied);
    QVERIFY(f.chart.copyMeasurements(indexesFor(rows, {a, b})));
    QTRY_COMPARE_WITH_TIMEOUT(copied.size(), 1, 20000);
    QVERIFY(!copied.at(0).at(0).toBool());
    QCOMPARE(f.gui.calls.last(), QStringLiteral("message 2 History/UnableToExportData -O"));
    QCOMPARE(f.gui.calls.filter(QStringLiteral("close")), QStringList {QStringLiteral("close 0")});
    // Hidden files are listed too, so a leftover with a leading dot would be found.
    const QStringList onStick = QDir(target).entryList(QDir::Files | QDir::Hidden);
    if (afterFirstFile) {
        QCOMPARE(onStick, QStringList {QFileInfo(a).fileName()});
        QCOMPARE(bytesOf(target + QLatin1Char('/') + QFileInfo(a).fileName()), bytesOf(a));
    } else {
        // Not even the day folder may appear, as it would be created in the empty mount folder.
        QVERIFY2(onStick.isEmpty() && !QFileInfo::exists(target), qPrintable(onStick.join(' ')));
    }
    QVERIFY(m_log->sync());
    const QStringList lines = m_log->lines(QStringLiteral("TTestChart"));
    // The file that meets the changed stick is logged by name. The files after it are just
    // counted: with a refused, b remains and the count is 1; with b refused, it is 0.
    const QString first = afterFirstFile ? b : a;
    QCOMPARE(lines.filter(QStringLiteral("ERR TTestChart::copyMeasurementFile USB stick removed or "
                                         "replaced, not copied: ") +
                          first)
                     .size(),
             1);
    QCOMPARE(lines.filter(QStringLiteral("ERR TTestChart::copyMeasurements USB stick removed or "
                                         "replaced: copy stopped, 0 more files not copied"))
                     .size(),
             afterFirstFile ? 1 : 0);
    QCOMPARE(lines.filter(QStringLiteral("copy stopped, 1 more files not copied")).size(),
             afterFirstFile ? 0 : 1);
}

void tst_TTestChart::deleting()
{
    Fixture f;
    const QString a = f.storeTest(1);
    const QString b = f.storeTest(2);
    const QString day = QFileInfo(a).absolutePath();
    // Lies under the device root but outside the card's history folder, so no delete in this test
    // may remove it.
    const QString outside = f.root.path(QStringLiteral("/appdata/keep.vlf"));
    QVERIFY(writeBytes(outside, "keep"));
    QStandardItemModel rows;

    f.chart.deleteMeasurements({});
    QVERIFY(f.gui.calls.isEmpty());

    // Outside the history, and a way out of it: refused.
    f.chart.deleteMeasurements(
            indexesFor(rows, {outside, day + QStringLiteral("/../../../../appdata/keep.vlf")}));
    QVERIFY(QFileInfo::exists(outside));
    // Shows as well that the path with ".." really leads to an existing file. If it did not, the
    // refusal above would prove nothing.
    QVERIFY(QFileInfo::exists(day + QStringLiteral("/../../../../appdata/keep.vlf")));
    // Shown without buttons ("--"), so the operator cannot dismiss it; the store closes it itself.
    QCOMPARE(f.gui.calls.first(), QStringLiteral("message 9 InfoMessages/DeletingAllData --"));
    QCOMPARE(f.gui.calls.last(), QStringLiteral("close 0"));

    // Opens the day folder in the list, since the delete below is expected to refresh the list
    // that is being shown.
    f.chart.updateHistoryData(day);
    f.chart.deleteMeasurements(indexesFor(rows, {a}));
    QVERIFY(!QFileInfo::exists(a));
    QCOMPARE(f.model.rowNames(), (QStringList {QStringLiteral(".."), QFileInfo(b).fileName()}));

    // The last file takes its day folder with it; the list goes to the root.
    f.chart.deleteMeasurements(indexesFor(rows, {b}));
    QVERIFY(!QFileInfo::exists(day));
    // At the root there is no ".." entry, and with the day folder gone no row is left.
    QVERIFY(f.model.rowNames().isEmpty());

    f.storeTest(3);
    f.chart.deleteAllMeasurements();
    QVERIFY(!QFileInfo::exists(cardRoot() + QStringLiteral("/20261214")));
    QVERIFY(QFileInfo::exists(outside));
}

void tst_TTestChart::comment()
{
    Fixture f;
    const QString a = f.storeTest(1, QStringLiteral("before"));
    f.chart.changeMeasurementComment(a, QStringLiteral("after"));
    // No refresh was requested in this test, so the changed row got into the list through
    // changeMeasurementComment itself.
    QCOMPARE(f.model.rows.value(1).comment, QStringLiteral("after"));
    QVERIFY(f.gui.calls.isEmpty());

    const QString missing = cardRoot() + QStringLiteral("/20261214/missing.vlf");
    f.chart.changeMeasurementComment(missing, QStringLiteral("x"));
    // One message with two texts, recorded with a comma between them.
    QCOMPARE(f.gui.calls,
             QStringList {QStringLiteral(
                     "message 2 Menu/History,ErrorMessages/ErrorWhileWritingData -O")});
    QVERIFY(m_log->sync());
    QVERIFY(m_log->lines(QStringLiteral("TTestChart"))
                    .contains(QStringLiteral("2 ERR TTestChart::changeMeasurementComment Can't "
                                             "update comment in file: ") +
                              missing));
}

void tst_TTestChart::rename_data()
{
    // An empty answer means that the name was refused.
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("answer");
    QTest::newRow("plain") << "feeder7.vlf"
                           << "feeder7.vlf";
    QTest::newRow("suffix kept") << "feeder7"
                                 << "feeder7.vlf";
    QTest::newRow("blanks around") << "  feeder7  "
                                   << "feeder7.vlf";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
    // A separator would move the file to another folder, so the name is refused as a whole and not
    // cut down to its last part.
    QTest::newRow("slash") << "../feeder7"
                           << "";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("zero") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
}

void tst_TTestChart::rename()
{
    QFETCH(QString, newName);
    QFETCH(QString, answer);
    Fixture f;
    // The rename works on the exported file, so one has to be on the stick first.
    inTestThread([&] {
        f.chart.captureData(QString());
        f.chart.saveData(GlobalFuncs::PT_Measurements);
    });
    const FileLocation before = f.model.exportLocation;
    QVERIFY(!before.first.isEmpty());
    QSignalSpy spy(&f.chart, &TTestChart::measurementNameChanged);
    f.chart.changeMeasurementName(newName);
    // One signal in either case, emitted before the call returns, so whoever asked also hears of a
    // refusal.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), answer);
    if (answer.isEmpty()) {
        // After a refusal the model still points to the file under its old name, and the folder
        // shows that it was not touched.
        QCOMPARE(f.model.exportLocation, before);
        QCOMPARE(QDir(before.second).entryList(QDir::Files), QStringList {before.first});
    } else {
        QCOMPARE(f.model.exportLocation, FileLocation(answer, before.second));
        QCOMPARE(QDir(before.second).entryList(QDir::Files), QStringList {answer});
    }
}

void tst_TTestChart::noReentryThroughEvents()
{
    Fixture f;
    const QString a = f.storeTest(1);
    f.chart.updateHistoryData(QFileInfo(a).absolutePath());
    // Taken after the refresh above, so the comparison at the end covers just the calls made
    // during and after the copy.
    const int clears = f.model.clears;
    QStandardItemModel rows;
    // The copy held in its thread at its first file: the screen's loop runs
    // meanwhile, and a refresh, a delete and a second copy reach the store.
    QSemaphore started;
    QSemaphore release;
    // A failing check must not leave the copy held (the store waits for it).
    const std::shared_ptr<void> letGo(nullptr, [&](void *) { release.release(100); });
    f.chart.setCopyFile([&](const QString &source, const QString &stick) {
        started.release();
        release.acquire();
        return TTestChart::copyMeasurementFile(source, stick);
    });
    QSignalSpy copied(&f.chart, &TTestChart::measurementsCopied);
    QVERIFY(f.chart.copyMeasurements(indexesFor(rows, {a})));
    QVERIFY(WAIT_FOR(started.tryAcquire(), 20000));
    QVERIFY(f.chart.isCopying());
    // Drops the progress entry, so that the next comparison holds just the refusals.
    f.gui.calls.clear();
    f.chart.updateHistoryData(QString());
    f.chart.deleteMeasurements(indexesFor(rows, {a}));
    // Returns false for a copy refused as busy, the same answer as without a stick; the message
    // tells the two apart.
    QVERIFY(!f.chart.copyAllMeasurements());
    // The refresh is the store's own; the operator hears of the other two.
    QCOMPARE(f.gui.calls, (QStringList {QStringLiteral("message 3 History/HistoryBusy -O"),
                                        QStringLiteral("message 3 History/HistoryBusy -O")}));
    release.release();
    QTRY_COMPARE_WITH_TIMEOUT(copied.size(), 1, 20000);
    QVERIFY(copied.at(0).at(0).toBool());
    QVERIFY(!f.chart.isCopying());
    // Neither the refused refresh nor the end of the copy cleared the list.
    QCOMPARE(f.model.clears, clears);
    QVERIFY(QFileInfo::exists(a));
    QVERIFY(m_log->sync());
    const QStringList lines = m_log->lines(QStringLiteral("TTestChart"));
    QVERIFY(lines.contains(
            QStringLiteral("3 WARN TTestChart::updateHistoryData History busy, refresh refused")));
    QVERIFY(lines.contains(
            QStringLiteral("3 WARN TTestChart::deleteMeasurements History busy, delete refused")));
    QVERIFY(lines.contains(
            QStringLiteral("3 WARN TTestChart::copyMeasurements History busy, copy refused")));
    // Free again once the copy has ended.
    f.gui.calls.clear();
    f.chart.deleteMeasurements(indexesFor(rows, {a}));
    QVERIFY(!QFileInfo::exists(a));
}

// The table gets the first rows while the scan still reads the folder: the
// scan is held after its first batch until those rows have arrived.
void tst_TTestChart::historyFirstRowsBeforeScanEnds()
{
    Fixture f;
    QString day;
    // With ".." the listing has kFirstHistoryBatch + 9 rows: one full first batch, and 9 more rows
    // for later.
    for (int minute = 0; minute < TestChart::kFirstHistoryBatch + 8; ++minute)
        day = QFileInfo(f.storeTest(minute)).absolutePath();
    QVERIFY(!day.isEmpty());

    QSemaphore arrived;
    // Set by the scan and read by the insert hook, which may run in different threads, hence
    // atomic.
    std::atomic<bool> scanEnded {false};
    f.chart.setHistoryScan([&](const QString &folder, bool debugMode,
                               const TestChart::HistoryBatch &onBatch) {
        bool held = false;
        const bool done =
                TestChart::scanHistory(folder, debugMode, [&](const QList<HistoryEntry> &rows) {
                    // The batch is passed on before the wait. The other way round the rows could
                    // not arrive and the wait would run into its limit.
                    const bool more = onBatch(rows);
                    if (!held) {
                        held = true;
                        // The limit keeps the test from hanging if the store holds rows back until
                        // the scan ends. The first insert then sees scanEnded as true and the
                        // check on it fails.
                        arrived.tryAcquire(1, 60000);
                    }
                    // Hands the store's answer back to the scan, so that its wish to stop still
                    // counts.
                    return more;
                });
        scanEnded = true;
        return done;
    });
    QList<QPair<int, bool>> inserts; // rows, scan ended by then
    f.model.onInsert = [&](const QList<HistoryEntry> &added) {
        // The flag is read at the moment of the insert; by the time of the checks the scan has
        // ended in any case.
        inserts.append({added.size(), scanEnded.load()});
        arrived.release();
    };

    f.chart.updateHistoryData(day);
    // No waiting is needed: the list is complete when updateHistoryData returns.
    QVERIFY(!inserts.isEmpty());
    QCOMPARE(inserts.first(), qMakePair(int(TestChart::kFirstHistoryBatch), false));
    // Every row once, in the listing's order.
    QStringList expected;
    // The expected order comes from a direct scan of the same folder, so rows lost, doubled or
    // swapped between batches would show.
    for (const HistoryEntry &row : TestChart::scanHistory(day, false))
        expected << row.name;
    QCOMPARE(expected.size(), TestChart::kFirstHistoryBatch + 9); // ".." and the files
    QCOMPARE(f.model.rowNames(), expected);

    // The default scan again: the same rows.
    f.chart.setHistoryScan(nullptr);
    f.model.onInsert = nullptr;
    f.chart.updateHistoryData(day);
    QCOMPARE(f.model.rowNames(), expected);
}

// The fixture is not used here, because it constructs the store at once, and the leftovers must be
// on the card before that.
void tst_TTestChart::startUpFinishesInterruptedSave()
{
    TestDeviceRoot root;
    TestData record;
    TestChart::fillTestData(sampleInput(16), record);
    const QString target = cardRoot() + QStringLiteral("/20261214/") + TestChart::fileName(record);
    // A complete record under the ".part" name, as left when a save stops before its final rename.
    // It is to be kept under the real name.
    QVERIFY(writeBytes(target + QStringLiteral(".part"), TestChart::VLF::encode(record)));
    // Too short to be a record, so it is to be removed and not turned into a result file.
    QVERIFY(writeBytes(cardRoot() + QStringLiteral("/20261213/cut.vlf.part"), "VLFTest"));

    FakeModel model;
    RecordingGui gui;
    // The constructor does the clean-up and has finished it on return, so the files can be checked
    // right away.
    TTestChart chart(&model, &gui);
    QCOMPARE(bytesOf(target), TestChart::VLF::encode(record));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
    QVERIFY(!QFileInfo::exists(cardRoot() + QStringLiteral("/20261213/cut.vlf.part")));
}

// Runs with a core application and no widgets, which is enough because the GUI object just records
// its calls.
QTEST_GUILESS_MAIN(tst_TTestChart)
#include "tst_ttestchart.moc"
