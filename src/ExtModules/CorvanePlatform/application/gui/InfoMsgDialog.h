#pragma once

#include "MessageCategories.h"
#include "TransObject.h"
#include "VanuDialog.h"

class QLabel;
class VanuButton;

// A message of its own for every category but the error list's: picture,
// word-wrapped text, and Ok/Cancel (Yes/No for a question) as asked for.
// Closes through accept() (Ok, Yes) or reject() (Cancel, No, Escape). The
// caller shows it; once finished it may be deleted (its observer keeps the
// answer).
class InfoMsgDialog : public VanuDialog
{
    Q_OBJECT

public:
    InfoMsgDialog(QWidget *parent, MessageCategories category, const QList<TransObject> &texts,
                  bool cancelButton, bool okButton);

    QString text() const;
    VanuButton *okButton() const { return m_ok; }
    VanuButton *cancelButton() const { return m_cancel; }

private:
    QLabel *m_text = nullptr;       // child
    VanuButton *m_ok = nullptr;     // child; null when not asked for
    VanuButton *m_cancel = nullptr; // child; null when not asked for
};
