// Runs lupdate over the toolkit's sources and checks the texts it extracts:
// every shown text must be found by the translators' tool, in its context,
// and nothing else may sneak in (a tr() would bring the class name as
// context).

#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Text = QPair<QString, QPair<QString, QString>>; // context, (key, comment)

// Works on the .ts file that lupdate writes, not on the running toolkit, so it sees texts that no
// widget has shown yet. A text counts as the triple of context, key and translator comment; a
// change in any one of them makes it a different entry.
class tst_GuiTexts : public QObject
{
    Q_OBJECT

private slots:
    void extractedTexts()
    {
        // The search path comes first; the second lookup searches only Qt 5's own tool folder,
        // which need not be on the path.
        QString lupdate = QStandardPaths::findExecutable("lupdate");
        if (lupdate.isEmpty())
            lupdate = QStandardPaths::findExecutable("lupdate", {"/usr/lib/qt5/bin"});
        QVERIFY2(!lupdate.isEmpty(), "lupdate missing: install qttools5-dev-tools");
        QTemporaryDir dir;
        const QString ts = dir.filePath("gui.ts");
        QProcess process;
        // Locations are left out because the comparison uses only context, key and comment. The
        // output goes to a temporary folder that is removed when the test returns, also after a
        // failed check.
        process.start(lupdate, {"-silent", "-no-obsolete", "-locations", "none",
                                QStringLiteral(CORVANE_GUI_SOURCE_DIR), "-ts", ts});
        // Also false when lupdate could not be started, not only after the 60 seconds.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);

        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&file));
        QSet<Text> found;
        const QDomNodeList contexts = document.elementsByTagName("context");
        for (int i = 0; i < contexts.size(); ++i) {
            const QDomElement context = contexts.at(i).toElement();
            const QString name = context.firstChildElement("name").text();
            // A message without a comment element yields an empty comment, which matches the ""
            // entries below.
            for (QDomElement message = context.firstChildElement("message"); !message.isNull();
                 message = message.nextSiblingElement("message")) {
                found.insert({name,
                              {message.firstChildElement("source").text(),
                               message.firstChildElement("comment").text()}});
            }
        }

        // A text added to, renamed in or dropped from the toolkit's sources needs the same change
        // here.
        const QSet<Text> expected = {
                {"Dialog", {"Ok", ""}},
                {"Dialog", {"Cancel", ""}},
                {"Dialog", {"Yes", ""}},
                {"Dialog", {"No", ""}},
                {"Dialog", {"Close", ""}},
                {"Dialog", {"Next", ""}},
                {"Dialog", {"ClickToAccept", ""}},
                {"Dialog", {"EnterPassword", ""}},
                {"Dialog", {"Return", ""}},
                {"Dialog", {"Exit", ""}},
                {"Menu", {"Back", ""}},
                {"Units", {"V", "unit for voltage"}},
                {"Units", {"A", "unit for current"}},
                {"Units", {"kV", "unit kilo volt"}},
                {"Units", {"W", "unit watt"}},
                {"Settings", {"Standard", ""}},
                {"Settings", {"Malvon", ""}},
                {"Menu", {"PhaseSelection", ""}},
                {"PhaseSelect", {"external", "external Phase in PhaseWidget"}},
        };
        // Logged before the comparison, which ends the test when it fails. The comment is not
        // printed: if only the comment of "V" changed, "Units V" would appear both as missing and
        // as unexpected.
        for (const Text &text : expected - found)
            qWarning() << "missing" << text.first << text.second.first;
        for (const Text &text : found - expected)
            qWarning() << "unexpected" << text.first << text.second.first;
        QCOMPARE(found, expected);
    }
};

// Needs no display: only a core application is created.
QTEST_GUILESS_MAIN(tst_GuiTexts)
#include "tst_guitexts.moc"
