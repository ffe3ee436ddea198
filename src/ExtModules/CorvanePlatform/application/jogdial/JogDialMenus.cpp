// The menu tree of the jog dial: menus registered by "/" path, their
// creation with "Back" entries and missing parents, the placement of entries
// by position and priority, showing a menu and the dispatch of a push.

#include "JogDial.h"

#include "Logging.h"
#include "Segment.h"
#include "VanuImage.h"
#include "Wheel.h"

namespace {

// Path parts and entry texts are compared with these names character by character, so menus built
// elsewhere have to spell them the same way.
const QString kBack = QStringLiteral("Back");
const QString kPre = QStringLiteral("Pre");
const QString kRun = QStringLiteral("Run");
const QString kHidden = QStringLiteral("hidden");
const QString kRoot = QStringLiteral("/");

// The closing slash makes prefix tests respect whole names: "/AB/" does not start with "/A/",
// though "/AB" starts with "/A". An empty path becomes the root "/".
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

// ---- registry --------------------------------------------------------------

long JogDial::registerMenu(SegmentArray *menu)
{
    // A null menu is answered with -1, the same number registeredMenu() reads as "the last one
    // registered".
    if (!menu)
        return -1;
    connect(menu, &QObject::destroyed, this, &JogDial::objectDestroyed, Qt::UniqueConnection);
    m_menus.append(menu);
    return menu->id();
}

SegmentArray *JogDial::registeredMenu(long id)
{
    // The last menu in the list is also the one the wheel falls back to when it is given none.
    if (id == -1)
        return m_menus.isEmpty() ? nullptr : m_menus.last();
    for (SegmentArray *menu : qAsConst(m_menus)) {
        if (menu->id() == id)
            return menu;
    }
    return nullptr;
}

bool JogDial::popMenu()
{
    if (m_menus.isEmpty())
        return false;
    // The menu is only taken off the list, not deleted. The null argument then makes the wheel
    // show the new last menu, or nothing once the list is empty.
    m_menus.removeLast();
    setWheelSegments(nullptr, true);
    return true;
}

// Forgets the menus without deleting them; as children of the dial, those from createMenu() live
// on. The wheel is not told here, listeners only get an empty path.
void JogDial::clearMenus()
{
    m_menus.clear();
    emit changedSegmentArray(QString());
}

// Runs from the QObject destructor, when the SegmentArray part of the object is already gone. The
// pointer may therefore only be compared, and no menu method may be called on it.
void JogDial::objectDestroyed(QObject *object)
{
    int index = -1;
    for (int i = 0; i < m_menus.size() && index < 0; ++i) {
        if (static_cast<QObject *>(m_menus.at(i)) == object)
            index = i;
    }
    if (index < 0)
        return;
    // Has to be worked out before the removal, which changes the size it is compared with.
    const bool wasLast = index == m_menus.size() - 1;
    m_menus.removeAt(index);
    // The wheel's guarded pointer already reads null: show directly.
    if (wasLast)
        showMenu(m_menus.isEmpty() ? nullptr : m_menus.last(), nullptr);
}

SegmentArray *JogDial::findMenu(const QString &path) const
{
    for (SegmentArray *menu : m_menus) {
        if (menu->path() == path)
            return menu;
    }
    return nullptr;
}

// ---- building --------------------------------------------------------------

SegmentArray *JogDial::createMenu(const QString &path)
{
    auto *menu = new SegmentArray(path, m_segmentCount, this);
    connect(this, &JogDial::languageChanged, menu, &SegmentArray::languageChanged);
    menu->setDefaultSegment(0);
    // Must come before the "Back" entry is added: addSegment() looks the menu up by path and would
    // otherwise create it again, without end.
    registerMenu(menu);
    if (m_buildingModeMenus)
        m_modeMenus.insert(path);
    // The root has no parent and gets no "Back"; this return also ends the recursion that creates
    // missing parents.
    if (path == kRoot)
        return menu;

    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int n = parts.size();
    // The hidden menu and the menus directly in it send "Back" to the root. "/hidden/X/" still has
    // "/hidden/" as its parent, so that menu is created too, but "Back" does not lead there.
    const bool backToRoot =
            (n == 1 && parts.first() == kHidden) || (n >= 2 && parts.at(n - 2) == kHidden);
    const QString last = parts.isEmpty() ? QString() : parts.takeLast();
    // A "Pre" page counts as its mode's own page, so the mode's level is skipped as well:
    // "/G/A/Pre/" gets the parent "/G/", and "/A/Pre/" gets "/".
    if (last == kPre && !parts.isEmpty())
        parts.removeLast();
    const QString parentPath = withSlash(kRoot + parts.join(QLatin1Char('/')));
    if (last != kRun)
        addSegment(path, kBack, VanuImage(QStringLiteral("return.png"), 1, false),
                   backToRoot ? kRoot : parentPath, false, false, 0, true, 0);
    // The recursion climbs one parent at a time until it meets an existing menu or the root, so a
    // deep path can be created in any order.
    if (!findMenu(parentPath))
        createMenu(parentPath);
    return menu;
}

// An entry's picture as this dial shows it: enlarged on dials with fewer,
// larger segments.
QImage JogDial::segmentImage(const QImage &image)
{
    const double factor = m_segmentCount == 6 ? 1.4 : m_segmentCount == 8 ? 1.2 : 1.0;
    if (image.isNull() || factor == 1.0)
        return image;
    const qint64 key = image.cacheKey();
    if (const QImage *known = m_segmentImages.object(key))
        return *known;
    // Sizes are cut to whole pixels: a 48 by 48 picture becomes 67 by 67 on a dial with six
    // segments and 57 by 57 on one with eight.
    const QImage scaled = image.scaled(int(image.width() * factor), int(image.height() * factor),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The cache owns the copy made here and may drop it later, so the caller is given its own
    // image value rather than a pointer into the cache.
    m_segmentImages.insert(key, new QImage(scaled));
    return scaled;
}

bool JogDial::addSegment(const QString &menuPath, const QString &text, const QImage &image,
                         const QString &subMenu, bool selectable, bool unlock, int position,
                         bool visible, int priority)
{
    // The path has to match the registered one exactly, closing slash included. A missing menu is
    // created on the way, with its "Back" and its parents.
    SegmentArray *menu = findMenu(menuPath);
    if (!menu)
        menu = createMenu(menuPath);
    if (!menu)
        return false;

    // Find the slot first: an entry without one is never created.
    const int n = m_segmentCount;
    int pos = 0;
    int freeSlot = -1;
    // Position -1 sorts by priority, lower numbers first. Entries of equal priority are passed
    // over, so they keep the order in which they were added, and a "Back" with priority 0 stays
    // ahead of later entries of priority 0 or more.
    if (position == -1) {
        while (pos < n && !menu->isFree(pos) && menu->priority(pos) <= priority)
            ++pos;
        // The slot found is taken by an entry of higher priority number, so the nearest free slot
        // behind it must absorb the shift. If there is none the menu is full from here on, and the
        // new entry is refused.
        if (pos < n && !menu->isFree(pos)) {
            for (int j = pos + 1; j < n && freeSlot < 0; ++j) {
                if (menu->isFree(j))
                    freeSlot = j;
            }
            if (freeSlot < 0)
                pos = n;
        }
    } else {
        // A fixed position is only a starting point: the entry takes the first free slot from
        // there on and moves no other. Numbers below -1 are refused.
        pos = position < 0 ? n : position;
        while (pos < n && !menu->isFree(pos))
            ++pos;
    }
    if (pos < 0 || pos >= n) {
        logRecord(LL_Debug3, "DBG",
                  QStringLiteral("No free slot in %1 for \"%2\"").arg(menu->path(), text), -1,
                  "JogDial", "addSegment");
        return false;
    }

    auto *segment = new Segment(menu, priority);
    // OM_Root is taken to mean that no mode has this name. Entries added before the mode model is
    // set do not get the context.
    if (m_pOperatingModes && m_pOperatingModes->findMode(text) != OperatingModes::OM_Root)
        segment->setContext(QStringLiteral("TestModes"));
    segment->setText(text);
    // Scaled when the entry is first shown (most entries never are); the
    // menus and their entries are the dial's children, so the dial outlives
    // the call.
    segment->setImageMadeOnUse(image,
                               [this](const QImage &source) { return segmentImage(source); });
    segment->setSelectable(selectable);
    // A null subMenu, as addActionSegment() passes it, leaves the entry without a menu change;
    // segmentClicked() reports it through handleAction() instead.
    if (!subMenu.isNull()) {
        segment->setSubMenu(subMenu);
        // A protected entry only asks for its menu through unlockSubMenu() and does not turn the
        // wheel itself. A path already known keeps its state, so a second entry to the same menu
        // does not lock it again.
        if (unlock) {
            connect(segment, &Segment::updateMenu, this, &JogDial::unlockSubMenu);
            const QString locked = withSlash(subMenu);
            if (!m_protectedMenus.contains(locked))
                m_protectedMenus.insert(locked, false);
        } else {
            connect(segment, &Segment::updateMenu, this,
                    qOverload<const QString &>(&JogDial::setWheelSegments));
        }
    }

    // Moves from the back so that no entry is overwritten. With priorities 0, 10 and 30 in slots 0
    // to 2 and slot 3 free, a new entry of priority 20 gets pos 2 and freeSlot 3: slot 2 moves to
    // 3 and the new entry takes slot 2.
    if (freeSlot >= 0) {
        for (int k = freeSlot; k > pos; --k)
            menu->moveSegment(k - 1, k, false);
    }
    menu->setSegment(pos, segment, false);
    menu->setSegmentVisible(pos, visible);
    return true;
}

bool JogDial::addActionSegment(const QString &menuPath, const QString &text, const QImage &image,
                               int position, int priority)
{
    return addSegment(menuPath, text, image, QString(), false, false, position, true, priority);
}

// ---- display ---------------------------------------------------------------

void JogDial::setWheelSegments(SegmentArray *menu)
{
    setWheelSegments(menu, true);
}

void JogDial::setWheelSegments()
{
    setWheelSegments(static_cast<SegmentArray *>(nullptr), true);
}

void JogDial::setWheelSegments(const QString &path)
{
    setWheelSegments(path, true);
}

void JogDial::setWheelSegments(SegmentArray *menu, bool)
{
    // A menu already on the wheel is left alone, so the active entry stays and no signals go out.
    if (m_wheel->segmentArray() == menu)
        return;
    SegmentArray *shown = nullptr;
    // A null menu stands for the last one registered. With an empty list nothing is shown, even if
    // a menu was given.
    if (!m_menus.isEmpty())
        shown = menu ? menu : m_menus.last();
    showMenu(shown, menu);
}

void JogDial::showMenu(SegmentArray *shown, const SegmentArray *given)
{
    // Read before the wheel is switched, since afterwards the path of the menu just left is no
    // longer known.
    const QString left = m_wheel->segmentArray() ? m_wheel->segmentArray()->path() : QString();
    m_wheel->setSegmentArray(shown);
    if (shown) {
        // On the way up the wheel stands on the entry just left (the one
        // whose menu holds it), as the operator expects of every menu;
        // otherwise on the menu's default.
        const SegmentIndex from = left.isEmpty() ? -1 : slotLeadingTo(shown, left);
        m_wheel->setActiveSegment(from >= 0 ? from : shown->defaultSegment());
    }
    emit activeImageChanged(shown ? shown->menuImage() : QImage());
    updateTextElement();
    emit changedSegmentArray(shown ? shown->path() : QString());
    // Carries the menu the caller asked for, which is null when the last registered one was shown
    // in its place; the signal above carries the path really shown.
    emit changedSegmentArray(given);
}

SegmentIndex JogDial::slotLeadingTo(const SegmentArray *menu, const QString &path) const
{
    const QString target = withSlash(path);
    SegmentIndex best = -1;
    int bestLength = 0;
    for (int i = 0; i < m_segmentCount; ++i) {
        const SegmentPtr &segment = menu->segment(i);
        // "Back" is skipped because it points upwards: a target of "/" would be a prefix of every
        // path.
        if (!segment || segment->text() == kBack || segment->subMenu().isEmpty())
            continue;
        const QString below = withSlash(segment->subMenu());
        // The longest match wins. Coming from "/G/A/Pre/", an entry leading to "/G/A/" beats one
        // leading to "/G/".
        if (below != withSlash(menu->path()) && target.startsWith(below) &&
            below.size() > bestLength) {
            best = i;
            bestLength = below.size();
        }
    }
    return best;
}

void JogDial::setWheelSegments(const QString &path, bool)
{
    if (m_pOperatingModes) {
        // Works on a copy, because splitMenuPath() cuts the closing slash off the string it is
        // given.
        QString rest = path;
        QString name;
        QString menu;
        splitMenuPath(rest, name, menu);
        // A path that ends in a mode with fewer than two children, and no hidden parent, leaves
        // the wheel as it is; the push asks for that mode through segmentClicked(). A "Pre" page
        // ends in another name and is not held back by its mode.
        const OperatingModes::eOperatingMode mode = m_pOperatingModes->findMode(name);
        if (!name.isEmpty() && mode != OperatingModes::OM_Root &&
            mode != OperatingModes::OM_NoMode &&
            !m_pOperatingModes->getParents(mode).contains(OperatingModes::OM_Hidden) &&
            m_pOperatingModes->getChildren(mode).size() < 2)
            return;
    }
    QString p = path;
    // Climbs until a menu can be shown: if "/A/B/" is missing or locked, "/A/" is tried, then "/".
    // The root ends the loop whether or not it exists.
    for (;;) {
        p = withSlash(p);
        SegmentArray *menu = findMenu(p);
        if (p == kRoot) {
            if (menu)
                setWheelSegments(menu, true);
            return;
        }
        // A menu behind a password that is not open is passed over upwards.
        if (menu && isMenuLocked(p))
            menu = nullptr;
        QString name;
        QString upper;
        splitMenuPath(p, name, upper);
        if (menu) {
            setWheelSegments(menu, true);
            return;
        }
        p = upper;
    }
}

QString JogDial::currentMenuPath() const
{
    const SegmentArray *menu = m_wheel->segmentArray();
    return menu ? menu->path() : QString(QLatin1String(""));
}

void JogDial::setMenuUnlocked(const QString &path, bool unlocked)
{
    const QString key = withSlash(path);
    auto it = m_protectedMenus.find(key);
    // Only paths that were added as protected entries have a state; others are ignored.
    if (it == m_protectedMenus.end())
        return;
    // Stored before the wheel is moved, because the climb in setWheelSegments() asks
    // isMenuLocked() and would otherwise stay in the menu being locked.
    it.value() = unlocked;
    if (!unlocked) {
        const QString shown = currentMenuPath();
        if (!shown.isEmpty() && shown.startsWith(key))
            setWheelSegments(shown, true);
    }
}

bool JogDial::isMenuLocked(const QString &path) const
{
    const QString key = withSlash(path);
    for (auto it = m_protectedMenus.constBegin(); it != m_protectedMenus.constEnd(); ++it) {
        // A lock covers everything below it: with "/S/" locked, "/S/X/" is locked too. Where
        // protected menus are nested, each one on the way has to be open.
        if (!it.value() && key.startsWith(it.key()))
            return true;
    }
    return false;
}

// ---- entry lookup ----------------------------------------------------------

SegmentIndex JogDial::findSegment(SegmentArray *menu, const QString &text) const
{
    // Accepting a null menu lets the three setters below pass on the result of findMenu()
    // unchecked; an unknown path or text then changes nothing.
    if (!menu)
        return -1;
    for (int i = 0; i < m_segmentCount; ++i) {
        const SegmentPtr &segment = menu->segment(i);
        if (segment && segment->text() == text)
            return i;
    }
    return -1;
}

void JogDial::setSegmentState(const QString &menuPath, const QString &text, ToggleStates state)
{
    SegmentArray *menu = findMenu(menuPath);
    const SegmentIndex index = findSegment(menu, text);
    if (index >= 0)
        menu->segment(index)->setState(state);
}

void JogDial::setSegmentEnabled(const QString &menuPath, const QString &text, bool enabled)
{
    SegmentArray *menu = findMenu(menuPath);
    const SegmentIndex index = findSegment(menu, text);
    if (index >= 0)
        menu->segment(index)->setEnabled(enabled);
}

void JogDial::setSegmentVisible(const QString &menuPath, const QString &text, bool visible)
{
    SegmentArray *menu = findMenu(menuPath);
    const SegmentIndex index = findSegment(menu, text);
    if (index >= 0)
        menu->segment(index)->setVisible(visible);
}

// "/A/B/" gives the name "B" and the menu "/A", and path itself becomes "/A/B"; "/A/" gives "A"
// and "/". Except for the root, the menu comes without a closing slash, so callers must add it
// before a lookup.
void JogDial::splitMenuPath(QString &path, QString &name, QString &menu)
{
    if (!path.contains(QLatin1Char('/'))) {
        name = QLatin1String("");
        menu = QLatin1String("");
        return;
    }
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QStringList parts = path.split(QLatin1Char('/'));
    name = parts.takeLast();
    menu = parts.join(QLatin1Char('/'));
    if (menu.isEmpty())
        menu = kRoot;
}

// ---- dispatch --------------------------------------------------------------

void JogDial::segmentClicked(const QString &path)
{
    // The path is the menu's path plus the entry's text, so "/G/A" is the entry "A" in the menu
    // "/G/".
    QStringList parts = path.split(QLatin1Char('/'));
    const QString last = parts.takeLast();
    if (last != kBack) {
        if (m_pOperatingModes) {
            const OperatingModes::eOperatingMode mode = m_pOperatingModes->findMode(last);
            // A mode entry ends here without handleAction(). The hidden group is no mode to ask
            // for, so OM_NoMode is asked for instead.
            if (mode != OperatingModes::OM_Root) {
                askForMode(mode == OperatingModes::OM_Hidden ? OperatingModes::OM_NoMode : mode,
                           path);
                return;
            }
        }
    } else {
        emit menuBack();
        // The Pre page's own "Back" leads past its mode to the mode's group;
        // a folder of a page goes back to the page, as every folder does.
        const int drop = !parts.isEmpty() && parts.last() == kPre ? 2 : 1;
        for (int i = 0; i < drop && !parts.isEmpty(); ++i)
            parts.removeLast();
        const QString p = parts.join(QLatin1Char('/')) + QLatin1Char('/');
        // A parent that offers nothing but "Back" and the entry just left is
        // passed through upwards.
        const SegmentArray *parent = findMenu(p);
        if (parent && parent->count() == 2) {
            const SegmentPtr &first = parent->segment(0);
            if (first && first->text() == kBack) {
                // Acts as if "Back" had been pushed in the parent as well, so menuBack() goes out
                // once for each level passed.
                segmentClicked(p + first->text());
                return;
            }
        }
        // Going back to the root means leaving the modes. For other parents the last name of the
        // path decides, and OM_Root marks a plain folder, for which no mode is asked.
        OperatingModes::eOperatingMode target = OperatingModes::OM_NoMode;
        if (p != kRoot) {
            // Without a mode model only a "Back" to the root means "no mode".
            target = OperatingModes::OM_Root;
            if (m_pOperatingModes) {
                const QStringList names = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                target = m_pOperatingModes->findMode(names.isEmpty() ? QString() : names.last());
            }
        }
        if (target != OperatingModes::OM_Root) {
            askForMode(target == OperatingModes::OM_Hidden ? OperatingModes::OM_NoMode : target,
                       path);
            return;
        }
    }
    // An entry with a menu of its own is served by its updateMenu connection, so only paths
    // without a menu are reported as actions.
    if (!findMenu(path + QLatin1Char('/')))
        emit handleAction(path + QLatin1Char('/'));
}
