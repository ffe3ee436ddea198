/*
 * Checks how DisplayManager turns brightness levels and backlight switching into traffic on GPIO
 * lines: 97 for the backlight, and 54, 53 and 52 for three inverted brightness bits. The manager
 * talks to a GPIOManager whose back end, TracingGpio, writes each access as text into m_trace. The
 * pauses between fade steps go into the same list, so a test can compare the exact order of line
 * changes and waits without really waiting. Which lines are used depends on the functions enabled
 * in m_dataModel, which must be set before makeManager because the constructor configures the
 * lines.
 */
#include "BoardTestSupport.h"
#include "DisplayManager.h"
#include "DisplaySettings.h"
#include "DisplayTestDoubles.h"
#include "GPIOManager.h"
#include "GPIONull.h"
#include "GlobalInstances.h"

#include <QtTest>

#include <memory>

// Qt Test calls init and cleanup around every test and every data row, so each run starts with
// both functions enabled, an empty trace and no display manager.
class TestDisplayManager : public BoardTestCase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void linesConfiguredByEnabledFunctions_data();
    void linesConfiguredByEnabledFunctions();
    void brightnessLevelsOnInvertedLines_data();
    void brightnessLevelsOnInvertedLines();
    void levelOutsideZeroToSevenIsIgnored_data();
    void levelOutsideZeroToSevenIsIgnored();
    void levelIsReadBackFromTheLines();
    void switchingOffFadesDownAndRestoresTheLevel();
    void switchingOnFadesUpToTheLevel();
    void disabledBrightnessLeavesItsLinesAlone();
    void disabledBacklightDoesNothing();
    void withoutGpioNothingIsDriven();
    void nullBackEndGivesSingleStepFades();
    void storedBacklightOffFadesAtStartUp();

private:
    DisplayManager *makeManager();
    QStringList brightnessTraffic() const;

    FakeDataModel m_dataModel;
    // Shared with the back end, so the list exists as long as either side uses it.
    std::shared_ptr<QStringList> m_trace;
    TracingGpio *m_gpio = nullptr; // owned by m_manager
    std::unique_ptr<GPIOManager> m_manager;
    std::unique_ptr<DisplayManager> m_display;
};

void TestDisplayManager::init()
{
    // Handed to the display manager, not registered: it asks only what it
    // was given.
    m_dataModel.enabled = {ISystemFunctionSwitches::SysFuncBrightness,
                           ISystemFunctionSwitches::SysFuncBacklight};
    m_trace = std::make_shared<QStringList>();
    // The plain pointer is kept so that tests can set line levels. The QSharedPointer below takes
    // ownership, so it must not be deleted here, and it is valid only as long as m_manager lives.
    m_gpio = new TracingGpio(m_trace);
    m_manager = std::make_unique<GPIOManager>(nullptr, QSharedPointer<GPIOAccess>(m_gpio));
}

// The display manager was given a plain pointer to the GPIO manager, so it has to go first.
void TestDisplayManager::cleanup()
{
    m_display.reset();
    m_manager.reset();
}

// Creates the manager under test and replaces its pause by a trace entry such as "pause 50". The
// result still belongs to m_display, and a second call would destroy the first manager. By the
// time this returns, the trace already holds the configuration entries.
DisplayManager *TestDisplayManager::makeManager()
{
    m_display = std::make_unique<DisplayManager>(m_manager.get(), &m_dataModel);
    m_display->setStepPause([this](int ms) { *m_trace << QStringLiteral("pause %1").arg(ms); });
    return m_display.get();
}

QStringList TestDisplayManager::brightnessTraffic() const
{
    QStringList lines;
    for (const QString &entry : qAsConst(*m_trace)) {
        // The leading space ties the match to the line number in entries such as "set 52 1" or
        // "get 54". "pause 50" does not match.
        if (entry.contains(QLatin1String(" 52")) || entry.contains(QLatin1String(" 53")) ||
            entry.contains(QLatin1String(" 54")))
            lines << entry;
    }
    return lines;
}

void TestDisplayManager::linesConfiguredByEnabledFunctions_data()
{
    QTest::addColumn<bool>("brightness");
    QTest::addColumn<bool>("backlight");
    QTest::addColumn<QStringList>("configured");
    // The order counts, since the lists are compared as they stand: the backlight line comes
    // first, then the brightness lines from 54 down to 52.
    QTest::newRow("both") << true << true
                          << QStringList {"cfg 97 1", "cfg 54 1", "cfg 53 1", "cfg 52 1"};
    QTest::newRow("backlight only (this device)") << false << true << QStringList {"cfg 97 1"};
    QTest::newRow("brightness only")
            << true << false << QStringList {"cfg 54 1", "cfg 53 1", "cfg 52 1"};
    QTest::newRow("neither") << false << false << QStringList();
}

void TestDisplayManager::linesConfiguredByEnabledFunctions()
{
    QFETCH(bool, brightness);
    QFETCH(bool, backlight);
    QFETCH(QStringList, configured);

    // init has enabled both functions, so the set is emptied before the data row decides.
    m_dataModel.enabled.clear();
    if (brightness)
        m_dataModel.enabled.insert(ISystemFunctionSwitches::SysFuncBrightness);
    if (backlight)
        m_dataModel.enabled.insert(ISystemFunctionSwitches::SysFuncBacklight);
    makeManager();
    QCOMPARE(*m_trace, configured); // configured, nothing driven yet
}

void TestDisplayManager::brightnessLevelsOnInvertedLines_data()
{
    QTest::addColumn<short>("level");
    QTest::addColumn<QString>("lines"); // levels of 54, 53, 52
    QTest::newRow("0") << short(0) << "111";
    QTest::newRow("1") << short(1) << "011";
    QTest::newRow("2") << short(2) << "101";
    QTest::newRow("3") << short(3) << "001";
    QTest::newRow("4") << short(4) << "110";
    QTest::newRow("5") << short(5) << "010";
    QTest::newRow("6") << short(6) << "100";
    QTest::newRow("7") << short(7) << "000";
}

void TestDisplayManager::brightnessLevelsOnInvertedLines()
{
    QFETCH(short, level);
    QFETCH(QString, lines);

    makeManager()->setBrightness(level);
    QCOMPARE(m_trace->mid(4), (QStringList {QStringLiteral("set 54 %1").arg(lines.at(0)),
                                            QStringLiteral("set 53 %1").arg(lines.at(1)),
                                            QStringLiteral("set 52 %1").arg(lines.at(2))}));
    QCOMPARE(m_display->getBrightness(), level);
}

void TestDisplayManager::levelOutsideZeroToSevenIsIgnored_data()
{
    QTest::addColumn<short>("level");
    QTest::newRow("8") << short(8);
    QTest::newRow("300") << short(300);
    QTest::newRow("-1") << short(-1);
    QTest::newRow("most negative") << short(-32768);
}

// A level out of range is neither clamped nor cut down to its low bits. It causes no traffic at
// all, and the level set before, 5, remains.
void TestDisplayManager::levelOutsideZeroToSevenIsIgnored()
{
    QFETCH(short, level);
    makeManager()->setBrightness(5);
    const int before = m_trace->size();
    m_display->setBrightness(level);
    QCOMPARE(m_trace->size(), before);
    QCOMPARE(m_display->getBrightness(), short(5));
}

void TestDisplayManager::levelIsReadBackFromTheLines()
{
    makeManager();
    m_gpio->levels = {{54, 1}, {53, 0}, {52, 1}};
    QCOMPARE(m_display->getBrightness(), short(2));
    // A failed read (-1) counts as a high line and so adds nothing.
    m_gpio->levels = {{54, -1}, {53, -1}, {52, 0}};
    QCOMPARE(m_display->getBrightness(), short(4));
    QCOMPARE(m_trace->mid(m_trace->size() - 3), (QStringList {"get 54", "get 53", "get 52"}));
}

void TestDisplayManager::switchingOffFadesDownAndRestoresTheLevel()
{
    makeManager()->setBrightness(5);
    m_trace->clear();
    m_display->enableBacklight(false);

    QStringList expected {"get 54", "get 53", "get 52"};
    // Spells out the expected writes for one level, with the lines inverted: level 5 gives 54 low,
    // 53 high and 52 low.
    auto level = [](int l) {
        return QStringList {QStringLiteral("set 54 %1").arg((l & 1) ? 0 : 1),
                            QStringLiteral("set 53 %1").arg((l & 2) ? 0 : 1),
                            QStringLiteral("set 52 %1").arg((l & 4) ? 0 : 1)};
    };
    // From 5 down to 0 there are six steps, and a pause follows each of them, including the one at
    // level 0.
    for (int l = 5; l >= 0; --l)
        expected << level(l) << QStringLiteral("pause 50");
    expected << QStringLiteral("set 97 0") << level(5);
    QCOMPARE(*m_trace, expected);
}

void TestDisplayManager::switchingOnFadesUpToTheLevel()
{
    makeManager()->setBrightness(5);
    m_trace->clear();
    m_display->enableBacklight(true);

    QStringList expected {"get 54", "get 53", "get 52"};
    auto level = [](int l) {
        return QStringList {QStringLiteral("set 54 %1").arg((l & 1) ? 0 : 1),
                            QStringLiteral("set 53 %1").arg((l & 2) ? 0 : 1),
                            QStringLiteral("set 52 %1").arg((l & 4) ? 0 : 1)};
    };
    expected << level(0) << QStringLiteral("set 97 1");
    for (int l = 0; l <= 5; ++l)
        expected << level(l) << QStringLiteral("pause 50");
    QCOMPARE(*m_trace, expected);

    // The whole sequence runs again when the backlight is on already.
    m_trace->clear();
    // The fade ended at level 5, so the second run reads the same target and gives the same trace.
    m_display->enableBacklight(true);
    QCOMPARE(*m_trace, expected);
}

void TestDisplayManager::disabledBrightnessLeavesItsLinesAlone()
{
    // This device: the data model disables Brightness before the display
    // manager exists, because lines 52 to 54 are safety-circuit inputs.
    m_dataModel.enabled = {ISystemFunctionSwitches::SysFuncBacklight};
    makeManager();
    m_display->setBrightness(3);
    QCOMPARE(m_display->getBrightness(), short(0));
    m_display->enableBacklight(false);
    m_display->enableBacklight(true);
    QVERIFY(brightnessTraffic().isEmpty());
    QCOMPARE(*m_trace, (QStringList {"cfg 97 1", "pause 50", "set 97 0", "set 97 1", "pause 50"}));
}

void TestDisplayManager::disabledBacklightDoesNothing()
{
    m_dataModel.enabled = {ISystemFunctionSwitches::SysFuncBrightness};
    makeManager();
    // Removes the configuration entries of the three brightness lines, so that anything left in
    // the trace comes from enableBacklight.
    m_trace->clear();
    m_display->enableBacklight(false);
    m_display->enableBacklight(true);
    QVERIFY(m_trace->isEmpty());
}

// A missing GPIO manager is a permitted state: calls return without effect, the level reads as 0
// and not even a pause takes place.
void TestDisplayManager::withoutGpioNothingIsDriven()
{
    DisplayManager display(nullptr, &m_dataModel);
    display.setStepPause([this](int ms) { *m_trace << QStringLiteral("pause %1").arg(ms); });
    display.setBrightness(3);
    display.enableBacklight(false);
    display.enableBacklight(true);
    QCOMPARE(display.getBrightness(), short(0));
    QVERIFY(m_trace->isEmpty());
}

void TestDisplayManager::nullBackEndGivesSingleStepFades()
{
    GPIOManager gpio(nullptr, QSharedPointer<GPIOAccess>(new GPIONull));
    DisplayManager display(&gpio, &m_dataModel);
    QStringList pauses;
    display.setStepPause([&pauses](int ms) { pauses << QString::number(ms); });
    // A failed read counts as a high line and so as a cleared bit. With three failed reads the
    // level is 0, and the fades below run from 0 to 0 with a single pause each.
    QCOMPARE(display.getBrightness(), short(0)); // every read fails
    display.enableBacklight(false);
    display.enableBacklight(true);
    QCOMPARE(pauses, (QStringList {"50", "50"}));
}

void TestDisplayManager::storedBacklightOffFadesAtStartUp()
{
    // The frame's wiring: settings signals drive the display manager.
    MemoryStore store;
    store.values.insert(qMakePair(QStringLiteral("Display"), QStringLiteral("Backlight")),
                        QStringLiteral("1"));
    store.values.insert(qMakePair(QStringLiteral("Display"), QStringLiteral("Brightness")),
                        QStringLiteral("2"));
    // Declared after the store, so the settings are destroyed before the store they point to.
    DisplaySettings settings;
    settings.setStore(&store);
    makeManager();
    connect(&settings, &DisplaySettings::brightnessChanged, m_display.get(),
            &DisplayManager::setBrightness);
    connect(&settings, &DisplaySettings::backlightChanged, m_display.get(),
            &DisplayManager::enableBacklight);
    // Drops the configuration entries, so that the first three entries are the writes caused by
    // loading the settings.
    m_trace->clear();

    settings.loadSettings();
    // The trace opens with writes and not with reads, so the brightness signal arrived before the
    // backlight signal. The fade then finds level 2 on the lines and needs three steps.
    QCOMPARE(m_trace->mid(0, 3), (QStringList {"set 54 1", "set 53 0", "set 52 1"})); // level 2
    QCOMPARE(m_trace->count(QStringLiteral("pause 50")), 3);                          // 2, 1, 0
    QVERIFY(m_trace->contains(QStringLiteral("set 97 0")));
    QVERIFY(!m_trace->contains(QStringLiteral("set 97 1")));
    // The stored level is back on the lines after the fade, ready for the next switching on.
    QCOMPARE(m_display->getBrightness(), short(2));
}

QTEST_GUILESS_MAIN(TestDisplayManager)
#include "tst_displaymanager.moc"
