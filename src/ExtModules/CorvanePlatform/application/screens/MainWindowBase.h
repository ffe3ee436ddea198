#pragma once

#include "DataModelBase.h"
#include "DisplayType.h"
#include "IPhaseSelect.h"
#include "MessageCategories.h"
#include "OperatingModes.h"
#include "PlatformCapabilities.h"
#include "SystemFunctions.h"
#include "TransObject.h"
#include "UpdatePackage.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <type_traits>

class ConnUSBDialog;
class ErrorMsgDialog;
class FirmwareInfoDlg;
class HardwareInfoDlg;
class HelpDlg;
class HistoryDlg;
class JogDial;
class MsgDialogObserver;
class PhaseSelectDlg;
class QDialog;
class QuickSelectDlg;
class SerialInputDlg;
class USBMountingDlg;

// The base of the device's main screen: one fixed 640 x 480 top-level window
// holding the jog dial, the four side menus that the arrow keys open, the
// list of fatal errors, errors and warnings, the blinking USB indicator and
// the system-menu entries of the action table. It raises every message and progress dialog of
// the system (reached through the GUI facade) and keeps the handles of those
// that were given one. GUI thread only.
//
// The window installs no layout of its own: the device's window does, and
// the help and history menus are placed from its margin and spacing.
class MainWindowBase : public QWidget
{
    Q_OBJECT

public:
    // The side menus, numbered as their blocking messages.
    enum SideMenu { SM_Help = 0, SM_History = 1, SM_QuickSelect = 2, SM_PhaseSelect = 3 };

    MainWindowBase();
    ~MainWindowBase() override;

    // What the board can do: whether the emulator's keys are watched in every
    // window and whether the board's identity is shown. Set once at start-up;
    // the board's until then.
    void setCapabilities(const PlatformCapabilities &capabilities);
    const PlatformCapabilities &capabilities() const { return m_capabilities; }

    // --- Side menus (created on first use, kept for the run) ---------------
    virtual void editConfiguration();
    virtual PhaseSelectDlg *phaseSelectDlg();
    virtual QuickSelectDlg *quickSelectDlg();
    virtual HelpDlg *helpDlg();
    // Null while no data model with a history model is registered.
    virtual HistoryDlg *historyDlg();
    virtual void fillHardwareInfo(HardwareInfoDlg *dialog);

    // Each setter deletes the dialog it replaces; the window takes ownership.
    void setHistoryDlg(HistoryDlg *dialog);
    void setHelpDlg(HelpDlg *dialog);
    void setQuickSelectDlg(QuickSelectDlg *dialog);
    void setPhaseSelectDlg(PhaseSelectDlg *dialog);
    FirmwareInfoDlg *firmwareInfoDlg();
    void setFirmwareInfoDlg(FirmwareInfoDlg *dialog);

    // Blocks a side menu (its arrow key raises this message as an error
    // instead); an empty text frees it. A visible side menu is closed first.
    void setSideMenuMessage(int sideMenu, const QString &context, const QString &text);
    QPair<QString, QString> sideMenuMessage(int sideMenu) const;

    // --- Remote control ---------------------------------------------------
    bool isRemoteControlled() const { return m_remoteControlled; }
    // On: every registered dialog is closed (accepted) and the registry emptied.
    void setRemoteControlled(bool on);

    // --- Messages and progress dialogs ---------------------------------------
    // Null while remote-controlled. Categories 1 to 3 go to the error list
    // (Ok only; the handle is left as it was); the others open a dialog of
    // their own, shown without blocking and deleted once it has finished.
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **handle = nullptr);
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const TransObject &text, bool cancelButton,
                                                     bool okButton, QWidget **handle = nullptr);
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QString &context, const QString &key,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **handle = nullptr);

    // handle must not be null (nothing is opened otherwise).
    void showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                         QWidget **handle);
    void incrementProgress(QWidget *handle);
    void setProgressText(QWidget *handle, const QString &text);
    // 0 and 1: accept, unregister, delete later; 2: unregister, delete later
    // without accepting; any other code only unregisters. Unknown, stale or
    // null handles do nothing.
    void closeDialog(QWidget *handle, int code);
    // Modal wait for a stick; true once one is mounted.
    bool askInsertUsb();

    // The dialog registered under the handle; null when it is not (or no
    // longer) registered.
    QDialog *registeredDialog(QWidget *handle) const;
    // Entries of the registry.
    int registeredCount() const;

    // --- Children ------------------------------------------------------------
    JogDial *jogDial() const { return m_pJogDial; }
    // The list of messages of categories 1 to 3, made on first use.
    ErrorMsgDialog *errorDialog();
    // The blinking USB indicator; null until a stick was first inserted.
    USBMountingDlg *usbIndicator() const { return m_pUSBMountingDlg; }
    QTimer *blinkTimer() { return &m_blinkTimer; }
    ConnUSBDialog *usbWaitDialog() const { return m_pConnUSBDialog; }
    // How often the USB wait dialog looks for a mounted stick (ms).
    void setUsbCheckInterval(int ms) { m_usbCheckInterval = ms; }


public slots:
    virtual void operatingModeChanged(OperatingModes::eOperatingMode mode);
    virtual void handleAction(const QString &menuPath);
    virtual void closedPhaseSelectDlg();
    virtual void closedQuickSelectDlg();
    virtual void closedHelpDlg();
    virtual void closedHistoryDlg();
    virtual void closedSideMenu();

    bool closeVisibleSideMenu();
    void disconnectValueChangeSignals(int value);
    void displayTypeChanged(eDisplayType type);
    void USBStateChanged(eUSBState oldState, eUSBState newState);

    void watchdogResetOccured();
    void resetDefValuesDone(bool success);
    void aliveCheckFailed(unsigned char code);

    // The system dialogs opened through the facade.
    virtual void showSelectLanguageDlg(const QList<QVariant> *languages);
    virtual void showFirmwareUpdateDlg(QList<updatePackage> &packages);
    virtual void showImportConfigDlg(QStringList names);
    virtual void doShowSetSerialDlg();
    // A password-guarded folder of the jog dial was chosen.
    virtual void unlockMenu(const QString &path);

    // The system-menu entries the frame handles itself.
    void showDisplayStyleDlg();
    void showBacklightMenu();
    void showBrightnessMenu();
    void showHardwareInfo();
    void showSoftwareInfo();
    void showDateTimeDlg();
    void showMessageLog();
    void showServiceLog();
    void showLogFileDlg(int log);
    void toggleCalibrationMode();
    void setAdminPassword();
    void showWizardDlg();
    // Knob positions of the value menus into the display settings.
    void doUpdateDisplayBrightness(int position);
    void doUpdateDisplayBacklight(int position);

signals:
    void PerformExternalAction(const QString &menuPath, const QString &actionKey);
    void changeLanguage(const QString &language);
    void importConfig(const QString &name);
    void phaseSelected(int row);
    void performUpdate(updatePackage package);
    void keyPressDetected(int key, bool pressed);
    void changeOperatingMode(OperatingModes::eOperatingMode mode);
    void openPhaseSelectDlg();
    void openQuickSelectDlg();
    void openHelpDlg();
    void openHistoryDlg();
    void closePhaseSelectDlg();
    void closeQuickSelectDlg();
    void closeHelpDlg();
    void closeHistoryDlg();
    void unlockSystemFunction(SystemFunctions::eSysFunc function);
    void languageChanged();
    void updatePhases(IPhaseSelect::Phases phases);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The margin and spacing of the layout the derived window installed; 0
    // without a layout.
    int layoutMargin() const;
    int layoutSpacing() const;

    // The window's entry in the process's action table (ActionTable); it
    // replaces the frame's entry of the same name. The entry goes with the
    // window.
    void registerAction(const QString &name, std::function<void()> handler);
    // An entry that runs a member of this window, which is a Window.
    template<typename Window>
    void registerAction(const QString &name, void (Window::*handler)())
    {
        static_assert(std::is_base_of<MainWindowBase, Window>::value,
                      "an action runs on the window that registered it");
        registerAction(name, [this, handler] { (static_cast<Window *>(this)->*handler)(); });
    }
    // The last serial-number dialog opened.
    SerialInputDlg *m_pSerialInputDlg = nullptr;

private:
    void constructJogdial();
    // The frame's own system-menu entries, by their untranslated names.
    void registerSystemActions();
    // Each password level's folder on the jog dial open exactly while the
    // level is unlocked.
    void syncMenuLocks();
    // Common wiring of a side menu given to a setter.
    void wireSideMenu(QDialog *dialog, void (MainWindowBase::*closedSlot)());
    void registerDialog(QDialog *dialog);
    // historyDlg() as the dialog it is.
    QDialog *historyMenu();
    void raiseOwnMessage(MessageCategories category, const TransObject &text);

    bool m_remoteControlled = false;
    PlatformCapabilities m_capabilities;
    QMap<QWidget *, QPointer<QDialog>> m_dialogs;
    // Context of the registry's clean-up connections: goes before m_dialogs,
    // so that no dialog deleted with the window reaches a destroyed registry.
    QObject m_registryGuard;
    FirmwareInfoDlg *m_pFirmwareInfoDlg = nullptr;
    PhaseSelectDlg *m_pPhaseSelectDlg = nullptr;
    QuickSelectDlg *m_pQuickSelectDlg = nullptr;
    HelpDlg *m_pHelpDlg = nullptr;
    HistoryDlg *m_pHistoryDlg = nullptr;
    QPair<QString, QString> m_sideMenuMessages[4];
    USBMountingDlg *m_pUSBMountingDlg = nullptr;
    ErrorMsgDialog *m_pErrorDlg = nullptr;
    QTimer m_blinkTimer;
    JogDial *m_pJogDial = nullptr;
    ConnUSBDialog *m_pConnUSBDialog = nullptr;
    int m_width = 640;
    int m_height = 480;
    int m_usbCheckInterval = 1000;
};
