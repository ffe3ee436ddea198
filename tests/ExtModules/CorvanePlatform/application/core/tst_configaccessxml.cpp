/*
 * Runs the XML configuration store against real files below a device root that init() makes anew
 * for each test and data row. A typical test writes or damages the live file, builds a store
 * (whose constructor loads it), calls the store, then compares return codes, the bytes on disk and
 * what a second store reads back. The tests share the root, the application name that decides the
 * file name, and the process-wide logging controller, so a test that changes one of these has to
 * put it back. Expected warnings must be registered before the store is built, because loading is
 * what prints them.
 */
#include "ConfigAccessXML.h"
#include "ConfigKeyXML.h"
#include "DeviceSecrets.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "TestDeviceRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Paths in this file are device paths; m_root->path() turns them into real ones below the current
// root. Passing a constant like this straight to QFile or QDir would reach the host's own file
// system instead.
const QString kConfigDir = QStringLiteral("/appdata/config");
// The base name has to match the application name set in initTestCase(), since the store derives
// its file from that name: reload() switches the name to OTHER and gets OTHER.cfg.xml.
const QString kConfigFile = QStringLiteral("/appdata/config/TQA45.cfg.xml");

// Attribute order inside a start tag carries no meaning in the file (the DOM
// keeps attributes in a hash), so golden comparisons sort each start tag's
// attributes; indentation, line breaks, texts and entities stay exact.
QString canonicalLine(const QString &line)
{
    // Capture groups: 1 the indentation, 2 the tag name, 3 the attributes with their leading
    // blanks, 4 the optional slash, 5 the rest of the line. A tag name must begin with a letter or
    // underscore, so closing tags, comments, the doctype and the XML declaration do not match and
    // are compared exactly as written, the declaration's single quotes included.
    static const QRegularExpression startTag(
            QStringLiteral(R"(^(\s*)<([A-Za-z_][\w.-]*)((?:\s+[\w.:-]+="[^"]*")*)(/?)>(.*)$)"));
    // Applied to group 3 only, so quoted text behind the start tag can't be taken for an
    // attribute.
    static const QRegularExpression attribute(QStringLiteral(R"re([\w.:-]+="[^"]*")re"));
    const QRegularExpressionMatch tag = startTag.match(line);
    // A start tag that breaks over several lines does not match either and stays as it is, because
    // the input is one line at a time.
    if (!tag.hasMatch())
        return line;
    QStringList attributes;
    QRegularExpressionMatchIterator it = attribute.globalMatch(tag.captured(3));
    while (it.hasNext())
        attributes.append(it.next().captured(0));
    // Sorts whole name="value" strings. The order itself is of no importance as long as the
    // expected and the actual side both go through this function.
    attributes.sort();
    // Puts the line together again with one space between attributes, so spacing inside the tag is
    // evened out too. For example, two blanks, then value with type="long" name="n" and the text
    // 5, comes out with name before type and the indentation and text unchanged.
    return tag.captured(1) + QLatin1Char('<') + tag.captured(2) +
           (attributes.isEmpty() ? QString()
                                 : QLatin1Char(' ') + attributes.join(QLatin1Char(' '))) +
           tag.captured(4) + QLatin1Char('>') + tag.captured(5);
}

// Splits at line feeds only. A carriage return stays in its line, and a final line feed yields one
// empty last element, so a missing or an extra line end at the end of the file shows up as a
// different list length.
QStringList canonicalLines(const QByteArray &utf8)
{
    QStringList lines = QString::fromUtf8(utf8).split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = canonicalLine(line);
    return lines;
}

// A parse failure only prints a warning and does not fail the test by itself. The caller's
// comparisons on the returned elements have to do that, so a result of this function shouldn't go
// unchecked.
QDomDocument parseFile(const QByteArray &content)
{
    QDomDocument document;
    if (!document.setContent(content))
        qWarning("file does not parse");
    return document;
}

// The service log of the store's loads while it lives: the entries that the
// service technician reads on the device.
class ServiceLog
{
public:
    // The order matters: the record type is registered before the spy that has to store it in a
    // QVariant, and the controller is made the global one last, when the spy already listens, so
    // no entry passes unrecorded. That is also why the spy sits behind a pointer: as a plain
    // member it would be built before this body runs.
    ServiceLog()
    {
        registerLoggingDataMetaType();
        m_spy = std::make_unique<QSignalSpy>(&m_ctrl, &LoggingCtrl::logServiceData);
        setLoggingCtrl(&m_ctrl);
    }
    // Takes the global pointer back before the controller member is destroyed, so that code
    // logging afterwards does not reach a dead object. An instance therefore also ends any
    // controller that was set before it.
    ~ServiceLog() { setLoggingCtrl(nullptr); }
    // Returns the recorded messages that contain the fragment, in the order they were emitted. The
    // match is case-sensitive, and an entry emitted twice is returned twice, which the tests on
    // rows written once depend on.
    QStringList entries(const QString &fragment) const
    {
        QStringList found;
        // The spy is itself a list of argument lists; qAsConst keeps the loop from detaching, that
        // is copying, that list.
        for (const QList<QVariant> &record : qAsConst(*m_spy)) {
            const QString text = record.at(0).value<LoggingData>().message;
            if (text.contains(fragment))
                found << text;
        }
        return found;
    }
    // Forgets what was recorded and keeps listening. cardCopyOfEarlierVersions() uses this to
    // judge its two starts separately.
    void clear() { m_spy->clear(); }

private:
    // Declared before the spy, and so destroyed after it: the spy is gone before the object it
    // listens to.
    LoggingCtrl m_ctrl;
    std::unique_ptr<QSignalSpy> m_spy;
};

} // namespace

// Qt Test runs the private slots in the order declared here and calls init() and cleanup() around
// each of them. A slot whose name ends in _data is not a test: it fills the table for the slot of
// the same name, which then runs once per row, with a new root each time. The ordinary private
// methods below the slots are helpers and are not run.
class TestConfigAccessXML : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithoutFile();
    void newDocumentLayout();
    void existingFileLayout();
    void foreignEncodingWrittenAsUtf8();
    void savedLayoutIsUnchanged();
    void typedRoundTrip();
    void unstorableTextRefused_data();
    void unstorableTextRefused();
    void pathForms_data();
    void pathForms();
    void boolDefault();
    void stringAndLongDefault();
    void doubleDefault();
    void listNameStep();
    void readonlyFlags();
    void migrate();
    void migrateKeepsPresetWhenOldUnreadable();
    void deleteKey();
    void valueType();
    void lastErrorText();
    void saveToMissingDirectory();
    void failedWriteKeepsOldFile();
    void unreadableFileKeptAside();
    void unreadableContentKeptAside_data();
    void unreadableContentKeptAside();
    void unopenableFileNeverReplaced();
    void interruptedSaveLeftoversRemoved();
    void setAsideFileRestored();
    void unreadableAtStartCountsAsNone_data();
    void unreadableAtStartCountsAsNone();
    void secretsSurviveWhateverReplacesTheFile_data();
    void secretsSurviveWhateverReplacesTheFile();
    void controlKeyState_data();
    void controlKeyState();
    void cardCopyOfEarlierVersions_data();
    void cardCopyOfEarlierVersions();
    void nestingLimitedOnCreation();
    void notANumber();
    void unchangedSetDoesNotSave();
    void saveGroupSavesOnce();
    void lookupsFollowChangesToTheTree();
    void reload();
    void warningLine();
    void instanceIsShared();
    void concurrentUse();

private:
    std::unique_ptr<ConfigAccessXML> makeStore();
    // Reads the disk at each call and keeps nothing, so two calls around an operation tell whether
    // that operation wrote the file.
    QByteArray configFile() const { return m_root->readFile(kConfigFile); }

    // Valid from init() to cleanup(). Stores are locals of the tests and are gone before the root
    // is released.
    std::unique_ptr<TestDeviceRoot> m_root;
};

// Runs once, before the first init(). The name holds for the whole process, so reload(), the one
// test that changes it, has to set it back.
void TestConfigAccessXML::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
}

// A failing check here makes Qt Test skip the test function instead of running it on a half-made
// root. The configuration directory is part of the set-up because a store does not create it when
// it saves: saveToMissingDirectory() expects RC_NotWritable without it.
void TestConfigAccessXML::init()
{
    m_root = std::make_unique<TestDeviceRoot>();
    QVERIFY(m_root->isValid());
    QVERIFY(m_root->mkdir(kConfigDir));
}

// Runs after a failed test as well. A failed QVERIFY or QCOMPARE returns from the test at once and
// jumps over any reset at its end, so the global logging pointer is cleared here whatever
// happened; unopenableFileNeverReplaced() depends on this even when it passes.
void TestConfigAccessXML::cleanup()
{
    setLoggingCtrl(nullptr);
    m_root.reset();
}

// Builds a store and hands it to the caller. It allows for the one warning a missing file causes;
// a test that starts with a damaged file must register its own expected message, since this looks
// only at whether the file exists.
std::unique_ptr<ConfigAccessXML> TestConfigAccessXML::makeStore()
{
    // The condition is needed because Qt Test fails a test when a message registered with
    // ignoreMessage never arrives. Registering it for an existing, readable file would break tests
    // that are otherwise fine.
    if (!m_root->exists(kConfigFile))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                                   "^Configuration <.*> loading failed")));
    return std::make_unique<ConfigAccessXML>();
}

// A first start with no file at all: the store reports the failure but stays usable on an empty
// document of its own, and reading from it leaves nothing on disk.
void TestConfigAccessXML::startsWithoutFile()
{
    const QString file = m_root->path(kConfigFile);
    // The same sentence is expected twice, quoted inside the printed warning and alone as the text
    // of lastError(), so it is built once with the real path.
    const QString notFound = QStringLiteral("File \"%1\" not found.").arg(file);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Configuration <%1> loading failed: \"%2\"")
                                            .arg(file, notFound)));
    ConfigAccessXML store;
    QVERIFY(!store.isLoaded());
    QCOMPARE(store.fileName(), file);
    QString text;
    // lastError() returns the code of the last recorded result and fills the text through the
    // pointer; other tests pass null when they need the code only.
    QCOMPARE(store.lastError(&text), IConfigBase::RC_NotReadable);
    QCOMPARE(text, notFound);

    // The document made for a missing file already has its doctype and root element, so the first
    // set has somewhere to put its key.
    QCOMPARE(store.document()->doctype().name(), QStringLiteral("XML-Configuration"));
    QCOMPARE(store.document()->documentElement().tagName(), QStringLiteral("config"));
    QString value;
    QCOMPARE(store.getString(nullptr, QStringLiteral("/General/SystemName"), value),
             IConfigBase::RC_NotFound);
    // Operations that do not save leave the disk alone.
    QCOMPARE(store.setReadonly(nullptr, QStringLiteral("/General/SystemName")), IConfigBase::RC_Ok);
    QVERIFY(!m_root->exists(kConfigFile));
    // The start tells the operator (ApplicationBase) that it runs on defaults.
    QVERIFY(store.startedWithoutFile());
    // A further failed load() does not alter what is remembered about the start.
    QVERIFY(store.load() == false);
    QVERIFY(store.startedWithoutFile());
}

// Builds a file from nothing through the store's setters and compares it with a golden text. Keys
// come out in the order in which they were first set, and a path such as /General/SystemName
// becomes a key element with a value element inside.
void TestConfigAccessXML::newDocumentLayout()
{
    auto store = makeStore();
    QCOMPARE(store->setString(nullptr, QStringLiteral("/General/SystemName"),
                              QStringLiteral("Prüfplatz <1 & 2")),
             0);
    // Does not save by itself. The flag gets into the file with the next set, which writes the
    // whole tree.
    QCOMPARE(store->setReadonly(nullptr, QStringLiteral("/General/SystemName")),
             IConfigBase::RC_Ok);
    QCOMPARE(store->setBool(nullptr, QStringLiteral("/Device/VLFBoosterEmulation"), false),
             IConfigBase::RC_Ok);
    // The numbers after the value are minimum, maximum and step. 42 is no multiple of the step 5
    // and is still stored as 42: the three are written as attributes, and the value isn't rounded
    // to them.
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), 42, 0, 100, 5),
             0);
    QCOMPARE(store->setString(nullptr, QStringLiteral("/Settings/Empty"), QString()),
             IConfigBase::RC_Ok);

    // Golden file, written by hand from the file layout (doctype for a new
    // document, two spaces per level, value texts inline, empty elements as
    // empty-element tags, reserved characters as entities, UTF-8) and then
    // compared with the store's output; it was not copied from the output.
    const QByteArray golden =
            "<!DOCTYPE XML-Configuration>\n"
            "<config>\n"
            "  <key name=\"General\">\n"
            "    <value name=\"SystemName\" type=\"string\" readonly=\"true\">"
            "Pr\xc3\xbc"
            "fplatz &lt;1 &amp; 2</value>\n"
            "  </key>\n"
            "  <key name=\"Device\">\n"
            "    <value name=\"VLFBoosterEmulation\" type=\"bool\">false</value>\n"
            "  </key>\n"
            "  <key name=\"Settings\">\n"
            "    <value name=\"NRPClosePanicLevel\" type=\"long\" min=\"0\" max=\"100\" "
            "step=\"5\">42</value>\n"
            "    <value name=\"Empty\" type=\"string\"/>\n"
            "  </key>\n"
            "</config>\n";
    const QByteArray written = configFile();
    QVERIFY(written.startsWith("<!DOCTYPE")); // no byte-order mark
    QCOMPARE(canonicalLines(written), canonicalLines(golden));

    // Read back by a second store.
    ConfigAccessXML again;
    // Finding the value under General/SystemName, set above as /General/SystemName, also shows
    // that the leading slash makes no difference to what is stored.
    QVERIFY(again.isLoaded());
    QString name;
    QCOMPARE(again.getString(nullptr, QStringLiteral("General/SystemName"), name),
             IConfigBase::RC_Ok);
    QCOMPARE(name, QStringLiteral("Prüfplatz <1 & 2"));
    // rootKey() returns a key object the caller must delete, hence the unique_ptr here and in the
    // other tests.
    std::unique_ptr<IKey> root(again.rootKey());
    QVERIFY(root->isReadonly(QStringLiteral("General/SystemName")));
}

// Guards files that were not written by the store: a change to one value must leave unknown
// elements, unknown attributes and the root's own name alone.
void TestConfigAccessXML::existingFileLayout()
{
    // A hand-made file in another layout, without doctype, with parts the
    // store does not know and two sibling keys of one name.
    QVERIFY(m_root->writeFile(kConfigFile,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!-- device configuration -->\n"
                              "<settings version=\"3\"><key name=\"General\">\n"
                              "\t<value name='SystemName' type='string' extra='x'>tqa45</value>"
                              "<note>free text</note>\n"
                              "</key>\n"
                              "<key name=\"Dup\"><value name=\"v\" type=\"long\">1</value></key>"
                              "<key name=\"Dup\"><value name=\"v\" type=\"long\">2</value></key>"
                              "<key name=\"Ref\" refkey=\"Dup\" preview=\"v\"/>\n"
                              "</settings>\n"));
    auto store = makeStore();
    QVERIFY(store->isLoaded());
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_Ok);
    // Two keys are called Dup. The path reaches the first, so its v goes from 1 to 5 while the
    // second keeps its 2; the golden text below holds both.
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/Dup/v"), 5), IConfigBase::RC_Ok);

    // Golden file, written by hand: the declaration kept (the DOM writes its
    // pseudo-attributes in single quotes), no doctype added, unknown parts
    // and the second "Dup" unchanged, the layout made anew.
    const QByteArray golden =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<!-- device configuration -->\n"
            "<settings version=\"3\">\n"
            "  <key name=\"General\">\n"
            "    <value name=\"SystemName\" type=\"string\" extra=\"x\">tqa45</value>\n"
            "    <note>free text</note>\n"
            "  </key>\n"
            "  <key name=\"Dup\">\n"
            "    <value name=\"v\" type=\"long\">5</value>\n"
            "  </key>\n"
            "  <key name=\"Dup\">\n"
            "    <value name=\"v\" type=\"long\">2</value>\n"
            "  </key>\n"
            "  <key name=\"Ref\" refkey=\"Dup\" preview=\"v\"/>\n"
            "</settings>\n";
    // Attribute order is evened out for the elements, but the declaration line is compared
    // character by character, as canonicalLine() does not match it.
    QCOMPARE(canonicalLines(configFile()), canonicalLines(golden));
}

// Every construct a hand-edited file may hold (declaration, doctype,
// comments, processing instructions, entities in texts and attributes,
// CDATA, mixed content, empty values, non-ASCII) comes back from a load and
// a save exactly as the store has always written it.
void TestConfigAccessXML::savedLayoutIsUnchanged()
{
    // CORE_TEST_DATA is a string literal supplied by the build and joined to the file name by the
    // compiler. The second file holds the expected result of loading and saving the first.
    QFile input(QStringLiteral(CORE_TEST_DATA "/config-layout.xml"));
    QFile expected(QStringLiteral(CORE_TEST_DATA "/config-layout.saved.xml"));
    QVERIFY(input.open(QIODevice::ReadOnly));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QVERIFY(m_root->writeFile(kConfigFile, input.readAll()));
    auto store = makeStore();
    QVERIFY(store->isLoaded());
    // Nothing was changed, so it takes an explicit save() to write the file: a set that changes
    // nothing doesn't save.
    QCOMPARE(store->save(), IConfigBase::RC_Ok);
    QCOMPARE(canonicalLines(configFile()), canonicalLines(expected.readAll()));
    // Byte for byte, attribute order included, what the DOM's own writer
    // makes of the same tree; also for texts that need escaping.
    QCOMPARE(configFile(), store->document()->toByteArray(2));
    // One text with the characters a writer can get wrong: a carriage return and a tab, which a
    // reader would otherwise normalise, the CDATA end mark, markup characters, both kinds of
    // quotes, and characters of two, three and four bytes in UTF-8.
    QCOMPARE(store->setString(nullptr, QStringLiteral("/General/Escapes"),
                              QStringLiteral("a\r\nb\t]]> <&> \"q\" 'a' \u00e4\u20ac") +
                                      QString::fromUcs4(U"\U0001F600")),
             IConfigBase::RC_Ok);
    // The list name ends up in an attribute, where other characters need escaping than in a text,
    // so the set of special characters is tried there again.
    QVERIFY(store->setList(nullptr, QStringLiteral("/General/Escapes"),
                           QStringLiteral("l\t\r\n]]>\"<&'")));
    // A real change, and therefore a save of the whole tree, so the file compared next holds the
    // list name as well.
    QCOMPARE(store->setString(nullptr, QStringLiteral("/General/Ends"), QStringLiteral("-")),
             IConfigBase::RC_Ok);
    QCOMPARE(configFile(), store->document()->toByteArray(2));
}

// A file in another encoding is read by its declaration and written back as UTF-8, with the
// declaration changed to match. If the old declaration stayed, the next start would read the two
// bytes of the ü as two Latin-1 characters.
void TestConfigAccessXML::foreignEncodingWrittenAsUtf8()
{
    // The byte fc is ü in ISO-8859-1. The literal is cut right after it because the following f is
    // a hexadecimal digit and would become part of the escape; the UTF-8 literals in this file are
    // cut for the same reason.
    QVERIFY(m_root->writeFile(kConfigFile, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                           "<config><value name=\"place\" type=\"string\">Pr\xfc"
                                           "fung</value>"
                                           "</config>\n"));
    {
        auto store = makeStore();
        QString place;
        QCOMPARE(store->getString(nullptr, QStringLiteral("place"), place), IConfigBase::RC_Ok);
        QCOMPARE(place, QStringLiteral("Prüfung"));
        // Reading does not write, so an unrelated flag is set to make the store save the file in
        // its new encoding.
        QCOMPARE(store->setBool(nullptr, QStringLiteral("flag"), true), IConfigBase::RC_Ok);
    }
    const QByteArray written = configFile();
    QVERIFY2(written.startsWith("<?xml version='1.0' encoding='UTF-8'?>"), written.constData());
    QVERIFY(written.contains("Pr\xc3\xbc"
                             "fung"));

    ConfigAccessXML again;
    QString place;
    QCOMPARE(again.getString(nullptr, QStringLiteral("place"), place), IConfigBase::RC_Ok);
    QCOMPARE(place, QStringLiteral("Prüfung"));
}

// Writes a value of each type, lets that store go, and reads everything back through a new one, so
// what is compared has been through the file and not just through memory.
void TestConfigAccessXML::typedRoundTrip()
{
    {
        auto store = makeStore();
        // The smallest 32-bit number, spelled as a subtraction because 2147483648 on its own does
        // not fit a 32-bit long before the minus sign is applied.
        QCOMPARE(store->setLong(nullptr, QStringLiteral("/N/long"), -2147483647L - 1),
                 IConfigBase::RC_Ok);
        QCOMPARE(store->setBool(nullptr, QStringLiteral("/N/bool"), true), IConfigBase::RC_Ok);
        QCOMPARE(store->setString(nullptr, QStringLiteral("/N/text"),
                                  QStringLiteral("a\tb \"c\" 'd' ]]> µ")),
                 0);
        std::unique_ptr<IKey> root(store->rootKey());
        // The fraction is 1/16, which binary floating point holds exactly, so a difference after
        // reading could only come from the conversion to text and back.
        QCOMPARE(root->setDouble(QStringLiteral("N/double"), -1234.0625), IConfigBase::RC_Ok);
        // The length has to be given: the first byte is zero, and without the 3 the array would
        // end there and be empty.
        QCOMPARE(root->setBinary(QStringLiteral("N/blob"), QByteArray("\x00\xff\x10", 3)),
                 IConfigBase::RC_Ok);
        QCOMPARE(store->save(), IConfigBase::RC_Ok);
    }
    ConfigAccessXML store;
    long number = 0;
    bool flag = false;
    QString text;
    double real = 0;
    QByteArray data;
    QCOMPARE(store.getLong(nullptr, QStringLiteral("N/long"), number), IConfigBase::RC_Ok);
    QCOMPARE(number, -2147483647L - 1);
    QCOMPARE(store.getBool(nullptr, QStringLiteral("N/bool"), flag), IConfigBase::RC_Ok);
    QVERIFY(flag);
    QCOMPARE(store.getString(nullptr, QStringLiteral("N/text"), text), IConfigBase::RC_Ok);
    QCOMPARE(text, QStringLiteral("a\tb \"c\" 'd' ]]> µ"));
    QCOMPARE(store.getDouble(nullptr, QStringLiteral("N/double"), real), IConfigBase::RC_Ok);
    QCOMPARE(real, -1234.0625);
    QCOMPARE(store.getBinary(nullptr, QStringLiteral("N/blob"), data), IConfigBase::RC_Ok);
    QCOMPARE(data, QByteArray("\x00\xff\x10", 3));
    // Binary data is not handed out as text. Unlike the text and integer default reads, this plain
    // read records its failure, as the next line checks.
    QCOMPARE(store.getString(nullptr, QStringLiteral("N/blob"), text),
             IConfigBase::RC_NotConvertible);
    QCOMPARE(store.lastError(nullptr), IConfigBase::RC_NotConvertible);

    // A caller's own base key is used and stays the caller's.
    std::unique_ptr<IKey> root(store.rootKey());
    std::unique_ptr<IKey> n(root->openKey(QStringLiteral("N")));
    QVERIFY(n);
    // The path is relative to the key passed in, so this changes the same value that N/long names
    // from the root.
    QCOMPARE(store.setLong(n.get(), QStringLiteral("long"), 7), IConfigBase::RC_Ok);
    QCOMPARE(store.getLong(nullptr, QStringLiteral("N/long"), number), IConfigBase::RC_Ok);
    QCOMPARE(number, 7L);
    // long, bool, text, double and blob. Setting long again through the sub-key replaced the value
    // and did not add a sixth.
    QCOMPARE(n->valueNames().size(), 5);
}

// One row for each kind of character that XML 1.0 excludes: a control character, the two
// noncharacters at the end of the BMP, and half a surrogate pair. The high half stands last, with
// nothing after it, and the low half first, with nothing before it.
void TestConfigAccessXML::unstorableTextRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("control character") << QStringLiteral("serial\x01");
    QTest::newRow("U+FFFE") << (QStringLiteral("a") + QChar(0xFFFE));
    QTest::newRow("U+FFFF") << (QStringLiteral("a") + QChar(0xFFFF));
    QTest::newRow("lone high surrogate") << (QStringLiteral("a") + QChar(0xD800));
    QTest::newRow("lone low surrogate") << (QString(QChar(0xDC00)) + QStringLiteral("a"));
}

// A text that XML cannot carry must not reach the file: the next start would
// find it unreadable and lose every setting.
void TestConfigAccessXML::unstorableTextRefused()
{
    // The row's text is tried as a value, as a key, value and list name, and through key objects;
    // the same bad characters have to be refused in all these places.
    QFETCH(QString, text);
    {
        auto store = makeStore();
        QCOMPARE(store->setString(nullptr, QStringLiteral("/General/SystemName"),
                                  QStringLiteral("ok")),
                 0);
        // A refused set must leave the old value as it was, which is why the value is read again
        // below and expected to be "ok".
        QCOMPARE(store->setString(nullptr, QStringLiteral("/General/SystemName"), text),
                 IConfigBase::RC_NotConvertible);
        QCOMPARE(store->setString(nullptr, QStringLiteral("/General/Other"), text),
                 IConfigBase::RC_NotConvertible);
        QString value;
        QCOMPARE(store->getString(nullptr, QStringLiteral("/General/SystemName"), value),
                 IConfigBase::RC_Ok);
        QCOMPARE(value, QStringLiteral("ok"));
        // A text outside the BMP made of a proper surrogate pair is fine.
        QCOMPARE(store->setString(nullptr, QStringLiteral("/General/Pair"),
                                  QString::fromUcs4(U"\U0001F600")),
                 0);
        // Names cannot carry it either: key, value and list names, and
        // attributes set through a key.
        QCOMPARE(store->setLong(nullptr, QStringLiteral("/General/") + text, 1),
                 IConfigBase::RC_NotConvertible);
        // Here the bad text is the name of a key above the value, so the check has to cover the
        // whole path and not just its last part.
        QCOMPARE(store->setBool(nullptr, text + QStringLiteral("/flag"), true),
                 IConfigBase::RC_NotConvertible);
        QVERIFY(!store->setList(nullptr, QStringLiteral("/General/SystemName"), text));
        std::unique_ptr<IKey> root(store->rootKey());
        // The first part of this path is a valid name. It must not be created on the way to the
        // refusal.
        QVERIFY(!std::unique_ptr<IKey>(root->createKey(QStringLiteral("New/") + text)));
        QVERIFY(!root->createValue(text));
        QVERIFY(root->keyNames().contains(QStringLiteral("General")));
        // General is still the only key. A count of 2 would mean that a refused call had left an
        // empty New or some other part of its path behind.
        QCOMPARE(root->keyNames().size(), 1);
    }
    // The decisive check: after all the refusals the file still parses, and it holds both the old
    // text and the proper surrogate pair.
    ConfigAccessXML reloaded;
    QVERIFY(reloaded.isLoaded());
    QString value;
    QCOMPARE(reloaded.getString(nullptr, QStringLiteral("/General/SystemName"), value),
             IConfigBase::RC_Ok);
    QCOMPARE(value, QStringLiteral("ok"));
    QCOMPARE(reloaded.getString(nullptr, QStringLiteral("/General/Pair"), value),
             IConfigBase::RC_Ok);
    QCOMPARE(value, QString::fromUcs4(U"\U0001F600"));
}

// Spellings of one path. Empty parts, from a leading, trailing or doubled slash, are to be
// dropped.
void TestConfigAccessXML::pathForms_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("leading") << "/General/Level";
    QTest::newRow("plain") << "General/Level";
    QTest::newRow("trailing") << "General/Level/";
    QTest::newRow("doubled") << "//General//Level";
}

// Sets the value with the row's spelling and reads it with all four, so each spelling is tried
// against the others in both directions.
void TestConfigAccessXML::pathForms()
{
    QFETCH(QString, path);
    auto store = makeStore();
    QCOMPARE(store->setLong(nullptr, path, 3), IConfigBase::RC_Ok);
    for (const char *other :
         {"/General/Level", "General/Level", "General/Level/", "//General//Level"}) {
        long value = 0;
        QCOMPARE(store->getLong(nullptr, QString::fromLatin1(other), value), IConfigBase::RC_Ok);
        QCOMPARE(value, 3L);
    }
    std::unique_ptr<IKey> root(store->rootKey());
    // Exactly one key and, below it, one value: the empty parts of a path like //General//Level
    // must not turn into keys without a name.
    QCOMPARE(root->keyNames(), QStringList({"General"}));
    std::unique_ptr<IKey> general(root->openKey(QStringLiteral("General")));
    QCOMPARE(general->valueNames(), QStringList({"Level"}));
}

// The three cases of a default read of a flag: missing, there but unreadable, and there and
// readable. A write is allowed in the first case only.
void TestConfigAccessXML::boolDefault()
{
    QVERIFY(m_root->writeFile(kConfigFile,
                              "<config><key name=\"Device\">"
                              "<value name=\"Odd\" type=\"bool\">yes</value></key></config>"));
    auto store = makeStore();

    bool flag = true;
    // For a missing value the variable's content serves as the default. It is stored with its type
    // and saved at once, and the caller keeps true.
    QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/Device/Emulation"), flag),
             IConfigBase::RC_Ok);
    QVERIFY(flag);
    QDomDocument written = parseFile(configFile());
    // The new value is appended behind Odd, so it is the last child of the first key.
    const QDomElement created = written.documentElement().firstChildElement().lastChildElement();
    QCOMPARE(created.attribute(QStringLiteral("name")), QStringLiteral("Emulation"));
    QCOMPARE(created.attribute(QStringLiteral("type")), QStringLiteral("bool"));
    QCOMPARE(created.text(), QStringLiteral("true"));

    // An unreadable flag is not overwritten; the caller keeps its default.
    const QByteArray before = configFile();
    flag = false;
    QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/Device/Odd"), flag),
             IConfigBase::RC_NotConvertible);
    QVERIFY(!flag);
    // The text yes stays in the file untouched, so someone can still see and correct what was
    // entered there by hand.
    QCOMPARE(configFile(), before);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotConvertible);

    // An existing value is read and nothing is written.
    flag = false;
    QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/Device/Emulation"), flag),
             IConfigBase::RC_Ok);
    QVERIFY(flag);
    QCOMPARE(configFile(), before);
    // A default read of a flag records its success too, so the earlier RC_NotConvertible is gone.
    // The text and integer variants behave differently, as stringAndLongDefault() shows.
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_Ok);
}

// Text and integer defaults differ when the stored value does not convert: the text variant
// overwrites it with the default, the integer variant leaves it and reports the error. Code that
// treats the two alike would either lose a value or leave an unusable one in place.
void TestConfigAccessXML::stringAndLongDefault()
{
    QVERIFY(m_root->writeFile(kConfigFile, "<config><key name=\"G\">"
                                           "<value name=\"untyped\">old</value>"
                                           "<value name=\"word\" type=\"string\">abc</value>"
                                           "<value name=\"n\" type=\"long\">9</value>"
                                           "</key></config>"));
    auto store = makeStore();

    // Text: an unconvertible value is replaced by the default and saved.
    QString text = QStringLiteral("fallback");
    // The value has a text but no type attribute, which counts as not convertible to a string. It
    // is replaced, and the type is added with it.
    QCOMPARE(store->getStringDefault(nullptr, QStringLiteral("/G/untyped"), text),
             IConfigBase::RC_Ok);
    QCOMPARE(text, QStringLiteral("fallback"));
    QDomDocument written = parseFile(configFile());
    QDomElement untyped = written.documentElement().firstChildElement().firstChildElement();
    QCOMPARE(untyped.attribute(QStringLiteral("type")), QStringLiteral("string"));
    QCOMPARE(untyped.text(), QStringLiteral("fallback"));

    // Integer: a missing value is written with its range.
    long number = 25;
    // The default 25 goes into the file together with minimum 10, maximum 50 and step 5, so the
    // range is on record from the first read on.
    QCOMPARE(store->getLongDefault(nullptr, QStringLiteral("/G/ranged"), number, 10, 50, 5),
             IConfigBase::RC_Ok);
    written = parseFile(configFile());
    const QDomElement ranged = written.documentElement().firstChildElement().lastChildElement();
    QCOMPARE(ranged.attribute(QStringLiteral("name")), QStringLiteral("ranged"));
    QCOMPARE(ranged.text(), QStringLiteral("25"));
    QCOMPARE(ranged.attribute(QStringLiteral("min")), QStringLiteral("10"));
    QCOMPARE(ranged.attribute(QStringLiteral("max")), QStringLiteral("50"));
    QCOMPARE(ranged.attribute(QStringLiteral("step")), QStringLiteral("5"));

    // A text that is no integer stays; the default is kept.
    const QByteArray before = configFile();
    number = 4;
    // abc is no integer. The variable keeps the 4 it had, and the file comparison below shows that
    // nothing was written.
    QCOMPARE(store->getLongDefault(nullptr, QStringLiteral("/G/word"), number, 0, 0, 0),
             IConfigBase::RC_NotConvertible);
    QCOMPARE(number, 4L);
    QCOMPARE(configFile(), before);

    // The text and integer defaults do not record their result.
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/none"), number), IConfigBase::RC_NotFound);
    QCOMPARE(store->getLongDefault(nullptr, QStringLiteral("/G/n"), number, 0, 0, 0),
             IConfigBase::RC_Ok);
    QCOMPARE(number, 9L);
    QCOMPARE(store->getStringDefault(nullptr, QStringLiteral("/G/word"), text), IConfigBase::RC_Ok);
    QCOMPARE(text, QStringLiteral("abc"));
    // Still the RC_NotFound of the plain getLong() on /G/none, although two default reads have
    // succeeded since. A caller has to use the return value of these two and not lastError().
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotFound);
}

// The double variant sides with the flag and integer ones: a text that is no number is kept and
// reported, and the caller's value stays.
void TestConfigAccessXML::doubleDefault()
{
    auto store = makeStore();
    double value = 2.5;
    QCOMPARE(store->getDoubleDefault(nullptr, QStringLiteral("/TanDelta/Limit"), value),
             IConfigBase::RC_Ok);
    // Written with sixteen decimals, the layout expected of doubles in the file.
    QVERIFY(configFile().contains(">2.5000000000000000</value>"));
    // Set to something other than 2.5 first, so the comparison can only pass if the stored number
    // was really read.
    value = 0;
    QCOMPARE(store->getDoubleDefault(nullptr, QStringLiteral("/TanDelta/Limit"), value),
             IConfigBase::RC_Ok);
    QCOMPARE(value, 2.5);
    // Replaces the number by a text, and with it the type. The next default read therefore meets a
    // value that exists but does not convert.
    QCOMPARE(store->setString(nullptr, QStringLiteral("/TanDelta/Limit"), QStringLiteral("n/a")),
             0);
    value = 1.0;
    QCOMPARE(store->getDoubleDefault(nullptr, QStringLiteral("/TanDelta/Limit"), value),
             IConfigBase::RC_NotConvertible);
    QCOMPARE(value, 1.0);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotConvertible);
}

// A list name given to a read or a set is stored as an attribute beside the value. The test
// follows one value through both steps: first created by a plain read, without type or text, then
// filled in by the default read.
void TestConfigAccessXML::listNameStep()
{
    auto store = makeStore();
    const QString list = QStringLiteral("Languages");

    // A read with a list name on a missing value adds an untyped value with
    // the list attribute, and does not write the file.
    QString text = QStringLiteral("keep");
    // The result is RC_NotConvertible and not RC_NotFound, because the value now exists but has no
    // type. A caller that passes a list name has to expect this code for a value that was missing.
    QCOMPARE(store->getString(nullptr, QStringLiteral("/General/Language"), text, list),
             IConfigBase::RC_NotConvertible);
    QCOMPARE(text, QStringLiteral("keep"));
    const QDomElement value = store->document()
                                      ->documentElement()
                                      .firstChildElement(QStringLiteral("key"))
                                      .firstChildElement();
    QCOMPARE(value.attribute(QStringLiteral("list")), list);
    QVERIFY(!value.hasAttribute(QStringLiteral("type")));
    // The new element lives in memory only, until some later change saves the tree.
    QVERIFY(!m_root->exists(kConfigFile));

    // The default variant then writes the default, list attribute kept.
    text = QStringLiteral("English");
    QCOMPARE(store->getStringDefault(nullptr, QStringLiteral("/General/Language"), text, list),
             IConfigBase::RC_Ok);
    QCOMPARE(store->setString(nullptr, QStringLiteral("/General/Unit"), QStringLiteral("kV"),
                              QStringLiteral("Units")),
             0);
    QDomDocument written = parseFile(configFile());
    const QDomElement language = written.documentElement().firstChildElement().firstChildElement();
    QCOMPARE(language.attribute(QStringLiteral("list")), list);
    QCOMPARE(language.attribute(QStringLiteral("type")), QStringLiteral("string"));
    QCOMPARE(language.text(), QStringLiteral("English"));
    // Unit was created directly behind Language, so it is the next sibling. Here the list name
    // came with an ordinary set, in the same call as the text.
    QCOMPARE(language.nextSiblingElement().attribute(QStringLiteral("list")),
             QStringLiteral("Units"));

    QVERIFY(store->setList(nullptr, QStringLiteral("/General/Language"), QStringLiteral("Other")));
    // An empty path names no value, so there is nothing to attach a list to and the call reports
    // failure.
    QVERIFY(!store->setList(nullptr, QString(), QStringLiteral("Other")));
}

// The flag functions work on the tree and don't save. They also create a value that is missing,
// with the flag and nothing else.
void TestConfigAccessXML::readonlyFlags()
{
    auto store = makeStore();
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/S/a"), 1), IConfigBase::RC_Ok);
    const QByteArray before = configFile();

    QCOMPARE(store->setReadonly(nullptr, QStringLiteral("/S/b")), IConfigBase::RC_Ok);
    std::unique_ptr<IKey> root(store->rootKey());
    QVERIFY(root->isReadonly(QStringLiteral("S/b")));
    int type = 0;
    QCOMPARE(store->getValueType(nullptr, QStringLiteral("/S/b"), type), IConfigBase::RC_Ok);
    // The value b was created by setReadonly(), so it has no type: asking for the type succeeds
    // and gives -1.
    QCOMPARE(type, -1);
    QCOMPARE(configFile(), before); // not saved

    QCOMPARE(store->clearReadonly(nullptr, QStringLiteral("/S/b")), IConfigBase::RC_Ok);
    // The same root object as before is asked again. Key objects look at the live tree and aren't
    // snapshots, so the change made through the store shows.
    QVERIFY(!root->isReadonly(QStringLiteral("S/b")));
    // Three slashes hold no name at all, just like the empty path in the next check; both are
    // refused as badly formed and not applied to the root.
    QCOMPARE(store->setReadonly(nullptr, QStringLiteral("///")), IConfigBase::RC_NotWellFormed);
    QCOMPARE(store->clearReadonly(nullptr, QString()), IConfigBase::RC_NotWellFormed);

    QCOMPARE(store->save(), IConfigBase::RC_Ok);
    // Clearing the flag writes an explicit false and does not remove the attribute.
    QVERIFY(configFile().contains("readonly=\"false\""));
}

// Migration reads a setting from its new path, else takes it from the old one, else stores the
// preset. The four types go through these cases in turn, and a second store then checks the file
// as a whole.
void TestConfigAccessXML::migrate()
{
    QVERIFY(m_root->writeFile(
            kConfigFile, "<config><key name=\"Old\">"
                         "<value name=\"d\" type=\"double\">0.5</value>"
                         "<value name=\"l\" type=\"long\">12</value>"
                         "<value name=\"b\" type=\"bool\">true</value>"
                         "<value name=\"s\" type=\"string\">text</value>"
                         "</key><key name=\"New\"><value name=\"present\" type=\"double\">9</value>"
                         "</key></config>"));
    auto store = makeStore();
    std::unique_ptr<IKey> root(store->rootKey());

    // Neither path: the preset is written to the new path.
    double real = 1.25;
    QCOMPARE(store->getDoubleMigrate(nullptr, QStringLiteral("/New/none"),
                                     QStringLiteral("/Old/none"), real),
             0);
    QCOMPARE(real, 1.25);
    QVERIFY(configFile().contains(">1.2500000000000000</value>"));

    // Only the old path: the value moves.
    real = 0;
    // The variable is 0 beforehand and 0.5 afterwards, which is the old value. Moving it means
    // that Old/d is gone, as the lookup below confirms.
    QCOMPARE(store->getDoubleMigrate(nullptr, QStringLiteral("/New/d"), QStringLiteral("/Old/d"),
                                     real),
             0);
    QCOMPARE(real, 0.5);
    int type = 0;
    QCOMPARE(root->getValueType(QStringLiteral("Old/d"), type), IConfigBase::RC_NotFound);

    bool flag = false;
    QCOMPARE(store->getBoolMigrate(nullptr, QStringLiteral("/New/b"), QStringLiteral("/Old/b"),
                                   flag),
             0);
    QVERIFY(flag);
    QString text;
    // With a list name the moved text gets the list attribute at its new place, although the old
    // value had none.
    QCOMPARE(store->getStringMigrate(nullptr, QStringLiteral("/New/s"), QStringLiteral("/Old/s"),
                                     text, QStringLiteral("Texts")),
             0);
    QCOMPARE(text, QStringLiteral("text"));

    // The integer variant copies and leaves the old value in place.
    long number = 0;
    QCOMPARE(store->getLongMigrate(nullptr, QStringLiteral("/New/l"), QStringLiteral("/Old/l"),
                                   number),
             0);
    QCOMPARE(number, 12L);

    // What the file now holds.
    ConfigAccessXML reread;
    std::unique_ptr<IKey> rereadRoot(reread.rootKey());
    std::unique_ptr<IKey> oldKey(rereadRoot->openKey(QStringLiteral("Old")));
    // Of the four old values just l is left, the one the integer variant copied and did not
    // remove.
    QCOMPARE(oldKey->valueNames(), QStringList({"l"}));
    std::unique_ptr<IKey> newKey(rereadRoot->openKey(QStringLiteral("New")));
    // New values are appended, so the order is that of the calls above: present came with the
    // file, then none, d, b, s and finally l.
    QCOMPARE(newKey->valueNames(), QStringList({"present", "none", "d", "b", "s", "l"}));
    QCOMPARE(reread.getLong(nullptr, QStringLiteral("New/l"), number), IConfigBase::RC_Ok);
    QCOMPARE(number, 12L);
    QCOMPARE(reread.getBool(nullptr, QStringLiteral("New/b"), flag), IConfigBase::RC_Ok);
    QVERIFY(flag);
    QCOMPARE(reread.getString(nullptr, QStringLiteral("New/s"), text), IConfigBase::RC_Ok);
    QCOMPARE(text, QStringLiteral("text"));
    // Walks to the last key, New, to its last value, l, and one back to s, the one that was
    // migrated with a list name.
    QCOMPARE(reread.document()
                     ->documentElement()
                     .lastChildElement()
                     .lastChildElement()
                     .previousSiblingElement()
                     .attribute(QStringLiteral("list")),
             QStringLiteral("Texts"));

    // The new path present: it wins, nothing else happens.
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/Old/present"), 0), IConfigBase::RC_Ok);
    const QByteArray before = configFile();
    real = 0;
    // The old path given here exists and holds 12. It must be ignored, as 9 is already stored
    // under the new path: the result is 9, and the file does not change.
    QCOMPARE(store->getDoubleMigrate(nullptr, QStringLiteral("/New/present"),
                                     QStringLiteral("/Old/l"), real),
             0);
    QCOMPARE(real, 9.0);
    QCOMPARE(configFile(), before);
}

// A value that does not convert can't be moved. The preset goes to the new path, and the old text
// remains for someone to look at.
void TestConfigAccessXML::migrateKeepsPresetWhenOldUnreadable()
{
    QVERIFY(m_root->writeFile(kConfigFile,
                              "<config><value name=\"old\" type=\"bool\">maybe</value></config>"));
    auto store = makeStore();
    bool flag = true;
    // Returns success although the old value was unusable: from the caller's side the setting now
    // exists and holds the preset true.
    QCOMPARE(store->getBoolMigrate(nullptr, QStringLiteral("new"), QStringLiteral("old"), flag),
             IConfigBase::RC_Ok);
    QVERIFY(flag);
    std::unique_ptr<IKey> root(store->rootKey());
    // The unreadable old value is not deleted: nothing was moved.
    QCOMPARE(root->valueNames(), QStringList({"old", "new"}));
}

// Deletes a single value, then a whole key with what is in it. Both save at once, so the file is
// checked and not the tree.
void TestConfigAccessXML::deleteKey()
{
    auto store = makeStore();
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/A/x"), 1), IConfigBase::RC_Ok);
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/A/y"), 2), IConfigBase::RC_Ok);
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/B/z"), 3), IConfigBase::RC_Ok);

    QCOMPARE(store->deleteKey(nullptr, QStringLiteral("/A/x")), IConfigBase::RC_Ok);
    QVERIFY(!configFile().contains("name=\"x\""));
    QVERIFY(configFile().contains("name=\"y\""));

    const QByteArray before = configFile();
    // An empty path must not be taken as the root key, which would delete the entire
    // configuration.
    QCOMPARE(store->deleteKey(nullptr, QString()), IConfigBase::RC_NothingToDelete);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NothingToDelete);
    QCOMPARE(store->deleteKey(nullptr, QStringLiteral("/A/missing")),
             IConfigBase::RC_NothingToDelete);
    QCOMPARE(configFile(), before);

    // Goes with its value z. The missing leading slash makes no difference here either.
    QCOMPARE(store->deleteKey(nullptr, QStringLiteral("B")), IConfigBase::RC_Ok);
    QVERIFY(!configFile().contains("name=\"B\""));
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_Ok);
}

// Type names in the file are matched without regard to case, so Long counts as long, while int is
// no type the store knows.
void TestConfigAccessXML::valueType()
{
    QVERIFY(m_root->writeFile(kConfigFile, "<config><value name=\"odd\" type=\"int\">1</value>"
                                           "<value name=\"n\" type=\"Long\">1</value></config>"));
    auto store = makeStore();
    // 42 is a marker. Finding -1 afterwards shows that the call sets the variable even when it
    // fails; if it did not, the 42 would still be there.
    int type = 42;
    QCOMPARE(store->getValueType(nullptr, QStringLiteral("missing"), type),
             IConfigBase::RC_NotFound);
    QCOMPARE(type, -1);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotFound);
    type = 42;
    // An unknown type name is no error: the value is there, so the code is RC_Ok and the -1 alone
    // says that its type isn't known.
    QCOMPARE(store->getValueType(nullptr, QStringLiteral("odd"), type), IConfigBase::RC_Ok);
    QCOMPARE(type, -1);
    QCOMPARE(store->getValueType(nullptr, QStringLiteral("n"), type), IConfigBase::RC_Ok);
    QCOMPARE(type, IConfigBase::VT_Long);
}

// lastError() starts with the result of the load in the constructor, and from then on holds that
// of the last recording call.
void TestConfigAccessXML::lastErrorText()
{
    auto store = makeStore();
    QString text = QStringLiteral("untouched");
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotReadable);
    QCOMPARE(store->setBool(nullptr, QStringLiteral("f"), true), IConfigBase::RC_Ok);
    QCOMPARE(store->lastError(&text), IConfigBase::RC_Ok);
    // On success the text variable is left alone, so a caller may put its own text in first and
    // have it replaced only when there is an error.
    QCOMPARE(text, QStringLiteral("untouched"));
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_Ok);
}

void TestConfigAccessXML::saveToMissingDirectory()
{
    // Done before the store is built: both the load and the first save have to cope without the
    // directory.
    QVERIFY(QDir(m_root->path(kConfigDir)).removeRecursively());
    auto store = makeStore();
    const QString file = m_root->path(kConfigFile);

    // The return value tells that the save failed, not that the set did. The tree already holds
    // 17, as the read below shows.
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/Settings/Level"), 17),
             IConfigBase::RC_NotWritable);
    QString text;
    QCOMPARE(store->lastError(&text), IConfigBase::RC_NotWritable);
    QCOMPARE(text, QStringLiteral("Can't write file '%1'").arg(file));
    // The change stays in the document and is written by the next save.
    long value = 0;
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/Settings/Level"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 17L);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_Ok);

    // The default read creates the flag in memory and then fails to save, so it too returns
    // RC_NotWritable.
    bool flag = true;
    QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/Settings/Flag"), flag),
             IConfigBase::RC_NotWritable);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotWritable);

    QVERIFY(m_root->mkdir(kConfigDir));
    // One save() is enough to bring out both pending changes, the level and the flag, once the
    // directory is back.
    QCOMPARE(store->save(), IConfigBase::RC_Ok);
    ConfigAccessXML reread;
    QCOMPARE(reread.getLong(nullptr, QStringLiteral("/Settings/Level"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 17L);
    QCOMPARE(reread.getBool(nullptr, QStringLiteral("/Settings/Flag"), flag), IConfigBase::RC_Ok);
}

// A save that fails half-way must leave the old file whole. That only works if the new content is
// written elsewhere first and takes the file's name when it is complete.
void TestConfigAccessXML::failedWriteKeepsOldFile()
{
    auto store = makeStore();
    QCOMPARE(store->setString(nullptr, QStringLiteral("/General/Note"), QStringLiteral("first")),
             0);
    const QByteArray before = configFile();
    // The old file must be larger than the limit of 64 bytes set below. The new one has nearly the
    // same length, so its write is sure to be cut short.
    QVERIFY(before.size() > 64);

    // A file-size limit makes the write fail part-way, as a full flash
    // partition would; the signal it raises is ignored so write() reports it.
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), IConfigBase::RC_Ok);
    // Without this the write would not fail but end the test process, which is the default action
    // for the signal. The old handler is kept to be put back.
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers the soft limit and leaves the hard one, because a process without special rights may
    // raise the soft limit again but not the hard one.
    limited.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), IConfigBase::RC_Ok);
    // The result is stored and checked later. A QCOMPARE failing right here would leave the
    // function with the limit still in force, and the tests after it could not write their files.
    const int rc =
            store->setString(nullptr, QStringLiteral("/General/Note"), QStringLiteral("second"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(rc, IConfigBase::RC_NotWritable);
    QString text;
    QCOMPARE(store->lastError(&text), IConfigBase::RC_NotWritable);
    // The text differs from the one for a missing directory: there the file could not be created,
    // here it was opened and the writing failed.
    QCOMPARE(text, QStringLiteral("Error on writing file '%1'").arg(m_root->path(kConfigFile)));
    QCOMPARE(configFile(), before);
    // No temporary file is left behind.
    QCOMPARE(QDir(m_root->path(kConfigDir)).entryList(QDir::Files | QDir::Hidden),
             QStringList({"TQA45.cfg.xml"}));

    // The change to "second" was kept in memory, so the save goes through as soon as the limit is
    // lifted.
    QCOMPARE(store->save(), IConfigBase::RC_Ok);
    QVERIFY(configFile().contains(">second</value>"));
}

void TestConfigAccessXML::unreadableFileKeptAside()
{
    const QByteArray broken =
            "<config><key name=\"General\"><value name=\"v\" type=\"long\">1</value>\n<key";
    QVERIFY(m_root->writeFile(kConfigFile, broken));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "^Configuration <.*TQA45\\.cfg\\.xml> loading failed: "
                                 "\"Parsing error: .+ at 2,\\d+\"$")));
    ConfigAccessXML store;
    QVERIFY(!store.isLoaded());
    QString text;
    // RC_NotWellFormed, as against the RC_NotReadable of a missing file: the caller can tell a
    // damaged configuration from none.
    QCOMPARE(store.lastError(&text), IConfigBase::RC_NotWellFormed);
    QVERIFY2(QRegularExpression(QStringLiteral("^Parsing error: .+ at 2,\\d+$"))
                     .match(text)
                     .hasMatch(),
             qPrintable(text));
    // No half-read tree: the document starts empty.
    long value = 0;
    QCOMPARE(store.getLong(nullptr, QStringLiteral("General/v"), value), IConfigBase::RC_NotFound);

    // The first save after the failed load. The broken file must still exist under another name
    // afterwards, because its own name now belongs to the new content.
    QCOMPARE(store.setLong(nullptr, QStringLiteral("General/w"), 5), IConfigBase::RC_Ok);
    QDir dir(m_root->path(kConfigDir));
    const QStringList copies =
            dir.entryList({QStringLiteral("TQA45.cfg.xml.unreadable-*")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^TQA45\\.cfg\\.xml\\.unreadable-\\d{8}-\\d{6}$"))
                    .match(copies.first())
                    .hasMatch());
    // The copy has to be the original bytes, not a rewritten form, as it may be the last trace of
    // the device's settings.
    QCOMPARE(m_root->readFile(kConfigDir + QLatin1Char('/') + copies.first()), broken);

    // Later saves replace the file without further copies.
    QCOMPARE(store.setLong(nullptr, QStringLiteral("General/w"), 6), IConfigBase::RC_Ok);
    QCOMPARE(dir.entryList({QStringLiteral("TQA45.cfg.xml.unreadable-*")}, QDir::Files).size(), 1);
    ConfigAccessXML reread;
    QVERIFY(reread.isLoaded());
    QCOMPARE(reread.getLong(nullptr, QStringLiteral("General/w"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 6L);
}

// Contents the store must refuse without running out of stack, memory or time, followed by some
// that break the rules for characters. Limits on size, depth and attributes must therefore take
// effect before a tree is built from the file.
void TestConfigAccessXML::unreadableContentKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // Each crashed the start-up, took gigabytes or made it into a saved file.
    QByteArray deep = "<config>";
    for (int i = 0; i < 6000; ++i)
        deep += "<key name=\"k\">";
    for (int i = 0; i < 6000; ++i)
        deep += "</key>";
    deep += "</config>";
    QTest::newRow("6000 levels deep") << deep;
    // 32 keys inside the root element make 33 levels, one more than nestingLimitedOnCreation()
    // allows. The row above is far beyond the limit; this one stands right behind it.
    QByteArray nested33 = "<config>";
    for (int i = 0; i < 32; ++i)
        nested33 += "<key name=\"k\">";
    // Makes 32 closing tags by replacing each of 32 placeholder characters with one.
    nested33 += QByteArray(32, 'x').replace('x', "</key>") + "</config>";
    QTest::newRow("33 levels deep") << nested33;
    // The filler alone is 4 MiB, so the tags and comment marks around it push the file over that
    // size. It is well-formed, and only its length speaks against it.
    QTest::newRow("over 4 MiB") << QByteArray("<config><!-- " + QByteArray(4 * 1024 * 1024, 'x') +
                                              " --></config>");
    QByteArray attributes = "<config><key name=\"General\"";
    // The names run from a0 to a99999 and don't repeat, so the element is valid XML and it is the
    // number of attributes that has to be refused.
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    attributes += "/></config>";
    // The reader's check for a repeated attribute took 32 s on this one.
    QTest::newRow("100000 attributes on one element") << attributes;
    // The byte c3 announces a two-byte character, but an opening parenthesis follows where the
    // second byte should be.
    QTest::newRow("invalid UTF-8")
            << QByteArray("<config><value name=\"v\" type=\"string\">Pr\xc3(fung</value></config>");
    // The forbidden character is spelled as a reference here, so the bytes of the file are plain
    // ASCII. A check of the raw bytes would miss it, in this row and in the next two.
    QTest::newRow("U+FFFE reference in a key name")
            << QByteArray("<config><key name=\"a&#xFFFE;\"><value name=\"v\" "
                          "type=\"long\">1</value></key></config>");
    QTest::newRow("control character reference in a text")
            << QByteArray("<config><value name=\"v\" type=\"string\">a&#1;</value></config>");
    QTest::newRow("lone surrogate reference")
            << QByteArray("<config><value name=\"v\" type=\"string\">&#xD800;</value></config>");
}

// A file the store cannot take as it is: defaults are used, the file is kept
// byte for byte beside the new one, and the new one loads at the next start.
void TestConfigAccessXML::unreadableContentKeptAside()
{
    QFETCH(QByteArray, content);
    QVERIFY(m_root->writeFile(kConfigFile, content));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("loading failed")));
    {
        ConfigAccessXML store;
        QVERIFY(!store.isLoaded());
        QCOMPARE(store.lastError(nullptr), IConfigBase::RC_NotWellFormed);
        long value = 7;
        // Creates a missing value and saves, which makes the new file. With defaults of 7 in use,
        // the device goes on working although its configuration was refused.
        QCOMPARE(store.getLongDefault(nullptr, QStringLiteral("/General/Level"), value, 0, 0, 0),
                 IConfigBase::RC_Ok);
    }
    const QStringList copies =
            QDir(m_root->path(kConfigDir))
                    .entryList({QStringLiteral("TQA45.cfg.xml.unreadable-*")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QVERIFY(m_root->readFile(kConfigDir + QLatin1Char('/') + copies.first()) == content);
    // The second start must be an ordinary one. Its file was made by the store, so it must not be
    // refused in turn.
    ConfigAccessXML again;
    QVERIFY(again.isLoaded());
    long value = 0;
    QCOMPARE(again.getLong(nullptr, QStringLiteral("/General/Level"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 7L);
}

// A file that is there but cannot be read when the store reloads it may
// hold every setting of the device: the store keeps what it has and never
// writes over it (at start it is set aside instead, see below).
void TestConfigAccessXML::unopenableFileNeverReplaced()
{
    registerLoggingDataMetaType();
    LoggingCtrl ctrl;
    setLoggingCtrl(&ctrl);
    // Listens to the ordinary log records, whereas ServiceLog listens to the service entries.
    QSignalSpy records(&ctrl, &LoggingCtrl::logData);
    QVERIFY(m_root->writeFile(kConfigFile, "<config><value name=\"v\" type=\"long\">1</value>"
                                           "</config>"));
    ConfigAccessXML store;
    QVERIFY(store.isLoaded());
    // A directory in its place cannot be read as a file, whoever runs this.
    QVERIFY(QFile::remove(m_root->path(kConfigFile)));
    QVERIFY(m_root->mkdir(kConfigFile));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read")));
    QVERIFY(!store.load());
    QCOMPARE(store.lastError(nullptr), IConfigBase::RC_NotReadable);
    long value = 0;
    // The failed reload returned RC_NotReadable, but the value 1 from the first load is still
    // served.
    QCOMPARE(store.getLong(nullptr, QStringLiteral("v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
    QCOMPARE(store.setLong(nullptr, QStringLiteral("/General/Level"), 1),
             IConfigBase::RC_NotWritable);
    // A second refused save, so that the count below can show that the log line comes once and not
    // with each attempt.
    QCOMPARE(store.setLong(nullptr, QStringLiteral("/General/Other"), 2),
             IConfigBase::RC_NotWritable);
    QVERIFY(QFileInfo(m_root->path(kConfigFile)).isDir());
    // The records are counted after a successful flush(), so that none is still on its way to the
    // spy.
    QVERIFY(ctrl.flush());
    QStringList lines;
    for (const QList<QVariant> &record : qAsConst(records))
        lines << record.at(0).value<LoggingData>().message;
    QCOMPARE(lines.filter(QStringLiteral("could not be read; not replacing it")).size(), 1);
    // Looks for entries of every kind, as a folder that had been moved aside would not be listed
    // among the files.
    QVERIFY(QDir(m_root->path(kConfigDir))
                    .entryList({QStringLiteral("TQA45.cfg.xml.*")}, QDir::AllEntries)
                    .isEmpty());
}

// A start clears away temporary files of saves that were cut off. They are known by their name: a
// dot, the configuration file's name, another dot and six letters or digits, as in aB3xY9.
void TestConfigAccessXML::interruptedSaveLeftoversRemoved()
{
    QVERIFY(m_root->writeFile(kConfigFile,
                              "<config><value name=\"v\" type=\"long\">1</value></config>"));
    QVERIFY(m_root->writeFile(kConfigDir + QStringLiteral("/.TQA45.cfg.xml.aB3xY9"), "<conf"));
    QVERIFY(m_root->writeFile(kConfigDir + QStringLiteral("/.TQA45.cfg.xml.Qq1234"), ""));
    // Not a leftover of a save: kept.
    QVERIFY(m_root->writeFile(kConfigDir + QStringLiteral("/.TQA45.cfg.xml.keep-me"), "x"));
    ConfigAccessXML store;
    QVERIFY(store.isLoaded());
    // The hidden flag is required to see names that begin with a dot. What remains is the
    // configuration itself and keep-me, whose ending has seven characters with a hyphen among them
    // and so doesn't fit the pattern.
    QCOMPARE(QDir(m_root->path(kConfigDir))
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList {QStringLiteral(".TQA45.cfg.xml.keep-me"),
                           QStringLiteral("TQA45.cfg.xml")}));
}

// What the store refuses to load it must also refuse to create, or a saved file could fail at the
// next start. The limit is 32 levels.
void TestConfigAccessXML::nestingLimitedOnCreation()
{
    auto store = makeStore();
    // The document element is the first level, a value the last.
    QStringList parts;
    // Thirty keys, k0 to k29. With the document element above and the value v below them that
    // makes 1 + 30 + 1 = 32 levels, which is just allowed.
    for (int i = 0; i < 30; ++i)
        parts << QStringLiteral("k%1").arg(i);
    QCOMPARE(store->setLong(nullptr, parts.join(QLatin1Char('/')) + QStringLiteral("/v"), 1),
             IConfigBase::RC_Ok);
    // One more key puts the value on level 33. The set is refused, and with RC_NotConvertible, the
    // code also used for names XML can't carry.
    parts << QStringLiteral("k30");
    QCOMPARE(store->setLong(nullptr, parts.join(QLatin1Char('/')) + QStringLiteral("/v"), 1),
             IConfigBase::RC_NotConvertible);
    // Keys may fill every level; nothing goes below the last.
    std::unique_ptr<IKey> root(store->rootKey());
    // The same 31 keys without a value reach level 32 exactly, so creating them works. Below the
    // last one neither a key nor a value fits.
    std::unique_ptr<IKey> deepest(root->createKey(parts.join(QLatin1Char('/'))));
    QVERIFY(deepest);
    QVERIFY(!std::unique_ptr<IKey>(deepest->createKey(QStringLiteral("more"))));
    QVERIFY(!deepest->createValue(QStringLiteral("w")));
    // Back to thirty keys, so the key opened next is on level 31 and has room for one more level
    // below it.
    parts.removeLast();
    std::unique_ptr<IKey> above(root->openKey(parts.join(QLatin1Char('/'))));
    QVERIFY(above);
    // Would need levels 32 and 33, so it is refused as a whole, while the single value w in the
    // next line takes level 32 and is accepted.
    QVERIFY(!above->createValue(QStringLiteral("more/w")));
    QVERIFY(above->createValue(QStringLiteral("w")));
    QCOMPARE(store->save(), IConfigBase::RC_Ok);
    // What was written loads again.
    ConfigAccessXML again;
    QVERIFY(again.isLoaded());
}

// Infinity and not-a-number do not count as numbers, whether spelled out in the file or passed to
// a setter. A limit read as NaN would make each comparison with it false.
void TestConfigAccessXML::notANumber()
{
    // The fourth value looks like a normal number, but 1e999 is beyond the range of a double and
    // would turn into infinity.
    QVERIFY(m_root->writeFile(kConfigFile, "<config>"
                                           "<value name=\"a\" type=\"double\">nan</value>"
                                           "<value name=\"b\" type=\"double\">inf</value>"
                                           "<value name=\"c\" type=\"string\">-INF</value>"
                                           "<value name=\"d\" type=\"double\"> 1e999 </value>"
                                           "<value name=\"e\" type=\"double\">NaN</value>"
                                           "</config>"));
    auto store = makeStore();
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        // A failed read must leave this default alone, so a caller that ignores the return code
        // still goes on with a sensible number.
        double value = 1.5;
        QCOMPARE(store->getDouble(nullptr, QString::fromLatin1(name), value),
                 IConfigBase::RC_NotConvertible);
        QCOMPARE(value, 1.5);
        bool flag = false;
        // The flag is tried on the four double values; c is a string and is left out of this
        // check.
        if (QByteArray("abde").contains(name[0]))
            QCOMPARE(store->getBool(nullptr, QString::fromLatin1(name), flag),
                     IConfigBase::RC_NotConvertible);
    }
    std::unique_ptr<IKey> root(store->rootKey());
    QCOMPARE(root->setDouble(QStringLiteral("f"), std::nan("")), IConfigBase::RC_NotConvertible);
    QCOMPARE(root->setDouble(QStringLiteral("f"), HUGE_VAL), IConfigBase::RC_NotConvertible);
    // The name f is free for a proper number after the two refusals, which shows that a refused
    // set does not block it.
    QCOMPARE(root->setDouble(QStringLiteral("f"), 2.5), IConfigBase::RC_Ok);
}

// A set that repeats the stored value is a success without a write. The test deletes the file and
// watches whether a call brings it back.
void TestConfigAccessXML::unchangedSetDoesNotSave()
{
    auto store = makeStore();
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/n"), 5, 0, 10, 1), IConfigBase::RC_Ok);
    QCOMPARE(store->setString(nullptr, QStringLiteral("/G/s"), QStringLiteral("x")),
             IConfigBase::RC_Ok);
    QCOMPARE(store->setString(nullptr, QStringLiteral("/G/e"), QString()), IConfigBase::RC_Ok);
    QCOMPARE(store->setBool(nullptr, QStringLiteral("/G/b"), true), IConfigBase::RC_Ok);
    // The file goes; only a change brings it back.
    QVERIFY(QFile::remove(m_root->path(kConfigFile)));
    // The same number without a range counts as unchanged although 0, 10 and 1 are stored with it:
    // leaving the range out does not mean removing it.
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/n"), 5), IConfigBase::RC_Ok);
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/n"), 5, 0, 10, 1), IConfigBase::RC_Ok);
    QCOMPARE(store->setString(nullptr, QStringLiteral("/G/s"), QStringLiteral("x")),
             IConfigBase::RC_Ok);
    QCOMPARE(store->setString(nullptr, QStringLiteral("/G/e"), QString()), IConfigBase::RC_Ok);
    QCOMPARE(store->setBool(nullptr, QStringLiteral("/G/b"), true), IConfigBase::RC_Ok);
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_Ok);
    QVERIFY(!m_root->exists(kConfigFile));

    // A new range, a new type or a new text is a change.
    struct Change
    {
        const char *what;
        std::function<int()> apply;
    };
    // Each entry builds on the one before it. The second repeats the range 0 to 20 and differs in
    // the step alone; the third keeps the text 5 and changes the type from long to string.
    // Reordering the list would mix several changes in one call.
    const QList<Change> changes {
            {"range", [&] { return store->setLong(nullptr, QStringLiteral("/G/n"), 5, 0, 20, 1); }},
            {"step", [&] { return store->setLong(nullptr, QStringLiteral("/G/n"), 5, 0, 20, 5); }},
            {"type", [&] { return store->setString(nullptr, QStringLiteral("/G/n"), "5"); }},
            {"text", [&] { return store->setString(nullptr, QStringLiteral("/G/s"), "y"); }},
            {"flag", [&] { return store->setBool(nullptr, QStringLiteral("/G/b"), false); }},
    };
    for (const Change &change : changes) {
        QCOMPARE(change.apply(), IConfigBase::RC_Ok);
        // Removing the file succeeds only if the change has just written it, so this line is the
        // check and also clears the way for the next entry.
        QVERIFY2(QFile::remove(m_root->path(kConfigFile)), change.what);
    }
}

// While a ConfigSaveGroup is open, changes stay in memory, and the outermost group writes them in
// one save when it ends.
void TestConfigAccessXML::saveGroupSavesOnce()
{
    auto store = makeStore();
    {
        ConfigSaveGroup group(store.get());
        QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/a"), 1), IConfigBase::RC_Ok);
        {
            ConfigSaveGroup inner(store.get());
            QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/b"), 2), IConfigBase::RC_Ok);
            // The inner group reports success but writes nothing, since the outer one is still
            // open; the file does not exist yet when that is checked below.
            QCOMPARE(inner.finish(), IConfigBase::RC_Ok);
        }
        bool flag = false;
        // A default read that creates its value is held back by the group just like a set.
        QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/G/c"), flag), IConfigBase::RC_Ok);
        QVERIFY(!m_root->exists(kConfigFile));
    }
    // Built after the block has closed. The outer group was not finished by hand, so the file read
    // here shows that leaving the scope saves too.
    ConfigAccessXML again;
    long value = 0;
    QCOMPARE(again.getLong(nullptr, QStringLiteral("/G/b"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);
    bool flag = true;
    QCOMPARE(again.getBool(nullptr, QStringLiteral("/G/c"), flag), IConfigBase::RC_Ok);

    // The group's one save reports its failure.
    QVERIFY(QFile::remove(m_root->path(kConfigFile)));
    QVERIFY(QDir(m_root->path(kConfigDir)).removeRecursively());
    ConfigSaveGroup group(&again);
    // Returns RC_Ok although the directory is gone, because no save is tried yet. Inside a group
    // the setters cannot tell whether the disk took the change; finish() has to be asked.
    QCOMPARE(again.setLong(nullptr, QStringLiteral("/G/a"), 3), IConfigBase::RC_Ok);
    QCOMPARE(group.finish(), IConfigBase::RC_NotWritable);
    QCOMPARE(group.finish(), IConfigBase::RC_Ok); // closed once
}

// Lookups are remembered; whatever changes the tree meanwhile (the store's
// own deletions, edits of the document by hand), a read finds what is there.
void TestConfigAccessXML::lookupsFollowChangesToTheTree()
{
    auto store = makeStore();
    long value = 0;
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/a"), 1), IConfigBase::RC_Ok);
    // Makes the store remember where G/a was found, so that the deletion that follows has a
    // remembered place to invalidate.
    QCOMPARE(store->getLong(nullptr, QStringLiteral("G/a"), value), IConfigBase::RC_Ok);
    QCOMPARE(store->deleteKey(nullptr, QStringLiteral("G")), IConfigBase::RC_Ok);
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/a"), value), IConfigBase::RC_NotFound);
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/a"), 2), IConfigBase::RC_Ok);
    // Another spelling of the path set just before. It has to lead to the new value and not to
    // something remembered from the deleted one.
    QCOMPARE(store->getLong(nullptr, QStringLiteral("//G//a/"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);

    // Editing the document by hand requires this lock, as other threads may use the store. The
    // calls to getLong() below run while it is held, so the lock has to let its own thread in
    // again.
    auto lock = store->lockDocument();
    QDomElement root = store->document()->documentElement();
    // QDom elements are handles to the shared tree, so what is done to a or root changes the
    // store's document directly, without the store being told.
    QDomElement a = root.firstChildElement().firstChildElement();
    a.setAttribute(QStringLiteral("name"), QStringLiteral("b"));
    // The old name must fail and the new one be found, although the element itself is the same. A
    // remembered place has to be checked against the current names before it is used.
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/a"), value), IConfigBase::RC_NotFound);
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/b"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);
    // The key replaced by another of the same name.
    root.removeChild(root.firstChildElement());
    // Builds the replacement key by hand: same name, same value name, but new elements and the
    // text 3 in place of 2. A result of 2 would mean that the removed elements were still being
    // used.
    QDomElement key = store->document()->createElement(QStringLiteral("key"));
    key.setAttribute(QStringLiteral("name"), QStringLiteral("G"));
    QDomElement b = store->document()->createElement(QStringLiteral("value"));
    b.setAttribute(QStringLiteral("name"), QStringLiteral("b"));
    b.setAttribute(QStringLiteral("type"), QStringLiteral("long"));
    b.appendChild(store->document()->createTextNode(QStringLiteral("3")));
    key.appendChild(b);
    root.appendChild(key);
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/b"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 3L);
    // A reload starts afresh.
    lock.unlock();
    QVERIFY(m_root->writeFile(kConfigFile, "<config><key name=\"G\"><value name=\"b\" "
                                           "type=\"long\">4</value></key></config>"));
    QVERIFY(store->load());
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/b"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 4L);
    // Only the first key of a name is reached, as ever: a value of a later
    // sibling of that name is not found.
    QVERIFY(m_root->writeFile(kConfigFile,
                              "<config><key name=\"D\"><value name=\"x\" type=\"long\">1</value>"
                              "</key><key name=\"D\"><value name=\"y\" type=\"long\">2</value>"
                              "<value name=\"x\" type=\"long\">3</value></key></config>"));
    QVERIFY(store->load());
    // The value y exists in the second D only. The search does not go on to later siblings, the
    // same rule that makes existingFileLayout() change the first Dup.
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/D/y"), value), IConfigBase::RC_NotFound);
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/D/x"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
}

// load() on a running store takes over the new file when it can be read, and changes nothing in
// memory when it cannot.
void TestConfigAccessXML::reload()
{
    auto store = makeStore();
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/G/a"), 1), IConfigBase::RC_Ok);
    QVERIFY(store->load());
    QVERIFY(store->isLoaded());

    // A handle taken from document() sees the reloaded tree.
    QDomDocument handle = *store->document();
    QVERIFY(m_root->writeFile(kConfigFile,
                              "<config><key name=\"G\"><value name=\"a\" type=\"long\">2</value>"
                              "</key></config>"));
    QVERIFY(store->load());
    long value = 0;
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/a"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);
    // The handle was copied before the reload and still shows the new text, so load() has to
    // refill the document in place. Assigning a new document to the store would leave such copies
    // on the old tree.
    QCOMPARE(handle.documentElement().firstChildElement().firstChildElement().text(),
             QStringLiteral("2"));

    // A reload that cannot open or parse the file keeps the content.
    QVERIFY(QFile::remove(m_root->path(kConfigFile)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "loading failed: \"File .* not found\\.\"")));
    QVERIFY(!store->load());
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotReadable);
    // After the file is removed the value 2 is still there. This differs from the constructor,
    // which begins with an empty document when there is no file.
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/a"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);

    QVERIFY(m_root->writeFile(kConfigFile, "not xml"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("loading failed: \"Parsing error")));
    QVERIFY(!store->load());
    QCOMPARE(store->lastError(nullptr), IConfigBase::RC_NotWellFormed);
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/G/a"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);

    // The file name follows the application name at each load.
    QCoreApplication::setApplicationName(QStringLiteral("OTHER"));
    // The expression asks only for the new file name, so whatever else the warning says, it has to
    // be about OTHER.cfg.xml.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OTHER\\.cfg\\.xml")));
    QVERIFY(!store->load());
    // Set back at once, as the name holds for the process and the tests that follow look for TQA45
    // again.
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    // Still OTHER although the application has its old name back: the file name is taken at the
    // load and not worked out when asked for.
    QCOMPARE(store->fileName(), m_root->path(QStringLiteral("/appdata/config/OTHER.cfg.xml")));
}

// Fixes when the store logs and with which words: ordinary misses are silent, while a default or
// migrate call that fails gives one warning with the path and the code.
void TestConfigAccessXML::warningLine()
{
    registerLoggingDataMetaType();
    LoggingCtrl ctrl;
    setLoggingCtrl(&ctrl);
    QSignalSpy records(&ctrl, &LoggingCtrl::logData);

    QVERIFY(m_root->writeFile(kConfigFile,
                              "<config><key name=\"Device\">"
                              "<value name=\"Odd\" type=\"bool\">yes</value></key></config>"));
    auto store = makeStore();

    // Simple reads and successful defaults do not log.
    bool flag = true;
    long number = 0;
    QCOMPARE(store->getBool(nullptr, QStringLiteral("/Device/Missing"), flag),
             IConfigBase::RC_NotFound);
    QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/Device/New"), flag),
             IConfigBase::RC_Ok);
    // One missing value and one default that was written, and no record for either. The two
    // together keep the log free of entries at a first start, when most values are absent.
    QCOMPARE(records.count(), 0);

    QCOMPARE(store->getBoolDefault(nullptr, QStringLiteral("/Device/Odd"), flag),
             IConfigBase::RC_NotConvertible);
    QCOMPARE(records.count(), 1);
    // Takes the record out of the list, so the counts further down begin at zero again and each
    // one stands for a single step.
    const LoggingData record = records.takeFirst().at(0).value<LoggingData>();
    QCOMPARE(record.level, 3);
    QCOMPARE(record.levelName, QStringLiteral("WARN"));
    // The path appears as the caller wrote it, with its leading slash, and the code as a number: 3
    // goes with the RC_NotConvertible returned above.
    QCOMPARE(record.message,
             QStringLiteral("Unable to retrieve config parameter \"/Device/Odd\". Error = 3"));
    QCOMPARE(record.value, -1);
    QCOMPARE(record.className, QString());
    QCOMPARE(record.functionName, QString());

    // A migrate whose save fails names the new path and code 9.
    QVERIFY(QDir(m_root->path(kConfigDir)).removeRecursively());
    // Neither path exists, so the preset is to be stored; the directory is gone, so the save
    // fails. The return value is the same 9 that the log line gives.
    QCOMPARE(store->getLongMigrate(nullptr, QStringLiteral("/Device/NewLevel"),
                                   QStringLiteral("/Device/Level"), number),
             9);
    QCOMPARE(records.count(), 1);
    QCOMPARE(records.takeFirst().at(0).value<LoggingData>().message,
             QStringLiteral("Unable to retrieve config parameter \"/Device/NewLevel\". Error = 9"));

    // Copying an unreadable file aside is logged with its new name.
    QVERIFY(m_root->writeFile(kConfigFile, "<config>"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("loading failed: \"Parsing error")));
    QVERIFY(!store->load());
    // Drops what the failed load may have logged, so the one record expected next belongs to the
    // save.
    records.clear();
    // This save finds a file that could not be parsed at its name and must put it aside first.
    // That is the step whose record is checked below, down to the new file name.
    QCOMPARE(store->setBool(nullptr, QStringLiteral("/Device/After"), true), IConfigBase::RC_Ok);
    QCOMPARE(records.count(), 1);
    const LoggingData kept = records.takeFirst().at(0).value<LoggingData>();
    QCOMPARE(kept.levelName, QStringLiteral("WARN"));
    QCOMPARE(kept.className, QStringLiteral("ConfigAccessXML"));
    QVERIFY2(QRegularExpression(
                     QStringLiteral(
                             "^Unreadable configuration file kept as \".*/TQA45\\.cfg\\.xml\\."
                             "unreadable-\\d{8}-\\d{6}\"$"))
                     .match(kept.message)
                     .hasMatch(),
             qPrintable(kept.message));
    // The controller is a local of this function, so the global pointer has to be cleared before
    // it goes out of scope.
    setLoggingCtrl(nullptr);
}

void TestConfigAccessXML::instanceIsShared()
{
    // Several threads asking at once get the one store.
    constexpr int kThreads = 8;
    // Sized before the threads start. Each thread writes its own element and the vector does not
    // grow meanwhile, so no lock is needed.
    std::vector<ConfigAccessXML *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    std::atomic<bool> go {false};
    // The first use of the shared store loads a file that isn't there, which gives one warning.
    // One registration covers it, as one store is made however many threads ask.
    if (!m_root->exists(kConfigFile))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("loading failed")));
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop variable goes on changing while the
        // thread runs. The threads wait for the flag, so that their calls fall as close together
        // as possible and not one after another as they are created.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = ConfigAccessXML::instance();
        });
    }
    go.store(true);
    // Joining makes the threads' writes to seen visible here, so the pointers may be read without
    // further synchronisation.
    for (std::thread &thread : threads)
        thread.join();
    QVERIFY(seen[0] != nullptr);
    for (ConfigAccessXML *store : seen)
        QCOMPARE(store, seen[0]);
    QCOMPARE(ConfigAccessXML::instance(), seen[0]);
}

void TestConfigAccessXML::concurrentUse()
{
    // GUI thread, "DMThread" and "NRPThread" all use the store: writers,
    // default reads, plain reads and reloads run at once. Every write must
    // survive in the final file.
    auto store = makeStore();
    QCOMPARE(store->save(), IConfigBase::RC_Ok); // the reloads below need a file from the start
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    std::atomic<bool> go {false};
    // Counted in an atomic and checked once at the end, because a failed QCOMPARE inside a thread
    // would merely return from its lambda and not from the test.
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;

    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // Each writer has a key of its own, /T0 to /T3, so what it expects to read back can't
            // be altered by another writer.
            const QString group = QStringLiteral("/T%1/").arg(t);
            for (int i = 0; i < kRounds; ++i) {
                // The number names its writer and round: writer 2 in round 7 stores 2007. With 40
                // rounds the sums stay apart, so a value from a wrong place would be noticed.
                if (store->setLong(nullptr, group + QStringLiteral("n%1").arg(i), t * 1000 + i) !=
                    0)
                    ++failures;
                QString text = QStringLiteral("text %1/%2").arg(t).arg(i);
                if (store->getStringDefault(nullptr, group + QStringLiteral("s%1").arg(i), text) !=
                    0)
                    ++failures;
                bool shared = true;
                // The one path that all writers share. Whoever comes first creates it, and the
                // others must find it; a second key of that name would show in the count at the
                // end.
                if (store->getBoolDefault(nullptr, QStringLiteral("/Shared/Flag"), shared) != 0 ||
                    !shared)
                    ++failures;
                long back = -1;
                // Reads its own write back while reloads may happen in between. A reload must
                // therefore not bring back a state from before that write.
                if (store->getLong(nullptr, group + QStringLiteral("n%1").arg(i), back) != 0 ||
                    back != t * 1000 + i)
                    ++failures;
                // True in rounds 9, 19, 29 and 39, so each writer removes four of its forty texts
                // again.
                if (i % 10 == 9 &&
                    store->deleteKey(nullptr, group + QStringLiteral("s%1").arg(i)) != 0)
                    ++failures;
            }
        });
    }
    // A reader walking keys through rootKey() under the document lock, and
    // reloads (the configuration import) in between.
    threads.emplace_back([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            {
                // Held for the whole walk, since the key objects refer to the live tree and a
                // reload or a deletion in another thread could otherwise change it between two
                // steps.
                auto lock = store->lockDocument();
                std::unique_ptr<IKey> root(store->rootKey());
                for (const QString &name : root->keyNames()) {
                    std::unique_ptr<IKey> key(root->openKey(name));
                    if (!key)
                        ++failures;
                    else
                        key->valueNames();
                }
            }
            // Reloads in rounds 0, 8, 16, 24 and 32, five in all. It happens after the inner
            // block, when this thread has given the lock back.
            if (i % 8 == 0 && !store->load())
                ++failures;
        }
    });
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), IConfigBase::RC_Ok);

    // A new store sees only the file, so writes that were lost on the way to the disk can't be
    // hidden by the first store's memory.
    ConfigAccessXML reread;
    QVERIFY(reread.isLoaded());
    for (int t = 0; t < kWriters; ++t) {
        const QString group = QStringLiteral("/T%1/").arg(t);
        for (int i = 0; i < kRounds; ++i) {
            long number = -1;
            QCOMPARE(reread.getLong(nullptr, group + QStringLiteral("n%1").arg(i), number),
                     IConfigBase::RC_Ok);
            QCOMPARE(number, long(t * 1000 + i));
            QString text;
            const int rc = reread.getString(nullptr, group + QStringLiteral("s%1").arg(i), text);
            // The same condition as in the writer. Per writer 36 of the 40 texts must be there and
            // four must be missing, while all 40 numbers must exist.
            if (i % 10 == 9) {
                QCOMPARE(rc, IConfigBase::RC_NotFound);
            } else {
                QCOMPARE(rc, IConfigBase::RC_Ok);
                QCOMPARE(text, QStringLiteral("text %1/%2").arg(t).arg(i));
            }
        }
    }
    bool shared = false;
    QCOMPARE(reread.getBool(nullptr, QStringLiteral("/Shared/Flag"), shared), IConfigBase::RC_Ok);
    QVERIFY(shared);
    std::unique_ptr<IKey> root(reread.rootKey());
    // Several threads may have tried to create this key at the same moment; it must exist once.
    QCOMPARE(root->keyNames().count(QStringLiteral("Shared")), 1);
}

// An install of earlier versions set the live file aside before it wrote the
// new one; a power cut in between left only the set-aside file, and the next
// start wrote a default configuration over everything.
void TestConfigAccessXML::setAsideFileRestored()
{
    const QByteArray old = "<config>\n  <key name=\"Settings\">\n    <value name=\"NRPPort\" "
                           "type=\"long\">4711</value>\n  </key>\n</config>\n";
    // There is no live file, just the one with the ending .backup, which is the state the power
    // cut leaves behind.
    QVERIFY(m_root->writeFile(kConfigFile + QStringLiteral(".backup"), old));
    ConfigAccessXML store;
    QVERIFY(store.isLoaded());
    QVERIFY(!store.startedWithoutFile());
    long port = 0;
    QCOMPARE(store.getLong(nullptr, QStringLiteral("/Settings/NRPPort"), port), 0);
    QCOMPARE(port, 4711L);
    // The live file holds the old bytes exactly, so the backup was moved into place and not read
    // and written anew.
    QCOMPARE(configFile(), old);
    QVERIFY(!m_root->exists(kConfigFile + QStringLiteral(".backup")));

    // Beside a live file it is left alone: the live file is the newer one.
    QVERIFY(m_root->writeFile(kConfigFile + QStringLiteral(".backup"), "<config/>"));
    ConfigAccessXML second;
    // The backup planted here is an empty configuration. Getting 4711 again shows that the live
    // file was used.
    QCOMPARE(second.getLong(nullptr, QStringLiteral("/Settings/NRPPort"), port), 0);
    QVERIFY(m_root->exists(kConfigFile + QStringLiteral(".backup")));
}

// Each row describes what stands at the live file's name and what lies beside it, and whether the
// start is to run from the backup or on defaults.
void TestConfigAccessXML::unreadableAtStartCountsAsNone_data()
{
    QTest::addColumn<QString>("form"); // what stands at the live file's name
    QTest::addColumn<QByteArray>("live");
    QTest::addColumn<QByteArray>("backup"); // null: none
    QTest::addColumn<bool>("fromBackup");
    QTest::addColumn<QString>("reason"); // a fragment of what the start reports
    const QByteArray good = "<config>\n  <key name=\"Settings\">\n    <value name=\"NRPPort\" "
                            "type=\"long\">4711</value>\n  </key>\n</config>\n";
    // Half of the good file, which ends inside an element and so can't be parsed.
    const QByteArray cut = good.left(good.size() / 2);
    // A null array means that there is no such file, whereas QByteArray("") is an existing file of
    // zero length. The test tells them apart with isNull(), so the two must not be swapped in a
    // row.
    const QByteArray none;
    const QString file = QStringLiteral("file");
    const QString parse = QStringLiteral("Parsing error");
    const QString empty = QStringLiteral("holds no settings");
    QTest::newRow("empty") << file << QByteArray("") << none << false << parse;
    QTest::newRow("cut short") << file << cut << none << false << parse;
    // With a usable backup the start succeeds, so no reason is looked for in this row.
    QTest::newRow("cut short, backup beside it") << file << cut << good << true << QString();
    QTest::newRow("empty, backup cut short too") << file << QByteArray("") << cut << false << parse;
    // Well-formed, but nothing the device could run on: taken, the device
    // ran on defaults without a word and wrote over the file.
    QTest::newRow("root element alone")
            << file << QByteArray("<config/>") << none << false << empty;
    // Has a name attribute and a text, yet no value of a configuration. Being well-formed is not
    // enough to be accepted.
    QTest::newRow("unrelated XML")
            << file << QByteArray("<html><body><p name=\"General\">text</p></body></html>") << none
            << false << empty;
    // Nested keys with nothing in them count as no settings, just like the bare root element.
    QTest::newRow("keys without a value")
            << file
            << QByteArray("<config><key name=\"Settings\"><key name=\"Logging\"/></key>"
                          "</config>")
            << none << false << empty;
    QTest::newRow("root element alone, good backup")
            << file << QByteArray("<config/>") << good << true << QString();
    // The backup was announced as the configuration saved before the last
    // install while the device ran on defaults.
    QTest::newRow("cut short, backup with the root element alone")
            << file << cut << QByteArray("<config/>") << false << parse;
    // Not a file that can be read: the device ran on built-in values at every
    // start, refused every save and said nothing (a FIFO held the start).
    // A file without read permission takes the same way; as root it cannot
    // be made here.
    const QString notRegular = QStringLiteral("not a regular file");
    const QString link = QStringLiteral("a symbolic link");
    QTest::newRow("folder") << QStringLiteral("folder") << none << none << false << notRegular;
    QTest::newRow("folder, good backup")
            << QStringLiteral("folder") << none << good << true << QString();
    QTest::newRow("FIFO") << QStringLiteral("fifo") << none << none << false << notRegular;
    QTest::newRow("link to a FIFO")
            << QStringLiteral("link to fifo") << none << none << false << link;
    // The target would load without trouble. It is the link itself that is refused, so a good file
    // behind it does not help.
    QTest::newRow("link to a good file")
            << QStringLiteral("link to file") << good << none << false << link;
    QTest::newRow("link to nothing")
            << QStringLiteral("dangling link") << none << none << false << link;
}

// A live file that cannot be taken at start counts as none: it is kept
// aside as it is, the file an interrupted install left is tried as for a
// missing one, and the start knows what to tell the operator. Saves work
// again at once and the next start takes what they wrote.
void TestConfigAccessXML::unreadableAtStartCountsAsNone()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, live);
    QFETCH(QByteArray, backup);
    QFETCH(bool, fromBackup);
    QFETCH(QString, reason);
    const QString livePath = m_root->path(kConfigFile);
    // The POSIX calls need the path as bytes in the file system's encoding.
    const QByteArray localLive = QFile::encodeName(livePath);
    const QString elsewhere = m_root->path(QStringLiteral("/appdata/elsewhere"));
    if (form == QLatin1String("file")) {
        QVERIFY(m_root->writeFile(kConfigFile, live));
    } else if (form == QLatin1String("folder")) {
        QVERIFY(m_root->mkdir(kConfigFile));
    } else if (form == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(localLive.constData(), 0644), 0);
    } else if (form == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(elsewhere).constData(), 0644), 0);
        QVERIFY(QFile::link(elsewhere, livePath));
    } else if (form == QLatin1String("link to file")) {
        QVERIFY(m_root->writeFile(QStringLiteral("/appdata/elsewhere"), live));
        QVERIFY(QFile::link(elsewhere, livePath));
    } else {
        // The remaining form, the dangling link: nothing is created at the target, so the link
        // leads nowhere.
        QVERIFY(QFile::link(elsewhere, livePath));
    }
    if (!backup.isNull())
        QVERIFY(m_root->writeFile(kConfigFile + QStringLiteral(".backup"), backup));
    // A start from the backup prints no such warning, and registering one that doesn't come would
    // fail the row.
    if (!fromBackup)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("loading failed")));
    ConfigAccessXML store;
    QCOMPARE(store.isLoaded(), fromBackup);
    QCOMPARE(store.startedFromBackup(), fromBackup);
    // There was something at the file's name in each row, so this is not the start without a file.
    // The operator is to be told something else in this case.
    QVERIFY(!store.startedWithoutFile());
    QVERIFY2(store.keptAsideReason().contains(reason), qPrintable(store.keptAsideReason()));
    const QString kept = store.keptAsideAtStart();
    QVERIFY(QRegularExpression(QStringLiteral("/TQA45\\.cfg\\.xml\\.unreadable-\\d{8}-\\d{6}$"))
                    .match(kept)
                    .hasMatch());
    const QFileInfo keptInfo(kept);
    if (form == QLatin1String("file")) {
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), live);
    } else if (form == QLatin1String("folder")) {
        // isDir() follows links, so the second half is needed to show that the folder itself was
        // moved and not replaced by a link to it.
        QVERIFY(keptInfo.isDir() && !keptInfo.isSymLink());
    } else if (form == QLatin1String("fifo")) {
        struct stat info;
        // Looks at the entry itself without opening it; opening a FIFO for reading would wait for
        // a writer that never comes.
        QCOMPARE(::lstat(QFile::encodeName(kept).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else {
        // The link was moved as a link and still points to the same place. Its target was not
        // copied or renamed.
        QCOMPARE(keptInfo.symLinkTarget(), elsewhere);
    }
    // Gone in both outcomes: either it has become the live file, or it was refused and set aside
    // under a name of its own.
    QVERIFY(!m_root->exists(kConfigFile + QStringLiteral(".backup")));
    long port = 0;
    QCOMPARE(store.getLong(nullptr, QStringLiteral("/Settings/NRPPort"), port),
             fromBackup ? IConfigBase::RC_Ok : IConfigBase::RC_NotFound);
    if (fromBackup) {
        QCOMPARE(port, 4711L);
        // The backup takes the place of the live file byte for byte.
        QCOMPARE(configFile(), backup);
    } else if (!backup.isNull()) {
        // The backup that could not be taken is kept as well, under a name
        // of its own.
        QCOMPARE(QDir(m_root->path(kConfigDir))
                         .entryList({QStringLiteral("TQA45.cfg.xml.unreadable-*")},
                                    QDir::AllEntries | QDir::System)
                         .size(),
                 2);
    }
    // The first save after such a start must work. The refused entry has left the name free, so an
    // ordinary file can be written there, even where a folder or a link stood before.
    QCOMPARE(store.setLong(nullptr, QStringLiteral("/Settings/Level"), 3), IConfigBase::RC_Ok);
    const QFileInfo written(livePath);
    QVERIFY(written.isFile() && !written.isSymLink());
    ConfigAccessXML next;
    QVERIFY(next.isLoaded());
    // The next start finds a normal file and has nothing to put aside, so the operator is not told
    // again.
    QVERIFY(next.keptAsideAtStart().isEmpty());
    long level = 0;
    QCOMPARE(next.getLong(nullptr, QStringLiteral("/Settings/Level"), level), IConfigBase::RC_Ok);
    QCOMPARE(level, 3L);
}

// The device keeps its secrets and access settings in its own store as well:
// whatever replaces the configuration file (a new application-data partition,
// a file copied in from outside), the next start has the device's own values
// again, and nothing of them lies on the memory card.
void TestConfigAccessXML::secretsSurviveWhateverReplacesTheFile_data()
{
    // Each row stands for one way the live file may be exchanged behind the device's back, from
    // gone altogether to filled with another device's values.
    QTest::addColumn<QByteArray>("replacement"); // null: the file is gone
    // A template with three marks that the rows replace. The panic level of 2 has no mark, since
    // it is an ordinary setting that has to come through from the new file.
    const QByteArray withSecrets =
            "<config>\n  <key name=\"Settings\">\n    <value name=\"NRPControlKey\" "
            "type=\"string\">%KEY%</value>\n    <key name=\"PasswordRecords\">\n"
            "      <value name=\"service_menu\" type=\"string\">%RECORD%</value>\n"
            "    </key>\n    <value name=\"NRPClosePanicLevel\" type=\"long\">2</value>\n"
            "%ACCESS%  </key>\n</config>\n";
    QTest::newRow("file gone (flashed partition without one)") << QByteArray();
    QTest::newRow("file without secrets")
            << QByteArray("<config>\n  <key name=\"Settings\">\n    <value "
                          "name=\"NRPClosePanicLevel\" type=\"long\">2</value>\n  </key>\n"
                          "</config>\n");
    // The three asterisks are the mask that stands in for a secret. They must be replaced by the
    // device's own values and not be taken as values.
    QTest::newRow("masked secrets") << QByteArray(withSecrets)
                                               .replace("%KEY%", "***")
                                               .replace("%RECORD%", "***")
                                               .replace("%ACCESS%", "");
    // The hardest row: key, password record and network access are all present and well-formed,
    // but none of them is this device's.
    QTest::newRow("foreign secrets, network opened")
            << QByteArray(withSecrets)
                       .replace("%KEY%", "foreign-key")
                       .replace("%RECORD%", "salt:0000000000000000000000000000000000000000")
                       .replace("%ACCESS%",
                                "    <value name=\"NRPNetworkControl\" type=\"bool\">true</value>\n"
                                "    <value name=\"NRPListenAddress\" "
                                "type=\"string\">0.0.0.0</value>\n"
                                "    <value name=\"NRPPort\" type=\"long\">4711</value>\n");
}

void TestConfigAccessXML::secretsSurviveWhateverReplacesTheFile()
{
    QFETCH(QByteArray, replacement);
    const QString record = QStringLiteral("salt:1111111111111111111111111111111111111111");
    {
        // A first store gives the device its secrets and access settings and is then released.
        // From here on they exist in the configuration file and in the device's own store.
        auto store = makeStore();
        QCOMPARE(store->setString(nullptr, QStringLiteral("/Settings/NRPControlKey"),
                                  QStringLiteral("own-key")),
                 0);
        QCOMPARE(store->setString(nullptr, QStringLiteral("/Settings/PasswordRecords/service_menu"),
                                  record),
                 0);
        QCOMPARE(store->setBool(nullptr, QStringLiteral("/Settings/NRPNetworkControl"), false), 0);
        QCOMPARE(store->setString(nullptr, QStringLiteral("/Settings/NRPListenAddress"),
                                  QStringLiteral("127.0.0.1")),
                 0);
    }
    const QString secrets = QStringLiteral("/devicedata/secrets/TQA45.secrets.xml");
    QVERIFY(m_root->exists(secrets));
    // Neither the group nor others may read the secrets file, so the two permission bits taken
    // together have to be empty.
    QCOMPARE(QFileInfo(m_root->path(secrets)).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    if (replacement.isNull())
        QVERIFY(QFile::remove(m_root->path(kConfigFile)));
    else
        QVERIFY(m_root->writeFile(kConfigFile, replacement));

    auto next = makeStore();
    QString text;
    QCOMPARE(next->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), text), 0);
    QCOMPARE(text, QStringLiteral("own-key"));
    QCOMPARE(next->getString(nullptr, QStringLiteral("/Settings/PasswordRecords/service_menu"),
                             text),
             0);
    QCOMPARE(text, record);
    QCOMPARE(DeviceSecrets::controlKeyState(next.get()),
             DeviceSecrets::ControlKeyState::Provisioned);
    // Starts as true, the unwanted answer, so a read that fails to set it would be noticed in the
    // next check.
    bool network = true;
    QCOMPARE(next->getBool(nullptr, QStringLiteral("/Settings/NRPNetworkControl"), network), 0);
    QVERIFY(!network);
    QCOMPARE(next->getString(nullptr, QStringLiteral("/Settings/NRPListenAddress"), text), 0);
    QCOMPARE(text, QStringLiteral("127.0.0.1"));
    long port = 0;
    // The device never set a port, so there must be none, not even the 4711 from the last row. An
    // access setting that only the foreign file has is dropped and not adopted.
    QCOMPARE(next->getLong(nullptr, QStringLiteral("/Settings/NRPPort"), port),
             int(IConfigBase::RC_NotFound));
    if (!replacement.isNull()) {
        // The rest of the file is what was put there, and so is the file.
        long level = 0;
        QCOMPARE(next->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level), 0);
        QCOMPARE(level, 2L);
        // The device's own key is written back into the replaced file as well, so file and store
        // agree again and neither the mask nor anything foreign remains in it.
        QVERIFY(configFile().contains("own-key"));
        QVERIFY(!configFile().contains("foreign-key"));
        QVERIFY(!configFile().contains("***"));
        QVERIFY(!configFile().contains("4711"));
    }
    QVERIFY(!m_root->exists(QStringLiteral("/mnt/mmc/secrets")));
}

// Combines a live file, a device store and a past of the device, and gives the state expected of
// the control key: none, provisioned or lost. Lost matters because it must not look like a device
// that never had a key.
void TestConfigAccessXML::controlKeyState_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("store"); // the device's store; null: none
    QTest::addColumn<bool>("storeLinked"); // the store's name links to that content
    QTest::addColumn<int>("state");
    // A store that cannot be read: a lost key whatever the file says, which
    // the service log and the operator learn.
    QTest::addColumn<bool>("storeUnreadable");
    // The device before its store was damaged: empty, none; "keyed,
    // started": it started with its own key in file and store; "keyed at the
    // panel, no start since": its key was set at the panel and the running
    // device reloads its configuration after the damage.
    QTest::addColumn<QString>("history");
    const QByteArray head = "<config>\n  <key name=\"Settings\">\n    <value "
                            "name=\"NRPClosePanicLevel\" type=\"long\">1</value>\n";
    const QByteArray tail = "  </key>\n</config>\n";
    const QByteArray withKey =
            head + "    <value name=\"NRPControlKey\" type=\"string\">k</value>\n" + tail;
    const QByteArray noStore;
    // Cut off inside a tag, so it does not parse.
    const QByteArray damaged("<secrets><value");
    const int none = int(DeviceSecrets::ControlKeyState::None);
    const int provisioned = int(DeviceSecrets::ControlKeyState::Provisioned);
    const int lost = int(DeviceSecrets::ControlKeyState::Lost);
    QTest::newRow("no key") << head + tail << noStore << false << none << false << QString();
    // A key of a single blank counts as no key.
    QTest::newRow("empty key")
            << head + "    <value name=\"NRPControlKey\" type=\"string\"> </value>\n" + tail
            << noStore << false << none << false << QString();
    QTest::newRow("key") << withKey << noStore << false << provisioned << false << QString();
    // The mask says that there was once a key. With no store to take it from, it is lost, and not
    // merely absent.
    QTest::newRow("mask, no store: lost")
            << head + "    <value name=\"NRPControlKey\" type=\"string\">***</value>\n" + tail
            << noStore << false << lost << false << QString();
    const QByteArray storeWithKey = "<secrets><value path=\"/Settings/NRPControlKey\" "
                                    "type=\"string\">k</value></secrets>";
    QTest::newRow("mask, key in the store")
            << head + "    <value name=\"NRPControlKey\" type=\"string\">***</value>\n" + tail
            << storeWithKey << false << provisioned << false << QString();
    // A readable store has the last word: it holds no key, so the one in the file is dropped and
    // the result is none.
    QTest::newRow("store without key wins over the file's")
            << withKey << QByteArray("<secrets/>") << false << none << false << QString();
    // Without its store the device cannot tell whose key or switch the live
    // file holds: none of them is taken.
    QTest::newRow("damaged store, the file with a key")
            << withKey << damaged << false << lost << true << QString();
    QTest::newRow("damaged store, the file open to the network without a key")
            << head + "    <value name=\"NRPNetworkControl\" type=\"bool\">true</value>\n" + tail
            << damaged << false << lost << true << QString();
    QTest::newRow("linked store, the file without a key")
            << head + tail << QByteArray("<secrets/>") << true << lost << true << QString();
    // The store can be parsed but holds the mask in place of the key. That is treated like a
    // damaged store, not like a key made of asterisks.
    QTest::newRow("store holding a mask")
            << withKey << QByteArray(storeWithKey).replace(">k<", ">***<") << false << lost << true
            << QString();
    QTest::newRow("linked store") << withKey << QByteArray("<secrets/>") << true << lost << true
                                  << QString();
    const QByteArray open = "    <value name=\"NRPNetworkControl\" type=\"bool\">true</value>\n";
    const QByteArray emptyKey =
            head + "    <value name=\"NRPControlKey\" type=\"string\"></value>\n" + open + tail;
    const QByteArray foreignKey =
            head + "    <value name=\"NRPControlKey\" type=\"string\">foreign key 42</value>\n" +
            open + tail;
    // Two histories with two files each give four rows. The result has to be lost in all of them,
    // whether the damage is met by a new start or by the reload of a running device.
    for (const char *history : {"keyed, started", "keyed at the panel, no start since"}) {
        QTest::addRow("damaged store of a device %s, the file with an empty key, network on",
                      history)
                << emptyKey << damaged << false << lost << true << QString::fromLatin1(history);
        QTest::addRow("damaged store of a device %s, the file with another key, network on",
                      history)
                << foreignKey << damaged << false << lost << true << QString::fromLatin1(history);
    }
}

void TestConfigAccessXML::controlKeyState()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, store);
    QFETCH(bool, storeLinked);
    QFETCH(int, state);
    QFETCH(bool, storeUnreadable);
    QFETCH(QString, history);
    const QString storePath = QStringLiteral("/devicedata/secrets/TQA45.secrets.xml");
    const QString keyPath = DeviceSecrets::controlKeyPath();
    const QString ownKey = QStringLiteral("the device's own key");
    // Set only when the device has a history and is still running. This pointer decides further
    // down between a reload and a new start.
    std::unique_ptr<ConfigAccessXML> running;
    if (!history.isEmpty()) {
        QVERIFY(m_root->writeFile(kConfigFile, "<config>\n  <key name=\"Settings\">\n    <value "
                                               "name=\"NRPClosePanicLevel\" "
                                               "type=\"long\">1</value>\n  </key>\n</config>\n"));
        running = std::make_unique<ConfigAccessXML>();
        QCOMPARE(running->setString(nullptr, keyPath, ownKey, QString()), 0);
        // Drops the first store and starts a second one, which must find the key. With the other
        // history the first store stays alive and is reloaded later.
        if (history == QLatin1String("keyed, started")) {
            running.reset();
            ConfigAccessXML started;
            QVERIFY(DeviceSecrets::isControlKeyProvisioned(&started));
        }
    }
    // The damage happens now, after the history: the live file is replaced first and the device
    // store after it.
    QVERIFY(m_root->writeFile(kConfigFile, file));
    if (storeLinked) {
        QVERIFY(m_root->writeFile(QStringLiteral("/devicedata/elsewhere.xml"), store));
        QVERIFY(m_root->mkdir(QStringLiteral("/devicedata/secrets")));
        QVERIFY(QFile::link(m_root->path(QStringLiteral("/devicedata/elsewhere.xml")),
                            m_root->path(storePath)));
    } else if (!store.isNull()) {
        QVERIFY(m_root->writeFile(storePath, store));
    }
    // Created after the history, so that entries from giving the device its key are not counted
    // below.
    ServiceLog service;
    const QString damaged = QStringLiteral("TQA45.secrets.xml\" is damaged, unreadable or a link");
    {
        // A start, or the running device's reload.
        std::unique_ptr<ConfigAccessXML> started;
        if (running)
            running->load();
        else
            started = std::make_unique<ConfigAccessXML>();
        // One name for whichever store is in use, so the checks that follow apply to both ways.
        ConfigAccessXML &config = running ? *running : *started;
        QCOMPARE(int(DeviceSecrets::controlKeyState(&config)), state);
        QCOMPARE(DeviceSecrets::isControlKeyProvisioned(&config),
                 state == int(DeviceSecrets::ControlKeyState::Provisioned));
        // Speaks of the start only. A running store that meets the damage on a reload does not
        // report it here, although it closes the network just the same.
        QCOMPARE(config.secretsStoreUnreadableAtStart(), storeUnreadable && !running);
        // No settings database yet (as at start): the row waits for it,
        // and is written once, when the start-up says the database is open.
        QCOMPARE(service.entries(damaged).size(), 0);
        // The row is held back in memory until it can be stored. A start that found nothing wrong
        // holds none.
        QCOMPARE(config.heldServiceRows().filter(damaged).size(), storeUnreadable ? 1 : 0);
        // Called twice on purpose: the second call must find nothing left, so that the count below
        // stays at one.
        config.writeHeldServiceRows();
        config.writeHeldServiceRows();
        QCOMPARE(service.entries(damaged).size(), storeUnreadable ? 1 : 0);
        if (storeUnreadable) {
            QVERIFY(service.entries(damaged).first().contains(
                    QStringLiteral("remote control is closed to the network")));
            // Neither the file's key nor its network switch is the device's.
            QString key;
            // Either there is no such value or it is empty; both mean that the file's key was not
            // taken over.
            QVERIFY(config.getString(nullptr, keyPath, key) != IConfigBase::RC_Ok || key.isEmpty());
            bool network = false;
            QVERIFY(config.getBool(nullptr, DeviceSecrets::networkControlPath(), network) !=
                            IConfigBase::RC_Ok ||
                    !network);
        }
        // Lets the running store go before the files are inspected and the next start is made.
        running.reset();
    }
    // The mask is never a value, in the document or in the file.
    QVERIFY(!configFile().contains("***"));
    // The store is the device's own again: a file, read at the next start,
    // with no key and no switch of the live file's.
    const QFileInfo written(m_root->path(storePath));
    QVERIFY(written.isFile() && !written.isSymLink());
    if (storeUnreadable) {
        const QByteArray secrets = m_root->readFile(storePath);
        QVERIFY(!secrets.contains("\"/Settings/NRPControlKey\"") &&
                !secrets.contains("NRPNetworkControl"));
        QVERIFY(!configFile().contains("foreign key") && !configFile().contains("own key"));
    }
    // The state must last: the store was written anew and is readable, yet a lost key is still
    // reported as lost and has not turned into none.
    ConfigAccessXML next;
    QCOMPARE(int(DeviceSecrets::controlKeyState(&next)), state);
    QVERIFY(!next.secretsStoreUnreadableAtStart());
}

// The copy of the secrets that earlier versions kept on the memory card: the
// first start without a device store takes from it only what the
// configuration lacks, never an access setting, and removes it; once the
// device has its store, a copy on a card is never read, only removed. Only an
// upgrade takes it (a configuration written by an earlier version is there):
// on a new device, a card with secrets came from another device.
void TestConfigAccessXML::cardCopyOfEarlierVersions_data()
{
    // The columns give the state before the start, then what must hold after it. The expected key
    // and record are the same for both starts the test makes; the service text belongs to the
    // first.
    QTest::addColumn<QByteArray>("file"); // the live configuration; null: none
    QTest::addColumn<bool>("storeFirst"); // the device has its store already
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("key");    // the key afterwards; empty: none
    QTest::addColumn<QString>("record"); // the service record afterwards; empty: none
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("service"); // what the first start's service log says

    const QByteArray head = "<config>\n  <key name=\"Settings\">\n    <value "
                            "name=\"NRPClosePanicLevel\" type=\"long\">1</value>\n";
    const QByteArray tail = "  </key>\n</config>\n";
    const QByteArray ownKey = "    <value name=\"NRPControlKey\" type=\"string\">own</value>\n";
    const QByteArray masked = "    <value name=\"NRPControlKey\" type=\"string\">***</value>\n";
    // The copy offers three values: a key, a password record and the network switch. At most the
    // first two may be taken, which is where the 2 in the expected service texts comes from.
    const QByteArray cardKey = "<secrets><value path=\"/Settings/NRPControlKey\" "
                               "type=\"string\">card</value>"
                               "<value path=\"/Settings/PasswordRecords/service_menu\" "
                               "type=\"string\">card-record</value>"
                               "<value path=\"/Settings/NRPNetworkControl\" "
                               "type=\"bool\">true</value></secrets>";
    const int none = int(DeviceSecrets::ControlKeyState::None);
    const int provisioned = int(DeviceSecrets::ControlKeyState::Provisioned);
    const QString taken = QStringLiteral("taken into the device's store");
    const QString notTaken = QStringLiteral("not taken: the device has no configuration of an "
                                            "earlier version");
    // A configuration with its own key came through the upgrade whole: the
    // card's password records are not the device's.
    const QString ownKeyKept = QStringLiteral("not taken: the configuration holds its own "
                                              "control key");
    // The configuration has its own key, so the card's password record is refused as well,
    // although the configuration has none.
    QTest::newRow("upgrade, the configuration's key stays, no record of the card's")
            << head + ownKey + tail << false << cardKey << "own" << QString() << provisioned
            << ownKeyKept;
    QTest::newRow("upgrade, an empty copy removes nothing")
            << head + ownKey + tail << false << QByteArray("<secrets/>") << "own" << QString()
            << provisioned << ownKeyKept;
    QTest::newRow("upgrade, no key, a record the configuration lacks")
            << head + tail << false << cardKey << "card"
            << "card-record" << provisioned
            << QStringLiteral("2 value(s) the configuration lacked ") + taken;
    // The mask counts as a value the configuration lacks, so the key comes back from the card
    // together with the record.
    QTest::newRow("upgrade after a flash, the key back from the copy")
            << head + masked + tail << false << cardKey << "card"
            << "card-record" << provisioned
            << QStringLiteral("2 value(s) the configuration lacked ") + taken;
    // A copy that cannot be parsed yields nothing, and no service text is expected for it in this
    // row. It is still removed from the card.
    QTest::newRow("upgrade, unreadable copy")
            << head + ownKey + tail << false << QByteArray("<secrets>") << "own" << QString()
            << provisioned << QString();
    // The device has its store already, so the card is not consulted, even though the
    // configuration has no key.
    QTest::newRow("store, a card with a key")
            << head + tail << true << cardKey << QString() << QString() << none << QString();
    QTest::newRow("store, the key stays")
            << head + ownKey + tail << true << QByteArray("<secrets/>") << "own" << QString()
            << provisioned << QString();
    // A card from another device set the control key and the password
    // records of a device's very first start.
    QTest::newRow("new device, a card with a key")
            << QByteArray() << false << cardKey << QString() << QString() << none << notTaken;
    // A file that exists but holds no settings does not make the device an upgraded one; the card
    // is turned away as on a new device.
    QTest::newRow("new device, a configuration without settings, a card with a key")
            << QByteArray("<config/>") << false << cardKey << QString() << QString() << none
            << notTaken;
}

void TestConfigAccessXML::cardCopyOfEarlierVersions()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, storeFirst);
    QFETCH(QByteArray, card);
    QFETCH(QString, key);
    QFETCH(QString, record);
    QFETCH(int, state);
    QFETCH(QString, service);
    const QString cardCopy = QStringLiteral("/mnt/mmc/secrets/TQA45.secrets.xml");
    if (!file.isNull())
        QVERIFY(m_root->writeFile(kConfigFile, file));
    // Makes one start and drops the store at once. What counts is the device's secrets file that
    // it leaves behind, and that it runs before the card is put in.
    if (storeFirst)
        makeStore();
    QVERIFY(m_root->writeFile(cardCopy, card));
    ServiceLog serviceLog;
    // The first pass takes or refuses the copy; the second finds the same card put in again. The
    // values must be the same after both.
    for (int start = 0; start < 2; ++start) {
        // makeStore() expects a warning for a missing file only. A file that is there but holds no
        // value causes a different one, which has to be announced here.
        if (m_root->exists(kConfigFile) && !m_root->readFile(kConfigFile).contains("<value"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no settings")));
        auto store = makeStore();
        QString text;
        const int rc = store->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), text);
        // A failed read is turned into an empty text, so that one comparison covers both the rows
        // with a key and those without.
        QCOMPARE(rc == IConfigBase::RC_Ok ? text : QString(), key);
        QCOMPARE(int(DeviceSecrets::controlKeyState(store.get())), state);
        const int recordRc = store->getString(
                nullptr, QStringLiteral("/Settings/PasswordRecords/service_menu"), text);
        QCOMPARE(recordRc == IConfigBase::RC_Ok ? text : QString(), record);
        bool network = false;
        // The return code is ignored on purpose: the switch may be missing, and then the false set
        // above remains. What must not happen is that the card's true arrives.
        store->getBool(nullptr, QStringLiteral("/Settings/NRPNetworkControl"), network);
        QVERIFY(!network);
        // The copy is removed in each row, whether it was taken, refused or unreadable, so no
        // secrets stay on the card after a start.
        QVERIFY(!m_root->exists(cardCopy));
        QVERIFY(m_root->exists(QStringLiteral("/devicedata/secrets/TQA45.secrets.xml")));
        // Held until the settings database is open, then written.
        QCOMPARE(serviceLog.entries(QStringLiteral("Secrets copy")), QStringList());
        store->writeHeldServiceRows();
        const QStringList entries = serviceLog.entries(QStringLiteral("Secrets copy"));
        // One entry at the first start of a row that names a text, and none otherwise. The second
        // start has the device store and so has nothing to say about the card.
        if (start == 0 && !service.isEmpty())
            QVERIFY2(entries.size() == 1 && entries.first().contains(service),
                     qPrintable(entries.join(QLatin1Char('\n'))));
        else
            QCOMPARE(entries, QStringList());
        // Empties the record so that the next pass does not count this start's entry again.
        serviceLog.clear();
        // A card put back later with the same copy changes nothing.
        QVERIFY(m_root->writeFile(cardCopy, card));
    }
}

// Supplies main() with a QCoreApplication and no GUI, so the tests run without a display. The moc
// output is included after it because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestConfigAccessXML)
#include "tst_configaccessxml.moc"
