/*
 * Checks what the data model makes of its stored settings: the switches that last for one run, the
 * defaults written at start, and which operating modes count as forced or available. Each test
 * hands preset keys to a DataModelFixture, whose model has read them by the time the constructor
 * returns. It then compares the model's answers with what the fixture's config holds afterwards,
 * because starting the model, and even asking it about a mode, can change the stored keys.
 */
#include "DataModelFixture.h"

#include <QtTest/QtTest>

using namespace TestControl;

namespace {

const QString kDevelopment = QStringLiteral("/Settings/DevelopmentMode");
// Older key for the development switch: it counts only while kDevelopment is absent, and is
// removed once taken over.
const QString kBurn = QStringLiteral("/Settings/Burn");
const QString kDebug = QStringLiteral("/Settings/DebugMode");
const QString kForcer = QStringLiteral("/Settings/OpModeForcer");

} // namespace

// Every test function, and every data row, builds its own fixture, so no setting carries over from
// one case to the next.
class TestDataModellConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void oneShotSwitches_data();
    void oneShotSwitches();
    void startWritesMissingDefaults();
    void forcingNeedsTheForcer();
    void availability_data();
    void availability();
};

void TestDataModellConfig::oneShotSwitches_data()
{
    QTest::addColumn<QVariantMap>("preset");
    QTest::addColumn<bool>("development");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("forcer");
    // Explicit saves expected during the start: one if any switch had to be reset, however many
    // there were. The last row sets two switches and still expects 1.
    QTest::addColumn<int>("extraSaves");

    QTest::newRow("none set") << QVariantMap {{kDebug, false}, {kForcer, false}} << false << false
                              << false << 0;
    QTest::newRow("development") << QVariantMap {{kDevelopment, true}} << true << false << false
                                 << 1;
    QTest::newRow("development from the old key")
            << QVariantMap {{kBurn, true}} << true << false << false << 1;
    // The new key decides by being present, not by being true: its false beats the old key's true.
    // Nothing is reset, so no save is expected and the old key stays in the store.
    QTest::newRow("new key wins over the old")
            << QVariantMap {{kBurn, true}, {kDevelopment, false}} << false << false << false << 0;
    QTest::newRow("debug and forcer")
            << QVariantMap {{kDebug, true}, {kForcer, true}} << false << true << true << 1;
}

// A switch set to true holds for one run: the store holds false afterwards,
// so the next start runs without it.
void TestDataModellConfig::oneShotSwitches()
{
    QFETCH(QVariantMap, preset);
    QFETCH(bool, development);
    QFETCH(bool, debug);
    QFETCH(bool, forcer);
    QFETCH(int, extraSaves);

    DataModelFixture first(preset);
    QCOMPARE(first.dm().configSwitches()->isDevelopmentMode(), development);
    QCOMPARE(first.dm().configSwitches()->isDebugMode(), debug);
    QCOMPARE(first.dm().configSwitches()->isOpModeForcer(), forcer);
    QCOMPARE(first.config.explicitSaves, extraSaves);
    QCOMPARE(first.config.value(kDevelopment), QVariant(false));
    QCOMPARE(first.config.value(kDebug), QVariant(false));
    QCOMPARE(first.config.value(kForcer), QVariant(false));
    // The old key goes only when it was taken over.
    QCOMPARE(first.config.has(kBurn), preset.contains(kBurn) && preset.contains(kDevelopment));
    QCOMPARE(first.dm().getBurnMode(), development ? 1 : 0);

    // A second start on exactly the values the first one left. All switches are off by now, so
    // there is nothing to reset and no save.
    DataModelFixture second(first.config.values);
    QVERIFY(!second.dm().configSwitches()->isDevelopmentMode());
    QVERIFY(!second.dm().configSwitches()->isDebugMode());
    QVERIFY(!second.dm().configSwitches()->isOpModeForcer());
    QCOMPARE(second.config.explicitSaves, 0);
}

void TestDataModellConfig::startWritesMissingDefaults()
{
    // The one preset key is expected to be gone after the start; every key checked below was
    // absent and must have been created.
    DataModelFixture f({{QStringLiteral("/Settings/NRPServer"), QStringLiteral("x")}});
    QVERIFY(!f.config.has(QStringLiteral("/Settings/NRPServer")));
    for (const char *path :
         {"/Settings/ShowRebootHVUnit", "/Settings/ShowHVStateword", "/Settings/DevelCosRectType"})
        QCOMPARE(f.config.value(QString::fromLatin1(path)), QVariant(false));
    QCOMPARE(f.config.value(QStringLiteral("/Settings/NRPClosePanicLevel")).toLongLong(), 1LL);
    QCOMPARE(f.config.value(QStringLiteral("/Device/HvGeneratorCharacteristics")).toLongLong(),
             0LL);
    // Not read while the unit lacks the step-test mode.
    QVERIFY(!f.config.has(QStringLiteral("/Settings/ShowTanD")));
}

void TestDataModellConfig::forcingNeedsTheForcer()
{
    {
        // Without the forcer the stored ForceDC is ignored, and asking about mode 16 must not
        // create its key, as it does in the second block.
        DataModelFixture f({{QStringLiteral("/OperatingModes/ForceDC"), true}});
        QVERIFY(!f.dm().isOperatingModeForced(18));
        QVERIFY(!f.dm().isOperatingModeForced(16));
        QVERIFY(!f.config.has(QStringLiteral("/OperatingModes/ForceVlfRect")));
    }
    {
        DataModelFixture f({{kForcer, true}, {QStringLiteral("/OperatingModes/ForceDC"), true}});
        QVERIFY(f.dm().isOperatingModeForced(18));
        QVERIFY(!f.dm().isOperatingModeForced(22)); // cannot be forced
        // A missing key is created with the mode's visibility at that moment.
        QVERIFY(!f.dm().isOperatingModeForced(16));
        QCOMPARE(f.config.value(QStringLiteral("/OperatingModes/ForceVlfRect")), QVariant(false));
        // A forced mode is shown though the unit does not list it.
        f.dm().setHVIdentification(identification({16}));
        QVERIFY(f.modes.isVisible(18));
    }
}

void TestDataModellConfig::availability_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("allModes");
    QTest::addColumn<bool>("available");

    QTest::newRow("test-boost mode without a test boost") << 19 << false << 0 << false;
    QTest::newRow("test-boost mode with one") << 19 << true << 0 << true;
    QTest::newRow("plain mode without a test boost") << 16 << false << 0 << true;
    QTest::newRow("plain mode with a test boost") << 16 << true << 0 << false;
    QTest::newRow("plain mode with a test boost, all modes") << 16 << true << 1 << true;
    // Mode 17 needs the test boost just as 19 does; the all-modes setting only lifts the bar on
    // plain modes while a boost is present.
    QTest::newRow("cos-rect without a test boost, all modes") << 17 << false << 1 << false;
}

void TestDataModellConfig::availability()
{
    QFETCH(int, mode);
    QFETCH(bool, present);
    QFETCH(int, allModes);
    QFETCH(bool, available);
    DataModelFixture f;
    // The setting lives in the model, whereas the presence of a boost is passed with the query, so
    // no unit has to be identified here.
    f.dm().testBoost()->setAllModesWithTestBoost(allModes);
    QCOMPARE(f.dm().isOperatingModeAvailable(mode, present), available);
}

QTEST_GUILESS_MAIN(TestDataModellConfig)
#include "tst_datamodelconfig.moc"
