/*
 * Checks the HV unit's small record types and lookup functions directly, with no link or simulator
 * running: parameter numbers and names, default field values, the decoding of the state word and
 * the registration of the meta types. Table-driven tests take their rows from a companion slot
 * whose name ends in _data, and the expected values are written out as literals, so a changed
 * number or default in the headers shows up here. The tests share no state and can run in any
 * order. The two state-word tests belong together: one fixes how a word becomes flags, the other
 * which of those bits count when two states are compared.
 */
#include "HVIdentification.h"
#include "HVUnitMetaTypes.h"
#include "HVUnitParamType.h"
#include "HVUnitState.h"
#include "TestBoostRecords.h"

#include <QSet>
#include <QtTest/QtTest>

// QtTest calls the private slots as tests; a slot ending in _data is not a test itself but fills
// the table for the slot of the same name, which then runs once per row.
class TestHVUnitRecords : public QObject
{
    Q_OBJECT

private slots:
    void paramNumber_data();
    void paramNumber();
    void paramNamesAreDistinct();
    void paramReadOnly();
    void defaultIdentification();
    void testBoostDefaults();
    void stateWordDecoding_data();
    void stateWordDecoding();
    void relevantBits_data();
    void relevantBits();
    void metaTypesRegistered();
};

void TestHVUnitRecords::paramNumber_data()
{
    // The type is carried as a plain int so that rows can also hold values outside the
    // enumeration, such as -1 and 1000.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");

    // The HV unit's parameter numbering as its firmware documents it.
    QTest::newRow("gain U") << 0 << 255 << "Calibration of Gain U";
    // 255 stands for "no number in the unit". Types 0 and 1 have it although they are named, so
    // 255 alone does not mark an invalid type; the out-of-range rows at the end differ by their
    // empty name.
    QTest::newRow("gain I") << 1 << 255 << "Calibration of Gain I";
    QTest::newRow("gain PFC") << 2 << 21 << "HvSource GainPFC";
    QTest::newRow("gain U HVP") << 3 << 13 << "HvSource GainU_HVP";
    QTest::newRow("gain I HVP") << 4 << 15 << "HvSource GainI_HVP";
    QTest::newRow("gain U HVN") << 5 << 17 << "HvSource GainU_HVN";
    QTest::newRow("gain I HVN") << 6 << 19 << "HvSource GainI_HVN";
    QTest::newRow("offset U HVP") << 7 << 14 << "HvSource OffsetU_HVP";
    QTest::newRow("offset I HVP") << 8 << 16 << "HvSource OffsetI_HVP";
    QTest::newRow("offset U HVN") << 9 << 18 << "HvSource OffsetU_HVN";
    QTest::newRow("offset I HVN") << 10 << 20 << "HvSource OffsetI_HVN";
    QTest::newRow("protection resistor") << 11 << 4 << "HV protection resistor";
    QTest::newRow("load detection") << 12 << 3 << "Calibration of load detection";
    QTest::newRow("earthing capacity") << 13 << 5 << "Earthing capacity";
    QTest::newRow("earthing resistance") << 14 << 7 << "Earthing resistance";
    QTest::newRow("C HV cable") << 15 << 8 << "Calibration of C HV-Cable";
    QTest::newRow("R HV cable") << 16 << 9 << "Calibration of R HV-Cable";
    QTest::newRow("dummy A") << 17 << 10 << "Calibration of DummyA";
    QTest::newRow("ignition pulse") << 18 << 11 << "Type of TB IgnitionPulse";
    QTest::newRow("source status") << 19 << 12 << "HvSource Status";
    QTest::newRow("vlf settings") << 20 << 22 << "HvWavParameterVlfSettings";
    QTest::newRow("generator characteristics")
            << 21 << 23 << "HvWavParameterHvGeneratorCharacteristics";
    QTest::newRow("source version") << 22 << 24 << "HvSource Version";
    QTest::newRow("td A real") << 23 << 25 << "TanDelta Calibration A Real";
    QTest::newRow("td A imaginary") << 24 << 26 << "TanDelta Calibration A Imaginal";
    QTest::newRow("td B real") << 25 << 27 << "TanDelta Calibration B Real";
    QTest::newRow("td B imaginary") << 26 << 28 << "TanDelta Calibration B Imaginal";
    QTest::newRow("past the end") << 27 << 255 << "";
    QTest::newRow("negative") << -1 << 255 << "";
    QTest::newRow("far out") << 1000 << 255 << "";
}

void TestHVUnitRecords::paramNumber()
{
    QFETCH(int, type);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(toHVUnitParamNumber(static_cast<eHVUnitParamType>(type)), number);
    QCOMPARE(hvUnitParamName(static_cast<eHVUnitParamType>(type)), name);
}

// The set drops duplicates: if two types shared a name, its size would be one less than HVP_Count.
// The loop relies on the types running from 0 without gaps.
void TestHVUnitRecords::paramNamesAreDistinct()
{
    QSet<QString> names;
    for (int type = 0; type < HVP_Count; ++type)
        names.insert(hvUnitParamName(static_cast<eHVUnitParamType>(type)));
    QCOMPARE(names.size(), int(HVP_Count));
}

void TestHVUnitRecords::paramReadOnly()
{
    QList<int> readOnly;
    // Starts at -1 and includes HVP_Count, so the values just outside the range are tried too and
    // must not be reported as read-only.
    for (int type = -1; type <= HVP_Count; ++type) {
        if (isHVUnitParamReadOnly(static_cast<eHVUnitParamType>(type)))
            readOnly << type;
    }
    // Types 17 and 19 are the dummy A and source status rows of the number table. The extra
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(readOnly, (QList<int> {17, 19}));
}

void TestHVUnitRecords::defaultIdentification()
{
    const stHVIdentification id;
    QCOMPARE(QString::fromLatin1(id.typeName), QString());
    QCOMPARE(int(id.fwVersionMajor), 0);
    QCOMPARE(int(id.fwVersionMinor), 0);
    QCOMPARE(int(id.hwVersionMajor), 0);
    QCOMPARE(int(id.valid), 0);
    QCOMPARE(id.maxVoltage, quint32(10000000));
    // The peak of a sine with maxVoltage as its RMS value: 10000000 times the square root of 2 is
    // 14142135.6, with the fraction cut off.
    QCOMPARE(id.maxVoltagePeak, quint32(14142135));
    QCOMPARE(id.secondVoltage, qint64(0));
    QCOMPARE(id.maxFrequency, quint32(100));
    QCOMPARE(id.minFrequency, quint32(10));
    QCOMPARE(int(id.maxTestTime), 90);
    QCOMPARE(id.supportedModes, quint64(0));
    QVERIFY(!id.supportsMode(0));
    QVERIFY(!id.hasFeature(stHVIdentification::FeatureTanDeltaE4));

    stHVIdentification decoded;
    // Mode n is bit n of the mask. The 1 must be widened to 64 bits before the shift, as a plain
    // int cannot be shifted by 63.
    decoded.supportedModes = (quint64(1) << 63) | (quint64(1) << 17);
    decoded.features = stHVIdentification::FeatureTanDeltaE4;
    QVERIFY(decoded.supportsMode(63));
    QVERIFY(decoded.supportsMode(17));
    QVERIFY(!decoded.supportsMode(16));
    // Mode 64 lies past the last bit of the mask. C++ leaves a 64-bit shift by 64 undefined, so
    // supportsMode has to answer false here without relying on such a shift.
    QVERIFY(!decoded.supportsMode(64));
    QVERIFY(decoded.hasFeature(stHVIdentification::FeatureTanDeltaE4));
    QVERIFY(!decoded.hasFeature(stHVIdentification::FeatureBurnMode));
}

void TestHVUnitRecords::testBoostDefaults()
{
    const stTestBoostInfo info;
    QCOMPARE(info.id, QStringLiteral("00000000000"));
    QCOMPARE(info.serialNumber, QStringLiteral("00000000000"));
    QVERIFY(info.productionDate.isNull());
    QVERIFY(info.maintenanceDate.isNull());
    QCOMPARE(info.ignitionPulseType, 0);
    QVERIFY(!info.ignitionPulseTypeKnown);
    QCOMPARE(info.minVoltage, 3000000);
    QCOMPARE(info.maxVoltage, 40000000);
    QCOMPARE(info.minCableCapacitance, 0);

    const stTBState none;
    QCOMPARE(none.state, 0);
    QCOMPARE(none.inputBits, 0);
    stTBState ready;
    ready.state = stTBState::Ready;
    ready.inputBits = stTBState::AllInputs;
    // Fixes the value of AllInputs: three input bits, 1 + 2 + 4.
    QCOMPARE(ready.inputBits, 7);
    QVERIFY(ready != none);
    stTBState copy = ready;
    QVERIFY(copy == ready);
}

void TestHVUnitRecords::stateWordDecoding_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<QList<int>>("setFlags");

    QTest::newRow("zero") << 0u << QList<int> {};
    // Flags count from the top of the word down: bit n lands in flag[19 - n], so bit 19 is flag 0
    // and bit 0 is flag 19.
    QTest::newRow("bit 19 only") << (1u << 19) << QList<int> {0};
    // Bit 16 would be flag 3, which stays false whatever the word holds; the "all bits" row
    // therefore lists no 3.
    QTest::newRow("bit 16 never decoded") << (1u << 16) << QList<int> {};
    QTest::newRow("bit 0 is the last flag") << 1u << QList<int> {19};
    // The word 0x00040046: bits 18, 6, 2 and 1 give flags 1, 13, 17 and 18.
    QTest::newRow("bits 1, 2, 6, 18")
            << ((1u << 1) | (1u << 2) | (1u << 6) | (1u << 18)) << QList<int> {1, 13, 17, 18};
    QTest::newRow("high bits stay in the word") << 0xFFF00000u << QList<int> {};
    QTest::newRow("all bits") << 0xFFFFFFFFu << QList<int> {0,  1,  2,  4,  5,  6,  7,  8,  9, 10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19};
}

void TestHVUnitRecords::stateWordDecoding()
{
    QFETCH(quint32, word);
    QFETCH(QList<int>, setFlags);
    const stHVUnitState state = stHVUnitState::fromStateWord(word);
    // The raw word is kept whole, including bits 16 and 20 to 31, which set no flag.
    QCOMPARE(state.stateWord, word);
    QVERIFY(!state.comError);
    for (int i = 0; i < stHVUnitState::FlagCount; ++i)
        QCOMPARE(state.flag[i], setFlags.contains(i));
    // bit(n) takes the unit's own bit numbers, counted from the low end, unlike the flag index. It
    // also reads bit 16 as clear even when the raw word has it set.
    for (int n = 0; n < stHVUnitState::FlagCount; ++n)
        QCOMPARE(state.bit(n), n != 16 && ((word >> n) & 1u) != 0);
}

void TestHVUnitRecords::relevantBits_data()
{
    QTest::addColumn<quint32>("a");
    QTest::addColumn<quint32>("b");
    QTest::addColumn<bool>("comErrorB");
    QTest::addColumn<bool>("differs");

    // Bits 16, 19 and 20 to 31 may differ without counting as a change. The rows for bits 15 and
    // 17 guard the neighbours of bit 16 against being masked out with it.
    QTest::newRow("same") << 0x43u << 0x43u << false << false;
    QTest::newRow("bit 19") << 0u << (1u << 19) << false << false;
    QTest::newRow("bit 16") << 0u << (1u << 16) << false << false;
    QTest::newRow("bits 20 to 31") << 0u << 0xFFF00000u << false << false;
    QTest::newRow("bit 18") << 0u << (1u << 18) << false << true;
    QTest::newRow("bit 17") << 0u << (1u << 17) << false << true;
    QTest::newRow("bit 15") << 0u << (1u << 15) << false << true;
    QTest::newRow("bit 0") << 0u << 1u << false << true;
    QTest::newRow("com error only") << 5u << 5u << true << true;
}

void TestHVUnitRecords::relevantBits()
{
    QFETCH(quint32, a);
    QFETCH(quint32, b);
    QFETCH(bool, comErrorB);
    QFETCH(bool, differs);
    stHVUnitState sa = stHVUnitState::fromStateWord(a);
    stHVUnitState sb = stHVUnitState::fromStateWord(b);
    // The communication error is not part of the word, and decoding leaves it false, so it is set
    // by hand. In the last row both words are 5 and this alone makes the states differ.
    sb.comError = comErrorB;
    // A raw flag[3] (bit 16) set by hand still does not count.
    sb.flag[3] = true;
    QCOMPARE(stHVUnitState::differsInRelevantBits(sa, sb), differs);
    // The comparison must not depend on the order of its arguments.
    QCOMPARE(stHVUnitState::differsInRelevantBits(sb, sa), differs);
}

void TestHVUnitRecords::metaTypesRegistered()
{
    registerHVUnitMetaTypes();
    // The lookup goes by the exact type name as text and gives UnknownType for a name that was not
    // registered. The name doubles as the failure message, showing which type is absent.
    for (const char *name : {"stHVUnitState", "eHVUnitParamType", "QList<eHVUnitParamType>",
                             "stTBState", "stTestBoostInfo", "stHVIdentification"}) {
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHVUnitRecords)
#include "tst_hvunitrecords.moc"
