#include "IconLeftRightDelegate.h"

#include "TVanu_ListItem.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// Between a row's text and its frame: above and below, and on the right. A
// text laid out to the row's full height stands on the frame's line, and the
// next row's frame seems to cover its last line.
constexpr int kTextPadding = 3;
constexpr int kRightPadding = 6;

} // namespace

IconLeftRightDelegate::IconLeftRightDelegate(QObject *parent, int iconMode)
    : QItemDelegate(parent)
    , m_iconMode(iconMode)
{ }

void IconLeftRightDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const int indent = index.data(TVanu_ListItem::UserValueRole).toInt();

    QStyleOptionViewItem opt(option);
    const QRect r = option.rect;
    drawFocus(painter, opt, r);

    if (m_iconMode > 0) {
        const QPixmap pixmap = icon.pixmap(QSize(50, 50), QIcon::Normal, QIcon::Off);
        const QRect area(QPoint(r.left() + indent + 5, r.top()), QPoint(r.right() - 5, r.bottom()));
        painter->drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter,
                                                pixmap.size(), area),
                            pixmap);
        if (m_iconMode == 2) {
            const QRect right(QPoint(r.left() + 5, r.top()), QPoint(r.right() - 5, r.bottom()));
            painter->drawPixmap(QStyle::alignedRect(Qt::LeftToRight,
                                                    Qt::AlignRight | Qt::AlignVCenter,
                                                    pixmap.size(), right),
                                pixmap);
            opt.displayAlignment = Qt::AlignCenter;
            drawDisplay(painter, opt, r, text);
            return;
        }
    }
    const QRect textArea(QPoint(r.left() + indent + 50 * m_iconMode, r.top() + kTextPadding),
                         QPoint(r.right() - kRightPadding, r.bottom() - kTextPadding));
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
    painter->restore();
}

QSize IconLeftRightDelegate::sizeHint(const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const int indent = index.data(TVanu_ListItem::UserValueRole).toInt();
    const int width =
            QItemDelegate::sizeHint(option, index).width() - 50 * m_iconMode - indent + 22;
    // The text wraps in the width paint() gives it, right of the icon column
    // and the indent: measured in the whole row it may take fewer lines than
    // it is drawn in, and the row cuts the last one off.
    QSize area = option.rect.size();
    if (area.width() > 0 && m_iconMode != 2)
        area.setWidth(qMax(1, area.width() - indent - 50 * m_iconMode - kRightPadding));
    const QRect layout = QFontMetrics(option.font)
                                 .boundingRect(QRect(QPoint(0, 0), area), Qt::TextWordWrap,
                                               index.data(Qt::DisplayRole).toString());
    return QSize(width, layout.height() + (m_iconMode != 2 ? 2 * kTextPadding : 0));
}

void IconLeftRightDelegate::drawFocus(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QRect &rect) const
{
    if (!(option.state & QStyle::State_HasFocus) || !(option.state & QStyle::State_Selected))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect.x() + 1, rect.y() + 1, rect.width() - 2, rect.height() - 2, 5, 5,
                        Qt::AbsoluteSize);
    painter->setPen(QPen(Qt::black));
    painter->setBrush(Qt::white);
    painter->drawPath(path);
    painter->restore();
}
