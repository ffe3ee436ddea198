#pragma once

#include "IPhaseSelect.h"
#include "VanuLabel.h"

#include <QPixmap>
#include <QVector>

class VanuTextLabel;

// The main screen's table of the cable phases: per phase a state picture
// (active, grounded, free), the name and a Yes/No picture; with the external
// phase selected a single external line takes their place.
class PhaseStateWidget : public VanuLabel
{
    Q_OBJECT
public:
    enum GroundSymbols { GS_Ground = 0, GS_Inactive = 1 };
    Q_ENUM(GroundSymbols)
    Q_PROPERTY(GroundSymbols groundSymbol READ groundSymbol WRITE setGroundSymbol)

    // One line of the table.
    class PhaseWidget : public QWidget
    {
    public:
        enum State { Active = 1, Grounded = 2, Free = 4 };
        PhaseWidget(QWidget *parent, const QString &name);
        void setActive(bool active);
        void setGrounded(bool grounded);
        bool isActive() const { return m_state & Active; }
        bool isGrounded() const { return m_state & Grounded; }
        bool isFree() const { return m_state & Free; }
        void setGroundPixmap(const QPixmap &pixmap);
        void setText(const QString &text);
        QString name() const { return m_name; }
        // "active", "grounded" or "free": the picture the state label shows.
        QString statePicture() const { return m_statePicture; }
        bool showsYes() const { return m_yesShown; }

    private:
        void showState();
        int m_state = Grounded;
        QString m_name;
        QLabel *m_check = nullptr;
        VanuTextLabel *m_nameLabel = nullptr;
        QLabel *m_stateLabel = nullptr;
        QPixmap m_grounded;
        QPixmap m_active;
        QPixmap m_free;
        QPixmap m_no;
        QPixmap m_yes;
        QString m_statePicture;
        bool m_yesShown = false;
    };

    // The number of phase lines is clamped to 1..3.
    PhaseStateWidget(QWidget *parent, unsigned phases);

    GroundSymbols groundSymbol() const { return m_groundSymbol; }
    int phaseCount() const { return m_lines.size(); }
    PhaseWidget *line(int index) const { return m_lines.value(index); }
    PhaseWidget *externalLine() const { return m_external; }

signals:
    void externalPhase(bool visible);

public slots:
    void setGroundSymbol(PhaseStateWidget::GroundSymbols symbol);
    void setGrounded(bool grounded);
    // An index outside 0..n-1 is ignored.
    void setGrounded(int index, bool grounded);
    void updatePhases(IPhaseSelect::Phases phases);
    void languageChanged() override;

private:
    GroundSymbols m_groundSymbol = GS_Ground;
    QVector<PhaseWidget *> m_lines;
    PhaseWidget *m_external = nullptr;
};
