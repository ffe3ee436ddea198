#pragma once

#include "LoggingData.h"

#include <QList>
#include <QObject>
#include <QString>

class LoggingCtrlExec;
class LoggingInterface;
class QTranslator;

// The logger. A log call builds a LoggingData record, numbers it and hands it
// by a queued signal to the dispatcher (LoggingCtrlExec) in its own thread,
// which passes it to the sinks. A log call never waits for a sink.
//
// The real controller is the function-local static behind instance(); tests
// construct their own.
class LoggingCtrl : public QObject
{
    Q_OBJECT

public:
    LoggingCtrl();
    ~LoggingCtrl() override;

    static LoggingCtrl *instance();

    bool log(int level, const char *levelName, const char *text, int value, const char *className,
             const char *methodName);
    bool logService(const char *text);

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
    // deletes every sink and switches logging off.
    bool stop();
    QString applicationName();

    bool isActive() const;

    // Waits until every record logged before the call has been handed to the
    // sinks. False (without waiting) when called in the dispatcher thread or
    // when the dispatcher does not run.
    bool flush();
    LoggingCtrlExec *dispatcher() const;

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
