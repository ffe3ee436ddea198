/*
 * Checks ConfigKeyXML, which reads and writes typed values in a QDomDocument tree of key and value
 * elements addressed by slash-separated paths. A typical case parses a small XML fixture, puts a
 * key over the root element, calls it, and then compares the return code together with the out
 * parameter or the DOM itself. QDomDocument and QDomElement are handles on shared nodes, so what
 * the key writes shows up in the document the test still holds. Slots ending in _data fill the row
 * table for the slot of the same name, which then runs once per row. The data model pointer and
 * the LogCapture instance outlive a single slot, so the cases that use them clear them themselves.
 */
#include "ConfigKeyXML.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "ICoreDataModel.h"
#include "LogCapture.h"

#include <QDomDocument>
#include <QMap>
#include <QtTest>

#include <memory>

namespace {

// A stand-in for the data model's named value lists.
class FakeDataModel : public ICoreDataModel
{
public:
    QObject *dataModelObject() override { return nullptr; }
    // The name is recorded before the lookup, so a name without a list is recorded too and answers
    // an empty list. getList() relies on this to tell "asked and found nothing" from "never
    // asked".
    QStringList getConfigList(const QString &name) const override
    {
        asked.append(name);
        return lists.value(name);
    }

    QMap<QString, QStringList> lists;
    // Mutable because getConfigList() is const in the interface but still has to record its calls.
    mutable QStringList asked;
};

// Bad XML ends the whole run through qFatal instead of failing one row, since a broken fixture
// makes the checks after it meaningless. The returned document shares its nodes with the local
// one, so nothing is lost when the local goes out of scope.
QDomDocument parse(const QString &xml)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(xml, &message, &line, &column))
        qFatal("fixture does not parse: %s at %d,%d", qPrintable(message), line, column);
    return document;
}

// The child element of parent reached through tag/name pairs, for checks
// that look at the document directly instead of through the key.
QDomElement child(const QDomElement &parent, const QString &tag, const QString &name)
{
    // Looks at direct children and stops at the first match in document order. With no match the
    // result is a null element, whose attributes and text read as empty, so a wrong name shows up
    // as a failed comparison and not as a crash.
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        if (e.attribute(QStringLiteral("name")) == name)
            return e;
    return QDomElement();
}

// One value of every stored type, plus the cases that trip conversions.
const char *const kTypedFixture = R"(<config>
  <key name="V">
    <value name="str" type="string">  hello world  </value>
    <value name="strNum" type="string">42</value>
    <value name="strTrue" type="string">TRUE</value>
    <value name="strPadded" type="string"> true</value>
    <value name="long" type="long">42</value>
    <value name="longPadded" type="long">12   </value>
    <value name="longNeg" type="long">-1</value>
    <value name="longZero" type="long">0</value>
    <value name="longBig" type="long">2147483648</value>
    <value name="longMin" type="long">-2147483648</value>
    <value name="longNine" type="long">-999999999</value>
    <value name="longZeros" type="long">007</value>
    <value name="longSign" type="long">-</value>
    <value name="longPlus" type="long">+5</value>
    <value name="longInner" type="long">1 2</value>
    <value name="longUpper" type="LONG">7</value>
    <value name="double" type="double">1.5000000000000000</value>
    <value name="doubleZero" type="double">0.0000000000000000</value>
    <value name="doubleComma" type="double">1,5</value>
    <value name="boolTrue" type="bool">True</value>
    <value name="boolFalse" type="Bool">FALSE</value>
    <value name="boolYes" type="bool">yes</value>
    <value name="boolPadded" type="bool"> true </value>
    <value name="boolean" type="BOOLEAN">true</value>
    <value name="binary" type="binary">aGVsbG8=</value>
    <value name="untyped">42</value>
    <value name="int" type="int">42</value>
    <value name="empty" type="string"/>
  </key>
</config>)";

// Selects which getter reads() calls for a row, so that one stored value can be read through
// several getters and the conversions compared.
enum Getter { GetString, GetLong, GetDouble, GetBool };

} // namespace

// QtTest keeps table columns by meta type, so addColumn<Getter> and QFETCH(Getter, ...) need this
// declaration. It has to stand at global scope, after the enum and before its first use as a
// column.
Q_DECLARE_METATYPE(Getter)

class TestConfigKeyXML : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds the cases through these private slots and runs them in the order declared. A
    // new case has to be listed here to be run, and its table slot must carry the same name plus
    // _data.
    void typeOf_data();
    void typeOf();
    void reads_data();
    void reads();
    void writtenTexts_data();
    void writtenTexts();
    void longRange();
    void binaryRoundTrip();
    void binaryTexts_data();
    void binaryTexts();
    void pathForms_data();
    void pathForms();
    void keyAndValueOfOneName();
    void firstSiblingOnly();
    void createValue();
    void createKey();
    void openKeyFollowsRefkey();
    void deleteKey();
    void deleteValue();
    void names();
    void readonlyAndList();
    void rangeAndStep();
    void getList();
    void setText();
    void keyWithoutElement();
};

// Fixes the number for each type name: binary 1, string 2, long 3, double 4, bool and boolean 5,
// anything else -1. Case does not matter, but the name must match as a whole, so the prefix "boo"
// and the padded " long" both give -1.
void TestConfigKeyXML::typeOf_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("code");
    QTest::newRow("double") << "double" << 4;
    QTest::newRow("LONG") << "LONG" << 3;
    QTest::newRow("String") << "String" << 2;
    QTest::newRow("binary") << "binary" << 1;
    QTest::newRow("bool") << "bool" << 5;
    QTest::newRow("BoOlean") << "BoOlean" << 5;
    QTest::newRow("boo") << "boo" << -1;
    QTest::newRow("int") << "int" << -1;
    QTest::newRow(" long") << " long" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestConfigKeyXML::typeOf()
{
    QFETCH(QString, attribute);
    QFETCH(int, code);
    QDomDocument document = parse(QStringLiteral("<config><value name=\"v\"/></config>"));
    // The element starts without a type attribute and gets one only for a non-empty row. The row
    // "empty" therefore covers a missing attribute, not type="".
    QDomElement value = document.documentElement().firstChildElement();
    if (!attribute.isEmpty())
        value.setAttribute(QStringLiteral("type"), attribute);
    ConfigKeyXML key(document.documentElement());
    QCOMPARE(key.typeOf(value), code);
    // 99 is no type code, so the comparison below proves that getValueType() wrote the variable.
    // An unknown type is still RC_Ok: the value was found, and -1 in the out parameter reports
    // that its type is not recognised.
    int type = 99;
    QCOMPARE(key.getValueType(QStringLiteral("v"), type), IConfigBase::RC_Ok);
    QCOMPARE(type, code);
}

// Each row names a value of the fixture, the getter to use, the return code and, for RC_Ok, the
// converted result. Failing rows carry an invalid QVariant because reads() compares against its
// own start value there.
void TestConfigKeyXML::reads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariant>("expected"); // ignored unless code is 0

    // Outer blanks are dropped on reading while the one between the words stays: "  hello world  "
    // becomes "hello world".
    QTest::newRow("string trimmed")
            << "str" << GetString << int(IConfigBase::RC_Ok) << QVariant("hello world");
    QTest::newRow("string as long")
            << "strNum" << GetLong << int(IConfigBase::RC_Ok) << QVariant(42);
    QTest::newRow("string as double")
            << "strNum" << GetDouble << int(IConfigBase::RC_Ok) << QVariant(42.0);
    QTest::newRow("string TRUE as bool")
            << "strTrue" << GetBool << int(IConfigBase::RC_Ok) << QVariant(true);
    // Flag texts are not trimmed, unlike strings and numbers: " true" is refused because of its
    // leading blank, although "TRUE" passes in the row before.
    QTest::newRow("string padded flag")
            << "strPadded" << GetBool << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("string text as long")
            << "str" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    // An empty string is a valid result and not a missing value, so the code is RC_Ok and the
    // caller's text is replaced by an empty one.
    QTest::newRow("empty string") << "empty" << GetString << int(IConfigBase::RC_Ok)
                                  << QVariant(QString(""));
    // The same empty text has no digits, so as a number it is refused and not taken as 0.
    QTest::newRow("empty as long")
            << "empty" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();

    QTest::newRow("long as string")
            << "long" << GetString << int(IConfigBase::RC_Ok) << QVariant("42");
    // "12   " loses its trailing blanks even when read as a string, and the next row gets 12 from
    // the same text.
    QTest::newRow("long padded as string")
            << "longPadded" << GetString << int(IConfigBase::RC_Ok) << QVariant("12");
    QTest::newRow("long padded as long")
            << "longPadded" << GetLong << int(IConfigBase::RC_Ok) << QVariant(12);
    QTest::newRow("long as double")
            << "long" << GetDouble << int(IConfigBase::RC_Ok) << QVariant(42.0);
    // Zero is false and other numbers are true, so -1 counts as true just as 1 would.
    QTest::newRow("long -1 as bool")
            << "longNeg" << GetBool << int(IConfigBase::RC_Ok) << QVariant(true);
    QTest::newRow("long 0 as bool")
            << "longZero" << GetBool << int(IConfigBase::RC_Ok) << QVariant(false);
    // 2147483648 is 2^31, one above the largest signed 32-bit number. It is refused even on
    // platforms where long has 64 bits, so the result does not depend on the size of long.
    QTest::newRow("long beyond 32 bits")
            << "longBig" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    // -2147483648 is the lowest signed 32-bit number and is still accepted. The LL suffix is
    // needed because 2147483648 itself does not fit an int before the minus sign is applied.
    QTest::newRow("long at the 32-bit minimum")
            << "longMin" << GetLong << int(IConfigBase::RC_Ok) << QVariant(-2147483648LL);
    QTest::newRow("long of nine digits")
            << "longNine" << GetLong << int(IConfigBase::RC_Ok) << QVariant(-999999999);
    // Leading zeros do not switch to octal: "007" is decimal 7.
    QTest::newRow("long leading zeros")
            << "longZeros" << GetLong << int(IConfigBase::RC_Ok) << QVariant(7);
    // A sign needs at least one digit after it. The lone "-" is refused, while "+5" in the next
    // row reads as 5.
    QTest::newRow("long sign only")
            << "longSign" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("long plus sign")
            << "longPlus" << GetLong << int(IConfigBase::RC_Ok) << QVariant(5);
    // Only outer blanks are tolerated. "1 2" must become neither 1 nor 12.
    QTest::newRow("long inner blank")
            << "longInner" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("type LONG") << "longUpper" << GetLong << int(IConfigBase::RC_Ok) << QVariant(7);

    // A double read as a string gives back the stored text with its sixteen decimals, not a
    // shortened "1.5".
    QTest::newRow("double as string")
            << "double" << GetString << int(IConfigBase::RC_Ok) << QVariant("1.5000000000000000");
    // 1.5 is refused as a long and not cut to 1 or rounded to 2, so a caller cannot lose the
    // fraction unnoticed.
    QTest::newRow("double as long")
            << "double" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("double as double")
            << "double" << GetDouble << int(IConfigBase::RC_Ok) << QVariant(1.5);
    QTest::newRow("double 0 as bool")
            << "doubleZero" << GetBool << int(IConfigBase::RC_Ok) << QVariant(false);
    QTest::newRow("double 1.5 as bool")
            << "double" << GetBool << int(IConfigBase::RC_Ok) << QVariant(true);
    // The decimal mark is a point. "1,5" is refused and not read as 1 or 15.
    QTest::newRow("double with comma")
            << "doubleComma" << GetDouble << int(IConfigBase::RC_NotConvertible) << QVariant();

    // The stored spelling survives: "True" comes back with its capital T and is not rewritten to
    // "true".
    QTest::newRow("bool True as string")
            << "boolTrue" << GetString << int(IConfigBase::RC_Ok) << QVariant("True");
    // A bool value is checked even when its text is wanted as a string. "yes" is no flag text, so
    // the getter refuses it and does not pass it through.
    QTest::newRow("bool yes as string")
            << "boolYes" << GetString << int(IConfigBase::RC_NotConvertible) << QVariant();
    // As numbers, flags read as 1 for true and, in the next row, as 0.0 for false.
    QTest::newRow("bool True as long")
            << "boolTrue" << GetLong << int(IConfigBase::RC_Ok) << QVariant(1);
    QTest::newRow("bool FALSE as double")
            << "boolFalse" << GetDouble << int(IConfigBase::RC_Ok) << QVariant(0.0);
    QTest::newRow("bool FALSE type Bool")
            << "boolFalse" << GetBool << int(IConfigBase::RC_Ok) << QVariant(false);
    QTest::newRow("bool yes as bool")
            << "boolYes" << GetBool << int(IConfigBase::RC_NotConvertible) << QVariant();
    // In a value of type bool the blanks count as well: " true " is refused as a flag here and as
    // a string in the next row.
    QTest::newRow("bool padded") << "boolPadded" << GetBool << int(IConfigBase::RC_NotConvertible)
                                 << QVariant();
    QTest::newRow("bool padded as string")
            << "boolPadded" << GetString << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("type BOOLEAN") << "boolean" << GetBool << int(IConfigBase::RC_Ok)
                                  << QVariant(true);

    // Binary content is reachable through getBinary() alone; the string and long getters refuse it
    // and do not hand out the Base64 text.
    QTest::newRow("binary as string")
            << "binary" << GetString << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("binary as long")
            << "binary" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    // Without a type attribute nothing is guessed from the content. The text is "42", yet both the
    // string and the long getter refuse it.
    QTest::newRow("untyped as string")
            << "untyped" << GetString << int(IConfigBase::RC_NotConvertible) << QVariant();
    QTest::newRow("untyped as long")
            << "untyped" << GetLong << int(IConfigBase::RC_NotConvertible) << QVariant();
    // "int" is not among the type names typeOf() recognises, so the value is treated like an
    // untyped one although its text is a plain number.
    QTest::newRow("unknown type") << "int" << GetDouble << int(IConfigBase::RC_NotConvertible)
                                  << QVariant();
    // A path that leads nowhere gives RC_NotFound, kept apart from RC_NotConvertible, so a caller
    // can tell an absent value from an unusable one.
    QTest::newRow("missing") << "nothing" << GetString << int(IConfigBase::RC_NotFound)
                             << QVariant();
    QTest::newRow("missing bool") << "nothing" << GetBool << int(IConfigBase::RC_NotFound)
                                  << QVariant();
}

// Reads one fixture value through the getter of the row. The key is built over the root and the
// path starts with "V/", so each read also passes through a key element on its way to the value.
void TestConfigKeyXML::reads()
{
    QFETCH(QString, name);
    QFETCH(Getter, getter);
    QFETCH(int, code);
    QFETCH(QVariant, expected);

    QDomDocument document = parse(QString::fromUtf8(kTypedFixture));
    ConfigKeyXML root(document.documentElement());
    const QString path = QStringLiteral("V/") + name;

    // Sentinels: a failed read must leave the caller's variable alone.
    switch (getter) {
    case GetString: {
        QString value = QStringLiteral("sentinel");
        QCOMPARE(root.getString(path, value), code);
        QCOMPARE(value, code == 0 ? expected.toString() : QStringLiteral("sentinel"));
        break;
    }
    case GetLong: {
        long value = -777;
        QCOMPARE(root.getLong(path, value), code);
        // The expected value goes through toInt(), which is enough because getLong() refuses
        // numbers beyond 32 bits. -777 does not occur in the fixture, so it cannot be mistaken for
        // a result that was read.
        QCOMPARE(value, code == 0 ? long(expected.toInt()) : -777L);
        break;
    }
    case GetDouble: {
        // -7.25 has an exact binary form and is not a value in the fixture, so an untouched
        // variable compares equal without rounding doubts.
        double value = -7.25;
        QCOMPARE(root.getDouble(path, value), code);
        QCOMPARE(value, code == 0 ? expected.toDouble() : -7.25);
        break;
    }
    case GetBool: {
        // Both starting values, so that a read that leaves the variable alone
        // cannot pass by accident.
        for (bool start : {false, true}) {
            // With a single start value of true, for example, the row "long -1 as bool" would pass
            // even if getBool() returned RC_Ok and stored nothing.
            bool value = start;
            QCOMPARE(root.getBool(path, value), code);
            QCOMPARE(value, code == 0 ? expected.toBool() : start);
        }
        break;
    }
    }
}

// Each row gives the setter to call, its input, and the type attribute and raw text that must end
// up in the element. The text is compared exactly because it is the stored form that other readers
// of the document see.
void TestConfigKeyXML::writtenTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");

    // Doubles are written with sixteen digits after the point, whatever the value needs: 1.5
    // becomes "1.5000000000000000".
    QTest::newRow("double 1.5") << "double" << QVariant(1.5) << "double"
                                << "1.5000000000000000";
    QTest::newRow("double -0.25") << "double" << QVariant(-0.25) << "double"
                                  << "-0.2500000000000000";
    // A larger magnitude changes neither the notation nor the number of decimals: no exponent and
    // no thousands separators.
    QTest::newRow("double large") << "double" << QVariant(123456789.0) << "double"
                                  << "123456789.0000000000000000";
    QTest::newRow("long negative") << "long" << QVariant(-12345) << "long"
                                   << "-12345";
    QTest::newRow("long no grouping") << "long" << QVariant(2000000) << "long"
                                      << "2000000";
    QTest::newRow("bool true") << "bool" << QVariant(true) << "bool"
                               << "true";
    QTest::newRow("bool false") << "bool" << QVariant(false) << "bool"
                                << "false";
    // setString() stores the blanks that getString() would trim on reading. The markup characters
    // stay unescaped in the DOM text, because escaping is a matter of writing the document out.
    QTest::newRow("string kept as is") << "string" << QVariant("  a <b> & \"c\"  ") << "string"
                                       << "  a <b> & \"c\"  ";
}

void TestConfigKeyXML::writtenTexts()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, input);
    QFETCH(QString, type);
    QFETCH(QString, text);

    // The value exists with another type and a stale text: both are replaced.
    QDomDocument document = parse(
            QStringLiteral("<config><value name=\"v\" type=\"binary\">AAAA</value></config>"));
    // The key works on the element of the local document, so the element fetched after the write
    // shows the new type and text directly.
    ConfigKeyXML root(document.documentElement());
    int rc = -1;
    if (kind == QLatin1String("double"))
        rc = root.setDouble(QStringLiteral("v"), input.toDouble());
    else if (kind == QLatin1String("long"))
        rc = root.setLong(QStringLiteral("v"), input.toInt(), 0, 0, 0);
    else if (kind == QLatin1String("bool"))
        rc = root.setBool(QStringLiteral("v"), input.toBool());
    else
        rc = root.setString(QStringLiteral("v"), input.toString());
    QCOMPARE(rc, IConfigBase::RC_Ok);

    const QDomElement value = document.documentElement().firstChildElement();
    QCOMPARE(value.attribute(QStringLiteral("type")), type);
    QCOMPARE(value.text(), text);
    QCOMPARE(value.childNodes().count(), 1); // the old text node was reused, not joined by a second
    // setLong() with min, max and step of 0 must not add range attributes to a value that had
    // none; the other setters have none to add.
    QVERIFY(!value.hasAttribute(QStringLiteral("min")));
    QVERIFY(!value.hasAttribute(QStringLiteral("step")));
}

// Follows one ranged value through two writes, then creates a new one with a range. The element
// handle is fetched once and stays valid, because the setter changes the node in place and does
// not replace it.
void TestConfigKeyXML::longRange()
{
    QDomDocument document =
            parse(QStringLiteral("<config><value name=\"ranged\" type=\"long\" min=\"1\" "
                                 "max=\"10\" step=\"2\">4</value></config>"));
    ConfigKeyXML root(document.documentElement());
    const QDomElement value = document.documentElement().firstChildElement();

    // min == max and step 0 mean "no range given": the stored range stays.
    QCOMPARE(root.setLong(QStringLiteral("ranged"), 5, 0, 0, 0), IConfigBase::RC_Ok);
    QCOMPARE(value.text(), QStringLiteral("5"));
    QCOMPARE(value.attribute(QStringLiteral("min")), QStringLiteral("1"));
    QCOMPARE(value.attribute(QStringLiteral("max")), QStringLiteral("10"));
    QCOMPARE(value.attribute(QStringLiteral("step")), QStringLiteral("2"));

    // Writers do not police the range; a new range replaces the old one but
    // the step stays when none is given.
    QCOMPARE(root.setLong(QStringLiteral("ranged"), 50, -1, 10, 0), IConfigBase::RC_Ok);
    QCOMPARE(value.text(), QStringLiteral("50"));
    QCOMPARE(value.attribute(QStringLiteral("min")), QStringLiteral("-1"));
    QCOMPARE(value.attribute(QStringLiteral("max")), QStringLiteral("10"));
    QCOMPARE(value.attribute(QStringLiteral("step")), QStringLiteral("2"));

    // "fresh" does not exist yet, so the setter creates it. The step 4000000000 is above the
    // signed 32-bit limit of 2147483647 but below 2^32, so it comes out right only if it is
    // written as an unsigned number.
    QCOMPARE(root.setLong(QStringLiteral("fresh"), -3, -10, 10, 4000000000UL), IConfigBase::RC_Ok);
    const QDomElement fresh =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("fresh"));
    QCOMPARE(fresh.attribute(QStringLiteral("step")), QStringLiteral("4000000000"));
    long back = 0;
    QCOMPARE(root.getLong(QStringLiteral("fresh"), back), IConfigBase::RC_Ok);
    QCOMPARE(back, -3L);
}

// Writes binary data through a path that does not exist yet and reads it back. Between the two it
// looks at the stored text, so that an error shared by writer and reader does not cancel out
// unnoticed.
void TestConfigKeyXML::binaryRoundTrip()
{
    QDomDocument document = parse(
            QStringLiteral("<config><value name=\"s\" type=\"string\">AAEC/w==</value></config>"));
    ConfigKeyXML root(document.documentElement());

    // Every byte value, and a length that needs padding.
    QByteArray data;
    for (int i = 0; i < 256; ++i)
        data.append(char(i));
    data.append('x'); // 257 bytes: the Base64 text ends in one "="
    // Neither the key k nor the value blob exists; the setter creates both on the way.
    QCOMPARE(root.setBinary(QStringLiteral("k/blob"), data), IConfigBase::RC_Ok);
    const QDomElement blob =
            document.documentElement().firstChildElement(QStringLiteral("key")).firstChildElement();
    QCOMPARE(blob.attribute(QStringLiteral("type")), QStringLiteral("binary"));
    // The text is one unbroken line. 257 bytes make 86 groups of four characters, 344 in total,
    // long enough that an encoder which wraps its lines would show a line break here.
    QVERIFY(!blob.text().contains(QLatin1Char('\n')));
    // 257 is 85 times 3 plus 2. Two bytes left over in the last group mean exactly one padding
    // character, so an ending of two would point to a wrong length.
    QVERIFY(blob.text().endsWith(QLatin1Char('=')) && !blob.text().endsWith(QStringLiteral("==")));
    QByteArray back;
    QCOMPARE(root.getBinary(QStringLiteral("k/blob"), back), IConfigBase::RC_Ok);
    QCOMPARE(back, data);

    // A "string" value decodes as Base64 all the same.
    QCOMPARE(root.getBinary(QStringLiteral("s"), back), IConfigBase::RC_Ok);
    // The length is passed explicitly because the data starts with a zero byte, where a plain C
    // string would end.
    QCOMPARE(back, QByteArray("\x00\x01\x02\xff", 4));

    // A failed read must not clear the buffer, so it gets known content first.
    back = "unchanged";
    QCOMPARE(root.getBinary(QStringLiteral("missing"), back), IConfigBase::RC_NotFound);
    QCOMPARE(back, QByteArray("unchanged"));
}

// Pairs stored texts with whether getBinary() accepts them. Rows that are not readable carry an
// empty byte array that binaryTexts() does not look at.
void TestConfigKeyXML::binaryTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray four("\x00\x01\x02\xff", 4);
    QTest::newRow("as written") << QStringLiteral("AAEC/w==") << true << four;
    // Blanks, tabs and line breaks may stand around and inside the text, as an editor that
    // reformats the XML could leave them. They are skipped and the bytes stay the same.
    QTest::newRow("wrapped and indented")
            << QStringLiteral("\n  AAEC\r\n\t/w==  \n") << true << four;
    // No text at all is valid and means zero bytes. The read succeeds and empties the caller's
    // buffer.
    QTest::newRow("empty") << QString() << true << QByteArray();
    // A single character is no complete group of four, so it is refused although 5 belongs to the
    // Base64 alphabet.
    QTest::newRow("binary digits as the old editor wrote")
            << QStringLiteral("5") << false << QByteArray();
    // Padding is required: this text has six characters and the next row seven, and neither is a
    // multiple of four.
    QTest::newRow("padding missing") << QStringLiteral("AAEC/w") << false << QByteArray();
    QTest::newRow("padding short") << QStringLiteral("AAEC/w=") << false << QByteArray();
    // Here the length of eight is a multiple of four, so a length check would let it pass. The row
    // fails because padding may stand at the end only.
    QTest::newRow("padding in the middle") << QStringLiteral("AA==AAEC") << false << QByteArray();
    // Before two padding characters, the last two letters carry 12 bits for one byte of 8. The
    // four spare bits must be zero, otherwise several texts would stand for the same bytes and the
    // text would not be what the store writes.
    QTest::newRow("bits beyond the last byte")
            << QStringLiteral("AAEC/x==") << false << QByteArray();
    QTest::newRow("character outside the alphabet")
            << QStringLiteral("AA*C") << false << QByteArray();
    // The URL-safe variant of Base64 has "_" where the standard one has "/". It is refused, not
    // translated.
    QTest::newRow("URL alphabet") << QStringLiteral("AAEC_w==") << false << QByteArray();
    // This character has no Latin-1 form. It must be refused as it is, before a narrowing
    // conversion could turn it into some other byte.
    QTest::newRow("letter outside Latin-1") << QStringLiteral("AAE\u0100") << false << QByteArray();
}

// A binary value is read only when its text is the Base64 the store writes;
// anything else is refused with a log line and leaves the caller's buffer
// alone, instead of reading as some other bytes.
void TestConfigKeyXML::binaryTexts()
{
    QFETCH(QString, stored);
    QFETCH(bool, readable);
    QFETCH(QByteArray, bytes);

    // The document is built node by node because an XML parser normalises line ends, turning
    // "\r\n" into "\n". This way the text of the row reaches getBinary() unchanged.
    QDomDocument document;
    QDomElement config = document.createElement(QStringLiteral("config"));
    document.appendChild(config);
    QDomElement value = document.createElement(QStringLiteral("value"));
    value.setAttribute(QStringLiteral("name"), QStringLiteral("blob"));
    value.setAttribute(QStringLiteral("type"), QStringLiteral("binary"));
    value.appendChild(document.createTextNode(stored));
    config.appendChild(value);
    ConfigKeyXML root(config);

    LogCapture &log = LogCapture::instance();
    // The log instance is shared between the rows, so lines from an earlier refused text have to
    // go before this read.
    log.clear();
    QByteArray data("unchanged");
    const int rc = root.getBinary(QStringLiteral("blob"), data);
    const QStringList lines = log.matching(QStringLiteral("no Base64 text"));
    if (readable) {
        QCOMPARE(rc, int(IConfigBase::RC_Ok));
        QCOMPARE(data, bytes);
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(rc, int(IConfigBase::RC_NotConvertible));
        QCOMPARE(data, QByteArray("unchanged"));
        // The whole list is compared, so a refused read must log exactly one such line, with
        // level, class, method and the name of the value.
        QCOMPARE(lines,
                 QStringList(QStringLiteral("WARN|ConfigKeyXML|getBinary|Value blob is no Base64 "
                                            "text: not read")));
    }
}

// Paths are split at slashes and empty parts are dropped, so "//General///SystemName" leads to the
// same value as the plain form. Names keep their case, and the last part is looked up among
// values, the parts before it among keys.
void TestConfigKeyXML::pathForms_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("plain") << "General/SystemName" << int(IConfigBase::RC_Ok);
    QTest::newRow("leading") << "/General/SystemName" << int(IConfigBase::RC_Ok);
    QTest::newRow("trailing") << "General/SystemName/" << int(IConfigBase::RC_Ok);
    QTest::newRow("doubled") << "//General///SystemName" << int(IConfigBase::RC_Ok);
    QTest::newRow("case differs") << "general/SystemName" << int(IConfigBase::RC_NotFound);
    // General exists, but as a key, and a getter does not accept a key in the last place.
    QTest::newRow("key as value") << "General" << int(IConfigBase::RC_NotFound);
    QTest::newRow("empty") << "" << int(IConfigBase::RC_NotFound);
    QTest::newRow("separators only") << "///" << int(IConfigBase::RC_NotFound);
    // SystemName is a value and cannot be entered like a key, so the walk ends before x.
    QTest::newRow("too deep") << "General/SystemName/x" << int(IConfigBase::RC_NotFound);
}

void TestConfigKeyXML::pathForms()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QDomDocument document =
            parse(QStringLiteral("<config><key name=\"General\"><value name=\"SystemName\" "
                                 "type=\"string\">tqa45</value></key></config>"));
    ConfigKeyXML root(document.documentElement());
    QString value;
    QCOMPARE(root.getString(path, value), code);
    if (code == 0)
        QCOMPARE(value, QStringLiteral("tqa45"));
    // 0 is neither the code for string nor the failure result, so both outcomes show that the
    // variable was written. Unlike the value getters, getValueType() does change it on failure, to
    // -1.
    int type = 0;
    QCOMPARE(root.getValueType(path, type), code);
    QCOMPARE(type, code == 0 ? 2 : -1);
}

// Keys and values with the same name live side by side. "A" means the value directly under the
// root and "A/A" the value inside the key A, so reading or writing one must not touch the other.
void TestConfigKeyXML::keyAndValueOfOneName()
{
    QDomDocument document =
            parse(QStringLiteral("<config>"
                                 "<value name=\"A\" type=\"long\">1</value>"
                                 "<key name=\"A\"><value name=\"A\" type=\"long\">2</value></key>"
                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    long value = 0;
    QCOMPARE(root.getLong(QStringLiteral("A"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
    QCOMPARE(root.getLong(QStringLiteral("A/A"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);
    QCOMPARE(root.setLong(QStringLiteral("A/A"), 3, 0, 0, 0), IConfigBase::RC_Ok);
    QCOMPARE(root.getLong(QStringLiteral("A"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
    QCOMPARE(root.getLong(QStringLiteral("A/A"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 3L);

    // deleteKey prefers the key.
    QCOMPARE(root.deleteKey(QStringLiteral("A")), IConfigBase::RC_Ok);
    QCOMPARE(root.getLong(QStringLiteral("A/A"), value), IConfigBase::RC_NotFound);
    QCOMPARE(root.getLong(QStringLiteral("A"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
}

// When several keys share a name, a path enters the first one in document order and does not try
// the others, even if the value sought exists only there.
void TestConfigKeyXML::firstSiblingOnly()
{
    QDomDocument document =
            parse(QStringLiteral("<config>"
                                 "<key name=\"G\"><value name=\"v\" type=\"long\">1</value></key>"
                                 "<key name=\"G\"><value name=\"v\" type=\"long\">2</value></key>"
                                 "<key name=\"G\"><value name=\"w\" type=\"long\">3</value></key>"
                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    long value = 0;
    QCOMPARE(root.getLong(QStringLiteral("G/v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
    QCOMPARE(root.getLong(QStringLiteral("G/w"), value),
             IConfigBase::RC_NotFound); // only the first G is ever entered
    // Writing follows the same rule as reading: the first G gets the 9 and the second keeps its 2.
    QCOMPARE(root.setLong(QStringLiteral("G/v"), 9, 0, 0, 0), IConfigBase::RC_Ok);
    const QDomElement second = document.documentElement().firstChildElement().nextSiblingElement();
    QCOMPARE(second.firstChildElement().text(), QStringLiteral("2"));
    // Listing does not merge duplicates, so the two keys no path can enter are named as well.
    QCOMPARE(root.keyNames(), QStringList({"G", "G", "G"}));
}

void TestConfigKeyXML::createValue()
{
    QDomDocument document =
            parse(QStringLiteral("<config><key name=\"a\"><value name=\"old\" "
                                 "type=\"long\">1</value></key><value name=\"x\"/></config>"));
    ConfigKeyXML root(document.documentElement());
    // A snapshot of the whole tree; -1 writes it without added line breaks or indentation.
    // Comparing it later proves that refused calls left no trace.
    const QString before = document.toString(-1);

    // False means that nothing was created. That covers a value that already exists as well as,
    // further down, a path without any name in it.
    QVERIFY(!root.createValue(QStringLiteral("a/old")));
    QVERIFY(!root.createValue(QStringLiteral("x")));
    QCOMPARE(document.toString(-1), before);
    QVERIFY(!root.createValue(QString()));
    QVERIFY(!root.createValue(QStringLiteral("//")));

    // Two missing keys below an existing one, each appended after its
    // existing siblings, the value without type and text.
    QVERIFY(root.createValue(QStringLiteral("a/b/c/v")));
    // The first child of the root is still a, which shows that the new branch was built inside it
    // and not in front of it.
    const QDomElement a = document.documentElement().firstChildElement();
    QCOMPARE(a.lastChildElement().tagName(), QStringLiteral("key"));
    QCOMPARE(a.lastChildElement().attribute(QStringLiteral("name")), QStringLiteral("b"));
    QCOMPARE(a.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("old"));
    const QDomElement c = a.lastChildElement().firstChildElement();
    QCOMPARE(c.tagName(), QStringLiteral("key"));
    QCOMPARE(c.attribute(QStringLiteral("name")), QStringLiteral("c"));
    const QDomElement v = c.firstChildElement();
    QCOMPARE(v.tagName(), QStringLiteral("value"));
    QCOMPARE(v.attribute(QStringLiteral("name")), QStringLiteral("v"));
    QVERIFY(!v.hasAttribute(QStringLiteral("type")));
    QVERIFY(!v.hasChildNodes());
    QString text;
    // The code separates "exists without a type" from "does not exist": RC_NotFound here would
    // mean that the value was never created.
    QCOMPARE(root.getString(QStringLiteral("a/b/c/v"), text), IConfigBase::RC_NotConvertible);
}

void TestConfigKeyXML::createKey()
{
    QDomDocument document = parse(QStringLiteral("<config><key name=\"exists\"><value name=\"v\" "
                                                 "type=\"long\">1</value></key></config>"));
    ConfigKeyXML root(document.documentElement());

    // An existing key answers a key that stands for no element.
    std::unique_ptr<IKey> existing(root.createKey(QStringLiteral("exists")));
    QVERIFY(existing);
    long value = 0;
    // exists/v holds 1, yet it cannot be read through this key. To work with a key that is already
    // there, a caller needs openKey().
    QCOMPARE(existing->getLong(QStringLiteral("v"), value), IConfigBase::RC_NotFound);
    QCOMPARE(existing->openKey(QStringLiteral("x")), nullptr);

    std::unique_ptr<IKey> created(root.createKey(QStringLiteral("/n1/n2/n3")));
    QVERIFY(created);
    // The created key and the root work on the same nodes, so the value set here can be read at
    // once through the root by its full path.
    QCOMPARE(created->setLong(QStringLiteral("v"), 7, 0, 0, 0), IConfigBase::RC_Ok);
    QCOMPARE(root.getLong(QStringLiteral("n1/n2/n3/v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 7L);
    QCOMPARE(root.keyNames(), QStringList({"exists", "n1"}));

    // An empty path gives no key, while "/" is split into no names and gives a key for the element
    // itself.
    QCOMPARE(root.createKey(QString()), nullptr);
    std::unique_ptr<IKey> self(root.createKey(QStringLiteral("/")));
    QVERIFY(self);
    QCOMPARE(self->getLong(QStringLiteral("exists/v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
}

// A key element may carry a refkey attribute with the path of another key. openKey() then returns
// the target in place of the key, while getters walking a path take no notice of the attribute.
void TestConfigKeyXML::openKeyFollowsRefkey()
{
    QDomDocument document = parse(QStringLiteral(
            "<config>"
            "<key name=\"Target\"><key name=\"Inner\"><value name=\"v\" type=\"long\">1</value>"
            "  <key name=\"Chained\" refkey=\"Other\"/></key></key>"
            "<key name=\"Other\"><value name=\"v\" type=\"long\">3</value></key>"
            "<key name=\"G\">"
            "  <key name=\"Ref\" refkey=\"  /Target/Inner  \"><value name=\"v\" "
            "type=\"long\">2</value></key>"
            "  <key name=\"Broken\" refkey=\"Target/Missing\"/>"
            "  <key name=\"Plain\"><value name=\"v\" type=\"long\">4</value></key>"
            "</key>"
            "</config>"));
    ConfigKeyXML root(document.documentElement());
    long value = 0;

    // Opening the key follows its refkey from the document's root element.
    std::unique_ptr<IKey> ref(root.openKey(QStringLiteral("G/Ref")));
    QVERIFY(ref);
    QCOMPARE(ref->getLong(QStringLiteral("v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);
    // A path through the key uses its own children.
    QCOMPARE(root.getLong(QStringLiteral("G/Ref/v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 2L);

    // The redirection starts at the root even from a sub-key.
    std::unique_ptr<IKey> g(root.openKey(QStringLiteral("G")));
    QVERIFY(g);
    // G has no child named Target, so this succeeds only because the reference is resolved from
    // the root element and not from the key that was asked.
    std::unique_ptr<IKey> viaG(g->openKey(QStringLiteral("Ref")));
    QVERIFY(viaG);
    QCOMPARE(viaG->getLong(QStringLiteral("v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 1L);

    // A reference that leads nowhere makes openKey() return null. It does not fall back to the key
    // carrying the reference, so the result looks the same as for a missing key.
    QCOMPARE(root.openKey(QStringLiteral("G/Broken")), nullptr);
    QCOMPARE(root.openKey(QStringLiteral("G/Missing")), nullptr);
    QCOMPARE(root.openKey(QString()), nullptr);

    // Only the key reached counts: the target's own refkey is not chained.
    std::unique_ptr<IKey> chained(root.openKey(QStringLiteral("Target/Inner/Chained")));
    QVERIFY(chained);
    QCOMPARE(chained->getLong(QStringLiteral("v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 3L);

    // Without a refkey the key itself is opened, and surplus slashes do no harm here either.
    std::unique_ptr<IKey> plain(root.openKey(QStringLiteral("/G//Plain/")));
    QVERIFY(plain);
    QCOMPARE(plain->getLong(QStringLiteral("v"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 4L);

    // Slashes without names give the key itself, while the empty path above gives null.
    // createKey() makes the same distinction.
    std::unique_ptr<IKey> self(root.openKey(QStringLiteral("//")));
    QVERIFY(self);
    QCOMPARE(self->keyNames(), QStringList({"Target", "Other", "G"}));
}

// deleteKey() removes keys and values alike. It reports RC_NothingToDelete when the path leads
// nowhere or names nothing, so the element the key stands for cannot be removed through it.
void TestConfigKeyXML::deleteKey()
{
    QDomDocument document =
            parse(QStringLiteral("<config>"
                                 "<key name=\"a\"><value name=\"v\" type=\"long\">1</value>"
                                 "<value name=\"w\" type=\"long\">2</value></key>"
                                 "<key name=\"b\"><key name=\"c\"/></key>"
                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    long value = 0;

    // A value in the middle of the path stops the walk; the rest is ignored.
    QCOMPARE(root.deleteKey(QStringLiteral("a/v/whatever")), IConfigBase::RC_Ok);
    QCOMPARE(root.getLong(QStringLiteral("a/v"), value), IConfigBase::RC_NotFound);
    QCOMPARE(root.getLong(QStringLiteral("a/w"), value), IConfigBase::RC_Ok);

    QCOMPARE(root.deleteKey(QStringLiteral("a/missing")), IConfigBase::RC_NothingToDelete);
    QCOMPARE(root.deleteKey(QString()), IConfigBase::RC_NothingToDelete);
    QCOMPARE(root.deleteKey(QStringLiteral("/")), IConfigBase::RC_NothingToDelete);
    // Only the last key of the path goes; its parent b stays although it is empty now.
    QCOMPARE(root.deleteKey(QStringLiteral("b/c")), IConfigBase::RC_Ok);
    QCOMPARE(root.keyNames(), QStringList({"a", "b"}));
    // a still holds the value w at this point. Deleting a key takes its content along and does not
    // require it to be empty.
    QCOMPARE(root.deleteKey(QStringLiteral("/a/")), IConfigBase::RC_Ok);
    QCOMPARE(root.keyNames(), QStringList({"b"}));
}

void TestConfigKeyXML::deleteValue()
{
    QDomDocument document = parse(QStringLiteral(
            "<config><key name=\"a\"><value name=\"v\" type=\"long\">1</value></key></config>"));
    ConfigKeyXML root(document.documentElement());
    // A key of the name is not a value: nothing is removed.
    QCOMPARE(root.deleteValue(QStringLiteral("a")), IConfigBase::RC_Ok);
    QCOMPARE(root.keyNames(), QStringList({"a"}));
    QCOMPARE(root.deleteValue(QStringLiteral("a/missing")), IConfigBase::RC_Ok);
    QCOMPARE(root.deleteValue(QStringLiteral("a/v")), IConfigBase::RC_Ok);
    long value = 0;
    QCOMPARE(root.getLong(QStringLiteral("a/v"), value), IConfigBase::RC_NotFound);
}

void TestConfigKeyXML::names()
{
    // Mixes in what both lists must skip: a key without a name, a value with an empty name and an
    // element with another tag. The remaining names come in document order.
    QDomDocument document =
            parse(QStringLiteral("<config>"
                                 "<key name=\"k1\"/><value name=\"v1\"/><key/><other name=\"o\"/>"
                                 "<value name=\"\"/><key name=\"k2\"/><value name=\"v2\"/>"
                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    QCOMPARE(root.keyNames(), QStringList({"k1", "k2"}));
    QCOMPARE(root.valueNames(), QStringList({"v1", "v2"}));
}

void TestConfigKeyXML::readonlyAndList()
{
    QDomDocument document =
            parse(QStringLiteral("<config>"
                                 "<value name=\"upper\" readonly=\"TRUE\" type=\"long\">1</value>"
                                 "<value name=\"lower\" readonly=\"true\" type=\"long\">1</value>"
                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    // The attribute is compared exactly, so "TRUE" does not count as read-only. This is stricter
    // than bool values, whose text may be in any case.
    QVERIFY(!root.isReadonly(QStringLiteral("upper")));
    QVERIFY(root.isReadonly(QStringLiteral("lower")));
    QVERIFY(!root.isReadonly(QStringLiteral("missing")));

    // Find-or-create: a missing value appears without type and text.
    QVERIFY(root.setReadonly(QStringLiteral("g/new"), true));
    QVERIFY(root.isReadonly(QStringLiteral("g/new")));
    // Switching the flag off writes "false" and does not remove the attribute, as the check on the
    // created element shows.
    QVERIFY(root.setReadonly(QStringLiteral("g/new"), false));
    QVERIFY(!root.isReadonly(QStringLiteral("g/new")));
    QVERIFY(root.setList(QStringLiteral("g/new"), QStringLiteral("Languages")));
    // The new key g was appended behind the two existing values, so it is the last child of the
    // root, and the value is its first child.
    const QDomElement created = document.documentElement().lastChildElement().firstChildElement();
    QCOMPARE(created.attribute(QStringLiteral("readonly")), QStringLiteral("false"));
    QCOMPARE(created.attribute(QStringLiteral("list")), QStringLiteral("Languages"));
    QVERIFY(!created.hasAttribute(QStringLiteral("type")));
    QVERIFY(!created.hasChildNodes());

    // A read-only value is still written: the flag is for the editor.
    QCOMPARE(root.setLong(QStringLiteral("lower"), 5, 0, 0, 0), IConfigBase::RC_Ok);
    long value = 0;
    QCOMPARE(root.getLong(QStringLiteral("lower"), value), IConfigBase::RC_Ok);
    QCOMPARE(value, 5L);

    // A path without a name has no value to find or create, so both setters refuse it.
    QVERIFY(!root.setReadonly(QString(), true));
    QVERIFY(!root.setList(QStringLiteral("/"), QStringLiteral("x")));
}

// getRange() and getStep() take the element directly instead of a path and hand out the attribute
// texts without turning them into numbers.
void TestConfigKeyXML::rangeAndStep()
{
    QDomDocument document =
            parse(QStringLiteral("<config>"
                                 "<value name=\"full\" min=\"-5\" max=\"5\" step=\"1\"/>"
                                 "<value name=\"half\" min=\"1\" max=\"\"/>"
                                 "<value name=\"none\"/>"
                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    const QDomElement full =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("full"));
    const QDomElement half =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("half"));
    const QDomElement none =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("none"));
    QString min;
    QString max;
    QString step;
    QVERIFY(root.getRange(full, min, max));
    QCOMPARE(min, QStringLiteral("-5"));
    QCOMPARE(max, QStringLiteral("5"));
    QVERIFY(root.getStep(full, step));
    QCOMPARE(step, QStringLiteral("1"));
    // Both limits must be present and not empty for a true result. The out parameters are written
    // even so: min changes from "-5" to "1" and max from "5" to empty, so a caller must check the
    // result before using them.
    QVERIFY(!root.getRange(half, min, max));
    QCOMPARE(min, QStringLiteral("1"));
    QCOMPARE(max, QString());
    QVERIFY(!root.getRange(none, min, max));
    QVERIFY(!root.getStep(none, step));
    // step held "1" from the call on full, so an empty text here shows that a missing attribute
    // clears the variable.
    QCOMPARE(step, QString());
}

void TestConfigKeyXML::getList()
{
    QDomDocument document = parse(QStringLiteral("<config>"
                                                 "<value name=\"lang\" list=\"Languages\"/>"
                                                 "<value name=\"unknown\" list=\"Nobody\"/>"
                                                 "<value name=\"plain\"/>"
                                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    const QDomElement lang =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("lang"));
    const QDomElement unknown =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("unknown"));
    const QDomElement plain =
            child(document.documentElement(), QStringLiteral("value"), QStringLiteral("plain"));

    // Without a data model: no entries, no crash.
    QVERIFY(!hasDataModel());
    QVERIFY(root.getList(lang).isEmpty());

    FakeDataModel model;
    model.lists.insert(QStringLiteral("Languages"),
                       {QStringLiteral("English"), QStringLiteral("Deutsch")});
    // The key was built before the model was set and still uses it, so the model is looked up on
    // each call and not remembered at construction.
    setCoreDataModel(&model);
    QCOMPARE(root.getList(lang), QStringList({"English", "Deutsch"}));
    QVERIFY(root.getList(unknown).isEmpty());
    QVERIFY(root.getList(plain).isEmpty());
    // The model is local to this slot, so the global pointer must not outlive it. The object
    // itself is still there for the last check on its record.
    setCoreDataModel(nullptr);
    // A value without a list attribute never asks the model.
    QCOMPARE(model.asked, QStringList({"Languages", "Nobody"}));
}

void TestConfigKeyXML::setText()
{
    QDomDocument document = parse(QStringLiteral("<config>"
                                                 "<value name=\"mixed\">first<!--c-->second</value>"
                                                 "<value name=\"bare\"><!--c--></value>"
                                                 "</config>"));
    ConfigKeyXML root(document.documentElement());
    // mixed has three children, a text, a comment and another text; bare has a comment alone.
    QDomElement mixed = document.documentElement().firstChildElement();
    QDomElement bare = mixed.nextSiblingElement();

    // The first text child is set; the rest of the content stays.
    root.setText(mixed, QStringLiteral("new"));
    QCOMPARE(mixed.firstChild().nodeValue(), QStringLiteral("new"));
    QCOMPARE(mixed.childNodes().count(), 3);
    // text() joins the text nodes and leaves out the comment, so the untouched second part shows
    // up behind the new one.
    QCOMPARE(mixed.text(), QStringLiteral("newsecond"));

    // There is no text node to reuse, so one is appended after the comment, which makes two
    // children.
    root.setText(bare, QStringLiteral("t"));
    QCOMPARE(bare.childNodes().count(), 2);
    QVERIFY(bare.lastChild().isText());
    QCOMPARE(bare.text(), QStringLiteral("t"));

    // An empty text leaves no empty text node behind (written as <value/>).
    QDomDocument single =
            parse(QStringLiteral("<config><value name=\"s\" type=\"string\">x</value></config>"));
    ConfigKeyXML singleRoot(single.documentElement());
    QCOMPARE(singleRoot.setString(QStringLiteral("s"), QString()), IConfigBase::RC_Ok);
    QVERIFY(!single.documentElement().firstChildElement().hasChildNodes());
    QString text = QStringLiteral("sentinel");
    // A string value without any text node reads as an empty string with RC_Ok, so writing an
    // empty string and reading it back agree. The sentinel proves that the variable was really
    // overwritten.
    QCOMPARE(singleRoot.getString(QStringLiteral("s"), text), IConfigBase::RC_Ok);
    QCOMPARE(text, QString());
}

// A key may stand for no element, as the one createKey() returns for an existing key does. Each
// call on such a key must fail in its ordinary way, without a crash and without changing the
// caller's variables, apart from the type code.
void TestConfigKeyXML::keyWithoutElement()
{
    // A default key, and one over a node that is not an element.
    QDomDocument document = parse(QStringLiteral("<config>text</config>"));
    ConfigKeyXML defaultKey;
    // toElement() on a text node gives a null element, which must behave the same as the default
    // constructor.
    ConfigKeyXML overText(document.documentElement().firstChild().toElement());
    for (ConfigKeyXML *key : {&defaultKey, &overText}) {
        QString text = QStringLiteral("s");
        long number = 5;
        double real = 2.5;
        bool flag = true;
        QByteArray data("d");
        int type = 9;
        QCOMPARE(key->getString(QStringLiteral("a"), text), IConfigBase::RC_NotFound);
        QCOMPARE(key->setString(QStringLiteral("a"), text), IConfigBase::RC_NotFound);
        QCOMPARE(key->getLong(QStringLiteral("a"), number), IConfigBase::RC_NotFound);
        QCOMPARE(key->setLong(QStringLiteral("a"), 1, 0, 5, 1), IConfigBase::RC_NotFound);
        QCOMPARE(key->getDouble(QStringLiteral("a"), real), IConfigBase::RC_NotFound);
        QCOMPARE(key->setDouble(QStringLiteral("a"), 1.0), IConfigBase::RC_NotFound);
        QCOMPARE(key->getBool(QStringLiteral("a"), flag), IConfigBase::RC_NotFound);
        QCOMPARE(key->setBool(QStringLiteral("a"), false), IConfigBase::RC_NotFound);
        QCOMPARE(key->getBinary(QStringLiteral("a"), data), IConfigBase::RC_NotFound);
        QCOMPARE(key->setBinary(QStringLiteral("a"), data), IConfigBase::RC_NotFound);
        QCOMPARE(key->getValueType(QStringLiteral("a"), type), IConfigBase::RC_NotFound);
        // The one out parameter that changes on failure: getValueType() puts -1 there, in line
        // with pathForms().
        QCOMPARE(type, -1);
        QCOMPARE(key->deleteKey(QStringLiteral("a")), IConfigBase::RC_NothingToDelete);
        // Deleting a value that is not there counts as success here as well, while deleteKey()
        // reports that there was nothing to delete.
        QCOMPARE(key->deleteValue(QStringLiteral("a")), IConfigBase::RC_Ok);
        QVERIFY(!key->createValue(QStringLiteral("a")));
        QVERIFY(!key->setList(QStringLiteral("a"), QStringLiteral("l")));
        QVERIFY(!key->setReadonly(QStringLiteral("a"), true));
        QVERIFY(!key->isReadonly(QStringLiteral("a")));
        QCOMPARE(key->openKey(QStringLiteral("a")), nullptr);
        QCOMPARE(key->createKey(QStringLiteral("a")), nullptr);
        QVERIFY(key->keyNames().isEmpty());
        QVERIFY(key->valueNames().isEmpty());
        QVERIFY(key->alwaysTrue());
        // Checked after the whole series, so a getter or setter above that had touched one of
        // these variables would be caught here.
        QCOMPARE(text, QStringLiteral("s"));
        QCOMPARE(number, 5L);
        QCOMPARE(real, 2.5);
        QVERIFY(flag);
        QCOMPARE(data, QByteArray("d"));
    }
}

// Runs the slots under a QCoreApplication, without a display. The moc output has to be included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigKeyXML)
#include "tst_configkeyxml.moc"
