/*
 * Checks how ValueFormatter turns an integer and a kind number into text: the choice of unit,
 * rounding, decimals, clock notation, translation and the decimal separator. Most expectations are
 * rows of a table that texts() formats with and without the unit; the other slots look at the
 * chosen prefix, the unit text alone and changes of kind. The number locale is shared by the whole
 * process, so it is set to C before the first test, and the one test that changes it sets it back.
 */
#include "ValueFormatter.h"

#include "NumberLocale.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <QtTest>

namespace {

// Stands in for a loaded catalogue and knows one text. For all others it returns a null string,
// which Qt takes as "no translation", so the source text is used.
class Translator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "TestParameters") == 0 && qstrcmp(source, "PEAK") == 0)
            return QStringLiteral("Scheitel");
        return QString();
    }
    // A QTranslator without a loaded file calls itself empty, and installTranslator reports
    // failure for an empty one; here the text is in the code.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestValueFormatter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void texts_data();
    void texts();
    void prefixCarry();
    void unitTexts();
    void kinds();
    void localeNumbers();
};

// Qt Test calls this before the other slots. The expected texts use a point as separator, so they
// must not depend on the machine's locale.
void TestValueFormatter::initTestCase()
{
    setDefaultNumberLocale(QLocale::c());
}

// A decimals value of -1 leaves the number of decimals to the formatter; 0 or more caps it, so
// 12345 reads 12.35 kV by default and 12 kV with a cap of 0. Lengths drop trailing zeros (2000
// gives 2 m) while voltages keep them (12300 gives 12.30 kV).
void TestValueFormatter::texts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    const QString micro = QStringLiteral("\u00b5");
    QTest::newRow("length 1500") << 0 << qint64(1500) << -1 << "1.5 m";
    QTest::newRow("length 2000") << 0 << qint64(2000) << -1 << "2 m";
    QTest::newRow("length 1") << 0 << qint64(1) << -1 << "0.001 m";
    // 999.999 m would round to 1000 m, so the next unit is taken. The voltage row with the same
    // number stays at 1000.0 kV.
    QTest::newRow("length 999999 carries to km") << 0 << qint64(999999) << -1 << "1 km";
    QTest::newRow("length 12345678") << 0 << qint64(12345678) << -1 << "12.35 km";
    QTest::newRow("feet 2500") << 1 << qint64(2500) << -1 << "2.5 ft";
    QTest::newRow("duration 1500 ns") << 2 << qint64(1500) << -1 << "1.5 " + micro + "s";
    QTest::newRow("duration 12 ns") << 2 << qint64(12) << -1 << "12 ns";
    QTest::newRow("voltage 12345") << 4 << qint64(12345) << -1 << "12.35 kV";
    QTest::newRow("voltage keeps zeros") << 4 << qint64(12300) << -1 << "12.30 kV";
    QTest::newRow("voltage 500") << 4 << qint64(500) << -1 << "500 V";
    QTest::newRow("voltage 999999") << 4 << qint64(999999) << -1 << "1000.0 kV";
    QTest::newRow("negative voltage") << 4 << qint64(-12345) << -1 << "-12.35 kV";
    QTest::newRow("voltage limited to 0") << 4 << qint64(12345) << 0 << "12 kV";
    QTest::newRow("voltage limited to 1") << 6 << qint64(80000) << 1 << "80.0 kV";
    QTest::newRow("zero voltage") << 4 << qint64(0) << -1 << "0 V";
    QTest::newRow("current 500 nA") << 8 << qint64(500) << -1 << "0.5 " + micro + "A";
    QTest::newRow("current 1500000 nA") << 8 << qint64(1500000) << -1 << "1.5 mA";
    QTest::newRow("resistance 2500") << 9 << qint64(2500) << -1 << "2.5 Ohm";
    // 3300000000 does not fit in 32 bits, so this row also checks that the value is carried as 64
    // bits.
    QTest::newRow("resistance 3.3 MOhm") << 9 << qint64(3300000000) << -1 << "3.3 MOhm";
    // The value counts thousandths of a hertz: 100 is 0.1 Hz and is shown without decimals as 0.
    QTest::newRow("frequency 100 mHz") << 10 << qint64(100) << -1 << "0 Hz";
    QTest::newRow("frequency 50 Hz") << 10 << qint64(50000) << -1 << "50 Hz";
    QTest::newRow("frequency 1.2 kHz") << 10 << qint64(1200000) << -1 << "1.2 kHz";
    QTest::newRow("capacitance 1500 pF") << 11 << qint64(1500) << -1 << "1.5 nF";
    // The step between units is 1000, not 1024.
    QTest::newRow("data size 2048 B") << 12 << qint64(2048) << -1 << "2.048 KB";
    // 3725 is 1 * 3600 + 2 * 60 + 5. Hours are left out when there are none, minutes are then
    // padded to two digits, and a minus sign goes in front of the whole text.
    QTest::newRow("clock 3725") << 3 << qint64(3725) << -1 << "1:02:05";
    QTest::newRow("clock 125") << 3 << qint64(125) << -1 << "02:05";
    QTest::newRow("clock -125") << 3 << qint64(-125) << -1 << "-02:05";
    QTest::newRow("clock -3725") << 3 << qint64(-3725) << -1 << "-1:02:05";
    QTest::newRow("clock 0") << 3 << qint64(0) << -1 << "00:00";
    QTest::newRow("factor 17") << 7 << qint64(17) << -1 << "1.7";
    QTest::newRow("factor 100") << 7 << qint64(100) << -1 << "10.0";
}

void TestValueFormatter::texts()
{
    QFETCH(int, kind);
    QFETCH(qint64, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    ValueFormatter formatter(kind);
    formatter.setDecimals(decimals);
    // Clock times and factors carry no unit. For the other kinds the text without unit must equal
    // the part before the first space, so each row checks both forms.
    const bool hasUnit = kind != 3 && kind != 7;
    QCOMPARE(formatter.format(value, hasUnit), text);
    if (hasUnit)
        QCOMPARE(formatter.format(value, false), text.section(QLatin1Char(' '), 0, 0));
}

// Rounding happens before the prefix is final: 999.999 kV at one decimal becomes 1000.0, so the
// value held is 1000000 with a divisor of 1000. Negative values mirror this.
void TestValueFormatter::prefixCarry()
{
    ValueFormatter voltage(4);
    const ValueFormatter::Prefix p = voltage.selectPrefix(999999);
    QCOMPARE(p.value, qint64(1000000));
    QCOMPARE(p.divisor, qint64(1000));
    QCOMPARE(int(p.unitIndex), 0);
    QCOMPARE(int(p.decimals), 1);
    const ValueFormatter::Prefix negative = voltage.selectPrefix(-999999);
    QCOMPARE(negative.value, qint64(-1000000));
    // 64-bit values far beyond 32 bits.
    ValueFormatter length(0);
    // The leading qint64 makes the whole product 64 bits wide; 5 * 10^12 divided by 10^6 is
    // 5000000 km.
    QCOMPARE(length.format(qint64(5) * 1000 * 1000 * 1000 * 1000, true),
             QStringLiteral("5000000 km"));
}

// unitText picks its unit after rounding, as format does: 999999 gives km and not m. It also adds
// a qualifier such as (RMS), which the formatted texts in the table above do not have.
void TestValueFormatter::unitTexts()
{
    QCOMPARE(ValueFormatter(4).unitText(12345), QStringLiteral("kV"));
    QCOMPARE(ValueFormatter(4).unitText(500), QStringLiteral("V"));
    QCOMPARE(ValueFormatter(5).unitText(12345), QStringLiteral("kV(RMS)"));
    QCOMPARE(ValueFormatter(0).unitText(999999), QStringLiteral("km"));
    QCOMPARE(ValueFormatter(3).unitText(3725), QString());
    QCOMPARE(ValueFormatter(7).unitText(17), QString());
    Translator translator;
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(ValueFormatter(6).unitText(500), QStringLiteral("V(Scheitel)"));
    // The translator lives on the stack and is taken out again so that later tests see the source
    // texts.
    QCoreApplication::removeTranslator(&translator);
}

// A kind out of range is handled in two ways: the constructor falls back to kind 0, while setType
// ignores the call and keeps the current kind.
void TestValueFormatter::kinds()
{
    ValueFormatter unknown(13);
    QCOMPARE(unknown.type(), 0);
    QCOMPARE(unknown.format(1500, true), QStringLiteral("1.5 m"));
    ValueFormatter formatter(4);
    formatter.setType(-1);
    formatter.setType(99);
    QCOMPARE(formatter.type(), 4);
    formatter.setType(0); // base follows the kind
    QCOMPARE(formatter.format(2000, true), QStringLiteral("2 m"));
}

// The locale changes the decimal separator only; 1234,6 has no group separator. A formatter
// created after the change picks it up without further calls.
void TestValueFormatter::localeNumbers()
{
    setDefaultNumberLocale(QLocale(QLocale::German));
    QCOMPARE(ValueFormatter(4).format(12345, true), QStringLiteral("12,35 kV"));
    QCOMPARE(ValueFormatter(0).format(2000, true), QStringLiteral("2 m"));
    QCOMPARE(ValueFormatter(4).format(1234567, true), QStringLiteral("1234,6 kV"));
    setDefaultNumberLocale(QLocale::c());
    QCOMPARE(ValueFormatter(4).format(1234567, true), QStringLiteral("1234.6 kV"));
}

// A QCoreApplication is enough: the translator needs an application object, but nothing here
// draws.
QTEST_GUILESS_MAIN(TestValueFormatter)
#include "tst_valueformatter.moc"
