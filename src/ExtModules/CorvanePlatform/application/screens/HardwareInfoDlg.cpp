/*
 * Shows a list that starts with an Exit row and grows by one row for each addItem() call.
 * Activating a row reaches itemActivated(), which closes the dialog for Exit only.
 */
#include "HardwareInfoDlg.h"

#include "FontSizes.h"
#include "TVanu_ListItem.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QVBoxLayout>

HardwareInfoDlg::HardwareInfoDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    m_pListView = new VanuListView(this, 1);
    m_pListView->setWrapAround(true);
    FontSizes::setFont(1, m_pListView);
    mainLayout()->addWidget(m_pListView);
    new TVanu_ListItem(TVanu_ListItem::ExitItem, m_pListView, 0);
    // Exit is the current row from the start, and rows added later go below it, so a push right
    // after opening leaves the dialog.
    m_pListView->setCurrentRow(0);
    m_pListView->setFocus();
    connect(m_pListView, &QListWidget::itemActivated, this, &HardwareInfoDlg::itemActivated);
}

HardwareInfoDlg::~HardwareInfoDlg() = default;

void HardwareInfoDlg::addItem(const QString &name, const QString &value)
{
    auto *item = new TVanu_ListItem(QStringLiteral("%1: %2").arg(name, value), m_pListView, 0);
    item->setIcon(VanuImage(VanuImage(QStringLiteral("hardwareoptions.png"),
                                      VanuImage::PlatformBundle, false),
                            0)
                          .toIcon());
}

void HardwareInfoDlg::itemActivated(QListWidgetItem *item)
{
    // Rows with facts are told apart by their stored type, not by position, and activating one
    // does nothing.
    if (item && item->data(TVanu_ListItem::TypeRole).toInt() == TVanu_ListItem::ExitItem)
        accept();
}
