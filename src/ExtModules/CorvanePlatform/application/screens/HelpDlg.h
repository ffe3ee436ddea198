#pragma once

#include "SideDialog.h"

class VanuHelpBrowser;

// The help side menu at the top edge: the help browser with the knob panel's
// keys mapped onto its navigation. Every showing starts at the page "home".
class HelpDlg : public SideDialog
{
    Q_OBJECT
public:
    explicit HelpDlg(QWidget *parent);

    VanuHelpBrowser *browser() const { return m_browser; }

public slots:
    void accept() override;
    void languageChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    VanuHelpBrowser *m_browser = nullptr;
};
