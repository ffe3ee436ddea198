#include "NrpServerHost.h"

#include "DataModell.h"
#include "Logging.h"
#include "ThreadGuard.h"
#include "UpdatePackage.h"

#include <QThread>

NrpServerHost::NrpServerHost(QObject *actionHandler, DataModell *dataModel,
                             const NRPServer::Options &options, QObject *parent)
    : QObject(parent)
    , m_pServer(new NRPServer(actionHandler, dataModel, options))
    , m_pThread(new QThread)
    , m_pGuard(nullptr)
{
    qRegisterMetaType<eAppState>("eAppState");
    qRegisterMetaType<eAppEvent>("eAppEvent");
    updatePackage::registerMetaType();
    m_pThread->setObjectName(QStringLiteral("NRPThread"));
    m_pServer->moveToThread(m_pThread);
    m_pGuard = ThreadGuard::guardThread(m_pThread, QStringLiteral("NRPThread"));

    // Run in the new thread as it starts, before its event loop hands the
    // server any queued state change.
    connect(m_pThread, &QThread::started, m_pServer, &NRPServer::initializeServer,
            Qt::DirectConnection);
    if (dataModel) {
        connect(m_pServer, &NRPServer::sendAppEvent, dataModel, &DataModell::receiveAppEvent,
                Qt::QueuedConnection);
        connect(dataModel, &DataModell::operatingModeChanged, m_pServer,
                &NRPServer::operatingModeChanged, Qt::QueuedConnection);
        // Straight from the data model, made before anyone else's connection
        // to the signal: a GUI slot that is slow, or waits in a local loop,
        // cannot hold back what a remote client is told.
        connect(dataModel, &DataModell::appStateChanged, m_pServer, &NRPServer::appStateChanged,
                Qt::QueuedConnection);
    }
}

NrpServerHost::~NrpServerHost()
{
    stop();
}

void NrpServerHost::start()
{
    if (m_started || !m_pServer)
        return;
    m_started = true;
    m_pThread->start();
}

bool NrpServerHost::stop(int waitMs)
{
    if (!m_pServer)
        return true;
    if (m_pThread->isRunning()) {
        QMetaObject::invokeMethod(m_pServer, &NRPServer::shutdown, Qt::BlockingQueuedConnection);
        m_pThread->quit();
        if (!m_pThread->wait(unsigned(waitMs))) {
            logError(QStringLiteral("NrpServerHost"), QStringLiteral("stop"),
                     QStringLiteral("NRPThread did not end within %1 ms").arg(waitMs));
            return false;
        }
    }
    // The thread has ended: its objects can go from here.
    delete m_pGuard;
    m_pGuard = nullptr;
    delete m_pServer;
    m_pServer = nullptr;
    delete m_pThread;
    m_pThread = nullptr;
    return true;
}
