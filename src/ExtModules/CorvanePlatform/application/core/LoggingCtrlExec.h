#pragma once

#include "LoggingCtrl.h"
#include "LoggingData.h"

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>

class LoggingCtrl;
class LoggingInterface;

// The log dispatcher: lives in the logging thread and is the only place where
// records meet their sinks. Woken by the controller, it takes every record
// pending at that moment and hands each sink its share of them as one batch
// (one write into the trace file, one transaction in the database). Each
// dispatch walks the controller's sink list under m_mutex, so a sink is never
// deleted in the middle of a write.
class LoggingCtrlExec : public QObject
{
    Q_OBJECT

public:
    // owner: the controller whose sinks are served; not owned, it outlives its
    // dispatcher. Without one, the registered controller is used.
    explicit LoggingCtrlExec(LoggingCtrl *owner = nullptr);
    ~LoggingCtrlExec() override;

    // Removes every sink from the controller's list and deletes it; waits for
    // a running dispatch to end first, at most timeoutMs (negative: without a
    // bound). A last record, when given, goes into the trace file before the
    // sinks go. False, with every sink left in place, when the wait ran out.
    bool clearInterfaces(int timeoutMs = -1, const LoggingData *last = nullptr);
    // Removes one sink from the controller's list and deletes it, under the
    // same lock; false when the list did not hold it (it is not deleted then).
    bool deleteInterface(LoggingInterface *sink);
    // Dispatches every record pending in the controller's queue. In the
    // dispatcher's thread (the controller's flush() calls it there).
    void drain();
    // Records of one batch to their sinks; true when every sink that took
    // records stored them all.
    bool dispatchBatch(const QVector<LoggingCtrl::PendingRecord> &records);
    // Forgets the controller (which is going away) for good.
    void detachController();

    static QEvent::Type drainEventType();

protected:
    bool event(QEvent *event) override;

public slots:
    // True when every sink that took the record stored it (also when none did).
    bool logData(const LoggingData &record);
    // Only service sinks take service records; no level check.
    bool logServiceData(const LoggingData &record);

private:
    LoggingCtrl *controller() const;
    // Hands the record to the sinks of its kind: service records to the
    // service sinks, whatever the level; other records to the other sinks
    // that accept their level.
    bool dispatch(const LoggingData &record, bool serviceRecord);
    bool detached() const;
    // A record a database sink could not store goes into the trace file,
    // whatever its level, together with the database's reason.
    void fallBackToFile(LoggingCtrl *ctrl, const LoggingData &record);

    LoggingCtrl *m_pOwner; // not owned
    std::atomic<bool> m_detached {false};
    QMutex m_mutex; // guards: the sinks of the controller's list while a dispatch or a clear runs
};
