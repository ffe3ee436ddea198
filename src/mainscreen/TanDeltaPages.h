#pragma once

#include "TanDeltaEvaluationTypes.h"
#include "TestSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The device's own entries of the operating modes' knob menus and the rules
// of the tan-delta step-test pages that need no widget: the page table with
// its check positions, the active voltage levels, the check of the settings
// against the chosen evaluation standard and the level voltages shown.
namespace TanDeltaPages {

enum class Page { Pre, Setup, Run, Post };

// When an entry is added besides its mode being offered.
enum class Condition {
    Always,
    ShowTanDelta,     // the tan-delta display setting is on
    DevelCosRectType, // the cos-rect type development setting is on
    PositionFree      // its position on the page is free
};

struct MenuEntry
{
    int mode;
    Page page;
    // A page is complete (left alone) when this position holds a visible
    // entry; -1: no check.
    int checkPosition;
    // Wheel position 1 to 11 (0 is the page's Back entry); -1: the first free.
    int position;
    const char *key;
    // The menu-model function of the entry; -1 for the device's own actions.
    int function;
    // Empty: the function's own icon.
    const char *icon;
    Condition condition;
};

// Every entry, in the order the menus are rebuilt: the cos-rect type, the
// tan-delta pages (Pre, Setup, Run, Post, then mode 21's toggle), the DAC
// page, mode 23's toggle.
QVector<MenuEntry> deviceMenuEntries();
// The entry "TestParameters" of the step test's Pre page opens the Setup page.
bool opensSetupPage(const MenuEntry &entry);
// The check position of a page; -1 when the page has none.
int checkPosition(int mode, Page page);
// A page's menu path below the mode's full path (which ends in "/").
QString pagePath(const QString &modePath, Page page);

// The first `count` entries of the factor list (the whole list when shorter).
QVector<quint16> activeVoltageLevels(const QVector<quint16> &factors, int count);

struct SettingsCheck
{
    int mode = 0;
    bool remote = false;
    bool tableShown = false; // the chart label shows its table
    TanDelta::evaluation::eEvalCriterions criterion = TanDelta::evaluation::None;
    TanDelta::evaluation::eInsulationType insulation = TanDelta::evaluation::PE_XLPE;
    QVector<quint16> factors;    // the voltage factor list
    int levels = 0;              // the number of levels of the test
    unsigned long frequency = 0; // mHz, 0 automatic
};
// The preconditions of the criterion that the settings fail, in the order
// they are reported (insulation, levels, frequency); empty when they pass or
// when no check is made (another mode, remote control, the table shown).
QVector<int> failedPreconditions(const SettingsCheck &check);
// The texts of the one info message: the heading ":\n" and a line per
// failed precondition; empty when nothing failed.
QStringList checkTanDeltaSettings(const SettingsCheck &check);

// The level voltages handed to the level list: RMS (rounded) in the voltage
// types RMS and FACTOR, where the mode makes a difference.
QList<long> presentedLevelVoltages(const QList<long> &levels, int mode, eVoltageType type);

// "<tan delta> (E-3) / σ (E-3)"
QString summaryTitle(const QString &tanDeltaText);

} // namespace TanDeltaPages
