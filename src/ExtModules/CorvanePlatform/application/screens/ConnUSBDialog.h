#pragma once

#include "DataModelBase.h"
#include "VanuDialog.h"

class QGridLayout;
class QLabel;

// Waits, modally, for a USB stick: accepted as soon as the data model reports
// the stick mounted (seen by a check every checkIntervalMs), rejected by
// Cancel. The opener forwards changes of the stick's state while it runs.
class ConnUSBDialog : public VanuDialog
{
public:
    ConnUSBDialog(QWidget *parent, const QString &prompt, int checkIntervalMs = 1000);
    ~ConnUSBDialog() override;

    // Only "none" -> "present, not yet mounted" changes the prompt, to the
    // found text; the dialog never shrinks.
    void USBStateChanged(eUSBState oldState, eUSBState newState);
    QString promptText() const;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The room the prompt needs, its width held within the panel.
    QSize textRoom() const;
    void reserveTextRoom(const QSize &atLeast);

    int m_timerId = 0;
    int m_maxTextWidth = 0;               // 0: no bound (no panel known)
    QLabel *m_pTextLabel = nullptr;       // child
    QGridLayout *m_pGridLayout = nullptr; // owned by the main layout
};
