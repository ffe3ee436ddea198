/*
 * Sends key events to the help dialog and checks which page it shows, how far that page is
 * scrolled and which keys close it. Each test builds a fresh Fixture, which prepares a temporary
 * working directory with a help file before it creates the dialog; the test shows the dialog and
 * only then sends keys. Results are read back through the dialog's browser: its history gives the
 * page id, its text browser the text and the scroll position.
 */
#include "GuiTestSupport.h"
#include "HelpDlg.h"
#include "ScreensTestSupport.h"
#include "TestDeviceRoot.h"
#include "VanuHelpBrowser.h"

#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>

using namespace ScreensTest;

namespace {

// The sixty paragraphs of "long" are there to overflow the 200 pixel high dialog. The middle part
// is a QByteArray because two plain literals cannot be joined with +.
const QByteArray kHelp = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<help>\n"
                         "<page id=\"home\"><p><text lang=\"en\">Welcome</text></p>"
                         "<p><a href=\"p1\">one</a></p></page>\n"
                         "<page id=\"p1\"><p>page one</p></page>\n"
                         "<page id=\"long\">" +
                         QByteArray("<p>line</p>").repeated(60) +
                         "</page>\n"
                         "</help>\n";

// A help file in the working directory, the data model and a frame window.
struct Fixture
{
    Fixture()
    {
        previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        model.model.setCurrentLanguage(QStringLiteral("English"));
        QDir().mkpath(work.filePath(QStringLiteral("help")));
        writeFile(work.filePath(QStringLiteral("help/help.xml")), kHelp);
        frame.setGeometry(0, 0, 640, 480);
        frame.show();
        dialog = new HelpDlg(&frame);
        dialog->setGeometry(0, 0, 640, 200);
    }
    ~Fixture()
    {
        // Members are destroyed only after this body, so the dialog goes while the frame and the
        // model still exist, and the old directory is current again before the temporary one is
        // removed.
        delete dialog;
        QDir::setCurrent(previous);
    }
    QString text() const { return dialog->browser()->textBrowser()->toPlainText(); }
    QString page() const
    {
        const VanuHelpBrowser *browser = dialog->browser();
        return browser->history().value(browser->historyPosition());
    }
    // A key as the window system delivers it: to the dialog's window, from
    // where Qt hands it to the widget with the focus.
    void key(int key)
    {
        // The handle is null until the native window exists, so a test has to show the dialog
        // before its first key.
        QVERIFY(dialog->windowHandle());
        QTest::keyClick(dialog->windowHandle(), Qt::Key(key));
    }

    TestDeviceRoot root;
    QTemporaryDir work;
    QString previous;
    Model model;
    RecordingFrame frame;
    HelpDlg *dialog = nullptr;
};

} // namespace

class tst_HelpDlg : public QObject
{
    Q_OBJECT
private slots:
    void showingStartsAtHome();
    void keysNavigate();
    void knobTurnsAsInEveryList();
    void closeKeys_data();
    void closeKeys();
};

void tst_HelpDlg::showingStartsAtHome()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog));
    QCOMPARE(f.dialog->title(), QStringLiteral("Help"));
    QCOMPARE(f.page(), QStringLiteral("home"));
    QVERIFY(f.text().contains(QStringLiteral("Welcome")));
    // The frame's placement stands.
    QCOMPARE(f.dialog->geometry(), QRect(0, 0, 640, 200));

    // Closed while on p1, so the home page after the second showing must come from showing the
    // dialog again.
    f.dialog->browser()->setPage(QStringLiteral("p1"));
    f.dialog->accept();
    QVERIFY(!f.dialog->isVisible());
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog));
    QCOMPARE(f.page(), QStringLiteral("home"));
}

void tst_HelpDlg::keysNavigate()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog));
    QSignalSpy accepted(f.dialog, &QDialog::accepted);
    f.key(Qt::Key_Left); // nothing earlier: stays
    QVERIFY(f.dialog->isVisible());
    QCOMPARE(f.page(), QStringLiteral("home"));

    f.dialog->browser()->setPage(QStringLiteral("p1"));
    // Down adds home as a new step: the history runs home, p1, home, and Backspace therefore finds
    // p1. Had Down rewound to the first entry, there would be nothing earlier to go back to.
    f.key(Qt::Key_Down); // home, and never closes
    QCOMPARE(f.page(), QStringLiteral("home"));
    QVERIFY(f.dialog->isVisible());
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.page(), QStringLiteral("p1"));
    f.key(Qt::Key_Space);
    QCOMPARE(f.page(), QStringLiteral("home"));
    f.key(Qt::Key_Left);
    QCOMPARE(f.page(), QStringLiteral("p1"));
    f.key(Qt::Key_Right);
    QCOMPARE(f.page(), QStringLiteral("home"));
    QCOMPARE(accepted.count(), 0);
}

// The knob's forward step (PageUp) goes on down the page, as it goes to a
// list's next row; the step back returns.
void tst_HelpDlg::knobTurnsAsInEveryList()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog));
    QVERIFY(f.dialog->browser()->setPage(QStringLiteral("long")));
    QScrollBar *bar = f.dialog->browser()->textBrowser()->verticalScrollBar();
    // The range is awaited because the layout may settle after the page is set. It must exceed 100
    // so that two steps of 50 fit without being clamped at the end.
    QTRY_VERIFY(bar->maximum() > 100);
    QCOMPARE(bar->value(), 0);
    f.key(Qt::Key_PageUp);
    QCOMPARE(bar->value(), 50);
    f.key(Qt::Key_PageUp);
    QCOMPARE(bar->value(), 100);
    f.key(Qt::Key_PageDown);
    QCOMPARE(bar->value(), 50);
    QVERIFY(f.dialog->isVisible());
}

void tst_HelpDlg::closeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Up") << int(Qt::Key_Up);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    // The knob's push with no link selected: the Exit of the title bar.
    QTest::newRow("push, no link") << int(Qt::Key_Return);
}

void tst_HelpDlg::closeKeys()
{
    QFETCH(int, key);
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog));
    QSignalSpy accepted(f.dialog, &QDialog::accepted);
    f.key(key);
    // A plain QDialog answers Escape with rejected; here each close key has to end in accepted,
    // exactly once.
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->title(), QStringLiteral("Help"));
}

CORVANE_GUI_TEST_MAIN(tst_HelpDlg)
#include "tst_helpdlg.moc"
