#pragma once

#include <QListWidget>

// The list of the knob-driven screens: rows drawn by IconLeftRightDelegate
// (50-pixel icons, a rounded highlight), the widget set's scroll bar, and
// keys for the knob: PageUp (the knob's forward step) and Down the row below,
// PageDown and Up the row above, a push activates the current row. Other keys
// go to the parent.
class VanuListView : public QListWidget
{
public:
    // iconMode 0: text only; 1: icon at the left; 2: icon at both sides.
    VanuListView(QWidget *parent, int iconMode);
    ~VanuListView() override;

    void setWrapAround(bool on) { m_wrapAround = on; }
    bool wrapAround() const { return m_wrapAround; }
    int iconMode() const { return m_iconMode; }

    // Takes the item out of the list (the caller then owns it); true when the
    // item taken out is the given one.
    bool removeItem(QListWidgetItem *item);

    QSize sizeHint() const override;

    // The scroll-bar style sheet shared with VanuTableView.
    static QString scrollBarStyleSheet();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QModelIndex firstSelectable(bool fromEnd) const;

    int m_iconMode;
    bool m_wrapAround = false;
};
