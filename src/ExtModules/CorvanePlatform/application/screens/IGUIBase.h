#pragma once

#include "DataModelBase.h"
#include "DisplayType.h"
#include "GlobalInstances.h"
#include "IMaintenanceGUI.h"
#include "IPhaseSelect.h"
#include "IToolkitGUI.h"
#include "MessageCategories.h"
#include "OperatingModes.h"
#include "SystemFunctions.h"
#include "TransObject.h"
#include "UpdatePackage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class MainWindowBase;
class MsgDialogObserver;
class QWidget;

// The GUI facade: the one object through which the rest of the system reaches
// the screen. It holds the main window, re-emits the window's requests to the
// application, passes the application's notices to the window and forwards
// every message, progress and dialog call to it. The device's GUI object
// derives from it and hands over its main window with setMainWindow().
//
// It is what the core (ICoreGUI), the widget set (IToolkitGUI), the phase
// selection (IPhaseSelectGUI) and the maintenance managers (IMaintenanceGUI)
// know of the screen. The facade lives in the GUI thread; a call that arrives
// from another thread is carried into the GUI thread by a queued invocation
// and answers at once as if nothing was shown (a null observer, handle 0, No),
// so no widget is ever touched from a worker thread.
class IGUIBase : public QObject, public IToolkitGUI, public IPhaseSelectGUI, public IMaintenanceGUI
{
    Q_OBJECT

public:
    IGUIBase();
    ~IGUIBase() override;

    // The device's facade answers its own main window class.
    virtual MainWindowBase *mainWindow() const = 0;

    MainWindowBase *mainWindowBase() const;
    // Takes ownership (the window is deleted with the facade) and connects
    // the relays both ways. A window given before is disconnected, not deleted.
    void setMainWindow(MainWindowBase *window);
    // Virtual, like the slots below that the application frame connects to:
    // a facade without the platform's main window (a test's) answers them itself.
    virtual void showMainWindow();

    // --- IToolkitGUI -----------------------------------------------------------
    // The window's geometry; an empty rectangle without a window.
    QRect mainWindowRect() const override;
    int mainWindowWidth() const override;
    int mainWindowHeight() const override;

    // --- Messages (null observer: nothing shown, for example while a remote
    // client controls the device, or the call came from another thread) ----
    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool cancelButton,
                                                     bool okButton, QWidget **handle) override;

    // --- Progress dialogs and dialog handles -------------------------------------
    void showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                         QWidget **handle);
    void incrementProgress(QWidget *handle);
    void setProgressText(QWidget *handle, const QString &text);
    void closeDialog(QWidget *handle, int code);
    bool askInsertUsb() override;

    // --- IPhaseSelectGUI -------------------------------------------------------
    void setSelectablePhases(int phases) override;

    // --- IMaintenanceGUI (handles are the dialogs' addresses) ------------------
    using IMaintenanceGUI::showMessage;
    DialogHandle showMessage(int category, const QList<TransObject> &texts, bool cancelButton,
                             bool okButton) override;
    void closeDialog(DialogHandle handle) override;
    Answer ask(int category, const TransObject &text, bool cancelButton, bool okButton) override;
    void askThen(int category, const TransObject &text, bool cancelButton, bool okButton,
                 std::function<void(Answer)> then) override;
    Answer askOpeningOnCancel(int category, const TransObject &text) override;
    DialogHandle showProgress(const QString &text, int minimum, int maximum, int step,
                              int value) override;
    void setProgressText(DialogHandle handle, const QString &text) override;
    void incrementProgress(DialogHandle handle) override;
    void paintNow(DialogHandle handle) override;

    static DialogHandle handleOf(QWidget *dialog);
    static QWidget *widgetOf(DialogHandle handle);

signals:
    void PerformExternalAction(const QString &menuPath, const QString &actionKey);
    void changeLanguage(const QString &language);
    void importConfig(const QString &name);
    void phaseSelected(int row);
    void performUpdate(updatePackage package);
    void keyPressDetected(int key, bool pressed);
    void changeOperatingMode(OperatingModes::eOperatingMode mode);
    void unlockSystemFunction(SystemFunctions::eSysFunc function);
    void languageChanged();
    void updatePhases(IPhaseSelect::Phases phases);
    void USBStateChanged(eUSBState oldState, eUSBState newState);
    void watchdogResetOccured();

public slots:
    virtual void operatingModeChanged(OperatingModes::eOperatingMode mode);
    virtual void showSelectLanguageDlg(const QList<QVariant> *languages);
    virtual void showFirmwareUpdateDlg(QList<updatePackage> &packages);
    virtual void showSetSerialDlg();
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **handle) override;
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts,
                                                     bool cancelButton, bool okButton);
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const TransObject &text, bool cancelButton,
                                                     bool okButton, QWidget **handle);
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const TransObject &text, bool cancelButton,
                                                     bool okButton);
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QString &context, const QString &key,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **handle);
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QString &context, const QString &key,
                                                     bool cancelButton, bool okButton);
    virtual void showImportConfigDlg(QStringList names);
    virtual void displayTypeChanged(eDisplayType type);
    virtual void resetDefValuesDone(bool success);
    void aliveCheckFailed(unsigned char code);

private:
    // True in the GUI thread. Elsewhere the work is queued into it (with a
    // WARN line naming the method) and false is answered.
    bool inGuiThread(const char *method, std::function<void()> work);
    // The window, with a WARN line naming the method when there is none.
    MainWindowBase *window(const char *method) const;

    QPointer<MainWindowBase> m_pMainWindow;
};

// The registered GUI object as the facade; null before registration and, with
// one log line, when the registered object is not one.
inline IGUIBase *getGUI()
{
    ICoreGUI *gui = getCoreGUI();
    auto *typed = dynamic_cast<IGUIBase *>(gui);
    if (gui && !typed)
        reportRegistryMismatch("GUI object", "IGUIBase");
    return typed;
}

// Registers the facade (null clears the entry); deleteGUI() destroys it.
inline void setGUI(IGUIBase *gui)
{
    setCoreGUI(gui);
}
