// The device's vocabulary over real inputs: the HV-unit predicates over unit
// identifications as the unit sends them, the kinds of per-period values by
// operating mode, and the burn code sent at the test set-up.
#include "BurnMode.h"
#include "DeviceUnit.h"
#include "HVWireFormat.h"
#include "OperatingModes.h"
#include "PeriodicValues.h"

#include <QtTest/QtTest>

namespace {

// Bits 62 and 63 of the capability word decide how the peak becomes a whole number of kV. For 44
// kV rms the peak is 44 × 1.414 = 62.2, which gives 62 with the lower bit and 63 with the upper
// one.
constexpr quint64 kRoundDown = quint64(1) << 62;
constexpr quint64 kRoundUp = quint64(1) << 63;

// The 80 data characters of an identification reply: maximum voltage in kV
// (rms) and the capability word, the other fields plausible.
QByteArray identification(int maxKV, quint64 caps)
{
    // Order and widths must match what the decoder expects: four fields of 2 characters, a name of
    // 20, then 4, 4, 8, 8, 4, 16 and 8, together 80. The name is padded with blanks to its full
    // width; a shorter one would shift the fields after it.
    return HVWire::formatHex(2, 2) + HVWire::formatHex(1, 2) + HVWire::formatHex(1, 2) +
           HVWire::formatHex(30, 2) + QByteArray("SIM-VLF             ") +
           HVWire::formatHex(maxKV, 4) + HVWire::formatHex(14, 4) + HVWire::formatHex(10, 8) +
           HVWire::formatHex(100, 8) + HVWire::formatHex(90, 4) + HVWire::formatHex(caps, 16) +
           QByteArray(8, '0');
}

} // namespace

// Qt Test runs a slot's _data partner first and then the slot once per row. QFETCH looks a column
// up by name and type, so renaming or retyping a column means changing both slots.
class TestDeviceVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void unitPredicates_data()
    {
        QTest::addColumn<int>("maxKV");
        QTest::addColumn<quint64>("rounding");
        QTest::addColumn<int>("peakKV");
        QTest::addColumn<bool>("hvSource62kV");
        QTest::addColumn<int>("voltageClass");

        // A unit is named by its peak: 44 kV rms is the 62 kV unit.
        QTest::newRow("44 kV, peak 62.2") << 44 << quint64(0) << 62 << true << 2;
        // Same 62 as without rounding bits: by default the fraction is dropped too.
        QTest::newRow("44 kV, peak rounded down") << 44 << kRoundDown << 62 << true << 2;
        // One kV more and the unit no longer counts as the 62 kV one, though its class stays 2:
        // the predicate is not a lower threshold.
        QTest::newRow("44 kV, peak rounded up") << 44 << kRoundUp << 63 << false << 2;
        // Rounding down wins when both bits are set, so the peak is 62 and not 63.
        QTest::newRow("44 kV, both rounding bits")
                << 44 << (kRoundDown | kRoundUp) << 62 << true << 2;
        // 62 × 1.414 = 87.7, cut to 87. The row catches an rms value being taken for the peak.
        QTest::newRow("62 kV rms is not the 62 kV unit") << 62 << quint64(0) << 87 << false << 2;
        QTest::newRow("43 kV, peak 60.8") << 43 << quint64(0) << 60 << false << 1;
        // 61 is the highest peak here that is still class 1; the rows with 62 and more are class
        // 2.
        QTest::newRow("43 kV, peak rounded up to 61") << 43 << kRoundUp << 61 << false << 1;
        QTest::newRow("40 kV") << 40 << quint64(0) << 56 << false << 1;
    }

    void unitPredicates()
    {
        QFETCH(int, maxKV);
        QFETCH(quint64, rounding);
        QFETCH(int, peakKV);
        QFETCH(bool, hvSource62kV);
        QFETCH(int, voltageClass);
        stHVIdentification id;
        QString reason;
        // A failed decode leaves the slot here with the decoder's reason, so the checks below
        // don't run on a half-filled id. Bit 0 of the capability word is set in each row, next to
        // the rounding bits under test.
        QVERIFY2(HVWire::decodeIdentification(identification(maxKV, 1 | rounding), id, &reason),
                 qPrintable(reason));
        QCOMPARE(id.maxVoltagePeakKV(), peakKV);
        QCOMPARE(deviceunit::hasHvSource62kV(id.maxVoltagePeakKV()), hvSource62kV);
        QCOMPARE(deviceunit::voltageClass(id.maxVoltagePeakKV()), voltageClass);
    }

    void periodicKinds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");

        QTest::newRow("VlfRect") << int(OperatingModes::OM_VlfRect)
                                 << int(periodic::LeakageCurrent);
        QTest::newRow("VlfCosRect")
                << int(OperatingModes::OM_VlfCosRect) << int(periodic::LeakageCurrent);
        QTest::newRow("VlfWavor") << int(OperatingModes::OM_VlfWavor) << int(periodic::TanDelta);
        QTest::newRow("step test")
                << int(OperatingModes::OM_TanDeltaStepTest) << int(periodic::TanDelta);
        QTest::newRow("VWD test") << int(OperatingModes::OM_VWDTest) << int(periodic::TanDelta);
        QTest::newRow("sheath pinpointing")
                << int(OperatingModes::OM_SheathPinpointing) << int(periodic::SheathPulses);
        QTest::newRow("DC") << int(OperatingModes::OM_DC) << int(periodic::None);
        // The copies under TdmTest share the names, not the kinds.
        QTest::newRow("TdmTest's step test")
                << int(OperatingModes::OM_TdmTanDeltaStepTest) << int(periodic::None);
        QTest::newRow("TdmTest's VlfRect")
                << int(OperatingModes::OM_TdmVlfRect) << int(periodic::None);
        // kindOfMode gets nothing but the mode number, so OM_Current has to be replaced by the
        // actual mode before the call; passed as it is, it yields None.
        QTest::newRow("current mode (60) is not resolved here")
                << int(OperatingModes::OM_Current) << int(periodic::None);
    }

    void periodicKinds()
    {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QCOMPARE(int(periodic::kindOfMode(mode)), kind);
    }

    // The codes are the HV unit's ("b"): 1 development mode, 2 limiter.
    void burnCodes_data()
    {
        QTest::addColumn<bool>("development");
        QTest::addColumn<bool>("limiter");
        QTest::addColumn<int>("code");

        QTest::newRow("neither") << false << false << 0;
        QTest::newRow("limiter") << false << true << 2;
        QTest::newRow("development") << true << false << 1;
        // The codes are alternatives, not flags to be added: both settings together give 1, not 3.
        QTest::newRow("development wins over the limiter") << true << true << 1;
    }

    void burnCodes()
    {
        QFETCH(bool, development);
        QFETCH(bool, limiter);
        QFETCH(int, code);
        QCOMPARE(int(burnmode::code(development, limiter)), code);
    }
};

// No GUI is needed, so a QCoreApplication is enough. The moc include has to stay below the class,
// because the generated code needs its full definition.
QTEST_GUILESS_MAIN(TestDeviceVocabulary)
#include "tst_devicevocabulary.moc"
