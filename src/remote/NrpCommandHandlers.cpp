/*
 * Gives the command groups their access to the server: each small method forwards to the server or
 * to one of its parts. The members bound in the constructor refer to the server's own variables,
 * so a group reads the current state without asking for it. The two mask methods at the end do
 * work of their own and turn the HV unit's set of mode ids into remote mode bits.
 */
#include "NrpCommandHandlers.h"

#include "DataModell.h"
#include "NrpSession.h"
#include "NrpSetupCommands.h"
#include "NrpValueMapping.h"

#include <QTimer>

// References are bound here, not values copied, apart from the data model pointer. The session is
// dereferenced for its control flag, so the server must have created it before it constructs a
// group.
NrpCommandHandlers::NrpCommandHandlers(NRPServer &server)
    : m_server(server)
    , m_pDataModel(server.m_pDataModel)
    , m_options(server.m_options)
    , m_appState(server.m_appState)
    , m_shutDown(server.m_shutDown)
    , m_remoteControlled(server.m_session->controlFlag())
{ }

NrpCommandHandlers::~NrpCommandHandlers() = default;

// Does nothing by default; a group that must react to a refused request overrides it.
void NrpCommandHandlers::refused(int, int, quint16) { }

bool NrpCommandHandlers::idleState() const
{
    return m_server.idleState();
}

bool NrpCommandHandlers::isTestRunning() const
{
    return m_server.isTestRunning();
}

bool NrpCommandHandlers::hasVlfSettingsBit(qint64 mask) const
{
    return m_server.hasVlfSettingsBit(mask);
}

quint16 NrpCommandHandlers::statusWord() const
{
    return m_server.statusWord();
}

void NrpCommandHandlers::postEvent(eAppEvent event)
{
    m_server.postEvent(event);
}

void NrpCommandHandlers::postAction(const QString &action)
{
    m_server.postAction(action);
}

void NrpCommandHandlers::stopTest(bool abort)
{
    m_server.stopTest(abort);
}

void NrpCommandHandlers::logService(const QString &text) const
{
    m_server.logService(text);
}

IConfigBase *NrpCommandHandlers::config() const
{
    return m_server.config();
}

QString NrpCommandHandlers::peerText() const
{
    return m_server.peerText();
}

void NrpCommandHandlers::setComTimeout(int ms)
{
    // On a QTimer this does not start a stopped timer.
    m_server.m_session->comTimer()->setInterval(ms);
}

void NrpCommandHandlers::startRebootTimer(int ms)
{
    // Starting a QTimer that already runs begins the wait anew, so a second request postpones the
    // reboot.
    m_server.m_pRebootTimer->start(ms);
}

void NrpCommandHandlers::requestLogExport(const QString &directory)
{
    emit m_server.exportLogFiles(directory, false);
}

void NrpCommandHandlers::requestUpdate(const updatePackage &package)
{
    emit m_server.updateRequested(package);
}

bool NrpCommandHandlers::setupPending() const
{
    return m_server.m_setup->setupPending();
}

bool NrpCommandHandlers::setupRefused() const
{
    return m_server.m_setup->setupRefused();
}

bool NrpCommandHandlers::tanDeltaRequested() const
{
    return m_server.m_setup->tanDeltaRequested();
}

quint16 NrpCommandHandlers::hvUnitModeMask() const
{
    const quint64 modes = m_pDataModel->getSystemInfoVLF()->getHVIdentification().supportedModes;
    quint16 mask = 0;
    // Bit n of modes stands for mode id n: with modes = 5 the loop merges the remote bits of ids 0
    // and 2. The shift count must stay below 64, the width of modes.
    for (int id = 0; id <= 58; ++id) {
        if ((modes >> id) & 1u)
            mask |= supportedModes(id);
    }
    return mask;
}

quint64 NrpCommandHandlers::testBoostModeMask() const
{
    // When every mode uses test boost there is nothing to filter, and the HV unit's mask is the
    // answer.
    if (m_pDataModel->testBoost()->getAllModesWithTestBoost() == 1)
        return hvUnitModeMask();
    const quint64 modes = m_pDataModel->getSystemInfoVLF()->getHVIdentification().supportedModes;
    quint64 mask = 0;
    for (int id = 0; id <= 58; ++id) {
        // A mode counts only if the HV unit offers it and test boost applies to it.
        if (((modes >> id) & 1u) && m_pDataModel->testBoost()->isTestBoostMode(id))
            mask |= supportedModes(id);
    }
    return mask;
}
