/*
 * Keeps a map from action names to handlers and optional menu guards, and runs them on request. An
 * entry has two independent halves, handler and guard, each tied to its own owner through a
 * QPointer. Lookups go through hasEntry(), so a handler whose owner has died counts as absent even
 * while it is still in the map. A menu choice passes the guard first and then joins the path of a
 * direct request.
 */
#include "ActionTable.h"

#include "Logging.h"

namespace {

const char *classOf(const QObject *object)
{
    return object ? object->metaObject()->className() : "-";
}

} // namespace

ActionTable &ActionTable::instance()
{
    static ActionTable table;
    return table;
}

bool ActionTable::add(const QString &name, const QObject *owner, Handler handler)
{
    // Creates an empty entry for a new name; a guard set earlier under that name stays in force.
    Entry &entry = m_entries[name];
    // A dead owner fails hasEntry(), so its name can be taken over without a conflict.
    if (hasEntry(entry) && entry.owner != owner) {
        const QString text =
                QStringLiteral("Action \"%1\" registered twice: %2 holds it, %3 refused")
                        .arg(name, QLatin1String(classOf(entry.owner)),
                             QLatin1String(classOf(owner)));
        m_conflicts << QStringLiteral("%1: %2 / %3")
                               .arg(name, QLatin1String(classOf(entry.owner)),
                                    QLatin1String(classOf(owner)));
        logRecord(LL_Warning, "WARN", text, -1, "ActionTable", "add");
        qWarning("%s", qPrintable(text));
        return false;
    }
    entry.owner = owner;
    entry.handler = std::move(handler);
    return true;
}

void ActionTable::setMenuGuard(const QString &name, const QObject *owner, MenuGuard guard)
{
    Entry &entry = m_entries[name];
    entry.guardOwner = owner;
    entry.guard = std::move(guard);
}

void ActionTable::removeOwner(const QObject *owner)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry &entry = it.value();
        if (entry.owner == owner) {
            entry.owner = nullptr;
            entry.handler = nullptr;
        }
        if (entry.guardOwner == owner) {
            entry.guardOwner = nullptr;
            entry.guard = nullptr;
        }
        // The entry stays while either half remains: if A's handler goes but B's guard is left, a
        // handler added later under that name is still guarded.
        if (!entry.handler && !entry.guard)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

bool ActionTable::contains(const QString &name) const
{
    const auto found = m_entries.constFind(name);
    return found != m_entries.constEnd() && hasEntry(found.value());
}

const QObject *ActionTable::owner(const QString &name) const
{
    const auto found = m_entries.constFind(name);
    return found != m_entries.constEnd() && hasEntry(found.value()) ? found->owner.data() : nullptr;
}

QStringList ActionTable::names(const QObject *owner) const
{
    QStringList names;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (hasEntry(it.value()) && (!owner || it->owner == owner))
            names << it.key();
    }
    return names; // a QMap walks its keys in order
}

bool ActionTable::performMenuChoice(const QString &name)
{
    const auto found = m_entries.constFind(name);
    if (found == m_entries.constEnd())
        return false;
    // A guard whose owner has died is skipped, and the choice runs unguarded.
    if (found->guardOwner && found->guard) {
        // The guard may run a nested event loop: the entry is looked up again.
        const MenuGuard guard = found->guard;
        // True means the choice is dealt with, so the caller does not hand it on.
        if (!guard())
            return true;
    }
    return perform(name);
}

bool ActionTable::perform(const QString &name)
{
    const auto found = m_entries.constFind(name);
    if (found == m_entries.constEnd() || !hasEntry(found.value()))
        return false;
    // A copy: the handler may add or remove entries (a window made or
    // closed by it) while it runs.
    const Handler handler = found->handler;
    handler();
    return true;
}
