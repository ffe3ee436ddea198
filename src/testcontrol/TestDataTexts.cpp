// The texts of test results, safety-circuit elements and HV-source codes. The
// keys are translation keys: their spelling is what the language files hold
// and must not be corrected here.
#include "TestData.h"

#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "MessageCategories.h"
#include "OperatingModes.h"
#include "SafetyCircuitState.h"
#include "TestResultCode.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Sizes the table. If Count grows without a new row, the last row is zero-filled, and resultTexts
// rejects it by its code before touching the null texts.
constexpr int kResultCount = testresult::Count;

// One result's translation keys. The code repeats the row's index, which lets resultTexts notice a
// row that was inserted or moved wrongly.
struct ResultRow
{
    int code;
    const char *main;
    const char *detail;
};

// Index = result code; context "ErrorMessages".
const ResultRow kResults[kResultCount] = {
        {0, "TestResUnknown", ""},
        {1, "TestFinishedSuccess", ""},
        {2, "TestCancelledByOp", ""},
        {3, "ComErrorHVUnit", ""},
        {4, "TestCancelled", "SCNotClosed"},
        {5, "BreakdownDetected", ""},
        {6, "OvercurrentHVUnit", "ReasonShortAtOutput"},
        {7, "OvervoltageDetected", ""},
        {8, "OvertemperatureDetected", ""},
        {9, "EMVError", ""},
        {10, "HVUnitNotReady", "CheckIfSystemWorkingOk"},
        {11, "UnknownErrorHVUnit", "BitLoad"},
        {12, "TestCancelled", "InternalSWError"},
        {13, "UnknownErrorHVUnit", "BitVal"},
        {14, "UnknownErrorHVUnit", "PressJogdial"},
        {15, "LoadImpUnknown", "HVUnitUnableCharge"},
        {16, "IllegalOperation", "TestObjectUnableCharge"},
        {17, "Overload", "TestObjectUnableCharge"},
        {18, "TestCancelled", "InternalSWError"},
        {19, "TestCancelled", "InternalSWError"},
        {20, "OutputOffsetTooBig", ""},
        {21, "VoltageDisabled", "HVGenDisabled"},
        {22, "Timeout", "HVGenNotStarted"},
        {23, "Timeout", "LoadDetection"},
        {24, "HVGenDisabled", ""},
        {25, "RebootHVUnitDetected", ""},
        {26, "TimeoutWaitingAckTestParam", ""},
        {27, "FreqAdaptionImpossible", "InternalSWError"},
        {28, "PolarityError", ""},
        {29, "TBCommunicationError", ""},
        {30, "TBPowerError", ""},
        {31, "TBStateError", ""},
        {32, "OutputVoltageNotReached", ""},
        {33, "TestFinished", "OutputVoltageNotReached"},
        {34, "CapacitanceTooSmall", ""},
        {35, "IgnitionThyristorSwitchFailed", ""},
        {36, "DischargeDeviceError", ""},
};

// One element of the safety circuit. The code is the bit number plus 1 and appears as the sub-code
// of the message; the context is kept per row because not all keys belong to the same one.
struct ElementRow
{
    int code;
    const char *context;
    const char *key;
};

// Index = element bit, in chain order; the first open element names the cause.
const ElementRow kElements[10] = {
        {1, "SafetyCircuit", "InterlockKey"},    {2, "SafetyCircuit", "EmergencyOff"},
        {3, "SafetyCircuit", "HVConnector"},     {4, "SafetyCircuit", "FOhm"},
        {5, "SafetyCircuit", "Overtemperature"}, {6, "SafetyCircuit", "Testboost"},
        {7, "SafetyCircuit", "HVClearanceCtrl"}, {8, "Menu", "HvOff"},
        {9, "SafetyCircuit", "ExtEmergencyOff"}, {10, "SafetyCircuit", "HvOn"},
};

// The HV source's own error codes 0..24.
const char *const kHvSourceErrors[25] = {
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

// Index = the state byte, bits 8 to 15 of the status.
const char *const kHvSourceStates[7] = {"Off", "Wait", "Ramp", "Release", "Run", "Silent", "Error"};

} // namespace

// Also decides the form of the message: testErrorMessage leaves out the bracketed code for
// MC_Info. Values below FinishedSuccess, negative ones included, count as errors, and so does any
// code not named here.
int TestData::resultCategory(int result)
{
    if (result < testresult::FinishedSuccess)
        return MC_Error;
    if (result == testresult::FinishedSuccess || result == testresult::CancelledByOperator)
        return MC_Info;
    if (result == testresult::ComErrorHVUnit)
        return MC_Fatal;
    return MC_Error;
}

// Looks at the low byte only: 0x0609 has error 9, "Over Temperature Surrounding". 255 has a text
// of its own, and 25 to 254 share the last one.
QString TestData::hvSourceErrorText(quint32 value)
{
    const quint32 code = value & 0xFFu;
    if (code < 25)
        return QString::fromLatin1(kHvSourceErrors[code]);
    if (code == 255)
        return QStringLiteral("NOT READABLE");
    return QStringLiteral("UNKNWON");
}

// Looks at the second byte only, so 0x0609 is state 6, "Error". The shift comes first, and the
// mask then drops anything above that byte.
QString TestData::hvSourceStateText(quint32 value)
{
    const quint32 state = (value >> 8) & 0xFFu;
    if (state < 7)
        return QString::fromLatin1(kHvSourceStates[state]);
    if (state == 255)
        return QStringLiteral("NOT READABLE");
    return QStringLiteral("UNKOWN");
}

// Returns the main and the detail key, not yet translated. A bad code yields a pair of fallback
// keys instead of reading outside the table, so the caller always has something to show.
QPair<QString, QString> TestData::resultTexts(int result)
{
    if (result < 0 || result >= kResultCount)
        return qMakePair(QStringLiteral("InternalSWError"),
                         QStringLiteral("TesResult value out of range!"));
    const ResultRow &row = kResults[result];
    if (row.code != result)
        return qMakePair(QStringLiteral("InternalSWError"),
                         QStringLiteral("TestResult value not match!"));
    return qMakePair(QString::fromLatin1(row.main), QString::fromLatin1(row.detail));
}

// Result 4 with sub-code 3 gives "[#04.03] ", and result 17 without one "[#17] ". Sub-code 0 means
// none and is left out. The width of 2 is a minimum, so larger codes are printed in full.
QString TestData::resultCodeText(int result, int subCode)
{
    QString text = QStringLiteral("[#%1").arg(result, 2, 10, QLatin1Char('0'));
    if (subCode != 0)
        text += QStringLiteral(".%1").arg(subCode, 2, 10, QLatin1Char('0'));
    text += QStringLiteral("] ");
    return text;
}

// Returns the sub-code and the line naming the cause. A set bit is a closed element, and the
// lowest clear bit wins: 0x3FB lacks bit 2 and gives code 3, HVConnector, whatever is open further
// down the chain. An unreadable chain gives sub-code 0, so no sub-code is printed.
QPair<int, TestData::TextLine> TestData::safetyCircuitLines(unsigned int bits)
{
    // The chain could not be read: its element bits name nothing.
    if (bits & unsigned(SafetyCircuitState::ChainUnreadable))
        return qMakePair(
                0, TextLine {QStringLiteral("SafetyCircuit"), QStringLiteral("SCUnreadable")});
    for (int bit = 0; bit < 10; ++bit) {
        if (!(bits & (1u << bit))) {
            const ElementRow &row = kElements[bit];
            return qMakePair(row.code, TextLine {QString::fromLatin1(row.context),
                                                 QString::fromLatin1(row.key)});
        }
    }
    // All ten elements read closed, so none can be named; the -1 is printed as the sub-code.
    return qMakePair(
            -1, TextLine {QStringLiteral("SafetyCircuit"), QStringLiteral("SCElementUnknown")});
}

// Splits one status word into two lines, state first. The error byte doubles as the sub-code, so a
// status of 0x0609 adds ".09" to the result code. The composed texts serve as translation keys and
// show as they are when no translation exists.
QPair<int, QVector<TestData::TextLine>> TestData::hvSourceLines(const stTestErrorInfo &info)
{
    const quint32 status = info.hvSourceStatus;
    QVector<TextLine> lines;
    lines.append(TextLine {QStringLiteral("HVSource"),
                           QStringLiteral("State: ") + hvSourceStateText(status)});
    lines.append(TextLine {QStringLiteral("HVSource"),
                           QStringLiteral("Error: ") + hvSourceErrorText(status)});
    return qMakePair(int(status & 0xFFu), lines);
}

// Never loses a text: a missing logging controller or an empty translation falls back to the key
// itself.
QString TestData::translateText(bool forLog, const QString &context, const QString &key)
{
    QString text;
    if (forLog) {
        // Log lines are English whatever the user's language.
        const LoggingCtrl *ctrl = getLoggingCtrl();
        text = ctrl ? ctrl->translate(context, key, QString()) : key;
    } else {
        // The temporary byte arrays live until the end of this statement, long enough for the call
        // that reads their data.
        text = QCoreApplication::translate(context.toLatin1().constData(),
                                           key.toLatin1().constData());
    }
    return text.isEmpty() ? key : text;
}

// Puts the message together in a fixed order: result code, main text, detail, then the lines on
// the cause. It reads nothing but info and the tables, so TestData can call it without its lock,
// with the values copied earlier.
QString TestData::testErrorMessage(const stTestErrorInfo &info, bool forLog)
{
    QPair<QString, QString> texts = resultTexts(info.result);
    // In the two sheath modes a finished test is reported by the neutral text rather than as a
    // success; the category stays MC_Info.
    if (info.result == testresult::FinishedSuccess &&
        (info.operatingMode == OperatingModes::OM_SheathTest ||
         info.operatingMode == OperatingModes::OM_SheathPinpointing))
        texts.first = QStringLiteral("TestFinished");

    int subCode = 0;
    QVector<TextLine> lines;
    if (info.result == testresult::CancelledBySafetyCircuit) {
        const QPair<int, TextLine> element = safetyCircuitLines(info.safetyCircuitBits);
        subCode = element.first;
        lines.append(element.second);
    } else if (info.result == testresult::Overload) {
        // Sub-code 2 is left for a unit with load detection whose cable values are not both known.
        // With load detection, a resistance of 500 and a capacitance of 0 give 2; without load
        // detection it is 1 in either case.
        const bool cableKnown = info.cableResistance != 0 && info.cableCapacitance != 0;
        subCode = (!info.hasLoadDetection || cableKnown) ? 1 : 2;
    } else if (testresult::namesHvSourceState(info.result) && info.is62kVUnit) {
        const QPair<int, QVector<TextLine>> source = hvSourceLines(info);
        subCode = source.first;
        lines = source.second;
    }

    const QString context = QStringLiteral("ErrorMessages");
    QStringList parts;
    // Finished and operator-cancelled tests are no errors and show no code.
    if (resultCategory(info.result) != MC_Info)
        parts << resultCodeText(info.result, subCode);
    parts << translateText(forLog, context, texts.first);
    if (!texts.second.isEmpty())
        parts << translateText(forLog, context, texts.second);
    for (const TextLine &line : lines) {
        if (!line.context.isEmpty() && !line.key.isEmpty())
            parts << translateText(forLog, line.context, line.key);
    }
    return parts.join(forLog ? QStringLiteral(" ") : QStringLiteral("\n"));
}
