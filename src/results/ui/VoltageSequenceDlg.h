#pragma once

#include "VanuDialog.h"

#include <QVector>

class QLabel;
class VanuWheelEdit;

namespace TanDelta {

// Edits the voltage sequence of a step test: up to six levels in percent of
// U0 (50 = 0.5 U0). The first level set to 0 ends the sequence.
class VoltageSequenceDlg : public VanuDialog
{
    Q_OBJECT
public:
    static constexpr int StepCount = 6;

    explicit VoltageSequenceDlg(const QVector<quint16> &steps, QWidget *parent = nullptr);
    ~VoltageSequenceDlg() override;

    // The levels up to the first 0, at most six, never a 0.
    QVector<quint16> voltageSteps() const;

    VanuWheelEdit *stepEditor(int index) const;
    QLabel *stepStateLabel(int index) const;

private slots:
    void updateVoltageSteps();
    void defaultVoltageSequence();

private:
    void setStepDisabled(int index, bool disabled);
    void setStepValue(int index, int value);
    int stepValue(int index) const;
    void setStepStateText(int index, bool disabled);

    struct Step
    {
        VanuWheelEdit *editor = nullptr;
        QLabel *state = nullptr;
    };
    Step m_steps[StepCount];
};

} // namespace TanDelta
