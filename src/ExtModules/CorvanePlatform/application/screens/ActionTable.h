#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The process's one table of menu actions: the untranslated name of a menu
// entry to the one function that carries it out. The platform's main window
// and action handler add their entries, the device's window and handler add
// theirs; every entry belongs to the object that added it and goes with it.
// A name is resolved here once, whether the knob's menu or a remote client
// asks for it. GUI thread only.
//
// A name has one entry. An object adding a name again replaces its own
// entry (the device's window takes over a frame entry of the same name);
// a name that another live object holds is refused, logged and warned about
// (tests fail on the warning) and listed by conflicts().
class ActionTable
{
public:
    using Handler = std::function<void()>;
    // Decides whether a choice of the knob's menu may run now. It may act
    // instead of the entry (and returns false then).
    using MenuGuard = std::function<bool()>;

    static ActionTable &instance();

    // False when another live owner holds the name.
    bool add(const QString &name, const QObject *owner, Handler handler);
    // The knob's menu asks guard before it runs the entry of name; requests
    // from elsewhere (a remote client, a confirmed question) run it directly.
    // The guard goes with its owner; the entry may come later or not at all.
    void setMenuGuard(const QString &name, const QObject *owner, MenuGuard guard);
    // Every entry and guard of owner goes (its destructor calls it).
    void removeOwner(const QObject *owner);

    bool contains(const QString &name) const;
    // The owner of the entry; null without one.
    const QObject *owner(const QString &name) const;
    // The names of the live entries, in name order; with an owner, its own.
    QStringList names(const QObject *owner = nullptr) const;
    // "name: first owner class / refused owner class" of every refused add.
    QStringList conflicts() const { return m_conflicts; }

    // A choice of the knob's menu: its guard, then its entry. False when
    // the guard allowed it and no entry holds the name: the caller hands the
    // choice on.
    bool performMenuChoice(const QString &name);
    // A request by name, without the guard: false when no entry holds it
    // (the caller logs it).
    bool perform(const QString &name);

private:
    ActionTable() = default;

    struct Entry
    {
        QPointer<const QObject> owner;
        Handler handler;
        QPointer<const QObject> guardOwner;
        MenuGuard guard;
    };

    static bool hasEntry(const Entry &entry) { return entry.owner && entry.handler; }

    QMap<QString, Entry> m_entries;
    QStringList m_conflicts;
};
