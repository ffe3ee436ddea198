/*
 * Supplies the menu entries, page paths and settings check around the tan-delta modes, along with
 * a few neighbouring device modes. One constant table feeds both the menu entries and the lookup
 * by mode and page. The settings check runs in two stages: failedPreconditions collects codes, and
 * checkTanDeltaSettings turns them into message texts.
 */
#include "TanDeltaPages.h"

#include "EvaluationModel.h"
#include "NumberHelpers.h"
#include "OperatingModeIds.h"
#include "SummaryModel.h"

namespace TanDeltaPages {

using namespace TanDelta::evaluation;

namespace {

// Menu functions of the frame used as entries.
constexpr int FnStartMode = 0;
constexpr int FnVoltage = 2;
constexpr int FnTestParameters = 10;

// Function 0 is a real menu function here, so entries without one carry -1. Names repeat across
// pages, as Summary does on Run and Post, so a name alone does not identify a row.
const QVector<MenuEntry> kEntries = {
        {17, Page::Pre, -1, -1, "CosRect Type", -1, "hardwareoptions.png",
         Condition::DevelCosRectType},

        {22, Page::Pre, 2, 1, "StartMode", FnStartMode, "startmodule.png", Condition::Always},
        {22, Page::Pre, 2, 2, "Voltage", FnVoltage, "voltageU0.png", Condition::Always},
        {22, Page::Pre, 2, 5, "TestParameters", FnTestParameters, "", Condition::Always},
        {22, Page::Setup, 2, 1, "NumberOfLevels", -1, "numlevels.png", Condition::Always},
        {22, Page::Setup, 2, 2, "ValuesPerLevel", -1, "numberofvalues.png", Condition::Always},
        {22, Page::Setup, 2, 3, "SelectInsulationType", -1, "cabletype.png", Condition::Always},
        {22, Page::Setup, 2, 4, "SelectStandard", -1, "traffic_lights.png", Condition::Always},
        {22, Page::Setup, 2, 5, "VoltageLevels", -1, "levels.png", Condition::Always},
        {22, Page::Run, 4, 4, "Summary", -1, "summary.png", Condition::Always},
        {22, Page::Run, 4, 6, "DataViewToggle", -1, "table_or_curve.png", Condition::Always},
        {22, Page::Post, 1, 1, "Summary", -1, "summary.png", Condition::Always},
        {22, Page::Post, 1, 2, "SelectInsulationType", -1, "cabletype.png", Condition::Always},
        {22, Page::Post, 1, 3, "SelectStandard", -1, "traffic_lights.png", Condition::Always},
        {22, Page::Post, 1, 6, "ExportTanDeltaSummary", -1, "export.png", Condition::Always},
        {21, Page::Run, -1, 6, "DataViewToggle", -1, "table_or_curve.png", Condition::ShowTanDelta},

        {19, Page::Run, -1, 5, "DACShot", -1, "startmeasure.png", Condition::PositionFree},
        {23, Page::Run, -1, 6, "DataViewToggle", -1, "table_or_curve.png", Condition::Always},
};

} // namespace

QVector<MenuEntry> deviceMenuEntries()
{
    return kEntries;
}

// Tests the function number rather than the name, and the mode and page too, because the same
// number could mean something else elsewhere.
bool opensSetupPage(const MenuEntry &entry)
{
    return entry.mode == OperatingModeIds::OM_TanDeltaStepTest && entry.page == Page::Pre &&
           entry.function == FnTestParameters;
}

// The first row of the mode and page decides, so rows sharing both must agree on checkPosition.
// Without such a row the result is -1.
int checkPosition(int mode, Page page)
{
    for (const MenuEntry &e : kEntries) {
        if (e.mode == mode && e.page == page)
            return e.checkPosition;
    }
    return -1;
}

// The parts are joined without adding a separator, so modePath must end with a slash. Setup lies
// below Pre: "X/" becomes "X/Pre/Setup/".
QString pagePath(const QString &modePath, Page page)
{
    switch (page) {
    case Page::Pre:
        return modePath + QStringLiteral("Pre/");
    case Page::Setup:
        return modePath + QStringLiteral("Pre/Setup/");
    case Page::Run:
        return modePath + QStringLiteral("Run/");
    case Page::Post:
        return modePath + QStringLiteral("Post/");
    }
    return modePath;
}

// Cuts only when count is from 0 to one less than the list's size. Four factors with count 3 give
// the first three, count 0 gives none, and -1 or 7 gives all four.
QVector<quint16> activeVoltageLevels(const QVector<quint16> &factors, int count)
{
    return count >= 0 && count < factors.size() ? factors.mid(0, count) : factors;
}

QVector<int> failedPreconditions(const SettingsCheck &check)
{
    QVector<int> failed;
    // An empty result therefore also means that no check was made: in another mode, under remote
    // control or while the table is shown.
    if (check.mode != OperatingModeIds::OM_TanDeltaStepTest || check.remote || check.tableShown)
        return failed;
    const QSharedPointer<Standard> standard = Standard::create(check.criterion);
    if (!standard->isInsulationSupported(check.insulation))
        failed << InsulationNotSupported;
    // Only the levels the test will use are judged; an unsuitable factor further down the list
    // does not count.
    if (!standard->supportsVoltageLevels(activeVoltageLevels(check.factors, check.levels), true))
        failed << VoltageLevelsNotSupported;
    if (!Standard::isFrequencySupported(int(check.frequency)))
        failed << FrequencyNotSupported;
    return failed;
}

// The heading comes first, then one text per failed precondition, so two failures give three
// strings. An empty list means there is nothing to report.
QStringList checkTanDeltaSettings(const SettingsCheck &check)
{
    const QVector<int> failed = failedPreconditions(check);
    if (failed.isEmpty())
        return {};
    QStringList texts {resultText(EvaluationNotPossible) + QStringLiteral(":\n")};
    for (int precondition : failed)
        texts << preconditionText(precondition) + QLatin1Char('\n');
    return texts;
}

// Keeps the number and order of the levels, so an index into the result still fits the original
// list.
QList<long> presentedLevelVoltages(const QList<long> &levels, int mode, eVoltageType type)
{
    if (type != eVoltageType::FACTOR && type != eVoltageType::RMS)
        return levels;
    QList<long> shown;
    shown.reserve(levels.size());
    for (long level : levels)
        shown << peakToRms(mode, int(level));
    return shown;
}

QString summaryTitle(const QString &tanDeltaText)
{
    // The qualifier is needed: without it the name would resolve to this very function and
    // recurse.
    return TanDelta::summaryTitle(tanDeltaText);
}

} // namespace TanDeltaPages
