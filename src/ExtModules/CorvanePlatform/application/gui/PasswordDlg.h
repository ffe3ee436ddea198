#pragma once

#include "VanuDialog.h"

class PasswordEdit;
class QLabel;
class VanuButton;

// Asks for a password with the knob-driven editor and checks it against a
// stored record, or turns it into a new record. The entered text is never
// logged; records are made and compared (in constant time) by the core.
class PasswordDlg : public VanuDialog
{
    Q_OBJECT

public:
    explicit PasswordDlg(QWidget *parent);

    // The field's text without leading and trailing blanks.
    QString password() const;
    PasswordEdit *field() const { return m_field; }

    // True when the dialog was accepted and the password matches the record;
    // a mismatch raises "IncorrectPassword" through the GUI object.
    static bool checkPassword(QWidget *parent, const QString &record);
    // A new record with a fresh salt; a null text when cancelled.
    static QString askNewPassword(QWidget *parent);

private:
    QLabel *m_prompt = nullptr;      // child
    PasswordEdit *m_field = nullptr; // child
};
