/*
 * Forwards the tan-delta store interface to the device database, passing the arguments on
 * unchanged and dropping the success flags of the writing calls.
 */
#include "DBTanDeltaStore.h"

#include "DB.h"

DBTanDeltaStore::DBTanDeltaStore(DB *db)
    : m_db(db)
{ }

// The database logs its own failures; the callers go on without the rows.
void DBTanDeltaStore::setTanDeltaSummary(int phase, const QVector<stTanDeltaStep> &levels)
{
    m_db->setTanDeltaSummary(phase, levels);
}

QVector<stTanDeltaStep> DBTanDeltaStore::getTanDeltaSummary(int phase)
{
    // Empty when the phase has no rows and also when the query failed.
    return m_db->getTanDeltaSummary(phase);
}

void DBTanDeltaStore::resetTanDeltaSummary()
{
    m_db->resetTanDeltaSummary();
}

void DBTanDeltaStore::resetTanDeltaMetainfo()
{
    m_db->resetTanDeltaMetainfo();
}

void DBTanDeltaStore::setTanDeltaMetainfo(int phase, int id, qint64 value)
{
    m_db->setTanDeltaMetainfo(phase, id, value);
}
