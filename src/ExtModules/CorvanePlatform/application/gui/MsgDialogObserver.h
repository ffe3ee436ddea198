#pragma once

#include "MessageCategories.h"

#include <QDialog>
#include <QObject>

// Registers "MessageCategories" and "QDialog::DialogCode" for queued
// connections; also done when the program loads.
void registerMessageCategories();

// Tells the raiser of a message how it was closed. Handed out in a shared
// pointer by every message call; lives as long as the longest holder (the
// raiser or the error list's row), independent of the dialog.
class MsgDialogObserver : public QObject
{
    Q_OBJECT

public:
    MsgDialogObserver() = default;

    bool isClosed() const { return m_closed; }
    // QDialog::DialogCode; meaningful once closed.
    int dialogCode() const { return m_code; }

    // Follows the dialog: its finished(int) sets the code, and a dialog
    // destroyed before it was answered closes this observer as Rejected, so
    // nobody waits for an answer that can no longer come.
    void watch(QDialog *dialog);

    // The code at once when closed; else waits in a local event loop (GUI
    // thread; events go on being processed meanwhile).
    int waitForClose();

public slots:
    // Marks closed, stores the code, emits rejected() for 0 or accepted() for
    // 1, then always closedDialog(code). May be called again and emits again.
    void setDialogCode(int code);
    void setDialogCode(QDialog::DialogCode code);

signals:
    void closedDialog(QDialog::DialogCode code);
    void rejected();
    void accepted();

private:
    int m_code = QDialog::Rejected;
    bool m_closed = false;
};

Q_DECLARE_METATYPE(QDialog::DialogCode)
