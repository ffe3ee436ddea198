/*
 * Checks how HelpFile finds a help file, loads it in one language, cuts it into pages and refuses
 * what it cannot accept. Most tests write a small XML file into a temporary directory, load it and
 * compare the pages or the error text that come back. The static helpers for the search order, the
 * language choice, the resource names and the page links are also called directly, without a
 * loaded file. Tests share no state beyond the process's working directory, which the one test
 * that changes it puts back.
 */
#include "HelpFile.h"
#include "TestDeviceRoot.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QDomDocument>
#include <QtTest>

namespace {

// Content for the files of findsInOrder, which looks only at the path that is chosen and not at
// these pages.
const char kPages[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<help>\n"
        " <page id=\"home\"><title lang=\"en\">Home</title>"
        "<text lang=\"en\">Welcome</text><text lang=\"de\">Willkommen</text>"
        "<a href=\"p2\">next page</a></page>\n"
        " <page id=\"p2\"><text lang=\"fr\">Bonjour</text><text lang=\"de\">Hallo</text>"
        "</page>\n"
        "</help>\n";

// Creates the parent folders first, since opening a QFile does not create them. Empty content
// counts as success, because 0 bytes written equals size 0; the "empty" row of badFiles relies on
// that. The file is closed on return, so the caller can load it at once.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The texts left in a page, in document order.
QStringList texts(const HelpFile &file, const QString &id)
{
    QDomDocument page;
    // The page is parsed again from its text, so the tests see what HelpFile hands out and not its
    // inner state. An unknown id gives an empty string, which does not parse, and so an empty
    // list.
    page.setContent(file.pageHtml(id));
    QStringList result;
    const QDomNodeList nodes = page.elementsByTagName(QStringLiteral("text"));
    for (int i = 0; i < nodes.size(); ++i)
        result << nodes.at(i).toElement().text();
    // Titles are gathered in a second pass and so follow all texts, wherever they stand in the
    // page. The prefix tells them apart: a text "body" and a title "head" give "body",
    // "title:head".
    const QDomNodeList titles = page.elementsByTagName(QStringLiteral("title"));
    for (int i = 0; i < titles.size(); ++i)
        result << QStringLiteral("title:") + titles.at(i).toElement().text();
    return result;
}

} // namespace

class tst_HelpFile : public QObject
{
    Q_OBJECT

private slots:
    // The demonstration's help file (the run command puts it on the stick):
    // it loads, and every link leads to one of its pages.
    void demonstrationHelpFile()
    {
        HelpFile file;
        const QString path = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/demo/help.xml");
        QVERIFY2(file.load(path, QStringLiteral("en")), qPrintable(file.errorText()));
        const QStringList ids = file.pageIds();
        QVERIFY(ids.contains(QStringLiteral("home")));
        for (const QString &id : ids) {
            const QString html = file.displayHtml(id);
            QVERIFY2(!html.isEmpty(), qPrintable(id));
            // Captures what stands between the double quotes of each href. Every captured target
            // must be a page id, so a link that leads out of the help file fails the test as well.
            const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
            for (auto it = link.globalMatch(html); it.hasNext();) {
                const QString target = it.next().captured(1);
                QVERIFY2(ids.contains(target), qPrintable(id + " -> " + target));
            }
        }
    }

    void findsInOrder()
    {
        TestDeviceRoot root;
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // A failed QVERIFY returns from the test early, so the directory is restored by a guard
        // and not by a last statement. Declared after the temporary directory and the saved path,
        // the guard runs before either is destroyed.
        const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });

        QCOMPARE(HelpFile::find(QStringLiteral("tqa45")), QString());
        QVERIFY(writeFile(work.filePath(QStringLiteral("help/help.xml")), kPages));
        // Both sides are made absolute, so the test accepts a path relative to the working
        // directory as well.
        QCOMPARE(QFileInfo(HelpFile::find(QStringLiteral("tqa45"))).absoluteFilePath(),
                 QFileInfo(work.filePath(QStringLiteral("help/help.xml"))).absoluteFilePath());
        // Within one folder the name with the device in it beats the plain help.xml, which is
        // still there.
        QVERIFY(writeFile(work.filePath(QStringLiteral("help/help-tqa45.xml")), kPages));
        QVERIFY(HelpFile::find(QStringLiteral("tqa45"))
                        .endsWith(QLatin1String("help/help-tqa45.xml")));
        // The stick goes first: order 2 beats the working directory's order 5.
        QVERIFY(root.writeFile(QStringLiteral("/USB/tqa45/help/help.xml"), kPages));
        // The place counts before the name: the plain help.xml on the stick wins although the
        // working directory holds the more specific help-tqa45.xml.
        QCOMPARE(HelpFile::find(QStringLiteral("tqa45")),
                 root.path(QStringLiteral("/USB/tqa45/help/help.xml")));
        QVERIFY(root.writeFile(QStringLiteral("/USB/tqa45/help/help-tqa45.xml"), kPages));
        QCOMPARE(HelpFile::find(QStringLiteral("tqa45")),
                 root.path(QStringLiteral("/USB/tqa45/help/help-tqa45.xml")));
        // Index 2 is the third candidate: the two names in the device's own folder on the stick
        // come first, then the stick's common help folder.
        QCOMPARE(HelpFile::candidateNames(QStringLiteral("x")).at(2),
                 QStringLiteral("/USB/help/help-x.xml"));
    }

    // The order is the requested language, then en, then de. A text without a lang attribute has
    // the empty code, so it is chosen only when the empty language is requested. The rows wrap
    // their XML in QByteArray because a bare literal streamed into a row becomes a QString and
    // would not fit the column.
    void languageSelection_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("left");
        const QByteArray frDe = "<text lang=\"fr\">fr</text><text lang=\"de\">de</text>";
        QTest::newRow("falls back to de") << frDe << "it" << QStringList {"de"};
        QTest::newRow("own language") << frDe << "fr" << QStringList {"fr"};
        // Requested de, with en and de as the fallbacks: fr is none of them, so nothing is left
        // and the text is not kept as a last resort.
        QTest::newRow("none of the three")
                << QByteArray("<text lang=\"fr\">fr</text>") << "de" << QStringList();
        QTest::newRow("en before de")
                << QByteArray("<text lang=\"de\">de</text><text lang=\"en\">en</text>") << "it"
                << QStringList {"en"};
        QTest::newRow("no lang, empty code")
                << QByteArray("<text>plain</text><text lang=\"en\">en</text>") << ""
                << QStringList {"plain"};
        QTest::newRow("no lang, known code")
                << QByteArray("<text>plain</text><text lang=\"en\">en</text>") << "de"
                << QStringList {"en"};
        // The title takes the key "en" of the group; the displaced text stays.
        QTest::newRow("title displaces text")
                << QByteArray("<text lang=\"en\">body</text><title lang=\"en\">head</title>")
                << "en" << QStringList {"body", "title:head"};
        QTest::newRow("later text displaces earlier")
                << QByteArray("<text lang=\"en\">one</text><text lang=\"en\">two</text>") << "en"
                << QStringList {"one", "two"};
    }

    void languageSelection()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, language);
        QFETCH(QStringList, left);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("help.xml"));
        // All elements of the body become direct children of one page, so they share a parent and
        // compete with each other in a single group.
        QVERIFY(writeFile(path, "<help><page id=\"p\">" + body + "</page></help>"));
        HelpFile file;
        QVERIFY2(file.load(path, language), qPrintable(file.errorText()));
        QCOMPARE(texts(file, QStringLiteral("p")), left);
    }

    // A document built in code has no positions recorded (they read -1):
    // the selection works on it as on a parsed one.
    void languageSelectionWithoutPositions()
    {
        QDomDocument document;
        QDomElement help = document.createElement(QStringLiteral("help"));
        document.appendChild(help);
        QDomElement paragraph = document.createElement(QStringLiteral("p"));
        help.appendChild(paragraph);
        for (const QString &language : {QStringLiteral("fr"), QStringLiteral("de")}) {
            QDomElement text = document.createElement(QStringLiteral("text"));
            text.setAttribute(QStringLiteral("lang"), language);
            text.appendChild(document.createTextNode(language));
            paragraph.appendChild(text);
        }
        // Works on the document in place. QDom handles refer to shared nodes, so the paragraph
        // held here shows the removal without being fetched again.
        HelpFile::selectLanguage(document, QStringLiteral("it"));
        QStringList left;
        for (QDomElement text = paragraph.firstChildElement(); !text.isNull();
             text = text.nextSiblingElement())
            left << text.text();
        QCOMPARE(left, QStringList {QStringLiteral("de")});
    }

    void groupsByParent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("help.xml"));
        // Two paragraphs: each keeps its own language variant.
        QVERIFY(writeFile(path, "<help><page id=\"p\">"
                                "<p><text lang=\"en\">a-en</text><text lang=\"de\">a-de</text></p>"
                                "<p><text lang=\"de\">b-de</text></p>"
                                "</page></help>"));
        HelpFile file;
        // The language is an argument of load and not of pageHtml, so another language means
        // loading the file again. The second load replaces the pages of the first: with en the
        // first paragraph changes to a-en, while the second has no en and falls back to b-de.
        QVERIFY(file.load(path, QStringLiteral("de")));
        QCOMPARE(texts(file, QStringLiteral("p")), (QStringList {"a-de", "b-de"}));
        QVERIFY(file.load(path, QStringLiteral("en")));
        QCOMPARE(texts(file, QStringLiteral("p")), (QStringList {"a-en", "b-de"}));
    }

    void cutsPages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("help.xml"));
        // Three pages with two ids: home twice, the second time inside a section, and one page
        // without an id.
        QVERIFY(writeFile(path, "<help><page id=\"home\"><p>first</p></page>"
                                "<section><page id=\"home\"><p>second</p></page></section>"
                                "<page><p>no id</p></page></help>"));
        HelpFile file;
        QVERIFY(file.load(path, QStringLiteral("en")));
        // The two ids are home and the empty one, under which the page without an id is kept. The
        // later home replaces the earlier, and pages are found below other elements too.
        QCOMPARE(file.pageIds().size(), 2);
        QVERIFY(file.hasPage(QString()));
        QCOMPARE(file.pageHtml(QStringLiteral("home")),
                 QStringLiteral("<!DOCTYPE home>\n<page id=\"home\"><p>second</p></page>"));
        // The page's own id is left out of what the browser shows.
        QCOMPARE(file.displayHtml(QStringLiteral("home")),
                 QStringLiteral("<!DOCTYPE home>\n<page><p>second</p></page>"));
        QCOMPARE(file.pageHtml(QStringLiteral("nope")), QString());
        QCOMPARE(file.folder(), QFileInfo(path).absolutePath());
    }

    // Each row is a file that load must refuse, with a part of the expected message. A bare
    // "(Line: " asks for no more than the position that badFiles demands of every message.
    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("truncated") << QByteArray("<help><page id=\"a\"><p>x</p>") << "(Line: ";
        QTest::newRow("not well-formed") << QByteArray("<help><page></help>") << "(Line: 1";
        QTest::newRow("no pages") << QByteArray("<help><p>x</p></help>") << "no pages";
        QTest::newRow("empty") << QByteArray() << "(Line: ";
        // Declaring an entity is enough to be refused, even one as small as this. Entities that
        // refer to each other can grow a short file to an enormous text.
        QTest::newRow("entities")
                << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE help [<!ENTITY a \"aaaa\">]>\n"
                              "<help><page id=\"a\">&a;</page></help>")
                << "entity declarations";
        // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the declared encoding cannot be
        // met.
        QTest::newRow("invalid utf-8")
                << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><help><page id=\"a\">"
                              "\xff\xfe</page></help>")
                << "(Line: 1";
        QTest::newRow("unknown encoding")
                << QByteArray("<?xml version=\"1.0\" encoding=\"x-nothing-9\"?><help><page "
                              "id=\"a\"/></help>")
                << "(Line: 1";
        // The 300 paragraphs are never closed, so the file is not well-formed either. The depth
        // message is expected all the same: the limit of 64 has to strike before the parser
        // reaches the end.
        QTest::newRow("too deep") << QByteArray("<help>") + QByteArray("<p>").repeated(300)
                                  << "nested deeper than 64";
        // Each froze the GUI for minutes in the rich-text engine.
        QTest::newRow("tables nested 24 deep")
                << "<help><page id=\"home\">" + QByteArray("<table><tr><td>").repeated(24) +
                           QByteArray("</td></tr></table>").repeated(24) + "</page></help>"
                << "nested deeper than";
        // Seven tables make 7 * 3 + 2 = 23 nested elements, far below the general limit of 64, so
        // only the separate limit for tables and lists can refuse this file.
        QTest::newRow("tables nested 7 deep")
                << "<help><page id=\"home\">" + QByteArray("<table><tr><td>").repeated(7) +
                           QByteArray("</td></tr></table>").repeated(7) + "</page></help>"
                << "tables and lists nested deeper than 6";
        // Four tables and four lists: neither kind exceeds 6 by itself, but they are counted
        // together, which makes 8.
        QTest::newRow("lists in tables")
                << "<help><page id=\"home\">" + QByteArray("<table><tr><td><ul><li>").repeated(4) +
                           QByteArray("</li></ul></td></tr></table>").repeated(4) + "</page></help>"
                << "tables and lists nested deeper than 6";
        // The text alone has the full permitted size, and the tags around it push the page over
        // the limit.
        QTest::newRow("one long paragraph")
                << "<help><page id=\"home\"><p>" + QByteArray(HelpFile::kMaxPageSize, 'x') +
                           "</p></page></help>"
                << "page larger than 262144";
        // Far below the 262144 of the row before, so this page is refused by the second, smaller
        // limit. The other language adds a single character and hardly counts.
        QTest::newRow("one long paragraph in one language")
                << "<help><page id=\"home\"><text lang=\"en\">" +
                           QByteArray(HelpFile::kMaxShownPageSize, 'x') +
                           "</text><text lang=\"de\">" + "x</text></page></help>"
                << "page larger than 32768";
        // All pages carry the same id, so they would end up as one. The limit of 1000 therefore
        // has to count page elements and not distinct ids.
        QTest::newRow("60000 pages")
                << "<help>" + QByteArray("<page id=\"p\"/>").repeated(60000) + "</help>"
                << "more than 1000 pages";
        // The names run a0, a1, a2 and so on, because a repeated attribute name is not well-formed
        // XML and would be reported as that instead of as too many.
        QByteArray attributes = "<help><page id=\"home\"><p";
        for (int i = 0; i < 200000; ++i)
            attributes += " a" + QByteArray::number(i) + "=''";
        QTest::newRow("200000 attributes") << attributes + "/></page></help>"
                                           << "more than 32 attributes";
    }

    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fragment);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("help.xml"));
        QVERIFY(writeFile(path, content));
        HelpFile file;
        QVERIFY(!file.load(path, QStringLiteral("en")));
        // A failed load leaves no pages behind, not even those that were complete before the
        // error.
        QVERIFY(file.isEmpty());
        QVERIFY2(file.errorText().startsWith(path + QStringLiteral(" (Line: ")),
                 qPrintable(file.errorText()));
        QVERIFY2(file.errorText().contains(fragment), qPrintable(file.errorText()));
    }

    void refusesWithoutReading()
    {
        QTemporaryDir dir;
        HelpFile file;
        QVERIFY(!file.load(QString(), QStringLiteral("en")));
        // Named by where the help is looked for, not by an empty name.
        QVERIFY2(file.errorText().startsWith(QStringLiteral("No help file: none of ")) &&
                         file.errorText().contains(QStringLiteral("/USB/help/help.xml")),
                 qPrintable(file.errorText()));

        const QString big = dir.filePath(QStringLiteral("big.xml"));
        QFile out(big);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Resizing gives the file its size without writing any text. Its content would not parse,
        // so the message about the size shows that the size is checked first. The same object is
        // used throughout, and each refusal has to replace the error text before it.
        QVERIFY(out.resize(HelpFile::kMaxFileSize + 1));
        out.close();
        QVERIFY(!file.load(big, QStringLiteral("en")));
        QVERIFY(file.errorText().contains(QStringLiteral("larger than")));

        QVERIFY(!file.load(dir.path(), QStringLiteral("en")));
        QVERIFY(file.errorText().contains(QStringLiteral("not a regular file")));
    }

    void resources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("served");
        QTest::newRow("file in folder") << "pic.png" << true;
        QTest::newRow("sub-folder") << "img/pic.png" << true;
        QTest::newRow("missing") << "gone.png" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // The first ".." only cancels "img"; the second climbs out of the help folder.
        QTest::newRow("dot-dot") << "img/../../secret.png" << false;
        QTest::newRow("scheme") << "file:///etc/passwd" << false;
        QTest::newRow("http") << "http://example.invalid/x.png" << false;
        QTest::newRow("platform bundle") << ":/platform/images/x.png" << true;
        QTest::newRow("qrc platform") << "qrc:/platform/images/x.png" << true;
        QTest::newRow("other bundle") << ":/device/images/x.png" << false;
        // Starts with the permitted prefix and leaves it again through "..", so comparing the
        // beginning of the name is not enough.
        QTest::newRow("bundle escape") << ":/platform/../device/x.png" << false;
        QTest::newRow("symlink") << "link.png" << false;
        // Here the last part of the path is an ordinary file and the link is a folder before it,
        // so looking at the file alone would not reveal that it lies outside.
        QTest::newRow("through a linked folder") << "linked/secret.png" << false;
    }

    void resources()
    {
        QFETCH(QString, name);
        QFETCH(bool, served);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("pic.png")), "x"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("img/pic.png")), "x"));
        // A directory of its own, not below the help folder, so that both links really lead
        // outside.
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath(QStringLiteral("secret.png")), "x"));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.png")),
                            dir.filePath(QStringLiteral("link.png"))));
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("linked"))));
        QString reason;
        const QString file =
                HelpFile::resourceFile(name, dir.path(), QStringLiteral(":/platform/"), &reason);
        // Exactly one of the two is filled: a served name gives a path and no reason, a refused
        // one a reason and no path.
        QCOMPARE(!file.isEmpty(), served);
        QCOMPARE(reason.isEmpty(), served);
    }

    void pageLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("page");
        // No file is loaded here: the form of the href alone decides, not whether such a page
        // exists.
        QTest::newRow("id") << "p2" << true;
        QTest::newRow("next") << "next" << true;
        QTest::newRow("scheme") << "http://x" << false;
        QTest::newRow("path") << "../p" << false;
        QTest::newRow("empty") << "" << false;
    }

    void pageLinks()
    {
        QFETCH(QString, href);
        QFETCH(bool, page);
        QCOMPARE(HelpFile::isPageLink(href), page);
    }
};

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(tst_HelpFile)
#include "tst_helpfile.moc"
