#include "GlobalInstances.h"

#include "ICoreDataModel.h"
#include "ICoreDatabase.h"
#include "ICoreGUI.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QReadWriteLock>
#include <QSet>
#include <QString>

#include <atomic>

namespace {
std::atomic<LoggingCtrl *> s_loggingCtrl {nullptr};
std::atomic<IConfigBase *> s_config {nullptr};
std::atomic<ICoreDatabase *> s_database {nullptr};
std::atomic<ICoreGUI *> s_gui {nullptr};
std::atomic<ICoreDataModel *> s_dataModel {nullptr};
std::atomic<QObject *> s_dataModelThreadGuard {nullptr};

// Read-held by each CoreDatabaseUse, write-held to change the registered
// database. Recursive: a use may nest in the same thread.
QReadWriteLock &databaseUseLock()
{
    // Never destroyed: a thread still at work while the program's statics
    // go (the logging thread's last batch asks the database for its error)
    // takes it then.
    static auto *lock = new QReadWriteLock(QReadWriteLock::Recursive);
    return *lock;
}
} // namespace

LoggingCtrl *getLoggingCtrl()
{
    return s_loggingCtrl.load();
}
bool hasLoggingCtrl()
{
    return s_loggingCtrl.load() != nullptr;
}
void setLoggingCtrl(LoggingCtrl *ctrl)
{
    s_loggingCtrl.store(ctrl);
}

IConfigBase *getConfig()
{
    return s_config.load();
}
bool hasConfig()
{
    return s_config.load() != nullptr;
}
void setConfig(IConfigBase *config)
{
    s_config.store(config);
}

ICoreDatabase *getCoreDatabase()
{
    return s_database.load();
}
bool hasDBBase()
{
    return s_database.load() != nullptr;
}
void setCoreDatabase(ICoreDatabase *db)
{
    QWriteLocker lock(&databaseUseLock());
    s_database.store(db);
}

CoreDatabaseUse::CoreDatabaseUse()
{
    databaseUseLock().lockForRead();
    m_db = s_database.load();
}

CoreDatabaseUse::~CoreDatabaseUse()
{
    databaseUseLock().unlock();
}

ICoreGUI *getCoreGUI()
{
    return s_gui.load();
}
bool hasGUI()
{
    return s_gui.load() != nullptr;
}
void setCoreGUI(ICoreGUI *gui)
{
    s_gui.store(gui);
}

ICoreDataModel *getCoreDataModel()
{
    return s_dataModel.load();
}
bool hasDataModel()
{
    return s_dataModel.load() != nullptr;
}
QObject *getDataModelThreadGuard()
{
    return s_dataModelThreadGuard.load();
}
void setCoreDataModel(ICoreDataModel *model)
{
    s_dataModel.store(model);
}
void setDataModelThreadGuard(QObject *guard)
{
    s_dataModelThreadGuard.store(guard);
}

void reportRegistryMismatch(const char *entry, const char *expectedType)
{
    static QMutex mutex;
    static QSet<QByteArray> reported;
    {
        QMutexLocker lock(&mutex);
        if (reported.contains(entry))
            return;
        reported.insert(entry);
    }
    logRecord(LL_Error, "ERR",
              QStringLiteral("Registered %1 is not a %2; not used")
                      .arg(QLatin1String(entry), QLatin1String(expectedType)),
              -1, "GlobalInstances", "reportRegistryMismatch");
}

void deleteGUI()
{
    ICoreGUI *gui = s_gui.exchange(nullptr);
    delete gui;
}

bool shutdownGlobals()
{
    // The database stays open while a sink of a stop that did not finish
    // still writes to it; its owner closes it when it goes.
    bool stopped = true;
    if (LoggingCtrl *ctrl = s_loggingCtrl.load())
        stopped = ctrl->stop();
    if (ICoreDatabase *db = s_database.load()) {
        if (stopped)
            db->closeDatabase();
        else
            LoggingCtrl::diagnosticError("logging did not stop: the database stays open.\n");
    }
    return stopped;
}
