#pragma once

#include "IToolkitGUI.h"
#include "MessageCategories.h"
#include "TransObject.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ErrorMsgDialog;
class QDialog;

// A stand-in main window for dialog tests until the real frame exists: a
// 640 x 480 window at (0, 0), registered as the GUI object for its lifetime,
// that raises messages and progress dialogs as the frame does. Dialogs raised
// without a handle are deleted once finished; handles are guarded, so a
// handle whose dialog is gone is simply not found.
class TestFrame : public QWidget, public IToolkitGUI
{
public:
    TestFrame();
    ~TestFrame() override;

    QRect mainWindowRect() const override { return geometry(); }
    int mainWindowWidth() const override { return width(); }
    int mainWindowHeight() const override { return height(); }

    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool cancelButton,
                                                     bool okButton, QWidget **window) override;
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **window = nullptr) override;
    void showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                         QWidget **handle);
    void incrementProgress(QWidget *handle);
    void setProgressText(QWidget *handle, const QString &text);
    // 0 and 1 accept and delete, 2 deletes, others only unregister.
    void closeDialog(QWidget *handle, int mode);

    // While true, messages show nothing and answer null.
    void setRemoteControlled(bool on) { m_remote = on; }

    ErrorMsgDialog *errorList() const { return m_errorList; }
    bool isRegistered(QWidget *handle) const;

private:
    QDialog *registered(QWidget *handle) const;

    ErrorMsgDialog *m_errorList = nullptr; // child
    QList<QPointer<QDialog>> m_registry;
    bool m_remote = false;
};
