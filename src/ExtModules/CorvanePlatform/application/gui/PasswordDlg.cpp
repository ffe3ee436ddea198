/*
 * Builds a modest form of prompt, password field, OK and Cancel, and gives the caller the entered
 * text with its blanks removed.
 */
#include "PasswordDlg.h"

#include "FontSizes.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PasswordDlg::PasswordDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    m_prompt = new QLabel(QCoreApplication::translate("Dialog", "EnterPassword") + QLatin1Char('!'),
                          this);
    m_prompt->setWordWrap(true);
    FontSizes::setFont(3, m_prompt);
    m_field = new PasswordEdit(this, 8, true);
    FontSizes::setFont(3, m_field);
    auto *ok = new VanuButton(VanuButton::BT_Ok, this);
    auto *cancel = new VanuButton(VanuButton::BT_Cancel, this);
    connect(ok, &VanuButton::clicked, this, &QDialog::accept);
    // Cancel sends a close event instead of calling reject() directly, so it takes the same path
    // as closing the window.
    connect(cancel, &VanuButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    mainLayout()->addWidget(m_prompt);
    mainLayout()->addWidget(m_field);
    mainLayout()->addLayout(buttons);
    // Entry can start at once, without first moving the focus to the field.
    m_field->setFocus();
}

void PasswordDlg::setPrompt(const QString &text)
{
    m_prompt->setText(text);
}

QString PasswordDlg::prompt() const
{
    return m_prompt->text();
}

// Cells holding "12 4" give "124", so the caller cannot tell where the empty cells were.
QString PasswordDlg::password() const
{
    // A blank is an empty cell, never a character of the password: a cell
    // confirmed blank in the middle must not change what was typed.
    return m_field->cells().remove(QLatin1Char(' '));
}
