/*
 * Describes the editor rows of the HV unit's calibration parameters and converts between editor
 * values and the 64-bit values exchanged with the unit. calibrationRows gives limits and divisor,
 * and encodeWheelValue and decodeWheelValue are the two directions for numeric editors, with the
 * scaling chosen by parameter type. heldWheelValue uses the decoder to find editor values that the
 * fixed-point format can represent. encodeText and decodeText do the same conversion for
 * parameters edited as text, through the bits of a float. The functions keep no state between
 * calls.
 */
#include "CalibrationCodec.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace CalibrationCodec {

namespace {

constexpr quint64 kGiga12 = 1000000000000ULL; // GΩ in units of 1e-12 GΩ (type 14)
constexpr quint64 kGiga11 = 100000000000ULL;  // the same for a value shown in tenths (type 16)
constexpr int kFixedOne = 4096;               // 1.0 of the HV source's fixed point

// Limits instead of casting directly, so a large parameter value shows as the int limit and not as
// an unrelated wrapped number.
int clampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

bool isFixedPoint(eHVUnitParamType type)
{
    // A range test: it depends on the enumerators from HVP_GainPFC to HVP_OffsetI_HVN standing
    // together in the enum, with no other kind of parameter between them.
    return type >= HVP_GainPFC && type <= HVP_OffsetI_HVN;
}

} // namespace

QList<stCalibrationRow> calibrationRows()
{
    const QString ohm(QChar(0x2126));
    // With divisor 10000, -80000 encodes to 32768 steps of 1/4096, the lowest 16-bit number. At
    // the upper end 79998 gives 32767.18, rounded to 32767, while 79999 would round to 32768 and
    // read back as negative.
    const int fixedMin = -80000;
    // The largest value whose encoding is still a positive 16-bit number.
    const int fixedMax = 79998;
    // Each row holds type, label, minimum, maximum, step and divisor. A gain of 1000 with divisor
    // 1000 stands for 1.000. The four tan-delta rows have zeros because they are edited as text
    // and have no wheel limits.
    return {
            {HVP_CalibrationGainU, QStringLiteral("Gain U"), 800, 1200, 1, 1000},
            {HVP_CalibrationGainI, QStringLiteral("Gain I"), 800, 1200, 1, 1000},
            {HVP_CalibrationLoadDetection, QStringLiteral("LD Calibration"), 800, 1200, 1, 1000},
            {HVP_ProtectionResistor, QStringLiteral("HV Protection R (%1)").arg(ohm), 10, 5000, 1,
             1},
            {HVP_EarthingCapacity, QStringLiteral("CErd Calibration (pF)"), 1, 500, 1, 1},
            // The largest whole number of GΩ whose encoding fits 64 bits.
            {HVP_EarthingResistance, QStringLiteral("RErd Calibration (G%1)").arg(ohm), 1, 18446744,
             1, 1},
            {HVP_CalibrationCHVCable, QStringLiteral("C HV output (pF)"), 1, 10000, 1, 1},
            {HVP_CalibrationRHVCable, QStringLiteral("R HV output (G%1)").arg(ohm), 1, 5000, 1, 10},
            {HVP_GainPFC, QStringLiteral("Gain PFC"), fixedMin, fixedMax, 1, 10000},
            {HVP_GainU_HVP, QStringLiteral("Gain U HVP"), fixedMin, fixedMax, 1, 10000},
            {HVP_OffsetU_HVP, QStringLiteral("Offset U HVP"), fixedMin, fixedMax, 1, 10000},
            {HVP_GainU_HVN, QStringLiteral("Gain U HVN"), fixedMin, fixedMax, 1, 10000},
            {HVP_OffsetU_HVN, QStringLiteral("Offset U HVN"), fixedMin, fixedMax, 1, 10000},
            {HVP_GainI_HVP, QStringLiteral("Gain I HVP"), fixedMin, fixedMax, 1, 10000},
            {HVP_OffsetI_HVP, QStringLiteral("Offset I HVP"), fixedMin, fixedMax, 1, 10000},
            {HVP_GainI_HVN, QStringLiteral("Gain I HVN"), fixedMin, fixedMax, 1, 10000},
            {HVP_OffsetI_HVN, QStringLiteral("Offset I HVN"), fixedMin, fixedMax, 1, 10000},
            {HVP_HvGeneratorCharacteristics, QStringLiteral("HV Generator Char"), 0, 1, 1, 1},
            {HVP_TanDeltaCalARe, QStringLiteral("1 tanD Re"), 0, 0, 0, 0},
            {HVP_TanDeltaCalAIm, QStringLiteral("1 tanD Im"), 0, 0, 0, 0},
            {HVP_TanDeltaCalBRe, QStringLiteral("2 tanD Re"), 0, 0, 0, 0},
            {HVP_TanDeltaCalBIm, QStringLiteral("2 tanD Im"), 0, 0, 0, 0},
    };
}

QMap<eHVUnitParamType, quint64> calibrationStartValues(
        const std::function<qint64(eHVUnitParamType)> &cached)
{
    QMap<eHVUnitParamType, quint64> values;
    for (int t = 0; t < HVP_Count; ++t) {
        const auto type = eHVUnitParamType(t);
        // A cached -1 turns into all bits set by the cast, which equals NoValue. Without a cache
        // function every parameter starts as NoValue.
        values.insert(type, cached ? quint64(cached(type)) : NoValue);
    }
    return values;
}

bool isTextParam(eHVUnitParamType type)
{
    return type >= HVP_TanDeltaCalARe && type <= HVP_TanDeltaCalBIm;
}

std::optional<quint64> encodeWheelValue(eHVUnitParamType type, int value, int divisor)
{
    switch (type) {
    case HVP_CalibrationGainU:
    case HVP_CalibrationGainI:
    case HVP_CalibrationLoadDetection:
        return quint64(qint64(value) * 10);
    case HVP_ProtectionResistor:
    case HVP_EarthingCapacity:
    case HVP_CalibrationCHVCable:
    case HVP_HvGeneratorCharacteristics:
        return quint64(qint64(value));
    case HVP_EarthingResistance:
    case HVP_CalibrationRHVCable: {
        // A negative number cast to unsigned would become a huge resistance, so it is refused
        // before the multiplication.
        if (value < 0)
            return std::nullopt;
        const quint64 unit = type == HVP_EarthingResistance ? kGiga12 : kGiga11;
        // Tests by division, since the product itself could overflow. For the earth resistance
        // 18446744 still passes and 18446745 is refused.
        if (quint64(value) > std::numeric_limits<quint64>::max() / unit)
            return std::nullopt;
        return quint64(value) * unit;
    }
    default:
        break;
    }
    // The divisor is used below as a denominator, so zero and negative ones are refused along with
    // types that have no wheel encoding.
    if (!isFixedPoint(type) || divisor <= 0)
        return std::nullopt;
    // |v| * 4096 / divisor, halves rounded up.
    const qint64 magnitude = std::abs(qint64(value));
    // Doubling numerator and denominator allows rounding in whole numbers. Value 3 with divisor
    // 10000 gives (24576 + 10000) / 20000 = 1.
    const quint64 r = quint64((magnitude * kFixedOne * 2 + divisor) / (2LL * divisor));
    if (value >= 0 || r == 0)
        return r & 0xFFFF;
    // Two's complement in 16 bits: -10000 with divisor 10000 has r = 4096 and is sent as 61440.
    return (65536 - r) & 0xFFFF;
}

std::optional<int> decodeWheelValue(eHVUnitParamType type, quint64 value, int divisor)
{
    switch (type) {
    case HVP_CalibrationGainU:
    case HVP_CalibrationGainI:
    case HVP_CalibrationLoadDetection:
        // The division comes before the cast to signed; a tenth of any 64-bit value fits qint64,
        // so the clamp sees the true size.
        return clampToInt(qint64(value / 10));
    case HVP_ProtectionResistor:
    case HVP_EarthingCapacity:
    case HVP_CalibrationCHVCable:
    case HVP_HvGeneratorCharacteristics:
        // Only the low 32 bits count and are read as a signed number, so NoValue appears as -1.
        return int(qint32(quint32(value & 0xFFFFFFFFu)));
    case HVP_EarthingResistance:
        return clampToInt(qint64(value / kGiga12));
    case HVP_CalibrationRHVCable:
        return clampToInt(qint64(value / kGiga11));
    default:
        break;
    }
    if (!isFixedPoint(type) || divisor <= 0)
        return std::nullopt;
    // Below 0x8000 the number is positive. The division drops the fraction, so an encoded value
    // may decode lower: 3 is sent as 1, and 1 decodes to 10000 / 4096 = 2.
    if (value < 0x8000)
        return clampToInt(qint64(value) * divisor / kFixedOne);
    // Recovers the magnitude of a negative number. The modulo gives 1 both for 0xFFFF and for a -1
    // extended to 64 bits; with divisor 10000 both decode to -2.
    const quint64 magnitude = (0 - value) % 65536;
    return clampToInt(-(qint64(magnitude) * divisor / kFixedOne));
}

std::optional<int> heldWheelValue(eHVUnitParamType type, int value, int divisor, bool up)
{
    if (!isFixedPoint(type) || divisor <= 0)
        return value;
    // The held values are the decoded 16-bit numbers, which grow with the
    // signed number: search around the number that value stands for.
    constexpr qint64 kLowest = -32768;
    constexpr qint64 kHighest = 32767;
    // Decodes step number n as the unit would return it. Any fixed-point type serves for the call,
    // as the decoder treats them alike, and the checks above ensure that it yields a value.
    const auto shown = [divisor](qint64 n) {
        const quint64 p = n < 0 ? quint64(65536 + n) : quint64(n);
        return qint64(*decodeWheelValue(HVP_GainPFC, p, divisor));
    };
    // A first estimate that truncation may leave a step off; the loops below correct it in both
    // directions.
    qint64 n = std::clamp<qint64>(qint64(value) * kFixedOne / divisor, kLowest, kHighest);
    if (up) {
        // Goes down to the smallest step that still satisfies the request, then up if the estimate
        // was too low. For value 3 and divisor 10000 n starts at 1, which shows 2, and moves to 2,
        // which shows 4: the result is 4.
        while (n > kLowest && shown(n - 1) >= value)
            --n;
        while (n <= kHighest && shown(n) < value)
            ++n;
        // Past the last step nothing is large enough: 79998 with divisor 10000 has no held value
        // upwards, since step 32767 shows 79997.
        if (n > kHighest)
            return std::nullopt;
    } else {
        while (n < kHighest && shown(n + 1) <= value)
            ++n;
        while (n >= kLowest && shown(n) > value)
            --n;
        if (n < kLowest)
            return std::nullopt;
    }
    return int(shown(n));
}

std::optional<quint64> encodeText(const QString &text)
{
    bool ok = false;
    // The C locale fixes the decimal point as a dot whatever the system language. A text that
    // parses to infinity or NaN is refused below.
    const float number = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    // "-0" reads as a number apart from 0 by its sign bit only: the unit's 0
    // must not be overwritten by it.
    if (number == 0.0f)
        return quint64(0);
    quint32 bits = 0;
    // Copies the bit pattern, not the numeric value: 1.5 is sent as 0x3FC00000.
    std::memcpy(&bits, &number, sizeof bits);
    return quint64(bits);
}

QString decodeText(quint64 value)
{
    const quint32 bits = quint32(value & 0xFFFFFFFFu);
    float number = 0;
    std::memcpy(&number, &bits, sizeof number);
    // Rounding is done in double, because a float has too few digits for eight decimals. Infinity
    // and NaN skip it; the low bits of NoValue are such a NaN.
    double shown = double(number);
    if (std::isfinite(shown))
        shown = std::floor(shown * 1e8 + 0.5) / 1e8;
    return QStringLiteral("%1").arg(shown, 11, 'f', 8);
}

} // namespace CalibrationCodec
