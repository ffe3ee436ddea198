#pragma once

#include <QMetaType>
#include <QtGlobal>

// Selected test time; the milliseconds stay 0 for the selected time and carry
// the running time for the effective one.
struct stTestTime
{
    qint64 milliseconds = 0;
    quint16 minutes = 0;
    quint16 seconds = 0;

    bool operator==(const stTestTime &o) const
    {
        return milliseconds == o.milliseconds && minutes == o.minutes && seconds == o.seconds;
    }
};

// How the set voltage is stated. The enumerator names are also the texts of
// the test report.
enum class eVoltageType : int { NONE = 0, RMS = 1, PEAK = 2, FACTOR = 4, PEAKRMS = 8 };
enum class eVoltagePolarity : int { Positive = 0, Negative = 1 };
enum class eVoltageRampMode : int { RampAuto = 0, RampManual = 1, RampOff = 2 };

Q_DECLARE_METATYPE(stTestTime)
Q_DECLARE_METATYPE(eVoltageType)
Q_DECLARE_METATYPE(eVoltagePolarity)
Q_DECLARE_METATYPE(eVoltageRampMode)
