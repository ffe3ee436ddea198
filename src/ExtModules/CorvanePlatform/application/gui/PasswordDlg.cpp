#include "PasswordDlg.h"

#include "FontSizes.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "ICoreGUI.h"
#include "Logging.h"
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
    connect(cancel, &VanuButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    mainLayout()->addWidget(m_prompt);
    mainLayout()->addWidget(m_field);
    mainLayout()->addLayout(buttons);
    m_field->setFocus();
}

QString PasswordDlg::password() const
{
    return m_field->text();
}

bool PasswordDlg::checkPassword(QWidget *parent, const QString &record)
{
    PasswordDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (GlobalFuncs::checkPassword(dialog.password(), record))
        return true;
    if (ICoreGUI *gui = getCoreGUI()) {
        // The handle is released at once: nobody waits for the answer.
        gui->showMessageDlg(
                2, QStringLiteral("ErrorMessages"),
                QString::fromLatin1(QT_TRANSLATE_NOOP("ErrorMessages", "IncorrectPassword")), false,
                true, nullptr);
    } else {
        logRecord(2, "ERR", QStringLiteral("Incorrect password, no GUI object to tell"), -1,
                  "PasswordDlg", "checkPassword");
    }
    return false;
}

QString PasswordDlg::askNewPassword(QWidget *parent)
{
    PasswordDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return GlobalFuncs::makePasswordRecord(dialog.password(), QString());
}
