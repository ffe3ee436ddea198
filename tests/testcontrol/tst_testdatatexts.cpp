/*
 * Checks the texts and categories that TestData derives from test result codes and high-voltage
 * source status words. Most cases are table driven: a _data slot fills rows, and the slot of the
 * same name runs once per row and compares one TestData call with the expected value. Error
 * messages are built from an stTestErrorInfo that info() prepares, and are checked in a one-line
 * log form and a multi-line user form. Only the user form is expected to pass through the
 * installed translator, which a fake one with three known entries makes visible.
 */
#include "TestData.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest/QtTest>

namespace {

// Builds the input for testErrorMessage(). The default 1023 is 0x3FF, so bits 0 to 9 are all set,
// which the tests treat as every safety element closed. Fields not assigned here stay as the
// struct declares them; messages() sets the remaining ones itself.
stTestErrorInfo info(int result, int mode = 0, unsigned int bits = 1023)
{
    stTestErrorInfo i;
    i.result = result;
    i.operatingMode = mode;
    i.safetyCircuitBits = bits;
    return i;
}

// Translates a few (context, key) pairs and nothing else.
class FakeTranslator : public QTranslator
{
public:
    // The context is part of the lookup, so a text requested under the wrong context finds no
    // entry and the comparison fails.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const QString key =
                QStringLiteral("%1/%2").arg(QLatin1String(context), QLatin1String(sourceText));
        if (key == "ErrorMessages/TestCancelled")
            return QStringLiteral("Prüfung abgebrochen");
        if (key == "SafetyCircuit/HVConnector")
            return QStringLiteral("HV-Stecker");
        if (key == "Menu/HvOff")
            return QStringLiteral("HV aus");
        // A null string tells Qt that there is no translation, so the source text is used instead.
        // SCNotClosed takes this path in the user form test.
        return QString();
    }
    // A QTranslator without loaded data reports itself as empty, and installTranslator() may
    // refuse an empty one, which would fail the QVERIFY in the translation test.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestTestDataTexts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the data function by its name, the test name plus _data, so both must be
    // renamed together.
    void resultCategory_data();
    void resultCategory();
    void everyResultText_data();
    void everyResultText();
    void messages_data();
    void messages();
    void userFormIsTranslatedWithOwnContexts();
    void hvSourceErrorText_data();
    void hvSourceErrorText();
    void hvSourceStateText_data();
    void hvSourceStateText();
};

void TestTestDataTexts::resultCategory_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("category");
    // Negative codes and 0 share category 2 with the failures from 4 upwards. Only 1 and 2
    // (category 4) and 3 (category 1) differ.
    QTest::newRow("negative") << -4 << 2;
    // The rows sit on the edges of the ranges: 0 against 1, 2 against 3, and 3 against 4. 99
    // stands for codes beyond the known ones.
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("1") << 1 << 4;
    QTest::newRow("2") << 2 << 4;
    QTest::newRow("3") << 3 << 1;
    QTest::newRow("4") << 4 << 2;
    QTest::newRow("36") << 36 << 2;
    QTest::newRow("99") << 99 << 2;
}

void TestTestDataTexts::resultCategory()
{
    QFETCH(int, result);
    QFETCH(int, category);
    QCOMPARE(TestData::resultCategory(result), category);
}

// Covers each code from 0 to 37 with otherwise default input, so a changed key or number shows up
// under the row of its code.
void TestTestDataTexts::everyResultText_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    // Log form, all safety elements closed, no load detection, not a 62 kV
    // unit: the keys as the language files hold them.
    const QStringList expected = {
            "[#00]  TestResUnknown",
            "TestFinishedSuccess",
            "TestCancelledByOp",
            "[#03]  ComErrorHVUnit",
            "[#04.-1]  TestCancelled SCNotClosed SCElementUnknown",
            "[#05]  BreakdownDetected",
            "[#06]  OvercurrentHVUnit ReasonShortAtOutput",
            "[#07]  OvervoltageDetected",
            "[#08]  OvertemperatureDetected",
            "[#09]  EMVError",
            "[#10]  HVUnitNotReady CheckIfSystemWorkingOk",
            "[#11]  UnknownErrorHVUnit BitLoad",
            "[#12]  TestCancelled InternalSWError",
            "[#13]  UnknownErrorHVUnit BitVal",
            "[#14]  UnknownErrorHVUnit PressJogdial",
            "[#15]  LoadImpUnknown HVUnitUnableCharge",
            "[#16]  IllegalOperation TestObjectUnableCharge",
            "[#17.01]  Overload TestObjectUnableCharge",
            "[#18]  TestCancelled InternalSWError",
            "[#19]  TestCancelled InternalSWError",
            "[#20]  OutputOffsetTooBig",
            "[#21]  VoltageDisabled HVGenDisabled",
            "[#22]  Timeout HVGenNotStarted",
            "[#23]  Timeout LoadDetection",
            "[#24]  HVGenDisabled",
            "[#25]  RebootHVUnitDetected",
            "[#26]  TimeoutWaitingAckTestParam",
            "[#27]  FreqAdaptionImpossible InternalSWError",
            "[#28]  PolarityError",
            "[#29]  TBCommunicationError",
            "[#30]  TBPowerError",
            "[#31]  TBStateError",
            "[#32]  OutputVoltageNotReached",
            "[#33]  TestFinished OutputVoltageNotReached",
            "[#34]  CapacitanceTooSmall",
            "[#35]  IgnitionThyristorSwitchFailed",
            "[#36]  DischargeDeviceError",
            "[#37]  InternalSWError TesResult value out of range!",
    };
    // The list index is the result code, so an entry inserted in the middle shifts all later
    // expectations. Results 1 and 2 carry no number prefix, and 37 is the first code past the
    // known range.
    for (int result = 0; result < expected.size(); ++result)
        QTest::addRow("%d", result) << result << expected[result];
    // A negative code gets the same out-of-range text as 37, with its sign kept in the prefix.
    QTest::newRow("-1") << -1 << "[#-1]  InternalSWError TesResult value out of range!";
}

void TestTestDataTexts::everyResultText()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QCOMPARE(TestData::testErrorMessage(info(result), true), text);
}

void TestTestDataTexts::messages_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("mode");
    QTest::addColumn<unsigned int>("bits");
    QTest::addColumn<bool>("loadDetection");
    // Values streamed into a row must have exactly the column's type, hence the qint64(...) casts
    // and the u suffixes in the rows below.
    QTest::addColumn<qint64>("resistance");
    QTest::addColumn<int>("capacitance");
    QTest::addColumn<bool>("unit62kV");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("forLog");
    QTest::addColumn<QString>("text");

    // Modes 20 and 44 turn result 1 into plain TestFinished, while the neighbouring mode 21 keeps
    // TestFinishedSuccess.
    QTest::newRow("finished in mode 20")
            << 1 << 20 << 1023u << false << qint64(0) << 0 << false << 0 << true << "TestFinished";
    QTest::newRow("finished in mode 44")
            << 1 << 44 << 1023u << false << qint64(0) << 0 << false << 0 << true << "TestFinished";
    QTest::newRow("finished in mode 21") << 1 << 21 << 1023u << false << qint64(0) << 0 << false
                                         << 0 << true << "TestFinishedSuccess";
    // The number after the dot is the position, counted from 1, of the lowest clear bit. 0x3 has
    // bits 0 and 1 set, so bit 2 is the first open element and gives 03, although bits 3 to 9 are
    // clear too.
    QTest::newRow("connector open") << 4 << 0 << 0x3u << false << qint64(0) << 0 << false << 0
                                    << true << "[#04.03]  TestCancelled SCNotClosed HVConnector";
    QTest::newRow("interlock open") << 4 << 0 << 0x3FEu << false << qint64(0) << 0 << false << 0
                                    << true << "[#04.01]  TestCancelled SCNotClosed InterlockKey";
    // 0x37F is 0x3FF without bit 7, which gives 08. In the next row 0x1FF lacks bit 9, which gives
    // 10.
    QTest::newRow("HV off open") << 4 << 0 << 0x37Fu << false << qint64(0) << 0 << false << 0
                                 << true << "[#04.08]  TestCancelled SCNotClosed HvOff";
    QTest::newRow("HV on open") << 4 << 0 << 0x1FFu << false << qint64(0) << 0 << false << 0 << true
                                << "[#04.10]  TestCancelled SCNotClosed HvOn";
    // Whatever the element bits say, an unreadable chain named no element.
    QTest::newRow("chain unreadable")
            << 4 << 0 << (0x3u | 1024u) << false << qint64(0) << 0 << false << 0 << true
            << "[#04]  TestCancelled SCNotClosed SCUnreadable";
    // The suffix becomes 02 when load detection is present and the cable resistance is 0. A
    // resistance of 3, or no load detection, gives 01.
    QTest::newRow("overload, cable unknown")
            << 17 << 0 << 1023u << true << qint64(0) << 5 << false << 0 << true
            << "[#17.02]  Overload TestObjectUnableCharge";
    QTest::newRow("overload, cable known")
            << 17 << 0 << 1023u << true << qint64(3) << 5 << false << 0 << true
            << "[#17.01]  Overload TestObjectUnableCharge";
    QTest::newRow("overload, no load detection")
            << 17 << 0 << 1023u << false << qint64(0) << 0 << false << 0 << true
            << "[#17.01]  Overload TestObjectUnableCharge";
    // On a 62 kV unit the status word adds a state and an error. 0x0303 splits into high byte 3,
    // Release, and low byte 3, PFC Over Load, and the low byte also becomes the suffix 03.
    QTest::newRow("62 kV not started")
            << 22 << 0 << 1023u << false << qint64(0) << 0 << true << 0x0303 << true
            << "[#22.03]  Timeout HVGenNotStarted State: Release Error: PFC Over Load";
    // The low byte of 0x0400 is 0, so no suffix is printed, yet the state and error texts still
    // follow.
    QTest::newRow("62 kV disabled, no error")
            << 24 << 0 << 1023u << false << qint64(0) << 0 << true << 0x0400 << true
            << "[#24]  HVGenDisabled State: Run Error: None";
    QTest::newRow("62 kV unreadable")
            << 24 << 0 << 1023u << false << qint64(0) << 0 << true << 0xFFFF << true
            << "[#24.255]  HVGenDisabled State: NOT READABLE Error: NOT READABLE";
    QTest::newRow("other unit ignores status")
            << 22 << 0 << 1023u << false << qint64(0) << 0 << false << 0x0303 << true
            << "[#22]  Timeout HVGenNotStarted";
    // The bracketed prefix ends in a space and is followed by the separator. That is a line feed
    // here and a space in the log form, which is why log texts show two spaces after the bracket.
    QTest::newRow("user form, one per line")
            << 4 << 0 << 0x3u << false << qint64(0) << 0 << false << 0 << false
            << "[#04.03] \nTestCancelled\nSCNotClosed\nHVConnector";
    QTest::newRow("user form of an info") << 2 << 0 << 1023u << false << qint64(0) << 0 << false
                                          << 0 << false << "TestCancelledByOp";
}

void TestTestDataTexts::messages()
{
    QFETCH(int, result);
    QFETCH(int, mode);
    QFETCH(unsigned int, bits);
    QFETCH(bool, loadDetection);
    QFETCH(qint64, resistance);
    QFETCH(int, capacitance);
    QFETCH(bool, unit62kV);
    QFETCH(int, status);
    QFETCH(bool, forLog);
    QFETCH(QString, text);

    stTestErrorInfo i = info(result, mode, bits);
    i.hasLoadDetection = loadDetection;
    i.cableResistance = resistance;
    i.cableCapacitance = capacitance;
    i.is62kVUnit = unit62kV;
    // The column is an int, so the value is narrowed to the 16-bit status word; 0xFFFF still
    // arrives with both bytes at 255.
    i.hvSourceStatus = quint16(status);
    QCOMPARE(TestData::testErrorMessage(i, forLog), text);
}

// One message draws on several contexts: TestCancelled comes from ErrorMessages, HVConnector from
// SafetyCircuit and HvOff from Menu.
void TestTestDataTexts::userFormIsTranslatedWithOwnContexts()
{
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // All three texts are fetched while the translator is installed and compared after its
    // removal. A failing QCOMPARE leaves the function at once, so a removal placed after it would
    // be skipped.
    const QString connector = TestData::testErrorMessage(info(4, 0, 0x3), false);
    const QString hvOff = TestData::testErrorMessage(info(4, 0, 0x37F), false);
    const QString log = TestData::testErrorMessage(info(4, 0, 0x3), true);
    QCoreApplication::removeTranslator(&translator);

    // Untranslated keys stand for themselves.
    QCOMPARE(connector, QStringLiteral("[#04.03] \nPrüfung abgebrochen\nSCNotClosed\nHV-Stecker"));
    QCOMPARE(hvOff, QStringLiteral("[#04.08] \nPrüfung abgebrochen\nSCNotClosed\nHV aus"));
    // The log stays English whatever the user's language.
    QCOMPARE(log, QStringLiteral("[#04.03]  TestCancelled SCNotClosed HVConnector"));
}

void TestTestDataTexts::hvSourceErrorText_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("text");

    // The index is the error code, and the RESERVED entries keep 20 to 24 in place. The comparison
    // is exact, down to the space that ends entry 5.
    const QStringList codes = {
            "None",
            "PFC Over Voltage",
            "PFC Over Current",
            "PFC Over Load",
            "HVC Over Voltage",
            "HVC Over Current ",
            "HVC Devitation",
            "Mains Under Voltage",
            "CAN Switch Off",
            "Over Temperature Surrounding",
            "PFC Over Temperature",
            "EEPROM Checksum",
            "Over Temperature Positive",
            "Over Temperature Negativ",
            "No Connection to HV Casscade",
            "RESERVED",
            "RESERVED",
            "RESERVED",
            "RESERVED",
            "RESERVED",
            "Unknown Error",
            "Wait for Clearance",
            "PFC Startup",
            "Normal Mode",
            "Silent Mode",
    };
    for (int code = 0; code < codes.size(); ++code)
        QTest::addRow("%d", code) << quint32(code) << codes[code];
    // 25 is the first code past the list. 255 is kept apart from the unknown codes as the mark of
    // an unreadable status.
    QTest::newRow("25") << 25u << "UNKNWON";
    QTest::newRow("254") << 254u << "UNKNWON";
    QTest::newRow("255") << 255u << "NOT READABLE";
    QTest::newRow("771: only the low byte") << 771u << "PFC Over Load";
    // The low byte of 0x0119 is 0x19, or 25, so the set high byte does not change the result.
    QTest::newRow("0x0119") << 0x0119u << "UNKNWON";
}

void TestTestDataTexts::hvSourceErrorText()
{
    QFETCH(quint32, value);
    QFETCH(QString, text);
    QCOMPARE(TestData::hvSourceErrorText(value), text);
}

void TestTestDataTexts::hvSourceStateText_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("text");

    const QStringList states = {"Off", "Wait", "Ramp", "Release", "Run", "Silent", "Error"};
    // The shift binds tighter than the bitwise or, so state 3 gives 0x0311. The non-zero low byte
    // shows that the error code has no influence on the state text.
    for (int state = 0; state < states.size(); ++state)
        QTest::addRow("%d", state) << quint32(state << 8 | 0x11) << states[state];
    QTest::newRow("7") << 0x0700u << "UNKOWN";
    QTest::newRow("255") << 0xFF00u << "NOT READABLE";
    // 771 is 3 * 256 + 3, so its second byte selects Release, just as its low byte selects error 3
    // in the error table.
    QTest::newRow("771") << 771u << "Release";
    // Bits 8 to 15 of 0x12340100 hold 1, which gives Wait; the 0x1234 above them must be masked
    // off.
    QTest::newRow("bits above 15 ignored") << 0x12340100u << "Wait";
}

void TestTestDataTexts::hvSourceStateText()
{
    QFETCH(quint32, value);
    QFETCH(QString, text);
    QCOMPARE(TestData::hvSourceStateText(value), text);
}

// Creates a QCoreApplication without a GUI, which is enough for installing translators. The moc
// file is included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTestDataTexts)
#include "tst_testdatatexts.moc"
