#pragma once

#include "UpdatePackage.h"
#include "VanuDialog.h"

#include <QList>

class QListWidgetItem;
class VanuListView;

// The update packages found on the USB stick, full screen, below a Cancel
// row. Activating a row closes the dialog and then signals that row's
// package (Cancel signals nothing).
class FirmwareUpdateDlg : public VanuDialog
{
    Q_OBJECT

public:
    FirmwareUpdateDlg(QWidget *parent, const QList<updatePackage> &packages);
    ~FirmwareUpdateDlg() override;

    VanuListView *listView() const { return m_pListView; }
    // The row text of a package (name, and the installed version for
    // packages other than languages).
    static QString rowText(const updatePackage &package);

signals:
    void performUpdate(updatePackage package);

private slots:
    void performUpdate(QListWidgetItem *item);

private:
    VanuListView *m_pListView = nullptr; // child
    QList<updatePackage> m_packages;
};
