/*
 * Drives a main window through its parameter editors and checks both ends: how the dial is set up
 * when a menu action opens an editor, and what the data model holds after the knob is turned and
 * pushed. A test builds its own Rig, which puts a data model in a chosen mode, stores start
 * values, runs an action and sends key events to the dial. A second group calls the window's
 * change slots directly and reads the labels, segments and voltage bar. Voltages are millivolts in
 * the model and volts on the dial, frequencies are millihertz. The Rig leaves the model's signals
 * unwired unless asked, so slots that normally follow a model change are called by hand.
 */
#include "MainWindowFixture.h"

#include "ISegment.h"
#include "MeasurementValuesLabel.h"
#include "OpModeFunctions.h"
#include "PhaseSelectDlg.h"
#include "ParamLabel.h"
#include "ResidVoltage.h"
#include "SegmentArray.h"
#include "Text.h"
#include "Value.h"
#include "ValueModel.h"
#include "VanuParamLabel.h"
#include "VoltageBar.h"

#include <QSignalSpy>
#include <QtTest>

using MainScreenTest::MainWindowFixture;

namespace {

// The HV unit of these tests: the parameter modes, 80 kV peak.
constexpr quint32 kPeak = 80000000;

// Texts an editor must leave alone when its row says "(unchanged)".
const QString kKeptZero = QStringLiteral("zero kept");
const QString kKeptUnit = QStringLiteral("unit kept");

// The subscript zero is given by its code point, which keeps this literal independent of the
// source file's encoding.
const QString kU0 = QStringLiteral("U") + QChar(0x2080);

// The action a menu choice runs: the last element of the path counts.
QString menuPath(const QString &action)
{
    return QStringLiteral("/Test/SomeMode/Pre/") + action;
}

// Whether a push still reaches an apply slot. (Takes the connection away
// when there is one, so a test asks only where it expects none.)
bool applyConnected(JogDial *dial)
{
    // A null receiver matches any receiver, so this reports whatever is still connected to
    // valueSelected, a test's own spy included. QObject::disconnect returns true only when it
    // removed something.
    return QObject::disconnect(dial, &JogDial::valueSelected, nullptr, nullptr);
}

// Whether the dial's value changes still restart the voltage knob timer (as
// above: asked only where none is expected).
bool knobConnected(JogDial *dial, MainWindow *window)
{
    // Narrower than applyConnected: only the link to voltageUpdate counts, so other listeners of
    // valueChanged neither show up here nor lose their connection.
    return QObject::disconnect(dial, &JogDial::valueChanged, window, &MainWindow::voltageUpdate);
}

// A main window on a data model in the given mode; the data model's signals
// reach the window only where a test wires them.
struct Rig
{
    // A Rig must stay where it was built: the dial's clock keeps the address of m_now. The members
    // are initialised before this body runs, so m_now already holds 0 when the clock is installed.
    explicit Rig(int mode, bool wire = false, const QMap<QString, QVariant> &preset = {})
        : f(preset, wire)
    {
        // The identification comes before the mode change, so the mode is entered with the unit's
        // mode list and its 80 kV peak already known.
        f.dm().setHVIdentification(
                TestControl::identification({16, 17, 18, 19, 20, 21, 22, 23, 44}, kPeak));
        TestControl::runPending();
        f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
        TestControl::runPending();
        // Marker texts for the zero and the unit: an editor that sets its own replaces them, so a
        // row that expects the markers proves that the editor left both alone.
        dial()->setZeroRepresentation(kKeptZero);
        dial()->setMeasurement(kKeptUnit);
        // Every knob step counts once, however fast the test turns.
        qint64 *now = &m_now;
        dial()->setClock([now] { return *now += 1000; });
    }

    DataModell &dm() { return f.dm(); }
    MainWindow *w() const { return f.window(); }
    JogDial *dial() const { return f.dial(); }

    // The voltage in the PEAK type, then the type (and the factor of U₀).
    void setVoltage(eVoltageType type, long peakOrU0, unsigned factor = 0)
    {
        // The order matters. The number is stored while the type is PEAK, so it is taken as given,
        // and the type is switched afterwards. With FACTOR, 10000000 and factor 30 the 10 kV
        // become U₀ and the test voltage reads 30000000.
        dm().editSettings().voltageType(eVoltageType::PEAK, false).apply();
        dm().editSettings().voltage(peakOrU0).apply();
        dm().editSettings().voltageType(type, false).apply();
        // Factor 0 means that the stored factor is left as it is.
        if (factor)
            dm().editSettings().voltageFactor(factor).apply();
        TestControl::runPending();
    }

    // Goes straight to the window's handler, so no menu has to be loaded for an action to run.
    void run(const QString &action) { w()->handleAction(menuPath(action)); }

    // The operator turns the knob to the value and pushes it; false when the
    // knob cannot reach the value.
    [[nodiscard]] bool push(int value)
    {
        // Turns one key at a time, so the dial's own limits and step apply. A target off the step
        // grid would make the knob swing around it; the limit of 2000 turns ends that, and the
        // check after the loop then returns false. The result is returned, not verified here,
        // because a failing QVERIFY would leave only this helper and let the test run on.
        for (int turns = 0; dial()->value() != value && turns < 2000; ++turns) {
            const int before = dial()->value();
            QTest::keyClick(dial(), value > before ? Qt::Key_PageUp : Qt::Key_PageDown);
            // A key press that changes nothing means that the dial has reached the end of its
            // range before the target.
            if (dial()->value() == before)
                return false;
        }
        if (dial()->value() != value)
            return false;
        // A click is a press and a release. The value is applied on the release, so the model
        // already holds it when this returns.
        QTest::keyClick(dial(), Qt::Key_Return);
        TestControl::runPending();
        return true;
    }

    MainWindowFixture f;
    // Milliseconds the dial's clock has handed out. It grows by 1000 at each query, whatever the
    // real time between two key events.
    qint64 m_now = 0;
};

// Kept as int in the data tables, which spares the enum a metatype declaration.
enum Reading { Voltage, Range, TestTime, Frequency, DutyCycle, VoltageType, Ramp, CosRect };

// Brings settings of different types to one qint64, so a single column of expected values serves
// all rows. The range is the upper of the two voltage limits.
qint64 read(DataModell &dm, int reading)
{
    switch (reading) {
    case Voltage:
        return dm.settingsView()->getVoltage();
    case Range:
        return dm.getVoltageLimits().second;
    case TestTime:
        return dm.settingsView()->getTestTimeMinutes();
    case Frequency:
        return qint64(dm.settingsView()->getFrequency());
    case DutyCycle:
        return qint64(dm.settingsView()->getDutyCycle());
    case VoltageType:
        return int(dm.settingsView()->getVoltageType());
    case Ramp:
        return int(dm.settingsView()->getRampMode());
    // CosRect ends up here, and so would any number that is not in the enum.
    default:
        return dm.settingsView()->getVLFCosRectType();
    }
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once per row of its
// _data partner. Windows and models are not shared between tests, but OperatingModes::instance()
// and LogCapture::instance() are, so a test that changes or counts on them has to restore or clear
// them itself.
class tst_MainWindowEntry : public QObject
{
    Q_OBJECT

private slots:
    void numericEditors_data();
    void numericEditors();
    void listEditors_data();
    void listEditors();
    void pushApplies_data();
    void pushApplies();
    void factorFollowsVoltage();
    void levelSlots();
    void setupChainEndsWithTheEntry();
    void setupChainEndsAfterTheFactor();
    void knobTimerAppliesThenCloses();
    void knobTimerRunsOnItsOwn();
    void heldReturnWritesNothing();
    void staleEditorLeftWithoutPush();
    void autoRepeatedReturnAppliesOnce();
    void toggles();
    void fieldTexts_data();
    void fieldTexts();
    void voltageBar_data();
    void voltageBar();
    void titleAndPolaritySegment();
    void burnSegment();
    void breakdownVoltage();
};

// ---- editors ------------------------------------------------------------------------

void tst_MainWindowEntry::numericEditors_data()
{
    // The columns must match the order and the exact types of the values streamed into each row;
    // Qt Test stops on a mismatch. That is why the enums below are cast to int.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("voltage"); // peak, or U₀ in the FACTOR type
    QTest::addColumn<int>("factor");
    QTest::addColumn<QString>("action");
    // Minimum, maximum, step and value are in dial units. For voltages these are volts, rounded to
    // the nearest 100: 1414 becomes 1400 and 56568 becomes 56600.
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    // The dial value divided by the scale is the quantity in its displayed unit: 30000 / 1000 is
    // 30 kV, 50 / 1000 is 0.05 Hz, 45 / 1 is 45 min.
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("valueType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("unit");

    const int peak = int(eVoltageType::PEAK);
    const int rms = int(eVoltageType::RMS);
    const int factor = int(eVoltageType::FACTOR);
    const QString voltage = QStringLiteral("Voltage");
    // Limits of a plain mode: 2 kV to the HV unit's 80 kV.
    QTest::newRow("peak voltage") << 16 << peak << 30000000 << 0 << voltage << 2000 << 80000 << 100
                                  << 1000 << 1 << 30000 << int(JogDial::VT_Voltage) << voltage
                                  << kKeptZero << kKeptUnit;
    // Shown as RMS in the sine modes: 2 kV -> 1414214 mV, 80 kV -> 56568542,
    // 30 kV -> 21213203, each on the 100 V grid.
    QTest::newRow("RMS voltage") << 21 << rms << 30000000 << 0 << voltage << 1400 << 56600 << 100
                                 << 1000 << 1 << 21200 << int(JogDial::VT_Voltage) << voltage
                                 << kKeptZero << kKeptUnit;
    // U = 30 kV at factor 3.0: U₀ = 10 kV between min / 2 = 1 kV (above
    // 2 kV / 3) and 80 kV / 3 = 26666666 mV.
    QTest::newRow("base voltage") << 18 << factor << 10000000 << 30 << voltage << 1000 << 26700
                                  << 100 << 1000 << 1 << 10000 << int(JogDial::VT_VoltageU0)
                                  << voltage + QLatin1Char(' ') + kU0 << kKeptZero << kKeptUnit;
    // The step test edits U₀ of its levels (50, 100 and 150 % of U₀): the
    // lowest level at least 2 kV, the highest at most 80 kV, so 4 kV to
    // 53333333 mV, shown as RMS.
    QTest::newRow("step test voltage")
            << 22 << rms << 30000000 << 0 << voltage << 2800 << 37700 << 100 << 1000 << 1 << 21200
            << int(JogDial::VT_Voltage) << voltage + QLatin1Char(' ') + kU0 << kKeptZero
            << kKeptUnit;
    // Without levels (factor -1: an empty factor list) 4 kV to twice the
    // HV unit's peak.
    QTest::newRow("step test without levels")
            << 22 << rms << 30000000 << -1 << voltage << 2800 << 113100 << 100 << 1000 << 1 << 21200
            << int(JogDial::VT_Voltage) << voltage + QLatin1Char(' ') + kU0 << kKeptZero
            << kKeptUnit;
    // The sheath modes: 0 to 20 kV, the minimum raised to 1 kV; the start is
    // the selected range.
    QTest::newRow("voltage range")
            << 20 << int(eVoltageType::PEAKRMS) << 5000000 << 0 << QStringLiteral("VoltageRange")
            << 1000 << 20000 << 100 << 1000 << 1 << 12000 << int(JogDial::VT_Voltage)
            << QStringLiteral("VoltageRange") << kKeptZero << kKeptUnit;
    // Outside the sheath modes the 12 kV range stored by the test does not show: the start equals
    // the maximum, 80 kV peak as RMS, 56568 V, on the grid 56600.
    QTest::newRow("RMS voltage range")
            << 21 << rms << 30000000 << 0 << QStringLiteral("VoltageRange") << 1400 << 56600 << 100
            << 1000 << 1 << 56600 << int(JogDial::VT_Voltage) << QStringLiteral("VoltageRange")
            << kKeptZero << kKeptUnit;
    // Zero is a value of its own here and is shown as the infinity sign. The start of 45 is the
    // time stored by the test.
    QTest::newRow("test time") << 16 << peak << 30000000 << 0 << QStringLiteral("TestTime") << 0
                               << 90 << 1 << 1 << 0 << 45 << int(JogDial::VT_User)
                               << QStringLiteral("TestTime") << QString(QChar(0x221E))
                               << QStringLiteral("min");
    // The HV unit offers up to 100 mHz.
    QTest::newRow("frequency") << 16 << peak << 30000000 << 0 << QStringLiteral("Frequency") << 0
                               << 100 << 10 << 1000 << 2 << 50 << int(JogDial::VT_User)
                               << QStringLiteral("Frequency") << QStringLiteral("Auto")
                               << QStringLiteral("Hz");
}

void tst_MainWindowEntry::numericEditors()
{
    // The row's values go into the model first, then the action opens the editor, and the dial is
    // compared with the remaining columns. Nothing is pushed, so this covers the opening of an
    // editor only.
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, voltage);
    QFETCH(int, factor);
    QFETCH(QString, action);

    Rig r(mode);
    // Only the "voltage range" row starts from this value, at 12000; the other rows carry it
    // without showing it.
    r.dm().editSettings().voltageRange(12000000).apply();
    // A negative factor marks the row without levels. It empties the list here and is clamped to 0
    // in the next call, so setVoltage does not write it as a factor.
    if (factor < 0)
        r.dm().editSettings().voltageFactorList({}).apply();
    r.setVoltage(eVoltageType(type), voltage, unsigned(std::max(factor, 0)));
    r.dm().setTestTime(45);
    r.dm().editSettings().frequency(50).apply();
    TestControl::runPending();
    // The dial must be in the menu before the action runs; otherwise the ValueChange found below
    // could be left from an earlier state.
    QCOMPARE(r.dial()->mode(), JogDial::MenuChoice);

    r.run(action);

    JogDial *dial = r.dial();
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    QCOMPARE(dial->valueMode(), JogDial::Continous);
    // QTEST compares with the column of the given name in the current row, and the types must be
    // the same, hence the cast of the value type further down.
    QTEST(dial->minimum(), "minimum");
    QTEST(dial->maximum(), "maximum");
    QTEST(dial->step(), "step");
    QTEST(dial->scale(), "scale");
    QTEST(dial->decimals(), "decimals");
    QTEST(dial->value(), "value");
    QTEST(int(dial->valuetype()), "valueType");
    QTEST(dial->zeroRepresentation(), "zero");
    QTEST(dial->measurement(), "unit");
    QTEST(dial->textStrip()->text(), "text");
    // Only the sheath modes' voltage follows the knob.
    QVERIFY(!knobConnected(dial, r.w()));
    // In the FACTOR type the editor also holds the other operand of U = factor * U₀. Here U₀ is
    // edited, so that is the factor, 30; in the factor editor that follows it is U₀.
    if (eVoltageType(type) == eVoltageType::FACTOR)
        QCOMPARE(dial->valueEditor()->model()->baseValue(), factor);
}

void tst_MainWindowEntry::listEditors_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("entries");
    // Index into the entries, counted from 0, not the stored value itself.
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("text");
    // Matters to the two Ramp rows only; the other rows pass 1 because every row must fill every
    // column.
    QTest::addColumn<int>("storedRamp");

    QTest::newRow("voltage types") << 21 << QStringLiteral("VoltageType")
                                   << QStringList {QStringLiteral("RMS"), QStringLiteral("PEAK"),
                                                   QStringLiteral("x\u00B7U\u2080")}
                                   << 1 << QStringLiteral("VoltageType") << 1;
    // The DC list has other entries than the one above and no PEAK. The test therefore stores
    // FACTOR in mode 18, which is the first entry, so the start is 0.
    QTest::newRow("voltage types of DC")
            << 18 << QStringLiteral("VoltageType")
            << QStringList {QStringLiteral("x\u00B7U\u2080"), QStringLiteral("|U|")} << 0
            << QStringLiteral("VoltageType") << 1;
    // Duty cycle 333 mHz is stored.
    QTest::newRow("duty cycles") << 44 << QStringLiteral("DutyCycle")
                                 << QStringList {QStringLiteral("0.5:1"), QStringLiteral("1:2"),
                                                 QStringLiteral("1:3"), QStringLiteral("1:4"),
                                                 QStringLiteral("1.5:0.5")}
                                 << 1 << QStringLiteral("DutyCycle") << 1;
    // RampManual is stored.
    QTest::newRow("ramp modes") << 20 << QStringLiteral("Ramp")
                                << QStringList {QStringLiteral("RampAuto"),
                                                QStringLiteral("RampManual")}
                                << 1 << QStringLiteral("Ramp") << 1;
    // RampOff has no entry: the list starts at its first.
    QTest::newRow("ramp off stored")
            << 20 << QStringLiteral("Ramp")
            << QStringList {QStringLiteral("RampAuto"), QStringLiteral("RampManual")} << 0
            << QStringLiteral("Ramp") << 2;
    // Real (1) is stored.
    QTest::newRow("cos-rect types")
            << 17 << QStringLiteral("CosRect Type")
            << QStringList {QStringLiteral("Synth"), QStringLiteral("Real"), QStringLiteral("Auto")}
            << 1 << QStringLiteral("CosRect Type") << 1;
}

void tst_MainWindowEntry::listEditors()
{
    QFETCH(int, mode);
    QFETCH(QString, action);
    QFETCH(int, storedRamp);

    Rig r(mode);
    // The stored type has to be one that the mode's list contains: FACTOR for DC, PEAK (index 1)
    // for mode 21.
    r.setVoltage(mode == 18 ? eVoltageType::FACTOR : eVoltageType::PEAK, 10000000);
    // 333 is 1000 / (1 + 2), so it belongs to the entry 1:2 at index 1. In the same way
    // pushApplies picks 1:4 at index 3 and reads back 1000 / (1 + 4) = 200.
    r.dm().editSettings().dutyCycle(333).apply();
    r.dm().editSettings().rampMode(eVoltageRampMode(storedRamp)).apply();
    r.dm().editSettings().cosRectType(1).apply();
    TestControl::runPending();

    r.run(action);

    JogDial *dial = r.dial();
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    // In Discrete mode the dial's value is the index of the entry, which is what the start column
    // is compared with.
    QCOMPARE(dial->valueMode(), JogDial::Discrete);
    QTEST(dial->valueList(), "entries");
    QTEST(dial->value(), "start");
    QTEST(dial->textStrip()->text(), "text");
}

// ---- apply slots ----------------------------------------------------------------------

void tst_MainWindowEntry::pushApplies_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("action");
    // The value to turn to, which must lie on the editor's grid or push() gives up. For lists it
    // is the index.
    QTest::addColumn<int>("dialValue");
    QTest::addColumn<int>("reading");
    // What the model reads back. The dial counts volts and the model millivolts, so 12300 becomes
    // 12300000; a test time of 75 or a frequency of 90 is stored with the same number.
    QTest::addColumn<qint64>("expected");

    // Numeric editors deliver the value times the scale.
    QTest::newRow("voltage") << 16 << QStringLiteral("Voltage") << 12300 << int(Voltage)
                             << qint64(12300000);
    QTest::newRow("voltage range")
            << 20 << QStringLiteral("VoltageRange") << 15000 << int(Range) << qint64(15000000);
    QTest::newRow("test time") << 16 << QStringLiteral("TestTime") << 75 << int(TestTime)
                               << qint64(75);
    // Zero must pass through as zero: it is the endless test here and the automatic frequency two
    // rows further down.
    QTest::newRow("endless test") << 16 << QStringLiteral("TestTime") << 0 << int(TestTime)
                                  << qint64(0);
    QTest::newRow("frequency") << 16 << QStringLiteral("Frequency") << 90 << int(Frequency)
                               << qint64(90);
    QTest::newRow("automatic frequency")
            << 16 << QStringLiteral("Frequency") << 0 << int(Frequency) << qint64(0);
    // List editors deliver the index.
    QTest::newRow("duty cycle") << 44 << QStringLiteral("DutyCycle") << 3 << int(DutyCycle)
                                << qint64(200);
    // The test starts from PEAK, so both RMS at index 0 and FACTOR at index 2 are real changes.
    QTest::newRow("voltage type") << 21 << QStringLiteral("VoltageType") << 0 << int(VoltageType)
                                  << qint64(eVoltageType::RMS);
    QTest::newRow("voltage type FACTOR") << 21 << QStringLiteral("VoltageType") << 2
                                         << int(VoltageType) << qint64(eVoltageType::FACTOR);
    QTest::newRow("ramp mode") << 20 << QStringLiteral("Ramp") << 1 << int(Ramp)
                               << qint64(eVoltageRampMode::RampManual);
    // The test starts from type 0 and the list opens there, so index 2 takes two turns.
    QTest::newRow("cos-rect type")
            << 17 << QStringLiteral("CosRect Type") << 2 << int(CosRect) << qint64(2);
}

void tst_MainWindowEntry::pushApplies()
{
    QFETCH(int, mode);
    QFETCH(QString, action);
    QFETCH(int, dialValue);
    QFETCH(int, reading);
    QFETCH(qint64, expected);

    Rig r(mode);
    // The start values differ from what the rows expect: 30 kV against 12.3 kV, a 10 kV range
    // against 15 kV, 30 minutes against 75 or 0, 20 mHz against 90 or 0. A push that wrote nothing
    // would therefore fail.
    r.setVoltage(eVoltageType::PEAK, 30000000);
    r.dm().editSettings().voltageRange(10000000).apply();
    r.dm().setTestTime(30);
    r.dm().editSettings().frequency(mode == 44 ? 250 : 20).apply();
    r.dm().editSettings().rampMode(eVoltageRampMode::RampAuto).apply();
    r.dm().editSettings().cosRectType(0).apply();
    TestControl::runPending();

    // The log is shared by all tests; clearing it limits the count below to this editor.
    LogCapture::instance().clear();
    r.run(action);
    QVERIFY(r.push(dialValue));
    QCOMPARE(read(r.dm(), reading), expected);
    // An apply slot takes away its own connection and logs this text when there was none. No such
    // line means that the push came through a connection the editor had made.
    QCOMPARE(TestControl::countLines(QStringLiteral("Error on disconnect")), 0);
    QCOMPARE(r.dial()->mode(), JogDial::MenuChoice);
    QVERIFY(!applyConnected(r.dial()));

    // A later push, with the editor no longer shown, reaches no apply slot.
    const qint64 before[] = {read(r.dm(), Voltage), read(r.dm(), Range), read(r.dm(), TestTime),
                             read(r.dm(), Frequency), read(r.dm(), VoltageType)};
    r.dial()->setMode(JogDial::ValueChange);
    // The dial still has the range of the editor just closed. Turning it to the minimum and
    // pushing offers a value that differs from the stored one in the numeric rows with a non-zero
    // target, so a leftover connection would show in the readings.
    QVERIFY(r.push(r.dial()->minimum()));
    const qint64 after[] = {read(r.dm(), Voltage), read(r.dm(), Range), read(r.dm(), TestTime),
                            read(r.dm(), Frequency), read(r.dm(), VoltageType)};
    QVERIFY(std::equal(std::begin(before), std::end(before), std::begin(after)));
}

void tst_MainWindowEntry::factorFollowsVoltage()
{
    Rig r(18);
    // U₀ = 10 kV at factor 3.0, so the test voltage is 30 kV, as the next line confirms.
    r.setVoltage(eVoltageType::FACTOR, 10000000, 30);
    QCOMPARE(r.dm().settingsView()->getVoltage(), 30000000L);

    r.run(QStringLiteral("Voltage"));
    QVERIFY(r.push(12000)); // U₀ = 12 kV, so U = 36 kV at factor 3.0

    // The factor editor follows at once, on the same value entry.
    JogDial *dial = r.dial();
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    // The reset mode stays RM_None for as long as the second half of the entry is open and returns
    // to RM_Both once the factor is pushed.
    QCOMPARE(dial->resetMode(), JogDial::RM_None);
    QCOMPARE(dial->textStrip()->text(), QStringLiteral("Factor"));
    // 0.2 is the first factor whose voltage (2.4 kV) is not below 2 kV; 6.6
    // would still give 79.2 kV, but 6.0 is the highest factor offered.
    QCOMPARE(dial->minimum(), 2);
    QCOMPARE(dial->maximum(), 60);
    QCOMPARE(dial->step(), 1);
    QCOMPARE(dial->scale(), 10);
    QCOMPARE(dial->decimals(), 1);
    // The factor starts at the stored 3.0; pushing a new U₀ does not change it.
    QCOMPARE(dial->value(), 30);
    QCOMPARE(dial->valuetype(), JogDial::VT_VoltageFactor);
    QCOMPARE(dial->measurement(), QString());
    // The other operand is now U₀, in volts as the dial counts it.
    QCOMPARE(dial->valueEditor()->model()->baseValue(), 12000);
    // The new U₀ takes effect before the factor is confirmed: 12 kV * 3.0.
    QCOMPARE(r.dm().settingsView()->getVoltage(), 36000000L);

    // 12 kV * 2.5 gives 30 kV, the voltage the test began with, so the factor is compared as well
    // to tell the two states apart.
    QVERIFY(r.push(25));
    QCOMPARE(r.dm().settingsView()->getVoltageFactor(), 25u);
    QCOMPARE(r.dm().settingsView()->getVoltage(), 30000000L);
    QCOMPARE(dial->mode(), JogDial::MenuChoice);
    QCOMPARE(dial->resetMode(), JogDial::RM_Both);
    QVERIFY(!applyConnected(dial));
}

void tst_MainWindowEntry::levelSlots()
{
    // The apply slots of the step test's level editors, here reached with no
    // editor open: they still write, and log that nothing was connected.
    Rig r(22);
    LogCapture::instance().clear();
    // Called by name through the meta-object system. The name and the argument type must match the
    // slot, or invokeMethod returns false. Window and test share a thread, so the call is direct
    // and the value is written on return.
    QVERIFY(QMetaObject::invokeMethod(r.w(), "doSetVoltageSteps", Q_ARG(int, 4)));
    QCOMPARE(r.dm().settingsView()->getVoltageSteps(), uchar(4));
    QVERIFY(QMetaObject::invokeMethod(r.w(), "doSetNumberOfValues", Q_ARG(int, 12)));
    QCOMPARE(r.dm().settingsView()->getValuesPerVoltageStep(), uchar(12));
    // One line for each of the two calls above.
    QCOMPARE(TestControl::countLines(QStringLiteral("Error on disconnect"),
                                     QStringLiteral("MainWindow")),
             2);
}

void tst_MainWindowEntry::setupChainEndsWithTheEntry()
{
    // Wired as in the application: the data model's mode change reaches the
    // window; the sheath test skips the phase selection, so the voltage-range
    // entry opens at once and the chain ends with it.
    Rig r(20, true);
    JogDial *dial = r.dial();
    // The chain is already running when the constructor returns, because the wired mode change
    // opened the entry while the Rig was being built.
    QVERIFY(r.w()->isSetupRunning());
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    QCOMPARE(dial->textStrip()->text(), QStringLiteral("VoltageRange"));

    QVERIFY(r.push(8000));
    QCOMPARE(r.dm().getVoltageLimits().second, 8000000);
    // The label follows through the wired signal; this test does not call voltageRangeChanged
    // itself.
    QCOMPARE(r.w()->rangeLabel()->base()->text(), QStringLiteral("8.00 kV"));
    QVERIFY(!r.w()->isSetupRunning());
    QCOMPARE(dial->resetMode(), JogDial::RM_Both);
    QCOMPARE(dial->mode(), JogDial::MenuChoice);
}

void tst_MainWindowEntry::setupChainEndsAfterTheFactor()
{
    Rig r(18);
    r.setVoltage(eVoltageType::FACTOR, 10000000, 30);
    JogDial *dial = r.dial();
    // The handler must be in place before the mode change, since a modal dialog blocks the call
    // that opens it until somebody closes it.
    MainScreenTest::whenModal<PhaseSelectDlg>(r.w(), [](PhaseSelectDlg *dlg) { dlg->accept(); });
    // This Rig is not wired, so the mode change made in its constructor never reached the window;
    // the slot is called by hand to start the chain.
    r.w()->operatingModeChanged(OperatingModes::OM_DC);

    // After the phases: the base voltage, then the factor, then the menu.
    QVERIFY(r.w()->isModeReady());
    QVERIFY(r.w()->isSetupRunning());
    QCOMPARE(dial->textStrip()->text(), QStringLiteral("Voltage ") + kU0);
    // U₀ is already 10 kV, so push() makes no turn and just confirms. An unchanged value has to
    // carry the chain forward too.
    QVERIFY(r.push(10000));
    QVERIFY(r.w()->isSetupRunning());
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    QCOMPARE(dial->textStrip()->text(), QStringLiteral("Factor"));
    QVERIFY(r.push(20));
    QVERIFY(!r.w()->isSetupRunning());
    QCOMPARE(dial->resetMode(), JogDial::RM_Both);
    QCOMPARE(dial->mode(), JogDial::MenuChoice);
    // 10 kV * 2.0.
    QCOMPARE(r.dm().settingsView()->getVoltage(), 20000000L);
}

// ---- voltage knob timer ------------------------------------------------------------

void tst_MainWindowEntry::knobTimerAppliesThenCloses()
{
    Rig r(20);
    // A 12 kV range leaves room for the 5 kV start value and the turns that follow.
    r.dm().editSettings().voltageRange(12000000).apply();
    r.setVoltage(eVoltageType::PEAKRMS, 5000000);
    QTimer *timer = r.w()->voltageTimer();

    r.run(QStringLiteral("Voltage"));
    JogDial *dial = r.dial();
    QCOMPARE(dial->value(), 5000);
    // Opening the editor does not start the timer; the first change of the dial does.
    QVERIFY(!timer->isActive());

    QTest::keyClick(dial, Qt::Key_PageUp);
    QCOMPARE(dial->value(), 5100);
    QVERIFY(timer->isActive());
    // One second, in milliseconds. The same timer is used for both waits, so its interval tells
    // which one is running.
    QCOMPARE(timer->interval(), 1000);

    // The knob rests for a second: the voltage follows, the editor stays.
    timer->stop();
    // The timer is stopped and its slot called by name, so the test does not have to wait and no
    // real timeout can fall between the checks.
    QVERIFY(QMetaObject::invokeMethod(r.w(), "voltageTimeout"));
    QCOMPARE(r.dm().settingsView()->getVoltage(), 5100000L);
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 10000);

    // A further turn within the ten seconds waits for the knob again.
    QTest::keyClick(dial, Qt::Key_PageUp);
    // The turn has replaced the ten-second wait by the one-second wait, so an operator who keeps
    // turning is not thrown out of the editor.
    QCOMPARE(timer->interval(), 1000);
    timer->stop();
    QVERIFY(QMetaObject::invokeMethod(r.w(), "voltageTimeout"));
    QCOMPARE(r.dm().settingsView()->getVoltage(), 5200000L);
    QCOMPARE(timer->interval(), 10000);

    // Ten seconds without a change: applied once more as final, closed.
    timer->stop();
    QVERIFY(QMetaObject::invokeMethod(r.w(), "voltageTimeout"));
    QCOMPARE(r.dm().settingsView()->getVoltage(), 5200000L);
    QCOMPARE(dial->mode(), JogDial::MenuChoice);
    QCOMPARE(dial->resetMode(), JogDial::RM_Both);
    // After closing, neither the apply slot nor the knob timer may stay attached to the dial, or
    // the next editor's changes would reach the voltage.
    QVERIFY(!applyConnected(dial));
    QVERIFY(!knobConnected(dial, r.w()));
    QVERIFY(!timer->isActive());

    // A stale timeout after the close writes nothing.
    r.dm().editSettings().voltage(4000000).apply();
    // The dial was last at 5200. A timeout that still applied it would turn the 4 kV just stored
    // back into 5.2 kV.
    QVERIFY(QMetaObject::invokeMethod(r.w(), "voltageTimeout"));
    QCOMPARE(r.dm().settingsView()->getVoltage(), 4000000L);
}

void tst_MainWindowEntry::knobTimerRunsOnItsOwn()
{
    Rig r(44);
    r.dm().editSettings().voltageRange(12000000).apply();
    r.setVoltage(eVoltageType::PEAKRMS, 5000000);
    // Shortens the ten-second wait before closing to 200 ms; the one-second knob wait is left as
    // it is. Here the real timer runs, unlike in knobTimerAppliesThenCloses.
    r.w()->setVoltageKnobCloseInterval(200);

    // What the editor showed at each voltage the data model received.
    QList<JogDial::JogDialModes> modes;
    QObject::connect(&r.dm(), &DataModell::voltageChanged, r.w(),
                     [&] { modes << r.dial()->mode(); });

    r.run(QStringLiteral("Voltage"));
    QTest::keyClick(r.dial(), Qt::Key_PageDown);
    // Keeps the event loop going until the editor closes by itself; the 30 seconds are only an
    // upper bound for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(r.dial()->mode(), JogDial::MenuChoice, 30000);
    QCOMPARE(r.dm().settingsView()->getVoltage(), 4900000L);
    QVERIFY(!modes.isEmpty());
    // The first voltage arrived with the editor still open, so it came from the knob resting and
    // not from the closing.
    QCOMPARE(modes.first(), JogDial::ValueChange);
    QVERIFY(!knobConnected(r.dial(), r.w()));
    QVERIFY(!applyConnected(r.dial()));

    // Pushing the knob applies at once and stops the timer.
    r.run(QStringLiteral("Voltage"));
    // From the 4900 just stored one step up to 5000. The timer is then pending, and the push must
    // not wait for it.
    QTest::keyClick(r.dial(), Qt::Key_PageUp);
    QVERIFY(r.w()->voltageTimer()->isActive());
    QTest::keyClick(r.dial(), Qt::Key_Return);
    QCOMPARE(r.dm().settingsView()->getVoltage(), 5000000L);
    QVERIFY(!r.w()->voltageTimer()->isActive());
    QVERIFY(!knobConnected(r.dial(), r.w()));
}

// ---- knob misuse -----------------------------------------------------------------------

void tst_MainWindowEntry::heldReturnWritesNothing()
{
    Rig r(16);
    r.setVoltage(eVoltageType::PEAK, 30000000);
    JogDial *dial = r.dial();
    // 20 ms keep the held press short; the dial's timer is found by its object name to see when
    // the window has passed.
    dial->setPressWindow(20);
    auto *pressWindow = dial->findChild<QTimer *>(QStringLiteral("longPressTimer"));
    QVERIFY(pressWindow);

    // A push held past the press window is no push: nothing is applied and
    // the editor stays open.
    r.run(QStringLiteral("Voltage"));
    dial->setValue(12000);
    QTest::keyPress(dial, Qt::Key_Return);
    // The press opens the window. Once it has expired, the release that follows no longer counts
    // as a push.
    QVERIFY(pressWindow->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!pressWindow->isActive(), 10000);
    QTest::keyRelease(dial, Qt::Key_Return);
    TestControl::runPending();
    QCOMPARE(r.dm().settingsView()->getVoltage(), 30000000L);
    QCOMPARE(dial->mode(), JogDial::ValueChange);

    // The next short push applies the value shown.
    dial->setPressWindow(60000);
    // With a window of a minute even a slow machine cannot turn this click into a held press. The
    // editor stayed open, so the 12000 set before the hold is what gets applied.
    QTest::keyClick(dial, Qt::Key_Return);
    QCOMPARE(r.dm().settingsView()->getVoltage(), 12000000L);
}

void tst_MainWindowEntry::staleEditorLeftWithoutPush()
{
    // A manual ramp's voltage entry that the end of the test closed: the next
    // entry reaches neither its apply slot nor its knob timer.
    Rig r(20);
    r.dm().editSettings().voltageRange(12000000).apply();
    r.setVoltage(eVoltageType::PEAKRMS, 5000000);
    r.dm().setTestTime(30);
    JogDial *dial = r.dial();
    r.run(QStringLiteral("Voltage"));
    // One step to 5100 starts the knob timer. Setting the menu mode directly afterwards closes the
    // editor without a push, so the apply slot has had no chance to clean up.
    QTest::keyClick(dial, Qt::Key_PageUp);
    QVERIFY(r.w()->voltageTimer()->isActive());
    dial->setMode(JogDial::MenuChoice);

    r.run(QStringLiteral("TestTime"));
    // Opening the next editor is what clears away the old one's timer and connections.
    QVERIFY(!r.w()->voltageTimer()->isActive());
    QTest::keyClick(dial, Qt::Key_PageUp);
    QVERIFY(!r.w()->voltageTimer()->isActive());
    QCOMPARE(dial->value(), 31);
    QTest::keyClick(dial, Qt::Key_Return);
    TestControl::runPending();
    QCOMPARE(r.dm().settingsView()->getTestTimeMinutes(), quint16(31));
    // Still 5 kV: the 5100 once shown on the dial never reached the model, nor did the 31 pushed
    // for the time.
    QCOMPARE(r.dm().settingsView()->getVoltage(), 5000000L);
}

void tst_MainWindowEntry::autoRepeatedReturnAppliesOnce()
{
    Rig r(16);
    r.dm().setTestTime(30);
    TestControl::runPending();
    JogDial *dial = r.dial();

    r.run(QStringLiteral("TestTime"));
    dial->setValue(20);
    // Only the press; the matching release comes after the repeats, as with a key held down.
    QTest::keyPress(dial, Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        GuiTestSupport::sendAutoRepeat(dial);
    TestControl::runPending();
    // Neither the press nor its repeats apply anything.
    QCOMPARE(r.dm().settingsView()->getTestTimeMinutes(), quint16(30));
    QTest::keyRelease(dial, Qt::Key_Return);
    // The release applies the value once, and directly, without pending work having to run first.
    QCOMPARE(r.dm().settingsView()->getTestTimeMinutes(), quint16(20));

    // Stray repeats and a second release after the entry ended write
    // nothing.
    r.dm().setTestTime(99);
    GuiTestSupport::sendAutoRepeat(dial);
    QTest::keyRelease(dial, Qt::Key_Return);
    TestControl::runPending();
    // 99 lies above this editor's maximum of 90, so it cannot come from a push; any write by the
    // dial would have replaced it.
    QCOMPARE(r.dm().settingsView()->getTestTimeMinutes(), quint16(99));
}

// ---- toggles and data-model slots -------------------------------------------------------

void tst_MainWindowEntry::toggles()
{
    Rig r(18);
    // The starting polarity is set rather than assumed, while the burn limiter is read and
    // compared with itself. Two calls of each action must lead back to the start.
    r.dm().editSettings().polarity(eVoltagePolarity::Negative).apply();
    const bool burning = r.dm().settingsView()->getBurnCurrentLimiter();

    r.run(QStringLiteral("Polarity"));
    QCOMPARE(r.dm().settingsView()->getVoltagePolarity(), eVoltagePolarity::Positive);
    r.run(QStringLiteral("Polarity"));
    QCOMPARE(r.dm().settingsView()->getVoltagePolarity(), eVoltagePolarity::Negative);

    r.run(QStringLiteral("BurnMode"));
    QCOMPARE(r.dm().settingsView()->getBurnCurrentLimiter(), !burning);
    r.run(QStringLiteral("BurnMode"));
    QCOMPARE(r.dm().settingsView()->getBurnCurrentLimiter(), burning);
    // No editor opens for either.
    QCOMPARE(r.dial()->mode(), JogDial::MenuChoice);
}

namespace {

// Tells fieldTexts which window slot to call; kept as int in the table like Field below.
enum Slot {
    VoltageSlot,
    ActVoltageSlot,
    TestTimeSlot,
    FrequencySlot,
    RangeSlot,
    StepsSlot,
    ValuesSlot
};
enum Field { VoltageField, TimeField, RangeField, FrequencyField, LevelsField, ValuesField };

// Maps the row's number to the window's label. Several parameters share a label depending on the
// mode, so rows name the place and not the parameter.
VanuParamLabel *field(MainWindow *w, int which)
{
    switch (which) {
    case VoltageField:
        return w->voltageLabel();
    case TimeField:
        return w->timeLabel();
    case RangeField:
        return w->rangeLabel();
    case FrequencyField:
        return w->frequencyLabel();
    case LevelsField:
        return w->levelsLabel();
    default:
        return w->valuesPerLevelLabel();
    }
}

} // namespace

void tst_MainWindowEntry::fieldTexts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("slot");
    // One qint64 carries the argument for all slots; the switch in the test casts it to the type
    // each slot takes.
    QTest::addColumn<qint64>("argument");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parameterId"); // -1: not checked

    const int peak = int(eVoltageType::PEAK);
    const int rms = int(eVoltageType::RMS);
    // The test writes this text into the label before calling the slot. Expecting it back means
    // that the slot must not touch the label, while an empty text means that the slot must clear
    // it.
    const QString kept = QStringLiteral("kept");
    QTest::newRow("voltage") << 16 << peak << int(VoltageSlot) << qint64(10000000)
                             << int(VoltageField) << QStringLiteral("10.0 kV") << -1;
    QTest::newRow("voltage unpadded") << 16 << peak << int(VoltageSlot) << qint64(2500000)
                                      << int(VoltageField) << QStringLiteral("2.5 kV") << -1;
    // 14142136 mV peak divided by the square root of 2 is 10 kV.
    QTest::newRow("voltage as RMS") << 21 << rms << int(VoltageSlot) << qint64(14142136)
                                    << int(VoltageField) << QStringLiteral("10.0 kV") << -1;
    // The range label has no range to show in the sine modes and carries the voltage type instead;
    // the voltage slot writes both labels.
    QTest::newRow("type beside the voltage") << 21 << rms << int(VoltageSlot) << qint64(14142136)
                                             << int(RangeField) << QStringLiteral("RMS") << -1;
    QTest::newRow("factor shown as RMS")
            << 23 << int(eVoltageType::FACTOR) << int(VoltageSlot) << qint64(14142136)
            << int(RangeField) << QStringLiteral("RMS") << -1;
    QTest::newRow("no type outside the sine modes")
            << 16 << peak << int(VoltageSlot) << qint64(10000000) << int(RangeField) << QString()
            << -1;
    // In these modes the same label shows the range, so a voltage change must leave it alone.
    QTest::newRow("range kept in the range modes")
            << 20 << int(eVoltageType::PEAKRMS) << int(VoltageSlot) << qint64(5000000)
            << int(RangeField) << kept << -1;
    // The step test puts the actual voltage where other modes show the test time, which is why a
    // test time is ignored in that mode two groups below.
    QTest::newRow("actual voltage") << 22 << rms << int(ActVoltageSlot) << qint64(14142136)
                                    << int(TimeField) << QStringLiteral("10.0 kV") << -1;
    QTest::newRow("test time") << 16 << peak << int(TestTimeSlot) << qint64(45) << int(TimeField)
                               << QStringLiteral("45 min") << -1;
    QTest::newRow("endless test") << 16 << peak << int(TestTimeSlot) << qint64(0) << int(TimeField)
                                  << QString(QChar(0x221E)) << -1;
    QTest::newRow("no test time in the step test")
            << 22 << rms << int(TestTimeSlot) << qint64(45) << int(TimeField) << kept << -1;
    // 100 mHz. The last column also checks the label's parameter id: 3 while it shows a frequency,
    // 4 while it shows a duty cycle.
    QTest::newRow("frequency") << 16 << peak << int(FrequencySlot) << qint64(100)
                               << int(FrequencyField) << QStringLiteral("0.10 Hz") << 3;
    QTest::newRow("automatic frequency") << 16 << peak << int(FrequencySlot) << qint64(0)
                                         << int(FrequencyField) << QStringLiteral("Auto") << 3;
    QTest::newRow("duty cycle") << 44 << int(eVoltageType::PEAKRMS) << int(FrequencySlot)
                                << qint64(333) << int(FrequencyField) << QStringLiteral("1:2") << 4;
    QTest::newRow("no frequency in VlfCosRect") << 17 << peak << int(FrequencySlot) << qint64(100)
                                                << int(FrequencyField) << QString() << -1;
    QTest::newRow("voltage range")
            << 20 << int(eVoltageType::PEAKRMS) << int(RangeSlot) << qint64(25000000)
            << int(RangeField) << QStringLiteral("25.0 kV") << -1;
    // The range is padded to two decimals below 10 kV, here 1.00 and not 1.0, but has one decimal
    // at 25.0. The voltage label leaves out the padding and shows 2.5 kV.
    QTest::newRow("small voltage range")
            << 20 << int(eVoltageType::PEAKRMS) << int(RangeSlot) << qint64(1000000)
            << int(RangeField) << QStringLiteral("1.00 kV") << -1;
    QTest::newRow("levels") << 22 << rms << int(StepsSlot) << qint64(4) << int(LevelsField)
                            << QStringLiteral("4") << -1;
    QTest::newRow("values per level") << 22 << rms << int(ValuesSlot) << qint64(7)
                                      << int(ValuesField) << QStringLiteral("7") << -1;
}

void tst_MainWindowEntry::fieldTexts()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, slot);
    QFETCH(qint64, argument);
    QFETCH(int, field);
    QFETCH(int, parameterId);

    Rig r(mode);
    r.setVoltage(eVoltageType(type), 10000000);
    // The duty cycle is stored in the model as well, so the model and the slot's argument agree
    // when the label is written.
    if (mode == 44)
        r.dm().editSettings().dutyCycle(ulong(argument)).apply();
    MainWindow *w = r.w();
    // The qualified name is needed because the local variable fetched above hides the function of
    // the same name.
    VanuParamLabel *label = ::field(w, field);
    label->setText(QStringLiteral("kept"));

    switch (slot) {
    case VoltageSlot:
        w->voltageChanged(long(argument));
        break;
    case ActVoltageSlot:
        w->actVoltageChanged(long(argument));
        break;
    case TestTimeSlot: {
        stTestTime time;
        time.minutes = quint16(argument);
        // Both members describe the same time: 45 minutes are 2700000 ms. The product is computed
        // in qint64.
        time.milliseconds = argument * 60000;
        w->testTimeChanged(time);
        break;
    }
    case FrequencySlot:
        w->frequencyChanged(ulong(argument));
        break;
    case RangeSlot:
        w->voltageRangeChanged(long(argument));
        break;
    case StepsSlot:
        w->voltageStepsChanged(uchar(argument));
        break;
    default:
        w->valuesPerVoltageStepChanged(uchar(argument));
        break;
    }
    QTEST(label->base()->text(), "text");
    // Only the frequency and duty cycle rows name an id.
    if (parameterId >= 0)
        QCOMPARE(label->base()->parameterId(), parameterId);
}

void tst_MainWindowEntry::voltageBar_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("polarity");
    QTest::addColumn<int>("from"); // V
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("actual"); // mV of actVoltageChanged; 0: the test voltage

    // The alternating mode spans both signs, while DC runs from 0 to the side of its polarity, 0
    // being positive and 1 negative.
    QTest::newRow("VlfRect") << 16 << 0 << -30000 << 30000 << 0;
    QTest::newRow("DC positive") << 18 << 0 << 0 << 30000 << 0;
    QTest::newRow("DC negative") << 18 << 1 << -30000 << 0 << 0;
    // Here and in the sheath test the bar ends at the 12 kV range, not at the stored voltage of 30
    // or 5 kV.
    QTest::newRow("DAC negative") << 19 << 1 << -12000 << 0 << 0;
    QTest::newRow("sheath test") << 20 << 1 << -12000 << 0 << 0;
    // The step test's bar shows its levels; the voltage leaves it alone.
    QTest::newRow("step test") << 22 << 0 << -100 << 100 << 0;
    // The level reached: +-14142 V, which the bar holds as 141 hundreds.
    QTest::newRow("step test level") << 22 << 0 << -14100 << 14100 << 14142136;
}

void tst_MainWindowEntry::voltageBar()
{
    QFETCH(int, mode);
    QFETCH(int, polarity);
    QFETCH(int, actual);

    Rig r(mode);
    r.dm().editSettings().voltageRange(12000000).apply();
    // 5 kV in mode 20 keeps the voltage inside the 12 kV range stored one line above.
    r.setVoltage(eVoltageType::PEAK, mode == 20 ? 5000000 : 30000000);
    r.dm().editSettings().polarity(eVoltagePolarity(polarity)).apply();
    ResidVoltage *bar = r.w()->residVoltage();
    // Start values no mode of the table would produce, so the "step test" row, which expects -100
    // and 100, proves that the bar was not touched.
    bar->setMinReferenceVoltage(-100);
    bar->setMaxReferenceVoltage(100);

    if (actual)
        r.w()->actVoltageChanged(actual);
    else
        r.w()->updateVoltageBarRange();
    // The bar keeps its ends in units of 100 V.
    QTEST(bar->bar()->minReferenceVoltage() * 100, "from");
    QTEST(bar->bar()->maxReferenceVoltage() * 100, "to");
}

void tst_MainWindowEntry::titleAndPolaritySegment()
{
    Rig r(18);
    // Without this the dial has no menus, and findMenu below would have nothing to return.
    r.f.loadMenus();
    MainWindow *w = r.w();
    OperatingModes *modes = OperatingModes::instance();
    SegmentArray *pre = r.dial()->findMenu(modes->getFullPath(18) + QStringLiteral("Pre/"));
    QVERIFY(pre);
    ISegment *polarity = nullptr;
    // Stops at the first match. A slot may be empty, so the segment is tested before its text is
    // read.
    for (int i = 0; i < pre->slotCount() && !polarity; ++i) {
        if (pre->segment(i) && pre->segment(i)->text() == QStringLiteral("Polarity"))
            polarity = pre->segment(i);
    }
    QVERIFY(polarity);

    r.dm().editSettings().polarity(eVoltagePolarity::Positive).apply();
    // The model is updated first and the slot called by hand, since this Rig is not wired.
    w->voltagePolarityChanged(eVoltagePolarity::Positive);
    QCOMPARE(w->modeLabel()->bottomText(), QStringLiteral("DC+"));
    QCOMPARE(polarity->state(), 1);

    r.dm().editSettings().polarity(eVoltagePolarity::Negative).apply();
    w->voltagePolarityChanged(eVoltagePolarity::Negative);
    QCOMPARE(w->modeLabel()->bottomText(), QStringLiteral("DC-"));
    QCOMPARE(polarity->state(), 0);

    // A mode without the polarity entry shows its bare name.
    r.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    // The mode change does not reach the unwired window, so the title is refreshed explicitly.
    w->updateModeTitle();
    QCOMPARE(w->modeLabel()->bottomText(), QStringLiteral("VlfRect"));
}

void tst_MainWindowEntry::burnSegment()
{
    // The burn entry is offered by configuration; DC stands in for a mode
    // that has it.
    const std::shared_ptr<OpModeFunctions> functions =
            OperatingModes::instance()->getFunctions(OperatingModes::OM_DC, OperatingModes::Pre);
    QVERIFY(functions);
    // Enabled before the menus are loaded, so that the entry exists when the test looks for it.
    functions->setEnabled(OpModeFunctions::BurnMode, true);
    // OperatingModes is shared with the tests that follow, so the entry must be switched off again
    // even when a failing check returns early. The guard is declared before the Rig and therefore
    // runs after the window is gone.
    const auto restore =
            qScopeGuard([functions] { functions->setEnabled(OpModeFunctions::BurnMode, false); });

    Rig r(18);
    r.f.loadMenus();
    MainWindow *w = r.w();
    SegmentArray *menu = r.dial()->findMenu(OperatingModes::instance()->getFullPath(18) +
                                            QStringLiteral("Pre/TestParameters/"));
    QVERIFY(menu);
    ISegment *burn = nullptr;
    for (int i = 0; i < menu->slotCount() && !burn; ++i) {
        if (menu->segment(i) && menu->segment(i)->text() == QStringLiteral("BurnMode"))
            burn = menu->segment(i);
    }
    QVERIFY(burn);

    w->burnCurrentLimiterChanged(true);
    // The segment's state is inverted against the limiter: 0 while it is on, 1 while it is off.
    QCOMPARE(burn->state(), 0);
    QCOMPARE(w->levelsLabel()->base()->text(), QStringLiteral("On"));
    w->burnCurrentLimiterChanged(false);
    QCOMPARE(burn->state(), 1);
    QCOMPARE(w->levelsLabel()->base()->text(), QString());

    // Without the entry neither the menu nor the field changes.
    functions->setEnabled(OpModeFunctions::BurnMode, false);
    w->levelsLabel()->setText(QStringLiteral("kept"));
    w->burnCurrentLimiterChanged(true);
    // Still the state from the call with false; a handled call with true would have set it to 0.
    QCOMPARE(burn->state(), 1);
    QCOMPARE(w->levelsLabel()->base()->text(), QStringLiteral("kept"));
}

void tst_MainWindowEntry::breakdownVoltage()
{
    // Shown only where the decay mode is forced on.
    const QMap<QString, QVariant> forced {{QStringLiteral("/Settings/OpModeForcer"), true},
                                          {QStringLiteral("/OperatingModes/ForceDecay"), true}};
    // Each pass builds a new window, so the row starts empty and nothing carries over from the
    // forced pass.
    for (bool force : {true, false}) {
        // The forcing settings go in with the fixture's construction, so they are in place before
        // the change to mode 32.
        Rig r(32, false, force ? forced : QMap<QString, QVariant>());
        VanuParamLabelBase *row =
                r.w()->valuesLabel()->row(MeasurementValuesLabel::NominalVoltageRow);
        r.w()->breakdownDetected(12345678);
        // 12345678 mV is shown with one decimal and a leading blank.
        QCOMPARE(row->text(), force ? QStringLiteral(" 12.3 kV") : QString());

        // Nothing while a remote client holds the device.
        r.w()->setRemoteControlled(true);
        r.w()->breakdownDetected(9500000);
        // The remote pass sends 9.5 kV, so an update that slipped through would replace the 12.3
        // kV.
        QCOMPARE(row->text(), force ? QStringLiteral(" 12.3 kV") : QString());
    }
}

// The class with Q_OBJECT is defined in a .cpp, so its generated meta-object code has to be
// included after it; without the line below the program would not link.
CORVANE_GUI_TEST_MAIN(tst_MainWindowEntry)
#include "tst_mainwindowentry.moc"
