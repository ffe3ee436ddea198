#pragma once

#include "OperatingModes.h"
#include "SideDialog.h"

class QListWidgetItem;
class VanuListView;

// The quick-select side menu at the left edge: the offered operating modes as
// one list, grouped under their top-level entries, each group sorted by the
// translated names. Choosing a row closes the menu and asks for that mode.
class QuickSelectDlg : public SideDialog
{
    Q_OBJECT
public:
    explicit QuickSelectDlg(QWidget *parent);

    // Null empties the list. Not owned.
    void setOperatingModes(OperatingModes *modes);
    VanuListView *list() const { return m_list; }
    int rememberedRow() const { return m_row; }

signals:
    void changeOperatingMode(OperatingModes::eOperatingMode mode);

public slots:
    void languageChanged();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void changeOperatingMode(QListWidgetItem *item);

private:
    // The list row of the mode, -1 when the list does not hold it.
    int rowOfMode(int mode) const;

    VanuListView *m_list = nullptr;
    OperatingModes *m_modes = nullptr;
    int m_row = 0;
};
