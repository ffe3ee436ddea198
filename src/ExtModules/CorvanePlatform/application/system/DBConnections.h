#pragma once

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

// One SQLite connection per thread to the settings database file: Qt refuses
// to use a connection in any thread but the one that opened it.
//
// The owner thread (the one the database object lives in) uses Qt's default
// connection, through which the log viewer and the device's own queries reach
// the file as well (unless another object holds it already); every other
// thread gets a connection named after it, opened on its first statement and
// closed and removed when the thread finishes. Statements are still
// serialised by the database's own mutex; this class only keeps the books.
//
// A connection is only ever closed by its own thread: closeAll() closes the
// caller's and marks the others stale; each of those is closed by its thread
// on a call posted to that thread's event loop, at its next statement, or
// when the thread finishes, whichever comes first. Threads whose event loop
// does not run keep their stale connection (no lock, no statement) until then.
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
        QMetaObject::Connection finishedHook;
        quint64 generation = 0;
        QHash<QString, QSqlQuery> prepared;
    };

    QString connectionName(QThread *thread) const;
    // With m_mutex held.
    bool openFor(QThread *thread, QString *error);
    // With m_mutex held: closes and removes the thread's connection.
    void releaseLocked(QThread *thread);
    // Called in the connection's own thread (finishing, or on a posted call).
    void release(QThread *thread);
    void releaseIfStale(QThread *thread);

    QThread *const m_ownerThread;
    const QString m_tag;    // tells this instance's connection names apart
    mutable QMutex m_mutex; // guards m_entries, m_filePath and m_open
    QHash<QThread *, Entry> m_entries;
    QString m_filePath;
    bool m_open = false;
    quint64 m_generation = 1; // entries of an older generation are stale
};
