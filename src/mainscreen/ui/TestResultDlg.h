#pragma once

#include "TestResultInfo.h"
#include "VanuDialog.h"

#include <QTimer>

// The result of a test: the result text with its category picture, the cable
// values of a failed load detection, the fault time and voltage, and on
// request the HV unit's state word and source status. Ok (or the optional
// time-out) accepts; the dialog deletes itself on close.
class TestResultDlg : public VanuDialog
{
public:
    TestResultDlg(QWidget *parent, const stTestResultInfo &info);

    // Shows the dialog (modeless); with ms > 0 it accepts itself after ms.
    void showTimed(int ms);

    QTimer *closeTimer() { return &m_timer; }

private:
    QTimer m_timer; // no parent: a member
};
