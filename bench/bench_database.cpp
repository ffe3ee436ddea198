// Settings database throughput: message-log rows through the logging
// controller (rows per second and instructions per row, see
// BenchSection.h) and written directly, and the periodic clean-up (trim
// plus VACUUM) of a database grown to 256 KB and to 1 MB. Prints figures
// only; nothing here passes or fails on time.
#include "BenchSection.h"
#include "DBBase.h"
#include "LoggingCtrl.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Every case gets a device root of its own below the base folder.
class CaseRoot
{
public:
    // Points DEVICE_ROOT at the new directory, so a case creates its CaseRoot before its DBBase.
    // The variable is not put back afterwards: it keeps naming the removed directory until the
    // next CaseRoot replaces it.
    explicit CaseRoot(const QString &base)
        : m_dir(base + QStringLiteral("/bench-db-XXXXXX"))
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/appdata"));
        qputenv("DEVICE_ROOT", QFile::encodeName(m_dir.path()));
    }
    bool isValid() const { return m_dir.isValid(); }

private:
    // Removes the directory, database included, when the case ends.
    QTemporaryDir m_dir;
};

// Until the log table holds that many rows (the logging thread writes them).
bool waitForRows(DBBase &db, int rows)
{
    // At least that many rows, not exactly: further messages in the table must not make the wait
    // miss its target.
    return WaitFor::until(
            "the message log's rows written",
            [&db, rows] { return db.countRows(QStringLiteral("messagelog")) >= rows; }, 600000);
}

// Returns rows per second over all threads, which share the one DBBase. The time includes starting
// and joining them: 4 threads of 250 rows in 0.5 s give 1000 / 0.5 = 2000.
double directInserts(DBBase &db, int threads, int perThread)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, because the loop changes t while the workers
        // run.
        workers.emplace_back([&db, t, perThread]() {
            const QDateTime start = QDateTime::currentDateTime();
            for (int i = 0; i < perThread; ++i)
                db.addMessageLogEntry(start.addMSecs(i), 4,
                                      QStringLiteral("direct %1/%2").arg(t).arg(i));
        });
    }
    // Joining comes before the clock is read, so the rate covers every row, and before db can go
    // out of scope in the caller.
    for (std::thread &worker : workers)
        worker.join();
    return threads * perThread / (timer.nsecsElapsed() / 1e9);
}

// Adds 400 service rows, then grows the message log to the given file size,
// through a connection of its own.
int growTo(const QString &file, qint64 bytes)
{
    const QString name = QStringLiteral("bench-fill");
    int rows = 0;
    {
        // The connection and its queries live in this block so that they are gone before
        // removeDatabase below; Qt warns about a connection still in use otherwise. Removing it
        // also frees the name for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        {
            // One transaction for all 400 rows saves SQLite a commit, with its sync to disk, per
            // row.
            db.transaction();
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO servicelog VALUES (?, ?)"));
            for (int i = 0; i < 400; ++i) {
                query.addBindValue(DBBase::storedTime(start.addSecs(i)));
                query.addBindValue(QStringLiteral("Service entry %1").arg(i));
                query.exec();
            }
            db.commit();
        }
        // Ten rows at a time, so the file ends close to the size asked for.
        while (QFileInfo(file).size() < bytes) {
            // The commit at the end of each batch brings the new rows into the file, whose size
            // the loop condition then reads through a fresh QFileInfo.
            db.transaction();
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO messagelog VALUES (?, ?, ?)"));
            for (int i = 0; i < 10; ++i, ++rows) {
                // Rows are 10 ms apart in rising order: row 100 is stamped one second after the
                // start.
                query.addBindValue(DBBase::storedTime(start.addMSecs(rows * 10)));
                query.addBindValue(4);
                // The text varies with the row number as real entries would: row 50 reads 10 kV,
                // 350e-6 and phase L3.
                query.addBindValue(
                        QStringLiteral(
                                "Measurement finished: voltage %1 kV, tan delta %2e-6, phase L%3")
                                .arg(rows % 40)
                                .arg(rows * 7 % 1000)
                                .arg(rows % 3 + 1));
                query.exec();
            }
            db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Counts the message rows only, without the 400 service rows.
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    // The message-log sink exists only outside console mode.
    qunsetenv("CONSOLE_LOGGING");

    // Has to be read before the first CaseRoot overwrites DEVICE_ROOT, or the later cases would be
    // placed inside an earlier one's directory.
    const QString base = qEnvironmentVariableIsSet("DEVICE_ROOT")
                                 ? QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"))
                                 : QDir::tempPath();

    {
        CaseRoot root(base);
        if (!root.isValid()) {
            std::fprintf(stderr, "cannot create a device root below %s\n", qPrintable(base));
            return 1;
        }
        LoggingCtrl *ctrl = LoggingCtrl::instance();
        setLoggingCtrl(ctrl);
        DBBase db;
        setDBBase(&db);

        const bool callgrind = BenchSection::underValgrind();
        const int rows = 2000;
        int count = 0;
        QElapsedTimer timer;
        timer.start();
        bool active = true;
        for (BenchSection phase :
             BenchSection::lengths("message row through the logging controller", rows)) {
            // Earlier phases leave their rows in the table, so each phase waits for its own on
            // top: with 2000 present and 2000 to log, until there are 4000.
            const int before = db.countRows(QStringLiteral("messagelog"));
            // The first refused record clears active, which ends this loop and skips both the
            // logging and the wait of later phases.
            for (long long i = 0; i < phase.ops() && active; ++i, ++count)
                active = ctrl->log(4, "INF",
                                   qPrintable(QStringLiteral("bench record %1").arg(count)), -1,
                                   "Bench", "main");
            // Flushing and waiting happen while the phase is still open, so it includes the
            // logging thread's writing and not just the handing over of records.
            ctrl->flush();
            if (active && !waitForRows(db, before + int(phase.ops()))) {
                std::fprintf(stderr, "the logging thread did not write the rows\n");
                return 1;
            }
        }
        if (active) {
            std::printf("message log through the logging controller: %.0f rows/s (%d rows)\n",
                        count / (timer.nsecsElapsed() / 1e9), count);
        } else {
            std::printf(
                    "message log through the logging controller: logging not active, skipped\n");
        }
        // The direct writes and the clean-up have no sections, only wall times, which mean little
        // under callgrind.
        if (callgrind)
            return 0;
        // Withdraws the database from global use before the direct writes, which call db
        // themselves.
        setDBBase(nullptr);

        std::printf("message log written directly, 1 thread: %.0f rows/s\n",
                    directInserts(db, 1, 500));
        std::printf("message log written directly, 4 threads: %.0f rows/s\n",
                    directInserts(db, 4, 250));
    }

    for (const qint64 size : {qint64(256 * 1024), qint64(1024 * 1024)}) {
        const int runs = 3;
        std::vector<double> times;
        qint64 sizeBefore = 0;
        qint64 sizeAfter = 0;
        int rows = 0;
        int kept = 0;
        // Every run grows a new database, since one already cleaned up would leave less to trim.
        // The DBBase is declared after the root and so is destroyed before its directory is
        // removed.
        for (int run = 0; run < runs; ++run) {
            CaseRoot root(base);
            DBBase db;
            // growTo only inserts and creates no tables, so it comes after the DBBase for this
            // file has been constructed.
            rows = growTo(db.databaseFilePath(), size);
            sizeBefore = db.databaseFileSize();
            // Started after the growing, so only the clean-up is timed.
            QElapsedTimer timer;
            timer.start();
            if (!db.cleanupDatabase()) {
                std::fprintf(stderr, "clean-up failed: %s\n", qPrintable(db.lastError()));
                return 1;
            }
            times.push_back(timer.nsecsElapsed() / 1e6);
            sizeAfter = db.databaseFileSize();
            kept = db.countRows(QStringLiteral("messagelog"));
        }
        std::sort(times.begin(), times.end());
        // The times are sorted by now: of three, index 1 is the median and the front the best. Row
        // counts and file sizes are those of the last run.
        std::printf("clean-up with VACUUM at %lld KB (%d rows -> %d, file %lld -> %lld bytes): "
                    "median %.1f ms, "
                    "best %.1f ms over %d runs\n",
                    static_cast<long long>(size / 1024), rows, kept,
                    static_cast<long long>(sizeBefore), static_cast<long long>(sizeAfter),
                    times[times.size() / 2], times.front(), runs);
    }
    return 0;
}
