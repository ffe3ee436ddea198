/*
 * Lists the given packages below a Cancel row and reports the chosen one through the performUpdate
 * signal. The constructor stores in each row the package's index in m_packages, and the slot of
 * the same name turns that index back into a package. Since the rows refer to the list by index,
 * m_packages must keep its order while the dialog lives.
 */
#include "FirmwareUpdateDlg.h"

#include "FontSizes.h"
#include "PackageFlag.h"
#include "TVanu_ListItem.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QVBoxLayout>

FirmwareUpdateDlg::FirmwareUpdateDlg(QWidget *parent, const QList<updatePackage> &packages)
    : VanuDialog(parent, false, true)
    , m_packages(packages)
{
    // The whole panel, by geometry: a window-state hint is only a wish that
    // a window manager may ignore.
    setFillsPanel(true);
    FontSizes::setFont(2, this);
    m_pListView = new VanuListView(this, 1);
    m_pListView->setWrapAround(true);
    mainLayout()->addWidget(m_pListView);
    // Added first, so Cancel is row 0 and package i stands in row i + 1.
    new TVanu_ListItem(TVanu_ListItem::CancelItem, m_pListView, 0);

    for (int i = 0; i < m_packages.size(); ++i) {
        const updatePackage &package = m_packages.at(i);
        auto *item = new TVanu_ListItem(rowText(package), m_pListView, 0);
        // The index travels with the item, so the lookup does not depend on the row number, which
        // is one higher because of Cancel.
        item->setSecondValue(i);
        QIcon icon;
        switch (package.type) {
        case updatePackage::TypeLanguage: {
            // A language without a loadable flag keeps its row and merely has no icon.
            const QImage flag = PackageFlag::loadFlag(package.file, package.name);
            if (!flag.isNull())
                icon = QIcon(QPixmap::fromImage(flag));
            break;
        }
        case updatePackage::TypeAllLanguages:
            icon = VanuImage(QStringLiteral("world.png"), VanuImage::PlatformBundle, true).toIcon();
            break;
        case updatePackage::TypeSoftware:
            icon = VanuImage(QStringLiteral("package.png"), VanuImage::PlatformBundle, true)
                           .toIcon();
            break;
        default:
            icon = VanuImage(QStringLiteral("config.png"), VanuImage::PlatformBundle, true)
                           .toIcon();
            break;
        }
        if (!icon.isNull())
            item->setIcon(icon);
    }
    m_pListView->setFocusPolicy(Qt::WheelFocus);
    m_pListView->setFocus();
    // Cancel is preselected, so a push right after opening starts no update.
    m_pListView->setCurrentRow(0);
    // Slot and signal share one name; the argument type picks the slot here, and the signal in the
    // emit at the end of the slot.
    connect(m_pListView, &QListWidget::itemActivated, this,
            qOverload<QListWidgetItem *>(&FirmwareUpdateDlg::performUpdate));
}

FirmwareUpdateDlg::~FirmwareUpdateDlg() = default;

// A package "Base" with current version "1.2" gives "Base (current: 1.2)" when untranslated. The
// three texts are filled in by one arg() call, so a "%2" inside a name stays as it is.
QString FirmwareUpdateDlg::rowText(const updatePackage &package)
{
    if (package.type == updatePackage::TypeLanguage ||
        package.type == updatePackage::TypeAllLanguages || package.currentVersion.isEmpty()) {
        return package.name;
    }
    return QStringLiteral("%1 (%2: %3)")
            .arg(package.name,
                 QCoreApplication::translate("UpdateManager", "current", "e.g. current version"),
                 package.currentVersion);
}

void FirmwareUpdateDlg::performUpdate(QListWidgetItem *item)
{
    close();
    // Cancel is sorted out before the index is read, since its row stands for no entry of
    // m_packages.
    if (!item || item->data(TVanu_ListItem::TypeRole).toInt() == TVanu_ListItem::CancelItem)
        return;
    const int index = item->data(TVanu_ListItem::SecondValueRole).toInt();
    if (index < 0 || index >= m_packages.size())
        return;
    emit performUpdate(m_packages.at(index));
}
