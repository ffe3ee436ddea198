// Starts the platform's base services on their own, the way the application
// frame will: directories, logging controller, configuration store, Qt message
// handler, settings database and one guarded worker thread. Runs until Ctrl-C (or for --seconds N)
// and then shuts the services down in the application's order.

#include "ConfigAccessXML.h"
#include "DBBase.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "NumberLocale.h"
#include "QtMessageHandler.h"
#include "ThreadGuard.h"

#include <QCoreApplication>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> s_stopRequested {false};

void requestStop(int)
{
    s_stopRequested.store(true);
}

// A worker in its own named thread, so the run shows a guarded thread's
// keep-alive records in the trace file.
class HeartbeatWorker : public QObject
{
public:
    void beat()
    {
        ++m_beats;
        getLoggingCtrl()->log(
                7, "METHOD",
                QByteArray("heartbeat ").append(QByteArray::number(m_beats)).constData(), m_beats,
                "HeartbeatWorker", "beat");
    }

private:
    int m_beats = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    int seconds = 0;
    const QStringList args = app.arguments();
    const int secondsIndex = args.indexOf(QStringLiteral("--seconds"));
    if (secondsIndex > 0 && secondsIndex + 1 < args.size())
        seconds = args.at(secondsIndex + 1).toInt();

    // The same order as the application frame's constructor.
    setDefaultNumberLocale(QLocale::system());
    QCoreApplication::setApplicationName(GlobalFuncs::getSystemName().toUpper());
    GlobalFuncs::ensureDirectories();
    setLoggingCtrl(LoggingCtrl::instance());
    setConfig(ConfigAccessXML::instance());
    installQtMessageHandler();
    auto *database = new DBBase; // opens or builds the settings database
    setDBBase(database);

    getLoggingCtrl()->log(4, "INF",
                          QString::fromLatin1("%1 Startup")
                                  .arg(QCoreApplication::applicationName())
                                  .toLocal8Bit()
                                  .constData(),
                          -1, "CoreServices", "main");
    const QString systemName = GlobalFuncs::getSystemName();
    std::printf(
            "System name: %s\nConfiguration: %s\nSettings database: %s\nTrace file: %s/%s.trc\n",
            qPrintable(systemName), qPrintable(ConfigAccessXML::instance()->fileName()),
            qPrintable(database->databaseFilePath()),
            qPrintable(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Logfiles)),
            qPrintable(QCoreApplication::applicationName()));
    std::fflush(stdout);

    auto *worker = new HeartbeatWorker;
    ThreadGuard *guard = ThreadGuard::moveToNewThread(worker, QStringLiteral("HeartbeatThread"));
    QObject::connect(guard, &ThreadGuard::notifyWatchdog, worker, &HeartbeatWorker::beat);
    ThreadGuard::startThread(guard);

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &app, [] {
        if (s_stopRequested.load())
            QCoreApplication::quit();
    });
    stopPoll.start(200);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);

    const int rc = app.exec();

    getLoggingCtrl()->log(4, "INF", "Shutdown", -1, "CoreServices", "main");
    ThreadGuard::stopThread(guard);
    delete worker; // also deletes its thread object and the guard
    shutdownGlobals();
    setDBBase(nullptr);
    delete database;
    std::printf("Stopped.\n");
    return rc;
}
