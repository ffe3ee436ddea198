#pragma once

#include "MessageCategories.h"
#include "TransObject.h"
#include "VanuDialog.h"

#include <QHash>
#include <QSharedPointer>

class MsgDialogObserver;
class QListWidgetItem;
class VanuListView;
class VanuTextLabel;

// The one list of fatal errors, errors and warnings: a row per open message,
// newest on top, each acknowledged by the operator with a push. The same text
// raised again finds its row and shares its observer. Shown while it holds
// rows; Escape does not hide it, so no error vanishes unacknowledged.
class ErrorMsgDialog : public VanuDialog
{
    Q_OBJECT

public:
    explicit ErrorMsgDialog(QWidget *parent);
    ~ErrorMsgDialog() override;

    // Logged is false for a text its raiser has written to the log already
    // (the row is shown all the same).
    QSharedPointer<MsgDialogObserver> addMessage(MessageCategories category,
                                                 const QList<TransObject> &texts,
                                                 bool logged = true);

    VanuListView *list() const { return m_list; }

public slots:
    void languageChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void messageClicked(QListWidgetItem *item);

private:
    void showOrHide();

    VanuListView *m_list = nullptr;  // child
    VanuTextLabel *m_hint = nullptr; // child
    QHash<QListWidgetItem *, QSharedPointer<MsgDialogObserver>> m_observers;
};
