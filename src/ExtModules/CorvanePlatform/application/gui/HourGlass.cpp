/*
 * Animates a turning picture with two timers that hand over to each other. The step timer only
 * asks for repaints; paintEvent advances the angle and, at 0 or 180 degrees, stops the steps and
 * starts the rest timer, whose timeout starts the steps again. Show and hide events start and stop
 * the steps through setRunning, which ignores calls while rotation is disabled.
 */
#include "HourGlass.h"

#include "VanuImage.h"

#include <QPainter>

#include <cmath>

HourGlass::HourGlass(QWidget *parent, int stepMs, int pauseMs)
    : QLabel(parent)
    , m_picture(std::make_unique<VanuImage>(QStringLiteral("waiting.png"),
                                            VanuImage::PlatformBundle, true))
{
    m_step.setInterval(stepMs);
    m_pause.setInterval(pauseMs);
    m_pause.setSingleShot(true);
    m_pictureWidth = m_picture->width();
    m_pictureHeight = m_picture->height();
    connect(&m_step, &QTimer::timeout, this, &HourGlass::rotateImage);
    connect(&m_pause, &QTimer::timeout, this, &HourGlass::restartRotation);
    // Diagonal of a square with the picture's width, room for it at a slant: 100 gives 141.
    const int d = int(std::sqrt(2.0 * m_pictureWidth * m_pictureWidth));
    setMinimumSize(d, d);
}

// Defined here because the header only forward-declares VanuImage, which unique_ptr needs complete
// to delete.
HourGlass::~HourGlass()
{
    m_step.stop();
}

void HourGlass::setRunning(bool run)
{
    if (!m_rotationEnabled)
        return;
    m_running = run;
    if (run && isVisible())
        m_step.start();
    else
        m_step.stop();
}

void HourGlass::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.translate(width() / 2, int((height() / 2) * 1.2));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Each repaint while running takes one step, whatever caused it.
    if (m_rotationEnabled && m_running)
        m_angle = (m_angle + 10) % 360;
    p.rotate(m_angle);
    p.drawImage(QPoint(-m_pictureWidth / 2, -m_pictureHeight / 2), *m_picture);
    // Steps of 10 from 0 hit 180 and 0 exactly, so 18 steps make a half turn. A repaint during the
    // rest starts the rest interval afresh.
    if (m_angle % 180 == 0) {
        setRunning(false);
        m_pause.start();
    }
}

void HourGlass::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    setRunning(true);
}

void HourGlass::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    setRunning(false);
}

void HourGlass::rotateImage()
{
    update();
}

void HourGlass::restartRotation()
{
    m_pause.stop();
    setRunning(true);
}
