#pragma once

#include "LoggingData.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class LoggingCtrlExec;
class LoggingInterface;
class QTranslator;

// The logger. A log call builds a LoggingData record, numbers it and puts it
// into the controller's queue; the dispatcher (LoggingCtrlExec) in the
// logging thread takes every record pending at once and passes them to the
// sinks as one batch. A log call never waits for a sink.
//
// A record that no sink would take (its level is outside every ordinary
// sink's range) is not built at all; callers that format costly texts ask
// isLevelEnabled() first. The queue holds at most QueueLimit ordinary
// records: in a burst beyond that, records of the least important level
// (the highest number) are dropped first, and the dispatcher logs how many
// were dropped. Service records are never dropped.
//
// The real controller is the function-local static behind instance(); tests
// construct their own.
class LoggingCtrl : public QObject
{
    Q_OBJECT

public:
    static constexpr int QueueLimit = 16384;
    // How long flush(), stop() and the destructor wait for the dispatcher.
    static constexpr int DefaultFlushTimeoutMs = 5000;

    // One queued record; service records go to the service sinks only.
    struct PendingRecord
    {
        LoggingData record;
        bool service = false;
    };

    LoggingCtrl();
    ~LoggingCtrl() override;

    static LoggingCtrl *instance();

    bool log(int level, const char *levelName, const char *text, int value, const char *className,
             const char *methodName);
    // The same with the text as it is, without a round trip through 8 bits.
    bool log(int level, const char *levelName, const QString &text, int value,
             const char *className, const char *methodName);
    // Whether a record of the level would reach a sink (the service log
    // aside): logging is on and some ordinary sink's range holds it.
    bool isLevelEnabled(int level) const;
    // Recomputes the levels that reach a sink; adding and removing sinks do
    // it, a sink whose range changes afterwards needs it.
    void updateLevelFilter();
    bool logService(const char *text);

    // The English translation of the log keys, through TranslationLoader.
    // Not loaded by the constructor: the application's start-up loads it
    // together with the user-interface language, under the same start guard.
    bool loadTranslator();
    void unloadTranslator();
    bool hasTranslations() const;
    // The English text of a log key; the key itself when no translation is
    // loaded or the translation does not hold it.
    QString translate(const QString &context, const QString &key,
                      const QString &comment = QString()) const;

    // The sink list may be changed while the dispatcher runs: add, remove,
    // find and the snapshot take the list's own lock. interfaces() hands out
    // the list itself; read it only under the dispatcher's lock.
    bool addInterface(LoggingInterface *sink);
    bool removeInterface(LoggingInterface *sink);
    LoggingInterface *findInterface(const char *name) const;
    QList<LoggingInterface *> &interfaces();
    QList<LoggingInterface *> interfacesSnapshot() const;

    bool configure();
    // Flushes the records logged so far into the sinks, then removes and
    // deletes every sink, closes the logging thread's database connection in
    // that thread and switches logging off. When the flush does not finish
    // within the flush timeout, the records still queued are dropped: the
    // batch in hand is finished (within the timeout again), and their count
    // is kept for the next start (reportDroppedAtLastShutdown) and goes into
    // the trace file before the sinks go. When a sink does not finish at all,
    // logging is off all the same, the sinks stay in place (the hanging
    // dispatch still uses them) and the answer is false; a later call
    // finishes the stop.
    bool stop();
    // Records that stop() dropped because its bound passed, since construction.
    qint64 droppedAtStop() const;
    // At start-up, once the settings database is registered: the count kept
    // by the last run's stop() (when it dropped records) goes into the
    // service log, and the note is removed.
    void reportDroppedAtLastShutdown();
    // Where stop() keeps that count: beside the trace file.
    QString droppedNotePath();
    QString applicationName();

    bool isActive() const;
    // The dispatcher thread's event loop runs: from the end of the
    // constructor until the controller is stopped for good.
    bool dispatcherRunning() const;

    // Waits until every record logged before the call has been handed to the
    // sinks, at most the flush timeout. False (without waiting) when called
    // in the dispatcher thread or when the dispatcher does not run; false
    // after the timeout, with one line on standard error and one WARN record
    // per hang.
    bool flush();
    // The bound of flush(), stop() and the destructor's wait for the logging
    // thread: DefaultFlushTimeoutMs, or the environment's
    // CORVANE_LOG_FLUSH_TIMEOUT_MS (the test runner's is generous, for large
    // backlogs on a loaded machine), unless set here.
    void setFlushTimeout(int ms);
    int flushTimeout() const;
    LoggingCtrlExec *dispatcher() const;
    // The dispatcher's side of the queue: moves every pending record, in the
    // order logged, into *records; a report of records dropped since the
    // last call comes last.
    void takePending(QVector<PendingRecord> *records);
    // Records dropped because the queue was full, since construction.
    qint64 droppedRecords() const;

    // 0 off, 1 on, anything else unchanged; for standard output and standard
    // error of the logging module's own notes.
    static void setDiagnosticOutput(int outMode, int errMode);
    // The logging module's own notes (standard output) and failures (standard
    // error), each behind its switch; never written into the log.
    static void diagnosticNote(const char *format, ...)
#if defined(__GNUC__)
            __attribute__((format(printf, 1, 2)))
#endif
            ;
    static void diagnosticError(const char *format, ...)
#if defined(__GNUC__)
            __attribute__((format(printf, 1, 2)))
#endif
            ;

signals:
    void logData(LoggingData record);
    void logServiceData(LoggingData record);

private:
    enum class FlushResult { Done, NotPossible, TimedOut };

    bool enqueue(LoggingData &&record, bool service);
    FlushResult waitForDispatch();
    // Runs work in the dispatcher's thread and waits for it, at most the
    // flush timeout.
    FlushResult runInDispatcher(std::function<void()> work);
    // Empties the queue; answers how many records it held.
    qint64 discardPending();
    void noteHang();

    struct Private;
    Private *d;
};

// printf-style logging; false and an overflow record when the text does not
// fit into 4095 characters.
bool log_fmt(int level, const char *levelName, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
