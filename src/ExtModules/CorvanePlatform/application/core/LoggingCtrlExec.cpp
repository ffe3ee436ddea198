/*
 * Moves queued log records from the controller into the sinks. A drain event empties the queue
 * into one batch, which is split by record kind and level, and each sink writes its share in one
 * call. What a database sink reports as failed is written to the trace file instead. One mutex is
 * held through a whole dispatch and through the deletion of sinks, so the sink pointers copied at
 * the start of a dispatch stay valid until it ends.
 */
#include "LoggingCtrlExec.h"

#include "GlobalInstances.h"
#include "ICoreDatabase.h"
#include "LoggingCtrl.h"
#include "LoggingDB.h"
#include "LoggingFile.h"
#include "LoggingInterface.h"

#include <QMutexLocker>

LoggingCtrlExec::LoggingCtrlExec(LoggingCtrl *owner)
    : QObject(nullptr)
    , m_pOwner(owner)
{ }

LoggingCtrlExec::~LoggingCtrlExec() = default;

LoggingCtrl *LoggingCtrlExec::controller() const
{
    if (m_detached.load())
        return nullptr;
    return m_pOwner ? m_pOwner : getLoggingCtrl();
}

void LoggingCtrlExec::detachController()
{
    // Nothing sets the flag back. From here on drain() leaves the queue alone, and dispatchBatch()
    // answers true without writing.
    m_detached.store(true);
}

QEvent::Type LoggingCtrlExec::drainEventType()
{
    // The number is registered once, on the first call. Initialisation of a local static is
    // thread-safe, so every thread gets the same number.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool LoggingCtrlExec::event(QEvent *event)
{
    if (event->type() == drainEventType()) {
        drain();
        return true;
    }
    return QObject::event(event);
}

void LoggingCtrlExec::drain()
{
    LoggingCtrl *ctrl = controller();
    if (!ctrl)
        return;
    QVector<LoggingCtrl::PendingRecord> records;
    ctrl->takePending(&records);
    // A drain that finds the queue already emptied by an earlier one ends here without taking
    // m_mutex.
    if (!records.isEmpty())
        dispatchBatch(records);
}

bool LoggingCtrlExec::logData(const LoggingData &record)
{
    return dispatch(record, false);
}

bool LoggingCtrlExec::logServiceData(const LoggingData &record)
{
    return dispatch(record, true);
}

bool LoggingCtrlExec::dispatch(const LoggingData &record, bool serviceRecord)
{
    LoggingCtrl::PendingRecord pending;
    pending.record = record;
    pending.service = serviceRecord;
    return dispatchBatch({pending});
}

bool LoggingCtrlExec::dispatchBatch(const QVector<LoggingCtrl::PendingRecord> &records)
{
    QMutexLocker lock(&m_mutex);
    LoggingCtrl *ctrl = controller();
    if (!ctrl)
        return true;

    bool result = true;
    // A copy, so the list's own lock is not held during slow writes. The pointers stay valid
    // because both deleting methods need m_mutex.
    const QList<LoggingInterface *> sinks = ctrl->interfacesSnapshot();
    QVector<const LoggingData *> share;
    QVector<int> failed;
    share.reserve(records.size());
    for (LoggingInterface *sink : sinks) {
        if (!sink)
            continue;
        const bool serviceSink = LoggingInterface::isServiceSink(sink);
        share.clear();
        // With records of level 2, level 8 and one service record, an ordinary sink for levels 1
        // to 5 gets the first alone and a service sink gets the third alone.
        for (const LoggingCtrl::PendingRecord &pending : records) {
            if (pending.service != serviceSink)
                continue;
            if (!serviceSink && !sink->accepts(pending.record.level))
                continue;
            share.append(&pending.record);
        }
        if (share.isEmpty())
            continue;
        failed.clear();
        const bool written = sink->writeBatch(share, &failed);
        // The sink has written before the results are joined, so one failing sink does not keep
        // the later ones from their records.
        result = result && written;
        // A service entry is as precious as a message: either is kept in the
        // trace file rather than lost while no database takes it.
        if (!written && dynamic_cast<LoggingDB *>(sink)) {
            // The indices count within share, not within records: if the share holds records 0 and
            // 2, a failed index 1 means record 2.
            for (int index : qAsConst(failed))
                fallBackToFile(ctrl, *share.at(index));
        }
    }
    return result;
}

bool LoggingCtrlExec::clearInterfaces(int timeoutMs, const LoggingData *last)
{
    // A sink hanging in a write keeps m_mutex locked. Giving up here, before anything is touched,
    // leaves that sink usable.
    if (!m_mutex.tryLock(timeoutMs))
        return false;
    if (LoggingCtrl *ctrl = controller()) {
        if (last) {
            if (auto *file = dynamic_cast<LoggingFile *>(ctrl->findInterface("LoggingFile")))
                file->writeUnfiltered(*last);
        }
        const QList<LoggingInterface *> sinks = ctrl->interfacesSnapshot();
        for (LoggingInterface *sink : sinks) {
            // Taken off the list before it is deleted, so a later reader of the list cannot find a
            // dead pointer.
            ctrl->removeInterface(sink);
            delete sink;
        }
    }
    m_mutex.unlock();
    return true;
}

bool LoggingCtrlExec::deleteInterface(LoggingInterface *sink)
{
    QMutexLocker lock(&m_mutex);
    LoggingCtrl *ctrl = controller();
    // A sink the list no longer holds is not deleted, so a second call with the same pointer does
    // no harm.
    if (!ctrl || !ctrl->removeInterface(sink))
        return false;
    delete sink;
    return true;
}

void LoggingCtrlExec::fallBackToFile(LoggingCtrl *ctrl, const LoggingData &record)
{
    // The reason travels beside the record under its number, so the trace
    // file tells why the record is there and not in the database.
    LoggingData reason;
    reason.sequence = record.sequence;
    reason.level = LL_Fatal;
    reason.levelName = QStringLiteral("FATAL");
    // Without a registered database the message stays empty, and no reason line is written below.
    if (const CoreDatabaseUse db {})
        reason.message = db->lastError();

    LoggingInterface *sink = ctrl->findInterface("LoggingFile");
    if (!sink) {
        LoggingCtrl::diagnosticError(
                "ERROR: DB logger error and no LoggingFile interface found!\n");
        LoggingCtrl::diagnosticError("%s",
                                     LoggingFile::formatLine(record).toLocal8Bit().constData());
        return;
    }

    bool stored = false;
    if (LoggingFile *file = dynamic_cast<LoggingFile *>(sink)) {
        stored = file->writeUnfiltered(record);
        if (stored && !reason.message.isEmpty())
            file->writeUnfiltered(reason);
    } else {
        stored = sink->write(record);
    }
    // Last resort for the record: its formatted line goes to the diagnostic error output.
    if (!stored) {
        LoggingCtrl::diagnosticError(
                "ERROR: DB logger error and the trace file is not writable!\n");
        LoggingCtrl::diagnosticError("%s",
                                     LoggingFile::formatLine(record).toLocal8Bit().constData());
    }
}
