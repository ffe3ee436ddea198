/*
 * Asks for one line of comment text: the given comment is put into an editor of CommentLength
 * cells that takes the characters of commentCharset(). Ok sends the editor's text out through the
 * signal commentChanged(QString) and then ends the dialog; Cancel just ends it. Both end in
 * accept(), so the result of exec() does not tell them apart and a caller has to listen to the
 * signal.
 */
#include "HistoryAddCommentDlg.h"

#include "VanuButton.h"
#include "VanuLineEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

const QString &HistoryAddCommentDlg::commentCharset()
{
    static const QString charset =
            QStringLiteral(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#+-=");
    return charset;
}

HistoryAddCommentDlg::HistoryAddCommentDlg(const QString &comment, QWidget *parent)
    : VanuDialog(parent, false, true)
{
    setObjectName(QStringLiteral("HistoryAddCommentDlg"));
    setTitle(QCoreApplication::translate("History", "PleaseTypeComment"));
    auto *grid = new QGridLayout;
    m_commentEdit = new VanuLineEdit(this, CommentLength, commentCharset());
    m_commentEdit->setText(comment);
    m_ok = new VanuButton(VanuButton::BT_Ok, this);
    m_cancel = new VanuButton(VanuButton::BT_Cancel, this);
    grid->addWidget(m_commentEdit, 0, 0);
    grid->addWidget(m_ok, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_cancel, 1, 0, Qt::AlignRight);
    mainLayout()->addLayout(grid);
    // The signal and the slot share one name; qOverload<>() picks the slot, the one without an
    // argument.
    connect(m_ok, &QPushButton::clicked, this, qOverload<>(&HistoryAddCommentDlg::commentChanged));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::accept);
    m_commentEdit->setFocus(Qt::OtherFocusReason);
}

HistoryAddCommentDlg::~HistoryAddCommentDlg() = default;

void HistoryAddCommentDlg::commentChanged()
{
    emit commentChanged(m_commentEdit->text());
    accept();
}
