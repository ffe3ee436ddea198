/*
 * Feeds generated XML to checkOutsideXml and files to readOutsideFile, and checks that oversized
 * or unsuitable input is refused with a usable reason. Data rows pair a document with the expected
 * verdict; the small bounds put accepted and refused input one step apart, and the hostile rows
 * use documents of nearly a megabyte. A refusal by a bound is told from a parse error through the
 * wellFormed flag.
 */
#include "OutsideXml.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Builds all start tags and all end tags in one pass and joins them, so nested("e", 2) is
// "<e><e></e></e>". Being a loop, it can build very deep documents without recursion.
QByteArray nested(const QByteArray &tag, int depth)
{
    QByteArray open;
    QByteArray close;
    for (int i = 0; i < depth; ++i) {
        open += '<' + tag + '>';
        close += "</" + tag + '>';
    }
    return open + close;
}

// Numbers the attribute names so that none repeats, as a duplicate name would make the element
// ill-formed. For a count of 2 the result is "<a n0='v' n1='v'/>".
QByteArray withAttributes(int count)
{
    QByteArray element = "<a";
    for (int i = 0; i < count; ++i)
        element += " n" + QByteArray::number(i) + "='v'";
    return element + "/>";
}

// Limits low enough for a row to sit exactly on a bound or one step past it. Rows below spell out
// these numbers, so a change here needs matching rows and reason texts.
OutsideXmlBounds smallBounds()
{
    OutsideXmlBounds bounds;
    bounds.maxBytes = 1024 * 1024;
    bounds.maxDepth = 8;
    bounds.maxAttributes = 4;
    bounds.maxElements = 1000;
    return bounds;
}

} // namespace

class TestOutsideXml : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data();
    void bounds();
    void hostileFilesRefusedAtOnce_data();
    void hostileFilesRefusedAtOnce();
    void refusalNamesThePlace();
    void readOnlyRegularFiles();
};

void TestOutsideXml::bounds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain") << QByteArray("<?xml version='1.0'?><r a='1'><b/>t</r>") << true
                           << QString();
    QTest::newRow("depth at the bound") << nested("e", 8) << true << QString();
    QTest::newRow("depth past the bound") << nested("e", 9) << false << "nested deeper than 8";
    // Each "<e>" takes 3 bytes, so offset 7 * 3 = 21 lies between the innermost start and end
    // tags. The "<f/>" there is level 8, which is still allowed; in the next row it is level 9.
    QTest::newRow("empty element at the bound")
            << nested("e", 7).insert(7 * 3, "<f/>") << true << QString();
    QTest::newRow("empty element past the bound")
            << nested("e", 8).insert(8 * 3, "<f/>") << false << "nested deeper than 8";
    QTest::newRow("attributes at the bound") << withAttributes(4) << true << QString();
    QTest::newRow("attributes past the bound")
            << withAttributes(5) << false << "more than 4 attributes";
    // Markup characters inside values, comments, CDATA and instructions
    // are no markup.
    QTest::newRow("markup in values and comments")
            << QByteArray("<r x=\"&lt;e>>\" y='a b c d e f'><!-- <e><e><e><e><e><e><e><e><e> -->"
                          "<![CDATA[<e><e><e><e><e><e><e><e><e>]]><?pi <e><e><e><e><e> ?></r>")
            << true << QString();
    // The root counts as well: 1000 children and "<r>" make 1001 elements.
    QTest::newRow("elements past the bound") << "<r>" + QByteArray("<e/>").repeated(1000) + "</r>"
                                             << false << "more than 1000 elements";
    // The padding alone fills the 1 MiB bound, so the 7 bytes of the root's tags push the document
    // past it.
    QTest::newRow("larger than the bound")
            << "<r>" + QByteArray(1024 * 1024, ' ') + "</r>" << false << "larger than";
    QTest::newRow("internal subset") << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>")
                                     << false << "internal subset";
    // A document type by name alone is accepted; it is the bracketed internal subset that causes
    // the refusal above.
    QTest::newRow("doctype without a subset")
            << QByteArray("<!DOCTYPE XML-Configuration><r/>") << true << QString();
    QTest::newRow("undeclared entity") << QByteArray("<r>&a;</r>") << false << "";
    QTest::newRow("not well-formed") << QByteArray("<r><b></r>") << false << "";
    QTest::newRow("truncated start tag") << QByteArray("<r a='1") << false << "";
    QByteArray wide =
            QTextCodec::codecForName("UTF-16LE")->fromUnicode(QString::fromLatin1(nested("e", 9)));
    QTest::newRow("UTF-16 with a mark, too deep")
            << QByteArray("\xff\xfe") + wide << false << "nested deeper than 8";
    QTest::newRow("UTF-16 without a mark, too deep") << wide << false << "nested deeper than 8";
}

void TestOutsideXml::bounds()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    const OutsideXmlProblem problem = checkOutsideXml(content, smallBounds());
    QVERIFY2(problem.ok() == ok, qPrintable(problem.reason));
    // Compares a part of the text only, so a row may give "larger than" without the number that
    // follows.
    QVERIFY2(problem.reason.contains(reason), qPrintable(problem.reason));
}

// The files that crashed or froze the device: refused by the bounds, before
// the stream reader or a DOM parser spends its time on them.
void TestOutsideXml::hostileFilesRefusedAtOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // A level costs 3 bytes to open and 4 to close, so 140000 levels take 980000 bytes.
    QTest::newRow("nested 140000 deep, under 1 MB") << nested("k", 140000) << "nested deeper";
    QByteArray attributes = "<r";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i) + "=''";
    QTest::newRow("100000 attributes on one element") << attributes + "/>"
                                                      << "attributes";
    QByteArray laughs = "<!DOCTYPE r [<!ENTITY a \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY a" + QByteArray::number(i) + " \"" +
                  QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    }
    QTest::newRow("expanding entities") << laughs + "]><r>&a9;</r>"
                                        << "internal subset";
}

void TestOutsideXml::hostileFilesRefusedAtOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    OutsideXmlBounds bounds;
    // Both the deep document and the many attributes stay below 1 MB, so with 2 MiB allowed the
    // size bound cannot be what refuses them. The other bounds keep their defaults.
    bounds.maxBytes = 2 * 1024 * 1024;
    const OutsideXmlProblem problem = checkOutsideXml(content, bounds);
    QVERIFY2(problem.reason.contains(reason), qPrintable(problem.reason));
    QVERIFY(problem.wellFormed); // refused by a bound, not by the reader
}

void TestOutsideXml::refusalNamesThePlace()
{
    const QByteArray content = "<r>\n  <e>\n    <e a='1' b='2' c='3' d='4' e='5'/></e></r>";
    const OutsideXmlProblem problem = checkOutsideXml(content, smallBounds());
    QVERIFY(!problem.ok());
    QCOMPARE(problem.line, 3);
    QCOMPARE(problem.column, 5);
}

void TestOutsideXml::readOnlyRegularFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.xml"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<r/>");
    file.close();
    QByteArray content;
    QString reason;
    // The file is exactly 4 bytes long, so this shows that the limit is inclusive.
    QVERIFY(readOutsideFile(plain, 4, &content, &reason));
    QCOMPARE(content, QByteArray("<r/>"));
    QVERIFY(!readOutsideFile(plain, 3, &content, &reason));
    QVERIFY(reason.contains(QStringLiteral("larger than 3")));
    // The successful read above left "<r/>" in the same variable, so a refused read has to clear
    // it.
    QVERIFY(content.isEmpty());

    // A FIFO without a writer would block an open; a device never ends.
    const QString fifo = dir.filePath(QStringLiteral("fifo.xml"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
        QVERIFY(!readOutsideFile(path, 1024, &content, &reason));
        QCOMPARE(reason, QStringLiteral("not a regular file"));
    }
    // A missing path gets a reason of its own instead of being reported as not regular.
    QVERIFY(!readOutsideFile(dir.filePath(QStringLiteral("none")), 1024, &content, &reason));
    QCOMPARE(reason, QStringLiteral("file not found"));
}

QTEST_GUILESS_MAIN(TestOutsideXml)
#include "tst_outsidexml.moc"
