#include "MainWindowBase.h"

#include "Logging.h"

namespace {

void notYetAvailable(const char *method)
{
    logRecord(3, "WARN", QStringLiteral("System dialog not available in this build"), -1,
              "MainWindowBase", method);
}

} // namespace

void MainWindowBase::initActionMap()
{
    // System-menu entries are added by the system-actions work.
}

void MainWindowBase::editConfiguration()
{
    notYetAvailable("editConfiguration");
}

void MainWindowBase::fillHardwareInfo(HardwareInfoDlg *)
{
    notYetAvailable("fillHardwareInfo");
}

void MainWindowBase::showSelectLanguageDlg(const QList<QVariant> *)
{
    notYetAvailable("showSelectLanguageDlg");
}

void MainWindowBase::showFirmwareUpdateDlg(QList<updatePackage> &)
{
    notYetAvailable("showFirmwareUpdateDlg");
}

void MainWindowBase::showImportConfigDlg(QStringList)
{
    notYetAvailable("showImportConfigDlg");
}

void MainWindowBase::doShowSetSerialDlg()
{
    notYetAvailable("doShowSetSerialDlg");
}

void MainWindowBase::unlockMenu(const QString &)
{
    notYetAvailable("unlockMenu");
}
