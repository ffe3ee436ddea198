/*
 * Builds a list with one row per configuration name and turns the activated row back into a file
 * name through the index stored in the item.
 */
#include "ImportConfigFileDlg.h"

#include "TVanu_ListItem.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QVBoxLayout>

ImportConfigFileDlg::ImportConfigFileDlg(QWidget *parent, const QStringList &names)
    : VanuDialog(parent, false, true)
    , m_names(names)
{
    auto *layout = new QVBoxLayout;
    m_pListView = new VanuListView(this, 1);
    new TVanu_ListItem(TVanu_ListItem::CancelItem, m_pListView, 0);
    const QIcon icon =
            VanuImage(QStringLiteral("config.png"), VanuImage::PlatformBundle, true).toIcon();
    for (int i = 0; i < m_names.size(); ++i) {
        auto *item = new TVanu_ListItem(m_names.at(i), nullptr, 0);
        // Cancel holds row 0, so file i sits in row i + 1; the stored index spares performUpdate()
        // that shift.
        item->setSecondValue(i);
        item->setIcon(icon);
        m_pListView->addItem(item);
    }
    m_pListView->setCurrentRow(0);
    layout->addWidget(m_pListView);
    connect(m_pListView, &QListWidget::itemActivated, this, &ImportConfigFileDlg::performUpdate);
    mainLayout()->addLayout(layout);
}

ImportConfigFileDlg::~ImportConfigFileDlg() = default;

void ImportConfigFileDlg::performUpdate(QListWidgetItem *item)
{
    if (!item)
        return;
    const int kind = item->data(TVanu_ListItem::TypeRole).toInt();
    // A separator is no choice, so the dialog stays open.
    if (kind == TVanu_ListItem::Separator)
        return;
    close();
    if (kind == TVanu_ListItem::CancelItem)
        return;
    const int index = item->data(TVanu_ListItem::SecondValueRole).toInt();
    // An index outside m_names signals nothing, though the dialog is closed by then.
    if (index < 0 || index >= m_names.size())
        return;
    emit importConfig(m_names.at(index) + QLatin1String(Suffix));
}
