#pragma once

#include "VanuDialog.h"
#include "VanuImage.h"

#include <QList>

class QListWidgetItem;
class VanuListView;

// The display style of the screen background, "Uniform" or "Contrast", below
// a Cancel row; the style in use is highlighted. Activating a style closes
// the dialog and stores it through the data model, which announces a change.
class SetDisplayDlg : public VanuDialog
{
    Q_OBJECT

public:
    struct stDisplayStyle
    {
        QString name;
        int type = 0; // eDisplayType
        VanuImage preview;
    };

    explicit SetDisplayDlg(QWidget *parent);
    ~SetDisplayDlg() override;

    VanuListView *listView() const { return m_pListView; }
    const QList<stDisplayStyle> &styles() const { return m_styles; }

private slots:
    void changeSettings(QListWidgetItem *item);

private:
    QList<stDisplayStyle> m_styles;
    VanuListView *m_pListView = nullptr; // child
};
