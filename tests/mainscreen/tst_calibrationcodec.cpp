/*
 * Checks the conversion between the numbers an operator dials or types for calibration parameters
 * and the 64-bit values exchanged with the high-voltage unit. Wheel parameters are integers scaled
 * by a per-row divisor, so the tests look that divisor up in the row table and pass it to the
 * encoder, the decoder and the step search alike. Text parameters travel as the bit pattern of a
 * single-precision float instead. Most tests are table-driven: a data slot fills rows, and its
 * partner slot runs once for each of them. The row table is pinned literally as well, because its
 * limits and divisors decide which numbers can be encoded.
 */
#include "CalibrationCodec.h"

#include <QtTest>

#include <cstring>
#include <limits>

using namespace CalibrationCodec;

namespace {

// Gives the bit pattern of a float as the text encoding carries it: 32 bits in the low half, zeros
// above. Copying the bytes avoids the undefined behaviour of reading a float through an integer
// pointer.
quint64 floatBits(float f)
{
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Takes the divisor from the table under test, so the conversion tests follow the rows that rows()
// pins. A type that has no row yields -1.
int divisorOf(eHVUnitParamType type)
{
    for (const stCalibrationRow &row : calibrationRows()) {
        if (row.type == type)
            return row.divisor;
    }
    return -1;
}

} // namespace

// Qt Test finds the private slots through the meta-object. It calls a slot ending in _data first
// to build the table, then the slot of the same name once per table row, so the two names must
// stay paired.
class tst_CalibrationCodec : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void rowLimitsFitTheEncoding();
    void startValues();
    void wheelEncode_data();
    void wheelEncode();
    void wheelDecode_data();
    void wheelDecode();
    void heldValues_data();
    void heldValues();
    void heldValuesRoundTrip();
    void text_data();
    void text();
    void textDecode_data();
    void textDecode();
};

void tst_CalibrationCodec::rows()
{
    // U+2126 is the ohm sign, a different code point from the Greek capital omega U+03A9. The
    // comparison is by code point, so labels must use this one.
    const QString ohm(QChar(0x2126));
    // type, label, min, max, step, divisor in display order
    const QStringList expected = {
            "0 Gain U 800 1200 1 1000",
            "1 Gain I 800 1200 1 1000",
            "12 LD Calibration 800 1200 1 1000",
            "11 HV Protection R (" + ohm + ") 10 5000 1 1",
            "13 CErd Calibration (pF) 1 500 1 1",
            "14 RErd Calibration (G" + ohm + ") 1 18446744 1 1",
            "15 C HV output (pF) 1 10000 1 1",
            "16 R HV output (G" + ohm + ") 1 5000 1 10",
            "2 Gain PFC -80000 79998 1 10000",
            "3 Gain U HVP -80000 79998 1 10000",
            "7 Offset U HVP -80000 79998 1 10000",
            "5 Gain U HVN -80000 79998 1 10000",
            "9 Offset U HVN -80000 79998 1 10000",
            "4 Gain I HVP -80000 79998 1 10000",
            "8 Offset I HVP -80000 79998 1 10000",
            "6 Gain I HVN -80000 79998 1 10000",
            "10 Offset I HVN -80000 79998 1 10000",
            "21 HV Generator Char 0 1 1 1",
            "23 1 tanD Re 0 0 0 0",
            "24 1 tanD Im 0 0 0 0",
            "25 2 tanD Re 0 0 0 0",
            "26 2 tanD Im 0 0 0 0",
    };
    QStringList got;
    for (const stCalibrationRow &r : calibrationRows()) {
        // Each row is flattened to one string, so a single list comparison covers content, count
        // and display order.
        got << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(int(r.type))
                        .arg(r.label)
                        .arg(r.min)
                        .arg(r.max)
                        .arg(r.step)
                        .arg(r.divisor);
        // Ties the text parameters to the order of the enum: among the rows, those from
        // HVP_TanDeltaCalARe upwards are text and those below it use the wheel. Renumbering the
        // enum can break this.
        QCOMPARE(isTextParam(r.type), r.type >= HVP_TanDeltaCalARe);
    }
    QCOMPARE(got, expected);
}

void tst_CalibrationCodec::rowLimitsFitTheEncoding()
{
    // The tops of the gain and offset rows are the last values whose
    // encoding is a positive 16-bit number; the bottoms encode as negative.
    for (eHVUnitParamType t : {HVP_GainPFC, HVP_OffsetI_HVN}) {
        // The scale is 4096 per 1.0000, so 79998 gives 32767.18, rounded to 32767. One more,
        // 79999, gives 32767.59 and rounds to 32768, which is 0x8000 and would read back as
        // -8.0000.
        QVERIFY(encodeWheelValue(t, 79998, 10000).value() < 0x8000);
        QVERIFY(encodeWheelValue(t, 79999, 10000).value() >= 0x8000);
        QVERIFY(encodeWheelValue(t, -80000, 10000).value() >= 0x8000);
    }
    // The earth resistance's top is the last whole GΩ that fits 64 bits.
    QVERIFY(encodeWheelValue(HVP_EarthingResistance, 18446744, 1));
    // One GΩ encodes as 10^12, and 2^64 is about 18446744.07 times that. The next whole GΩ must
    // give an empty result, not a wrapped number.
    QVERIFY(!encodeWheelValue(HVP_EarthingResistance, 18446745, 1));
}

void tst_CalibrationCodec::startValues()
{
    // The callback stands in for the source of stored readings: 10123 and 0 are real values, and
    // -1 means there is none.
    const auto values = calibrationStartValues([](eHVUnitParamType type) -> qint64 {
        return type == HVP_CalibrationGainU ? 10123 : type == HVP_VlfSettings ? 0 : -1;
    });
    // The map holds more keys than the table has rows, so types without a row get a start value
    // too.
    QCOMPARE(values.size(), 27);
    QCOMPARE(values.firstKey(), HVP_CalibrationGainU);
    QCOMPARE(values.lastKey(), HVP_TanDeltaCalBIm);
    QCOMPARE(values.value(HVP_CalibrationGainU), quint64(10123));
    // A reading of 0 must stay 0 and not turn into NoValue.
    QCOMPARE(values.value(HVP_VlfSettings), quint64(0));
    QCOMPARE(values.value(HVP_GainPFC), NoValue);
}

void tst_CalibrationCodec::wheelEncode_data()
{
    // The enum travels through the table as an int and is cast back in the test slot.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<quint64>("encoded");
    QTest::addColumn<int>("readBack");

    // The unit counts this gain in ten-thousandths, so 1000 with divisor 1000 becomes 10000.
    QTest::newRow("gain U 1.000") << int(HVP_CalibrationGainU) << 1000 << true << quint64(10000)
                                  << 1000;
    QTest::newRow("LD 0.800") << int(HVP_CalibrationLoadDetection) << 800 << true << quint64(8000)
                              << 800;
    QTest::newRow("PFC -0.0001 rounds to 0") << int(HVP_GainPFC) << -1 << true << quint64(0) << 0;
    QTest::newRow("PFC -1.0000") << int(HVP_GainPFC) << -10000 << true << quint64(0xF000) << -10000;
    QTest::newRow("PFC 1.0000") << int(HVP_GainPFC) << 10000 << true << quint64(4096) << 10000;
    // 0.0002 times 4096 is 0.82, which rounds to 1. Decoding 1 gives 2.44 ten-thousandths, cut to
    // 2.
    QTest::newRow("offset 0.0002 rounds up")
            << int(HVP_OffsetU_HVP) << 2 << true << quint64(1) << 2;
    // Negative numbers are 16-bit two's complement with the upper bits left zero, so -1 is 0xFFFF
    // and not a sign-extended 64-bit value.
    QTest::newRow("offset -0.0002") << int(HVP_OffsetU_HVN) << -2 << true << quint64(0xFFFF) << -2;
    // Encoding rounds but decoding cuts: 32767/4096 is 7.99976, shown as 79997. The top of the
    // wheel therefore reads back one lower.
    QTest::newRow("gain top 7.9998")
            << int(HVP_GainI_HVN) << 79998 << true << quint64(32767) << 79997;
    QTest::newRow("gain bottom -8.0000")
            << int(HVP_GainU_HVP) << -80000 << true << quint64(0x8000) << -80000;
    QTest::newRow("protection resistor 470")
            << int(HVP_ProtectionResistor) << 470 << true << quint64(470) << 470;
    QTest::newRow("generator characteristics")
            << int(HVP_HvGeneratorCharacteristics) << 1 << true << quint64(1) << 1;
    QTest::newRow("RErd 5 GOhm") << int(HVP_EarthingResistance) << 5 << true
                                 << quint64(5000000000000ULL) << 5;
    // The wheel counts tenths here, so 25 with divisor 10 is 2.5 GΩ.
    QTest::newRow("R HV output 2.5 GOhm")
            << int(HVP_CalibrationRHVCable) << 25 << true << quint64(2500000000000ULL) << 25;
    // When nothing is sent, the last two columns are fillers, since the test returns before
    // reading them.
    QTest::newRow("negative resistance")
            << int(HVP_EarthingResistance) << -1 << false << quint64(0) << 0;
    QTest::newRow("type without a wheel")
            << int(HVP_HvSourceStatus) << 1 << false << quint64(0) << 0;
}

void tst_CalibrationCodec::wheelEncode()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(bool, sent);
    QFETCH(quint64, encoded);
    QFETCH(int, readBack);
    const auto t = eHVUnitParamType(type);
    const int divisor = divisorOf(t);
    const std::optional<quint64> p = encodeWheelValue(t, value, divisor);
    QCOMPARE(bool(p), sent);
    if (!p)
        return;
    QCOMPARE(*p, encoded);
    // The fallback -999999 lies outside every expected reading, so an empty result fails the
    // comparison.
    QCOMPARE(decodeWheelValue(t, *p, divisor).value_or(-999999), readBack);
}

void tst_CalibrationCodec::wheelDecode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("gain U 1.012") << int(HVP_CalibrationGainU) << quint64(10123) << 1012;
    QTest::newRow("PFC 0xF000 is -1.0000") << int(HVP_GainPFC) << quint64(0xF000) << -10000;
    QTest::newRow("PFC 32767 is 7.9997") << int(HVP_GainPFC) << quint64(32767) << 79997;
    QTest::newRow("PFC 0x8000 is -8.0000") << int(HVP_GainPFC) << quint64(0x8000) << -80000;
    // Only the low 16 bits count: 0x1F000 reads as 0xF000, which is -4096/4096.
    QTest::newRow("offset beyond 16 bits") << int(HVP_OffsetI_HVP) << quint64(0x1F000) << -10000;
    QTest::newRow("capacity, low 32 bits signed")
            << int(HVP_EarthingCapacity) << quint64(0xFFFFFFFFull) << -1;
    QTest::newRow("C output, high bits dropped")
            << int(HVP_CalibrationCHVCable) << quint64(0x100000005ull) << 5;
    QTest::newRow("RErd remainder dropped")
            << int(HVP_EarthingResistance) << quint64(5999999999999ULL) << 5;
    // 1234567890123 is 1.23 GΩ, or 12.3 tenths, cut to 12.
    QTest::newRow("R output in tenths")
            << int(HVP_CalibrationRHVCable) << quint64(1234567890123ULL) << 12;
    // A quotient too large for int is held at the int maximum and does not wrap to a negative
    // number.
    QTest::newRow("gain beyond the int range")
            << int(HVP_CalibrationGainI) << quint64(0xFFFFFFFFFFFFFFFEull)
            << std::numeric_limits<int>::max();
}

void tst_CalibrationCodec::wheelDecode()
{
    QFETCH(int, type);
    QFETCH(quint64, value);
    QFETCH(int, shown);
    const auto t = eHVUnitParamType(type);
    QCOMPARE(decodeWheelValue(t, value, divisorOf(t)).value_or(-999999), shown);
}

void tst_CalibrationCodec::heldValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("held"); // -999999: none that way
    // 2.4416 is 10001/4096; the unit holds nothing up to 10002/4096.
    QTest::newRow("PFC one up from 2.4416") << int(HVP_GainPFC) << 24417 << true << 24418;
    QTest::newRow("PFC one down from 2.4416") << int(HVP_GainPFC) << 24415 << false << 24414;
    QTest::newRow("PFC held value stays") << int(HVP_GainPFC) << 24416 << true << 24416;
    QTest::newRow("offset down through 0") << int(HVP_OffsetU_HVP) << -1 << false << -2;
    // Held values around zero are -2, 0 and 2, so -1 moves to 0 upwards and to -2 downwards.
    QTest::newRow("offset up to 0") << int(HVP_OffsetU_HVP) << -1 << true << 0;
    QTest::newRow("gain beyond the top") << int(HVP_GainI_HVN) << 79998 << true << -999999;
    QTest::newRow("gain top") << int(HVP_GainI_HVN) << 79998 << false << 79997;
    QTest::newRow("gain below the bottom") << int(HVP_GainU_HVP) << -80001 << false << -999999;
    // This gain and the resistance below have no gaps between held values, so the search returns
    // its input in either direction.
    QTest::newRow("gain U as it is") << int(HVP_CalibrationGainU) << 1001 << true << 1001;
    QTest::newRow("resistance as it is") << int(HVP_ProtectionResistor) << 471 << false << 471;
}

void tst_CalibrationCodec::heldValues()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(bool, up);
    QFETCH(int, held);
    const auto t = eHVUnitParamType(type);
    QCOMPARE(heldWheelValue(t, value, divisorOf(t), up).value_or(-999999), held);
}

// Over the whole range of a fixed-point row: a step lands on the nearest
// value the unit gives back unchanged, never past one.
void tst_CalibrationCodec::heldValuesRoundTrip()
{
    const int divisor = divisorOf(HVP_GainPFC);
    // The loop stops at 79997 because that is the highest held value; searching upwards from 79998
    // finds nothing.
    for (int v = -80000; v <= 79997; v += 3) {
        const int up = heldWheelValue(HVP_GainPFC, v, divisor, true).value_or(-999999);
        const int down = heldWheelValue(HVP_GainPFC, v, divisor, false).value_or(-999999);
        // Neighbouring held values lie 10000/4096, about 2.44, apart, so after cutting they differ
        // by 2 or 3. A missing result also fails here: -999999 for up breaks the order, and for
        // down it breaks the distance.
        QVERIFY2(down <= v && v <= up && up - down <= 3, qPrintable(QString::number(v)));
        for (int h : {up, down}) {
            const quint64 p = encodeWheelValue(HVP_GainPFC, h, divisor).value();
            QCOMPARE(decodeWheelValue(HVP_GainPFC, p, divisor).value_or(-999999), h);
        }
        // Searching down from just below up must land on down again, which shows that no held
        // value between the two was skipped.
        if (up != v)
            QCOMPARE(heldWheelValue(HVP_GainPFC, up - 1, divisor, false).value_or(-999999), down);
    }
}

void tst_CalibrationCodec::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<quint64>("bits");
    QTest::addColumn<QString>("shown");
    QTest::newRow("small value") << "0.00012345" << true << floatBits(0.00012345f) << " 0.00012345";
    // 0xBFC00000 is -1.5 in single precision.
    QTest::newRow("blanks trimmed") << " -1.5 " << true << quint64(0xBFC00000u) << "-1.50000000";
    QTest::newRow("zero") << "0" << true << quint64(0) << " 0.00000000";
    // A minus rolled into the blank before the unit's 0 is still 0.
    QTest::newRow("negative zero") << "-0.00000000" << true << quint64(0) << " 0.00000000";
    QTest::newRow("empty") << "" << false << quint64(0) << "";
    QTest::newRow("sign only") << "-" << false << quint64(0) << "";
    QTest::newRow("point only") << "." << false << quint64(0) << "";
    QTest::newRow("two points") << "1.2.3" << false << quint64(0) << "";
    QTest::newRow("inner minus") << "1-2" << false << quint64(0) << "";
}

void tst_CalibrationCodec::text()
{
    QFETCH(QString, text);
    QFETCH(bool, sent);
    QFETCH(quint64, bits);
    QFETCH(QString, shown);
    const std::optional<quint64> p = encodeText(text);
    QCOMPARE(bool(p), sent);
    if (!p)
        return;
    QCOMPARE(*p, bits);
    QCOMPARE(decodeText(*p), shown);
    // Sign or blank, one digit, the point and eight decimals make 11 characters.
    QCOMPARE(decodeText(*p).size(), 11);
}

void tst_CalibrationCodec::textDecode_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("upper 32 bits ignored") << quint64(0xFFFFFFFF3F800000ull) << " 1.00000000";
    // 0.7 in single precision is 0.699999988...: rounded, not cut.
    QTest::newRow("eighth decimal rounded") << floatBits(0.7f) << " 0.69999999";
    // The width is a minimum: three digits before the point give 13 characters, and none are cut.
    QTest::newRow("longer than 11 kept whole") << floatBits(-123.5f) << "-123.50000000";
}

void tst_CalibrationCodec::textDecode()
{
    QFETCH(quint64, value);
    QFETCH(QString, shown);
    QCOMPARE(decodeText(value), shown);
}

// Runs the slots under a core application without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_CalibrationCodec)
#include "tst_calibrationcodec.moc"
