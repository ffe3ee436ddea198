/*
 * Holds an integer, draws it as a decimal text and changes it by knob, wheel or mouse. Input
 * handlers ask whether editing is on: if so, a turn goes to stepValue(), otherwise it moves the
 * focus. setEditing() is the one place where editing starts and ends, so finishedEdit() is sent
 * from there. The step size depends on the time since the last step, read from a clock that can be
 * replaced.
 */
#include "VanuWheelEdit.h"

#include "KnobKeys.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr qint64 kFastTurnMs = 49;

qint64 monotonicMs()
{
    // One timer serves all editors; it starts at the first call, so times count from there.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

VanuWheelEdit::VanuWheelEdit(QWidget *parent, int value, int limitA, int limitB, int step,
                             int divisor)
    : QWidget(parent)
    , m_minimum(std::min(limitA, limitB))
    , m_maximum(std::max(limitA, limitB))
    , m_step(std::max(1, step))
    , m_divisor(std::max(1, divisor))
    , m_clock(&monotonicMs)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    m_currentStep = m_step;
    // Needs m_clock, which the initializer list has already set.
    m_lastStepMs = m_clock();
    setFocusPolicy(Qt::StrongFocus);
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(valueText(m_maximum));
    if (m_minimum < 0)
        width += metrics.horizontalAdvance(QLatin1Char('-'));
    // The size is measured once from the text of the maximum, with room for a minus sign;
    // sizeHint() keeps returning it.
    m_size = QSize(width + EdgeMargin, metrics.lineSpacing() + 10);
}

void VanuWheelEdit::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&monotonicMs);
    m_lastStepMs = m_clock();
}

int VanuWheelEdit::decimals() const
{
    int decimals = 0;
    // Counts the divisions by ten: 100 gives 2, so valueText(1234) reads 12.34.
    for (int d = m_divisor; d >= 10; d /= 10)
        ++decimals;
    return decimals;
}

QString VanuWheelEdit::valueText(int value) const
{
    return QString::number(double(value) / m_divisor, 'f', decimals());
}

void VanuWheelEdit::setValue(int value)
{
    m_dash = false;
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void VanuWheelEdit::clearValue()
{
    m_dash = true;
    update();
}

QSize VanuWheelEdit::sizeHint() const
{
    return m_size;
}

void VanuWheelEdit::stepValue(bool up)
{
    // The cap is a sixteenth of the range but at least one step. With 0 to 1600 and step 10 it is
    // 100: fast steps after a slow one move by 20, 40, 80, 100, and a pause returns to 10.
    const int cap = std::max(m_step, (m_maximum - m_minimum) / 16);
    const qint64 now = m_clock();
    if (m_acceleration && now - m_lastStepMs <= kFastTurnMs)
        m_currentStep = std::min(2 * m_currentStep, cap);
    else
        m_currentStep = m_step;
    m_lastStepMs = now;
    // In 64 bits, so limits near the int range cannot overflow.
    const qint64 next = qint64(m_value) + (up ? m_currentStep : -m_currentStep);
    int value = int(std::clamp<qint64>(next, m_minimum, m_maximum));
    if (m_snap) {
        const std::optional<int> kept = m_snap(value, up);
        // A kept value outside the limits is dropped like a missing one.
        value = kept && *kept >= m_minimum && *kept <= m_maximum ? *kept : m_value;
    }
    m_value = value;
    updateGeometry();
    update();
}

void VanuWheelEdit::setEditing(bool on)
{
    if (on && m_dash) {
        // Editing cannot start from a dash, so it starts from the minimum.
        m_dash = false;
        m_value = m_minimum;
    }
    const bool was = m_editing;
    m_editing = on;
    // Sent after m_editing is cleared, so a receiver already sees isEditing() as false.
    if (was && !on)
        emit finishedEdit();
    update();
}

void VanuWheelEdit::mousePressEvent(QMouseEvent *)
{
    setEditing(!m_editing);
}

void VanuWheelEdit::wheelEvent(QWheelEvent *event)
{
    const bool back = event->angleDelta().y() >= 120;
    if (m_editing)
        stepValue(!back);
    else
        focusNextPrevChild(!back);
}

void VanuWheelEdit::keyPressEvent(QKeyEvent *event)
{
    if (KnobKeys::isRepeatedPush(event))
        return; // swallowed: a held knob neither starts nor ends editing
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        setEditing(!m_editing);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // One knob direction: forward is one unit more while editing, the
        // next control while browsing.
        if (m_editing)
            stepValue(KnobKeys::step(event) > 0);
        else
            focusNextPrevChild(KnobKeys::step(event) > 0);
        break;
    case Qt::Key_Up:
        focusNextPrevChild(false);
        break;
    case Qt::Key_Down:
        focusNextPrevChild(true);
        break;
    default:
        event->ignore();
        break;
    }
}

void VanuWheelEdit::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
    emit gotFocus();
}

void VanuWheelEdit::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Losing the focus ends editing too; finishedEdit() thus comes before lostFocus().
    if (m_editing)
        setEditing(false);
    update();
    emit lostFocus();
}

void VanuWheelEdit::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor colour = m_editing ? Qt::red : hasFocus() ? Qt::green : Qt::black;
    p.setPen(QPen(colour, 1));
    const int right = m_size.width() - EdgeMargin; // the digits end here
    if (m_dash) {
        p.fillRect(QRect(right - 15, m_size.height() / 2, 15, 2), colour);
        return;
    }
    p.drawText(QRect(0, 0, right, m_size.height()), Qt::AlignRight | Qt::AlignVCenter,
               valueText(m_value));
}
