// The jog dial's menus built from the menu model: the system menu, the
// operating modes with their Pre, Run and Post pages, and the switching of
// single entries by their model ids.

#include "JogDial.h"

#include "DataModelBase.h"
#include "Logging.h"
#include "OpModeFunctions.h"
#include "SegmentArray.h"
#include "Wheel.h"

#include <QSet>

namespace {

const QString kRoot = QStringLiteral("/");
// A mode whose path contains this part ends the descent through single-member groups in
// setOperatingModes.
const QString kHiddenPath = QStringLiteral("/hidden/");

// The names serve as path components as well as labels. A page outside the three cases gives a
// null string, which loadModePage takes as the sign to build nothing.
QString pageName(int page)
{
    switch (page) {
    case OperatingModes::Pre:
        return QStringLiteral("Pre");
    case OperatingModes::Run:
        return QStringLiteral("Run");
    case OperatingModes::Post:
        return QStringLiteral("Post");
    default:
        return QString();
    }
}

// Lets a path that brings its own leading slash be appended without doubling it. At most one slash
// is cut.
QString withoutLastSlash(QString path)
{
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QImage iconOf(const std::shared_ptr<const QImage> &icon)
{
    return icon ? *icon : QImage();
}

} // namespace

// Adds each enabled function once per parent, addressing menus by path. Without a model the root
// menu is still created if missing, so that the wheel has a menu to show.
void JogDial::loadSystemFunctions()
{
    logRecord(LL_Debug3, "DBG", QStringLiteral("Initializing system menu..."), -1, "JogDial",
              "loadSystemFunctions");
    DataModelBase *model = getDataModel();
    if (!model) {
        logRecord(LL_Warning, "WARN", QStringLiteral("No data model: the system menu stays empty"),
                  -1, "JogDial", "loadSystemFunctions");
        if (!findMenu(kRoot))
            createMenu(kRoot);
        setWheelSegments(kRoot, true);
        return;
    }
    const SystemFunctions *functions = model->getSystemFunctions();
    for (int id = 0; id < SystemFunctions::FunctionCount; ++id) {
        if (!functions->isEnabled(id))
            continue;
        const QString name = functions->getName(id);
        const QImage icon = functions->getIcon(id);
        QString subMenu = functions->getPath(id);
        // A function without a path opens no menu and must pass a null string, not just an empty
        // one: Segment::click tests isNull and would emit updateMenu for an empty string that is
        // not null.
        if (subMenu.isEmpty())
            subMenu = QString();
        else
            subMenu = functions->getFullPath(id) + QLatin1Char('/');
        const bool unlock = functions->isPasswordProtected(id);
        // A parent id below 0 stands for the root. The position is read anew for each parent, so
        // the -1 set for a hidden parent does not carry over to the next one.
        for (int parent : functions->getParents(id)) {
            QString menuPath = kRoot;
            int position = functions->getPosition(id);
            if (parent >= 0) {
                menuPath = functions->getFullPath(parent) + QLatin1Char('/');
                if (functions->isHidden(parent))
                    position = -1;
            }
            addSegment(menuPath, name, icon, subMenu, false, unlock, position, true, 12);
        }
    }
    setWheelSegments(kRoot, true);
}

// Works out the menu from the function's full path, then finds the entry there by its name.
// Without a model, or with an id the table does not know, nothing happens.
void JogDial::setSysFuncState(SystemFunctions::eSysFunc id, ToggleStates state)
{
    DataModelBase *model = getDataModel();
    if (!model)
        return;
    const SystemFunctions *functions = model->getSystemFunctions();
    if (!functions->isValidId(id))
        return;
    QString path = functions->getFullPath(id);
    QString name;
    QString menu;
    splitMenuPath(path, name, menu);
    // Menus are addressed with a trailing slash, as loadSystemFunctions builds them, so one is
    // added if the split left it off.
    if (!menu.endsWith(QLatin1Char('/')))
        menu += QLatin1Char('/');
    setSegmentState(menu, functions->getName(id), state);
}

// Notes the request before emitting, so that a receiver answering at once already finds it.
// highlightPushedModeMenu later uses the pushed mode and its origin, and operatingModeChanged uses
// the asked flag. The origin is the mode of the menu holding the pushed entry: "/Group/Entry" is
// cut to "/Group/", while "/Entry" is cut to "/" and gives OM_NoMode.
void JogDial::askForMode(OperatingModes::eOperatingMode mode, const QString &pushedPath)
{
    m_modeAsked = true;
    m_pushedMode = mode;
    m_pushedFrom = modeOfMenu(pushedPath.left(pushedPath.lastIndexOf(QLatin1Char('/')) + 1));
    emit changeOperatingMode(mode);
}

// Deletes the menus recorded in m_modeMenus, but keeps the root, which also holds system
// functions, and takes only the mode entries out of it. These are recognised by looking their text
// up in m_pOperatingModes, which must therefore still be the model that built them.
void JogDial::takeDownModeMenus()
{
    // The loop runs over a copy because its body removes paths from m_modeMenus.
    const QSet<QString> paths = m_modeMenus;
    for (const QString &path : paths) {
        SegmentArray *menu = findMenu(path);
        if (!menu) {
            m_modeMenus.remove(path);
        } else if (path == kRoot) {
            for (int i = 0; i < m_segmentCount; ++i) {
                const SegmentPtr &segment = menu->segment(i);
                if (segment && m_pOperatingModes &&
                    m_pOperatingModes->findMode(segment->text()) != OperatingModes::OM_Root)
                    menu->removeSegment(i);
            }
            // SegmentArray::removeSegment emits no signal of its own, so the wheel has to be told
            // about the emptied slots here.
            m_wheel->update();
        } else {
            delete menu; // leaves the registry through objectDestroyed
            m_modeMenus.remove(path);
        }
    }
}

// Replaces whatever mode menus exist by those of the given model. A null model only takes the old
// ones down, and the root is shown in either case.
void JogDial::setOperatingModes(OperatingModes *model, bool modePages)
{
    logRecord(LL_Debug3, "DBG", QStringLiteral("Initializing operating modes..."), -1, "JogDial",
              "setOperatingModes");
    // This has to come before the pointer is replaced, since the old model's names decide which
    // root entries go.
    if (m_pOperatingModes)
        takeDownModeMenus();
    m_pOperatingModes = model;
    if (model) {
        m_modePages = modePages;
        m_buildingModeMenus = true;
        for (int id = 0; id < OperatingModes::ModeCount; ++id) {
            if (!model->isVisible(id))
                continue;
            // A group with exactly one member is shown under that member's name and icon, through
            // as many levels as have a single child. If G holds only M, the entry reads M, while
            // its path, parents, position and priority still come from G.
            int shown = id;
            for (;;) {
                const QList<OperatingModes::eOperatingMode> children = model->getChildren(shown);
                if (children.size() != 1 || model->getPath(shown).contains(kHiddenPath))
                    break;
                shown = children.first();
            }
            const QString name = model->getName(shown);
            const QImage icon = iconOf(model->getIcon(shown));
            QString subMenu = model->getPath(id);
            // Full paths of modes are used as they come, already ending in a slash, unlike those
            // of functions, which get one appended. An empty path becomes a null string, which the
            // test for mode pages below relies on.
            subMenu = subMenu.isEmpty() ? QString() : model->getFullPath(id);
            const QList<OperatingModes::eOperatingMode> parents = model->getParents(id);
            // Entries under OM_Hidden are still created, only invisible. One such parent among
            // several hides the entry under all of them.
            const bool visible =
                    id != OperatingModes::OM_Hidden && !parents.contains(OperatingModes::OM_Hidden);
            for (OperatingModes::eOperatingMode parent : parents) {
                QString menuPath = model->getPath(parent);
                if (!menuPath.isEmpty())
                    menuPath = model->getFullPath(parent);
                const int position = model->isHidden(parent) ? -1 : model->getPosition(id);
                const int priority = model->getPriority(id);
                if (subMenu.isNull() && modePages) {
                    // A mode with no menu of its own gets one made from its place. With menuPath
                    // "/Group/" and name "Mode", the pages go below "/Group/Mode/" and the entry
                    // opens "/Group/Mode/Pre/".
                    subMenu = menuPath + name + QLatin1Char('/');
                    addSegment(menuPath, name, icon, subMenu + QStringLiteral("Pre/"), false, false,
                               position, visible, priority);
                    for (int page = OperatingModes::Pre; page <= OperatingModes::Post; ++page)
                        loadModePage(page, subMenu, OperatingModes::eOperatingMode(id));
                } else {
                    addSegment(menuPath, name, icon, subMenu, false, false, position, visible,
                               priority);
                }
                // Recorded so that takeDownModeMenus can find this menu when the model is
                // replaced.
                m_modeMenus.insert(menuPath);
            }
        }
        m_buildingModeMenus = false;
    }
    setWheelSegments(kRoot, true);
}

// Fills one page of a mode from its function table. modePath must end in a slash, since the page
// name is appended directly. A page without a table is left out.
void JogDial::loadModePage(int page, const QString &modePath, OperatingModes::eOperatingMode mode)
{
    if (!m_pOperatingModes)
        return;
    const QString name = pageName(page);
    const std::shared_ptr<OpModeFunctions> table = m_pOperatingModes->getFunctions(mode, page);
    if (!table || name.isEmpty())
        return;
    const QString pagePath = modePath + name + QLatin1Char('/');
    const QString pageBase = withoutLastSlash(pagePath);
    // The Pre page starts on the StartMode entry and the Run page on HvOff, while the Post page
    // keeps slot 0.
    int defaultSlot = 0;
    if (page == OperatingModes::Pre)
        defaultSlot = table->getPosition(OpModeFunctions::StartMode);
    else if (page == OperatingModes::Run)
        defaultSlot = table->getPosition(OpModeFunctions::HvOff);

    // The flag is saved and put back rather than cleared, because setOperatingModes calls this in
    // the middle of its own building and needs it to stay set afterwards.
    const bool building = m_buildingModeMenus;
    m_buildingModeMenus = true;
    for (int f = 0; f < OpModeFunctions::FunctionCount; ++f) {
        if (!table->isEnabled(f))
            continue;
        const QString functionName = OpModeFunctions::getFunctionName(f);
        const QImage icon = OpModeFunctions::getFunctionIcon(f);
        int position = table->getPosition(f);
        // A function whose own position is -1 gets no entry at all on this page.
        if (position == -1)
            continue;
        QString subMenu;
        // With the page "/Mode/Pre/" and a function path "/Tools/Item", the submenu becomes
        // "/Mode/Pre/Tools/Item/".
        if (!table->getPath(f).isEmpty())
            subMenu = pageBase + table->getFullPath(f) + QLatin1Char('/');
        const bool unlock = table->isPasswordProtected(f);
        for (int parent : table->getParents(f)) {
            QString menuPath = pagePath;
            if (parent != -1) {
                menuPath = pageBase + table->getFullPath(parent) + QLatin1Char('/');
                if (table->isHidden(parent))
                    position = -1;
            }
            addSegment(menuPath, functionName, icon, subMenu, false, unlock, position, true, 12);
            m_modeMenus.insert(menuPath);
        }
    }
    m_buildingModeMenus = building;
    // The default can only be set once the entries are in, and a page that received none may have
    // no menu to set it on.
    if (SegmentArray *menu = findMenu(pagePath))
        menu->setDefaultSegment(defaultSlot);
}

// A mode without children opens on its Pre page when pages are in use; a group opens its own menu.
// Callers must have checked m_pOperatingModes for null.
QString JogDial::modeMenuPath(OperatingModes::eOperatingMode mode) const
{
    QString path = m_pOperatingModes->getFullPath(mode);
    if (!m_pOperatingModes->hasChildren(mode) && m_modePages)
        path += QStringLiteral("Pre/");
    return path;
}

// In a group, the slot of the member just left is chosen, so the operator finds the way back. Slot
// 1 is the lower bound: a member at position 4 gives 4, one at -1 gives 1, and a mode that is no
// member also gives 1.
SegmentIndex JogDial::modeMenuSlot(OperatingModes::eOperatingMode mode,
                                   OperatingModes::eOperatingMode left) const
{
    if (m_pOperatingModes->hasChildren(mode)) {
        if (m_pOperatingModes->getChildren(mode).contains(left))
            return std::max(1, m_pOperatingModes->getPosition(left));
        return 1;
    }
    return m_modePages ? 1 : m_pOperatingModes->getPosition(mode);
}

SegmentIndex JogDial::rootSlotOf(OperatingModes::eOperatingMode left) const
{
    const SegmentArray *root = findMenu(kRoot);
    if (!root || !m_pOperatingModes)
        return -1;
    // The mode and every group above it: a group with one member shows on
    // the root under the member's name, so either may be the entry.
    QSet<int> way;
    QList<OperatingModes::eOperatingMode> pending {left};
    while (!pending.isEmpty()) {
        const OperatingModes::eOperatingMode mode = pending.takeFirst();
        // The set also stops a mode reached through two parents from being climbed twice, and ends
        // any cycle. OM_Root and OM_NoMode never enter it, so a root entry whose text yields
        // either cannot match.
        if (mode == OperatingModes::OM_NoMode || mode == OperatingModes::OM_Root ||
            way.contains(mode))
            continue;
        way.insert(mode);
        pending << m_pOperatingModes->getParents(mode);
    }
    for (int i = 0; i < root->slotCount(); ++i) {
        const SegmentPtr &segment = root->segment(i);
        if (segment && root->isSegmentVisible(i) &&
            way.contains(m_pOperatingModes->findMode(segment->text())))
            return i;
    }
    return -1;
}

// Takes the mode from the last name in the path, after dropping one trailing page name:
// "/Group/Mode/Pre/" gives Mode, "/Group/" gives Group, and the root gives OM_NoMode.
OperatingModes::eOperatingMode JogDial::modeOfMenu(const QString &menuPath) const
{
    QStringList names = menuPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!names.isEmpty()) {
        for (int page = OperatingModes::Pre; page <= OperatingModes::Post; ++page) {
            if (names.last() == pageName(page)) {
                names.removeLast();
                break;
            }
        }
    }
    if (names.isEmpty() || !m_pOperatingModes)
        return OperatingModes::OM_NoMode;
    return m_pOperatingModes->findMode(names.last());
}

// Compares against the menu the wheel shows now, so it has to run after the push has switched
// menus.
void JogDial::highlightPushedModeMenu()
{
    const OperatingModes::eOperatingMode mode = m_pushedMode;
    // OM_Root means that no push is waiting. Resetting it first makes each push count once, even
    // if nothing is highlighted.
    m_pushedMode = OperatingModes::OM_Root;
    if (mode == OperatingModes::OM_Root || !m_pOperatingModes)
        return;
    // "Back" to the root: the entry of the group just left, as on the way
    // back to any group.
    if (mode == OperatingModes::OM_NoMode) {
        const SegmentIndex slot = rootSlotOf(m_pushedFrom);
        if (currentMenuPath() == kRoot && slot >= 0)
            setActiveSegment(slot);
        return;
    }
    // Only where the push opened that mode's menu: a group passed through to
    // its one member, or a page's way back to its own mode, leave the wheel
    // to the answer.
    if (currentMenuPath() == modeMenuPath(mode))
        setActiveSegment(modeMenuSlot(mode, m_pushedFrom));
}

void JogDial::operatingModeChanged(OperatingModes::eOperatingMode mode)
{
    if (mode == m_currentMode)
        return;
    if (mode != OperatingModes::OM_NoMode && !m_pOperatingModes) {
        logRecord(LL_Debug, "DBG", QStringLiteral("NULL == m_pOperatingModes"), -1, "JogDial",
                  "operatingModeChanged");
        return;
    }
    const OperatingModes::eOperatingMode previous = m_currentMode;
    // Stored even if the answer turns out to be overtaken below, so that the next change is
    // compared with the right mode and gets the right previous one.
    m_currentMode = mode;
    // The data model answers from its own thread, after whatever the knob did
    // meanwhile. Once this dial has asked for a mode, an answer that the
    // table has already left behind is overtaken: the newer change's answer
    // follows and shows its menu, so this one does not send the wheel back
    // to a menu the operator has left.
    if (m_modeAsked && m_pOperatingModes && m_pOperatingModes->getOperatingModeRef() != mode)
        return;
    // Reached only by an answer the wheel follows. An overtaken one leaves the flag set, so the
    // answer after it is checked as well.
    m_modeAsked = false;
    if (mode == OperatingModes::OM_NoMode) {
        // As below: a root the wheel shows already keeps the operator's
        // slot; one it opens now highlights the group just left.
        const bool rootShown = currentMenuPath() == kRoot;
        setWheelSegments(kRoot, true);
        const SegmentIndex slot = m_pOperatingModes ? rootSlotOf(previous) : -1;
        if (!rootShown && slot >= 0)
            setActiveSegment(slot);
        return;
    }
    const QString path = modeMenuPath(mode);
    // A menu that the wheel shows already was opened by the operator's push,
    // with its entry highlighted then: the slot is the operator's now, and a
    // push goes to what the wheel shows.
    const bool shown = currentMenuPath() == path;
    setWheelSegments(path, true);
    if (!shown)
        setActiveSegment(modeMenuSlot(mode, previous));
}

// Shows or hides one function's entry in the given mode, or in the current one for OM_NoMode.
// Groups are skipped because their menus hold modes, not functions.
void JogDial::setVisibility(OperatingModes::eOperatingMode mode, int function, bool visible)
{
    if (!m_pOperatingModes)
        return;
    if (mode == OperatingModes::OM_NoMode)
        mode = m_currentMode;
    if (mode == OperatingModes::OM_NoMode || m_pOperatingModes->hasChildren(mode))
        return;
    QString path = m_pOperatingModes->getFullPath(mode);
    const QString name = OpModeFunctions::getFunctionName(function);
    for (int page = OperatingModes::Pre; page <= OperatingModes::Post; ++page) {
        const std::shared_ptr<OpModeFunctions> table = m_pOperatingModes->getFunctions(mode, page);
        if (!table) {
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("OpModeFuncs(%1,%2) is NULL!").arg(int(mode)).arg(page), -1,
                      "JogDial", "setVisibility");
            continue;
        }
        if (table->isEnabled(function)) {
            // Only the directory part is kept, without its leading slash, since the page path
            // already ends in one: "/Tools/Item" gives "Tools/", and "/Item" gives an empty
            // string.
            QString directory = table->getFullPath(function);
            directory = directory.left(directory.lastIndexOf(QLatin1Char('/')) + 1);
            if (directory.startsWith(QLatin1Char('/')))
                directory.remove(0, 1);
            path += pageName(page) + QLatin1Char('/') + directory;
            // The first page that enables the function wins, in the order Pre, Run, Post; later
            // pages are not looked at.
            break;
        }
    }
    setSegmentVisible(path, name, visible);
}
