// The screens together in one device root: the configuration editor on the
// store's file, the help from the stick and the working directory, and an
// update list with a language package that carries its flag.
#include "ConfigAccessXML.h"
#include "EditConfigDlg.h"
#include "EditValue.h"
#include "FirmwareUpdateDlg.h"
#include "GuiTestSupport.h"
#include "ScreensTestSupport.h"
#include "TestDeviceRoot.h"
#include "VanuButton.h"
#include "VanuHelpBrowser.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>

using namespace ScreensTest;

namespace {

// SystemName holds the same tqa45 that initTestCase uses in both help paths, so the three have to
// change together. The editor test turns Duration from 60 into 90 and ScreenshotFunction from
// false into true.
const QByteArray kConfig = R"(<!DOCTYPE XML-Configuration>
<config>
  <key name="General">
    <value name="SystemName" type="string" readonly="true">tqa45</value>
    <value name="ScreenshotFunction" type="bool">false</value>
  </key>
  <key name="Test">
    <value name="Duration" type="long">60</value>
  </key>
</config>
)";

// The word passed in goes into the home page in both languages, so a test can tell which file was
// loaded: "stick" gives "stick home" in English and "stick Start" in German. Page two carries no
// such mark and links to "back".
QByteArray help(const QByteArray &where)
{
    return "<help><page id=\"home\"><p><text lang=\"en\">" + where +
           " home</text>"
           "<text lang=\"de\">" +
           where +
           " Start</text></p>"
           "<p><a href=\"two\">two</a></p></page>"
           "<page id=\"two\"><p><text lang=\"en\">page two</text><text lang=\"de\">Seite "
           "zwei</text>"
           "</p><p><a href=\"back\">back</a></p></page></help>";
}

// Chooses a row by keys, the way the knob would. PageUp raises the current row and PageDown lowers
// it. The text is matched by its start, so a row that shows a value after its name is still found.
// A failed check returns from this helper but not from the test that called it.
void walkTo(VanuListView *list, const QString &start)
{
    int target = -1;
    // Stops at the first matching row; target stays -1 when none matches.
    for (int row = 0; row < list->count() && target < 0; ++row)
        target = list->item(row)->text().startsWith(start) ? row : -1;
    QVERIFY2(target >= 0, qPrintable(start));
    while (list->currentRow() < target)
        QTest::keyClick(list, Qt::Key_PageUp);
    while (list->currentRow() > target)
        QTest::keyClick(list, Qt::Key_PageDown);
    // Return may open a modal dialog and block here until it closes, so its whenModal handler has
    // to be set up before walkTo is called.
    QTest::keyClick(list, Qt::Key_Return);
}

} // namespace

// The device root and the working directory are shared by the tests and filled once in
// initTestCase; models, frames and dialogs are made anew in each test.
class tst_ScreensIntegration : public QObject
{
    Q_OBJECT

private:
    TestDeviceRoot m_root;
    QTemporaryDir m_work;
    QString m_previous;

private slots:
    void initTestCase()
    {
        // The application name matches the stem of screens.cfg.xml, written next.
        QCoreApplication::setApplicationName(QStringLiteral("screens"));
        QVERIFY(m_root.writeFile(QStringLiteral("/appdata/config/screens.cfg.xml"), kConfig));
        QVERIFY(m_root.writeFile(QStringLiteral("/USB/tqa45/help/help.xml"), help("stick")));
        // Has to be read before the change of directory, as cleanupTestCase returns to it. The
        // relative help paths below then land in m_work.
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
        QVERIFY(QDir().mkpath(QStringLiteral("help")));
        QVERIFY(writeFile(QStringLiteral("help/help-tqa45.xml"), help("local")));
    }

    // Leaves m_work before its destructor removes that directory.
    void cleanupTestCase() { QDir::setCurrent(m_previous); }

    void editorWritesTheFile()
    {
        ConfigAccessXML store;
        setConfig(&store);
        // Clears the global pointer on each way out, a failed check included. Being declared after
        // the store, the guard runs before the store is destroyed.
        const auto unregister = qScopeGuard([] { setConfig(nullptr); });
        Model model;
        RecordingFrame frame;
        frame.show();
        auto *dialog = new EditConfigDlg(&frame);
        QStringList onDisk;
        // A second store reads the file afresh inside the handler, which proves that the value is
        // on disk by the time the signal is sent. Duration is looked up as "Test/Duration", other
        // names under "General/".
        connect(dialog, &EditConfigDlg::changedValue, this, [&onDisk, this](const QString &name) {
            ConfigAccessXML reread; // what the file holds when the signal arrives
            QString text;
            reread.getString(nullptr,
                             (name == QLatin1String("Duration") ? "Test/" : "General/") + name,
                             text);
            onDisk << name + QLatin1Char('=') + text;
        });
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(dialog->listView(), QStringLiteral("Test"));
        // Set up before the walk, whose last key opens the editor. The leading zeros typed here
        // are gone in the file: "0090" is expected back as "90".
        whenModal<EditValue>(this, [](EditValue *edit) {
            edit->lineEdit()->setText(QStringLiteral("0090"));
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(dialog->listView(), QStringLiteral("Duration"));
        dialog->listView()->setCurrentRow(0);
        QTest::keyClick(dialog->listView(), Qt::Key_Return); // back to the top
        walkTo(dialog->listView(), QStringLiteral("General"));
        // OK is pressed without entering a text, and that alone is expected to turn the stored
        // false into true.
        whenModal<EditValue>(
                this, [](EditValue *edit) { QTest::keyClick(edit->okButton(), Qt::Key_Return); });
        walkTo(dialog->listView(), QStringLiteral("ScreenshotFunction"));
        QCOMPARE(onDisk, (QStringList {"Duration=90", "ScreenshotFunction=true"}));
        QVERIFY(model.model.isScreenshotFunctionEnabled());
        dialog->close();
    }

    void helpFromTheStick()
    {
        Model model;
        model.model.setCurrentLanguage(QStringLiteral("English"));
        VanuHelpBrowser browser(nullptr);
        browser.resize(400, 300);
        QVERIFY(GuiTestSupport::showAndExpose(&browser));
        QVERIFY(browser.setPage(QStringLiteral("home")));
        // Both help files exist at this point, so "stick home" shows that the stick wins over the
        // working directory.
        QVERIFY(browser.textBrowser()->toPlainText().contains(QStringLiteral("stick home")));
        browser.scrollDown();
        QVERIFY(browser.activateLink());
        QVERIFY(browser.textBrowser()->toPlainText().contains(QStringLiteral("page two")));
        model.model.setCurrentLanguage(QStringLiteral("German"));
        // The page stays the same and only its language changes: page two now reads "Seite zwei".
        browser.languageChanged();
        QVERIFY(browser.textBrowser()->toPlainText().contains(QStringLiteral("Seite zwei")));
        browser.scrollDown();
        QVERIFY(browser.activateLink()); // "back"
        QVERIFY(browser.textBrowser()->toPlainText().contains(QStringLiteral("stick Start")));
        // Going back from page two leaves its entry in the history.
        QCOMPARE(browser.history(), (QStringList {"home", "two"}));
    }

    void updatePicksSecondPackage()
    {
        const QString tar = m_work.filePath(QStringLiteral("German.tar"));
        // The flag's file name inside the archive is the package's name followed by "_flag.png".
        QVERIFY(writeFile(tar, tarArchive({{"German_flag.png", pngData(Qt::red)}})));
        updatePackage language;
        language.file = tar;
        language.name = QStringLiteral("German");
        language.type = updatePackage::TypeLanguage;
        updatePackage software;
        software.file = m_work.filePath(QStringLiteral("app.tar"));
        software.name = QStringLiteral("Application");
        software.type = updatePackage::TypeSoftware;
        software.newVersion = QStringLiteral("3.20");
        software.currentVersion = QStringLiteral("3.19");
        TestFrame frame;
        FirmwareUpdateDlg dialog(&frame, {language, software});
        // Row 0 is not a package, so the language is row 1 and the software row 2.
        QVERIFY(!dialog.listView()->item(1)->icon().isNull());
        QSignalSpy chosen(&dialog, qOverload<updatePackage>(&FirmwareUpdateDlg::performUpdate));
        // Two steps up from row 0 reach row 2, the software package. The handler has to be in
        // place before exec, which blocks until the dialog closes.
        whenModal<FirmwareUpdateDlg>(this, [](FirmwareUpdateDlg *d) {
            QTest::keyClick(d->listView(), Qt::Key_PageUp);
            QTest::keyClick(d->listView(), Qt::Key_PageUp);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        dialog.exec();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).value<updatePackage>(), software);
    }
};

CORVANE_GUI_TEST_MAIN(tst_ScreensIntegration)
#include "tst_screensintegration.moc"
