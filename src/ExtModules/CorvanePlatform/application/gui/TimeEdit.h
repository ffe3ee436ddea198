#pragma once

#include <QTime>
#include <QWidget>

// Edits a time of day as hours, minutes and seconds while the time keeps
// running: the knob changes the current part (no carry), a push moves to the
// next part and, after the last, to the next widget. updateSystemTime() sets
// the clocks to today's date at the edited time.
class TimeEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QTime time READ time WRITE setTime)

public:
    enum EditedParts {
        EP_None = -1,
        EP_Hour = 0,
        EP_Minute = 1,
        EP_Second = 2,
        numEditedParts = 3
    };
    Q_ENUM(EditedParts)

    // tickMs: the running clock's interval (1000 on the device).
    explicit TimeEdit(QWidget *parent, int tickMs = 1000);
    ~TimeEdit() override;

    QTime time() const { return m_time; }
    int currentPart() const { return m_currentPart; }

    QSize sizeHint() const override;

public slots:
    void setTime(QTime time);
    bool updateSystemTime();

public:
    virtual bool focusPreviousPart();
    virtual bool focusNextPart();
    virtual bool focusFirstPart();
    virtual bool focusLastPart();

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Entered backward by the knob (from the control after it), the last
    // part is current; entered forward, the first.
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Part
    {
        EditedParts part;
        int begin;
        int end;
    };

    void stepPart(int step);
    int direction() const;

    QString m_format = QStringLiteral("hh:mm:ss");
    QTime m_time;
    Part m_parts[numEditedParts] = {{EP_Hour, 0, 2}, {EP_Minute, 3, 5}, {EP_Second, 6, 8}};
    int m_currentPart = 0;
    int m_timerId = 0;
};
