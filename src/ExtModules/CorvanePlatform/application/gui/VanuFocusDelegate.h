#pragma once

#include <QItemDelegate>

// Table cells as the item delegate paints them; a selected row is marked by
// two red lines along the top and bottom of its cells.
class VanuFocusDelegate : public QItemDelegate
{
public:
    explicit VanuFocusDelegate(QObject *parent);
    ~VanuFocusDelegate() override;

protected:
    void drawFocus(QPainter *painter, const QStyleOptionViewItem &option,
                   const QRect &rect) const override;
};

// VanuFocusDelegate for log tables: column 0 sized as word-wrapped lines (a
// date and a time become two lines), and in a three-column model column 1
// shows the message-category picture of its value.
class VanuTableDelegate : public VanuFocusDelegate
{
    Q_OBJECT

public:
    explicit VanuTableDelegate(QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static bool isCategoryCell(const QModelIndex &index);
};
