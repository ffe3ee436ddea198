#pragma once

#include <QWidget>

#include <functional>
#include <optional>

// Edits one integer inside limits with the knob: a push starts editing, the
// knob moves the value by a step (doubling while the knob turns fast, when
// acceleration is on), a second push ends editing. Shows a dash until a value
// is set or editing starts.
class VanuWheelEdit : public QWidget
{
    Q_OBJECT

public:
    // A monotonic clock in milliseconds; steps at most 49 ms apart count as
    // a fast turn.
    using Clock = std::function<qint64()>;
    // The values the owner can keep, for owners that keep fewer than the
    // editor shows: the one at or beyond `value` in the step's direction
    // (up: the smallest kept value >= value); nullopt when there is none,
    // and the step then leaves the value where it was.
    using Snap = std::function<std::optional<int>(int value, bool up)>;
    // Pixels between the last digit and the right edge: a frame drawn around
    // the field (a highlighted row) covers the edge, not the value.
    static constexpr int EdgeMargin = 4;

    // The limits may come in either order; a step below 1 becomes 1; the
    // value is clamped into the limits. divisor: a power of ten; the value is
    // shown as value / divisor with log10(divisor) decimals.
    VanuWheelEdit(QWidget *parent, int value, int limitA, int limitB, int step, int divisor);

    int value() const { return m_value; }
    int divisor() const { return m_divisor; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int step() const { return m_step; }
    bool isEditing() const { return m_editing; }
    bool showsDash() const { return m_dash; }

    // Ends the dash; stored unclamped.
    void setValue(int value);
    void clearValue();
    void setAcceleration(bool on) { m_acceleration = on; }
    void setClock(Clock clock);
    void setSnap(Snap snap) { m_snap = std::move(snap); }

    // The value as shown: value / divisor with log10(divisor) decimals.
    QString valueText(int value) const;

    QSize sizeHint() const override;

signals:
    void finishedEdit();
    void gotFocus();
    void lostFocus();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void stepValue(bool up);
    void setEditing(bool on);
    int decimals() const;

    int m_value;
    int m_minimum;
    int m_maximum;
    int m_step;
    bool m_editing = false;
    int m_divisor;
    bool m_acceleration = false;
    int m_currentStep;
    qint64 m_lastStepMs = 0;
    QSize m_size;
    bool m_dash = true;
    Clock m_clock;
    Snap m_snap;
};
