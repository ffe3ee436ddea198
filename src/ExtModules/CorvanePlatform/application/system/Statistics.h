#pragma once

#include <QString>

// Names the ids of the operating statistics and performance indicators. The
// settings database asks its namer whenever it creates the row of an id and
// stores the name beside the counter, where the system log report reads it.
//
// A statistics id is category << 8 | index: the category in the bits from 8
// upward (sign kept), the index in bits 0 to 7.
//
// The platform's own namer names nothing; the device installs its own one
// (Statistics_TQA45) with DBBase::setStatistics. Namers hold no changing state,
// so one instance serves every thread.
class Statistics
{
public:
    enum Category {
        C_StartTemperature = 0,
        C_ModeCounters = 1,
        C_OperatingTimes = 2,
        C_CLoadBands = 3,
        C_DurationClasses = 4,
        C_BreakdownBands = 5,
        C_ErrorEvents = 6
    };

    Statistics() = default;
    virtual ~Statistics();

    // An empty (not null) text for every id.
    virtual QString getParameterName(int id) const;

    // The id shifted right by 8 with the sign kept.
    static int getCategory(int id);
    // The id's low 8 bits.
    static int getIndex(int id);
};
