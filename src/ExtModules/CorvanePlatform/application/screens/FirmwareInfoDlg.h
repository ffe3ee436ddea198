#pragma once

#include "VanuDialog.h"

class QGridLayout;
class QWidget;

// The installed versions of the firmware parts, a name and a version per
// row, refilled by every buildContent(). Device variants add rows of their
// own by overriding addVersionRows() (base rows first, then theirs at
// nextFreeRow()).
class FirmwareInfoDlg : public VanuDialog
{
    Q_OBJECT

public:
    explicit FirmwareInfoDlg(QWidget *parent);
    ~FirmwareInfoDlg() override;

    // Title, every earlier row removed, the version rows, an Ok button.
    void buildContent(const QString &title);
    QGridLayout *grid() const { return m_pGrid; }

protected:
    // The platform's six parts: bootloader, kernel, rootfs, application (long
    // form), appdata, fonts.
    virtual void addVersionRows();
    // Below everything the grid has held (its row count never shrinks).
    int nextFreeRow() const;
    // Two plain labels at the row.
    void addRow(int row, const QString &name, const QString &version);

private:
    QGridLayout *m_pGrid = nullptr; // owned by the main layout
};
