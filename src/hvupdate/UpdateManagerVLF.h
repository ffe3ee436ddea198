#pragma once

#include "UpdateManager.h"
#include "UpdatePackage.h"

#include <QPointer>

class IHVUpdateModel;
class LanguageManager;
class QEventLoop;
class TPOF;

// The device's update manager: the platform's packages plus the HV unit's
// application image ("vlfwavapp-<version>.ldr" with its ".crc", type 10),
// sent to the HV unit through the link and followed by a reboot of the unit,
// and a configuration file (type 11) that replaces the live one.
//
// Lives in the GUI thread. An image transfer runs in the link's thread; this
// manager waits for its end in a local event loop, never longer than
// TPOF::updateWaitLimitMs for the image's size.
class UpdateManagerVLF : public UpdateManager
{
    Q_OBJECT

public:
    enum Result {
        ResultImage = 1,         // image size or checksum file
        ResultConfigInstall = 2, // configuration file not written or not reloaded
        // Configuration file refused by the check: nothing was written. Not a
        // failure of the flash; the reason goes to the service log.
        ResultConfigRefused = 10,
        ResultLinkFailed = 15,     // no answer of the link, or the transfer failed
        ResultHVBusy = 16,         // the HV unit was still storing the image at the limit
        ResultHVStoreFailed = 17,  // the HV unit could not store the image
        ResultNoImageFile = 20,    // no image file named
        ResultHVRebootFailed = 21, // the HV unit did not take the reboot command
        NoLinkResult = 13          // the link holds no result
    };
    static constexpr int HVImageType = 1;

    // link: the HV-unit link, not owned, must not be null (the program ends
    // otherwise). model: not owned, may be null (then nothing is
    // remote-controlled and the HV application version is unknown).
    UpdateManagerVLF(LanguageManager *languages, TPOF *link, IHVUpdateModel *model,
                     QObject *parent = nullptr);
    ~UpdateManagerVLF() override;

    QStringList getNameFilters() const override;
    bool isKnownPart(const QString &part) const override;
    int getUpdateType(const QString &part) const override;
    int writeImage(const QString &path, int &type) override;
    bool needsReboot(int type) const override;
    // While a remote client is in control no update reboots the device.
    bool rebootHeld() const override;
    QString getCurrentVersion(int type) const override;
    void finishHostUpdate() override;

    void setUpdatePackage(const updatePackage &package);
    const updatePackage &pendingPackage() const { return m_package; }

    int executeUpdate(const QString &file);
    int installConfigFile(const QString &source);

    // How long executeUpdate waits for the link; 0 (the default): derived
    // from the image size (TPOF::updateWaitLimitMs).
    void setUpdateWaitLimitMs(int ms) { m_waitLimitMs = ms; }

public slots:
    // Application states as the state machine's numbers (HVLinkStates.h).
    void appStateChanged(int oldState, int newState);

signals:
    void sendHVCUpdate(QString filename, int Type, uint HVFilesize, uint HVCRC);
    // Relayed from the link: the transfer asked for has ended.
    void finishedHVUpdate();
    // HVLinkEvent numbers (HVUpdateFinished).
    void sendAppEvent(int event);

private slots:
    void onLinkFinished();

private:
    int takeLinkResult();

    TPOF *m_pPOF;            // not owned
    IHVUpdateModel *m_model; // not owned
    updatePackage m_package;
    bool m_hvUpdateDone = false;
    bool m_updating = false;      // an update of appStateChanged runs
    QEventLoop *m_wait = nullptr; // the local loop of a transfer being waited for
    bool m_linkFinished = false;  // the link answered the transfer being waited for
    bool m_lateResultDue = false; // a transfer given up on has not answered yet
    int m_waitLimitMs = 0;
};

// The connections between the update manager and the link: the manager's
// request to the link's transfer slot (queued into the link's thread) and the
// link's end of transfer back to the manager. Returns the connection into the
// link, which its owner cuts before the link is deleted in its own thread (a
// deletion that meets an emission of another thread loses the slot object).
QMetaObject::Connection connectHVUpdate(UpdateManagerVLF *manager, TPOF *link);
