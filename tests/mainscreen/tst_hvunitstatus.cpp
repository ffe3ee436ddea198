/*
 * Checks how HVUnitStatus turns raw unit words into toggle writes, toggle states, status rows,
 * safety messages and the device name. Qt calls each slot ending in _data once to build a table,
 * then runs its partner once per row, where QFETCH reads the columns by name and type. A column
 * renamed or retyped in one slot must therefore follow in the other. The rows share no state, so
 * each can run alone.
 */
#include "HVUnitStatus.h"

#include <QtTest>

using namespace HVUnitStatus;

// Table cells travel through the meta-type system, so the struct must be declared here, outside
// every namespace, before deviceName_data uses it.
Q_DECLARE_METATYPE(HVUnitStatus::DeviceNameFlags)

namespace {

stTBState tb(int state, int inputs)
{
    stTBState s;
    s.state = state;
    s.inputBits = inputs;
    return s;
}

// Flattens the messages to context/key strings in their order, so one comparison covers number,
// order and context; the slot is compared separately.
QStringList keys(const SafetyMessages &m)
{
    QStringList out;
    for (const TextKey &t : m.texts)
        out << t.context + QLatin1Char('/') + t.key;
    return out;
}

} // namespace

class tst_HVUnitStatus : public QObject
{
    Q_OBJECT

private slots:
    void toggleConfigBit_data();
    void toggleConfigBit();
    void toggleStates_data();
    void toggleStates();
    void statusRows_data();
    void statusRows();
    void safetyMessages_data();
    void safetyMessages();
    void deviceName_data();
    void deviceName();
    void hardwareRows();
};

void tst_HVUnitStatus::toggleConfigBit_data()
{
    QTest::addColumn<quint64>("cached");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("written");
    QTest::addColumn<quint64>("value");
    QTest::newRow("LimitPwm on") << quint64(0x0B) << "LimitPwm" << true << quint64(0x0F);
    QTest::newRow("LimitPwm off again") << quint64(0x0F) << "LimitPwm" << true << quint64(0x0B);
    // Only the low four bits survive a write: 0x1F3 keeps 0x3, and flipping the LimitPwm bit 0x4
    // gives 0x7.
    QTest::newRow("high bits cleared") << quint64(0x1F3) << "LimitPwm" << true << quint64(0x7);
    QTest::newRow("LoadDetection") << quint64(0) << "LoadDetection" << true << quint64(1);
    QTest::newRow("H-Bridge") << quint64(0xF) << "H-Bridge" << true << quint64(0xD);
    QTest::newRow("TanDeltaCalibration")
            << quint64(0) << "TanDeltaCalibration" << true << quint64(8);
    // Not read yet: a write would set the unit's other bits from a guess.
    for (const char *action : {"LoadDetection", "H-Bridge", "LimitPwm", "TanDeltaCalibration"})
        QTest::addRow("unknown, %s", action) << UnknownValue << action << false << quint64(0);
}

// The action name yields a mask, and the mask flips one bit of the cached word. QVERIFY leaves the
// slot for an unknown name, so the dereference below never sees an empty optional.
void tst_HVUnitStatus::toggleConfigBit()
{
    QFETCH(quint64, cached);
    QFETCH(QString, action);
    QFETCH(bool, written);
    QFETCH(quint64, value);
    const std::optional<ConfigBit> bit = configBitOf(action);
    QVERIFY(bit);
    const std::optional<quint64> sent = toggledConfigBits(cached, bit->mask);
    QCOMPARE(bool(sent), written);
    if (sent)
        QCOMPARE(*sent, value);
}

void tst_HVUnitStatus::toggleStates_data()
{
    QTest::addColumn<quint64>("value");
    // Toggle states in the order LoadDetection, H-Bridge, LimitPwm,
    // TanDeltaCalibration, then the calibration entry (1 enabled, 0
    // disabled, -1 left as it is).
    QTest::addColumn<QVector<int>>("states");
    // The first three toggles are inverted, a clear bit giving state 1, while TanDeltaCalibration
    // gives 0 for a clear bit. The calibration entry is enabled while the bit 0x8 is clear.
    QTest::newRow("all clear") << quint64(0) << QVector<int>({1, 1, 1, 0, 1});
    QTest::newRow("tan-delta calibration on") << quint64(8) << QVector<int>({1, 1, 1, 1, 0});
    QTest::newRow("three set") << quint64(7) << QVector<int>({0, 0, 0, 0, 1});
    QTest::newRow("high bits ignored") << quint64(0x1F3) << QVector<int>({0, 0, 1, 0, 1});
    // An unknown word shows the toggles as if all four bits were set, but leaves the calibration
    // entry undecided.
    QTest::newRow("unknown") << UnknownValue << QVector<int>({0, 0, 0, 1, -1});
}

void tst_HVUnitStatus::toggleStates()
{
    QFETCH(quint64, value);
    QFETCH(QVector<int>, states);
    QVector<int> got;
    // The order of configBits() fixes the first four places of the vector, so reordering that list
    // breaks the rows.
    for (const ConfigBit &bit : configBits())
        got << configBitToggleState(bit, value);
    const std::optional<bool> enabled = calibrationModeEnabled(value);
    got << (enabled ? int(*enabled) : -1);
    QCOMPARE(got, states);
}

void tst_HVUnitStatus::statusRows_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("running") << quint64(0x0417) << "Hv Unit Status\n[#417] Run"
                             << "Hv Unit Error\n[#417] Normal Mode";
    // Zeros pad the hexadecimal code to three digits, 0x5 becoming 005, but this is a minimum:
    // 0xFFFF below prints all four.
    QTest::newRow("three digits") << quint64(0x5) << "Hv Unit Status\n[#005] Off"
                                  << "Hv Unit Error\n[#005] HVC Over Current ";
    QTest::newRow("codes outside the tables") << quint64(0x0920) << "Hv Unit Status\n[#920] UNKOWN"
                                              << "Hv Unit Error\n[#920] UNKNWON";
    QTest::newRow("not readable") << quint64(0xFFFF) << "Hv Unit Status\n[#ffff] NOT READABLE"
                                  << "Hv Unit Error\n[#ffff] NOT READABLE";
}

void tst_HVUnitStatus::statusRows()
{
    QFETCH(quint64, value);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QCOMPARE(hvUnitStatusRow(value), status);
    QCOMPARE(hvUnitErrorRow(value), error);
    QCOMPARE(ignitionPulseRow(2), QStringLiteral("Ignition Pulse Type\n2"));
}

void tst_HVUnitStatus::safetyMessages_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("tbState");
    QTest::addColumn<int>("tbInputs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QStringList>("texts");

    const int all = 1023;
    // Starts from ten closed elements and clears the listed bits, so open({0, 3}) is 1023 - 1 - 8
    // = 1014.
    const auto open = [all](std::initializer_list<int> bits) {
        int v = all;
        for (int b : bits)
            v &= ~(1 << b);
        return v;
    };
    // With two elements open only one text appears. Bit 0 hides the open bit 3 here, as bit 1
    // hides bit 2 below.
    QTest::newRow("interlock first") << open({0, 3}) << 0 << 0 << 16 << false << 3
                                     << QStringList {"SafetyCircuit/HvUnitDisabledInterlockKey"};
    QTest::newRow("emergency off") << open({1, 2}) << 0 << 0 << 16 << false << 3
                                   << QStringList {"SafetyCircuit/SystemDisabledEmergencyOff"};
    QTest::newRow("connector") << open({2}) << 0 << 0 << 16 << false << 3
                               << QStringList {"SafetyCircuit/HVConnector"};
    // The shield wins over the overtemperature of bit 4, and this is the one row that expects slot
    // 2.
    QTest::newRow("shield in slot 2") << open({3, 4}) << 0 << 0 << 16 << false << 2
                                      << QStringList {"SafetyCircuit/CableShieldNotConnected"};
    QTest::newRow("overtemperature") << open({4}) << 0 << 0 << 16 << false << 3
                                     << QStringList {"SafetyCircuit/OvertemperatureVlfWavor"};
    QTest::newRow("all closed, no test boost")
            << all << 0 << 0 << 16 << false << 0 << QStringList();
    QTest::newRow("all closed, test boost ready")
            << all << 2 << 7 << 16 << false << 0 << QStringList();
    QTest::newRow("test boost element open, no unit")
            << open({5}) << 0 << 0 << 16 << false << 3
            << QStringList {"SafetyCircuit/TestboostNotReady"};
    // Inputs 5 is binary 101: the clear bit 1 adds the connector text after the general one. Bit 2
    // does the same for the shield in the next row.
    QTest::newRow("test boost ready, F-ohm input open")
            << open({5}) << 2 << 5 << 16 << false << 3
            << QStringList {"SafetyCircuit/TestboostNotReady", "SafetyCircuit/HVConnector"};
    QTest::newRow("ground input open") << all << 1 << 3 << 16 << false << 3
                                       << QStringList {"SafetyCircuit/TestboostNotReady",
                                                       "SafetyCircuit/CableShieldNotConnected"};
    QTest::newRow("HV enable set")
            << all << 1 << 7 << 16 << false << 3 << QStringList {"SafetyCircuit/TestboostNotReady"};
    // Inputs 6 is binary 110, so bit 0 is clear. The second text then depends on the mode and, in
    // mode 19, on the ignition pulse type.
    QTest::newRow("DAC with another ignition pulse")
            << all << 1 << 6 << 19 << false << 3
            << QStringList {"SafetyCircuit/TestboostNotReady", "ErrorMessages/DACNotSupported"};
    QTest::newRow("same inputs in another mode")
            << all << 1 << 6 << 16 << false << 3
            << QStringList {"SafetyCircuit/TestboostNotReady", "ErrorMessages/InternalSWError"};
    // Element 0 is open in these three rows, so the empty result comes from the mode alone: 0, 60
    // or a group.
    QTest::newRow("no mode") << open({0}) << 0 << 0 << 0 << false << 0 << QStringList();
    QTest::newRow("current-mode marker")
            << open({0}) << 0 << 0 << 60 << false << 0 << QStringList();
    QTest::newRow("mode group") << open({0}) << 0 << 0 << 7 << true << 0 << QStringList();
}

void tst_HVUnitStatus::safetyMessages()
{
    QFETCH(int, elements);
    QFETCH(int, tbState);
    QFETCH(int, tbInputs);
    QFETCH(int, mode);
    QFETCH(bool, group);
    QFETCH(int, slot);
    QFETCH(QStringList, texts);

    SafetyInputs in;
    in.elements = elements;
    in.testBoost = tb(tbState, tbInputs);
    in.mode = mode;
    in.modeIsGroup = group;
    in.ignitionPulseType = 2;
    const SafetyMessages m = safetyCircuitMessages(in);
    QCOMPARE(m.slot, slot);
    QCOMPARE(keys(m), texts);

    // The DAC answer depends on the test boost's ignition pulse type.
    if (mode == 19) {
        in.ignitionPulseType = 1;
        QCOMPARE(keys(safetyCircuitMessages(in)),
                 QStringList({"SafetyCircuit/TestboostNotReady", "ErrorMessages/InternalSWError"}));
    }
}

void tst_HVUnitStatus::deviceName_data()
{
    QTest::addColumn<int>("tbState");
    QTest::addColumn<DeviceNameFlags>("flags");
    QTest::addColumn<QString>("text");
    DeviceNameFlags none;
    DeviceNameFlags all;
    // Setting all flags at once pins the order of the words and the single spaces between them,
    // not which flag gives which word.
    all.remote = all.development = all.cosRectType = all.tanDelta = all.stateWord = all.reboot =
            all.debug = true;
    DeviceNameFlags some;
    some.tanDelta = some.debug = true;
    QTest::newRow("no flag, no second line") << 0 << none << "VLF 62";
    QTest::newRow("booster") << 2 << none << "VLF 62 (VLF Booster)";
    QTest::newRow("present booster") << 1 << some << "VLF 62 (VLF Booster)\ntanD Dbg";
    QTest::newRow("every flag in order") << 0 << all << "VLF 62\nRemote Dev CR tanD POF Reboot Dbg";
}

void tst_HVUnitStatus::deviceName()
{
    QFETCH(int, tbState);
    QFETCH(DeviceNameFlags, flags);
    QFETCH(QString, text);
    // The name goes in with blanks at both ends and is expected without them.
    QCOMPARE(deviceNameText(QStringLiteral("  VLF 62 "), tbState, flags), text);
}

void tst_HVUnitStatus::hardwareRows()
{
    QCOMPARE(hardwareVersionText(2, 10), QStringLiteral("2.10"));
    // Millivolts become kilovolts with one rounded decimal: 87680000 is 87.68 kV, shown as 87.7.
    QCOMPARE(peakVoltageText(14142135), QStringLiteral("14.1 kV"));
    QCOMPARE(peakVoltageText(87680000), QStringLiteral("87.7 kV"));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_HVUnitStatus)
#include "tst_hvunitstatus.moc"
