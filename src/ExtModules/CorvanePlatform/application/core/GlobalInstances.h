#pragma once

class QObject;
class LoggingCtrl;
class IConfigBase;
class ICoreDatabase;
class ICoreDataModel;
class ICoreGUI;

// The global instance registry: the few objects that exist once, registered by
// the start-up sequence and read from every thread. The registry never owns
// what it points to (deleteGUI() aside). Each entry is an atomic pointer, so a
// reader in another thread never sees a torn or stale-cached value.
//
// The settings database, the GUI object and the data model are stored as the
// core-facing interfaces; their own headers in the upper layers add the typed
// getDBBase()/setDBBase(), getGUI()/setGUI() and getDataModel().

LoggingCtrl *getLoggingCtrl();
bool hasLoggingCtrl();
void setLoggingCtrl(LoggingCtrl *ctrl);

IConfigBase *getConfig();
bool hasConfig();
void setConfig(IConfigBase *config);

ICoreDatabase *getCoreDatabase();
bool hasDBBase();
// Waits for every CoreDatabaseUse in progress (in other threads) to end:
// an owner that unregisters its database before it deletes it leaves no
// thread working on it.
void setCoreDatabase(ICoreDatabase *db);

// The registered database, held for the lifetime of this object: another
// thread's setCoreDatabase() waits until the use has ended. For work in
// threads other than the owner's (the logging thread's sinks); keep the use
// short and never change the registration while holding one.
class CoreDatabaseUse
{
public:
    CoreDatabaseUse();
    ~CoreDatabaseUse();
    CoreDatabaseUse(const CoreDatabaseUse &) = delete;
    CoreDatabaseUse &operator=(const CoreDatabaseUse &) = delete;

    ICoreDatabase *get() const { return m_db; }
    ICoreDatabase *operator->() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }

private:
    ICoreDatabase *m_db;
};

ICoreGUI *getCoreGUI();
bool hasGUI();
void setCoreGUI(ICoreGUI *gui);

ICoreDataModel *getCoreDataModel();
bool hasDataModel();
QObject *getDataModelThreadGuard();

// Written only by GlobalFuncs::setDataModel().
void setCoreDataModel(ICoreDataModel *model);
void setDataModelThreadGuard(QObject *guard);

// For the typed getters of the upper layers: logs (once per entry) that the
// registered object is not of the expected type; the getter then answers null.
void reportRegistryMismatch(const char *entry, const char *expectedType);

// Destroys the registered GUI object and clears the entry; nothing without one.
void deleteGUI();

// Whether this program runs the demonstration emulator in place of an HV
// unit. A build-time answer: the definition comes from one of the libraries
// emulation_off (the default of every program linking core) or emulation_on
// (see emulation.cmake).
bool isEmulation();

// Stops logging (its sinks are flushed and removed), then closes the settings
// database. Entries that are not registered are skipped. False when logging
// did not stop (a sink hangs): the database is then left open under it.
bool shutdownGlobals();
