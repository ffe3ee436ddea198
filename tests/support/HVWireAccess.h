#pragma once

#include "TPOF.h"

#include <QList>

// The link's raw exchanges, for the link's own protocol tests and benchmarks
// (frames, tries, result codes of single letters). Everything else talks to
// the unit through the link's typed operations.
class HVWireAccess
{
public:
    static TPOF::Result GetValue(TPOF &link, char letter, qint64 *values, quint16 capacity,
                                 quint16 *count, bool longWindow,
                                 const QList<qint64> &requestValues = QList<qint64>())
    {
        return link.GetValue(letter, values, capacity, count, longWindow, requestValues);
    }
    static TPOF::Result SetValue(TPOF &link, char letter, qint64 first = 0, qint64 second = 0)
    {
        return link.SetValue(letter, first, second);
    }
    static TPOF::Result GetString(TPOF &link, char letter, char *buffer, int size)
    {
        return link.GetString(letter, buffer, size);
    }
    static TPOF::Result SendCommand(TPOF &link, char letter) { return link.SendCommand(letter); }
};
