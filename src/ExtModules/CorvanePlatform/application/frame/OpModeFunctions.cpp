#include "OpModeFunctions.h"

#include "MenuIcons.h"

#include <QtGlobal>

#include <mutex>

namespace {

struct FunctionRow
{
    const char *name;
    const char *icon;
    int position;
    int parent; // -1: the page's top menu
    bool folder;
};

// Function 20's name carries the texts of its two states after "|"; the jog
// dial's text display splits there. Several functions ask for slot 3; when two
// of them share a menu the jog dial moves the later one to the next free slot.
// Factor takes no slot: its flag only says that the mode takes a voltage as a
// factor of U0.
const FunctionRow kFunctions[OpModeFunctions::FunctionCount] = {
        {"StartMode", "startmodule.png", 1, -1, false},
        {"HvOff", "hvoff.png", 1, -1, false},
        {"Voltage", "voltage.png", 2, -1, false},
        {"Frequency", "frequency.png", 3, -1, false},
        {"TestTime", "testtime.png", 4, -1, false},
        {"VoltageType", "voltage_entry.png", 7, OpModeFunctions::TestParameters, false},
        {"Polarity", "plusminus.png", 3, -1, false},
        {"DutyCycle", "dutycycle.png", 3, -1, false},
        {"Factor", "noimage.png", -1, -1, false},
        {"VoltageRange", "voltage_ref.png", 2, -1, false},
        {"TestParameters", "settings.png", 5, -1, true},
        {"Zoom", "zoom.png", 3, -1, false},
        {"MaxCurrent", "currentmax.png", 3, OpModeFunctions::TestParameters, false},
        {"Power", "power.png", 5, OpModeFunctions::TestParameters, false},
        {"Ramp", "ramp.png", 1, OpModeFunctions::TestParameters, true},
        {"RampMode", "rampmode.png", 1, OpModeFunctions::Ramp, false},
        {"Slope", "voltageslope.png", 2, OpModeFunctions::Ramp, false},
        {"Levels", "levels.png", 3, OpModeFunctions::Ramp, false},
        {"Calibration", "CalibrationInfo.png", 7, -1, true},
        {"BurnMode", "burn.png", 6, OpModeFunctions::TestParameters, false},
        {"ImaxRampLimit|On|Off", "rampmax.png", 2, OpModeFunctions::TestParameters, false},
};

// The names and pictures shared by every page of the process; written once
// under the once-flag, read-only afterwards.
struct FunctionTable
{
    QString names[OpModeFunctions::FunctionCount];
    QImage icons[OpModeFunctions::FunctionCount];
    QString defaultName;
    QImage defaultIcon;
};

FunctionTable &functionTable()
{
    static FunctionTable table;
    return table;
}

std::once_flag s_tableFilled;

} // namespace

OpModeFunctions::OpModeFunctions()
{
    fillFunctionTable();
    init(0, FunctionCount - 1);
}

OpModeFunctions::~OpModeFunctions() = default;

void OpModeFunctions::fillFunctionTable()
{
    std::call_once(s_tableFilled, [] {
        FunctionTable &table = functionTable();
        table.defaultIcon = MenuIcons::load(MenuIcons::fallbackName());
        for (int function = 0; function < FunctionCount; ++function) {
            table.names[function] = QString::fromLatin1(kFunctions[function].name);
            table.icons[function] = MenuIcons::load(QString::fromLatin1(kFunctions[function].icon));
        }
    });
}

const QString &OpModeFunctions::getFunctionName(int function)
{
    fillFunctionTable();
    const FunctionTable &table = functionTable();
    return (function >= 0 && function < FunctionCount) ? table.names[function] : table.defaultName;
}

const QImage &OpModeFunctions::getFunctionIcon(int function)
{
    fillFunctionTable();
    const FunctionTable &table = functionTable();
    return (function >= 0 && function < FunctionCount) ? table.icons[function] : table.defaultIcon;
}

NsMenuEntries::stMenuEntry OpModeFunctions::makeFunctionEntry(int function)
{
    NsMenuEntries::stMenuEntry entry(function);
    const FunctionRow &row = kFunctions[function];
    entry.position = row.position;
    entry.icon = getFunctionIcon(function);
    entry.name = getFunctionName(function);
    if (row.folder)
        entry.path = QStringLiteral("/%1/").arg(entry.name);
    if (row.parent >= 0)
        entry.parents.append(row.parent);
    entry.enabled = false;
    return entry;
}

void OpModeFunctions::init(int first, int last)
{
    if (m_initialised) {
        qWarning("OpModeFunctions init twice");
        return;
    }
    setRange(first, last);
    m_initialised = true;
    // Always the 21 functions, whatever the range says.
    for (int function = 0; function < FunctionCount; ++function)
        appendEntry(makeFunctionEntry(function));
}

QList<OpModeFunctions::eOpModeFunc> OpModeFunctions::getParents(int function) const
{
    QList<eOpModeFunc> result;
    const QList<int> parents = MenuEntriesBase::getParents(function);
    for (int parent : parents)
        result.append(static_cast<eOpModeFunc>(parent));
    return result;
}

OpModeFunctions::eOpModeFunc OpModeFunctions::findFunction(const QString &name) const
{
    const int id = findId(name);
    return id < 0 ? OpModeFuncNone : static_cast<eOpModeFunc>(id);
}
