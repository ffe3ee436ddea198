/*
 * Splits ids by shift and mask: 0x20A gives category 2, index 10.
 */
#include "Statistics.h"

Statistics::~Statistics() = default;

QString Statistics::getParameterName(int id) const
{
    Q_UNUSED(id)
    return QStringLiteral("");
}

int Statistics::getCategory(int id)
{
    return id >> 8;
}

int Statistics::getIndex(int id)
{
    return id & 0xFF;
}
