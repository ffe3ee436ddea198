#pragma once

#include "AppState.h"
#include "VanuDialog.h"

class QLabel;
class VanuButton;

// Shown while a test is prepared: the step the test set waits for, the
// countdown of the state's time-out, the HV-on pictures while the operator has
// to press HV on, and Cancel (rejected()). Never accepts itself; one instance
// serves every test (not deleted on close). Sized from the parent: 8/10 of its
// width, 2/10 of it high, centred (512 x 128 at (63, 175) on the 640 x 480
// screen).
class TestPrepareDlg : public VanuDialog
{
    Q_OBJECT

public:
    explicit TestPrepareDlg(QWidget *parent);

    void setState(eAppState state);

    QString statusText() const;
    QString countdownText() const;
    bool hvOnPicturesVisible() const;

public slots:
    void languageChanged();
    void setTimeoutMs(uint ms);

protected:
    // The place computed from the parent wins over the base's centring (which
    // would round the other way by one pixel).
    void showEvent(QShowEvent *event) override;

private:
    QRect m_geometry; // from the parent at construction; empty without one

    QLabel *m_status = nullptr;    // child
    QLabel *m_countdown = nullptr; // child
    QLabel *m_hvOnLeft = nullptr;  // child
    QLabel *m_hvOnRight = nullptr; // child
    VanuButton *m_cancel = nullptr;
};
