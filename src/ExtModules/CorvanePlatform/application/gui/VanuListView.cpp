/*
 * Presents rows drawn by a delegate and turns knob steps, arrow keys, pushes and mouse releases
 * into a new current row or the activated signal. A step first asks the base view for the
 * neighbouring row; if that is still the current one and wrapping is on, the search for a
 * selectable row starts at the opposite end. The size hint covers all rows plus room for icons and
 * the scroll bar, whose width also appears in the style sheet.
 */
#include "VanuListView.h"

#include "IconLeftRightDelegate.h"
#include "KnobKeys.h"
#include "VanuImage.h"

#include <QKeyEvent>
#include <QScrollBar>

VanuListView::VanuListView(QWidget *parent, int iconMode)
    : QListWidget(parent)
    , m_iconMode(iconMode)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = palette();
    // The list takes its parent's window colour to blend into the screen. The palette's highlight
    // is transparent, which leaves marking the current row to the delegate.
    const QColor base =
            parent ? parent->palette().color(QPalette::Window) : pal.color(QPalette::Window);
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(base));
    pal.setBrush(QPalette::All, QPalette::Highlight, QBrush(Qt::transparent));
    pal.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(Qt::black));
    setPalette(pal);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    verticalScrollBar()->setStyleSheet(scrollBarStyleSheet());
    setIconSize(QSize(50, 50));
    setItemDelegate(new IconLeftRightDelegate(this, iconMode));
    // A row's height follows how its text wraps in the row's width: laid out
    // again when the width changes, or the rows keep the heights of the first,
    // narrower layout and leave blank rows between them.
    setResizeMode(QListView::Adjust);
}

VanuListView::~VanuListView() = default;

QString VanuListView::scrollBarStyleSheet()
{
    // The first arg call fills %1 and %2 together; the next two fill the lowest marker left, so 4
    // becomes the side margin %3 and 22 the width %4. That leaves a handle of 22 - 2 * 4 = 14
    // pixels. The 20-pixel margins at top and bottom hold the arrows.
    return QStringLiteral(
                   "QScrollBar:vertical {\twidth: %4px; background: transparent; margin: 20px "
                   "%3px 20px %3px; }\t"
                   "QScrollBar::handle:vertical {\tbackground: %1; min-height: 20px; "
                   "border-radius: 0px; border-width: 0px; }\t"
                   "QScrollBar::add-line:vertical {\tbackground: transparent; height: 20px; "
                   "subcontrol-position: bottom; subcontrol-origin: margin; image: "
                   "url(%2/ScrollbarDown.png); margin: 0px %3px 0px %3px; }\t"
                   "QScrollBar::sub-line:vertical {\tbackground: transparent; height: 20px; "
                   "subcontrol-position: top; subcontrol-origin: margin; image: "
                   "url(%2/ScrollbarUp.png); margin: 0px %3px 0px %3px; }\t"
                   "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {\tbackground: "
                   "none; }")
            .arg(QStringLiteral("#5a72ba"),
                 VanuImage::resourcePath(VanuImage::PlatformBundle, true))
            .arg(4)
            .arg(22);
}

bool VanuListView::removeItem(QListWidgetItem *item)
{
    if (!item)
        return false;
    const int index = row(item);
    // An item of another list has row -1 and is left alone.
    if (index < 0)
        return false;
    return takeItem(index) == item;
}

QSize VanuListView::sizeHint() const
{
    const QMargins margins = contentsMargins();
    int height = margins.top() + margins.bottom();
    for (int i = 0; i < count(); ++i)
        height += sizeHintForRow(i);
    // A column of 120 pixels with icons at both sides and no margins gives 120 + 100 + 22 = 242;
    // the 22 is the scroll bar's width.
    const int width =
            sizeHintForColumn(0) + margins.left() + margins.right() + 50 * m_iconMode + 22;
    return QSize(width, height);
}

void VanuListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    // Reports the current row, not the one under the pointer, after the base class has handled the
    // release.
    emit activated(currentIndex());
}

QModelIndex VanuListView::firstSelectable(bool fromEnd) const
{
    const int n = count();
    for (int i = 0; i < n; ++i) {
        // From the end, five rows are tried as 4, 3, 2, 1, 0. Rows that cannot be selected are
        // passed over; if none can, the index returned is invalid.
        QListWidgetItem *candidate = item(fromEnd ? n - 1 - i : i);
        if (candidate->flags() & Qt::ItemIsSelectable)
            return indexFromItem(candidate);
    }
    return QModelIndex();
}

void VanuListView::keyPressEvent(QKeyEvent *event)
{
    if (KnobKeys::isRepeatedPush(event))
        return; // swallowed: a held knob activates nothing
    const int key = event->key();
    if (KnobKeys::isPushKey(event)) {
        // In an empty list this index is invalid, so receivers have to check it.
        emit activated(currentIndex());
        return;
    }
    // The knob's forward step (PageUp) is the next row, as it is the next
    // control or the larger value everywhere else on the panel.
    const bool up = key == Qt::Key_Up || key == Qt::Key_PageDown;
    const bool down = key == Qt::Key_Down || key == Qt::Key_PageUp;
    if (!up && !down) {
        event->ignore();
        return;
    }
    QModelIndex next = moveCursor(up ? MoveUp : MoveDown, Qt::NoModifier);
    // moveCursor only computes an index, and at either end it returns the current one. Going up
    // from the top then continues at the last selectable row, going down from the bottom at the
    // first.
    if (next == currentIndex() && m_wrapAround) {
        const QModelIndex wrapped = firstSelectable(up);
        if (wrapped.isValid())
            next = wrapped;
    }
    setCurrentIndex(next);
}
