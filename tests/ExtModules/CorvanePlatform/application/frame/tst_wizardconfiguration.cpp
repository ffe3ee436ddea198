/*
 * Checks how the answers of a wizard become configuration changes. entries() cuts a path and a
 * value out of an answer's key, stripQuotes() frees a value from its quotes, and apply() writes
 * the entries into the configuration, converts them to the type stored there and returns how many
 * it accepted. Paths must be on the caller's allow-list, and some settings are refused even then.
 * The tests of apply() set up a device root and its directories before they open a configuration.
 */
#include "ConfigAccessXML.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "TestDeviceRoot.h"
#include "WizardConfiguration.h"

#include <QtTest>

using WizardConfiguration::Entry;

Q_DECLARE_METATYPE(Entry)

class TestWizardConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void stripQuotes_data();
    void stripQuotes();
    void applyConvertsByStoredType_data();
    void applyConvertsByStoredType();
    void applySavesOnce();
};

void TestWizardConfiguration::entries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << "a=b" << true << "a"
                           << "b";
    QTest::newRow("single quotes") << "a='b'" << true << "a"
                                   << "b";
    QTest::newRow("double quotes") << "a=\"b c\"" << true << "a"
                                   << "b c";
    // A single quote character counts as an opening quote with nothing behind it, so the value is
    // empty and the entry is still used.
    QTest::newRow("lone quote") << "a='" << true << "a"
                                << "";
    QTest::newRow("lone double quote") << "a=\"" << true << "a"
                                       << "";
    QTest::newRow("empty value") << "a=" << true << "a"
                                 << "";
    // What follows the second = is dropped, so a value cannot itself contain that character.
    QTest::newRow("second = ends the value") << "a=b=c" << true << "a"
                                             << "b";
    QTest::newRow("empty path kept") << "=b" << true << ""
                                     << "b";
    QTest::newRow("quote only at the end") << "a=b'" << true << "a"
                                           << "b'";
    QTest::newRow("no =") << "/Device/Boost" << false << ""
                          << "";
}

void TestWizardConfiguration::entries()
{
    QFETCH(QString, key);
    QFETCH(bool, used);
    QFETCH(QString, path);
    QFETCH(QString, value);

    // The answer text plays no part.
    const QList<Entry> result = WizardConfiguration::entries({{key, QStringLiteral("ignored")}});
    // With no entry there is nothing more to compare, and first() must not be called on an empty
    // list.
    if (!used) {
        QVERIFY(result.isEmpty());
        return;
    }
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().path, path);
    QCOMPARE(result.first().value, value);
}

void TestWizardConfiguration::stripQuotes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one quote") << "'"
                               << "";
    QTest::newRow("two quotes") << "''"
                                << "";
    // The closing quote need not be of the same kind as the opening one.
    QTest::newRow("mixed") << "'x\""
                           << "x";
    // Without a quote at the start the value is left alone, including one at its end.
    QTest::newRow("unquoted") << "x'"
                              << "x'";
}

void TestWizardConfiguration::stripQuotes()
{
    QFETCH(QString, value);
    QFETCH(QString, stripped);
    QCOMPARE(WizardConfiguration::stripQuotes(value), stripped);
}

void TestWizardConfiguration::applyConvertsByStoredType_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
    // The number apply() returns for the single entry, followed by the text found under the path
    // afterwards.
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("stored");

    QTest::newRow("bool yes") << "/Device/Flag"
                              << "yes" << 1 << "true";
    // The flag is already false, yet 1 is expected: the result counts accepted entries, not
    // changed values.
    QTest::newRow("bool 0") << "/Device/Flag"
                            << "0" << 1 << "false";
    QTest::newRow("bool garbage") << "/Device/Flag"
                                  << "maybe" << 0 << "false";
    // Blanks around a number are ignored.
    QTest::newRow("long") << "/Device/Count"
                          << " 17 " << 1 << "17";
    // A number with trailing text is refused as a whole and not cut to 17, so the 3 from the setup
    // stays.
    QTest::newRow("long garbage") << "/Device/Count"
                                  << "17x" << 0 << "3";
    QTest::newRow("string") << "/Device/Name"
                            << "new name" << 1 << "new name";
    // 3000000000 exceeds 2147483647. Refusing it gives the same result whether long has 32 or 64
    // bits, instead of a wrapped number on one platform.
    QTest::newRow("long beyond 32 bits") << "/Device/Count"
                                         << "3000000000" << 0 << "3";
    QTest::newRow("control key") << "/Settings/NRPControlKey"
                                 << "their-key" << 0 << "own-key";
    // The missing leading slash, the double slash and the trailing one still lead to the record
    // stored below, so the refusal cannot rest on comparing the raw path text.
    QTest::newRow("password record") << "Settings//PasswordRecords/service_menu/"
                                     << "their-record" << 0 << "own-record";
    // Who reaches remote control is the device's to say, like its secrets.
    QTest::newRow("network switch") << "/Settings/NRPNetworkControl"
                                    << "true" << 0 << "false";
    QTest::newRow("listen address") << "/Settings/NRPListenAddress"
                                    << "0.0.0.0" << 0 << "127.0.0.1";
}

void TestWizardConfiguration::applyConvertsByStoredType()
{
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(int, written);
    QFETCH(QString, stored);

    // Declared before the configuration and therefore destroyed after it.
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    ConfigAccessXML config;
    bool flag = false;
    // These calls give each path a typed value, which decides how apply() converts the text: here
    // a flag of false, then a count of 3 and the name "old".
    config.getBoolDefault(nullptr, QStringLiteral("/Device/Flag"), flag);
    long count = 3;
    config.getLongDefault(nullptr, QStringLiteral("/Device/Count"), count, 0, 10, 1);
    QString name = QStringLiteral("old");
    config.getStringDefault(nullptr, QStringLiteral("/Device/Name"), name);

    // Protected settings get values of their own first, so that a refused entry shows up as an
    // unchanged value.
    config.setString(nullptr, QStringLiteral("/Settings/NRPControlKey"), QStringLiteral("own-key"));
    config.setString(nullptr, QStringLiteral("/Settings/PasswordRecords/service_menu"),
                     QStringLiteral("own-record"));
    config.setBool(nullptr, QStringLiteral("/Settings/NRPNetworkControl"), false);
    config.setString(nullptr, QStringLiteral("/Settings/NRPListenAddress"),
                     QStringLiteral("127.0.0.1"));

    // The path under test is on the list in each row. A result of 0 for the control key or the
    // listen address therefore comes from apply() itself and not from the list.
    const QSet<QString> allowed {QStringLiteral("/Device/Flag"), QStringLiteral("/Device/Count"),
                                 QStringLiteral("/Device/Name"), path};
    QCOMPARE(WizardConfiguration::apply(&config, {Entry {path, value}}, allowed), written);
    QString text;
    QCOMPARE(config.getString(nullptr, path, text), int(IConfigBase::RC_Ok));
    QCOMPARE(text, stored);

    // Not on the allow-list: nothing happens, whatever the value.
    QCOMPARE(WizardConfiguration::apply(&config, {Entry {path, value}}, {}), 0);
    // A missing configuration yields 0, even for an allowed path.
    QCOMPARE(WizardConfiguration::apply(nullptr, {Entry {path, value}}, allowed), 0);
}

// All answers of a wizard reach the file in one save, not one per answer.
void TestWizardConfiguration::applySavesOnce()
{
    // Counts the calls and passes them on to the real save, so the file is still written and can
    // be read back at the end.
    struct CountingStore : ConfigAccessXML
    {
        int save() override
        {
            ++saves;
            return ConfigAccessXML::save();
        }
        int saves = 0;
    };
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    CountingStore config;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << QStringLiteral("/Device/V%1").arg(i);
        QCOMPARE(config.setString(nullptr, paths.last(), QStringLiteral("old")),
                 int(IConfigBase::RC_Ok));
    }
    // Forgets saves made while the old values were set up; from here on only those of apply()
    // count.
    config.saves = 0;
    QList<Entry> entries;
    for (const QString &path : qAsConst(paths))
        entries << Entry {path, QStringLiteral("new")};
    QCOMPARE(
            WizardConfiguration::apply(&config, entries, QSet<QString>(paths.begin(), paths.end())),
            5);
    QCOMPARE(config.saves, 1);
    // A second instance has not seen the entries in memory, so finding "new" here shows that the
    // one save happened after the last entry was set.
    ConfigAccessXML reread;
    QString text;
    QCOMPARE(reread.getString(nullptr, paths.last(), text), int(IConfigBase::RC_Ok));
    QCOMPARE(text, QStringLiteral("new"));
}

QTEST_GUILESS_MAIN(TestWizardConfiguration)
#include "tst_wizardconfiguration.moc"
