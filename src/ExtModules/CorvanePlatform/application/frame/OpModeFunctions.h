#pragma once

#include "MenuEntries.h"

#include <QImage>
#include <QList>
#include <QString>

// The function page of an operating mode: the settings and commands the jog
// dial offers before a test (page Pre), during it (Run) and after it (Post).
// Every page holds all 21 functions; only the enabled ones are offered.
class OpModeFunctions : public NsMenuEntries::MenuEntriesBase
{
public:
    enum eOpModeFunc : int {
        StartMode = 0,
        HvOff = 1,
        Voltage = 2,
        Frequency = 3,
        TestTime = 4,
        VoltageType = 5,
        Polarity = 6,
        DutyCycle = 7,
        Factor = 8,
        VoltageRange = 9,
        TestParameters = 10,
        Zoom = 11,
        MaxCurrent = 12,
        Power = 13,
        Ramp = 14,
        RampMode = 15,
        Slope = 16,
        Levels = 17,
        Calibration = 18,
        BurnMode = 19,
        ImaxRampLimit = 20,
        OpModeFuncNone = 21
    };

    static constexpr int FunctionCount = 21;

    OpModeFunctions();
    ~OpModeFunctions() override;

    // Builds the 21 entries once; a second call only warns.
    void init(int first, int last) override;

    // The shared name and icon of a function, also without a page; the empty
    // name and the fallback picture for an id outside 0 to 20.
    static const QString &getFunctionName(int function);
    static const QImage &getFunctionIcon(int function);
    // Fills the shared table once per process; later calls do nothing.
    static void fillFunctionTable();

    QList<eOpModeFunc> getParents(int function) const;
    // OpModeFuncNone for a name that is no function.
    eOpModeFunc findFunction(const QString &name) const;

private:
    static NsMenuEntries::stMenuEntry makeFunctionEntry(int function);

    bool m_initialised = false;
};
