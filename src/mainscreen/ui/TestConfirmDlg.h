#pragma once

#include "VanuDialog.h"

class QLabel;

// Asks the operator to accept a test parameter that the load detection
// changed (a duty cycle or a frequency), with a countdown: accepted() on Ok,
// rejected() on Cancel. Ok has the focus.
class TestConfirmDlg : public VanuDialog
{
    Q_OBJECT

public:
    // A new duty cycle (its code, the duty-cycle frequency in mHz).
    TestConfirmDlg(int dutyCycle, QWidget *parent);
    // A new frequency in mHz; notCompliant adds that the test is not standard
    // compliant and cannot be evaluated.
    TestConfirmDlg(int frequency, bool notCompliant, QWidget *parent);

    int dutyCycle() const { return m_dutyCycle; }
    int frequency() const { return m_frequency; }
    QString text() const;
    QString countdownText() const;

public slots:
    void setTimeoutTime(uint ms);

private:
    void build(const QString &text);

    int m_frequency = 0;
    int m_dutyCycle = 0;
    QLabel *m_text = nullptr;      // child
    QLabel *m_countdown = nullptr; // child
};
