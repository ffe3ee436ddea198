/*
 * Checks that numbers formatted through the default locale take that locale's decimal sign but no
 * thousands separators, while plain "%1" placeholders keep the C form. Each data row installs its
 * locale with setDefaultNumberLocale and formats the value by two routes.
 */
#include "NumberLocale.h"

#include <QLocale>
#include <QtTest>

class tst_NumberLocale : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each data row too, so a German default cannot leak into the next row
    // or test.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void localisedNumbers_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C thousand") << QLocale::c() << 1000.0 << "1000.0";
        QTest::newRow("C million") << QLocale::c() << 1234567.5 << "1234567.5";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << 12345.0
                                 << "12345.0";
        QTest::newRow("German decimal")
                << QLocale(QLocale::German, QLocale::Germany) << 12.5 << "12,5";
        // The decimal sign changes to a comma, but the usual group separator is left out:
        // "1000,0", not "1.000,0".
        QTest::newRow("German thousand")
                << QLocale(QLocale::German, QLocale::Germany) << 1000.0 << "1000,0";
    }
    void localisedNumbers()
    {
        QFETCH(QLocale, locale);
        QFETCH(double, value);
        QFETCH(QString, expected);
        setDefaultNumberLocale(locale);
        QCOMPARE(QStringLiteral("%L1").arg(value, 0, 'f', 1), expected);
        QCOMPARE(QLocale().toString(value, 'f', 1), expected);
        // Dropping the separators must not cost the default locale its language.
        QCOMPARE(QLocale().language(), locale.language());
    }

    // Texts built with "%1" keep the C form whatever the default locale.
    void plainPlaceholderStaysC()
    {
        setDefaultNumberLocale(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(QStringLiteral("%1").arg(1000.5, 0, 'f', 1), QStringLiteral("1000.5"));
    }
};

QTEST_GUILESS_MAIN(tst_NumberLocale)
#include "tst_numberlocale.moc"
