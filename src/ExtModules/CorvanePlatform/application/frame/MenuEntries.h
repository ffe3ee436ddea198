#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>

// The menu tables of the front panel: a fixed, numbered set of entries, the
// folders that open a sub-menu and the actions the operator chooses. The jog
// dial builds its circular menus from a table, the action handlers key their
// actions by entry name, and the password prompt finds a folder by its name.
namespace NsMenuEntries {

// Password protection of a folder. The record is the salted-hash text made by
// GlobalFuncs::makePasswordRecord; it is never shown, logged or written by a
// table.
struct stMenuPassword
{
    bool isProtected = false;
    bool isLocked = false;
    QString record;

    // A protected folder starts locked.
    void setRecord(const QString &text)
    {
        record = text;
        isProtected = true;
        isLocked = true;
    }
};

struct stMenuEntry
{
    explicit stMenuEntry(int entryId = -1);

    int id;
    QString name;
    QImage icon;
    int position = -1; // slot in its menu; -1 = no fixed slot
    QString path;      // "/" + name + "/" for a folder, empty for an action
    bool enabled = false;
    QList<int> parents; // folder ids, first parent first; empty = top menu
    bool hidden = false;
    stMenuPassword password;
};

// The base of the menu tables: keeps the entries by id (entry i has id i),
// answers every query by id with a fixed answer for an unknown id, keeps the
// enabled and lock state and derives paths.
//
// Threads: the system menu is locked and unlocked in the data model's thread
// while the GUI thread reads it, and the function pages are switched by the
// test settings while the jog dial reads them. Every query and change takes
// the table's mutex; names, icons, paths, positions, parents and the hidden
// flag are fixed once init() has run (within the subclass constructor).
class MenuEntriesBase
{
public:
    MenuEntriesBase();
    virtual ~MenuEntriesBase();

    MenuEntriesBase(const MenuEntriesBase &) = delete;
    MenuEntriesBase &operator=(const MenuEntriesBase &) = delete;

    // Builds the entries and sets the id range; called once by the subclass.
    virtual void init(int first, int last) = 0;

    bool isValidId(int id) const;
    QString getName(int id) const;       // "Unknown entry" for an unknown id
    const QImage &getIcon(int id) const; // a null image for an unknown id
    int getPosition(int id) const;       // -1 for an unknown id
    QString getPath(int id) const;       // "/" for -1, "Unknown entry" for other unknown ids
    QString getFullPath(int id) const;   // empty for an unknown id
    QList<int> getParents(int id) const; // [-1] at the top, empty for an unknown id
    bool isEnabled(int id) const;
    void setEnabled(int id, bool enabled);
    bool isHidden(int id) const; // true for an unknown id
    bool isPasswordProtected(int id) const;
    void setPasswordProtected(int id, bool isProtected);
    bool isLocked(int id) const;
    void lock(int id);
    void unlock(int id);
    // A copy: the record of a folder can be replaced at run time.
    QString getPassword(int id) const;
    // Replaces a folder's record at once (a changed password must not wait
    // for the next start); the folder is protected and locked afterwards.
    // False for an unknown id or an empty record.
    bool setPasswordRecord(int id, const QString &record);
    // Whether the typed password matches the folder's current record, compared
    // in constant time; false for an unknown id or an unprotected entry.
    bool checkPassword(int id, const QString &typedPassword) const;
    int findId(const QString &name) const; // -1 when no entry has the name

    // Number of entries built.
    int count() const;

protected:
    // For init(): the id range and the entries in id order.
    void setRange(int first, int last);
    void appendEntry(const stMenuEntry &entry);

private:
    // With m_mutex held.
    bool validLocked(int id) const;
    void setEnabledLocked(int id, bool enabled, int depth);

    mutable QMutex m_mutex; // guards m_entries' flags and records, m_first and m_last
    // Node-based: an entry keeps its address while entries are appended, so
    // getIcon() can hand out a reference.
    QList<stMenuEntry> m_entries;
    int m_first = 0;
    int m_last = -1; // no id is valid before init()
    const QImage m_nullIcon;
};

} // namespace NsMenuEntries
