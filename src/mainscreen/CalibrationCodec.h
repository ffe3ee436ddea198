#pragma once

#include "HVUnitParamType.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// The HV unit's calibration parameters as the calibration dialog edits them:
// one row per parameter with its label and the limits, step and display
// divisor of its editor, and the encodings between an editor's value and the
// 64-bit parameter value that travels to and from the HV unit. The value with
// all 64 bits set means "no value yet".
struct stCalibrationRow
{
    eHVUnitParamType type;
    QString label;
    int min;
    int max;
    int step;
    int divisor;
};

namespace CalibrationCodec {

constexpr quint64 NoValue = ~quint64(0);

// The rows in display order.
QList<stCalibrationRow> calibrationRows();

// The tan-delta calibration values, edited as text (single-precision floats).
bool isTextParam(eHVUnitParamType type);

// The dialog's start values: every parameter 0 to 26 from the data model's
// cache, whose -1 (not read yet) is the value with all bits set.
QMap<eHVUnitParamType, quint64> calibrationStartValues(
        const std::function<qint64(eHVUnitParamType)> &cached);

// Wheel editors. The gains U, I and of the load detection carry the shown
// gain times 10000 (the editor's value times 10); the HV source's gains and
// offsets are 16-bit two's complement fixed point with 4096 standing for 1.0;
// the resistances of the earth and of the HV output are sent in units of
// 1e-12 GΩ. nullopt: no value for this type and editor value (a negative
// resistance or a type without a wheel row).
std::optional<quint64> encodeWheelValue(eHVUnitParamType type, int value, int divisor);
// The editor's value of a parameter value (a value beyond the editor's range
// is limited to the int range).
std::optional<int> decodeWheelValue(eHVUnitParamType type, quint64 value, int divisor);

// The editor's values that the unit holds: a knob step from `value` goes on
// to the nearest one at or beyond it in the step's direction (up: the
// smallest held value >= value). The HV source's gains and offsets are held
// in steps of 1/4096, coarser than the editor's last digit, so most editor
// values would come back from the unit as another; every other row holds
// each editor value as it is. nullopt: the unit holds no value that way.
std::optional<int> heldWheelValue(eHVUnitParamType type, int value, int divisor, bool up);

// Text editors: the trimmed text read as a single-precision number, its bit
// pattern in the low 32 bits (a negative zero is the number 0 and goes as
// 0). nullopt for a text that is no number.
std::optional<quint64> encodeText(const QString &text);
// The low 32 bits as a single-precision number with 8 decimals (halves
// rounded up), padded on the left with blanks to 11 characters.
QString decodeText(quint64 value);

} // namespace CalibrationCodec
