/*
 * Formats raw readings into rows of text and controls when each row is written and seen. The value
 * setters pass their text to updateRow(), which writes it at once or blanks the row and leaves the
 * text to the row's timer and writePending(). operatingModeChanged() chooses the visible rows,
 * while some setters also hide their own row when there is nothing to show. Clearing hides the
 * whole panel, which this class shows again only in setDisplayMode(0).
 */
#include "MeasurementValuesLabel.h"

#include "TanDeltaFormat.h"
#include "ValueTexts.h"
#include "VanuParamLabel.h"

#include <QVBoxLayout>

namespace {

// Picture (parameter id) of each row at construction.
constexpr int kRowPicture[MeasurementValuesLabel::RowCount] = {9, 13, 15, 17, 18, 23};

constexpr int kForcedWriteDelayMs = 100;

} // namespace

MeasurementValuesLabel::MeasurementValuesLabel(QWidget *parent)
    : VanuLabel(parent)
{
    m_panel = new QWidget(this);
    auto *rows = new QVBoxLayout(m_panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int r = 0; r < RowCount; ++r) {
        m_rows[r] = new VanuParamLabelBase(kRowPicture[r], m_panel);
        rows->addWidget(m_rows[r], 0, Qt::AlignTop);
        m_timers[r].setSingleShot(true);
        m_timers[r].setInterval(kForcedWriteDelayMs);
        // The lambda keeps its own copy of the row, because the loop variable is gone when the
        // timer fires.
        const Row row = Row(r);
        connect(&m_timers[r], &QTimer::timeout, this, [this, row] { writePending(row); });
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_panel);
}

VanuParamLabelBase *MeasurementValuesLabel::row(Row row) const
{
    // RowCount itself is out of range too; updateRow() relies on the null result to ignore such a
    // row.
    return row >= 0 && row < RowCount ? m_rows[row] : nullptr;
}

QTimer *MeasurementValuesLabel::rowTimer(Row row)
{
    return row >= 0 && row < RowCount ? &m_timers[row] : nullptr;
}

void MeasurementValuesLabel::setForcedWriteDelay(int ms)
{
    for (QTimer &timer : m_timers)
        timer.setInterval(ms);
}

void MeasurementValuesLabel::setDisplayMode(int mode)
{
    // Another mode, such as 1, changes neither the rows nor the panel and is only remembered.
    if (mode == 0)
        m_panel->show();
    else if (mode == 2)
        clearRows();
    m_displayMode = mode;
}

void MeasurementValuesLabel::clearRows()
{
    for (int r = 0; r < RowCount; ++r) {
        // Without stopping the timer and dropping its text, a forced write still waiting would
        // fill the cleared row again.
        m_timers[r].stop();
        m_pending[r].clear();
        m_rows[r]->clear();
    }
    m_panel->hide();
}

void MeasurementValuesLabel::setTimeIcon(int kind)
{
    static constexpr int kTimePicture[3] = {1, 9, 25};
    if (kind >= 0 && kind < 3)
        m_rows[TimeRow]->setParameterId(kTimePicture[kind]);
}

void MeasurementValuesLabel::write(Row row, const QString &text)
{
    VanuParamLabelBase *label = m_rows[row];
    const QString old = label->text();
    // The flag is true for an empty row or a longer text: going from "9.9" to "10.0" sets it,
    // going back does not.
    label->setText(text, old.isEmpty() || old.size() < text.size());
}

void MeasurementValuesLabel::writePending(Row row)
{
    const QString text = m_pending[row];
    m_pending[row].clear();
    write(row, text);
}

void MeasurementValuesLabel::updateRow(Row row, const QString &text, bool force)
{
    if (!this->row(row))
        return;
    if (force) {
        // Blank now, the text when the row's timer runs out; a write still
        // waiting is replaced and keeps its time.
        m_rows[row]->clearText();
        m_pending[row] = text;
        // A running timer is not restarted. With forced writes at 0 and 60 ms, the second text
        // appears at 100 ms; restarting would keep the row blank for as long as readings came
        // faster than the delay.
        if (!m_timers[row].isActive())
            m_timers[row].start();
        return;
    }
    // A plain write is newer than one still waiting.
    m_timers[row].stop();
    m_pending[row].clear();
    if (text == m_rows[row]->text())
        return;
    write(row, text);
}

void MeasurementValuesLabel::setTime(quint32 ms)
{
    if (ms == 0) {
        m_rows[TimeRow]->hide();
        return;
    }
    m_rows[TimeRow]->show();
    // Not forced, so the clock does not blink at each update.
    updateRow(TimeRow, formatTestClock(ms), false);
}

void MeasurementValuesLabel::setNominalVoltage(qint64 mV, bool force)
{
    updateRow(NominalVoltageRow, formatKilovolts(mV), force);
}

void MeasurementValuesLabel::setRmsVoltage(qint64 mV)
{
    updateRow(RmsVoltageRow, formatKilovolts(mV), true);
}

void MeasurementValuesLabel::setRmsCurrent(qint64 nA)
{
    updateRow(RmsCurrentRow, formatMilliamperes(nA), true);
}

void MeasurementValuesLabel::setLeakageCurrent(qint64 nA, bool withNominal)
{
    // Zero counts as no reading and hides the row. With withNominal the nominal voltage row
    // follows it, and the current is written with the blanking of a forced write.
    const bool shown = nA != 0;
    m_rows[LeakageCurrentRow]->setVisible(shown);
    if (withNominal)
        m_rows[NominalVoltageRow]->setVisible(shown);
    if (shown)
        updateRow(LeakageCurrentRow, formatMilliamperes(nA), withNominal);
}

void MeasurementValuesLabel::setTanDelta(int value)
{
    // A negative value reaches the formatter as a large unsigned number, -1 as 4294967295. An
    // empty text from the formatter hides the row.
    const QString text = TanDelta::formatTanDeltaValue(quint32(value));
    if (text.isEmpty()) {
        m_rows[TanDeltaRow]->hide();
        return;
    }
    m_rows[TanDeltaRow]->show();
    // In thousandths, as the summary states it: the value with its unit.
    updateRow(TanDeltaRow, text + QStringLiteral(" E-3"), true);
}

void MeasurementValuesLabel::operatingModeChanged(OperatingModes::eOperatingMode mode)
{
    // The time row is left out, as setTime() shows and hides it by its value.
    for (Row r : {NominalVoltageRow, RmsVoltageRow, RmsCurrentRow, LeakageCurrentRow, TanDeltaRow})
        m_rows[r]->hide();
    QList<Row> shown;
    switch (int(mode)) {
    case OperatingModes::OM_VlfRect:
    case OperatingModes::OM_VlfCosRect:
        shown = {LeakageCurrentRow, NominalVoltageRow};
        break;
    case OperatingModes::OM_DC:
    case OperatingModes::OM_SheathTest:
        shown = {LeakageCurrentRow};
        break;
    case OperatingModes::OM_VlfWavor:
        shown = {RmsVoltageRow, RmsCurrentRow};
        break;
    case OperatingModes::OM_TanDeltaStepTest:
        shown = {TanDeltaRow};
        break;
    case OperatingModes::OM_VWDTest:
        shown = {TanDeltaRow, RmsVoltageRow, RmsCurrentRow};
        break;
    case OperatingModes::OM_Decay:
        shown = {NominalVoltageRow};
        break;
    default:
        // A mode without rows of its own clears them all, the time row included, and hides the
        // panel. A later mode only marks its rows as shown; they appear once the panel is shown
        // again.
        setDisplayMode(2);
        return;
    }
    for (Row r : shown)
        m_rows[r]->show();
}
