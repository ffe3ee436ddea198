#pragma once

#include "AppState.h"
#include "MeasurementRecords.h"
#include "TestSettings.h"

#include <QString>
#include <QtGlobal>

// The texts in which the main screen, the parameter menus and the test
// dialogs show values. Units as the data model keeps them: voltages in mV,
// currents in nA, times in ms, frequencies in mHz, capacitances in nF,
// resistances in mΩ. Translated texts use the translator installed in the
// application.

// "RMS", "PEAK", "x·U₀", "|U|"; "Unknown" for any other type.
QString voltageTypeText(eVoltageType type);
// Duty-cycle codes (the duty-cycle frequencies in mHz): 200 "1:4", 250 "1:3",
// 333 "1:2", 500 "1.5:0.5", 667 "0.5:1"; "Unknown" for any other code.
QString dutyCycleText(int code);
// 0 "Synth", 1 "Real", 2 "Auto"; "Unknown" for any other type.
QString cosRectTypeText(int type);
QString rampModeText(eVoltageRampMode mode);

// "<f> Hz": two significant digits, the shorter of fixed and scientific
// notation (100 mHz is "0.1 Hz", 667 mHz "0.67 Hz").
QString formatFrequency(quint32 mHz);
// 1 nF to 100 F: "57 nF", "1.50 uF"; "<1 nF" for 0, ">" above 100 F.
QString formatCapacitance(quint64 nF);
// 1 MΩ to 100 MΩ: "25.0 MΩ"; "<1.00 MΩ" below, ">100 MΩ" above.
QString formatResistance(qint64 mOhm);
// A record that carries a tan-delta value (false for none).
bool hasTanDeltaValue(const stPeriodicMeasurementValues *values);

// Value column: kilovolts with one decimal, right-aligned in five characters
// ("  9.5 kV"); milliamperes with two decimals in five characters
// (" 1.23 mA"); the test clock as minutes and seconds ("125:00"), rounded to
// the nearest second.
QString formatKilovolts(qint64 mV);
QString formatMilliamperes(qint64 nA);
QString formatTestClock(quint32 ms);
// The time the clock of a running test shows: the remaining time (never below
// 0) when the test has a time, else the elapsed time.
quint32 shownTestTime(quint32 effectiveTestTimeMs, quint32 elapsedMs);
// The chart's units: volts and microamperes, rounded half away from zero
// for positive values (integer arithmetic truncating toward zero).
qint32 chartVolts(qint32 mV);
qint64 chartMicroamperes(qint64 nA);

// Test dialogs: the countdown ("%1 s" with the seconds rounded to the
// nearest, halves away from zero; empty for 0), the status of the prepare
// dialog (the step the test set waits for, then "..."), the proposed
// frequency's argument in Hz with two decimals, the fault time ("hh:mm:ss"),
// the fault voltage ("12.3 kV") and a register in hexadecimal ("0x001a": lower
// case, at least four digits, never cut).
QString countdownText(quint32 ms);
QString testPrepareStatusText(eAppState state);
QString proposedFrequencyArgument(int mHz);
QString faultTimeText(int ms);
QString faultVoltageText(int mV);
QString hexRegisterText(quint32 value);
