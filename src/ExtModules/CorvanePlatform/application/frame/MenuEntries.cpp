#include "MenuEntries.h"

#include "GlobalFuncs.h"

#include <QMutexLocker>

namespace NsMenuEntries {

namespace {
const QString kUnknownEntry = QStringLiteral("Unknown entry");
// The tables are a few levels deep; the bound only stops a malformed parent
// chain from recursing without end.
constexpr int kMaxDepth = 64;
} // namespace

// The tables set every entry's icon while they build it; loading the fallback
// picture here first would cost one image load per entry of every page.
stMenuEntry::stMenuEntry(int entryId)
    : id(entryId)
{ }

MenuEntriesBase::MenuEntriesBase() = default;

MenuEntriesBase::~MenuEntriesBase() = default;

void MenuEntriesBase::setRange(int first, int last)
{
    QMutexLocker locker(&m_mutex);
    m_first = first;
    m_last = last;
}

void MenuEntriesBase::appendEntry(const stMenuEntry &entry)
{
    QMutexLocker locker(&m_mutex);
    m_entries.append(entry);
}

int MenuEntriesBase::count() const
{
    QMutexLocker locker(&m_mutex);
    return m_entries.size();
}

bool MenuEntriesBase::validLocked(int id) const
{
    // The range given to init() may exceed the entries built; an id is only
    // valid where an entry exists.
    return id >= m_first && id <= m_last && id >= 0 && id < m_entries.size();
}

bool MenuEntriesBase::isValidId(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id);
}

QString MenuEntriesBase::getName(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) ? m_entries.at(id).name : kUnknownEntry;
}

const QImage &MenuEntriesBase::getIcon(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) ? m_entries.at(id).icon : m_nullIcon;
}

int MenuEntriesBase::getPosition(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) ? m_entries.at(id).position : -1;
}

QString MenuEntriesBase::getPath(int id) const
{
    QMutexLocker locker(&m_mutex);
    if (validLocked(id))
        return m_entries.at(id).path;
    return id == -1 ? QStringLiteral("/") : kUnknownEntry;
}

QList<int> MenuEntriesBase::getParents(int id) const
{
    QMutexLocker locker(&m_mutex);
    if (!validLocked(id))
        return {};
    const QList<int> &parents = m_entries.at(id).parents;
    return parents.isEmpty() ? QList<int> {-1} : parents;
}

QString MenuEntriesBase::getFullPath(int id) const
{
    QMutexLocker locker(&m_mutex);
    if (!validLocked(id))
        return QString();
    // Only the first parent counts: an entry in several menus has one path.
    QString path;
    int current = id;
    for (int depth = 0; depth < kMaxDepth && validLocked(current); ++depth) {
        const stMenuEntry &entry = m_entries.at(current);
        path.prepend(QLatin1Char('/') + entry.name);
        if (entry.parents.isEmpty())
            break;
        current = entry.parents.first();
    }
    return path;
}

bool MenuEntriesBase::isEnabled(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) && m_entries.at(id).enabled;
}

void MenuEntriesBase::setEnabled(int id, bool enabled)
{
    QMutexLocker locker(&m_mutex);
    setEnabledLocked(id, enabled, 0);
}

void MenuEntriesBase::setEnabledLocked(int id, bool enabled, int depth)
{
    if (depth >= kMaxDepth || !validLocked(id) || m_entries.at(id).enabled == enabled)
        return;
    m_entries[id].enabled = enabled;
    if (!enabled)
        return; // the folders stay as they are
    // An enabled entry never sits in a disabled folder.
    const QList<int> parents = m_entries.at(id).parents;
    for (int parent : parents)
        setEnabledLocked(parent, true, depth + 1);
}

bool MenuEntriesBase::isHidden(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) ? m_entries.at(id).hidden : true;
}

bool MenuEntriesBase::isPasswordProtected(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) && m_entries.at(id).password.isProtected;
}

void MenuEntriesBase::setPasswordProtected(int id, bool isProtected)
{
    QMutexLocker locker(&m_mutex);
    if (validLocked(id))
        m_entries[id].password.isProtected = isProtected;
}

bool MenuEntriesBase::isLocked(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) && m_entries.at(id).password.isLocked;
}

void MenuEntriesBase::lock(int id)
{
    QMutexLocker locker(&m_mutex);
    if (validLocked(id))
        m_entries[id].password.isLocked = true;
}

void MenuEntriesBase::unlock(int id)
{
    QMutexLocker locker(&m_mutex);
    if (validLocked(id))
        m_entries[id].password.isLocked = false;
}

QString MenuEntriesBase::getPassword(int id) const
{
    QMutexLocker locker(&m_mutex);
    return validLocked(id) ? m_entries.at(id).password.record : QString();
}

bool MenuEntriesBase::setPasswordRecord(int id, const QString &record)
{
    QMutexLocker locker(&m_mutex);
    if (!validLocked(id) || record.isEmpty())
        return false;
    m_entries[id].password.setRecord(record);
    return true;
}

bool MenuEntriesBase::checkPassword(int id, const QString &typedPassword) const
{
    QString record;
    {
        QMutexLocker locker(&m_mutex);
        if (!validLocked(id) || !m_entries.at(id).password.isProtected)
            return false;
        record = m_entries.at(id).password.record;
    }
    // Hashing outside the lock: the GUI thread's check must not hold up the
    // data model's lock changes.
    return GlobalFuncs::checkPassword(typedPassword, record);
}

int MenuEntriesBase::findId(const QString &name) const
{
    QMutexLocker locker(&m_mutex);
    const int from = qMax(m_first, 0);
    const int to = qMin(m_last, m_entries.size() - 1);
    for (int id = from; id <= to; ++id) {
        if (m_entries.at(id).name == name)
            return id;
    }
    return -1;
}

} // namespace NsMenuEntries
