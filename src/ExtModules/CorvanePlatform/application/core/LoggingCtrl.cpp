#include "LoggingCtrl.h"

#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "ICoreDatabase.h"
#include "LoggingConsole.h"
#include "LoggingCtrlExec.h"
#include "LoggingDB.h"
#include "LoggingFile.h"
#include "LoggingInterface.h"
#include "TranslationLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSemaphore>
#include <QMutex>
#include <QMutexLocker>
#include <QDeadlineTimer>
#include <QThread>
#include <QTranslator>
#include <QWaitCondition>

#include <QEvent>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace {
// How long the constructor waits for the dispatcher thread's loop.
const int kDispatcherStartMs = 10000;
// Fixed sink set-up of the system.
const int kTraceFileMaxSize = 51200;
const int kTraceFileRollCount = 1;
const int kTraceMinLevel = LL_Method;
const int kTraceMaxLevel = LL_Debug3;
const int kMessageDbMinLevel = LL_None;
const int kMessageDbMaxLevel = LL_Measurement;
const int kConsoleMinLevel = LL_None;
const int kConsoleMaxLevel = 11;

const int kLogFmtBufferSize = 4096;

std::atomic<bool> s_diagnosticOut {true};
std::atomic<bool> s_diagnosticErr {true};

// A dispatch run on behalf of a waiting flush(); shared by the waiter and the
// posted call, so either may go first.
struct FlushSignal
{
    QMutex mutex; // guards: done
    QWaitCondition condition;
    bool done = false;
};

// Queue buckets: one per level 0 to 11 (levels outside count as 11, the
// least important), one for service records.
const int kLevelBuckets = 12;
const int kServiceBucket = kLevelBuckets;

int bucketOf(int level)
{
    return level < 0 || level >= kLevelBuckets ? kLevelBuckets - 1 : level;
}

// Callers pass texts in the local 8-bit encoding (the logging helpers convert
// with toLocal8Bit); decoding them the same way keeps non-ASCII text intact.
// Plain ASCII, nearly every text, takes the short way.
QString fromText(const char *text)
{
    if (!text)
        return QString();
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return QString::fromLocal8Bit(text, static_cast<int>(length));
    }
    return QString::fromLatin1(text, static_cast<int>(length));
}

// Class, method and level names come as the same few literals again and
// again: the last ones seen by a thread are kept with their text, so a
// repeated name costs a comparison instead of a conversion and an allocation.
QString nameText(const char *name)
{
    if (!name)
        return QString();
    struct Entry
    {
        const char *pointer = nullptr;
        QByteArray bytes;
        QString text;
    };
    constexpr int kEntries = 8;
    thread_local Entry cache[kEntries];
    thread_local int next = 0;
    for (Entry &entry : cache) {
        if (entry.pointer == name && std::strcmp(entry.bytes.constData(), name) == 0)
            return entry.text;
    }
    Entry &entry = cache[next];
    next = (next + 1) % kEntries;
    entry.pointer = name;
    entry.bytes = QByteArray(name);
    entry.text = fromText(name);
    return entry.text;
}

QString levelNameText(const char *name)
{
    return name ? nameText(name) : QStringLiteral("???");
}

QString englishTranslationFile()
{
    return QStringLiteral("%1/languages/")
                   .arg(DevicePath::devicePath(QStringLiteral("/usr/local/qtopia/lib/fonts"))) +
           QStringLiteral("%1-").arg(GlobalFuncs::productTag()) + QStringLiteral("English") +
           QStringLiteral(".qm");
}

// The dispatcher, its thread and the sinks of a controller that went while a
// sink hung: deleted once the thread has ended, by whichever of the thread's
// end and this function comes second.
// The count kept for the next start; -1 when there is none (or it is not a
// count: a damaged note is dropped with a line on standard error).
qint64 readDroppedCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 count = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || count < 0) {
        LoggingCtrl::diagnosticError("logging: note of dropped records unreadable, removed.\n");
        return 0;
    }
    return count;
}

// Adds to the count of dropped records kept for the next start.
void keepDroppedCount(const QString &path, qint64 dropped)
{
    const qint64 before = std::max<qint64>(0, readDroppedCount(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::number(before + dropped) + '\n') < 0 || !file.commit())
        LoggingCtrl::diagnosticError("logging: the count of dropped records cannot be kept.\n");
}

void leaveBehind(LoggingCtrlExec *exec, QThread *thread, const QList<LoggingInterface *> &sinks)
{
    exec->detachController();
    // The thread object belongs to the creating thread's event loop; asking
    // twice is harmless.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    // In the ending thread itself, before it deletes its deferred objects.
    QObject::connect(
            thread, &QThread::finished, exec,
            [exec, sinks, claimed]() {
                if (claimed->exchange(true))
                    return;
                qDeleteAll(sinks);
                exec->deleteLater();
            },
            Qt::DirectConnection);
    if (thread->isFinished() && !claimed->exchange(true)) {
        // It ended before the connections were made.
        qDeleteAll(sinks);
        delete exec;
        thread->deleteLater();
    }
}

void printDiagnostic(FILE *stream, const char *format, va_list args)
{
    std::vfprintf(stream, format, args);
    std::fflush(stream);
}
} // namespace

struct LoggingCtrl::Private
{
    mutable QMutex listMutex; // guards: interfaces (the list, not the sinks)
    QList<LoggingInterface *> interfaces;

    QMutex nameMutex; // guards: applicationName
    QString applicationName;

    std::atomic<int> sequence {0};
    std::atomic<bool> active {false};

    // Replaced by loadTranslator/unloadTranslator in one thread while other
    // threads translate; a lookup holds its own reference, so a replaced
    // translator lives until the last lookup on it has ended.
    mutable QMutex translatorMutex; // guards: translator (the pointer)
    std::shared_ptr<const QTranslator> translator;

    LoggingCtrlExec *exec = nullptr; // owned; lives in thread
    QThread *thread = nullptr;       // owned

    // The levels some ordinary sink takes; none while min > max.
    std::atomic<int> acceptMin {1};
    std::atomic<int> acceptMax {0};

    struct Queued
    {
        LoggingData record;
        quint64 order;
    };
    QMutex queueMutex; // guards: buckets, ordinaryCount, nextOrder, wakePosted, dropped
    std::deque<Queued> buckets[kLevelBuckets + 1];
    int ordinaryCount = 0;
    quint64 nextOrder = 0;
    bool wakePosted = false;
    qint64 dropped[kLevelBuckets] = {};
    std::atomic<qint64> droppedTotal {0};

    std::atomic<int> flushTimeoutMs {DefaultFlushTimeoutMs};
    // Set by a flush that timed out, cleared by the next one that finished:
    // a hang is reported once, however often it is waited for.
    std::atomic<bool> hangReported {false};
    // A stop() left its sinks in place because a sink hung.
    std::atomic<bool> stopPending {false};
    // The dispatcher thread's loop has taken its first event; cleared when
    // the thread has ended.
    std::atomic<bool> loopRunning {false};
    std::atomic<qint64> droppedAtStop {0};
    // The trace file's line about records a stop dropped, written by the
    // stop that removes the sinks; stop() only.
    LoggingData dropNote;

    std::shared_ptr<const QTranslator> currentTranslator() const
    {
        QMutexLocker lock(&translatorMutex);
        return translator;
    }
};

LoggingCtrl::LoggingCtrl()
    : QObject(nullptr)
    , d(new Private)
{
    bool given = false;
    const int bound = qEnvironmentVariableIntValue("CORVANE_LOG_FLUSH_TIMEOUT_MS", &given);
    if (given && bound > 0)
        d->flushTimeoutMs.store(bound);
    // The English log texts are loaded by the start-up, under its guard
    // against a translation that brings the start down (loadTranslator).
    configure();

    d->thread = new QThread;
    d->thread->setObjectName(QStringLiteral("LoggingThread"));
    d->exec = new LoggingCtrlExec(this);
    d->exec->moveToThread(d->thread);

    registerLoggingDataMetaType();

    // Records reach the dispatcher through the queue; the two signals remain
    // for observers.
    d->thread->start(QThread::InheritPriority);
    // The controller is handed out with its thread's loop running. A thread
    // that got its first turn only after a short program had ended (a
    // loaded host, a test program refusing its arguments) set its loop up
    // while the process' statics were being destroyed, and crashed there.
    auto running = std::make_shared<QSemaphore>();
    std::atomic<bool> *const loopRunning = &d->loopRunning; // d outlives the thread's start
    QMetaObject::invokeMethod(
            d->exec,
            [running, loopRunning] {
                loopRunning->store(true);
                running->release();
            },
            Qt::QueuedConnection);
    if (!running->tryAcquire(1, kDispatcherStartMs))
        diagnosticError("logging thread did not start within %d ms.\n", kDispatcherStartMs);
}

bool LoggingCtrl::dispatcherRunning() const
{
    return d->loopRunning.load() && d->thread && d->thread->isRunning();
}

LoggingCtrl::~LoggingCtrl()
{
    if (getLoggingCtrl() == this)
        setLoggingCtrl(nullptr);

    // Every record logged so far reaches the sinks before they go.
    stop();

    // The dispatcher ends with its controller: nothing still queued can reach
    // a controller that is gone, and no thread outlives the process' statics.
    d->thread->quit();
    const int bound = flushTimeout();
    // Sinks added after a stop, or kept by a stop that timed out, are still
    // owned here.
    const QList<LoggingInterface *> remaining = interfacesSnapshot();
    if (d->thread->wait(bound)) {
        d->loopRunning.store(false);
        delete d->exec; // its thread has finished; pending events go with it
        delete d->thread;
        qDeleteAll(remaining);
    } else {
        // A sink hangs: the thread, its dispatcher and the sinks are not
        // deleted under the dispatch that uses them; the thread deletes them
        // when that dispatch has come back and it ends.
        diagnosticError("logging thread did not end within %d ms.\n", bound);
        leaveBehind(d->exec, d->thread, remaining);
    }
    d->exec = nullptr;
    d->thread = nullptr;

    delete d;
}

LoggingCtrl *LoggingCtrl::instance()
{
    static LoggingCtrl ctrl;
    return &ctrl;
}

bool LoggingCtrl::log(int level, const char *levelName, const char *text, int value,
                      const char *className, const char *methodName)
{
    if (!d->active.load(std::memory_order_acquire))
        return false;
    if (level < d->acceptMin.load(std::memory_order_relaxed) ||
        level > d->acceptMax.load(std::memory_order_relaxed))
        return true; // no sink would take it: nothing is built

    LoggingData record;
    record.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    record.level = level;
    record.levelName = levelNameText(levelName);
    record.value = value;
    record.className = nameText(className);
    record.functionName = nameText(methodName);
    record.message = fromText(text);
    emit logData(record);
    enqueue(std::move(record), false);
    return true;
}

bool LoggingCtrl::log(int level, const char *levelName, const QString &text, int value,
                      const char *className, const char *methodName)
{
    if (!d->active.load(std::memory_order_acquire))
        return false;
    if (level < d->acceptMin.load(std::memory_order_relaxed) ||
        level > d->acceptMax.load(std::memory_order_relaxed))
        return true;

    LoggingData record;
    record.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    record.level = level;
    record.levelName = levelNameText(levelName);
    record.value = value;
    record.className = nameText(className);
    record.functionName = nameText(methodName);
    record.message = text;
    emit logData(record);
    enqueue(std::move(record), false);
    return true;
}

bool LoggingCtrl::logService(const char *text)
{
    if (!d->active.load(std::memory_order_acquire))
        return false;

    LoggingData record;
    record.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    record.message = fromText(text);
    emit logServiceData(record);
    enqueue(std::move(record), true);
    return true;
}

bool LoggingCtrl::isLevelEnabled(int level) const
{
    return d->active.load(std::memory_order_acquire) &&
           level >= d->acceptMin.load(std::memory_order_relaxed) &&
           level <= d->acceptMax.load(std::memory_order_relaxed);
}

void LoggingCtrl::updateLevelFilter()
{
    QMutexLocker lock(&d->listMutex);
    int low = 1;
    int high = 0;
    bool any = false;
    for (LoggingInterface *sink : qAsConst(d->interfaces)) {
        if (!sink || LoggingInterface::isServiceSink(sink))
            continue;
        if (!any || sink->minLevel() < low)
            low = sink->minLevel();
        if (!any || sink->maxLevel() > high)
            high = sink->maxLevel();
        any = true;
    }
    if (!any) {
        low = 1;
        high = 0;
    }
    d->acceptMin.store(low, std::memory_order_relaxed);
    d->acceptMax.store(high, std::memory_order_relaxed);
}

bool LoggingCtrl::enqueue(LoggingData &&record, bool service)
{
    bool wake = false;
    {
        QMutexLocker lock(&d->queueMutex);
        const int bucket = service ? kServiceBucket : bucketOf(record.level);
        if (!service && d->ordinaryCount >= QueueLimit) {
            // Full: the least important record gives way, the new one when
            // nothing queued is less important.
            int lowest = kLevelBuckets - 1;
            while (lowest > 0 && d->buckets[lowest].empty())
                --lowest;
            d->droppedTotal.fetch_add(1, std::memory_order_relaxed);
            if (bucket >= lowest) {
                ++d->dropped[bucket];
                return false;
            }
            d->buckets[lowest].pop_back();
            --d->ordinaryCount;
            ++d->dropped[lowest];
        }
        d->buckets[bucket].push_back({std::move(record), d->nextOrder++});
        if (!service)
            ++d->ordinaryCount;
        if (!d->wakePosted) {
            d->wakePosted = true;
            wake = true;
        }
    }
    // One wake-up per batch: the dispatcher takes everything pending at once.
    if (wake && d->exec)
        QCoreApplication::postEvent(d->exec, new QEvent(LoggingCtrlExec::drainEventType()));
    return true;
}

void LoggingCtrl::takePending(QVector<PendingRecord> *records)
{
    std::deque<Private::Queued> taken[kLevelBuckets + 1];
    qint64 dropped[kLevelBuckets] = {};
    {
        QMutexLocker lock(&d->queueMutex);
        for (int b = 0; b <= kLevelBuckets; ++b)
            taken[b].swap(d->buckets[b]);
        d->ordinaryCount = 0;
        d->wakePosted = false;
        for (int b = 0; b < kLevelBuckets; ++b) {
            dropped[b] = d->dropped[b];
            d->dropped[b] = 0;
        }
    }

    // Merged back into the order in which they were logged.
    size_t total = 0;
    size_t next[kLevelBuckets + 1] = {};
    int filled = 0;
    int only = 0;
    for (int b = 0; b <= kLevelBuckets; ++b) {
        total += taken[b].size();
        if (!taken[b].empty()) {
            ++filled;
            only = b;
        }
    }
    records->reserve(records->size() + static_cast<int>(total));
    if (filled == 1) {
        // One level only (the usual case): nothing to merge.
        for (Private::Queued &queued : taken[only]) {
            records->append(PendingRecord());
            records->last().record = std::move(queued.record);
            records->last().service = only == kServiceBucket;
        }
        total = 0;
    }
    for (size_t n = 0; n < total; ++n) {
        int best = -1;
        for (int b = 0; b <= kLevelBuckets; ++b) {
            if (next[b] < taken[b].size() &&
                (best < 0 || taken[b][next[b]].order < taken[best][next[best]].order))
                best = b;
        }
        PendingRecord pending;
        pending.record = std::move(taken[best][next[best]].record);
        pending.service = best == kServiceBucket;
        records->append(std::move(pending));
        ++next[best];
    }

    qint64 droppedCount = 0;
    QStringList perLevel;
    for (int b = 0; b < kLevelBuckets; ++b) {
        if (dropped[b] == 0)
            continue;
        droppedCount += dropped[b];
        perLevel << QStringLiteral("level %1: %2").arg(b).arg(dropped[b]);
    }
    if (droppedCount > 0) {
        PendingRecord report;
        report.record.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
        report.record.level = LL_Warning;
        report.record.levelName = QStringLiteral("WARN");
        report.record.className = QStringLiteral("LoggingCtrl");
        report.record.functionName = QStringLiteral("log");
        report.record.message = QStringLiteral("Log queue full: %1 records dropped (%2)")
                                        .arg(droppedCount)
                                        .arg(perLevel.join(QStringLiteral(", ")));
        records->append(std::move(report));
    }
}

qint64 LoggingCtrl::droppedRecords() const
{
    return d->droppedTotal.load(std::memory_order_relaxed);
}

bool LoggingCtrl::loadTranslator()
{
    // Through the one checked loader: a damaged file leaves the log keys
    // untranslated, never a translator that reads outside its file.
    QString reason;
    std::shared_ptr<const QTranslator> translator =
            TranslationLoader::load(englishTranslationFile(), &reason);
    const bool loaded = translator != nullptr;
    if (!loaded) {
        log(LL_Warning, "WARN",
            QStringLiteral("Log translation %1 not loaded: %2")
                    .arg(englishTranslationFile(), reason),
            -1, "LoggingCtrl", "loadTranslator");
    }

    std::shared_ptr<const QTranslator> previous;
    {
        QMutexLocker lock(&d->translatorMutex);
        previous = std::move(d->translator);
        d->translator = std::move(translator);
    }
    // previous is released here, outside the lock; a lookup still using it
    // keeps it alive until it ends.
    return loaded;
}

void LoggingCtrl::unloadTranslator()
{
    std::shared_ptr<const QTranslator> previous;
    {
        QMutexLocker lock(&d->translatorMutex);
        previous = std::move(d->translator);
        d->translator.reset();
    }
}

bool LoggingCtrl::hasTranslations() const
{
    const std::shared_ptr<const QTranslator> translator = d->currentTranslator();
    return translator && !translator->isEmpty();
}

QString LoggingCtrl::translate(const QString &context, const QString &key,
                               const QString &comment) const
{
    const std::shared_ptr<const QTranslator> translator = d->currentTranslator();
    if (!translator || translator->isEmpty())
        return key;

    const QByteArray contextText = context.toLocal8Bit();
    const QByteArray keyText = key.toLocal8Bit();
    const QByteArray commentText = comment.toLocal8Bit();
    const QString text = translator->translate(contextText.constData(), keyText.constData(),
                                               commentText.constData());
    // A key the translation does not hold is logged as the key itself rather
    // than as an empty line.
    return text.isEmpty() ? key : text;
}

bool LoggingCtrl::addInterface(LoggingInterface *sink)
{
    {
        QMutexLocker lock(&d->listMutex);
        d->interfaces.append(sink);
    }
    updateLevelFilter();
    return true;
}

bool LoggingCtrl::removeInterface(LoggingInterface *sink)
{
    bool removed = false;
    {
        QMutexLocker lock(&d->listMutex);
        removed = d->interfaces.removeOne(sink);
    }
    updateLevelFilter();
    return removed;
}

LoggingInterface *LoggingCtrl::findInterface(const char *name) const
{
    if (!name)
        return nullptr;
    QMutexLocker lock(&d->listMutex);
    for (LoggingInterface *sink : qAsConst(d->interfaces)) {
        if (sink && qstrcmp(sink->name(), name) == 0)
            return sink;
    }
    return nullptr;
}

QList<LoggingInterface *> &LoggingCtrl::interfaces()
{
    return d->interfaces;
}

QList<LoggingInterface *> LoggingCtrl::interfacesSnapshot() const
{
    QMutexLocker lock(&d->listMutex);
    return d->interfaces;
}

bool LoggingCtrl::configure()
{
    if (d->active.load())
        return true;

    const bool consoleMode = !qgetenv("CONSOLE_LOGGING").isEmpty();

    if (consoleMode)
        addInterface(new LoggingConsole(kConsoleMinLevel, kConsoleMaxLevel));
    else
        diagnosticNote("Console logging deactivated.\n");

    if (!consoleMode) {
        const QString logDir = GlobalFuncs::getApplicPath(GlobalFuncs::AP_Logfiles);
        if (!QDir().mkpath(logDir))
            diagnosticError("creating the log directory \"%s\" failed.\n",
                            logDir.toLocal8Bit().constData());
        auto *file = new LoggingFile(kTraceFileMaxSize, kTraceFileRollCount);
        file->setMinLevel(kTraceMinLevel);
        file->setMaxLevel(kTraceMaxLevel);
        const QString baseName =
                logDir + QLatin1Char('/') + QString::fromLocal8Bit(applicationName().toLocal8Bit());
        file->open(baseName, QStringLiteral(".trc"), false);
        addInterface(file);
        diagnosticNote("Starting file logging on <%s>.\n",
                       file->fileName().toLocal8Bit().constData());
    } else {
        diagnosticNote("File logging deactivated.\n");
    }

    if (!consoleMode)
        addInterface(new LoggingMessagesDB(kMessageDbMinLevel, kMessageDbMaxLevel));
    else
        diagnosticNote("Database logging deactivated.\n");

    addInterface(new LoggingServiceDB);

    d->active.store(true, std::memory_order_release);
    return true;
}

bool LoggingCtrl::stop()
{
    // A stop that timed out is finished by the next call.
    if (!d->active.exchange(false) && !d->stopPending.load())
        return true;
    d->stopPending.store(true);
    LoggingData &note = d->dropNote;
    if (waitForDispatch() == FlushResult::TimedOut) {
        // The bound has passed: what is still queued will not be written.
        // The dispatch in hand ends first, so the database is not closed
        // under the logging thread's last write.
        const qint64 dropped = discardPending();
        d->droppedAtStop.fetch_add(dropped);
        if (dropped > 0) {
            const qint64 total = dropped + (note.message.isEmpty() ? 0 : note.value);
            note.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
            note.value = static_cast<int>(std::min<qint64>(total, INT_MAX));
            note.level = LL_Warning;
            note.levelName = QStringLiteral("WARN");
            note.className = QStringLiteral("LoggingCtrl");
            note.functionName = QStringLiteral("stop");
            note.message = QStringLiteral("%1 log records dropped at shutdown").arg(total);
            diagnosticError("logging: %lld records dropped at shutdown.\n",
                            static_cast<long long>(dropped));
            keepDroppedCount(droppedNotePath(), dropped);
        }
    }
    if (d->exec &&
        !d->exec->clearInterfaces(flushTimeout(), note.message.isEmpty() ? nullptr : &note)) {
        noteHang();
        return false;
    }
    note = LoggingData();
    // The logging thread lives on until the process' statics go, after the
    // SQL layer's own: its database connection is closed now, by itself,
    // while the SQL layer is still there (not from a stop at the exit).
    if (QCoreApplication::instance()) {
        runInDispatcher([] {
            if (const CoreDatabaseUse db {})
                db->releaseThreadConnection();
        });
    }
    d->stopPending.store(false);
    return true;
}

qint64 LoggingCtrl::droppedAtStop() const
{
    return d->droppedAtStop.load();
}

QString LoggingCtrl::droppedNotePath()
{
    return GlobalFuncs::getApplicPath(GlobalFuncs::AP_Logfiles) + QLatin1Char('/') +
           applicationName() + QStringLiteral(".dropped");
}

void LoggingCtrl::reportDroppedAtLastShutdown()
{
    const QString path = droppedNotePath();
    const qint64 count = readDroppedCount(path);
    if (count < 0)
        return;
    if (count > 0)
        logService(QStringLiteral("%1 log records were dropped at the last shutdown")
                           .arg(count)
                           .toUtf8()
                           .constData());
    QFile::remove(path);
}

qint64 LoggingCtrl::discardPending()
{
    QMutexLocker lock(&d->queueMutex);
    qint64 count = 0;
    for (int b = 0; b <= kLevelBuckets; ++b) {
        count += static_cast<qint64>(d->buckets[b].size());
        d->buckets[b].clear();
    }
    for (int b = 0; b < kLevelBuckets; ++b) {
        count += d->dropped[b];
        d->dropped[b] = 0;
    }
    d->ordinaryCount = 0;
    return count;
}

bool LoggingCtrl::flush()
{
    return waitForDispatch() == FlushResult::Done;
}

LoggingCtrl::FlushResult LoggingCtrl::waitForDispatch()
{
    // Dispatches whatever is pending when it runs, which includes every
    // record logged before the call.
    LoggingCtrlExec *exec = d->exec;
    return runInDispatcher([exec] { exec->drain(); });
}

LoggingCtrl::FlushResult LoggingCtrl::runInDispatcher(std::function<void()> work)
{
    if (!d->exec || !d->thread)
        return FlushResult::NotPossible;
    if (QThread::currentThread() == d->thread)
        return FlushResult::NotPossible;
    if (!QCoreApplication::instance()) {
        // Once the application is gone Qt drops every event posted to the
        // logging thread (a controller destroyed with the process' statics):
        // a queued dispatch would never run and its wait would take the whole
        // bound. The thread is ended instead and the work runs here, with
        // nobody left to race it.
        d->thread->quit();
        if (!d->thread->wait(flushTimeout())) {
            noteHang();
            return FlushResult::TimedOut;
        }
        work();
        return FlushResult::Done;
    }
    if (!d->thread->isRunning())
        return FlushResult::NotPossible;
    LoggingCtrlExec *exec = d->exec;
    auto signal = std::make_shared<FlushSignal>();
    if (!QMetaObject::invokeMethod(
                exec,
                [work = std::move(work), signal] {
                    work();
                    QMutexLocker lock(&signal->mutex);
                    signal->done = true;
                    signal->condition.wakeAll();
                },
                Qt::QueuedConnection))
        return FlushResult::NotPossible;

    const QDeadlineTimer deadline(flushTimeout());
    bool done = false;
    {
        QMutexLocker lock(&signal->mutex);
        while (!signal->done && signal->condition.wait(&signal->mutex, deadline)) { }
        done = signal->done;
    }
    if (!done) {
        noteHang();
        return FlushResult::TimedOut;
    }
    d->hangReported.store(false);
    return FlushResult::Done;
}

void LoggingCtrl::noteHang()
{
    if (d->hangReported.exchange(true))
        return;
    const int bound = flushTimeout();
    diagnosticError("logging: a log sink did not finish within %d ms; the sinks are kept.\n",
                    bound);
    // Reaches the sinks once the dispatch that hangs comes back; a stop
    // writes nothing more (the standard error line stays).
    if (!d->active.load())
        return;
    LoggingData record;
    record.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    record.level = LL_Warning;
    record.levelName = QStringLiteral("WARN");
    record.className = QStringLiteral("LoggingCtrl");
    record.functionName = QStringLiteral("flush");
    record.message = QStringLiteral("Log sink did not finish within %1 ms").arg(bound);
    enqueue(std::move(record), false);
}

void LoggingCtrl::setFlushTimeout(int ms)
{
    d->flushTimeoutMs.store(qMax(0, ms));
}

int LoggingCtrl::flushTimeout() const
{
    return d->flushTimeoutMs.load();
}

LoggingCtrlExec *LoggingCtrl::dispatcher() const
{
    return d->exec;
}

QString LoggingCtrl::applicationName()
{
    QMutexLocker lock(&d->nameMutex);
    if (d->applicationName.isEmpty())
        d->applicationName = QCoreApplication::applicationName();
    return d->applicationName;
}

bool LoggingCtrl::isActive() const
{
    return d->active.load(std::memory_order_acquire);
}

void LoggingCtrl::setDiagnosticOutput(int outMode, int errMode)
{
    if (outMode == 0 || outMode == 1)
        s_diagnosticOut.store(outMode == 1);
    if (errMode == 0 || errMode == 1)
        s_diagnosticErr.store(errMode == 1);
}

void LoggingCtrl::diagnosticNote(const char *format, ...)
{
    if (!s_diagnosticOut.load())
        return;
    va_list args;
    va_start(args, format);
    printDiagnostic(stdout, format, args);
    va_end(args);
}

void LoggingCtrl::diagnosticError(const char *format, ...)
{
    if (!s_diagnosticErr.load())
        return;
    va_list args;
    va_start(args, format);
    printDiagnostic(stderr, format, args);
    va_end(args);
}

bool log_fmt(int level, const char *levelName, const char *format, ...)
{
    LoggingCtrl *ctrl = getLoggingCtrl();
    char buffer[kLogFmtBufferSize];

    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    va_end(args);

    if (length >= 0 && length < kLogFmtBufferSize) {
        if (!ctrl)
            return false;
        ctrl->log(level, levelName, buffer, -1, nullptr, nullptr);
        return true;
    }

    std::snprintf(buffer, sizeof(buffer), "log_fmt: buffer overflow (\"%s\").",
                  format ? format : "");
    if (ctrl)
        ctrl->log(LL_Fatal, "LOG", buffer, -1, nullptr, nullptr);
    return false;
}
