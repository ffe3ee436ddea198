/*
 * Dresses a table view for knob use and turns key presses into row steps. A push leaves through
 * activated() with the current index; step keys become a cursor action for moveCursor(), whose
 * result becomes both the current index and the selected row. QTableView's own key handling is not
 * called.
 */
#include "VanuTableView.h"

#include "KnobKeys.h"
#include "VanuListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

VanuTableView::VanuTableView(QWidget *parent)
    : QTableView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Highlight, QBrush(Qt::color0));
    pal.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(Qt::black));
    setPalette(pal);
    verticalScrollBar()->setStyleSheet(VanuListView::scrollBarStyleSheet());
}

VanuTableView::~VanuTableView() = default;

void VanuTableView::keyPressEvent(QKeyEvent *event)
{
    if (KnobKeys::isRepeatedPush(event))
        return; // swallowed: a held knob activates nothing
    if (KnobKeys::isPushKey(event)) {
        emit activated(currentIndex());
        return;
    }
    const int key = event->key();
    CursorAction action;
    // The knob's forward step (PageUp) is the next row, as in every list.
    if (key == Qt::Key_Right || key == Qt::Key_PageUp)
        action = MoveDown;
    else if (key == Qt::Key_Left || key == Qt::Key_PageDown)
        action = MoveUp;
    else {
        // Ignoring the event is what lets Qt offer it to the parent widget.
        event->ignore();
        return;
    }
    // An empty model gives an invalid index and nothing changes; at the last row, MoveDown returns
    // the same row.
    const QModelIndex next = moveCursor(action, Qt::NoModifier);
    if (next.isValid()) {
        setCurrentIndex(next);
        selectRow(next.row());
    }
}
