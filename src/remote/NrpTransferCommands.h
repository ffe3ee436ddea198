#pragma once

#include "NrpCommandHandlers.h"

#include <QFutureWatcher>
#include <QStringList>

// Update and export commands: an update image received in chunks and handed
// to the action handler, and an export (log files, configuration, one
// measurement file, a listing of them) prepared and sent in chunks.
class NrpTransferCommands : public NrpCommandHandlers
{
public:
    using NrpCommandHandlers::NrpCommandHandlers;

    quint16 handle(int group, int command, const QByteArray &request, QByteArray &answer) override;
    void refused(int group, int command, quint16 ack) override;

    // Made in the server's thread (see NRPServer::initializeServer).
    void initialize();
    void waitForListing();
    // A prepared export belongs to the link that prepared it.
    void dropExport();
    void updateFinished(int code);
    void performUpdate();
    void exportLogFinished(bool ok);
    void exportConfig();
    void fileExportReady();

private:
    quint16 cmdGetUpdateState(const QByteArray &request, QByteArray &answer);
    quint16 cmdInitUpdate(const QByteArray &request, QByteArray &answer);
    quint16 cmdSendUpdate(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetExportState(const QByteArray &request, QByteArray &answer);
    quint16 cmdInitExport(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetExportFileSize(const QByteArray &request, QByteArray &answer);
    quint16 cmdSendExport(const QByteArray &request, QByteArray &answer);
    quint16 cmdInitFileExport(const QByteArray &request, QByteArray &answer);
    void forgetAnnouncement();
    void setExportFile(const QString &file);
    void removeUpdateFiles();
    // The remote access settings (store paths) that the uploaded
    // configuration would change and the device keeps as its own.
    QStringList accessSettingsKept(const QString &image) const;

    bool m_updateInitialised = false;
    int m_updateState = 0;
    quint64 m_updateReceived = 0;
    quint32 m_updateSize = 0;
    quint32 m_updateCrc = 0;
    int m_updateType = 0;
    int m_updateImageType = 0;
    int m_updateMajor = 0;
    int m_updateMinor = 0;
    QStringList m_configAccessKept; // of the configuration being installed
    int m_exportType = 0;
    int m_exportState = 0;
    qint64 m_exportSize = 0;
    qint64 m_exportSent = 0;
    QString m_exportFile;
    QFutureWatcher<bool> *m_listingWatcher = nullptr; // child of the server
};
