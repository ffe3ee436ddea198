#pragma once

#include "OperatingModes.h"
#include "VanuLabel.h"

#include <QString>
#include <QTimer>

class VanuParamLabelBase;

// The value column of the main screen: the test clock, the nominal and RMS
// voltages, the RMS and leakage currents and the tan delta, each a row that
// the operating mode shows or hides.
//
// A forced write blanks its row and writes the text a moment later (100 ms),
// so that an unchanged value still flickers as a sign of a fresh reading.
// Each row has its own single-shot timer for it; a newer write to the row
// (forced or not) replaces a text still waiting, so the newest text wins.
class MeasurementValuesLabel : public VanuLabel
{
    Q_OBJECT
public:
    enum Row {
        TimeRow = 0,
        NominalVoltageRow,
        RmsVoltageRow,
        RmsCurrentRow,
        LeakageCurrentRow,
        TanDeltaRow,
        RowCount
    };

    explicit MeasurementValuesLabel(QWidget *parent);

    // 0 shows the rows panel, 2 clears the rows; any value is kept.
    void setDisplayMode(int mode);
    int displayMode() const { return m_displayMode; }
    // Every row cleared, the rows panel hidden.
    void clearRows();
    // The time row's picture: 0 test time, 1 timer end, 2 burning.
    void setTimeIcon(int kind);

    void setTime(quint32 ms);
    void setNominalVoltage(qint64 mV, bool force);
    void setRmsVoltage(qint64 mV);
    void setRmsCurrent(qint64 nA);
    void setLeakageCurrent(qint64 nA, bool withNominal);
    void setTanDelta(int value);

    // The common write rule of every row.
    void updateRow(Row row, const QString &text, bool force);

    VanuParamLabelBase *row(Row row) const;
    QWidget *rowsPanel() const { return m_panel; }
    // The timer of a forced write into the row.
    QTimer *rowTimer(Row row);
    // How long a forced write leaves its row blank (100 ms).
    void setForcedWriteDelay(int ms);

public slots:
    // Shows the rows the operating mode uses.
    void operatingModeChanged(OperatingModes::eOperatingMode mode);

private:
    void writePending(Row row);
    void write(Row row, const QString &text);

    QWidget *m_panel = nullptr;
    VanuParamLabelBase *m_rows[RowCount] = {};
    QTimer m_timers[RowCount];
    QString m_pending[RowCount];
    int m_displayMode = 2;
};
