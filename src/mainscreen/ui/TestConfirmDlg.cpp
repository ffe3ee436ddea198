/*
 * Puts a changed duty cycle or frequency to the operator as a translated question, with a
 * countdown line below it and Ok and Cancel at the bottom. The constructors compose the text and
 * store the values, and build() then makes the widgets. No timer runs here: the countdown line
 * stays empty until setTimeoutTime() is first called.
 */
#include "TestConfirmDlg.h"

#include "MessageCategories.h"
#include "ValueTexts.h"
#include "VanuButton.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The duty-cycle code is also a frequency in mHz, so it fills both fields: 250 makes dutyCycle()
// and frequency() both return 250.
TestConfirmDlg::TestConfirmDlg(int dutyCycle, QWidget *parent)
    : VanuDialog(parent, false, true)
    , m_frequency(dutyCycle)
    , m_dutyCycle(dutyCycle)
{
    build(QCoreApplication::translate("ErrorMessages", "DutyCycleChangedTo")
                  .arg(dutyCycleText(dutyCycle)));
}

TestConfirmDlg::TestConfirmDlg(int frequency, bool notCompliant, QWidget *parent)
    : VanuDialog(parent, false, true)
    , m_frequency(frequency)
    , m_dutyCycle(250)
{
    // The question begins with the new frequency; the compliance note, when asked for, follows on
    // two lines of its own.
    QString text = QCoreApplication::translate("ErrorMessages", "FreqChangedTo")
                           .arg(proposedFrequencyArgument(frequency));
    if (notCompliant) {
        text += QLatin1Char('\n') +
                QCoreApplication::translate("ErrorMessages", "TestNotStandardCompliant") +
                QLatin1Char('\n') +
                QCoreApplication::translate("TanDelta", "ResultEvaluationNotPossible");
    }
    build(text);
}

// Runs once per dialog, from the constructor: text(), countdownText() and setTimeoutTime() use the
// labels made here without a null check.
void TestConfirmDlg::build(const QString &text)
{
    auto *icon = new QLabel(this);
    icon->setPixmap(categoryIcon(MC_Question).toPixmap());
    m_text = new QLabel(text, this);
    m_countdown = new QLabel(this);
    m_countdown->setAlignment(Qt::AlignCenter);

    auto *ok = new VanuButton(VanuButton::BT_Ok, this);
    auto *cancel = new VanuButton(VanuButton::BT_Cancel, this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *right = new QVBoxLayout;
    right->addWidget(m_text);
    right->addWidget(m_countdown);
    right->addLayout(buttons);
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(right);
    mainLayout()->addLayout(row);
    ok->setFocus();
}

QString TestConfirmDlg::text() const
{
    return m_text->text();
}

QString TestConfirmDlg::countdownText() const
{
    return m_countdown->text();
}

void TestConfirmDlg::setTimeoutTime(uint ms)
{
    // The leading :: selects the free function; the plain name would find the member
    // countdownText(), which takes no argument.
    m_countdown->setText(::countdownText(ms));
}
