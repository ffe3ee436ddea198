/*
 * Shows one wizard step at a time and hands the operator's entries to the data model's Wizard.
 * Showing the dialog resets that model and moves it to a step; from then on the buttons lead to
 * doBack, doNext or save. doNext gives the entry to setAnswer, lets the model advance and has
 * loadQuestion redraw the widgets from the model. Once the model runs past its last step, or on
 * Close, save closes the dialog and passes the wizard to the data model, at most once per showing.
 */
#include "WizardDialog.h"

#include "DataModelBase.h"
#include "FontSizes.h"
#include "IToolkitGUI.h"
#include "MessageCategories.h"
#include "TransObject.h"
#include "VanuButton.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "Wizard.h"

#include <QGridLayout>
#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtDebug>

WizardDialog::WizardDialog(QWidget *parent)
    : VanuDialog(parent, true, true)
    , m_question(new VanuLabel(this))
    , m_hint(new VanuLabel(this))
    , m_answer(new VanuLineEdit(this, 10, QString()))
    , m_progress(new QProgressBar(this))
    , m_back(new VanuButton(VanuButton::BT_Back, this))
    , m_next(new VanuButton(VanuButton::BT_Next, this))
    , m_close(new VanuButton(VanuButton::BT_Close, this))
    , m_yes(new VanuButton(VanuButton::BT_Yes, this))
    , m_no(new VanuButton(VanuButton::BT_No, this))
{
    setObjectName(QStringLiteral("WizardDialog"));
    m_question->setObjectName(QStringLiteral("question"));
    m_hint->setObjectName(QStringLiteral("hint"));
    m_answer->setObjectName(QStringLiteral("answer"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_back->setObjectName(QStringLiteral("back"));
    m_next->setObjectName(QStringLiteral("next"));
    m_close->setObjectName(QStringLiteral("close"));
    m_yes->setObjectName(QStringLiteral("yes"));
    m_no->setObjectName(QStringLiteral("no"));
    // The base dialog keeps its own layout (it holds the title line); the
    // grid goes into it.
    auto *grid = new QGridLayout;
    grid->setContentsMargins(5, 5, 5, 5);
    mainLayout()->addLayout(grid);

    // The question and the hint come from a file on the stick: shown as the
    // words they are, never as markup (an image tag would be read from the
    // device's own files).
    m_question->setTextFormat(Qt::PlainText);
    m_hint->setTextFormat(Qt::PlainText);
    m_question->setText(QStringLiteral("Frage"));
    m_question->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_question->setWordWrap(true);
    m_hint->setText(QStringLiteral("Hinweis"));
    m_hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_hint->setBackgroundColor(QColor(0, 0, 0, 0));
    m_hint->setWordWrap(true);
    FontSizes::setFont(1, m_hint);
    m_answer->setLength(10);
    m_answer->setCharsetType(1);
    FontSizes::setFont(4, m_answer);
    m_yes->setCheckable(true);
    m_no->setCheckable(true);
    m_progress->setMaximum(0);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(QStringLiteral(
            "QProgressBar { border: 2px solid gray; padding: 2px; border-radius: 5px; }"
            "QProgressBar::chunk { background-color: #5a72ba; border-radius: 5px; }"));

    grid->addWidget(m_question, 0, 0, 1, 4);
    grid->addWidget(m_hint, 1, 0, 1, 4);
    // The editor shares row 2 with Yes and No, and Close shares the last cell of row 3 with Next.
    // loadQuestion must therefore keep the visibility of these widgets in step, or they would lie
    // on top of each other.
    grid->addWidget(m_answer, 2, 0, 1, 4);
    grid->addWidget(m_yes, 2, 0, 1, 2);
    grid->addWidget(m_no, 2, 2, 1, 2);
    grid->addWidget(m_back, 3, 0, 1, 1);
    grid->addWidget(m_progress, 3, 1, 1, 2);
    grid->addWidget(m_close, 3, 3, 1, 1);
    grid->addWidget(m_next, 3, 3, 1, 1);

    setGeometry(32, 48, 576, 384);

    connect(m_back, &VanuButton::clicked, this, &WizardDialog::doBack);
    // doNext is overloaded, so the variant without an argument is named here. A checked state
    // passed on to doNext(bool) would be taken as skip and would bypass setAnswer.
    connect(m_next, &VanuButton::clicked, this, qOverload<>(&WizardDialog::doNext));
    connect(m_yes, &VanuButton::clicked, this, qOverload<>(&WizardDialog::doNext));
    connect(m_no, &VanuButton::clicked, this, qOverload<>(&WizardDialog::doNext));
    connect(m_close, &VanuButton::clicked, this, &WizardDialog::save);
}

void WizardDialog::showEvent(QShowEvent *event)
{
    DataModelBase *model = getDataModel();
    // The cast gives null for a model that is no Wizard; that case is handled like a missing or
    // empty one.
    m_wizard = model ? dynamic_cast<Wizard *>(model->getWizard()) : nullptr;
    m_handedOver = false;
    if (!m_wizard || m_wizard->isEmpty()) {
        // Nothing to ask: said once the dialog has come up, then closed.
        m_wizard = nullptr;
        // Queued, so that the close runs from the event loop and not in the middle of the show
        // event.
        QMetaObject::invokeMethod(this, &WizardDialog::closeUnavailable, Qt::QueuedConnection);
    } else {
        // The reset has to come before the move: doNext(true) advances without reading the editor,
        // which holds no answer to this run yet.
        m_wizard->reset();
        doNext(true);
    }
    VanuDialog::showEvent(event);
}

void WizardDialog::closeUnavailable()
{
    close();
    if (IToolkitGUI *gui = toolkitGUI("WizardDialog", "showEvent")) {
        gui->showMessageDlg(MC_Info,
                            {TransObject(QStringLiteral("ErrorMessages"),
                                         QStringLiteral("WizardNotAvailable"))},
                            false, true);
    }
}

bool WizardDialog::doBack()
{
    if (!m_wizard || !m_wizard->back())
        return false;
    return loadQuestion();
}

bool WizardDialog::doNext()
{
    return doNext(false);
}

// With skip the model advances without an answer being set. The result is true only when a
// question was loaded; it is false for a refused answer and also after the last step, when save
// has run.
bool WizardDialog::doNext(bool skip)
{
    if (!m_wizard)
        return false;
    if (!skip) {
        QString text = m_answer->text().trimmed();
        // The slot without an argument calls this one directly, so sender() is still the clicked
        // button. Next is hidden on a yes/no step, which leaves No as the other source.
        if (m_wizard->questionType() == WizardQuestion::YesNo)
            text = sender() == m_yes ? QStringLiteral("1") : QStringLiteral("0");
        if (!m_wizard->setAnswer(text)) {
            showRefused();
            return false;
        }
    }
    // A failed move with the position still below count leaves the dialog on the step it shows.
    if (!m_wizard->next()) {
        // Past the last step: the answers are complete.
        if (m_wizard->position() >= m_wizard->count())
            save();
        return false;
    }
    return loadQuestion();
}

void WizardDialog::showRefused()
{
    m_hint->setBackgroundColor(refusedHintColor());
    if (m_wizard && m_wizard->questionType() == WizardQuestion::YesNo) {
        // Only yes can be refused (by the range): show the step's state again.
        loadQuestion();
        // loadQuestion has just made the hint's background transparent, so the colour is set a
        // second time.
        m_hint->setBackgroundColor(refusedHintColor());
    }
    update();
}

// Fills all widgets from the model's current step and clears the refusal colour. Off a step it
// changes nothing and still returns true.
bool WizardDialog::loadQuestion()
{
    if (!m_wizard || !m_wizard->isValidPosition())
        return true;
    m_question->setText(m_wizard->questionText());
    QString hint = m_wizard->hintText();
    // The range goes on a line of its own below the hint: the hint "Adresse" with the range 1 to
    // 247 is followed by "Min: 1   Max: 247". Without a hint the range stands alone.
    if (m_wizard->hasInterval()) {
        const QPair<qint32, qint32> range = m_wizard->interval();
        if (!hint.isEmpty())
            hint += QLatin1Char('\n');
        hint += QStringLiteral("Min: %1   Max: %2").arg(range.first).arg(range.second);
    }
    m_hint->setText(hint);
    m_hint->setBackgroundColor(QColor(0, 0, 0, 0));

    const bool integer = m_wizard->questionType() != WizardQuestion::YesNo;
    const QString answer = m_wizard->answerText();
    if (integer) {
        m_answer->setText(answer);
    } else {
        m_yes->setChecked(answer == QLatin1String("1"));
        m_no->setChecked(answer == QLatin1String("0"));
    }
    // The bar shows the steps before this one out of those before and after it: with 3 before and
    // 4 after it stands at 3 of 7.
    m_progress->setMaximum(m_wizard->stepsAfter() + m_wizard->stepsBefore());
    m_progress->setValue(m_wizard->stepsBefore());
    m_back->setVisible(m_wizard->hasStepsBefore());
    m_answer->setVisible(integer);
    m_yes->setVisible(!integer);
    m_no->setVisible(!integer);
    if (!integer) {
        m_close->hide();
        m_next->hide();
        // An answer text of "0" is not enough to put the focus on No, since a yes/no step without
        // answer and default reads "0" as well. Only a step with a default gets it; otherwise Yes
        // has the focus.
        if (m_wizard->hasDefault() && answer == QLatin1String("0"))
            m_no->setFocus();
        else
            m_yes->setFocus();
    } else {
        m_next->setVisible(m_wizard->hasStepsAfter());
        // isVisibleTo tells whether Next would show together with the dialog, so the result does
        // not depend on the dialog being on screen already. Just one of the two buttons is offered
        // on a number step.
        m_close->setVisible(!m_next->isVisibleTo(this));
        if (m_wizard->hasDefault())
            m_next->setFocus();
        else
            m_answer->setFocus();
    }
    update();
    return true;
}

void WizardDialog::save()
{
    // Set before close() below and cleared in showEvent, so a second call during the same showing
    // hands nothing over again.
    if (m_handedOver)
        return;
    // When doNext calls save, sender() is not the Close button, so an answer already given there
    // is not set twice.
    if (m_wizard && m_wizard->isValidPosition() &&
        m_wizard->questionType() != WizardQuestion::YesNo && sender() == m_close) {
        // The value standing in the editor is the operator's last answer.
        const QString text = m_answer->text().trimmed();
        if (!text.isEmpty()) {
            // A refused value keeps the dialog open and nothing is handed over. An empty editor
            // skips this block and goes straight to closing.
            if (!m_wizard->setAnswer(text)) {
                showRefused();
                return;
            }
            // The result is not needed: the dialog closes whether or not another step follows.
            m_wizard->next();
        }
    }
    m_handedOver = true;
    close();
    if (m_wizard) {
        if (DataModelBase *model = getDataModel())
            model->saveWizardToConfiguration(m_wizard);
    }
}
