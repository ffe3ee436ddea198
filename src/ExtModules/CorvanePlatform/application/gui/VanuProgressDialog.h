#pragma once

#include "VanuDialog.h"

class HourGlass;
class QLabel;
class QProgressBar;
class QVBoxLayout;

// A text with a progress bar below it and the hourglass beside it; when a job
// cannot count its steps the bar is hidden and the hourglass turns instead.
class VanuProgressDialog : public VanuDialog
{
    Q_OBJECT

public:
    VanuProgressDialog(QWidget *parent, const QString &text);
    ~VanuProgressDialog() override;

    void setRange(int minimum, int maximum, int step, int value);
    void setProgressBarVisible(bool visible);
    // The first call fixes the dialog's height; later texts keep it.
    void setText(const QString &text);

    QProgressBar *progressBar() const { return m_bar; }
    HourGlass *hourGlass() const { return m_hourGlass; }
    QString text() const;

public slots:
    void increment();
    void decrement();

private:
    QProgressBar *m_bar = nullptr;    // child
    QLabel *m_text = nullptr;         // child
    HourGlass *m_hourGlass = nullptr; // child
    int m_step = 0;
    QVBoxLayout *m_textColumn = nullptr; // owned by the row layout
    bool m_heightFixed = false;
};
