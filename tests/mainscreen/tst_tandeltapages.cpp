/*
 * Checks the menu entries, page paths, settings preconditions, level voltages and summary title of
 * the tan delta pages by comparing what free functions return with literal expectations. Two of
 * the checks are data-driven: Qt Test runs the slot ending in _data first, then the slot of the
 * same name once per row, which fetches its columns by name. The slots share no state, so each can
 * run alone and in any order.
 */
#include "EvaluationModel.h"
#include "TanDeltaPages.h"

#include <QtTest>

using namespace TanDeltaPages;
using namespace TanDelta::evaluation;

// Lets addColumn and QFETCH carry a SettingsCheck through Qt's meta-type system. The macro has to
// stand outside every namespace and name the type in full.
Q_DECLARE_METATYPE(TanDeltaPages::SettingsCheck)

namespace {

// The switch has no default, so a compiler with the usual warnings points out an enumerator
// without a name here. Such a page would print as "?" and fail the comparison in pageTable.
const char *pageName(Page page)
{
    switch (page) {
    case Page::Pre:
        return "Pre";
    case Page::Setup:
        return "Setup";
    case Page::Run:
        return "Run";
    case Page::Post:
        return "Post";
    }
    return "?";
}

} // namespace

class tst_TanDeltaPages : public QObject
{
    Q_OBJECT

private slots:
    void pageTable();
    void pagePaths();
    void settingsCheck_data();
    void settingsCheck();
    void settingsCheckMessage();
    void activeLevels();
    void levelVoltages_data();
    void levelVoltages();
    void title();
};

// Flattens each entry into one line of text and compares the whole list, so a moved, added or
// dropped entry fails just like a changed field.
void tst_TanDeltaPages::pageTable()
{
    // mode page check-position position key icon (condition)
    const QStringList expected = {
            "17 Pre -1 -1 CosRect Type hardwareoptions.png devel",
            "22 Pre 2 1 StartMode startmodule.png",
            "22 Pre 2 2 Voltage voltageU0.png",
            "22 Pre 2 5 TestParameters ",
            "22 Setup 2 1 NumberOfLevels numlevels.png",
            "22 Setup 2 2 ValuesPerLevel numberofvalues.png",
            "22 Setup 2 3 SelectInsulationType cabletype.png",
            "22 Setup 2 4 SelectStandard traffic_lights.png",
            "22 Setup 2 5 VoltageLevels levels.png",
            "22 Run 4 4 Summary summary.png",
            "22 Run 4 6 DataViewToggle table_or_curve.png",
            "22 Post 1 1 Summary summary.png",
            "22 Post 1 2 SelectInsulationType cabletype.png",
            "22 Post 1 3 SelectStandard traffic_lights.png",
            "22 Post 1 6 ExportTanDeltaSummary export.png",
            "21 Run -1 6 DataViewToggle table_or_curve.png tanD",
            "19 Run -1 5 DACShot startmeasure.png free",
            "23 Run -1 6 DataViewToggle table_or_curve.png",
    };
    QStringList got;
    for (const MenuEntry &e : deviceMenuEntries()) {
        // The last two arguments go in with one arg call, so a percent sign in a key would not be
        // taken for a placeholder. An entry without an icon keeps the space before it, which is
        // why the TestParameters line ends in a blank.
        QString line = QStringLiteral("%1 %2 %3 %4 %5 %6")
                               .arg(e.mode)
                               .arg(QLatin1String(pageName(e.page)))
                               .arg(e.checkPosition)
                               .arg(e.position)
                               .arg(QLatin1String(e.key), QLatin1String(e.icon));
        if (e.condition == Condition::DevelCosRectType)
            line += QStringLiteral(" devel");
        else if (e.condition == Condition::ShowTanDelta)
            line += QStringLiteral(" tanD");
        else if (e.condition == Condition::PositionFree)
            line += QStringLiteral(" free");
        got << line;
    }
    QCOMPARE(got, expected);

    // Only the step test's TestParameters opens the Setup page; the entries
    // the frame owns keep their menu functions.
    int opening = 0;
    for (const MenuEntry &e : deviceMenuEntries()) {
        if (opensSetupPage(e)) {
            ++opening;
            QCOMPARE(QLatin1String(e.key), QLatin1String("TestParameters"));
            QCOMPARE(e.function, 10);
        }
        if (QLatin1String(e.key) == QLatin1String("StartMode"))
            QCOMPARE(e.function, 0);
        if (QLatin1String(e.key) == QLatin1String("Voltage"))
            QCOMPARE(e.function, 2);
    }
    // Without this count the loop would also pass if opensSetupPage accepted no entry at all.
    QCOMPARE(opening, 1);

    // The check position depends on mode and page together: mode 22 gives 2, 2, 4 and 1, as in the
    // third column of the table. Mode 19 has -1 there, and mode 16, which has no entry, gives -1
    // too.
    QCOMPARE(checkPosition(22, Page::Pre), 2);
    QCOMPARE(checkPosition(22, Page::Setup), 2);
    QCOMPARE(checkPosition(22, Page::Run), 4);
    QCOMPARE(checkPosition(22, Page::Post), 1);
    QCOMPARE(checkPosition(19, Page::Run), -1);
    QCOMPARE(checkPosition(16, Page::Pre), -1);
}

void tst_TanDeltaPages::pagePaths()
{
    // Setup lies beneath Pre, while the other pages lie directly beneath the mode. Each path keeps
    // its closing slash.
    const QString mode = QStringLiteral("/VLF/TanDeltaStepTest/");
    QCOMPARE(pagePath(mode, Page::Pre), QStringLiteral("/VLF/TanDeltaStepTest/Pre/"));
    QCOMPARE(pagePath(mode, Page::Setup), QStringLiteral("/VLF/TanDeltaStepTest/Pre/Setup/"));
    QCOMPARE(pagePath(mode, Page::Run), QStringLiteral("/VLF/TanDeltaStepTest/Run/"));
    QCOMPARE(pagePath(mode, Page::Post), QStringLiteral("/VLF/TanDeltaStepTest/Post/"));
}

void tst_TanDeltaPages::settingsCheck_data()
{
    QTest::addColumn<SettingsCheck>("check");
    QTest::addColumn<QVector<int>>("failed");

    // Leaves remote and tableShown at the defaults of SettingsCheck. The rows that expect failures
    // rely on those defaults letting the check run.
    const auto check = [](eEvalCriterions criterion, eInsulationType insulation,
                          QVector<quint16> factors, int levels, unsigned long frequency) {
        SettingsCheck c;
        c.mode = 22;
        c.criterion = criterion;
        c.insulation = insulation;
        c.factors = factors;
        c.levels = levels;
        c.frequency = frequency;
        return c;
    };
    // The factors are the full list, and levels says how many of them are in use. With IEEE2001
    // and EPR, 3 of these 4 is a failure and all 4 pass.
    const QVector<quint16> fourLevels = {50, 100, 150, 200};

    QTest::newRow("2013, PVC") << check(IEEE2013, PVC, {50, 100, 150}, 3, 100)
                               << QVector<int>({InsulationNotSupported});
    QTest::newRow("2001, three of four levels") << check(IEEE2001, EPR, fourLevels, 3, 100)
                                                << QVector<int>({VoltageLevelsNotSupported});
    QTest::newRow("2001, four levels")
            << check(IEEE2001, EPR, fourLevels, 4, 100) << QVector<int>();
    // The vectors are compared element by element, so the order is part of the expectation:
    // insulation, then levels, then frequency.
    QTest::newRow("2001, all three fail")
            << check(IEEE2001, PVC, fourLevels, 3, 200)
            << QVector<int>(
                       {InsulationNotSupported, VoltageLevelsNotSupported, FrequencyNotSupported});
    QTest::newRow("none passes any insulation and levels")
            << check(None, PVC, {75}, 1, 100) << QVector<int>();
    // Even without a criterion the frequency is still examined: 100 passes in the row before, 50
    // fails here.
    QTest::newRow("none, other frequency")
            << check(None, PE_XLPE, {75}, 1, 50) << QVector<int>({FrequencyNotSupported});
    QTest::newRow("automatic frequency passes")
            << check(IEEE2001, EPR, fourLevels, 4, 0) << QVector<int>();

    // The same settings as in the row where all three fail, so an empty result can come only from
    // the one condition changed for each row below.
    SettingsCheck failing = check(IEEE2001, PVC, fourLevels, 3, 200);
    failing.mode = 21;
    QTest::newRow("another mode") << failing << QVector<int>();
    // Each condition is put back before the next is set, so that no row is excused by two at once.
    // A row keeps its own copy of the value, so these later changes do not reach it.
    failing.mode = 22;
    failing.remote = true;
    QTest::newRow("remote-controlled") << failing << QVector<int>();
    failing.remote = false;
    failing.tableShown = true;
    QTest::newRow("table shown") << failing << QVector<int>();
}

void tst_TanDeltaPages::settingsCheck()
{
    QFETCH(SettingsCheck, check);
    QFETCH(QVector<int>, failed);
    QCOMPARE(failedPreconditions(check), failed);
    // The message has a heading on top of the failures: three failures give four entries, none
    // gives an empty list without a heading.
    QCOMPARE(checkTanDeltaSettings(check).size(), failed.isEmpty() ? 0 : failed.size() + 1);
}

void tst_TanDeltaPages::settingsCheckMessage()
{
    SettingsCheck c;
    c.mode = 22;
    c.criterion = IEEE2013;
    c.insulation = PVC;
    c.factors = {50, 100, 150};
    c.levels = 3;
    c.frequency = 100;
    // Without a translation the keys are the texts: the heading, then one
    // line per failed precondition.
    QCOMPARE(checkTanDeltaSettings(c),
             QStringList({"ResultEvaluationNotPossible:\n", "ResultInsulationNotSupported\n"}));
    // Only the frequency changes, so the insulation line stays and the new line follows it, in the
    // order of failedPreconditions.
    c.frequency = 333;
    QCOMPARE(checkTanDeltaSettings(c),
             QStringList({"ResultEvaluationNotPossible:\n", "ResultInsulationNotSupported\n",
                          "ResultFrequencyNotSupported\n"}));
}

void tst_TanDeltaPages::activeLevels()
{
    const QVector<quint16> factors = {50, 100, 150, 200};
    // The count takes factors from the front. A count beyond the list, 6 of 4, yields the whole
    // list, and a count of 0 or an empty list yields nothing.
    QCOMPARE(activeVoltageLevels(factors, 3), QVector<quint16>({50, 100, 150}));
    QCOMPARE(activeVoltageLevels(factors, 6), factors);
    QCOMPARE(activeVoltageLevels(factors, 0), QVector<quint16>());
    QCOMPARE(activeVoltageLevels({}, 2), QVector<quint16>());
}

void tst_TanDeltaPages::levelVoltages_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    // The streamed type must match the column exactly, hence the L suffixes here and the int casts
    // around the enumerators.
    QTest::addColumn<long>("shown");
    // 1000 divided by the square root of 2 is 707.1, shown as 707. In mode 22 the factor type is
    // converted like RMS, while PEAK, and RMS in mode 19, leave the 1000 as it is.
    QTest::newRow("RMS in the step test") << 22 << int(eVoltageType::RMS) << 707L;
    QTest::newRow("factor type in the step test") << 22 << int(eVoltageType::FACTOR) << 707L;
    QTest::newRow("RMS in DAC") << 19 << int(eVoltageType::RMS) << 1000L;
    QTest::newRow("peak in the step test") << 22 << int(eVoltageType::PEAK) << 1000L;
}

void tst_TanDeltaPages::levelVoltages()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(long, shown);
    const QList<long> levels = presentedLevelVoltages({1000, 2000}, mode, eVoltageType(type));
    QCOMPARE(levels.size(), 2);
    QCOMPARE(levels.first(), shown);
}

void tst_TanDeltaPages::title()
{
    // The sigma is given by its code point, so the comparison does not depend on the encoding of
    // the source.
    QCOMPARE(summaryTitle(QStringLiteral("Tan delta")),
             QStringLiteral("Tan delta (E-3) / ") + QChar(0x03C3) + QStringLiteral(" (E-3)"));
}

// Runs the slots under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TanDeltaPages)
#include "tst_tandeltapages.moc"
