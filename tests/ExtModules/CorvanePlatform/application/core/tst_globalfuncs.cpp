/*
 * Exercises device paths, the system name, month names, the test-equipment flag, password records
 * and the thread of the data model. The functions under test take their surroundings from global
 * state, so slots prepare it first: a TestDeviceRoot for the directory tree, and a configuration
 * store registered through setConfig(). A registered store is a local object, so
 * setConfig(nullptr) has to follow before it goes out of scope. Table-driven checks come in pairs:
 * the _data slot fills the rows, then the slot of the same name runs once per row.
 */
#include "ConfigAccessXML.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "ICoreDataModel.h"
#include "TestDeviceRoot.h"
#include "ThreadGuard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTranslator>
#include <QVariant>
#include <QtTest>

#include "ConfigStoreStub.h"

namespace {

// A configuration store holding values in memory: enough of the store's
// contract for the system name and the test-equipment flag, and a record of
// every write so that tests can tell a write from none.
class MemoryConfig : public ConfigStoreStub
{
public:
    // Keyed by the full path. The type inside the QVariant matters, because the getters compare it
    // and do not convert.
    QMap<QString, QVariant> values;
    // Marks are recorded but not enforced: the setters below write to a marked path all the same,
    // and tests just look at whether the mark was set.
    QSet<QString> readonly;
    // Counts setString(), setBool() and defaults stored by getStringDefault(). Values a test puts
    // straight into the map are not counted, so seeding leaves the counter at 0.
    int writes = 0;

    int setReadonly(IKey *, const QString &path) override
    {
        readonly.insert(path);
        return RC_Ok;
    }
    int clearReadonly(IKey *, const QString &path) override
    {
        readonly.remove(path);
        return RC_Ok;
    }
    // Touches value only on success. getStringDefault() depends on this, since the caller's
    // default must survive a failed lookup.
    int getString(IKey *, const QString &path, QString &value, const QString &) override
    {
        const auto it = values.constFind(path);
        if (it == values.constEnd())
            return RC_NotFound;
        // QVariant would turn a stored bool into "true"; the exact type check reports the mismatch
        // instead.
        if (it->type() != QVariant::String)
            return RC_NotConvertible;
        value = it->toString();
        return RC_Ok;
    }
    // On entry value holds the default. If the path is missing or holds another type, that default
    // is stored and counted as one write. With an empty store and value "tqa45", the entry becomes
    // "tqa45", writes becomes 1 and value stays as it was.
    int getStringDefault(IKey *key, const QString &path, QString &value,
                         const QString &listName) override
    {
        const int rc = getString(key, path, value, listName);
        if (rc == RC_NotFound || rc == RC_NotConvertible) {
            values.insert(path, value);
            ++writes;
        }
        // The insert above has repaired both failures, so they are reported as success and the
        // caller cannot tell a created entry from a found one.
        return rc == RC_NotFound || rc == RC_NotConvertible ? RC_Ok : rc;
    }
    // Counts a write even if the value equals the stored one. A test that expects zero writes
    // therefore shows that the caller compared before calling.
    int setString(IKey *, const QString &path, const QString &value, const QString &) override
    {
        values.insert(path, value);
        ++writes;
        return RC_Ok;
    }
    // Strict like getString(): a stored string "yes" gives RC_NotConvertible, although
    // QVariant::toBool() would make it true.
    int getBool(IKey *, const QString &path, bool &value) override
    {
        const auto it = values.constFind(path);
        if (it == values.constEnd())
            return RC_NotFound;
        if (it->type() != QVariant::Bool)
            return RC_NotConvertible;
        value = it->toBool();
        return RC_Ok;
    }
    int setBool(IKey *, const QString &path, bool value) override
    {
        values.insert(path, value);
        ++writes;
        return RC_Ok;
    }
};

// Registers a store for one test and removes it again, whatever happens.
struct ConfigRegistration
{
    MemoryConfig config;
    ConfigRegistration() { setConfig(&config); }
    // The destructor body runs before the member config is destroyed, so the global pointer is
    // cleared while the store still exists. It also runs when a failed QCOMPARE returns early from
    // the test.
    ~ConfigRegistration() { setConfig(nullptr); }
};

// The key under which the system name is stored. Tests seed and inspect it directly, so it must
// stay equal to the key that GlobalFuncs uses.
const QString kSystemNamePath = QStringLiteral("/General/SystemName");

// The least that setDataModel() can work with: the interface to register and a QObject that can
// live in a thread. dataModelObject() returns the object itself, so a test can read the model's
// thread straight from its own pointer.
class FakeDataModel : public QObject, public ICoreDataModel
{
public:
    QObject *dataModelObject() override { return this; }
    QStringList getConfigList(const QString &) const override { return QStringList(); }
};

// Translates only in the context the month names must use.
class DateTimeTranslator : public QTranslator
{
public:
    // A QTranslator without loaded data calls itself empty, and installTranslator() then returns
    // false. Overriding this lets the check of that return value in monthNames() pass.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "DateTime") == 0 && qstrcmp(sourceText, "March") == 0)
            return QStringLiteral("M\u00e4rz");
        // A null string means "no translation", which makes Qt fall back to the source text.
        return QString();
    }
};

} // namespace

// Qt Test runs the slots one after another in a single process, in the order declared here. Each
// slot therefore has to undo what it changes in the environment, the registered store, the
// translators and the data model.
class TestGlobalFuncs : public QObject
{
    Q_OBJECT

private slots:
    void applicPath_data();
    void applicPath();
    void applicPathFromEnvironment();
    void paths_data();
    void paths();
    void ensureDirectories();
    void systemNameRead_data();
    void systemNameRead();
    void systemNameCreatedWhenMissing();
    void setSystemName_data();
    void setSystemName();
    void setSystemNameWithoutStore();
    void systemNameThroughConfigFile();
    void monthNames();
    void testEquipmentMode_data();
    void testEquipmentMode();
    void passwordRecordFormat();
    void saltsAreRandomFromAlphabet();
    void colonInSaltBecomesHash();
    void checkPassword_data();
    void checkPassword();
    void wrappedLegacyRecord();
    void setDataModelRunsModelInItsThread();
};

void TestGlobalFuncs::applicPath_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<QString>("boardPath"); // empty: relative "./"
    // In this table 2 and 3 lead to a board directory. Zero, the next higher number and a negative
    // one must all give "./" instead of failing.
    QTest::newRow("temp") << 2 << QStringLiteral("/tmp");
    QTest::newRow("logfiles") << 3 << QStringLiteral("/appdata/logfiles");
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("four") << 4 << QString();
    QTest::newRow("negative") << -1 << QString();
}

void TestGlobalFuncs::applicPath()
{
    QFETCH(int, selector);
    QFETCH(QString, boardPath);
    TestDeviceRoot root;
    QVERIFY(root.isValid());
    // "./" is compared as it stands, because a relative path is not placed below the root.
    QCOMPARE(GlobalFuncs::getApplicPath(selector),
             boardPath.isEmpty() ? QStringLiteral("./") : root.path(boardPath));
}

void TestGlobalFuncs::applicPathFromEnvironment()
{
    // qgetenv() returns an empty array both for an unset and for an empty variable. This test
    // treats the two differently, so whether the variable was set is remembered separately.
    const bool had = qEnvironmentVariableIsSet("ApplicPath");
    const QByteArray previous = qgetenv("ApplicPath");

    qunsetenv("ApplicPath");
    // Without the variable, the directory of the running executable is the answer.
    QCOMPARE(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Application),
             QCoreApplication::applicationDirPath());
    qputenv("ApplicPath", "/opt/corvane");
    QCOMPARE(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Application),
             QStringLiteral("/opt/corvane"));
    // Set but empty still counts as set.
    qputenv("ApplicPath", "");
    // An empty value is passed on as an empty path; it does not bring back the executable's
    // directory.
    QCOMPARE(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Application), QString());

    if (had)
        qputenv("ApplicPath", previous);
    else
        qunsetenv("ApplicPath");
}

void TestGlobalFuncs::paths_data()
{
    QTest::addColumn<QString>("storedName"); // empty: no store registered
    // The enum travels as int, which needs no meta-type declaration for a test column; paths()
    // casts it back.
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("defaultName");
    // When true, paths() creates /USB/<storedName>/updates before it asks for the path.
    QTest::addColumn<bool>("createNamedUpdates");
    QTest::addColumn<QString>("expected");

    // Without a store there is no name to read, so "tqa45" is used even though defaultName is
    // false.
    QTest::newRow("no store, reports")
            << QString() << int(GlobalFuncs::PT_Reports) << false << false << "/USB/tqa45/reports";
    QTest::newRow("reports") << "ABC" << int(GlobalFuncs::PT_Reports) << false << false
                             << "/USB/ABC/reports";
    // defaultName overrides the stored name: "ABC" is registered, yet the path goes through tqa45.
    QTest::newRow("reports, default name")
            << "ABC" << int(GlobalFuncs::PT_Reports) << true << false << "/USB/tqa45/reports";
    QTest::newRow("logfiles") << "ABC" << int(GlobalFuncs::PT_Logfiles) << false << false
                              << "/USB/ABC/logfiles";
    QTest::newRow("screenshots") << "ABC" << int(GlobalFuncs::PT_Screenshots) << false << false
                                 << "/USB/ABC/screenshots";
    QTest::newRow("measurements") << "ABC" << int(GlobalFuncs::PT_Measurements) << false << false
                                  << "/USB/ABC/measurements";
    QTest::newRow("system dir") << "ABC" << int(GlobalFuncs::PT_SystemDir) << false << false
                                << "/USB/ABC";
    // The card and configuration paths contain no system name, so the rows with and without
    // defaultName expect the same result.
    QTest::newRow("mmc") << "ABC" << int(GlobalFuncs::PT_MmcMeasurements) << false << false
                         << "/mnt/mmc/measurements";
    QTest::newRow("mmc, default name") << "ABC" << int(GlobalFuncs::PT_MmcMeasurements) << true
                                       << false << "/mnt/mmc/measurements";
    QTest::newRow("config") << "ABC" << int(GlobalFuncs::PT_Config) << false << false
                            << "/appdata/config";
    QTest::newRow("config, default name")
            << "ABC" << int(GlobalFuncs::PT_Config) << true << false << "/appdata/config";
    // The updates path depends on what exists on the stick. With "ABC" stored and no
    // /USB/ABC/updates the answer is /USB/tqa45/updates; once the named directory exists it is
    // chosen. In the last row defaultName wins although the named directory is there.
    QTest::newRow("updates missing falls back")
            << "ABC" << int(GlobalFuncs::PT_Updates) << false << false << "/USB/tqa45/updates";
    QTest::newRow("updates present")
            << "ABC" << int(GlobalFuncs::PT_Updates) << false << true << "/USB/ABC/updates";
    QTest::newRow("updates, default name")
            << "ABC" << int(GlobalFuncs::PT_Updates) << true << true << "/USB/tqa45/updates";
}

void TestGlobalFuncs::paths()
{
    QFETCH(QString, storedName);
    QFETCH(int, path);
    QFETCH(bool, defaultName);
    QFETCH(bool, createNamedUpdates);
    QFETCH(QString, expected);

    TestDeviceRoot root;
    QVERIFY(root.isValid());
    MemoryConfig config;
    config.values.insert(kSystemNamePath, storedName);
    // An empty name stands for "no store", so the entry inserted above is then never seen by
    // getPath().
    if (!storedName.isEmpty())
        setConfig(&config);
    if (createNamedUpdates)
        QVERIFY(root.mkdir(QStringLiteral("/USB/") + storedName + QStringLiteral("/updates")));

    const QString result = GlobalFuncs::getPath(static_cast<GlobalFuncs::Path>(path), defaultName);
    // The store is unregistered before the comparison, because a failing QCOMPARE returns at once
    // and would leave the global pointing at a destroyed local.
    setConfig(nullptr);
    QCOMPARE(result, root.path(expected));
    // Asking never creates anything on the stick.
    QCOMPARE(QFileInfo::exists(result), createNamedUpdates && !defaultName);
}

void TestGlobalFuncs::ensureDirectories()
{
    TestDeviceRoot root;
    QVERIFY(root.isValid());
    QVERIFY(GlobalFuncs::ensureDirectories());
    // The directory name doubles as the failure message, so the log shows which one is missing.
    for (const char *dir : {"/appdata", "/appdata/config", "/USB"})
        QVERIFY2(QFileInfo(root.path(QString::fromLatin1(dir))).isDir(), dir);
    // A second call on existing directories is harmless.
    QVERIFY(GlobalFuncs::ensureDirectories());
}

void TestGlobalFuncs::systemNameRead_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    // Accepted names consist of ASCII letters, digits, "-" and "_", up to 32 characters. The other
    // rows break one of these rules or are empty, and the whole name is then replaced by "tqa45",
    // not repaired.
    QTest::newRow("plain") << QVariant(QStringLiteral("ABC")) << "ABC";
    QTest::newRow("allowed punctuation") << QVariant(QStringLiteral("Dev-01_b")) << "Dev-01_b";
    QTest::newRow("32 characters")
            << QVariant(QString(32, QLatin1Char('x'))) << QString(32, QLatin1Char('x'));
    QTest::newRow("33 characters") << QVariant(QString(33, QLatin1Char('x'))) << "tqa45";
    QTest::newRow("parent") << QVariant(QStringLiteral("..")) << "tqa45";
    QTest::newRow("dot") << QVariant(QStringLiteral("a.b")) << "tqa45";
    QTest::newRow("escape") << QVariant(QStringLiteral("../../etc")) << "tqa45";
    QTest::newRow("slash") << QVariant(QStringLiteral("a/b")) << "tqa45";
    QTest::newRow("backslash") << QVariant(QStringLiteral("a\\b")) << "tqa45";
    QTest::newRow("blank") << QVariant(QStringLiteral("a b")) << "tqa45";
    QTest::newRow("control") << QVariant(QStringLiteral("ab\x01")) << "tqa45";
    QTest::newRow("umlaut") << QVariant(QStringLiteral("\u00c4BC")) << "tqa45";
    QTest::newRow("empty") << QVariant(QString()) << "tqa45";
}

void TestGlobalFuncs::systemNameRead()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    TestDeviceRoot root;
    ConfigRegistration reg;
    // Seeded past setSystemName(), so nothing has cleaned the value and the check on reading has
    // to do the work alone.
    reg.config.values.insert(kSystemNamePath, stored);

    // The next check takes the parent of the reports directory: for "ABC" that is /USB/ABC below
    // the root, for "../../etc" it is /USB/tqa45.
    QCOMPARE(GlobalFuncs::getSystemName(), expected);
    // Whatever is stored, the stick directories stay below the stick base.
    QCOMPARE(QFileInfo(GlobalFuncs::getPath(GlobalFuncs::PT_Reports)).absolutePath(),
             root.path(QStringLiteral("/USB/")) + expected);
}

void TestGlobalFuncs::systemNameCreatedWhenMissing()
{
    QCOMPARE(GlobalFuncs::getSystemName(), QStringLiteral("tqa45")); // no store

    ConfigRegistration reg;
    // Reading is not free of side effects: with a store registered but no entry, the default is
    // returned and also stored, in exactly one write.
    QCOMPARE(GlobalFuncs::getSystemName(), QStringLiteral("tqa45"));
    QCOMPARE(reg.config.values.value(kSystemNamePath).toString(), QStringLiteral("tqa45"));
    QCOMPARE(reg.config.writes, 1);
}

void TestGlobalFuncs::setSystemName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("storedBefore");
    QTest::addColumn<QString>("cleaned");
    // False where the cleaned name equals the stored one, so that no write is expected.
    QTest::addColumn<bool>("written");

    // Cleaning comes in two steps. Blanks, tabs, line breaks, slashes and backslashes are dropped
    // first, so " A/B\C d " becomes "ABCd". What is left must be a valid name, otherwise all of it
    // is replaced by "tqa45".
    QTest::newRow("cleaned") << QStringLiteral(" A/B\\C d ") << "XYZ"
                             << "ABCd" << true;
    QTest::newRow("tabs and line feeds") << QStringLiteral("\tAB\nC\r") << "XYZ"
                                         << "ABC" << true;
    QTest::newRow("blanks only") << QStringLiteral("   ") << "XYZ"
                                 << "tqa45" << true;
    QTest::newRow("dots") << QStringLiteral("..") << "XYZ"
                          << "tqa45" << true;
    // The dot is not dropped like a slash: the result is "tqa45" and not "mydev".
    QTest::newRow("dot inside") << QStringLiteral("my.dev") << "XYZ"
                                << "tqa45" << true;
    QTest::newRow("control character") << QStringLiteral("AB\x07") << "XYZ"
                                       << "tqa45" << true;
    QTest::newRow("too long") << QString(33, QLatin1Char('a')) << "XYZ"
                              << "tqa45" << true;
    QTest::newRow("longest") << QString(32, QLatin1Char('a')) << "XYZ"
                             << QString(32, QLatin1Char('a')) << true;
    QTest::newRow("unchanged") << QStringLiteral("XYZ") << "XYZ"
                               << "XYZ" << false;
    // The comparison with the stored name uses the cleaned form: " X/YZ" turns into "XYZ", which
    // is already there.
    QTest::newRow("unchanged after cleaning") << QStringLiteral(" X/YZ") << "XYZ"
                                              << "XYZ" << false;
    // "a.b" is replaced by "tqa45", which is what the store already holds, so again nothing is
    // written.
    QTest::newRow("invalid keeps default") << QStringLiteral("a.b") << "tqa45"
                                           << "tqa45" << false;
}

void TestGlobalFuncs::setSystemName()
{
    QFETCH(QString, input);
    QFETCH(QString, storedBefore);
    QFETCH(QString, cleaned);
    QFETCH(bool, written);

    ConfigRegistration reg;
    reg.config.values.insert(kSystemNamePath, storedBefore);

    QString name = input;
    GlobalFuncs::setSystemName(name);
    // The argument is changed in place, so the caller sees the name that was really taken.
    QCOMPARE(name, cleaned);
    QCOMPARE(reg.config.values.value(kSystemNamePath).toString(), cleaned);
    QCOMPARE(reg.config.writes, written ? 1 : 0);
    // The path is marked read-only together with the write; an unchanged name leaves the mark
    // alone.
    QCOMPARE(reg.config.readonly.contains(kSystemNamePath), written);
}

void TestGlobalFuncs::setSystemNameWithoutStore()
{
    QVERIFY(!hasConfig());
    QString name = QStringLiteral(" A B/");
    GlobalFuncs::setSystemName(name);
    // Cleaning does not depend on a store: the caller still gets the usable name, although it is
    // saved nowhere.
    QCOMPARE(name, QStringLiteral("AB"));
}

void TestGlobalFuncs::systemNameThroughConfigFile()
{
    TestDeviceRoot root;
    QVERIFY(root.isValid());
    GlobalFuncs::ensureDirectories();
    {
        // The inner block ends this store's life before the second one is created, so the name can
        // reach the second store only through the file.
        ConfigAccessXML store;
        setConfig(&store);
        QString name = QStringLiteral(" Dev 7/");
        GlobalFuncs::setSystemName(name);
        setConfig(nullptr);
        QCOMPARE(name, QStringLiteral("Dev7"));
    }
    // A store loaded afresh from the file finds the name.
    ConfigAccessXML reloaded;
    setConfig(&reloaded);
    // Results are gathered while the store is registered and compared after it is unregistered, so
    // a failed comparison cannot skip that step.
    const QString stored = GlobalFuncs::getSystemName();
    // A value edited by hand into something that leaves the stick is ignored.
    reloaded.setString(nullptr, kSystemNamePath, QStringLiteral("../../etc"));
    // The text went in through the store's own setString(), past the cleaning in setSystemName(),
    // so it has to be caught on reading.
    const QString edited = GlobalFuncs::getSystemName();
    const QString reports = GlobalFuncs::getPath(GlobalFuncs::PT_Reports);
    setConfig(nullptr);
    QCOMPARE(stored, QStringLiteral("Dev7"));
    QCOMPARE(edited, QStringLiteral("tqa45"));
    QCOMPARE(reports, root.path(QStringLiteral("/USB/tqa45/reports")));
}

void TestGlobalFuncs::monthNames()
{
    // Months count from 0 to 11. An index outside that range gives an empty string.
    QCOMPARE(GlobalFuncs::getMonthName(0), QStringLiteral("January"));
    QCOMPARE(GlobalFuncs::getMonthName(11), QStringLiteral("December"));
    QCOMPARE(GlobalFuncs::getMonthName(12), QString());
    QCOMPARE(GlobalFuncs::getMonthName(-1), QString());

    DateTimeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Index 2 is March, the one name the translator knows. Both names are fetched first and
    // compared after the translator is removed, so a failed check cannot leave it installed.
    const QString march = GlobalFuncs::getMonthName(2);
    const QString april = GlobalFuncs::getMonthName(3);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(march, QStringLiteral("M\u00e4rz"));
    QCOMPARE(april, QStringLiteral("April"));
}

void TestGlobalFuncs::testEquipmentMode_data()
{
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<QVariant>("stored"); // invalid: no value
    QTest::addColumn<bool>("expected");

    QTest::newRow("no store") << false << QVariant() << false;
    QTest::newRow("missing") << true << QVariant() << false;
    QTest::newRow("on") << true << QVariant(true) << true;
    QTest::newRow("off") << true << QVariant(false) << false;
    // The store answers RC_NotConvertible for this string, and any failed read has to leave the
    // mode off.
    QTest::newRow("not a flag") << true << QVariant(QStringLiteral("yes")) << false;
}

void TestGlobalFuncs::testEquipmentMode()
{
    QFETCH(bool, withStore);
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);

    MemoryConfig config;
    // An invalid QVariant stands for a missing entry, so the path is left out and the store
    // answers RC_NotFound.
    if (stored.isValid())
        config.values.insert(QStringLiteral("/Software/TestEquipmentMode/Enabled"), stored);
    if (withStore)
        setConfig(&config);
    const bool result = GlobalFuncs::isTestEquipmentMode();
    setConfig(nullptr);
    QCOMPARE(result, expected);
}

void TestGlobalFuncs::passwordRecordFormat()
{
    // PBKDF2-HMAC-SHA256, 16000 rounds, of "secret" with the salt "abc",
    // computed independently (Python's hashlib.pbkdf2_hmac).
    QCOMPARE(
            GlobalFuncs::makePasswordRecord(QStringLiteral("secret"), QStringLiteral("abc")),
            QStringLiteral("abc:4d29a70392daee6b56543ceaba4dfe66b9ce5a0ea52129ae0b071f8e9bbfb997"));
    // The password is derived from as UTF-8.
    QCOMPARE(GlobalFuncs::makePasswordRecord(QStringLiteral("p\u00e4ssw\u00f6rd\u20ac"),
                                             QStringLiteral("Salt0123456789ab")),
             QStringLiteral("Salt0123456789ab:"
                            "7d1e4ea28282935fc88e3c57ceff1ab89b0ea2a0ed3b024fba2a02118e434751"));
    // The round count is not part of the record, which holds just salt and hash. Another count
    // would derive another key, so records already stored would no longer match their passwords.
    QCOMPARE(GlobalFuncs::PasswordIterations, 16000);

    // The older form: SHA-1 of "abc:secret", computed independently.
    const QString legacy =
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("secret"), QStringLiteral("abc"));
    QCOMPARE(legacy, QStringLiteral("abc:2caf0b982aabed7e83a8995de852f48d7311bc8b"));
    // In UTF-8 the two umlauts take two bytes each and the euro sign three, so a conversion to
    // another encoding would change this hash.
    QCOMPARE(GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("p\u00e4ssw\u00f6rd\u20ac"),
                                                   QStringLiteral("Salt0123456789ab")),
             QStringLiteral("Salt0123456789ab:aa5fcfd080c970d4740c6d18c88ff4e8b4f52009"));
    // Both forms read "salt:hex digits". They differ in the length of the hash: 40 digits for
    // SHA-1, 64 for the SHA-256 derivation.
    QVERIFY(GlobalFuncs::isLegacyPasswordRecord(legacy));
    QVERIFY(!GlobalFuncs::isLegacyPasswordRecord(
            GlobalFuncs::makePasswordRecord(QStringLiteral("secret"), QStringLiteral("abc"))));
}

void TestGlobalFuncs::saltsAreRandomFromAlphabet()
{
    // \A and \z anchor at the very ends; "$" would also accept a line feed after the last
    // character.
    static const QRegularExpression saltForm(QStringLiteral("\\A[a-zA-Z0-9]{16}\\z"));
    static const QRegularExpression recordForm(
            QStringLiteral("\\A([a-zA-Z0-9]{16}):([0-9a-f]{64})\\z"));
    QSet<QString> salts;
    // With 62 possible characters in 16 places a repeat among 50 salts is practically excluded, so
    // the set must end up with 50 entries.
    for (int i = 0; i < 50; ++i) {
        const QString salt = GlobalFuncs::generateSalt();
        QVERIFY2(saltForm.match(salt).hasMatch(), qPrintable(salt));
        salts.insert(salt);
    }
    QCOMPARE(salts.size(), 50);

    const QString record = GlobalFuncs::makePasswordRecord(QStringLiteral("pw"));
    const QRegularExpressionMatch match = recordForm.match(record);
    QVERIFY(match.hasMatch());
    // The salt taken from the record reproduces the whole record, so nothing besides the password
    // and the record is needed to check one.
    QCOMPARE(GlobalFuncs::makePasswordRecord(QStringLiteral("pw"), match.captured(1)), record);
    QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("pw"), record));
    QVERIFY(!GlobalFuncs::checkPassword(QStringLiteral("pW"), record));
}

void TestGlobalFuncs::colonInSaltBecomesHash()
{
    const QString record =
            GlobalFuncs::makePasswordRecord(QStringLiteral("1234"), QStringLiteral("a:b"));
    // The colon separates salt and hash, so one inside the salt would make the record ambiguous.
    // The key has to be derived with the replaced salt "a#b" as well, because that is the salt
    // checkPassword() finds in the record.
    QVERIFY(record.startsWith(QStringLiteral("a#b:")));
    QCOMPARE(record.count(QLatin1Char(':')), 1);
    QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("1234"), record));
}

void TestGlobalFuncs::checkPassword_data()
{
    const QString good =
            GlobalFuncs::makePasswordRecord(QStringLiteral("secret"), QStringLiteral("abc"));
    // Skips the four characters of "abc:" and leaves the 64 hex digits for building damaged
    // records.
    const QString hash = good.mid(4);

    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("expected");

    QTest::newRow("match") << "secret" << good << true;
    QTest::newRow("wrong password") << "secreT" << good << false;
    QTest::newRow("empty password") << "" << good << false;
    QTest::newRow("empty record") << "secret" << QString() << false;
    // The next rows damage the form of the record while keeping the right digits: no separator,
    // one too many, no salt. Each must be refused even though the password is correct.
    QTest::newRow("no colon") << "secret" << (QStringLiteral("abc") + hash) << false;
    QTest::newRow("two colons") << "secret" << (QStringLiteral("a:bc:") + hash) << false;
    QTest::newRow("empty salt") << "secret" << (QStringLiteral(":") + hash) << false;
    // Upper-case digits would stand for the same bytes, but records are written in lower case and
    // only that spelling is accepted.
    QTest::newRow("upper-case hash")
            << "secret" << (QStringLiteral("abc:") + hash.toUpper()) << false;
    QTest::newRow("trailing line feed") << "secret" << (good + QLatin1Char('\n')) << false;
    QTest::newRow("short hash") << "secret" << good.left(good.size() - 1) << false;
    // The form is valid here; the check fails because salt "abd" leads to a different key than the
    // one recorded.
    QTest::newRow("other salt") << "secret" << (QStringLiteral("abd:") + hash) << false;

    // Records of the older form still open (once: their holder stores them
    // anew); a hash of neither length does not.
    const QString legacy =
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("secret"), QStringLiteral("abc"));
    QTest::newRow("older form") << "secret" << legacy << true;
    QTest::newRow("older form, wrong password") << "secreT" << legacy << false;
    QTest::newRow("older form, upper-case hash")
            << "secret" << (QStringLiteral("abc:") + legacy.mid(4).toUpper()) << false;
    // Two digits fewer leave 38, which fits neither the older form nor the current one.
    QTest::newRow("older hash cut") << "secret" << legacy.left(legacy.size() - 2) << false;

    // The older record wrapped by the key derivation opens with its password.
    const QString wrapped = GlobalFuncs::wrapLegacyPasswordRecord(legacy, QStringLiteral("outer"));
    QTest::newRow("wrapped older form") << "secret" << wrapped << true;
    QTest::newRow("wrapped, wrong password") << "secreT" << wrapped << false;
    // Including the dot in the pattern limits the change to the outer salt. The older digits still
    // come out right, but the derivation over them does not.
    QTest::newRow("wrapped, other outer salt")
            << "secret"
            << QString(wrapped).replace(QStringLiteral("outer."), QStringLiteral("outex."))
            << false;
    // Here the inner salt changes, so the SHA-1 digits computed from the password already differ
    // before the derivation starts.
    QTest::newRow("wrapped, other older salt")
            << "secret"
            << QString(wrapped).replace(QStringLiteral(".abc:"), QStringLiteral(".abd:")) << false;
}

// Golden value made with Python: hashlib.pbkdf2_hmac("sha256",
// b"2caf0b982aabed7e83a8995de852f48d7311bc8b", b"outer", 16000).hex(), the
// digits of the older record "abc:2caf..." (password "secret") as the secret.
void TestGlobalFuncs::wrappedLegacyRecord()
{
    const QString legacy =
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("secret"), QStringLiteral("abc"));
    const QString wrapped = GlobalFuncs::wrapLegacyPasswordRecord(legacy, QStringLiteral("outer"));
    // The record reads "outer salt.older salt:64 digits". Both salts must be kept: a check first
    // forms the SHA-1 digits of "abc:secret" and then derives the key from those digits with
    // "outer".
    QCOMPARE(wrapped, QStringLiteral("outer.abc:429dadebccab876c4e08b2201a39520f3f3a3150d2929fe5b9"
                                     "322f781c979f49"));
    QVERIFY(GlobalFuncs::isWrappedPasswordRecord(wrapped));
    QVERIFY(!GlobalFuncs::isLegacyPasswordRecord(wrapped));
    QVERIFY(!GlobalFuncs::isWrappedPasswordRecord(legacy));
    // The dot divides the two salts of a wrapped record, so a plain record made with the salt
    // "a.b" must not be taken for one.
    QVERIFY(!GlobalFuncs::isWrappedPasswordRecord(GlobalFuncs::makePasswordRecord(
            QStringLiteral("secret"),
            QStringLiteral("a.b")))); // "." is no salt of the current form
    // Works from the two records alone, without the password: the older digits are what was
    // wrapped, so they can be derived again with the outer salt. The second record shares the salt
    // "abc" but comes from another password and must not match.
    QVERIFY(GlobalFuncs::wrapsLegacyPasswordRecord(wrapped, legacy));
    QVERIFY(!GlobalFuncs::wrapsLegacyPasswordRecord(
            wrapped,
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("other"), QStringLiteral("abc"))));
    // Only the older form is wrapped; a new salt each time when none is given.
    QVERIFY(GlobalFuncs::wrapLegacyPasswordRecord(wrapped).isEmpty());
    const QString fresh = GlobalFuncs::wrapLegacyPasswordRecord(legacy);
    QVERIFY(fresh != GlobalFuncs::wrapLegacyPasswordRecord(legacy));
    QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("secret"), fresh));
}

void TestGlobalFuncs::checkPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, record);
    QFETCH(bool, expected);
    QCOMPARE(GlobalFuncs::checkPassword(password, record), expected);
}

void TestGlobalFuncs::setDataModelRunsModelInItsThread()
{
    // The models have no parent, since Qt refuses to move a QObject with a parent to another
    // thread. The test owns them and deletes them at the end.
    auto *first = new FakeDataModel;
    auto *second = new FakeDataModel;

    GlobalFuncs::setDataModel(first);
    QCOMPARE(getCoreDataModel(), static_cast<ICoreDataModel *>(first));
    // QPointer becomes null when the guard is destroyed, so its end can be observed later without
    // touching a dead object.
    QPointer<QObject> firstGuard = getDataModelThreadGuard();
    QVERIFY(firstGuard);
    QCOMPARE(firstGuard->property("threadName").toString(), QStringLiteral("DMThread"));
    QThread *firstThread = first->thread();
    QVERIFY(firstThread != QThread::currentThread());
    QCOMPARE(firstThread->objectName(), QStringLiteral("DMThread"));
    // The thread object is a child of the model. It therefore outlives the running thread, which
    // allows firstThread to be asked for isFinished() after the model has been replaced.
    QCOMPARE(firstThread->parent(), static_cast<QObject *>(first));
    QTRY_VERIFY(firstThread->isRunning());

    // The model's events are now delivered in its own thread.
    std::atomic<QThread *> ranIn {nullptr};
    // A queued call runs in the event loop of the receiver's thread, so this shows that the loop
    // is really turning there and not just that the model was assigned to the thread. The target
    // is atomic because it is written there and polled here.
    QMetaObject::invokeMethod(
            first, [&ranIn] { ranIn = QThread::currentThread(); }, Qt::QueuedConnection);
    QTRY_COMPARE(ranIn.load(), firstThread);

    // A second model ends the first one's thread and guard, not the model.
    // Its thread has ended by the time the call returns.
    GlobalFuncs::setDataModel(second);
    QCOMPARE(getCoreDataModel(), static_cast<ICoreDataModel *>(second));
    // Checked without polling on purpose: setDataModel() has to wait for the old thread before it
    // returns.
    QVERIFY(firstThread->isFinished());
    // The guard may disappear a little later than the thread, so this check polls and lets events
    // be processed meanwhile.
    QTRY_VERIFY(firstGuard.isNull());
    QObject *secondGuard = getDataModelThreadGuard();
    QVERIFY(secondGuard);
    QVERIFY(secondGuard != firstGuard.data());
    QThread *secondThread = second->thread();
    QVERIFY(secondThread != firstThread);
    QTRY_VERIFY(secondThread->isRunning());

    // Clearing the registration ends the second thread the same way.
    GlobalFuncs::setDataModel(nullptr);
    QVERIFY(!hasDataModel());
    QVERIFY(!getDataModelThreadGuard());
    QVERIFY(secondThread->isFinished());

    // Both threads have finished by now. Deleting a QObject from here while its own thread could
    // still deliver events to it would not be allowed.
    delete first;
    delete second;
}

// Provides a QCoreApplication without a GUI, which applicationDirPath(), the translator and the
// event processing inside QTRY_VERIFY rely on.
QTEST_GUILESS_MAIN(TestGlobalFuncs)
#include "tst_globalfuncs.moc"
