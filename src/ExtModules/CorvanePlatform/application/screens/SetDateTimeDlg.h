#pragma once

#include "VanuDialog.h"

class DateEdit;
class TimeEdit;
class VanuButton;

// Sets the device clock: a date and a running time edited with the knob. OK
// writes the time, then the date, into the system clock and the real-time
// clock and closes; a failed write is logged and announced (the opener shows
// it), and the dialog closes all the same. Cancel closes without writing.
class SetDateTimeDlg : public VanuDialog
{
    Q_OBJECT

public:
    // timeTickMs: the running time's interval (1000 on the device).
    explicit SetDateTimeDlg(QWidget *parent, int timeTickMs = 1000);
    ~SetDateTimeDlg() override;

    DateEdit *dateEdit() const { return m_pDateEdit; }
    TimeEdit *timeEdit() const { return m_pTimeEdit; }
    VanuButton *okButton() const { return m_pOkButton; }
    VanuButton *cancelButton() const { return m_pCancelButton; }

signals:
    // Both clocks were written.
    void dateTimeChanged();
    // A clock could not be written.
    void dateTimeNotSet();

private slots:
    void updateDateTime();

protected:
    // The two writes, each true when the real-time clock was set; the time
    // is always written first.
    virtual bool writeTime();
    virtual bool writeDate();

private:
    DateEdit *m_pDateEdit = nullptr;       // child
    TimeEdit *m_pTimeEdit = nullptr;       // child
    VanuButton *m_pOkButton = nullptr;     // child
    VanuButton *m_pCancelButton = nullptr; // child
};
