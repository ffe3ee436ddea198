/*
 * Checks how statistics ids are built, split and named. An id holds a category above its low eight
 * bits and an index within them, so 0x305 is category 3, index 5. The static functions of
 * Statistics_TQA45 turn a measured value into such an id, and getParameterName() turns an id into
 * text, asking an optional function for mode names. Most tests are tables of ids or values, with
 * rows placed at the edges of the ranges.
 */
#include "Statistics.h"
#include "Statistics_TQA45.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Needs no fake board: the functions under test depend only on their arguments and, for mode
// names, on the function given to the constructor.
class TestStatistics : public QObject
{
    Q_OBJECT

private slots:
    void namesOfIds_data();
    void namesOfIds();
    void modeCounterNamesUseInstalledNamer();
    void baseNamerNamesNothing();
    void categoryAndIndex_data();
    void categoryAndIndex();
    void breakdownBand_data();
    void breakdownBand();
    void cLoadBand_data();
    void cLoadBand();
    void modeCounter_data();
    void modeCounter();
};

void TestStatistics::namesOfIds_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("start temperature") << 0x001 << "Temperature at system startup";
    QTest::newRow("overall time") << 0x200 << "Overall operating time";
    QTest::newRow("hv on") << 0x201 << "Operating time with HV On";
    QTest::newRow("temp > 40 < 50")
            << 0x203 << "Operating Time with HV On (Temperature > 40 and < 50 degrees)";
    QTest::newRow("voltage >= 95") << 0x209 << "Operating Time with HV On (Voltage >= 95%)";
    QTest::newRow("output > 80") << 0x20E << "Operating Time with HV On (Apparent Output > 80%)";
    QTest::newRow("below 20 min") << 0x401 << "Measurements below 20 min";
    QTest::newRow("above 60 min") << 0x405 << "Measurements above 60 min";
    QTest::newRow("communication") << 0x601 << "Communication errors";
    QTest::newRow("breakdowns") << 0x604 << "Breakdowns detected";
    QTest::newRow("generators") << 0x605 << "HV-generators not started";
    QTest::newRow("offset") << 0x60C << "Output Offset too big";

    // The rows up to 1549 lie just outside the named ranges. For example, 527 is 0x20F, one past
    // 0x20E, while 1024 is 0x400 and 1536 is 0x600, one below the first named entries there.
    QTest::newRow("id 0") << 0 << "Unknown parameter";
    QTest::newRow("id 2") << 2 << "Unknown parameter";
    QTest::newRow("527") << 527 << "Unknown parameter";
    QTest::newRow("1024") << 1024 << "Unknown parameter";
    QTest::newRow("1030") << 1030 << "Unknown parameter";
    QTest::newRow("1536") << 1536 << "Unknown parameter";
    QTest::newRow("1549") << 1549 << "Unknown parameter";
    QTest::newRow("category 7") << 0x701 << "Unknown parameter";
    QTest::newRow("negative") << -5 << "Unknown parameter";
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << "Unknown parameter";

    QTest::newRow("c load band 0")
            << 0x300 << "Operating Time with HV On (C Load > 0 and < 200 nF)";
    // Bands are 200 nF wide, so index 5 spans 5 * 200 = 1000 to 1200 nF.
    QTest::newRow("c load band 5")
            << 0x305 << "Operating Time with HV On (C Load > 1000 and < 1200 nF)";
    QTest::newRow("breakdown band 0")
            << 0x500 << "Breakdown voltage relative to nominal voltage (>= 0% and <= 10%)";
    QTest::newRow("breakdown band 9")
            << 0x509 << "Breakdown voltage relative to nominal voltage (>= 90% and <= 100%)";
    // From index 10 on the text stays that of band 9, so no name speaks of more than 100%.
    QTest::newRow("breakdown band 10")
            << 0x50A << "Breakdown voltage relative to nominal voltage (>= 90% and <= 100%)";
    QTest::newRow("breakdown band 255")
            << 0x5FF << "Breakdown voltage relative to nominal voltage (>= 90% and <= 100%)";
}

void TestStatistics::namesOfIds()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    const Statistics_TQA45 namer;
    QCOMPARE(namer.getParameterName(id), name);
}

void TestStatistics::modeCounterNamesUseInstalledNamer()
{
    const Statistics_TQA45 withoutTable;
    // Without a mode function the namer has its own answers: mode 0 gives "No mode" and others,
    // here 0x2A, give "Unknown mode". The word "Mode" is appended in either case.
    QCOMPARE(withoutTable.getParameterName(0x100), QStringLiteral("No mode Mode"));
    QCOMPARE(withoutTable.getParameterName(0x12A), QStringLiteral("Unknown mode Mode"));

    QList<int> asked;
    // Records each mode it is asked for, so the test can check both the number passed on and how
    // often the function is called.
    const Statistics_TQA45 withTable([&asked](int mode) {
        asked << mode;
        return mode == 3 ? QStringLiteral("VLF Sine") : QStringLiteral("Unknown mode");
    });
    QCOMPARE(withTable.getParameterName(Statistics_TQA45::modeCounterId(3)),
             QStringLiteral("VLF Sine Mode"));
    QCOMPARE(withTable.getParameterName(0x1FF), QStringLiteral("Unknown mode Mode"));
    // The function receives the index alone, 3 and 255, not the whole id 0x103 or 0x1FF.
    QCOMPARE(asked, (QList<int> {3, 255}));
    // The mode table is asked only for mode counters.
    QCOMPARE(withTable.getParameterName(0x201), QStringLiteral("Operating time with HV On"));
    QCOMPARE(asked.size(), 2);
}

void TestStatistics::baseNamerNamesNothing()
{
    const Statistics base;
    for (int id : {1, 0x100, 0x201, 0x305, 0x604, -1}) {
        const QString name = base.getParameterName(id);
        QVERIFY(name.isEmpty());
        // The name is empty but not null, a difference that isNull() can see and a comparison with
        // an empty string cannot.
        QVERIFY(!name.isNull());
    }
    // Through the base pointer the device's namer answers.
    const std::unique_ptr<Statistics> device(new Statistics_TQA45);
    QCOMPARE(device->getParameterName(1), QStringLiteral("Temperature at system startup"));
}

void TestStatistics::categoryAndIndex_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("index");
    QTest::newRow("1") << 1 << 0 << 1;
    QTest::newRow("0x305") << 0x305 << 3 << 5;
    QTest::newRow("0x60C") << 0x60C << 6 << 12;
    QTest::newRow("0x5FF") << 0x5FF << 5 << 255;
    // Negative ids round down: -1 is category -1 with index 255, since -1 * 256 + 255 = -1. A
    // division truncating toward zero would give category 0 and mix them with valid ids.
    QTest::newRow("-1") << -1 << -1 << 255;
    QTest::newRow("-256") << -256 << -1 << 0;
}

void TestStatistics::categoryAndIndex()
{
    QFETCH(int, id);
    QFETCH(int, category);
    QFETCH(int, index);
    QCOMPARE(Statistics::getCategory(id), category);
    QCOMPARE(Statistics::getIndex(id), index);
}

void TestStatistics::breakdownBand_data()
{
    QTest::addColumn<double>("percentage");
    QTest::addColumn<int>("id");
    // Bands are 10% wide and the lower edge belongs to the band: 9.99 gives index 0, 10 gives
    // index 1, and 55.5 gives index 5.
    QTest::newRow("0") << 0.0 << 0x500;
    QTest::newRow("9.99") << 9.99 << 0x500;
    QTest::newRow("10") << 10.0 << 0x501;
    QTest::newRow("55.5") << 55.5 << 0x505;
    QTest::newRow("99.9") << 99.9 << 0x509;
    // Index 10 collects 100% and everything above it, while negative values fall into index 0.
    QTest::newRow("100") << 100.0 << 0x50A;
    QTest::newRow("250") << 250.0 << 0x50A;
    QTest::newRow("-5") << -5.0 << 0x500;
    QTest::newRow("-0.5") << -0.5 << 0x500;
    // These values do not fit into an int, and converting such a double directly is undefined in
    // C++. Infinity ends in the top band and NaN in the lowest.
    QTest::newRow("huge") << 1e300 << 0x50A;
    QTest::newRow("-huge") << -1e300 << 0x500;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 0x50A;
    QTest::newRow("nan") << std::nan("") << 0x500;
}

void TestStatistics::breakdownBand()
{
    QFETCH(double, percentage);
    QFETCH(int, id);
    QCOMPARE(Statistics_TQA45::breakdownBandId(percentage), id);
}

void TestStatistics::cLoadBand_data()
{
    QTest::addColumn<unsigned>("nF");
    QTest::addColumn<int>("id");
    QTest::newRow("0") << 0u << 0x300;
    QTest::newRow("199") << 199u << 0x300;
    // The band is the load divided by 200, rounded down: 199 gives 0, 200 gives 1 and 50999 gives
    // 254, which is 0xFE.
    QTest::newRow("200") << 200u << 0x301;
    QTest::newRow("399") << 399u << 0x301;
    QTest::newRow("400") << 400u << 0x302;
    QTest::newRow("50999 last band") << 50999u << 0x3FE;
    // Larger loads stay in the top band of their own category.
    QTest::newRow("51000") << 51000u << 0x3FF;
    // 51200 / 200 is 256, which added to 0x300 would be 0x400 and thus another category. The index
    // therefore stops at 255.
    QTest::newRow("51200") << 51200u << 0x3FF;
    QTest::newRow("max") << std::numeric_limits<unsigned>::max() << 0x3FF;
}

void TestStatistics::cLoadBand()
{
    QFETCH(unsigned, nF);
    QFETCH(int, id);
    const int band = Statistics_TQA45::cLoadBandId(nF);
    QCOMPARE(band, id);
    // Checked for every row, so that no load, however large, is counted under a different
    // category.
    QCOMPARE(Statistics::getCategory(band), 3);
}

void TestStatistics::modeCounter_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("id");
    QTest::newRow("0") << 0 << 0x100;
    // 59 is 0x3B, hence 0x13B.
    QTest::newRow("59") << 59 << 0x13B;
    QTest::newRow("255") << 255 << 0x1FF;
    // Unclamped, mode 256 would give 0x200, the id of the overall operating time, and -3 would
    // fall below 0x100 into category 0.
    QTest::newRow("256 clamped") << 256 << 0x1FF;
    QTest::newRow("big clamped") << 100000 << 0x1FF;
    QTest::newRow("negative clamped") << -3 << 0x100;
}

void TestStatistics::modeCounter()
{
    QFETCH(int, mode);
    QFETCH(int, id);
    const int counter = Statistics_TQA45::modeCounterId(mode);
    QCOMPARE(counter, id);
    QCOMPARE(Statistics::getCategory(counter), 1);
}

QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
