#include "LoggingCtrl.h"

#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "LoggingConsole.h"
#include "LoggingCtrlExec.h"
#include "LoggingDB.h"
#include "LoggingFile.h"
#include "LoggingInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {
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

// Callers pass texts in the local 8-bit encoding (the logging helpers convert
// with toLocal8Bit); decoding them the same way keeps non-ASCII text intact
// and is identical to an ASCII conversion for ASCII text.
QString fromText(const char *text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

QString englishTranslationFile()
{
    return QStringLiteral("%1/languages/")
                   .arg(DevicePath::devicePath(QStringLiteral("/usr/local/qtopia/lib/fonts"))) +
           QStringLiteral("%1-").arg(GlobalFuncs::productTag()) + QStringLiteral("English") +
           QStringLiteral(".qm");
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
    loadTranslator();
    configure();

    d->thread = new QThread;
    d->exec = new LoggingCtrlExec(this);
    d->exec->moveToThread(d->thread);

    registerLoggingDataMetaType();

    connect(this, &LoggingCtrl::logData, d->exec, &LoggingCtrlExec::logData);
    connect(this, &LoggingCtrl::logServiceData, d->exec, &LoggingCtrlExec::logServiceData);

    d->thread->start(QThread::InheritPriority);
}

LoggingCtrl::~LoggingCtrl()
{
    if (getLoggingCtrl() == this)
        setLoggingCtrl(nullptr);

    // Every record logged so far reaches the sinks before they go.
    stop();

    // The dispatcher ends with its controller: nothing still queued can reach
    // a controller that is gone, and no thread outlives the process' statics.
    disconnect(this, nullptr, d->exec, nullptr);
    d->thread->quit();
    d->thread->wait();
    delete d->exec; // its thread has finished; pending events go with it
    delete d->thread;

    // Sinks added after a stop are still owned here.
    const QList<LoggingInterface *> remaining = interfacesSnapshot();
    qDeleteAll(remaining);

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

    LoggingData record;
    record.sequence = d->sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    record.level = level;
    record.levelName = levelName ? fromText(levelName) : QStringLiteral("???");
    record.value = value;
    record.className = fromText(className);
    record.functionName = fromText(methodName);
    record.message = fromText(text);
    emit logData(record);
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
    return true;
}

bool LoggingCtrl::loadTranslator()
{
    auto translator = std::make_shared<QTranslator>();
    const bool loaded = translator->load(englishTranslationFile());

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
    QMutexLocker lock(&d->listMutex);
    d->interfaces.append(sink);
    return true;
}

bool LoggingCtrl::removeInterface(LoggingInterface *sink)
{
    QMutexLocker lock(&d->listMutex);
    return d->interfaces.removeOne(sink);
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
    if (!d->active.exchange(false))
        return true;
    flush();
    if (d->exec)
        d->exec->clearInterfaces();
    return true;
}

bool LoggingCtrl::flush()
{
    if (!d->exec || !d->thread || !d->thread->isRunning())
        return false;
    if (QThread::currentThread() == d->thread)
        return false;
    // Queued after every record posted before it, so it runs once they are
    // dispatched.
    return QMetaObject::invokeMethod(
            d->exec, [] {}, Qt::BlockingQueuedConnection);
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
