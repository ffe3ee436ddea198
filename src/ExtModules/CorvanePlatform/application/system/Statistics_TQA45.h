#pragma once

#include "Statistics.h"

#include <functional>

// The device's namer of the operating statistics, and the encoders with which
// the device builds the ids of its generated categories.
//
// The names of the mode counters come from the operating-mode table, which
// belongs to the application frame above this layer. The frame or the device
// hands its lookup in as a ModeNamer when it creates this object; without one
// the namer only knows mode 0 ("No mode") and calls every other mode
// "Unknown mode", as the mode table itself does for numbers it lacks.
class Statistics_TQA45 : public Statistics
{
public:
    using ModeNamer = std::function<QString(int mode)>;

    // Fixed ids; the generated categories are built with the encoders below.
    enum eStatisticId {
        TemperatureAtStartup = 0x001,
        OverallOperatingTime = 0x200,
        OperatingTimeHVOn = 0x201,
        OperatingTimeTempBelow40 = 0x202,
        OperatingTimeTemp40To50 = 0x203,
        OperatingTimeTemp50To60 = 0x204,
        OperatingTimeTempAbove60 = 0x205,
        OperatingTimeVoltageBelow70 = 0x206,
        OperatingTimeVoltage70To80 = 0x207,
        OperatingTimeVoltage80To95 = 0x208,
        OperatingTimeVoltageFrom95 = 0x209,
        OperatingTimeOutputBelow20 = 0x20A,
        OperatingTimeOutput20To40 = 0x20B,
        OperatingTimeOutput40To60 = 0x20C,
        OperatingTimeOutput60To80 = 0x20D,
        OperatingTimeOutputAbove80 = 0x20E,
        MeasurementsBelow20Min = 0x401,
        Measurements20To40Min = 0x402,
        Measurements40To60Min = 0x403,
        Measurements60Min = 0x404,
        MeasurementsAbove60Min = 0x405,
        CommunicationErrors = 0x601,
        RebootOfHVUnit = 0x602,
        IrregularRebootOfHost = 0x603,
        BreakdownsDetected = 0x604,
        HVGeneratorsNotStarted = 0x605,
        HVUnitNotReady = 0x606,
        HVGenerationDisabled = 0x607,
        ShortAtOutput = 0x608,
        Overvoltage = 0x609,
        Overtemperature = 0x60A,
        ErrorOnUpdateOfHVUnit = 0x60B,
        OutputOffsetTooBig = 0x60C
    };

    // The namer is fixed for the object's life, so lookups from several
    // threads need no lock.
    explicit Statistics_TQA45(ModeNamer modeNamer = ModeNamer());
    ~Statistics_TQA45() override;

    QString getParameterName(int id) const override;

    // What the operating-mode table answers without its records: "No mode"
    // for 0, "Unknown mode" for anything else.
    static QString defaultModeName(int mode);

    // 0x100 | mode; modes outside 0 to 255 are clamped so that they stay in
    // the mode-counter category.
    static int modeCounterId(int mode);
    // 0x300 | band of 200 nF (rounded down); loads of 51000 nF and more all
    // land in band 255 instead of reaching into the next category.
    static int cLoadBandId(unsigned nF);
    // 0x500 | band of 10 %: the percentage truncated toward zero and limited
    // to 0 to 100 (not-a-number counts as 0), so 100 % and more give 0x50A.
    static int breakdownBandId(double percentage);

private:
    ModeNamer m_modeNamer; // set at construction, read-only afterwards
};
