#pragma once

#include "VanuDialog.h"

class QListWidgetItem;
class VanuListView;

// Facts about the device's hardware, one row each below an Exit row. The
// main window fills it through addItem() and runs it modally.
class HardwareInfoDlg : public VanuDialog
{
    Q_OBJECT

public:
    explicit HardwareInfoDlg(QWidget *parent);
    ~HardwareInfoDlg() override;

    // A row "<name>: <value>".
    void addItem(const QString &name, const QString &value);
    VanuListView *listView() const { return m_pListView; }

private slots:
    void itemActivated(QListWidgetItem *item);

private:
    VanuListView *m_pListView = nullptr; // child
};
