#pragma once

#include "VanuDialog.h"

class VanuButton;
class VanuLineEdit;

// The comment of a stored test, edited with the knob in a 30-cell editor.
// Ok hands the comment on (blanks at both ends removed); Cancel changes
// nothing.
class HistoryAddCommentDlg : public VanuDialog
{
    Q_OBJECT

public:
    static constexpr int CommentLength = 30;
    // No "/" or ".": the comment lands in the result file and in names.
    static const QString &commentCharset();

    HistoryAddCommentDlg(const QString &comment, QWidget *parent);
    ~HistoryAddCommentDlg() override;

    VanuLineEdit *editor() const { return m_commentEdit; }
    VanuButton *okButton() const { return m_ok; }
    VanuButton *cancelButton() const { return m_cancel; }

signals:
    void commentChanged(QString comment);

private slots:
    void commentChanged();

private:
    VanuLineEdit *m_commentEdit = nullptr; // child
    VanuButton *m_ok = nullptr;
    VanuButton *m_cancel = nullptr;
};
