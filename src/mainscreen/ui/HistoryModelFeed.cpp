/*
 * Passes each call to the wrapped model and, for the two calls that change the history rows,
 * repeats the change on the history table. Both go through onTable, which compares the current
 * thread with the table's and either runs the work at once or queues it. The wrapped model always
 * comes first, in the caller's thread, so for a caller in another thread the table follows later.
 */
#include "HistoryModelFeed.h"

#include "HistoryRows.h"
#include "MeasurementHistoryModel.h"

#include <QMetaObject>
#include <QThread>

HistoryModelFeed::HistoryModelFeed(IResultStoreModel *inner, MeasurementHistoryModel *history)
    : m_inner(inner)
    , m_history(history)
{ }

template<typename Work>
void HistoryModelFeed::onTable(Work work)
{
    MeasurementHistoryModel *history = m_history.data();
    if (!history)
        return;
    if (QThread::currentThread() == history->thread()) {
        work(history);
        return;
    }
    // The table may be destroyed while the work waits in its queue, so the guard is tested again
    // just before use.
    QPointer<MeasurementHistoryModel> guard(history);
    QMetaObject::invokeMethod(
            history,
            [guard, work] {
                if (guard)
                    work(guard.data());
            },
            Qt::QueuedConnection);
}

TestChart::CaptureInput HistoryModelFeed::captureInput() const
{
    return m_inner->captureInput();
}

int HistoryModelFeed::measurementSampleCount() const
{
    return m_inner->measurementSampleCount();
}

QVector<stMeasurementSample> HistoryModelFeed::measurementSamples(int from, int count) const
{
    return m_inner->measurementSamples(from, count);
}

void HistoryModelFeed::setExportFileLocation(const TestChart::FileLocation &location)
{
    m_inner->setExportFileLocation(location);
}

TestChart::FileLocation HistoryModelFeed::getExportFileLocation() const
{
    return m_inner->getExportFileLocation();
}

void HistoryModelFeed::setHistoryFileLocation(const TestChart::FileLocation &location)
{
    m_inner->setHistoryFileLocation(location);
}

bool HistoryModelFeed::isDebugMode() const
{
    return m_inner->isDebugMode();
}

bool HistoryModelFeed::isUsbMounted() const
{
    return m_inner->isUsbMounted();
}

QString HistoryModelFeed::getSerialNumber() const
{
    return m_inner->getSerialNumber();
}

void HistoryModelFeed::clearHistoryRows()
{
    m_inner->clearHistoryRows();
    onTable([](MeasurementHistoryModel *history) { history->clear(); });
}

void HistoryModelFeed::insertHistoryRows(const QList<TestChart::HistoryEntry> &rows)
{
    m_inner->insertHistoryRows(rows);
    // The list is captured by value because a queued run can happen after the caller's own list is
    // gone.
    onTable([rows](MeasurementHistoryModel *history) { HistoryRows::insertRows(history, rows); });
}
