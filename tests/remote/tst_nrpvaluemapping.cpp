// Value mappings between device and protocol numbering, checked against
// tables of their own; every row also names the warning it must give (none
// for values inside a table).

#include "AppState.h"
#include "NrpValueMapping.h"

#include <QStringList>
#include <QTest>

#include <functional>

namespace {

// Filled by captureWarnings() while it is installed and emptied by mapping() before each call, so
// a row sees no warnings left by another.
QStringList g_warnings;

// Has the signature of a Qt message handler. While it is installed, messages of other types are
// dropped, so only warnings can make a row fail.
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

int st(eAppState state)
{
    return static_cast<int>(state);
}

} // namespace

// Qt Test pairs mapping() with mapping_data() by the _data suffix and runs it once per row.
class TestNrpValueMapping : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void supportedModesAgreeWithModeMapping();
};

void TestNrpValueMapping::mapping_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("warning");

    // The function name is both part of the row name, as in "nrpStateCode(23)", and the key
    // mapping() looks up, so it must match a key there exactly.
    auto row = [](const char *function, int input, int expected, const QString &warning = {}) {
        QTest::addRow("%s(%d)", function, input)
                << QString::fromLatin1(function) << input << expected << warning;
    };

    // Several states share one code, so a code can't be turned back into a single state; code 8,
    // for example, stands for five of them.
    const struct
    {
        eAppState state;
        int code;
    } states[] = {
            {eAppState::None, 0},
            {eAppState::Starting, 0},
            {eAppState::Idle, 1},
            {eAppState::WaitForPhaseConnect, 1},
            {eAppState::HVUnitError, 2},
            {eAppState::Updating, 3},
            {eAppState::InitTest, 4},
            {eAppState::WaitHVFree, 4},
            {eAppState::WaitExtEmergOff, 5},
            {eAppState::WaitConfirmOn, 5},
            {eAppState::WaitHVOn, 6},
            {eAppState::WaitLoadDetect, 6},
            {eAppState::WaitForEffTestParameters, 6},
            {eAppState::WaitForConfirmation, 7},
            {eAppState::TestReadyToRun, 7},
            {eAppState::TestRunning, 8},
            {eAppState::TestBurning, 8},
            {eAppState::TestSoftStop, 8},
            {eAppState::TestFinalizing, 8},
            {eAppState::TransferringTestData, 8},
            {eAppState::TransferringToHistory, 9},
            {eAppState::TestFinished, 9},
            {eAppState::TestDataTransferred, 9},
    };
    for (const auto &s : states)
        row("nrpStateCode", st(s.state), s.code);
    // The fallback 2 is also the regular code of HVUnitError, so only the warning tells an unknown
    // state from that one.
    row("nrpStateCode", 23, 2, "[nrpStateCode] Unknown state: 23");
    row("nrpStateCode", -1, 2, "[nrpStateCode] Unknown state: -1");

    // Inputs 0, 8 and 11 all give 21, and 2 and 3 both give 18. The way back therefore needs the
    // two variant flags as well as the mode.
    const int modes[][2] = {{0, 21}, {1, 16}, {2, 18}, {3, 18},  {5, 20},  {6, 44},
                            {7, 17}, {8, 21}, {9, 32}, {10, 19}, {11, 21}, {12, 19}};
    for (const auto &m : modes)
        row("platformOperatingMode", m[0], m[1]);
    // 4 is a gap inside the table and 13 lies just past its end; both fall back to 0.
    row("platformOperatingMode", 4, 0, "[platformOperatingMode] Unknown NRP Mode: 4");
    row("platformOperatingMode", 13, 0, "[platformOperatingMode] Unknown NRP Mode: 13");

    // input = operating mode + 1000 × flag A + 2000 × flag B
    const int nrpModes[][2] = {{16, 1},    {17, 7},    {18, 2}, {1018, 3}, {2018, 2}, {19, 10},
                               {1019, 12}, {3019, 12}, {20, 5}, {3020, 5}, {21, 0},   {2021, 0},
                               {1021, 8},  {3021, 11}, {32, 9}, {44, 6}};
    for (const auto &m : nrpModes)
        row("nrpOperatingMode", m[0], m[1]);
    // 0 is also the regular result for mode 21, so here too the warning is what marks the input as
    // unknown.
    row("nrpOperatingMode", 22, 0, "[nrpOperatingMode] Unknown platform operating mode: 22");
    row("nrpOperatingMode", 0, 0, "[nrpOperatingMode] Unknown platform operating mode: 0");

    // Bit n of a mask stands for protocol mode n. Mode 18 has 0x000c, bits 2 and 3, which are the
    // results nrpOperatingMode gives for 18 above; mode 19 has 0x1400, bits 10 and 12. Mode 23 has
    // an empty mask but is known, so it gives no warning, unlike 24.
    const int masks[][2] = {{16, 0x0002}, {17, 0x0080}, {18, 0x000c}, {19, 0x1400}, {20, 0x0020},
                            {21, 0x0801}, {22, 0x0100}, {23, 0},      {32, 0x0200}, {44, 0x0040}};
    for (const auto &m : masks)
        row("supportedModes", m[0], m[1]);
    row("supportedModes", 24, 0, "[supportedModes] Unknown OperatingMode: 24 !");

    // The first pair spells out its type because the list's element type is deduced from it; a
    // bare {1, 1} could not supply it.
    for (const auto &c : {std::pair<int, int> {0, 2}, {1, 1}, {2, 0}})
        row("platform::vlfCosRectMode", c.first, c.second);
    row("platform::vlfCosRectMode", 3, 2, "[platform::vlfCosRectMode] Unknown VLFCosRectType: 3");
    row("platform::vlfCosRectMode", -1, 2, "[platform::vlfCosRectMode] Unknown VLFCosRectType: -1");
    for (const auto &c : {std::pair<int, int> {0, 2}, {1, 1}, {2, 0}})
        row("nrp::vlfCosRectMode", c.first, c.second);
    // Both directions use the same table, but the fallback differs: 0 here and 2 for the platform
    // function.
    row("nrp::vlfCosRectMode", 3, 0, "[nrp::vlfCosRectMode] Unknown VLFCosRectType: 3");

    const int types[][2] = {{0, 10}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 11}};
    for (const auto &t : types)
        row("platform::updateType", t[0], t[1]);
    // 1 is a hole in the table. Its fallback 0 is no regular result of this function.
    row("platform::updateType", 1, 0, "[platform::updateType] Unknown update type: 1");
    row("platform::updateType", 9, 0, "[platform::updateType] Unknown update type: 9");

    const int updates[][2] = {{0, 2},   {1, 4},   {2, 6},   {3, 7},  {4, 10},  {5, 10},
                              {6, 10},  {7, 10},  {8, 10},  {9, 7},  {10, 10}, {11, 10},
                              {12, 10}, {13, 10}, {14, 1},  {15, 8}, {16, 6},  {17, 10},
                              {18, 10}, {19, 9},  {20, 10}, {21, 10}};
    for (const auto &u : updates)
        row("nrpUpdateState", u[0], u[1]);
    // 10 is also the result of many known states, so only the warning sets these rows apart. Its
    // prefix differs from the row's function key, and the text is compared whole.
    row("nrpUpdateState", 22, 10, "[nrp::updateState] Unknown update state: 22");
    row("nrpUpdateState", -1, 10, "[nrp::updateState] Unknown update state: -1");

    // The numbering doesn't keep the order: 14 gives 29 but 15 gives 10, and 33 gives 42 but 34
    // gives 40. A constant offset can't replace the table.
    const int results[][2] = {{0, 0},   {1, 1},   {5, 5},   {9, 9},   {10, 25}, {12, 27},
                              {14, 29}, {15, 10}, {17, 12}, {20, 15}, {21, 30}, {23, 32},
                              {24, 16}, {25, 33}, {26, 18}, {27, 34}, {30, 37}, {32, 39},
                              {33, 42}, {34, 40}, {35, 41}, {36, 43}};
    for (const auto &r : results)
        row("nrpTestResult", r[0], r[1]);
    // No listed result maps to 255, so this fallback can be told from them even without the
    // warning.
    row("nrpTestResult", 37, 255, "[nrpTestResult] Unknown test result: 37");
    row("nrpTestResult", -1, 255, "[nrpTestResult] Unknown test result: -1");
}

void TestNrpValueMapping::mapping()
{
    QFETCH(QString, function);
    QFETCH(int, input);
    QFETCH(int, expected);
    QFETCH(QString, warning);

    // Brings all functions to int(int) so that one test body serves every row; those with other
    // parameter or result types are wrapped in lambdas. A row whose name is no key makes at()
    // throw.
    const std::map<QString, std::function<int(int)>> functions {
            {"nrpStateCode", nrpStateCode},
            {"platformOperatingMode", platformOperatingMode},
            {"nrpOperatingMode",
             [](int v) {
                 // Unpacks the combined input of the rows: 3019 gives mode 19 and 3 for the flags,
                 // and 3 & 1 and 3 & 2 are both non-zero, so both variants are set. 2018 gives
                 // mode 18 with variant B alone.
                 NrpModeSelection selection;
                 selection.operatingMode = v % 1000;
                 selection.variantA = (v / 1000) & 1;
                 selection.variantB = (v / 1000) & 2;
                 return nrpOperatingMode(selection);
             }},
            {"supportedModes", [](int v) { return int(supportedModes(v)); }},
            {"platform::vlfCosRectMode", platform::vlfCosRectMode},
            {"nrp::vlfCosRectMode", nrp::vlfCosRectMode},
            {"platform::updateType", platform::updateType},
            {"nrpUpdateState", nrpUpdateState},
            {"nrpTestResult", nrpTestResult},
    };
    g_warnings.clear();
    // The capturing handler stays in place for the one call only. The previous one must be back
    // before the comparisons, since a failing QCOMPARE returns from the function at once.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    const int result = functions.at(function)(input);
    qInstallMessageHandler(previous);
    QCOMPARE(result, expected);
    // Compares the whole list, so a repeated or additional warning fails the row just as a missing
    // one does.
    QCOMPARE(g_warnings, warning.isEmpty() ? QStringList() : QStringList {warning});
}

// A mode that runs exactly one protocol mode has the mask of that mode.
void TestNrpValueMapping::supportedModesAgreeWithModeMapping()
{
    // Modes 18, 19 and 21 are left out because their masks have two bits.
    for (int mode : {16, 17, 20, 32, 44}) {
        NrpModeSelection selection;
        selection.operatingMode = mode;
        // For mode 17 the protocol mode is 7 and the mask 1 << 7 = 0x0080; the next line then maps
        // 7 back to 17.
        QCOMPARE(int(supportedModes(mode)), 1 << nrpOperatingMode(selection));
        QCOMPARE(platformOperatingMode(nrpOperatingMode(selection)), mode);
    }
}

QTEST_GUILESS_MAIN(TestNrpValueMapping)
#include "tst_nrpvaluemapping.moc"
