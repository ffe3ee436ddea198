/*
 * Checks a page object's table of functions against fixed expectations: names, icons, positions,
 * menu paths and parent folders, along with enabling, lookup by name and repeated initialisation.
 * The expected table is written out row by row and run through both the static getters and a fresh
 * page, so the two sources cannot drift apart. Tests that change state build their own page, which
 * keeps them independent of each other and of their order. Only the tagged icons are shared, and
 * they are installed once before the first test.
 */
#include "FrameTestSupport.h"
#include "OpModeFunctions.h"

#include <QtTest>

using F = OpModeFunctions;

class TestOpModeFunctions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newPageHasAllFunctionsDisabled();
    void functionTable_data();
    void functionTable();
    void enablingLevelsEnablesItsFolders();
    void findFunction_data();
    void findFunction();
    void staticTableOutsideTheRange();
    void secondInitOnlyWarns();
};

void TestOpModeFunctions::initTestCase()
{
    FrameTest::installTaggedIcons();
}

void TestOpModeFunctions::newPageHasAllFunctionsDisabled()
{
    OpModeFunctions page;
    // The valid indexes run from 0 to 20, so the loop below visits 21 functions.
    QCOMPARE(page.count(), 21);
    for (int function = 0; function < F::FunctionCount; ++function) {
        QVERIFY2(!page.isEnabled(function), qPrintable(page.getName(function)));
        QVERIFY(!page.isHidden(function));
        QVERIFY(!page.isPasswordProtected(function));
    }
    // The none value is accepted by the getters as well. It gives fallback answers, including a
    // readable name, where the static getFunctionName returns an empty string for an index outside
    // the table.
    QVERIFY(!page.isEnabled(F::OpModeFuncNone));
    QCOMPARE(page.getPosition(F::OpModeFuncNone), -1);
    QCOMPARE(page.getName(F::OpModeFuncNone), QStringLiteral("Unknown entry"));
}

void TestOpModeFunctions::functionTable_data()
{
    // The jog dial builds the pages from exactly these names, slots and paths.
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<int>("parent");

    // The name doubles as the row's data tag, so a failure report shows which function broke. An
    // empty path marks a plain entry, and parent -1 marks an entry at the top level.
    const auto row = [](int function, const char *name, const char *icon, int position,
                        const char *path, const char *fullPath, int parent) {
        QTest::newRow(name) << function << QString::fromLatin1(name) << QString::fromLatin1(icon)
                            << position << QString::fromLatin1(path)
                            << QString::fromLatin1(fullPath) << parent;
    };
    row(F::StartMode, "StartMode", "startmodule.png", 1, "", "/StartMode", -1);
    // Positions need not be unique among siblings: HvOff shares 1 with StartMode, and Frequency,
    // Polarity, DutyCycle and Zoom all use 3.
    row(F::HvOff, "HvOff", "hvoff.png", 1, "", "/HvOff", -1);
    row(F::Voltage, "Voltage", "voltage.png", 2, "", "/Voltage", -1);
    row(F::Frequency, "Frequency", "frequency.png", 3, "", "/Frequency", -1);
    row(F::TestTime, "TestTime", "testtime.png", 4, "", "/TestTime", -1);
    row(F::VoltageType, "VoltageType", "voltage_entry.png", 7, "", "/TestParameters/VoltageType",
        F::TestParameters);
    row(F::Polarity, "Polarity", "plusminus.png", 3, "", "/Polarity", -1);
    row(F::DutyCycle, "DutyCycle", "dutycycle.png", 3, "", "/DutyCycle", -1);
    // Factor has no place on the dial (-1) and uses the fallback image, yet it still has a name
    // and a full path.
    row(F::Factor, "Factor", "noimage.png", -1, "", "/Factor", -1);
    row(F::VoltageRange, "VoltageRange", "voltage_ref.png", 2, "", "/VoltageRange", -1);
    row(F::TestParameters, "TestParameters", "settings.png", 5, "/TestParameters/",
        "/TestParameters", -1);
    row(F::Zoom, "Zoom", "zoom.png", 3, "", "/Zoom", -1);
    row(F::MaxCurrent, "MaxCurrent", "currentmax.png", 3, "", "/TestParameters/MaxCurrent",
        F::TestParameters);
    row(F::Power, "Power", "power.png", 5, "", "/TestParameters/Power", F::TestParameters);
    // The path of a nested folder holds its own name only, "/Ramp/", while the full path is built
    // from every ancestor, so Levels ends up at "/TestParameters/Ramp/Levels".
    row(F::Ramp, "Ramp", "ramp.png", 1, "/Ramp/", "/TestParameters/Ramp", F::TestParameters);
    row(F::RampMode, "RampMode", "rampmode.png", 1, "", "/TestParameters/Ramp/RampMode", F::Ramp);
    row(F::Slope, "Slope", "voltageslope.png", 2, "", "/TestParameters/Ramp/Slope", F::Ramp);
    row(F::Levels, "Levels", "levels.png", 3, "", "/TestParameters/Ramp/Levels", F::Ramp);
    row(F::Calibration, "Calibration", "CalibrationInfo.png", 7, "/Calibration/", "/Calibration",
        -1);
    row(F::BurnMode, "BurnMode", "burn.png", 6, "", "/TestParameters/BurnMode", F::TestParameters);
    // The bars and state words belong to the name and therefore also appear in the full path.
    row(F::ImaxRampLimit, "ImaxRampLimit|On|Off", "rampmax.png", 2, "",
        "/TestParameters/ImaxRampLimit|On|Off", F::TestParameters);
}

void TestOpModeFunctions::functionTable()
{
    QFETCH(int, function);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(int, position);
    QFETCH(QString, path);
    QFETCH(QString, fullPath);
    QFETCH(int, parent);

    OpModeFunctions page;
    QCOMPARE(page.getName(function), name);
    QCOMPARE(F::getFunctionName(function), name);
    QCOMPARE(FrameTest::iconFile(F::getFunctionIcon(function)), icon);
    QCOMPARE(FrameTest::iconFile(page.getIcon(function)), icon);
    QCOMPARE(page.getPosition(function), position);
    QCOMPARE(page.getPath(function), path);
    QCOMPARE(page.getFullPath(function), fullPath);
    // A top-level function reports a list with the single entry -1, not an empty list.
    QCOMPARE(page.getParents(function),
             QList<F::eOpModeFunc> {static_cast<F::eOpModeFunc>(parent)});
}

void TestOpModeFunctions::enablingLevelsEnablesItsFolders()
{
    OpModeFunctions page;
    // Enabling climbs the parent chain from Levels to Ramp to TestParameters, since an entry in a
    // disabled folder could not be reached.
    page.setEnabled(F::Levels, true);
    QVERIFY(page.isEnabled(F::Ramp));
    QVERIFY(page.isEnabled(F::TestParameters));
    // Disabling does not climb: the folders stay enabled because other entries may still need
    // them.
    page.setEnabled(F::Levels, false);
    QVERIFY(!page.isEnabled(F::Levels));
    QVERIFY(page.isEnabled(F::Ramp));
    QVERIFY(page.isEnabled(F::TestParameters));
    // Nothing else was touched.
    QVERIFY(!page.isEnabled(F::Slope));
    QVERIFY(!page.isEnabled(F::StartMode));
}

void TestOpModeFunctions::findFunction_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("function");
    QTest::newRow("StartMode") << QStringLiteral("StartMode") << int(F::StartMode);
    QTest::newRow("whole state text")
            << QStringLiteral("ImaxRampLimit|On|Off") << int(F::ImaxRampLimit);
    // Lookup compares the whole name and respects case, so a leading part or a lower-case spelling
    // finds nothing.
    QTest::newRow("first part only") << QStringLiteral("ImaxRampLimit") << int(F::OpModeFuncNone);
    QTest::newRow("other case") << QStringLiteral("levels") << int(F::OpModeFuncNone);
    QTest::newRow("empty") << QString() << int(F::OpModeFuncNone);
    QTest::newRow("no function") << QStringLiteral("Coffee") << int(F::OpModeFuncNone);
}

void TestOpModeFunctions::findFunction()
{
    QFETCH(QString, name);
    QFETCH(int, function);
    OpModeFunctions page;
    QCOMPARE(int(page.findFunction(name)), function);
}

void TestOpModeFunctions::staticTableOutsideTheRange()
{
    // 21 is the first index past the table, which makes it the value that catches an off-by-one
    // range check.
    for (int function : {21, -1, 1000}) {
        QVERIFY(F::getFunctionName(function).isEmpty());
        QCOMPARE(FrameTest::iconFile(F::getFunctionIcon(function)), QStringLiteral("noimage.png"));
    }
}

void TestOpModeFunctions::secondInitOnlyWarns()
{
    OpModeFunctions page;
    page.setEnabled(F::Zoom, true);
    // The expected warning has to be announced before the call that logs it, and QtTest fails the
    // test if it never arrives.
    QTest::ignoreMessage(QtWarningMsg, "OpModeFunctions init twice");
    // The constructor has already initialised the page, so this call must leave the entries alone.
    // Zoom, enabled above, would be disabled again if the table were rebuilt.
    page.init(0, 20);
    QCOMPARE(page.count(), 21);
    QVERIFY(page.isEnabled(F::Zoom));
    QCOMPARE(page.getName(F::Zoom), QStringLiteral("Zoom"));
}

QTEST_GUILESS_MAIN(TestOpModeFunctions)
#include "tst_opmodefunctions.moc"
