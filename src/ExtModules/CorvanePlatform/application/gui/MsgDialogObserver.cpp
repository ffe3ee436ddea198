/*
 * Carries a dialog's result to the code that raised the message. A finished dialog, a destroyed
 * one or a direct call ends in setDialogCode(int), which stores the result before it signals, so
 * slots already read the new state.
 */
#include "MsgDialogObserver.h"

#include "MessageCategories.h"

#include <QEventLoop>
#include <QPointer>

void registerMessageCategories()
{
    qRegisterMetaType<MessageCategories>("MessageCategories");
    qRegisterMetaType<QDialog::DialogCode>("QDialog::DialogCode");
}

namespace {
const int s_registered = (registerMessageCategories(), 0);
}

void MsgDialogObserver::watch(QDialog *dialog)
{
    if (!dialog)
        return;
    connect(dialog, &QDialog::finished, this, qOverload<int>(&MsgDialogObserver::setDialogCode));
    QPointer<MsgDialogObserver> self(this);
    connect(dialog, &QObject::destroyed, this, [self] {
        if (self && !self->m_closed)
            self->setDialogCode(QDialog::Rejected);
    });
}

int MsgDialogObserver::waitForClose()
{
    // Without this check the loop would wait for a closedDialog() that has already been emitted.
    if (m_closed)
        return m_code;
    QEventLoop loop;
    connect(this, &MsgDialogObserver::closedDialog, &loop, &QEventLoop::quit);
    loop.exec();
    return m_code;
}

void MsgDialogObserver::setDialogCode(int code)
{
    m_closed = true;
    m_code = code;
    // closedDialog() follows the specific signal, so a waiting loop is told to quit after the
    // rejected() or accepted() slots connected directly have run.
    if (code == QDialog::Rejected)
        emit rejected();
    else if (code == QDialog::Accepted)
        emit accepted();
    emit closedDialog(static_cast<QDialog::DialogCode>(code));
}

void MsgDialogObserver::setDialogCode(QDialog::DialogCode code)
{
    setDialogCode(static_cast<int>(code));
}
