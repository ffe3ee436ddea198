#pragma once

#include <QItemDelegate>

// Draws a list row: a rounded white highlight under the selected row with the
// focus, the row's 50-pixel icon at the left (mode 1) or at both sides
// (mode 2), and its text, indented by the item's user value.
class IconLeftRightDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    IconLeftRightDelegate(QObject *parent, int iconMode);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void drawFocus(QPainter *painter, const QStyleOptionViewItem &option,
                   const QRect &rect) const override;

private:
    int m_iconMode;
};
