/*
 * Scans the fixed action table by exact name or by action, returning a pointer into the table or
 * null.
 */
#include "DeviceActions.h"

namespace DeviceActions {

const Entry *find(const QString &name)
{
    for (const Entry &row : Table) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

const Entry *entry(Action action)
{
    for (const Entry &row : Table) {
        if (row.action == action)
            return &row;
    }
    return nullptr;
}

} // namespace DeviceActions
