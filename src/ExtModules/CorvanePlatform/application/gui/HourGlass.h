#pragma once

#include <QLabel>
#include <QTimer>

#include <memory>

class VanuImage;

// The busy indicator: "waiting.png" turning by half a turn in steps of 10
// degrees, then resting, like an hourglass being turned over. Turns only while
// rotation is enabled and the widget is shown.
class HourGlass : public QLabel
{
    Q_OBJECT

public:
    // Step and rest intervals in milliseconds (20 and 3000 on the device).
    explicit HourGlass(QWidget *parent, int stepMs = 20, int pauseMs = 3000);
    ~HourGlass() override;

    void setRotationEnabled(bool enabled) { m_rotationEnabled = enabled; }
    bool rotationEnabled() const { return m_rotationEnabled; }
    void resetRotation() { m_angle = 0; }
    void setRunning(bool run);
    bool isRunning() const { return m_running; }
    int angle() const { return m_angle; }
    bool isResting() const { return m_pause.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void rotateImage();
    void restartRotation();

private:
    bool m_rotationEnabled = false;
    bool m_running = false;
    std::unique_ptr<VanuImage> m_picture;
    QTimer m_step;
    QTimer m_pause;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    int m_angle = 0;
};
