/*
 * Raises message and progress dialogs on a fixed-size window that serves as the core GUI object.
 * Messages are routed by category, either to one shared error list or to a modal dialog of their
 * own with an observer. Dialogs handed out through a handle go into a registry, and the later
 * calls on a handle look it up there before they touch the dialog.
 */
#include "TestFrame.h"

#include "ErrorMsgDialog.h"
#include "GlobalInstances.h"
#include "InfoMsgDialog.h"
#include "Logging.h"
#include "MsgDialogObserver.h"
#include "VanuProgressDialog.h"

#include <QCoreApplication>

TestFrame::TestFrame()
{
    // Frameless, so that the window's geometry is the screen's, as on the device.
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(640, 480);
    move(0, 0);
    m_errorList = new ErrorMsgDialog(this);
    setCoreGUI(this);
}

TestFrame::~TestFrame()
{
    // Another object may have been registered since; only this frame's own registration is
    // withdrawn.
    if (getCoreGUI() == this)
        setCoreGUI(nullptr);
}

QSharedPointer<MsgDialogObserver> TestFrame::showMessageDlg(int category, const QString &context,
                                                            const QString &key, bool cancelButton,
                                                            bool okButton, QWidget **window)
{
    return showMessageDlg(static_cast<MessageCategories>(category), {TransObject(context, key)},
                          cancelButton, okButton, window);
}

QSharedPointer<MsgDialogObserver> TestFrame::showMessageDlg(MessageCategories category,
                                                            const QList<TransObject> &texts,
                                                            bool cancelButton, bool okButton,
                                                            QWidget **window)
{
    // The null observer comes back before *window is written, so a caller's handle keeps the value
    // it had.
    if (m_remote)
        return {};
    // Relies on the enum order: the categories from MC_Fatal through MC_Warning go to the shared
    // error list. No separate dialog is made for them, so *window stays unwritten here too.
    if (category >= MC_Fatal && category <= MC_Warning) {
        if (cancelButton || !okButton) {
            logRecord(
                    LL_Warning, "WARN",
                    QStringLiteral("!!! ATM only a OkButton will be created for errormessages !!!"),
                    -1, "TestFrame", "showMessageDlg");
        }
        return m_errorList->addMessage(category, texts);
    }
    auto *dialog = new InfoMsgDialog(this, category, texts, cancelButton, okButton);
    // The observer is destroyed through deleteLater, so dropping the last reference inside one of
    // its own signals does not delete it while it is still running.
    QSharedPointer<MsgDialogObserver> observer(new MsgDialogObserver, &QObject::deleteLater);
    observer->watch(dialog);
    if (window) {
        *window = dialog;
        m_registry << dialog;
    } else {
        // Nobody can close it but the operator: it goes once answered.
        QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    }
    // Modal but shown with show(), not exec(): the call returns at once and the answer arrives
    // through the observer.
    dialog->setModal(true);
    dialog->show();
    QCoreApplication::processEvents();
    return observer;
}

void TestFrame::showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                                QWidget **handle)
{
    auto *dialog = new VanuProgressDialog(this, text);
    dialog->setRange(minimum, maximum, step, value);
    // A maximum of 0 or 1 hides the bar and leaves the text; from 2 on it is shown.
    dialog->setProgressBarVisible(maximum > 1);
    dialog->setModal(true);
    if (handle)
        *handle = dialog;
    // Registered even when no handle was asked for.
    m_registry << dialog;
    dialog->show();
    QCoreApplication::processEvents();
}

QDialog *TestFrame::registered(QWidget *handle) const
{
    if (!handle)
        return nullptr;
    // The handle is only compared, never dereferenced, so a pointer to a deleted dialog is
    // harmless: its QPointer has turned null and is skipped.
    for (const QPointer<QDialog> &dialog : m_registry) {
        if (dialog && dialog.data() == handle)
            return dialog.data();
    }
    return nullptr;
}

bool TestFrame::isRegistered(QWidget *handle) const
{
    return registered(handle) != nullptr;
}

void TestFrame::incrementProgress(QWidget *handle)
{
    // The cast gives null for an unknown handle and for a message dialog alike, so both are
    // ignored.
    if (auto *progress = qobject_cast<VanuProgressDialog *>(registered(handle)))
        progress->increment();
}

void TestFrame::setProgressText(QWidget *handle, const QString &text)
{
    if (auto *progress = qobject_cast<VanuProgressDialog *>(registered(handle)))
        progress->setText(text);
}

void TestFrame::closeDialog(QWidget *handle, int mode)
{
    QDialog *dialog = registered(handle);
    if (!dialog)
        return;
    // Unregistered before accept(), so code that runs on the dialog's signals no longer finds the
    // handle.
    m_registry.removeAll(QPointer<QDialog>(dialog));
    if (mode == 0 || mode == 1) {
        dialog->accept();
        delete dialog;
    } else if (mode == 2) {
        delete dialog;
    }
}
