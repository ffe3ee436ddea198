/*
 * Builds a dialog around a single list: the add methods fill it and keep a row current, and
 * activating a row ends the dialog through item_activated, where the item's type picks the result.
 */
#include "VanuListDlg.h"

#include "VanuListView.h"

#include <QListWidgetItem>
#include <QVBoxLayout>

VanuListDlg::VanuListDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    m_list = new VanuListView(this, 1);
    m_list->setFocusPolicy(Qt::WheelFocus);
    m_list->setFocus();
    auto *box = new QVBoxLayout;
    box->addWidget(m_list);
    mainLayout()->addLayout(box);
    connect(m_list, &QListWidget::itemActivated, this, &VanuListDlg::item_activated);
}

int VanuListDlg::addItem(const QVariant &key, QListWidgetItem *item)
{
    // Overwrites a key the item already carries; the overloads without a key store an invalid
    // QVariant here.
    item->setData(KeyRole, key);
    m_list->addItem(item);
    // The current row is -1 while none is chosen, so later additions leave an existing choice
    // alone.
    if (m_list->currentRow() < 0)
        m_list->setCurrentRow(0);
    return m_list->row(item);
}

int VanuListDlg::addItem(QListWidgetItem *item)
{
    return addItem(QVariant(), item);
}

int VanuListDlg::addItem(const QString &text)
{
    return addItem(new QListWidgetItem(text));
}

QList<int> VanuListDlg::addItems(const QStringList &texts)
{
    QList<int> rows;
    for (const QString &text : texts) {
        auto *item = new QListWidgetItem(text);
        item->setData(KeyRole, QVariant());
        m_list->addItem(item);
        rows << m_list->row(item);
    }
    if (m_list->currentRow() < 0 && m_list->count() > 0)
        m_list->setCurrentRow(0);
    return rows;
}

bool VanuListDlg::setItemText(const QVariant &key, const QString &text)
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // Duplicate keys change only the first match, and an invalid key matches the first row
        // added without one.
        if (item->data(KeyRole) == key) {
            item->setData(Qt::DisplayRole, text);
            return true;
        }
    }
    return false;
}

int VanuListDlg::currentRow() const
{
    return m_list->currentRow();
}

void VanuListDlg::setCurrentRow(int row)
{
    m_list->setCurrentRow(row);
}

void VanuListDlg::setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    m_list->setVerticalScrollBarPolicy(policy);
}

void VanuListDlg::item_activated(QListWidgetItem *item)
{
    // The type is fixed when the item is constructed; a null item counts as accepted.
    if (item && item->type() == RejectItemType)
        reject();
    else
        accept();
}
