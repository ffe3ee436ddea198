#pragma once

#include "VanuDialog.h"

class QHBoxLayout;
class QKeyEvent;
class QPixmap;

// The base of the side menus that slide in at an edge of the main window: it
// places itself along its side on every show, closes on the arrow keys of its
// axis or Escape when canClose() agrees, and has a title bar that can carry
// pictures beside the title.
class SideDialog : public VanuDialog
{
public:
    enum Side { Top = 0, Bottom = 1, Left = 2, Right = 3 };

    SideDialog(QWidget *parent, int side);

    void setTitle(const QString &text) override;
    QString title() const override;

    // Asked for every key press that reaches the dialog; only the answer for
    // a close key is used.
    virtual bool canClose(QKeyEvent *event);

    // A picture directly left (left true) or right of the title.
    void addTitlePixmap(const QPixmap &pixmap, bool left);
    // The title bar reset to the title alone, then the picture left of it.
    void setTitlePixmap(const QPixmap &pixmap);

    int side() const { return m_side; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool isCloseKey(int key) const;

    int m_side;
    QHBoxLayout *m_titleBar = nullptr; // owned by the main layout
    QLabel *m_sideTitle = nullptr;     // child
};
