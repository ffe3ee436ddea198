/*
 * Builds a dialog with a title row at the top of its main layout, and places it against its parent
 * according to its side. Each show computes the geometry afresh from the parent's current
 * rectangle. Key presses pass through canClose() first, then either accept the dialog, are
 * ignored, or go on to VanuDialog.
 */
#include "SideDialog.h"

#include "FontSizes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

SideDialog::SideDialog(QWidget *parent, int side)
    : VanuDialog(parent, false, false)
    , m_side(side)
{
    m_titleBar = new QHBoxLayout;
    m_sideTitle = new QLabel(this);
    m_sideTitle->setContentsMargins(3, 5, 5, 0);
    FontSizes::setFont(1, m_sideTitle);
    m_sideTitle->setAlignment(Qt::AlignVCenter);
    m_titleBar->addWidget(m_sideTitle, 5, Qt::AlignTop);
    mainLayout()->addLayout(m_titleBar, 0);
}

void SideDialog::setTitle(const QString &text)
{
    m_sideTitle->setText(text);
}

QString SideDialog::title() const
{
    return m_sideTitle->text();
}

bool SideDialog::canClose(QKeyEvent *)
{
    return true;
}

void SideDialog::addTitlePixmap(const QPixmap &pixmap, bool left)
{
    auto *picture = new QLabel(this);
    picture->setPixmap(pixmap);
    // With the title at index 0, a left picture takes index 0 and pushes the title to 1, while a
    // right one goes to index 1. A later picture therefore lands between the title and the earlier
    // ones on that side.
    const int titleAt = m_titleBar->indexOf(m_sideTitle);
    m_titleBar->insertWidget(left ? titleAt : titleAt + 1, picture, 0, Qt::AlignVCenter);
    // The title keeps its stretch and leans left once pictures surround it.
    m_titleBar->setAlignment(m_sideTitle, Qt::AlignLeft | Qt::AlignTop);
}

void SideDialog::setTitlePixmap(const QPixmap &pixmap)
{
    // takeAt() hands over the layout item but not its widget, so both need deleting; the title
    // label is spared because it is added again below.
    while (QLayoutItem *item = m_titleBar->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget && widget != m_sideTitle)
            widget->deleteLater();
        delete item;
    }
    m_titleBar->addWidget(m_sideTitle, 5, Qt::AlignLeft | Qt::AlignTop);
    addTitlePixmap(pixmap, true);
}

bool SideDialog::isCloseKey(int key) const
{
    // A side outside 0..3 has no close keys: the dialog never closes itself.
    if (m_side == Top || m_side == Bottom)
        return key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down;
    if (m_side == Left || m_side == Right)
        return key == Qt::Key_Escape || key == Qt::Key_Left || key == Qt::Key_Right;
    return false;
}

void SideDialog::keyPressEvent(QKeyEvent *event)
{
    // Asked before the key is checked, so an override also sees keys that cannot close the dialog.
    const bool allowed = canClose(event);
    if (isCloseKey(event->key()) && allowed) {
        accept();
        return;
    }
    // A side dialog is never rejected by Escape.
    if (event->key() == Qt::Key_Escape) {
        // Reached when canClose() refused or the side has no close keys; passing Escape on would
        // let the base dialog reject. A refused arrow key does go on to the base.
        event->ignore();
        return;
    }
    VanuDialog::keyPressEvent(event);
}

void SideDialog::showEvent(QShowEvent *event)
{
    VanuDialog::showEvent(event);
    const QRect parent = parentWidget() ? parentWidget()->geometry() : QRect();
    const int w = width();
    const int h = height();
    // For a parent 600 pixels high, a left or right dialog gets 480 and starts 60 below the
    // parent's top.
    const int h2 = int(parent.height() * 0.8);
    // Without a parent the rectangle is empty, so -1 selects the default placement at the origin.
    switch (parentWidget() ? m_side : -1) {
    case Top:
        setGeometry(parent.left(), parent.top(), w, parent.height());
        break;
    case Bottom:
        setGeometry(parent.left(), parent.top() + parent.height() - 1 - h, w, h);
        break;
    case Left:
    case Right:
        setFixedHeight(h2);
        setGeometry(m_side == Left ? parent.left() : parent.left() + parent.width() - w,
                    parent.top() + (parent.height() - h2) / 2, w, h2);
        break;
    default:
        setGeometry(0, 0, w, h);
        break;
    }
}
