#pragma once

#include "VanuDialog.h"

class QProgressBar;
class VanuButton;
class VanuLabel;
class VanuLineEdit;
class Wizard;

// The configuration wizard, one step at a time: question, hint with the
// allowed range, a number editor or Yes/No, progress, Back/Next/Close. The
// answers go to the data model's configuration on Close or at the wizard's
// end. Modal, deletes itself when closed; GUI thread only.
class WizardDialog : public VanuDialog
{
    Q_OBJECT
public:
    explicit WizardDialog(QWidget *parent);

    // Amber behind the hint while a refused answer stands in the editor.
    static QColor refusedHintColor() { return QColor(0xff, 0xbf, 0x00); }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    bool doBack();
    bool doNext(bool skip);
    bool doNext();
    bool loadQuestion();
    void save();
    void closeUnavailable();

private:
    // Refused entry: the dialog stays on the step with the entry shown.
    void showRefused();

    VanuLabel *m_question = nullptr;
    VanuLabel *m_hint = nullptr;
    VanuLineEdit *m_answer = nullptr;
    QProgressBar *m_progress = nullptr;
    VanuButton *m_back = nullptr;
    VanuButton *m_next = nullptr;
    VanuButton *m_close = nullptr;
    VanuButton *m_yes = nullptr;
    VanuButton *m_no = nullptr;
    Wizard *m_wizard = nullptr; // the data model's; not owned
    bool m_handedOver = false;
};
