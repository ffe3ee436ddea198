#include "ErrorMsgDialog.h"

#include "FontSizes.h"
#include "KeyboardFocus.h"
#include "MessageTexts.h"
#include "MsgDialogObserver.h"
#include "TVanu_ListItem.h"
#include "VanuImage.h"
#include "VanuListView.h"
#include "VanuTextLabel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

ErrorMsgDialog::ErrorMsgDialog(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    m_list = new VanuListView(this, 1);
    mainLayout()->addWidget(m_list);
    m_hint = new VanuTextLabel(this);
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setText(QCoreApplication::translate("Dialog", "ClickToAccept"), true);
    mainLayout()->addWidget(m_hint);
    FontSizes::setFont(2, m_list);
    FontSizes::setFont(2, m_hint);

    connect(m_list, &QListWidget::itemActivated, this, &ErrorMsgDialog::messageClicked);
    setFocusProxy(m_list);
    setModal(true);
    KeyboardFocus::setNotice(this);
    hide();
}

ErrorMsgDialog::~ErrorMsgDialog() = default;

QSharedPointer<MsgDialogObserver> ErrorMsgDialog::addMessage(MessageCategories category,
                                                             const QList<TransObject> &texts,
                                                             bool logged)
{
    const MessageTexts joined = joinMessageTexts(texts, false);
    if (logged)
        logMessageCategory(category, joined.logged, "ErrorMsgDialog", "addMessage");

    const QList<QListWidgetItem *> found = m_list->findItems(joined.shown, Qt::MatchExactly);
    QListWidgetItem *row = found.isEmpty() ? nullptr : found.first();
    if (!row) {
        row = new TVanu_ListItem(joined.shown, nullptr, 0);
        row->setIcon(categoryIcon(category).toIcon());
        m_list->insertItem(0, row);
        m_list->setCurrentItem(row);
        m_observers.insert(row, QSharedPointer<MsgDialogObserver>(new MsgDialogObserver));
        showOrHide();
    }
    return m_observers.value(row);
}

void ErrorMsgDialog::messageClicked(QListWidgetItem *item)
{
    if (!m_list->removeItem(item))
        return;
    const QSharedPointer<MsgDialogObserver> observer = m_observers.take(item);
    delete item;
    if (observer)
        observer->setDialogCode(QDialog::Accepted);
    showOrHide();
}

void ErrorMsgDialog::showOrHide()
{
    // The size first: a window manager places the window as it is mapped,
    // and a later change may come too late for it, leaving the notice at
    // the size it had before (its texts cut). Its place is on the window,
    // wherever the window is on the screen.
    const QPoint origin =
            parentWidget() ? parentWidget()->window()->geometry().topLeft() : QPoint();
    setGeometry(QRect(origin + QPoint(32, 48), QSize(576, 384)));
    setVisible(m_list->count() > 0);
}

void ErrorMsgDialog::languageChanged()
{
    m_hint->setText(QCoreApplication::translate("Dialog", "ClickToAccept"), false);
}

void ErrorMsgDialog::keyPressEvent(QKeyEvent *event)
{
    // Only acknowledging a row closes a message: Escape would hide the list
    // with its rows unanswered and their raisers waiting.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    VanuDialog::keyPressEvent(event);
}
