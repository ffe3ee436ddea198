#pragma once

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// One SQLite connection per thread to the settings database file: Qt refuses
// to use a connection in any thread but the one that opened it.
//
// The owner thread (the one the database object lives in) uses Qt's default
// connection, through which the log viewer and the device's own queries reach
// the file as well (unless another object holds it already); every other
// thread gets a connection named after it, opened on its first statement.
// Statements are still serialised by the database's own mutex; this class
// only keeps the books.
//
// A live thread's connection is only ever closed by that thread: closeAll()
// closes the caller's and marks the others stale; each of those is closed by
// its thread on a call posted to that thread's event loop, at its next
// statement, or by releaseCurrentThread(), whichever comes first. A thread
// that ends while the database is open leaves its connection behind, unused:
// a live thread closes it at the next opening or closing. Nothing is done
// when a thread finishes: a thread that ends after the SQL layer's own
// globals (the logging thread ends with the process' statics) would close a
// connection in a registry that is gone; such a thread calls
// releaseCurrentThread() before it ends.
//
// Each connection keeps the statements it has prepared, so a statement that
// runs again is only bound and stepped, not compiled anew.
class DBConnections : public std::enable_shared_from_this<DBConnections>
{
public:
    // How long SQLite waits for a file locked by another process, per attempt.
    static constexpr int BusyTimeoutMs = 500;

    explicit DBConnections(QThread *ownerThread);
    ~DBConnections();

    DBConnections(const DBConnections &) = delete;
    DBConnections &operator=(const DBConnections &) = delete;

    // Closes whatever is open, then opens the calling thread's connection to
    // the file (SQLite creates a missing file). On failure nothing stays open
    // and the error text is stored in *error.
    bool open(const QString &filePath, QString *error = nullptr);
    // The calling thread's connection, opened on first use; an invalid one
    // while the database is closed or when opening fails.
    QSqlDatabase forCurrentThread(QString *error = nullptr);
    // Closes and removes the calling thread's connection and has every other
    // thread close its own (see above); later calls of forCurrentThread()
    // answer invalid connections until open() is called again.
    void closeAll();
    // Closes and removes the calling thread's connection (a later statement
    // of the thread opens a new one while the database is open).
    void releaseCurrentThread();
    // The calling thread's prepared query of a statement on its connection
    // (prepared on first use) into *query; false (with the error in *query)
    // when preparing fails. Call only with the database's statement mutex
    // held, after forCurrentThread().
    bool preparedQuery(const QString &statement, QSqlQuery *query);
    // Forgets the calling thread's prepared query of a statement, so that its
    // next use prepares it again. Same conditions as preparedQuery().
    void dropPrepared(const QString &statement);

    // After closeAll(): waits at most timeoutMs until every other thread
    // that runs an event loop has closed its connection. False when one is
    // still open then. Whoever ends the process next must not leave a
    // release running in another thread while Qt's own globals go.
    bool waitForOtherThreads(int timeoutMs);
    // After closeAll() and a wait that ran out, with the database's statement
    // mutex held (so no statement runs on them): closes and removes, from the
    // calling thread, the stale connections of other threads that did not
    // close their own (an event loop that does not turn any more). Answers
    // the names of the connections closed so.
    QStringList closeLeftBehind();

    bool isOpen() const;
    QString filePath() const;
    // The names of the connections currently open (for diagnostics and tests).
    QStringList connectionNames() const;

private:
    struct Entry
    {
        QSqlDatabase db;
        // Null once the thread object is gone (a pool or foreign thread ended).
        QPointer<QThread> thread;
        quint64 generation = 0;
        QHash<QString, QSqlQuery> prepared;
    };
    // Whether the entry's thread still runs (its key may be a dangling
    // pointer otherwise, or another thread's at the same address).
    static bool threadRuns(const Entry &entry);

    QString connectionName(QThread *thread) const;
    // With m_mutex held.
    bool openFor(QThread *thread, QString *error);
    // With m_mutex held: closes and removes the thread's connection.
    void releaseLocked(QThread *thread);
    // With m_mutex held: closes the connections left by ended threads.
    void releaseEndedLocked();
    // Called in the connection's own thread, on a posted call.
    void releaseIfStale(QThread *thread);

    QThread *const m_ownerThread;
    const QString m_tag;    // tells this instance's connection names apart
    mutable QMutex m_mutex; // guards m_entries, m_filePath and m_open
    QHash<QThread *, Entry> m_entries;
    QString m_filePath;
    bool m_open = false;
    quint64 m_generation = 1; // entries of an older generation are stale
};
