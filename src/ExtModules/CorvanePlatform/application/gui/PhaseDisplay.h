#pragma once

#include <QWidget>

// A schematic of the three-phase cable: the star of L1, L2, L3 around the
// earthed neutral with an element box on each phase-to-ground branch and
// each phase-to-phase connection. Boxes of enabled phases are red on white,
// the others black on grey.
class PhaseDisplay : public QWidget
{
    Q_OBJECT
public:
    enum Phase {
        None = 0,
        L1GND = 1,
        L2GND = 2,
        L3GND = 4,
        ASYMETRIC = 7,
        L1L2 = 16,
        L2L3 = 32,
        L3L1 = 64,
        SYMETRIC = 112,
        All = 119
    };
    Q_ENUM(Phase)
    Q_PROPERTY(Phase activePhase READ activePhase WRITE setActivePhase)
    Q_PROPERTY(Phase finishedPhase READ finishedPhases WRITE setFinishedPhase)
    Q_PROPERTY(Phase enabledPhases READ enabledPhases WRITE setEnabledPhases)
    Q_PROPERTY(Phase finishedPhases READ finishedPhases WRITE setFinishedPhases)

    explicit PhaseDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    Phase activePhase() const { return static_cast<Phase>(m_active); }
    Phase enabledPhases() const { return static_cast<Phase>(m_enabled); }
    Phase finishedPhases() const { return static_cast<Phase>(m_finished); }
    // None or exactly one single or pair bit.
    static bool isSinglePhase(int phase);

signals:
    void activePhaseChanged(PhaseDisplay::Phase phase);
    void enabledPhasesChanged(PhaseDisplay::Phase phases);
    void finishedPhasesChanged(PhaseDisplay::Phase phases);

public slots:
    void setActivePhase(PhaseDisplay::Phase phase);
    void setFinishedPhase(PhaseDisplay::Phase phase);
    void setEnabledPhases(PhaseDisplay::Phase phases);
    void setFinishedPhases(PhaseDisplay::Phase phases);
    void resetPhases();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawBox(QPainter &p, int phase, const QRect &rect) const;

    int m_active = None;
    int m_enabled = All;
    int m_finished = None;
};
