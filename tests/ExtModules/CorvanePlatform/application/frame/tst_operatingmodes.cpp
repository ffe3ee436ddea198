/*
 * Compares OperatingModes with a complete expected table and then plays through small scenarios on
 * the mode tree. A mode's record is filled when the mode is first shown or given a parent, so
 * tests usually call setVisible() before they query. Showing a mode also fills and shows the
 * groups above it, and the later tests build on this: hiding, descending into groups, searching by
 * name and reading function pages. Apart from the static helpers, each test works on its own
 * object, so no visibility carries over. Ids 0 to 59 have records; 60 is the root and has none.
 */
#include "FrameTestSupport.h"
#include "OperatingModes.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

using OM = OperatingModes;
using F = OpModeFunctions;

// Gives QList<int> a metatype, on which test data columns such as "parents" in
// filledRecords_data() are built.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Collects the whole visible state, so that one comparison also catches a mode that is visible but
// should not be. The root lies outside the loop.
QSet<int> visibleModes(const OperatingModes &modes)
{
    QSet<int> result;
    for (int mode = 0; mode < OM::ModeCount; ++mode) {
        if (modes.isVisible(mode))
            result.insert(mode);
    }
    return result;
}

// The page must not be null, as it is dereferenced unchecked; callers pass pages of modes they
// have shown before.
QSet<int> enabledFunctions(const std::shared_ptr<OpModeFunctions> &page)
{
    QSet<int> result;
    for (int function = 0; function < F::FunctionCount; ++function) {
        if (page->isEnabled(function))
            result.insert(function);
    }
    return result;
}

// Every record as the mode menus, the test settings and the remote-control
// server know it; names and icon files are the keys stored in the settings
// database and the result files, so a single changed character loses data.
struct ModeRecord
{
    // Must equal the position in kAllModes; wholeTable() checks this for each row.
    int id;
    const char *name;
    // Filled for groups only. It is a stored text and not the full path: VlfTest stores
    // "/VlfTest/", while its full path is "/Test/VlfTest/".
    const char *path;
    const char *icon;
    // The order counts, because the first parent decides the full path. An empty list stands for a
    // place directly below the root, which getParents() reports as OM_Root.
    QList<int> parents;
    int position;
    int priority;
    bool hidden;
    bool phaseFree;
    // A bit mask: 12 is 8 + 4 and so holds two types, while 2 holds one. Several bits bring the
    // VoltageType function into the Pre page, as functionPagesPerMode_data() shows.
    int voltageTypes;
};

// Rows are in id order from 0 to 59 without gaps. Names are not unique: SZG appears as 36 and 37
// under different parents, and the members 53 to 58 of TdmTest repeat names of earlier modes.
const QList<ModeRecord> kAllModes = {
        {0, "", "", "noimage.png", {}, -1, 12, false, false, 0},
        {1, "IsoDiagnosis", "/IsoDiagnosis/", "insulationmeasure.png", {}, 1, 12, false, false, 0},
        {2, "Test", "/Test/", "test.png", {}, 2, 12, false, false, 0},
        {3, "Prelocation", "/Prelocation/", "prelocation.png", {}, 4, 12, false, false, 0},
        {4, "TDR", "/TDR/", "tdr.png", {}, 3, 12, false, false, 0},
        {5, "Pinpointing", "/Pinpointing/", "pinpointing.png", {}, 5, 12, false, false, 0},
        {6,
         "FaultConversion",
         "/FaultConversion/",
         "faultdeformation.png",
         {},
         6,
         12,
         false,
         false,
         0},
        {7, "VlfTest", "/VlfTest/", "vlftest.png", {2}, 2, 12, false, false, 0},
        {8, "VlfGndModes", "/hidden/VlfGndModes/", "vlftest.png", {14}, -1, 4, true, false, 0},
        {9, "VlfTestModes", "/hidden/VlfTestModes/", "vlftest.png", {13}, -1, 2, true, false, 0},
        {10, "ZUMTTestModes", "/hidden/ZUMTTestModes/", "zumt.png", {13}, 4, 2, true, false, 0},
        {11, "LvModes", "/hidden/LvModes/", "noimage.png", {59}, -1, 12, true, false, 0},
        {12, "SurgingModes", "/hidden/SurgingModes/", "noimage.png", {59}, -1, 12, true, false, 0},
        {13, "TestModes", "/hidden/TestModes/", "noimage.png", {59}, -1, 12, true, false, 0},
        {14,
         "ExternalModes",
         "/hidden/ExternalModes/",
         "noimage.png",
         {59},
         -1,
         12,
         true,
         false,
         0},
        {15, "BurningModes", "/hidden/BurningModes/", "noimage.png", {59}, -1, 12, true, false, 0},
        {16, "VlfRect", "", "vlftestrect.png", {7, 8, 9}, 2, 1, false, false, 2},
        {17, "VlfCosRect", "", "vlftestcr.png", {7, 13}, 3, 1, false, false, 12},
        {18, "DC", "", "dc.png", {2, 13}, 1, 0, false, false, 12},
        {19, "DAC", "", "dac.png", {7, 13}, 4, 1, false, false, 12},
        {20, "SheathTest", "", "sheathfaulttest.png", {2, 14}, 5, 0, false, false, 8},
        {21, "VlfWavor", "", "vlftestwav.png", {7, 8, 9}, 1, 0, false, false, 7},
        {22, "TanDeltaStepTest", "", "tandelta.png", {2, 8, 9}, 3, 2, false, false, 1},
        {23, "VWDTest", "", "vwdtest.png", {2}, 6, 5, false, false, 7},
        {24, "ZUMT", "", "zumt.png", {10, 14}, 1, 5, false, false, 7},
        {25, "ZumtPd", "", "zumt.png", {10, 14}, 2, 3, false, false, 7},
        {26, "ExternalConnectors", "", "external.png", {1, 11}, 7, 4, false, true, 0},
        {27, "LintraqHv", "", "lintraqhv.png", {4, 11}, 1, 1, false, true, 0},
        {28, "IflHv", "", "iflhv.png", {4, 11}, 2, 2, false, true, 0},
        {29, "LintraqLv", "", "lintraqlv.png", {4, 14}, 3, 0, false, true, 0},
        {30, "IflLv", "", "ifllv.png", {4, 14}, 4, 1, false, true, 0},
        {31, "ARM", "", "arm.png", {3, 12}, 1, 1, false, false, 0},
        {32, "Decay", "", "decay.png", {3, 13}, 2, 3, false, false, 8},
        {33, "ICE", "", "impulsecurrent.png", {3, 12}, 3, 2, false, false, 0},
        {34, "Ice3Ph", "", "qarnx.png", {3, 12}, 4, 3, false, false, 0},
        {35, "SheathPrelocation", "", "sheathprelocation.png", {3, 14}, 7, 2, false, false, 0},
        {36, "SZG", "/hidden/SZG/", "szg.png", {3}, 5, 2, true, false, 0},
        {37, "SZG", "/hidden/SZG/", "szg.png", {13}, 5, 2, true, false, 0},
        {38, "SZGICE", "", "impulsecurrent.png", {36, 37}, 1, 2, false, false, 0},
        {39, "SZGICE3PH", "", "qarnx.png", {36, 37}, 2, 2, false, false, 0},
        {40, "SZGARM", "", "szgarm.png", {36, 37}, 3, 1, false, false, 0},
        {41, "SZGSurging", "", "szgsurging.png", {5, 13}, 5, 2, false, false, 0},
        {42, "Surging", "", "surging.png", {5, 12}, 1, 0, false, false, 0},
        {43, "AfGenerator", "", "afgenerator.png", {5, 11}, 2, 3, false, true, 0},
        {44, "SheathPinpointing", "", "sheathfaultpin.png", {5, 14}, 3, 1, false, false, 8},
        {45, "Thyrotron", "", "thyrotron.png", {5}, 4, 12, false, false, 0},
        {46, "InsulationTest", "", "insulationmeasure.png", {1, 11}, 1, 0, false, true, 8},
        {47, "Burning", "", "burning.png", {6, 15}, 1, 0, false, false, 8},
        {48, "PowerBurning", "", "booster.png", {6, 15}, 2, 1, false, false, 8},
        {49, "AcBurning", "", "acburning.png", {6, 15}, 3, 2, false, false, 3},
        {50, "ArmBurning", "", "armburning.png", {6, 15}, 4, 3, false, false, 3},
        {51, "Tdm", "", "tdm.png", {1, 14}, 2, 12, false, false, 0},
        {52, "TdmTest", "/hidden/TdmTest/", "tdm.png", {2}, 4, 12, false, false, 0},
        {53, "SheathPinpointing", "", "sheathfaultpin.png", {52}, 1, 12, false, false, 0},
        {54, "SheathTest", "", "sheathfaulttest.png", {52}, 2, 12, false, false, 0},
        {55, "TanDeltaStepTest", "", "tandelta.png", {52}, 3, 12, false, false, 0},
        {56, "VlfWavor", "", "vlftestwav.png", {52}, 4, 12, false, false, 0},
        {57, "VlfRect", "", "vlftestrect.png", {52}, 5, 12, false, false, 0},
        {58, "VWDTest", "", "vwdtest.png", {52}, 6, 12, false, false, 0},
        {59, "hidden", "/hidden/", "noimage.png", {}, -1, 12, true, false, 0},
};

// Turns the enum list into plain numbers, so that it can be compared with the parent lists written
// in the tables.
QList<int> ints(const QList<OM::eOperatingMode> &modes)
{
    QList<int> result;
    for (OM::eOperatingMode mode : modes)
        result.append(mode);
    return result;
}

} // namespace

class TestOperatingModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fixedAnswers_data();
    void fixedAnswers();
    void rootAndNoMode();
    void unfilledModesAnswerEmpty();
    void wholeTable_data();
    void wholeTable();
    void filledRecords_data();
    void filledRecords();
    void findModeWithSharedNames();
    void descentThroughSingleChildren();
    void leavingToNoModeKeepsTheLastMode();
    void hidingPropagatesOnlyToEmptyGroups();
    void addParent();
    void functionPagesPerMode_data();
    void functionPagesPerMode();
    void functionPagesOfGroupsAndOtherPages();
    void setFunctionEnabled();
    void iconsLoadOnFirstVisibilityChange();
    void phaseFreeOfTheCurrentMode();
    void cyclicParentsDoNotHang();
    void staticHelpers();
};

void TestOperatingModes::initTestCase()
{
    // Qt Test runs this slot once before the first test. The tagged icons let iconFile() tell
    // which file an icon was loaded from.
    FrameTest::installTaggedIcons();
}

void TestOperatingModes::fixedAnswers_data()
{
    QTest::addColumn<int>("mode");
    // The root gives the same answers as an invalid id, apart from its path "/".
    QTest::newRow("60 (root)") << 60;
    QTest::newRow("-1") << -1;
    QTest::newRow("61") << 61;
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void TestOperatingModes::fixedAnswers()
{
    QFETCH(int, mode);
    OperatingModes modes;
    QCOMPARE(modes.getName(mode), QStringLiteral("Unknown mode"));
    QCOMPARE(modes.getPath(mode),
             mode == 60 ? QStringLiteral("/") : QStringLiteral("Unknown mode"));
    QCOMPARE(modes.getFullPath(mode), QStringLiteral("/"));
    QVERIFY(modes.getParents(mode).isEmpty());
    QVERIFY(modes.getChildren(mode).isEmpty());
    QVERIFY(!modes.hasChildren(mode));
    QVERIFY(!modes.isVisible(mode));
    QVERIFY(!modes.isHidden(mode));
    QCOMPARE(modes.getPosition(mode), -1);
    QCOMPARE(modes.getPriority(mode), -1);
    QCOMPARE(modes.getVoltageTypes(mode), 0);
    QVERIFY(!modes.getFunctions(mode, OM::Pre));
    // The pointer is dereferenced directly: for these ids a fallback icon is expected, not null as
    // for a valid mode that is still unfilled.
    QCOMPARE(FrameTest::iconFile(*modes.getIcon(mode)), QStringLiteral("noimage.png"));
    // Tried in both directions, with the id as child and as parent; 2 is a valid group, so the
    // refusal is due to the other id. The root is refused as an explicit parent as well.
    QVERIFY(!modes.addParent(mode, 2));
    QVERIFY(!modes.addParent(2, mode));
    modes.setVisible(mode, true);
    modes.setFunctionEnabled(mode, OM::Pre, F::Zoom, true);
    modes.setFunctions(mode, OM::Pre, std::make_shared<OpModeFunctions>());
    // None of the calls above may have shown a mode, neither the setters nor the refused
    // addParent().
    QVERIFY(visibleModes(modes).isEmpty());
    QVERIFY(modes.getChildren(60).isEmpty());
}

void TestOperatingModes::rootAndNoMode()
{
    OperatingModes modes;
    QCOMPARE(modes.getName(0), QStringLiteral("No mode"));
    // Holds before anything is filled: the missing parent list is already reported as the root.
    QCOMPARE(modes.getParents(0), QList<OM::eOperatingMode> {OM::OM_Root});
    QCOMPARE(modes.getParents(1), QList<OM::eOperatingMode> {OM::OM_Root});
    QCOMPARE(modes.getOperatingModeRef(), OM::OM_NoMode);
    QCOMPARE(modes.getLastOperatingModeRef(), OM::OM_NoMode);
    QCOMPARE(modes.getModes().size(), 60);
    // The id is set in each record from the start, even though the rest of the record is still
    // unfilled.
    QCOMPARE(modes.getModes().at(37).id, 37);
}

void TestOperatingModes::unfilledModesAnswerEmpty()
{
    OperatingModes modes;
    // A valid but unfilled mode answers with empty values, which sets it apart from an invalid id
    // with its "Unknown mode".
    QCOMPARE(modes.getName(16), QString());
    QCOMPARE(modes.getPath(7), QString());
    QVERIFY(!modes.getIcon(16));
    QVERIFY(!modes.getFunctions(16, OM::Pre));
    QCOMPARE(modes.getVoltageTypes(16), 0);
    QVERIFY(!modes.getModes().at(16).initialised);
}

void TestOperatingModes::wholeTable_data()
{
    QTest::addColumn<int>("index");
    // The row name carries the id because names such as SheathTest occur twice.
    for (int index = 0; index < kAllModes.size(); ++index)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2")
                                         .arg(kAllModes.at(index).id)
                                         .arg(QLatin1String(kAllModes.at(index).name))))
                << index;
}

void TestOperatingModes::wholeTable()
{
    QFETCH(int, index);
    const ModeRecord &expected = kAllModes.at(index);
    // Guards the table itself: a row out of order would make the index and the id disagree.
    QCOMPARE(expected.id, index);

    OperatingModes modes;
    // This call fills the record; without it the comparisons below would meet empty values.
    modes.setVisible(expected.id, true);
    const OM::stOperatingMode record = modes.getModes().at(expected.id);
    QCOMPARE(record.id, expected.id);
    QVERIFY(record.initialised);
    QCOMPARE(record.name, QString::fromLatin1(expected.name));
    QCOMPARE(record.path, QString::fromLatin1(expected.path));
    QCOMPARE(record.iconFile, QString::fromLatin1(expected.icon));
    QCOMPARE(record.parents, expected.parents);
    QCOMPARE(record.position, expected.position);
    QCOMPARE(record.priority, expected.priority);
    QCOMPARE(record.hidden, expected.hidden);
    QCOMPARE(record.phaseFree, expected.phaseFree);
    QCOMPARE(record.voltageTypes, expected.voltageTypes);

    // What the callers see through the queries.
    if (expected.id != OM::OM_NoMode) {
        // Mode 0 is left out, since getName() answers "No mode" for it while its record holds an
        // empty name.
        QCOMPARE(modes.getName(expected.id), QString::fromLatin1(expected.name));
        QCOMPARE(FrameTest::iconFile(*modes.getIcon(expected.id)),
                 QString::fromLatin1(expected.icon));
        // Works for repeated names too, because only this mode and its ancestors are filled here.
        // For row 57 the other VlfRect, 16, is still unfilled and cannot be found.
        QCOMPARE(modes.findMode(QString::fromLatin1(expected.name)),
                 static_cast<OM::eOperatingMode>(expected.id));
    }
    QCOMPARE(modes.getPath(expected.id), QString::fromLatin1(expected.path));
    QCOMPARE(modes.isHidden(expected.id), expected.hidden);
    QCOMPARE(modes.isPhaseFreeMode(expected.id), expected.phaseFree);
    QCOMPARE(modes.getPosition(expected.id), expected.position);
    QCOMPARE(modes.getPriority(expected.id), expected.priority);
    QCOMPARE(modes.getVoltageTypes(expected.id), expected.voltageTypes);
    QCOMPARE(ints(modes.getParents(expected.id)),
             expected.parents.isEmpty() ? QList<int> {OM::OM_Root} : expected.parents);

    // Only the leaf modes 16 to 58 own function pages, three distinct ones.
    const bool pages = expected.id >= 16 && expected.id <= 58;
    const auto pre = modes.getFunctions(expected.id, OM::Pre);
    const auto run = modes.getFunctions(expected.id, OM::Run);
    const auto post = modes.getFunctions(expected.id, OM::Post);
    QCOMPARE(bool(pre), pages);
    QCOMPARE(bool(run), pages);
    QCOMPARE(bool(post), pages);
    if (pages) {
        // Compares pointers: the three pages must be separate objects, or a change to one would
        // show up in another.
        QVERIFY(pre != run && run != post && pre != post);
        QCOMPARE(pre->count(), F::FunctionCount);
        // The jog dial hangs the pages below the mode's full path.
        QVERIFY(modes.getFullPath(expected.id)
                        .endsWith(QLatin1Char('/') + QString::fromLatin1(expected.name) +
                                  QLatin1Char('/')));
    }
}

// Chosen rows that spell out the full path, which kAllModes does not hold. The parents column is
// compared with getParents(), so modes directly below the root list 60 instead of nothing.
void TestOperatingModes::filledRecords_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QList<int>>("parents");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("voltageTypes");

    QTest::newRow("top group") << 1 << "IsoDiagnosis"
                               << "/IsoDiagnosis/"
                               << "/IsoDiagnosis/" << QList<int> {60} << 1 << 12 << false << 0;
    QTest::newRow("group in a group")
            << 7 << "VlfTest"
            << "/VlfTest/"
            << "/Test/VlfTest/" << QList<int> {2} << 2 << 12 << false << 0;
    // The full path follows the parents 8, 14, 59 and so contains ExternalModes, which the stored
    // path leaves out.
    QTest::newRow("hidden group") << 8 << "VlfGndModes"
                                  << "/hidden/VlfGndModes/"
                                  << "/hidden/ExternalModes/VlfGndModes/" << QList<int> {14} << -1
                                  << 4 << true << 0;
    // The first parent, 7, sets the route: 16, 7, 2 gives "/Test/VlfTest/VlfRect/". The parents 8
    // and 9 play no part in it.
    QTest::newRow("leaf, three parents")
            << 16 << "VlfRect"
            << ""
            << "/Test/VlfTest/VlfRect/" << QList<int> {7, 8, 9} << 2 << 1 << false << 2;
    // The hidden flag is independent of the full path: this group is hidden although its path
    // starts at Prelocation.
    QTest::newRow("SZG under Prelocation")
            << 36 << "SZG"
            << "/hidden/SZG/"
            << "/Prelocation/SZG/" << QList<int> {3} << 5 << 2 << true << 0;
    QTest::newRow("SZG under TestModes")
            << 37 << "SZG"
            << "/hidden/SZG/"
            << "/hidden/TestModes/SZG/" << QList<int> {13} << 5 << 2 << true << 0;
    // The reverse case: the stored path starts with "/hidden/", yet the flag is false.
    QTest::newRow("TdmTest") << 52 << "TdmTest"
                             << "/hidden/TdmTest/"
                             << "/Test/TdmTest/" << QList<int> {2} << 4 << 12 << false << 0;
    QTest::newRow("second SheathPinpointing")
            << 53 << "SheathPinpointing"
            << ""
            << "/Test/TdmTest/SheathPinpointing/" << QList<int> {52} << 1 << 12 << false << 0;
    QTest::newRow("hidden root") << 59 << "hidden"
                                 << "/hidden/"
                                 << "/hidden/" << QList<int> {60} << -1 << 12 << true << 0;
    QTest::newRow("DC") << 18 << "DC"
                        << ""
                        << "/Test/DC/" << QList<int> {2, 13} << 1 << 0 << false << 12;
    QTest::newRow("AcBurning") << 49 << "AcBurning"
                               << ""
                               << "/FaultConversion/AcBurning/" << QList<int> {6, 15} << 3 << 2
                               << false << 3;
}

void TestOperatingModes::filledRecords()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, fullPath);
    QFETCH(QList<int>, parents);
    QFETCH(int, position);
    QFETCH(int, priority);
    QFETCH(bool, hidden);
    QFETCH(int, voltageTypes);

    OperatingModes modes;
    modes.setVisible(mode, true);
    QCOMPARE(modes.getName(mode), name);
    QCOMPARE(modes.getPath(mode), path);
    QCOMPARE(modes.getFullPath(mode), fullPath);
    QCOMPARE(ints(modes.getParents(mode)), parents);
    QCOMPARE(modes.getPosition(mode), position);
    QCOMPARE(modes.getPriority(mode), priority);
    QCOMPARE(modes.isHidden(mode), hidden);
    QCOMPARE(modes.getVoltageTypes(mode), voltageTypes);
    // Every ancestor was made visible with it.
    for (int ancestor : parents) {
        // The root is skipped because isVisible() answers false for it, whatever is shown below
        // it.
        if (ancestor != 60)
            QVERIFY(modes.isVisible(ancestor));
    }
}

void TestOperatingModes::findModeWithSharedNames()
{
    OperatingModes modes;
    // OM_Root is the answer for "not found". The display text "No mode" is not a stored name,
    // whereas an empty name does lead to mode 0.
    QCOMPARE(modes.findMode(QStringLiteral("No mode")), OM::OM_Root);
    QCOMPARE(modes.findMode(QString()), OM::OM_NoMode);
    // No record is filled yet, so there is no name to match.
    QCOMPARE(modes.findMode(QStringLiteral("VlfRect")), OM::OM_Root);

    modes.setVisible(57, true);
    QCOMPARE(modes.findMode(QStringLiteral("VlfRect")), OM::OM_TdmVlfRect);
    // Mode 16 is now found although 57 was filled first, so the lower id wins among equal names
    // and not the order of filling.
    modes.setVisible(16, true);
    QCOMPARE(modes.findMode(QStringLiteral("VlfRect")), OM::OM_VlfRect);
    QCOMPARE(modes.findMode(QStringLiteral("vlfrect")), OM::OM_Root);
}

void TestOperatingModes::descentThroughSingleChildren()
{
    OperatingModes modes;
    modes.setVisible(16, true);
    // 16 has the parents 7, 8 and 9. From there 7 leads to 2, 8 to 14 and 59, and 9 to 13 and 59,
    // which gives exactly this set.
    QCOMPARE(visibleModes(modes), (QSet<int> {2, 7, 8, 9, 13, 14, 16, 59}));

    QSignalSpy spy(&modes, &OperatingModes::operatingModeChanged);
    // Test has the single visible child 7, and that one has the single visible child 16, so the
    // change goes through to 16. One signal is sent, with the final mode and none for the groups
    // passed on the way.
    modes.changeOperatingMode(OM::OM_Test);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<OM::eOperatingMode>(), OM::OM_VlfRect);
    QCOMPARE(modes.getOperatingModeRef(), OM::OM_VlfRect);
    QCOMPARE(modes.getLastOperatingModeRef(), OM::OM_VlfRect);

    // A group under /hidden/ is never descended, though it holds one mode.
    modes.changeOperatingMode(OM::OM_TestModes);
    QCOMPARE(modes.getOperatingModeRef(), OM::OM_TestModes);
    QCOMPARE(modes.getChildren(OM::OM_TestModes), QList<OM::eOperatingMode> {OM::OM_VlfTestModes});

    // Two visible members: the group itself is taken.
    modes.setVisible(21, true);
    modes.changeOperatingMode(OM::OM_VlfTest);
    QCOMPARE(modes.getOperatingModeRef(), OM::OM_VlfTest);
    // 16 comes before 21 although their positions are 2 and 1, so the list is not sorted by
    // position.
    QCOMPARE(modes.getChildren(OM::OM_VlfTest),
             (QList<OM::eOperatingMode> {OM::OM_VlfRect, OM::OM_VlfWavor}));
}

void TestOperatingModes::leavingToNoModeKeepsTheLastMode()
{
    OperatingModes modes;
    modes.setVisible(16, true);
    modes.changeOperatingMode(OM::OM_VlfRect);
    // Created after the first change, so it counts only the changes made below.
    QSignalSpy spy(&modes, &OperatingModes::operatingModeChanged);

    modes.changeOperatingMode(OM::OM_NoMode);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(modes.getOperatingModeRef(), OM::OM_NoMode);
    QCOMPARE(modes.getLastOperatingModeRef(), OM::OM_VlfRect);

    // The mode is already current, so no second signal may follow.
    modes.changeOperatingMode(OM::OM_NoMode);
    QCOMPARE(spy.count(), 1);

    // The root can become the current mode, but the last mode then reads OM_NoMode, neither the
    // root nor the earlier VlfRect.
    modes.changeOperatingMode(OM::OM_Root);
    QCOMPARE(modes.getOperatingModeRef(), OM::OM_Root);
    QCOMPARE(modes.getLastOperatingModeRef(), OM::OM_NoMode);
}

void TestOperatingModes::hidingPropagatesOnlyToEmptyGroups()
{
    OperatingModes modes;
    modes.setVisible(16, true);
    modes.setVisible(19, true);
    // Groups 8 and 9 lose their only visible member and go, and 14 follows 8. Mode 19 still sits
    // in 7 and 13, which keeps these two and, above them, 2 and 59.
    modes.setVisible(16, false);
    QCOMPARE(visibleModes(modes), (QSet<int> {2, 7, 13, 19, 59}));

    // With the last member gone, 7 and 13 become empty, and after them 2 and 59, so nothing stays
    // visible.
    modes.setVisible(19, false);
    QVERIFY(visibleModes(modes).isEmpty());
}

void TestOperatingModes::addParent()
{
    OperatingModes modes;
    // The refusal must come before any side effect: mode 32 is neither shown nor filled.
    QVERIFY(!modes.addParent(32, 60));
    QVERIFY(!modes.isVisible(32));
    QVERIFY(!modes.getModes().at(32).initialised);

    modes.setVisible(19, true);
    QVERIFY(modes.addParent(19, 7));
    // The new parent goes to the end, and a repeated one is kept: 7 now appears twice.
    QCOMPARE(ints(modes.getParents(19)), (QList<int> {7, 13, 7}));
    QVERIFY(modes.isVisible(19));

    // An unfilled mode gets the added parent first and is shown.
    QVERIFY(modes.addParent(45, 4));
    // Parent 4 stands before the table's own 5, so it becomes the first parent. For the filled
    // mode 19 above, the new one went last.
    QCOMPARE(ints(modes.getParents(45)), (QList<int> {4, 5}));
    QVERIFY(modes.isVisible(45));
    QVERIFY(modes.isVisible(4));
    QVERIFY(modes.isVisible(5));
}

void TestOperatingModes::functionPagesPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSet<int>>("pre");
    QTest::addColumn<QSet<int>>("run");

    // The rows extend these sets with +, which forms a union. Rows 19, 20, 22 and 44 write their
    // Pre set out in full, because they lack at least Voltage from the common one.
    const QSet<int> commonPre {F::StartMode, F::Voltage, F::TestTime};
    const QSet<int> commonRun {F::HvOff, F::Zoom, F::Calibration};
    const QSet<int> voltageTypeAndFactor {F::VoltageType, F::TestParameters, F::Factor};

    // Mask 2 has a single bit, so there is no choice of voltage type and VoltageType is missing.
    QTest::newRow("16 VlfRect: one voltage type")
            << 16 << (commonPre + QSet<int> {F::Frequency}) << commonRun;
    QTest::newRow("17 VlfCosRect") << 17 << (commonPre + voltageTypeAndFactor) << commonRun;
    QTest::newRow("18 DC") << 18
                           << (commonPre + voltageTypeAndFactor +
                               QSet<int> {F::Polarity, F::MaxCurrent, F::Power, F::Ramp,
                                          F::RampMode, F::Slope, F::Levels})
                           << commonRun;
    // Mask 12 has two bits, hence VoltageType. The Pre page offers VoltageRange in place of
    // Voltage, which appears on the Run page instead; rows 20 and 44 follow the same pattern.
    QTest::newRow("19 DAC") << 19 << QSet<int> {F::StartMode,      F::TestTime,    F::VoltageRange,
                                                F::Polarity,       F::Frequency,   F::Ramp,
                                                F::TestParameters, F::VoltageType, F::Factor}
                            << (commonRun + QSet<int> {F::Voltage});
    QTest::newRow("20 SheathTest") << 20 << QSet<int> {F::StartMode, F::TestTime, F::VoltageRange}
                                   << (commonRun + QSet<int> {F::Voltage});
    QTest::newRow("21 VlfWavor") << 21
                                 << (commonPre + voltageTypeAndFactor + QSet<int> {F::Frequency})
                                 << commonRun;
    QTest::newRow("22 TanDeltaStepTest")
            << 22 << QSet<int> {F::StartMode, F::Frequency} << commonRun;
    QTest::newRow("23 VWDTest") << 23
                                << (commonPre + voltageTypeAndFactor + QSet<int> {F::Frequency})
                                << commonRun;
    QTest::newRow("44 SheathPinpointing")
            << 44 << QSet<int> {F::StartMode, F::TestTime, F::DutyCycle, F::VoltageRange}
            << (commonRun + QSet<int> {F::Voltage});
    // Mask 3 has two bits, so VoltageType and TestParameters are there, but Factor is not added
    // for this mode.
    QTest::newRow("49 AcBurning: no factor")
            << 49 << (commonPre + QSet<int> {F::VoltageType, F::TestParameters}) << commonRun;
    QTest::newRow("31 ARM: common only") << 31 << commonPre << commonRun;
    // Shares its name with mode 44 but gets only the common functions, so the extras depend on the
    // id and not on the name. The next two rows do the same for the names of 22 and 23.
    QTest::newRow("53 second SheathPinpointing") << 53 << commonPre << commonRun;
    QTest::newRow("55 second TanDeltaStepTest") << 55 << commonPre << commonRun;
    QTest::newRow("58 second VWDTest") << 58 << commonPre << commonRun;
}

void TestOperatingModes::functionPagesPerMode()
{
    QFETCH(int, mode);
    QFETCH(QSet<int>, pre);
    QFETCH(QSet<int>, run);

    OperatingModes modes;
    modes.setVisible(mode, true);
    QCOMPARE(enabledFunctions(modes.getFunctions(mode, OM::Pre)), pre);
    QCOMPARE(enabledFunctions(modes.getFunctions(mode, OM::Run)), run);
    // The Post page exists as an object but starts with nothing enabled.
    QVERIFY(enabledFunctions(modes.getFunctions(mode, OM::Post)).isEmpty());
}

void TestOperatingModes::functionPagesOfGroupsAndOtherPages()
{
    OperatingModes modes;
    modes.setVisible(16, true);
    // Mode 41 brings in group 5 and, through 13, group 59. Both groups are therefore filled, and
    // the missing pages below are not just those of an unfilled mode.
    modes.setVisible(41, true);
    for (int page : {0, 1, 2, 7}) {
        QVERIFY(!modes.getFunctions(5, page));
        QVERIFY(!modes.getFunctions(59, page));
    }
    // When reading, a page number outside the three known ones, such as 7 or -1, falls back to the
    // Pre page.
    QCOMPARE(modes.getFunctions(16, 7), modes.getFunctions(16, OM::Pre));
    QCOMPARE(modes.getFunctions(16, -1), modes.getFunctions(16, OM::Pre));
    QVERIFY(modes.getFunctions(16, OM::Run) != modes.getFunctions(16, OM::Pre));
    // Each mode owns its pages.
    QVERIFY(modes.getFunctions(16, OM::Pre) != modes.getFunctions(41, OM::Pre));

    auto replacement = std::make_shared<OpModeFunctions>();
    modes.setFunctions(16, OM::Post, replacement);
    // The very same object comes back, so the mode keeps the pointer it was given and no copy of
    // the page.
    QCOMPARE(modes.getFunctions(16, OM::Post), replacement);
    // When writing, there is no such fallback to rely on: page 3 with a null pointer leaves the
    // Post page as it was.
    modes.setFunctions(16, 3, nullptr);
    QCOMPARE(modes.getFunctions(16, OM::Post), replacement);
}

void TestOperatingModes::setFunctionEnabled()
{
    OperatingModes modes;
    modes.setVisible(16, true);
    // Mode 16 starts without Levels, Ramp and TestParameters; enabling Levels must switch on the
    // other two as well.
    modes.setFunctionEnabled(16, OM::Pre, F::Levels, true);
    const auto pre = modes.getFunctions(16, OM::Pre);
    QVERIFY(pre->isEnabled(F::Levels));
    QVERIFY(pre->isEnabled(F::Ramp));
    QVERIFY(pre->isEnabled(F::TestParameters));
    // Acts on the page already held in pre, so the change is visible through that pointer.
    // Disabling takes back Levels alone and leaves Ramp on.
    modes.setFunctionEnabled(16, OM::Pre, F::Levels, false);
    QVERIFY(!pre->isEnabled(F::Levels));
    QVERIFY(pre->isEnabled(F::Ramp));
    // Modes without pages and unknown functions change nothing.
    modes.setFunctionEnabled(5, OM::Pre, F::Zoom, true);
    modes.setFunctionEnabled(16, OM::Pre, 99, true);
    QVERIFY(!modes.getFunctions(16, OM::Post)->isEnabled(F::Zoom));
}

void TestOperatingModes::iconsLoadOnFirstVisibilityChange()
{
    OperatingModes modes;
    QVERIFY(!modes.getIcon(16));
    // Mode 0 has its icon from the start, without being shown first.
    QCOMPARE(FrameTest::iconFile(*modes.getIcon(0)), QStringLiteral("noimage.png"));
    modes.setVisible(16, true);
    const auto icon = modes.getIcon(16);
    QVERIFY(icon);
    QCOMPARE(FrameTest::iconFile(*icon), QStringLiteral("vlftestrect.png"));
    modes.setVisible(16, false);
    // Hiding does not drop the icon: the same object is returned, not one loaded anew.
    QCOMPARE(modes.getIcon(16), icon);
    // Group 7 was filled as a parent of 16, and its icon was loaded along with it.
    QCOMPARE(FrameTest::iconFile(*modes.getIcon(7)), QStringLiteral("vlftest.png"));
}

void TestOperatingModes::phaseFreeOfTheCurrentMode()
{
    OperatingModes modes;
    modes.setVisible(26, true);
    modes.setVisible(16, true);
    QVERIFY(modes.isPhaseFreeMode(26));
    QVERIFY(!modes.isPhaseFreeMode(16));
    // OM_Current stands for whichever mode is current. That is still mode 0 here, which is not
    // phase-free.
    QVERIFY(!modes.isPhaseFreeMode(OM::OM_Current));
    modes.changeOperatingMode(OM::OM_ExternalConnectors);
    // The same query now resolves to mode 26, whose record is marked phase-free.
    QVERIFY(modes.isPhaseFreeMode(OM::OM_Current));
    QVERIFY(!modes.isPhaseFreeMode(61));
}

void TestOperatingModes::cyclicParentsDoNotHang()
{
    OperatingModes modes;
    modes.setVisible(16, true);
    // A group made a member of its own member: paths and the descent stop.
    QVERIFY(modes.addParent(7, 16));
    QVERIFY(!modes.getFullPath(16).isEmpty());
    // The only visible child of VlfTest is VlfRect, whose child is VlfTest again. Either of the
    // two is accepted as the end; what matters is that the descent returns.
    modes.changeOperatingMode(OM::OM_VlfTest);
    QVERIFY(modes.getOperatingModeRef() == OM::OM_VlfTest ||
            modes.getOperatingModeRef() == OM::OM_VlfRect);
    // The shortest cycle, a mode that is its own parent. Hiding and showing both walk the parent
    // lists and must still come to an end.
    QVERIFY(modes.addParent(16, 16));
    modes.setVisible(16, false);
    modes.setVisible(16, true);
    QVERIFY(modes.isVisible(16));
}

void TestOperatingModes::staticHelpers()
{
    // Called on the class, without an object made by the test; the answers match those of a fresh
    // object for the same ids.
    QCOMPARE(OM::getModeName(0), QStringLiteral("No mode"));
    QCOMPARE(OM::getModeName(60), QStringLiteral("Unknown mode"));
    QCOMPARE(OM::getModeName(255), QStringLiteral("Unknown mode"));
    QCOMPARE(FrameTest::iconFile(*OM::getModeIcon(0)), QStringLiteral("noimage.png"));
    QVERIFY(OM::instance() == OM::instance());

    QVERIFY(!OM::hasSeveralBits(0));
    QVERIFY(!OM::hasSeveralBits(8));
    // 3 is 2 + 1 and 12 is 8 + 4, so both hold two bits, while 8 holds one and 0 none.
    QVERIFY(OM::hasSeveralBits(3));
    QVERIFY(OM::hasSeveralBits(12));
    // The sign bit counts like the others: -1 has every bit set, INT_MIN only that one. INT_MIN is
    // also the value for which a signed n - 1 would overflow.
    QVERIFY(OM::hasSeveralBits(-1));
    QVERIFY(!OM::hasSeveralBits(INT_MIN));
}

QTEST_GUILESS_MAIN(TestOperatingModes)
#include "tst_operatingmodes.moc"
