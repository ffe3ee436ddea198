/*
 * Paints table cells with a selection mark and shows a picture in place of the number in category
 * cells. For ordinary cells QItemDelegate::paint() calls the overridden drawFocus(); category
 * cells bypass it, so paint() calls drawFocus() itself. sizeHint() and paint() both ask
 * isCategoryCell(), so the size requested fits what is drawn.
 */
#include "VanuFocusDelegate.h"

#include "VanuImage.h"

#include <QPainter>
#include <QStyle>

#include <cmath>

VanuFocusDelegate::VanuFocusDelegate(QObject *parent)
    : QItemDelegate(parent)
{ }

VanuFocusDelegate::~VanuFocusDelegate() = default;

void VanuFocusDelegate::drawFocus(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QRect &rect) const
{
    // Depends on selection, not on keyboard focus, so selected cells other than the current one
    // are marked too.
    if (!(option.state & QStyle::State_Selected))
        return;
    painter->save();
    painter->setPen(QPen(Qt::red, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    // The 3-pixel pen is centred on its line: with top 0 and bottom 19, the lines cover rows 1 to
    // 3 and 16 to 18.
    painter->drawLine(rect.left(), rect.top() + 2, rect.right(), rect.top() + 2);
    painter->drawLine(rect.left(), rect.bottom() - 2, rect.right(), rect.bottom() - 2);
    painter->restore();
}

VanuTableDelegate::VanuTableDelegate(QObject *parent)
    : VanuFocusDelegate(parent)
{ }

bool VanuTableDelegate::isCategoryCell(const QModelIndex &index)
{
    return index.column() == 1 && index.model() && index.model()->columnCount(index.parent()) == 3;
}

QSize VanuTableDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    if (index.column() == 0) {
        QString text = index.data(Qt::DisplayRole).toString();
        text.replace(QLatin1Char(' '), QLatin1Char('\n'));
        const QRect layout = QFontMetrics(option.font)
                                     .boundingRect(QRect(0, 0, 200, 200), Qt::TextWordWrap, text);
        // Adds a tenth each way: 60 by 30 pixels become 66 by 33.
        return QSize(int(std::lround(layout.width() * 1.1)),
                     int(std::lround(layout.height() * 1.1)));
    }
    if (isCategoryCell(index))
        return categoryIcon(index.data(Qt::DisplayRole).toInt()).size();
    return QItemDelegate::sizeHint(option, index);
}

void VanuTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    if (!isCategoryCell(index)) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    if (option.state & QStyle::State_Selected)
        drawFocus(painter, option, option.rect);
    const VanuImage picture = categoryIcon(index.data(Qt::DisplayRole).toInt());
    // In a cell spanning x 0 to 39 the centre is 19, so a 16-pixel picture starts at 11.
    const QPoint centre = option.rect.center();
    painter->drawImage(QPoint(centre.x() - picture.width() / 2, centre.y() - picture.height() / 2),
                       picture);
}
