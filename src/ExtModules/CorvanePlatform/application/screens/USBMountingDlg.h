#pragma once

#include <QDialog>

class QLabel;

// The blinking stick picture in the middle of the main window while a USB
// stick is present but not yet mounted. The frame's blink timer drives
// toggle().
class USBMountingDlg : public QDialog
{
    Q_OBJECT
public:
    explicit USBMountingDlg(QWidget *parent);

    QLabel *pictureLabel() const { return m_picture; }

public slots:
    void toggle();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_picture = nullptr;
};
