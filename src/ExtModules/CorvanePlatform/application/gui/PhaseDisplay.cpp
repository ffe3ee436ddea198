/*
 * Keeps three bit masks, for the enabled, active and finished phases, and paints the cable
 * schematic from the enabled one. The setters ignore calls that change nothing or break a rule;
 * otherwise they update the masks, emit the change and request a repaint. A phase that becomes
 * finished leaves the active mask, so the two do not overlap.
 */
#include "PhaseDisplay.h"

#include <QLocale>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace {
// Bits 0 to 2 are the ground branches and bits 4 to 6 the pairs; bit 3 stands for no phase and is
// masked out.
constexpr int kPhaseBits = 0x77;
}

PhaseDisplay::PhaseDisplay(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    QFont f = font();
    f.setPointSize(8);
    f.setWeight(75);
    setFont(f);
    setMinimumSize(100, 100);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

bool PhaseDisplay::isSinglePhase(int phase)
{
    int bits = 0;
    // ASYMETRIC (7) counts three bits and is refused, L1L2 (16) counts one and passes; None counts
    // zero and is let through separately.
    for (int b : {1, 2, 4, 16, 32, 64})
        bits += (phase & b) ? 1 : 0;
    return phase == None || bits == 1;
}

void PhaseDisplay::setActivePhase(PhaseDisplay::Phase phase)
{
    const int p = phase;
    if (!isSinglePhase(p) || p == m_active || (p & ~m_enabled) != 0 || (p & m_finished) != 0)
        return;
    // The phase active until now counts as finished: with 1 active, a call with 2 leaves finished
    // 1 and active 2. Passing None therefore ends the active phase without starting another.
    m_finished |= m_active;
    emit finishedPhasesChanged(static_cast<Phase>(m_finished));
    m_active = p;
    emit activePhaseChanged(phase);
    update();
}

void PhaseDisplay::setFinishedPhase(PhaseDisplay::Phase phase)
{
    const int p = phase;
    if (!isSinglePhase(p) || (p & m_finished) == p || (p & ~m_enabled) != 0)
        return;
    m_finished |= p;
    m_active &= ~p;
    emit finishedPhasesChanged(static_cast<Phase>(m_finished));
    update();
}

void PhaseDisplay::setFinishedPhases(PhaseDisplay::Phase phases)
{
    const int p = phases & kPhaseBits;
    if (p == m_finished)
        return;
    // Replaces the whole set, where setFinishedPhase() adds one bit to it; phases missing from the
    // argument become unfinished again.
    m_finished = p;
    m_active &= ~p;
    emit finishedPhasesChanged(static_cast<Phase>(p));
    update();
}

void PhaseDisplay::setEnabledPhases(PhaseDisplay::Phase phases)
{
    const int p = phases & kPhaseBits;
    if (p == m_enabled)
        return;
    m_enabled = p;
    emit enabledPhasesChanged(static_cast<Phase>(p));
    update();
}

void PhaseDisplay::resetPhases()
{
    // The enabled mask is kept, so a new run offers the same phases.
    m_active = None;
    emit activePhaseChanged(None);
    if (m_finished != None) {
        m_finished = None;
        emit finishedPhasesChanged(None);
    }
    update();
}

void PhaseDisplay::drawBox(QPainter &p, int phase, const QRect &rect) const
{
    p.save();
    const bool enabled = (phase & m_enabled) == phase;
    p.setPen(QPen(enabled ? QColor(Qt::red) : QColor(Qt::black), 1, Qt::SolidLine, Qt::SquareCap,
                  Qt::BevelJoin));
    p.setBrush(enabled ? QColor(Qt::white) : QColor(216, 216, 216));
    p.drawRect(rect);
    p.restore();
}

void PhaseDisplay::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRegion(event->region());
    const int W = width();
    const int H = height();
    const int cx = (W - 1) / 2;
    const int cy = (H - 1) / 2;
    const int s = std::min(W, H);
    const QFontMetrics fm(font());
    const int a = fm.ascent();
    const int d = s - (a + 2);
    const int box = std::min(d / 16, 15);
    const int r = std::min(d / 32, 5);
    const int leg = d / 2 - 10;
    // L is the gap between the ends of two neighbouring end bars: sqrt(3) * leg less 17, which is
    // about sqrt(3) * d / 2 - 34. With d = 180, leg is 80, L is 121 and t is 40, so a box 40 wide
    // sits in the middle of the line.
    const int L = (d / 2) * 1732 / 1000 - 34;
    const int t = (L - leg / 2) / 2;

    const QColor text = palette().color(QPalette::Text);
    p.setPen(text);
    p.setBrush(text);
    p.setFont(font());
    p.drawPie(QRectF(cx - r, cy - r, 2 * r + 1, 2 * r + 1), 0, 5760);

    const int groundBits[3] = {L1GND, L2GND, L3GND};
    const int pairBits[3] = {L1L2, L2L3, L3L1};
    for (int n = 0; n < 3; ++n) {
        const int alpha = 60 + 120 * n;
        const QString label = QStringLiteral("L%L1").arg(n + 1);
        p.save();
        p.translate(cx, cy);
        // The angles are -90, 30 and 150 degrees; with y pointing down, L1 points up and the earth
        // symbol, drawn along negative x, hangs below the centre.
        p.rotate(alpha - 150);
        p.drawLine(0, 0, leg, 0);
        drawBox(p, groundBits[n], QRect(QPoint(leg / 4, -box), QPoint(leg / 4 + leg / 2 - 1, box)));
        if (n == 0) {
            p.drawLine(0, 0, -3 - 2 * box, 0);
            for (int k = 0; k < 3; ++k) {
                const int x = -3 - 2 * box - 2 * k;
                p.drawLine(x, -box + 2 * k, x, box - 2 * k);
            }
        }
        p.drawLine(leg, -17, leg, 17);
        p.drawPie(QRectF(leg - r, -r, 2 * r + 1, 2 * r + 1), 0, 5760);
        const int labelWidth = fm.horizontalAdvance(label);
        // Both points are mapped while the rotation is in force and used after restore(), so the
        // label stays upright.
        const QPointF labelPoint = p.transform().map(QPointF((d + labelWidth - 10) / 2, 0));
        const QPointF start = p.transform().map(QPointF(leg, 17));
        p.restore();

        p.save();
        p.translate(start);
        p.rotate(alpha);
        p.drawLine(0, 0, L, 0);
        drawBox(p, pairBits[n], QRect(QPoint(t, -box), QPoint(leg / 2 + t - 1, box - 1)));
        p.restore();

        p.drawText(QPointF(labelPoint.x() - labelWidth / 2, labelPoint.y() + (a + 2) / 2), label);
    }
}
