#pragma once

#include "VanuDialog.h"

class PasswordEdit;
class QLabel;
class VanuButton;

// Asks for a password with the knob-driven editor. The dialog only collects
// the text: the frame hands it to the data model, which alone holds the stored
// records, checks against them and makes new ones (in constant time, by the
// core). The entered text is never logged.
class PasswordDlg : public VanuDialog
{
    Q_OBJECT

public:
    explicit PasswordDlg(QWidget *parent);

    // The line above the field ("Enter the password!" unless replaced).
    void setPrompt(const QString &text);
    QString prompt() const;
    // The field's characters without any blank.
    QString password() const;
    PasswordEdit *field() const { return m_field; }

private:
    QLabel *m_prompt = nullptr;      // child
    PasswordEdit *m_field = nullptr; // child
};
