#pragma once

#include "VanuDialog.h"

#include <QList>
#include <QListWidgetItem>
#include <QStringList>
#include <QVariant>

class VanuListView;

// A list of texts (optionally with icons) on the main screen that closes when
// the operator activates a row with the knob: accepted, with the activated row
// current, or rejected for a row of type UserType + 4. Rows can be addressed
// by position or by a key stored in the row. Not deleted on close.
class VanuListDlg : public VanuDialog
{
    Q_OBJECT

public:
    static constexpr int KeyRole = Qt::UserRole + 3;
    static constexpr int RejectItemType = QListWidgetItem::UserType + 4;

    explicit VanuListDlg(QWidget *parent);

    // Appends the item (the dialog takes it) with its key and answers its row;
    // the first row of an empty list becomes current.
    int addItem(const QVariant &key, QListWidgetItem *item);
    int addItem(QListWidgetItem *item);
    int addItem(const QString &text);
    // One row per text, in order, without keys; row 0 becomes current when no
    // row is. Answers the new rows.
    QList<int> addItems(const QStringList &texts);

    // The display text of the first row whose key equals the key; false when
    // no row has it.
    bool setItemText(const QVariant &key, const QString &text);

    int currentRow() const;
    void setCurrentRow(int row);
    void setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy);

    VanuListView *list() const { return m_list; }

private slots:
    void item_activated(QListWidgetItem *item);

private:
    VanuListView *m_list = nullptr; // child
};
