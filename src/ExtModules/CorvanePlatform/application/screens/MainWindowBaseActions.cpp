/*
 * Carries out the frame's system-menu entries and the dialogs that the application asks for.
 * registerSystemActions() ties entry names to member functions; when an entry runs, its member
 * opens a dialog, turns the jog dial into a value picker or changes the data model directly. The
 * model is fetched afresh in the functions that need it: without one, dialogs still open under
 * fallback titles, while the dial menus and password functions return at once. Lock state belongs
 * to the model, and syncMenuLocks() copies it to the jog dial after an unlock attempt.
 */
#include "MainWindowBase.h"

#include "ActionTable.h"
#include "DataModelBase.h"
#include "EditConfigDlg.h"
#include "FirmwareInfoDlg.h"
#include "FirmwareUpdateDlg.h"
#include "GlobalInstances.h"
#include "HardwareInfoDlg.h"
#include "ImportConfigFileDlg.h"
#include "JogDial.h"
#include "Logging.h"
#include "PasswordDlg.h"
#include "SelectLanguageDlg.h"
#include "SerialInputDlg.h"
#include "SetDateTimeDlg.h"
#include "SetDisplayDlg.h"
#include "SystemFunctions.h"
#include "ViewLogFileDlg.h"
#include "WizardDialog.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Display settings of the data model.
constexpr int kBrightnessSetting = 1;
constexpr int kBacklightSetting = 2;
// Knob positions 0 to 6, standing for the seven brightness values this menu stores: 0 and 2 to 7.
constexpr int kBrightnessPositions = 7;

// The password levels, in the order of their cascade.
constexpr SystemFunctions::eSysFunc kPasswordLevels[] = {
        SystemFunctions::QRX, SystemFunctions::Service, SystemFunctions::Administration};

// The untranslated name of a system-menu entry: the action key and the key
// of its translated title.
QString entryName(SystemFunctions::eSysFunc id, const char *fallback)
{
    // The model's name wins; the fallback serves only while no model is registered, so that
    // entries can be registered and titled without one.
    if (const DataModelBase *model = getDataModel())
        return model->getSystemFunctions()->getName(id);
    return QString::fromLatin1(fallback);
}

QString entryTitle(SystemFunctions::eSysFunc id, const char *fallback)
{
    // The bytes are held in a named variable because translate() gets a bare pointer into them.
    // Without a translation in the "Menu" context, translate() returns the key itself, so the
    // title is then the untranslated name.
    const QByteArray key = entryName(id, fallback).toLocal8Bit();
    return QCoreApplication::translate("Menu", key.constData());
}

// The knob position of a stored brightness: 0 for 0 and 1 (this menu never
// stores 1), b - 1 for 2 to 7.
int brightnessPosition(int stored)
{
    // Stored values outside the known range end at the nearest stop: 9 would give 8 and is cut to
    // 6, a negative one gives 0.
    return qBound(0, stored <= 1 ? 0 : stored - 1, kBrightnessPositions - 1);
}

// Overwrites the characters of a typed password before the text goes.
void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

void MainWindowBase::registerAction(const QString &name, std::function<void()> handler)
{
    // The window is passed along as the owner of the entry. The handlers made by the template
    // overload capture a bare this, so an entry must not outlive its window.
    ActionTable::instance().add(name, this, std::move(handler));
}

// Names are resolved once, at the time of this call, so the model present then decides the action
// keys. Titles, by contrast, are looked up each time a dialog or menu opens.
void MainWindowBase::registerSystemActions()
{
    struct Entry
    {
        SystemFunctions::eSysFunc id;
        const char *name;
        // Calling through a member pointer still dispatches virtually: an override of
        // editConfiguration() or doShowSetSerialDlg() in a derived window is what runs, with no
        // registration of its own.
        void (MainWindowBase::*handler)();
    };
    const Entry entries[] = {
            {SystemFunctions::Style, "Style", &MainWindowBase::showDisplayStyleDlg},
            {SystemFunctions::Backlight, "Backlight", &MainWindowBase::showBacklightMenu},
            {SystemFunctions::Brightness, "Brightness", &MainWindowBase::showBrightnessMenu},
            {SystemFunctions::EditConfiguration, "EditConfiguration",
             &MainWindowBase::editConfiguration},
            {SystemFunctions::HardwareInfo, "HardwareInfo", &MainWindowBase::showHardwareInfo},
            {SystemFunctions::SoftwareInfo, "SoftwareInfo", &MainWindowBase::showSoftwareInfo},
            {SystemFunctions::DateTime, "DateTime", &MainWindowBase::showDateTimeDlg},
            {SystemFunctions::SetSerialNumber, "SetSerialNumber",
             &MainWindowBase::doShowSetSerialDlg},
            {SystemFunctions::ViewMessageLog, "ViewMessageLog", &MainWindowBase::showMessageLog},
            {SystemFunctions::ViewServiceLog, "ViewServiceLog", &MainWindowBase::showServiceLog},
            {SystemFunctions::CalibrationMode, "CalibrationMode",
             &MainWindowBase::toggleCalibrationMode},
            {SystemFunctions::SetAdminPassword, "SetAdminPassword",
             &MainWindowBase::setAdminPassword},
            // The wizard has a menu entry under Service and runs from it.
            {SystemFunctions::ConfigWizard, "ConfigWizard", &MainWindowBase::showWizardDlg},
    };
    for (const Entry &entry : entries)
        registerAction(entryName(entry.id, entry.name), entry.handler);
}

// ---- display settings -----------------------------------------------------

void MainWindowBase::showDisplayStyleDlg()
{
    SetDisplayDlg dialog(this);
    dialog.setTitle(entryTitle(SystemFunctions::Style, "Style"));
    dialog.exec();
}

// Borrows the jog dial as a seven-step picker. Each valueChanged writes the setting at once
// through doUpdateDisplayBrightness(), so the operator sees the effect while turning;
// valueSelected ends the picking through disconnectValueChangeSignals().
void MainWindowBase::showBrightnessMenu()
{
    DataModelBase *model = getDataModel();
    if (!model || !m_pJogDial)
        return;
    m_pJogDial->setMode(JogDial::ValueChange);
    // Seven blank entries: the list supplies the number of positions, not labels.
    m_pJogDial->setValueList(QVector<QString>(kBrightnessPositions).toList(), JogDial::Discrete);
    m_pJogDial->setValue(brightnessPosition(model->getDisplaySetting(kBrightnessSetting).toInt()));
    m_pJogDial->setText(entryTitle(SystemFunctions::Brightness, "Brightness"));
    // Connected after setValue(), so that on a first opening merely placing the knob does not
    // write the setting. UniqueConnection keeps a repeated opening from adding a second
    // connection, which would write each change twice.
    connect(m_pJogDial, &JogDial::valueChanged, this, &MainWindowBase::doUpdateDisplayBrightness,
            Qt::UniqueConnection);
    connect(m_pJogDial, &JogDial::valueSelected, this,
            &MainWindowBase::disconnectValueChangeSignals, Qt::UniqueConnection);
}

// Same scheme as showBrightnessMenu(), with two labelled positions and doUpdateDisplayBacklight()
// as the receiver.
void MainWindowBase::showBacklightMenu()
{
    DataModelBase *model = getDataModel();
    if (!model || !m_pJogDial)
        return;
    m_pJogDial->setMode(JogDial::ValueChange);
    m_pJogDial->setValueList({QStringLiteral("Off"), QStringLiteral("On")}, JogDial::Discrete);
    m_pJogDial->setValue(model->getDisplaySetting(kBacklightSetting).toBool() ? 1 : 0);
    m_pJogDial->setText(entryTitle(SystemFunctions::Backlight, "Backlight"));
    connect(m_pJogDial, &JogDial::valueChanged, this, &MainWindowBase::doUpdateDisplayBacklight,
            Qt::UniqueConnection);
    connect(m_pJogDial, &JogDial::valueSelected, this,
            &MainWindowBase::disconnectValueChangeSignals, Qt::UniqueConnection);
}

void MainWindowBase::doUpdateDisplayBrightness(int position)
{
    // Inverse of brightnessPosition(): position 0 stores 0, 1 stores 2 and 6 stores 7. The value 1
    // is skipped, so a stored value read back lands on the position it came from.
    if (DataModelBase *model = getDataModel())
        model->setDisplaySetting(kBrightnessSetting, position == 0 ? 0 : position + 1);
}

void MainWindowBase::doUpdateDisplayBacklight(int position)
{
    if (DataModelBase *model = getDataModel())
        model->setDisplaySetting(kBacklightSetting, position + 1);
}

// ---- information ------------------------------------------------------------

void MainWindowBase::editConfiguration()
{
    auto *dialog = new EditConfigDlg(this); // deletes itself when closed
    dialog->setTitle(entryTitle(SystemFunctions::EditConfiguration, "EditConfiguration"));
    // The dialog opens even without a model; its changes are then simply not reported to one.
    if (DataModelBase *model = getDataModel())
        connect(dialog, &EditConfigDlg::changedValue, model, &DataModelBase::configChanged);
    dialog->show();
}

void MainWindowBase::showHardwareInfo()
{
    auto *dialog = new HardwareInfoDlg(this);
    // Nobody keeps it: it goes once the operator has closed it.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setTitle(entryTitle(SystemFunctions::HardwareInfo, "HardwareInfo"));
    // Filled before it is shown, through a virtual call, so a derived window can supply rows of
    // its own.
    fillHardwareInfo(dialog);
    dialog->show();
}

void MainWindowBase::fillHardwareInfo(HardwareInfoDlg *dialog)
{
    if (!dialog)
        return;
    const DataModelBase *model = getDataModel();
    // Also true without a model, which is what makes the model-> calls below valid: the
    // conditional operator evaluates them only when demo is false.
    const bool demo = !m_capabilities.boardIdentity || !model;
    const QString notAvailable = QStringLiteral("Not available in demo!");
    dialog->addItem(QCoreApplication::translate("SystemInfo", "SerialNumber"),
                    demo ? notAvailable : model->getSerialNumber());
    dialog->addItem(QCoreApplication::translate("SystemInfo", "MACAddress"),
                    demo ? notAvailable : model->getMACAddress());
    dialog->addItem(QCoreApplication::translate("SystemInfo", "HardwareId"),
                    demo ? notAvailable : model->getHardwareId());
}

void MainWindowBase::showSoftwareInfo()
{
    FirmwareInfoDlg *dialog = firmwareInfoDlg();
    // The dialog is the window's own and is reused, so its content and title are built again for
    // each opening.
    dialog->buildContent(entryTitle(SystemFunctions::SoftwareInfo, "SoftwareInfo"));
    dialog->exec();
}

void MainWindowBase::showDateTimeDlg()
{
    SetDateTimeDlg dialog(this);
    dialog.setTitle(entryTitle(SystemFunctions::DateTime, "DateTime"));
    // The message is passed as context and key, not as finished text; QT_TRANSLATE_NOOP only marks
    // the key for the translation tools.
    connect(&dialog, &SetDateTimeDlg::dateTimeNotSet, this, [this] {
        showMessageDlg(
                MC_Error, QStringLiteral("ErrorMessages"),
                QString::fromLatin1(QT_TRANSLATE_NOOP("ErrorMessages", "UnableToSetDateTime")),
                false, true);
    });
    dialog.exec();
}

void MainWindowBase::showMessageLog()
{
    showLogFileDlg(1);
}

void MainWindowBase::showServiceLog()
{
    showLogFileDlg(0);
}

// Log 0 is titled as the service log and any other number as the message log; the number itself
// goes to the dialog unchanged.
void MainWindowBase::showLogFileDlg(int log)
{
    ViewLogFileDlg dialog(this, log);
    dialog.setTitle(log != 0 ? entryTitle(SystemFunctions::ViewMessageLog, "ViewMessageLog")
                             : entryTitle(SystemFunctions::ViewServiceLog, "ViewServiceLog"));
    // Takes the window's current size, so the log view covers the whole main screen.
    dialog.setFixedSize(size());
    dialog.exec();
}

void MainWindowBase::toggleCalibrationMode()
{
    if (DataModelBase *model = getDataModel())
        model->setCalibrationMode(!model->isCalibrationMode());
}

void MainWindowBase::showWizardDlg()
{
    // On the heap because it deletes itself: a dialog on the stack would be destroyed a second
    // time on leaving the function.
    QPointer<WizardDialog> dialog = new WizardDialog(this); // deletes itself when closed
    dialog->exec();
}

// ---- serial number ------------------------------------------------------------

void MainWindowBase::doShowSetSerialDlg()
{
    // The previous dialog stays allocated after it is closed and goes here, or with the window as
    // its parent. This relies on SerialInputDlg not deleting itself, since the pointer would then
    // be stale. On the first call it is null and delete does nothing.
    delete m_pSerialInputDlg;
    m_pSerialInputDlg = new SerialInputDlg(this);
    m_pSerialInputDlg->setTitle(entryTitle(SystemFunctions::SetSerialNumber, "SetSerialNumber"));
    // open() returns at once, so nothing after this call may expect a number to have been entered.
    m_pSerialInputDlg->open();
}

// ---- dialogs the application asks for -----------------------------------------

void MainWindowBase::showSelectLanguageDlg(const QList<QVariant> *languages)
{
    // The caller's list has to stay valid until exec() returns. The choice comes out as this
    // window's own changeLanguage signal, emitted while exec() is still running.
    SelectLanguageDlg dialog(this, languages);
    dialog.setTitle(entryTitle(SystemFunctions::Language, "Language"));
    connect(&dialog, qOverload<const QString &>(&SelectLanguageDlg::changeLanguage), this,
            &MainWindowBase::changeLanguage);
    dialog.exec();
}

void MainWindowBase::showFirmwareUpdateDlg(QList<updatePackage> &packages)
{
    FirmwareUpdateDlg dialog(this, packages);
    dialog.setTitle(entryTitle(SystemFunctions::Update, "Update"));
    // Signal to signal: the chosen package is passed on by the window, and the connection ends
    // with the dialog on the stack.
    connect(&dialog, qOverload<updatePackage>(&FirmwareUpdateDlg::performUpdate), this,
            &MainWindowBase::performUpdate);
    dialog.exec();
}

void MainWindowBase::showImportConfigDlg(QStringList names)
{
    ImportConfigFileDlg dialog(this, names);
    dialog.setTitle(entryTitle(SystemFunctions::UpdateConfiguration, "UpdateConfiguration"));
    connect(&dialog, &ImportConfigFileDlg::importConfig, this, &MainWindowBase::importConfig);
    dialog.exec();
}

// ---- passwords ------------------------------------------------------------------

void MainWindowBase::syncMenuLocks()
{
    const DataModelBase *model = getDataModel();
    if (!model || !m_pJogDial)
        return;
    const SystemFunctions *functions = model->getSystemFunctions();
    for (SystemFunctions::eSysFunc level : kPasswordLevels) {
        m_pJogDial->setMenuUnlocked(functions->getFullPath(level) + QLatin1Char('/'),
                                    !functions->isLocked(level));
    }
}

// Asks for a password only if the function is still locked; an unlocked one goes straight to the
// signal and the opening of its folder. A path whose name the model does not know is ignored.
void MainWindowBase::unlockMenu(const QString &path)
{
    DataModelBase *model = getDataModel();
    if (!model || !m_pJogDial)
        return;
    // Split on a copy, as the full path is needed again at the end to open the folder on the
    // wheel.
    QString rest = path;
    QString name;
    QString menu;
    JogDial::splitMenuPath(rest, name, menu);
    SystemFunctions *functions = model->getSystemFunctions();
    const SystemFunctions::eSysFunc id = functions->findSysFunc(name);
    if (id == SystemFunctions::SysFuncNone)
        return;

    if (functions->isLocked(id)) {
        // The result is kept outside the inner block so that the password dialog is already
        // destroyed when the error message is raised.
        bool unlocked = false;
        {
            PasswordDlg dialog(this);
            if (dialog.exec() != QDialog::Accepted)
                return; // cancelled: nothing to tell
            QString typed = dialog.password();
            unlocked = model->unlockWithPassword(id, typed);
            wipe(typed);
        }
        if (!unlocked) {
            showMessageDlg(
                    MC_Error, QStringLiteral("ErrorMessages"),
                    QString::fromLatin1(QT_TRANSLATE_NOOP("ErrorMessages", "IncorrectPassword")),
                    false, true);
            syncMenuLocks();
            return;
        }
    }
    // The order matters: directly connected receivers run first, then the dial takes over the
    // resulting lock state, and only then is the wheel moved into the folder.
    emit unlockSystemFunction(id);
    syncMenuLocks();
    m_pJogDial->setWheelSegments(path, true);
}

void MainWindowBase::setAdminPassword()
{
    DataModelBase *model = getDataModel();
    if (!model)
        return;
    // Asked twice, in words of its own: the operator sees that he sets a new
    // password, and a mistyped one (the field shows only asterisks) never
    // becomes the password that locks him out.
    const auto ask = [this](const char *prompt, QString *typed) {
        PasswordDlg dialog(this);
        dialog.setPrompt(QCoreApplication::translate("Dialog", prompt));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *typed = dialog.password();
        return !typed->isEmpty();
    };
    QString typed;
    QString repeated;
    if (!ask(QT_TRANSLATE_NOOP("Dialog", "NewPassword"), &typed)) {
        wipe(typed);
        return;
    }
    if (!ask(QT_TRANSLATE_NOOP("Dialog", "RepeatPassword"), &repeated)) {
        wipe(typed);
        wipe(repeated);
        return;
    }
    const bool same = typed == repeated;
    // Comparison and storing come before the wipes, which empty both strings; the two flags carry
    // the outcome past them. If the entries differ, the model is not called at all.
    const bool stored = same && model->changeMenuPassword(SystemFunctions::Administration, typed);
    wipe(typed);
    wipe(repeated);
    // Tested before stored, which is false in this case too: differing entries would otherwise be
    // reported as a failed update.
    if (!same) {
        showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                       QString::fromLatin1(QT_TRANSLATE_NOOP("ErrorMessages", "PasswordsDiffer")),
                       false, true);
    } else if (stored) {
        showMessageDlg(
                MC_Info, QStringLiteral("InfoMessages"),
                QString::fromLatin1(QT_TRANSLATE_NOOP("InfoMessages", "PasswordUpdateSuccess")),
                false, true);
    } else {
        showMessageDlg(
                MC_Error, QStringLiteral("ErrorMessages"),
                QString::fromLatin1(QT_TRANSLATE_NOOP("ErrorMessages", "PasswordUpdateError")),
                false, true);
    }
}
