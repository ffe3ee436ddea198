/*
 * Holds a tree of operating modes, which of them are visible and which one is current. The
 * constructor makes bare records; the first time a mode is shown, its row is copied from the
 * static table, its function pages are built and its picture is loaded. Visibility spreads from a
 * mode to its parent groups, and changeOperatingMode() uses it to step from a group with a single
 * visible member to that member. The records are guarded by m_mutex, which the methods ending in
 * Locked expect to be held; the current and last mode are atomics read without it.
 */
#include "OperatingModes.h"

#include "MenuIcons.h"

#include <QMutexLocker>

namespace {

using OM = OperatingModes;

// A mode's id is its index into kModes, so the rows must stay in the order of the enum. initMode()
// copies a row into the mode's record.
struct ModeRow
{
    const char *name;
    const char *icon;
    // A row with three parents, such as {7, 8, 9}, needs no end mark because the array ends there.
    // In {-1} the language fills the other two places with 0, so the mark keeps mode 0 from being
    // read as a parent.
    int parents[3]; // -1 ends the list
    int position;
    int priority;
    bool hidden;
    bool phaseFree;
    int voltageTypes;
};

constexpr int RMS = OM::VT_RMS;
constexpr int PEAK = OM::VT_PEAK;
constexpr int FACTOR = OM::VT_FACTOR;
constexpr int PEAKRMS = OM::VT_PEAKRMS;

// Most leaf modes stand first in a group of the visible tree and then in one or
// two hidden groups (below "hidden", 59), which the jog dial keeps out of
// sight but through which a mode can be reached by its group.
const ModeRow kModes[OM::ModeCount] = {
        /*  0 */ {"", "noimage.png", {-1}, -1, 12, false, false, 0},
        /*  1 */ {"IsoDiagnosis", "insulationmeasure.png", {-1}, 1, 12, false, false, 0},
        /*  2 */ {"Test", "test.png", {-1}, 2, 12, false, false, 0},
        /*  3 */ {"Prelocation", "prelocation.png", {-1}, 4, 12, false, false, 0},
        /*  4 */ {"TDR", "tdr.png", {-1}, 3, 12, false, false, 0},
        /*  5 */ {"Pinpointing", "pinpointing.png", {-1}, 5, 12, false, false, 0},
        /*  6 */ {"FaultConversion", "faultdeformation.png", {-1}, 6, 12, false, false, 0},
        /*  7 */ {"VlfTest", "vlftest.png", {2, -1}, 2, 12, false, false, 0},
        /*  8 */ {"VlfGndModes", "vlftest.png", {14, -1}, -1, 4, true, false, 0},
        /*  9 */ {"VlfTestModes", "vlftest.png", {13, -1}, -1, 2, true, false, 0},
        /* 10 */ {"ZUMTTestModes", "zumt.png", {13, -1}, 4, 2, true, false, 0},
        /* 11 */ {"LvModes", "noimage.png", {59, -1}, -1, 12, true, false, 0},
        /* 12 */ {"SurgingModes", "noimage.png", {59, -1}, -1, 12, true, false, 0},
        /* 13 */ {"TestModes", "noimage.png", {59, -1}, -1, 12, true, false, 0},
        /* 14 */ {"ExternalModes", "noimage.png", {59, -1}, -1, 12, true, false, 0},
        /* 15 */ {"BurningModes", "noimage.png", {59, -1}, -1, 12, true, false, 0},
        /* 16 */ {"VlfRect", "vlftestrect.png", {7, 8, 9}, 2, 1, false, false, PEAK},
        /* 17 */ {"VlfCosRect", "vlftestcr.png", {7, 13, -1}, 3, 1, false, false, FACTOR | PEAKRMS},
        /* 18 */ {"DC", "dc.png", {2, 13, -1}, 1, 0, false, false, FACTOR | PEAKRMS},
        /* 19 */ {"DAC", "dac.png", {7, 13, -1}, 4, 1, false, false, FACTOR | PEAKRMS},
        /* 20 */ {"SheathTest", "sheathfaulttest.png", {2, 14, -1}, 5, 0, false, false, PEAKRMS},
        /* 21 */ {"VlfWavor", "vlftestwav.png", {7, 8, 9}, 1, 0, false, false, RMS | PEAK | FACTOR},
        /* 22 */ {"TanDeltaStepTest", "tandelta.png", {2, 8, 9}, 3, 2, false, false, RMS},
        /* 23 */ {"VWDTest", "vwdtest.png", {2, -1}, 6, 5, false, false, RMS | PEAK | FACTOR},
        /* 24 */ {"ZUMT", "zumt.png", {10, 14, -1}, 1, 5, false, false, RMS | PEAK | FACTOR},
        /* 25 */ {"ZumtPd", "zumt.png", {10, 14, -1}, 2, 3, false, false, RMS | PEAK | FACTOR},
        /* 26 */ {"ExternalConnectors", "external.png", {1, 11, -1}, 7, 4, false, true, 0},
        /* 27 */ {"LintraqHv", "lintraqhv.png", {4, 11, -1}, 1, 1, false, true, 0},
        /* 28 */ {"IflHv", "iflhv.png", {4, 11, -1}, 2, 2, false, true, 0},
        /* 29 */ {"LintraqLv", "lintraqlv.png", {4, 14, -1}, 3, 0, false, true, 0},
        /* 30 */ {"IflLv", "ifllv.png", {4, 14, -1}, 4, 1, false, true, 0},
        /* 31 */ {"ARM", "arm.png", {3, 12, -1}, 1, 1, false, false, 0},
        /* 32 */ {"Decay", "decay.png", {3, 13, -1}, 2, 3, false, false, PEAKRMS},
        /* 33 */ {"ICE", "impulsecurrent.png", {3, 12, -1}, 3, 2, false, false, 0},
        /* 34 */ {"Ice3Ph", "qarnx.png", {3, 12, -1}, 4, 3, false, false, 0},
        /* 35 */ {"SheathPrelocation", "sheathprelocation.png", {3, 14, -1}, 7, 2, false, false, 0},
        /* 36 */ {"SZG", "szg.png", {3, -1}, 5, 2, true, false, 0},
        /* 37 */ {"SZG", "szg.png", {13, -1}, 5, 2, true, false, 0},
        /* 38 */ {"SZGICE", "impulsecurrent.png", {36, 37, -1}, 1, 2, false, false, 0},
        /* 39 */ {"SZGICE3PH", "qarnx.png", {36, 37, -1}, 2, 2, false, false, 0},
        /* 40 */ {"SZGARM", "szgarm.png", {36, 37, -1}, 3, 1, false, false, 0},
        /* 41 */ {"SZGSurging", "szgsurging.png", {5, 13, -1}, 5, 2, false, false, 0},
        /* 42 */ {"Surging", "surging.png", {5, 12, -1}, 1, 0, false, false, 0},
        /* 43 */ {"AfGenerator", "afgenerator.png", {5, 11, -1}, 2, 3, false, true, 0},
        /* 44 */
        {"SheathPinpointing", "sheathfaultpin.png", {5, 14, -1}, 3, 1, false, false, PEAKRMS},
        /* 45 */ {"Thyrotron", "thyrotron.png", {5, -1}, 4, 12, false, false, 0},
        /* 46 */
        {"InsulationTest", "insulationmeasure.png", {1, 11, -1}, 1, 0, false, true, PEAKRMS},
        /* 47 */ {"Burning", "burning.png", {6, 15, -1}, 1, 0, false, false, PEAKRMS},
        /* 48 */ {"PowerBurning", "booster.png", {6, 15, -1}, 2, 1, false, false, PEAKRMS},
        /* 49 */ {"AcBurning", "acburning.png", {6, 15, -1}, 3, 2, false, false, RMS | PEAK},
        /* 50 */ {"ArmBurning", "armburning.png", {6, 15, -1}, 4, 3, false, false, RMS | PEAK},
        /* 51 */ {"Tdm", "tdm.png", {1, 14, -1}, 2, 12, false, false, 0},
        /* 52 */ {"TdmTest", "tdm.png", {2, -1}, 4, 12, false, false, 0},
        /* 53 */ {"SheathPinpointing", "sheathfaultpin.png", {52, -1}, 1, 12, false, false, 0},
        /* 54 */ {"SheathTest", "sheathfaulttest.png", {52, -1}, 2, 12, false, false, 0},
        /* 55 */ {"TanDeltaStepTest", "tandelta.png", {52, -1}, 3, 12, false, false, 0},
        /* 56 */ {"VlfWavor", "vlftestwav.png", {52, -1}, 4, 12, false, false, 0},
        /* 57 */ {"VlfRect", "vlftestrect.png", {52, -1}, 5, 12, false, false, 0},
        /* 58 */ {"VWDTest", "vwdtest.png", {52, -1}, 6, 12, false, false, 0},
        /* 59 */ {"hidden", "noimage.png", {-1}, -1, 12, true, false, 0},
};

const QString kHidden = QStringLiteral("hidden");
// Must stay below kHidden: constants of one file are initialised in the order they are defined.
// changeOperatingMode() looks for this text, "/hidden/", in a group's path.
const QString kHiddenPath = QStringLiteral("/") + kHidden + QStringLiteral("/");

bool hasPages(int mode)
{
    // A range test on the enum, so a mode added between these two gets pages without further code.
    // The modes with a case of their own in initMode() must lie inside it, because the switch
    // there uses the page pointers unchecked.
    return mode >= OM::OM_VlfRect && mode <= OM::OM_TdmVWDTest;
}

// Walking the first parents never needs more steps than there are modes; the
// bound stops a cycle made by addParent.
constexpr int kMaxDepth = OM::ModeCount + 1;

} // namespace

// The fallback file name stands until initMode() puts in the one from the table; the picture
// itself is loaded later, by setVisibleLocked().
OperatingModes::stOperatingMode::stOperatingMode(int modeId)
    : id(modeId)
    , iconFile(MenuIcons::fallbackName())
{ }

OperatingModes::OperatingModes()
    : QObject(nullptr)
    , m_defaultIcon(std::make_shared<const QImage>(MenuIcons::load(MenuIcons::fallbackName())))
{
    m_modes.reserve(ModeCount);
    // A record's id equals its place in m_modes. Lookups index the list by id, and
    // childrenLocked() and findMode() return the stored id, so the two must not drift apart.
    for (int mode = 0; mode < ModeCount; ++mode)
        m_modes.append(stOperatingMode(mode));
    // Loads the shared function names and pictures now instead of with the first page. A custom
    // icon loader therefore has to be installed before this object is created.
    OpModeFunctions::fillFunctionTable();
}

OperatingModes::~OperatingModes() = default;

OperatingModes::eOperatingMode OperatingModes::getOperatingModeRef() const
{
    return static_cast<eOperatingMode>(m_currentMode.load());
}

OperatingModes::eOperatingMode OperatingModes::getLastOperatingModeRef() const
{
    return static_cast<eOperatingMode>(m_lastMode.load());
}

QList<OperatingModes::stOperatingMode> OperatingModes::getModes() const
{
    QMutexLocker locker(&m_mutex);
    // The copied records still point to the live function pages, so a function enabled later shows
    // in the copy as well; names and visibility stay as they were at the call.
    return m_modes;
}

// Fills the record from its table row and sets which functions its pages offer. It takes no lock
// itself; setVisibleLocked() calls it with m_mutex held.
void OperatingModes::initMode(int mode)
{
    if (!isValid(mode))
        return;
    stOperatingMode &record = m_modes[mode];
    // A second run would append the parents again and replace pages that have been changed since.
    if (record.initialised)
        return;

    // Paged modes share this basic set, which the switch further down extends or cuts. The post
    // page starts with nothing enabled, and modes outside the range keep null page pointers.
    if (hasPages(mode)) {
        record.preFunctions = std::make_shared<OpModeFunctions>();
        record.runFunctions = std::make_shared<OpModeFunctions>();
        record.postFunctions = std::make_shared<OpModeFunctions>();
        for (int function :
             {OpModeFunctions::StartMode, OpModeFunctions::Voltage, OpModeFunctions::TestTime})
            record.preFunctions->setEnabled(function, true);
        for (int function :
             {OpModeFunctions::HvOff, OpModeFunctions::Zoom, OpModeFunctions::Calibration})
            record.runFunctions->setEnabled(function, true);
    }

    const ModeRow &row = kModes[mode];
    record.name = QString::fromLatin1(row.name);
    record.iconFile = QString::fromLatin1(row.icon);
    for (int parent : row.parents) {
        if (parent < 0)
            break;
        record.parents.append(parent);
    }
    record.position = row.position;
    record.priority = row.priority;
    record.hidden = row.hidden;
    record.phaseFree = row.phaseFree;
    record.voltageTypes |= row.voltageTypes;

    // Just the groups get a path, made of their own name without their ancestors: "TestModes"
    // becomes "/hidden/TestModes/", while "VlfTest" becomes "/VlfTest/" although it stands under
    // mode 2.
    if (mode >= OM_IsoDiagnosis && mode <= OM_VlfTest) {
        record.path = QStringLiteral("/%1/").arg(record.name);
    } else if ((mode >= OM_VlfGndModes && mode <= OM_BurningModes) || mode == OM_SZG ||
               mode == OM_SZGTestModes || mode == OM_TdmTest) {
        record.path = QStringLiteral("%1%2/").arg(kHiddenPath, record.name);
    } else if (mode == OM_Hidden) {
        record.path = kHiddenPath;
        // Splitting "/hidden/" at the slashes and skipping the empty pieces gives "hidden".
        record.name = kHiddenPath.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    }

    OpModeFunctions *pre = record.preFunctions.get();
    OpModeFunctions *run = record.runFunctions.get();
    // Enabling a function also enables the folders above it, so the cases need not name them: for
    // OM_DC, RampMode brings in Ramp and through it TestParameters. Disabling a function leaves
    // its folders as they are.
    switch (mode) {
    case OM_VlfRect:
    case OM_VlfWavor:
    case OM_VWDTest:
        pre->setEnabled(OpModeFunctions::Frequency, true);
        break;
    case OM_DC:
        for (int function :
             {OpModeFunctions::Polarity, OpModeFunctions::MaxCurrent, OpModeFunctions::Power,
              OpModeFunctions::Slope, OpModeFunctions::RampMode, OpModeFunctions::Levels})
            pre->setEnabled(function, true);
        break;
    case OM_DAC:
        // VoltageRange takes the place of Voltage before the test, as both ask for slot 2; Voltage
        // moves to the run page. It has to be switched off explicitly because the basic set has
        // enabled it.
        pre->setEnabled(OpModeFunctions::VoltageRange, true);
        pre->setEnabled(OpModeFunctions::Voltage, false);
        pre->setEnabled(OpModeFunctions::Polarity, true);
        pre->setEnabled(OpModeFunctions::Frequency, true);
        pre->setEnabled(OpModeFunctions::Ramp, true);
        run->setEnabled(OpModeFunctions::Voltage, true);
        break;
    case OM_SheathTest:
        pre->setEnabled(OpModeFunctions::VoltageRange, true);
        pre->setEnabled(OpModeFunctions::Voltage, false);
        run->setEnabled(OpModeFunctions::Voltage, true);
        break;
    case OM_TanDeltaStepTest:
        pre->setEnabled(OpModeFunctions::Frequency, true);
        // Takes back two of the three functions of the basic set, so that StartMode and Frequency
        // remain at this point.
        pre->setEnabled(OpModeFunctions::TestTime, false);
        pre->setEnabled(OpModeFunctions::Voltage, false);
        break;
    case OM_SheathPinpointing:
        pre->setEnabled(OpModeFunctions::DutyCycle, true);
        pre->setEnabled(OpModeFunctions::VoltageRange, true);
        pre->setEnabled(OpModeFunctions::Voltage, false);
        run->setEnabled(OpModeFunctions::Voltage, true);
        break;
    default:
        break;
    }

    // The pointer is null for modes without pages. A voltage type is offered only where there is a
    // choice, as with FACTOR | PEAKRMS.
    if (pre) {
        if (hasSeveralBits(record.voltageTypes))
            pre->setEnabled(OpModeFunctions::VoltageType, true);
        if (record.voltageTypes & VT_FACTOR)
            pre->setEnabled(OpModeFunctions::Factor, true);
    }

    record.initialised = true;
}

void OperatingModes::setVisible(int mode, bool visible)
{
    QMutexLocker locker(&m_mutex);
    setVisibleLocked(mode, visible);
}

// Shows or hides a mode and carries the change up through its parents. Showing 16 also shows 7, 8
// and 9, and above them 2, 14, 13 and 59. Hiding 16 while 21 is visible leaves 7, 8 and 9 in
// place, because 21 has the same parents.
void OperatingModes::setVisibleLocked(int mode, bool visible)
{
    // Ends the recursion where nothing changes. As the flag is set before the parents are visited,
    // a cycle of parents stops here too.
    if (!isValid(mode) || m_modes.at(mode).visible == visible)
        return;
    {
        stOperatingMode &record = m_modes[mode];
        if (!record.initialised)
            initMode(mode);
        if (!record.icon)
            record.icon = std::make_shared<const QImage>(MenuIcons::load(record.iconFile));
        // Has to be set before the parents are visited: childrenLocked() counts visible modes and
        // would still find this one while it is being hidden.
        record.visible = visible;
    }
    // A copy: the recursion below must not walk a list that changes.
    const QList<int> parents = m_modes.at(mode).parents;
    for (int parent : parents) {
        if (visible)
            setVisibleLocked(parent, true);
        else if (childrenLocked(parent).isEmpty())
            setVisibleLocked(parent, false); // a group that still holds a visible mode stays
    }
}

// Hides the mode, adds the parent and shows it again. Showing alone would return early for a
// visible mode and never reach the new parent. The mode is visible afterwards even if it was not
// before, and the lock is held throughout, so other threads that take it do not see the gap. A
// parent added twice is listed twice, yet childrenLocked() returns the mode once.
bool OperatingModes::addParent(int mode, int parent)
{
    if (!isValid(mode) || !isValid(parent))
        return false;
    QMutexLocker locker(&m_mutex);
    setVisibleLocked(mode, false);
    m_modes[mode].parents.append(parent);
    setVisibleLocked(mode, true);
    return true;
}

// Returns the direct members in id order. Only the visible flag decides, not the hidden flag of
// the table, so a group whose members are all invisible counts as empty.
QList<OperatingModes::eOperatingMode> OperatingModes::childrenLocked(int mode) const
{
    QList<eOperatingMode> children;
    if (!isValid(mode))
        return children;
    for (const stOperatingMode &record : m_modes) {
        if (record.visible && record.parents.contains(mode))
            children.append(static_cast<eOperatingMode>(record.id));
    }
    return children;
}

QList<OperatingModes::eOperatingMode> OperatingModes::getChildren(int mode) const
{
    QMutexLocker locker(&m_mutex);
    return childrenLocked(mode);
}

bool OperatingModes::hasChildren(int mode) const
{
    return !getChildren(mode).isEmpty();
}

QList<OperatingModes::eOperatingMode> OperatingModes::getParents(int mode) const
{
    QList<eOperatingMode> result;
    if (!isValid(mode))
        return result;
    QMutexLocker locker(&m_mutex);
    const QList<int> &parents = m_modes.at(mode).parents;
    // A mode without stored parents is at the top and answers OM_Root, so an empty result means
    // that the mode is invalid.
    if (parents.isEmpty()) {
        result.append(OM_Root);
        return result;
    }
    for (int parent : parents)
        result.append(static_cast<eOperatingMode>(parent));
    return result;
}

QString OperatingModes::getName(int mode) const
{
    if (mode == OM_NoMode)
        return QStringLiteral("No mode");
    if (!isValid(mode))
        return QStringLiteral("Unknown mode");
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).name;
}

QString OperatingModes::tableName(int mode)
{
    if (mode == OM_NoMode)
        return QStringLiteral("No mode");
    if (!isValid(mode))
        return QStringLiteral("Unknown mode");
    // Reads the static table, so it needs no lock and can also name a mode that has not been shown
    // yet, whose record is still unfilled.
    return QString::fromLatin1(kModes[mode].name);
}

QString OperatingModes::getPath(int mode) const
{
    if (mode == OM_Root)
        return QStringLiteral("/");
    if (!isValid(mode))
        return QStringLiteral("Unknown mode");
    QMutexLocker locker(&m_mutex);
    // This is the stored path, which initMode() sets for groups only; getFullPath() derives one
    // from the chain of parents instead.
    return m_modes.at(mode).path;
}

// For mode 16 the walk goes 16, 7, 2 and gives "/Test/VlfTest/VlfRect/". An invalid mode yields no
// names and answers "/".
QString OperatingModes::fullPathLocked(int mode) const
{
    // Only the first parent counts; the root (no parents) contributes "/".
    QStringList names;
    int current = mode;
    for (int depth = 0; depth < kMaxDepth && isValid(current); ++depth) {
        const stOperatingMode &record = m_modes.at(current);
        names.prepend(record.name);
        if (record.parents.isEmpty())
            break;
        current = record.parents.first();
    }
    if (names.isEmpty())
        return QStringLiteral("/");
    return QLatin1Char('/') + names.join(QLatin1Char('/')) + QLatin1Char('/');
}

QString OperatingModes::getFullPath(int mode) const
{
    QMutexLocker locker(&m_mutex);
    return fullPathLocked(mode);
}

std::shared_ptr<const QImage> OperatingModes::getIcon(int mode) const
{
    if (mode == OM_NoMode || !isValid(mode))
        return m_defaultIcon;
    QMutexLocker locker(&m_mutex);
    // The picture is loaded when the mode is first shown. The shared pointer keeps it alive for
    // the caller after the mutex is released.
    return m_modes.at(mode).icon;
}

// Names repeat in the table, and the lowest id with a filled record wins: "VlfRect" finds 16 once
// that mode has been shown, but 57 if only that one has. OM_Root also stands for no match.
OperatingModes::eOperatingMode OperatingModes::findMode(const QString &name) const
{
    QMutexLocker locker(&m_mutex);
    for (const stOperatingMode &record : m_modes) {
        if (record.name == name)
            return static_cast<eOperatingMode>(record.id);
    }
    return OM_Root;
}

bool OperatingModes::isVisible(int mode) const
{
    if (!isValid(mode))
        return false;
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).visible;
}

bool OperatingModes::isHidden(int mode) const
{
    if (!isValid(mode))
        return false;
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).hidden;
}

bool OperatingModes::isPhaseFreeMode(int mode) const
{
    // OM_Current is replaced before the validity check, because the current mode may itself be one
    // without a record; the answer is then false.
    if (mode == OM_Current)
        mode = m_currentMode.load();
    if (!isValid(mode))
        return false;
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).phaseFree;
}

int OperatingModes::getPosition(int mode) const
{
    // The table uses -1 as well, for example for mode 8, so this answer alone does not show that a
    // mode is invalid.
    if (!isValid(mode))
        return -1;
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).position;
}

int OperatingModes::getPriority(int mode) const
{
    // The table's priorities run from 0 to 12, so -1 cannot be mistaken for one of them.
    if (!isValid(mode))
        return -1;
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).priority;
}

int OperatingModes::getVoltageTypes(int mode) const
{
    if (!isValid(mode))
        return 0;
    QMutexLocker locker(&m_mutex);
    return m_modes.at(mode).voltageTypes;
}

// Any page value other than Run and Post answers the pre page. The result is null for a mode
// without pages, and otherwise shares ownership, so the page outlives a replacement by
// setFunctions().
std::shared_ptr<OpModeFunctions> OperatingModes::getFunctions(int mode, int page) const
{
    if (!isValid(mode))
        return nullptr;
    QMutexLocker locker(&m_mutex);
    const stOperatingMode &record = m_modes.at(mode);
    switch (page) {
    case Run:
        return record.runFunctions;
    case Post:
        return record.postFunctions;
    default:
        return record.preFunctions;
    }
}

// Set pages only after the mode has been shown once, since initMode() puts its own pages into a
// paged mode at that moment. Unlike in getFunctions(), an unknown page value changes nothing.
void OperatingModes::setFunctions(int mode, int page, std::shared_ptr<OpModeFunctions> functions)
{
    if (!isValid(mode))
        return;
    QMutexLocker locker(&m_mutex);
    stOperatingMode &record = m_modes[mode];
    switch (page) {
    case Pre:
        record.preFunctions = std::move(functions);
        break;
    case Run:
        record.runFunctions = std::move(functions);
        break;
    case Post:
        record.postFunctions = std::move(functions);
        break;
    default:
        break;
    }
}

void OperatingModes::setFunctionEnabled(int mode, int page, int function, bool enabled)
{
    // The page guards its own flags; holding it keeps it alive meanwhile.
    const std::shared_ptr<OpModeFunctions> functions = getFunctions(mode, page);
    // m_mutex is already released here, so switching a function does not hold up queries about
    // other modes.
    if (functions)
        functions->setEnabled(function, enabled);
}

// Descends from the requested mode as long as there is exactly one visible child, then makes the
// result current. With 7 as the only visible child of 2, and 16 as that of 7, a request for 2
// selects 16. A group with several visible children is selected itself.
void OperatingModes::changeOperatingMode(OperatingModes::eOperatingMode mode)
{
    int target = mode;
    {
        QMutexLocker locker(&m_mutex);
        // A group with one visible member selects the member; groups under
        // /hidden/ are never descended.
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const QList<eOperatingMode> children = childrenLocked(target);
            if (children.size() != 1)
                break;
            const QString path = (target == OM_Root) ? QStringLiteral("/")
                                 : isValid(target)   ? m_modes.at(target).path
                                                     : QString();
            if (path.contains(kHiddenPath))
                break;
            target = children.first();
        }
        const int current = m_currentMode.load();
        // Compared after the descent, so asking for a group whose only member is already current
        // emits no signal.
        if (target == current)
            return;
        // Going to no mode or to the root records the mode being left, so it can still be read
        // afterwards; otherwise last and current mode become the same. The last mode is stored
        // first, so a reader that sees the new current mode finds it already updated.
        m_lastMode.store((target == OM_NoMode || target == OM_Root) ? current : target);
        m_currentMode.store(target);
    }
    // Emitted after the lock is released, because a directly connected slot may call queries that
    // take m_mutex again.
    emit operatingModeChanged(static_cast<eOperatingMode>(target));
}

QString OperatingModes::getModeName(int mode)
{
    return instance()->getName(mode);
}

std::shared_ptr<const QImage> OperatingModes::getModeIcon(int mode)
{
    return instance()->getIcon(mode);
}

bool OperatingModes::hasSeveralBits(int mask)
{
    const unsigned bits = static_cast<unsigned>(mask);
    // Subtracting 1 and masking clears the lowest set bit, so something remains only if there was
    // a second one: 6 & 5 is 4, but 4 & 3 is 0. For 0 the unsigned subtraction wraps and the
    // result is still 0.
    return (bits & (bits - 1u)) != 0u;
}
