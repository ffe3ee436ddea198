/*
 * Checks TransferTestDataDlg, which follows the saving of test data to a USB stick and lets the
 * operator rename the saved file. Most cases put the dialog into a state with showTransferState(),
 * act on it by clicks and keys, and compare the widgets shown and the signals sent. A rename takes
 * a round trip: the editor's new name leaves as changeMeasurementName, and the label changes when
 * measurementNameChanged brings the answer. Some tests play the store's part themselves, the last
 * one connects a real store working on a file. What a cell of the name may hold is tested through
 * the keys and also directly through cellCharacters().
 */
#include "GuiTestSupport.h"
#include "HistoryStoreFixture.h"
#include "HourGlass.h"
#include "TestChart.h"
#include "ResultsUiTestSupport.h"
#include "TransferTestDataDlg.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ResultsUiTest;

namespace {

// Cells are counted from 1 in the tests below: serial number 1 to 11, dash 12, day 13 to 20, dash
// 21, time 22 to 27, dash 28, tag 29 to 36, and ".vlf" 37 to 40.
const QString kGenerated = QStringLiteral("00000012345-20261214-090507-VLFWavor.vlf");
const QString kStickDay = QStringLiteral("/USB/tqa45/measurements/20261214");

using Location = QPair<QString, QString>;

// The dialog as the main window keeps it: shown, in a 640 x 480 frame.
struct Fixture
{
    // The frame is set up and shown first, because the dialog is its child and opens over it.
    Fixture()
    {
        frame.setGeometry(0, 0, 640, 480);
        frame.show();
        dialog = new TransferTestDataDlg(&frame);
        dialog->show();
    }
    // A closed dialog deletes itself, which sets the QPointer to null, and deleting null does
    // nothing. A dialog still open goes here, before the frame that is its parent, so it is not
    // deleted twice.
    ~Fixture() { delete dialog; }

    // The widgets shown, by role.
    QStringList shown() const
    {
        // The names come out in the order of this table, and the lists the tests compare with have
        // to keep that order.
        QStringList names;
        const QList<QPair<QString, QWidget *>> widgets {
                {"message", dialog->messageLabel()}, {"directory", dialog->directoryLabel()},
                {"file", dialog->fileNameLabel()},   {"picture", dialog->usbPicture()},
                {"hourglass", dialog->hourGlass()},  {"ok", dialog->okButton()},
                {"cancel", dialog->cancelButton()},  {"rename", dialog->renameButton()},
                {"editor", dialog->fileNameEditor()}};
        for (const auto &w : widgets) {
            // Asks whether the widget would show if the dialog did, so the answer does not depend
            // on the windows being on the screen.
            if (w.second->isVisibleTo(dialog))
                names << w.first;
        }
        return names;
    }
    // Sends the key straight to the editor, whether or not it has the focus.
    void key(int k) { QTest::keyClick(dialog->fileNameEditor(), Qt::Key(k)); }
    void keys(int k, int times)
    {
        for (int i = 0; i < times; ++i)
            key(k);
    }
    // Opens the editor, moves to `cell`, turns the knob `up` steps up, then
    // `down` steps down, and pushes to finish.
    void editCell(int cell, int up, int down = 0)
    {
        dialog->renameButton()->click();
        VanuLineEdit *editor = dialog->fileNameEditor();
        // A check that fails in this helper leaves the helper alone; the calling test goes on with
        // the failure recorded.
        QVERIFY(editor->isVisibleTo(dialog));
        QCOMPARE(dialog->focusWidget(), editor);
        const int from = editor->cursorCell();
        // While browsing, PageUp moves right and PageDown left. From cell 1 to cell 5 that is four
        // times PageUp.
        keys(cell >= from ? Qt::Key_PageUp : Qt::Key_PageDown, qAbs(cell - from));
        QCOMPARE(editor->cursorCell(), cell);
        // After this push the same two keys turn the character in the cell and no longer move the
        // cursor. The push at the end finishes the edit, and the dialog sends a name if it
        // changed.
        key(Qt::Key_Return);
        keys(Qt::Key_PageUp, up);
        keys(Qt::Key_PageDown, down);
        key(Qt::Key_Return);
    }

    // Declared before the dialog pointer, so that it exists when the constructor's body makes the
    // dialog, and without a parent, so it is a window of its own.
    QWidget frame {nullptr, Qt::FramelessWindowHint};
    // A QPointer, so that a test can see the dialog delete itself.
    QPointer<TransferTestDataDlg> dialog;
};

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row.
class tst_TransferDialog : public QObject
{
    Q_OBJECT
private slots:
    void statesOfATransfer();
    void directoryAsTheBoardNamesIt();
    void failedTransfer_data();
    void failedTransfer();
    void closingEndsTheDialog_data();
    void closingEndsTheDialog();
    void renaming_data();
    void renaming();
    void knobLeavesForeignCharacters();
    void generatedNameKeepsItsPattern_data();
    void generatedNameKeepsItsPattern();
    void cellCharactersOfNames_data();
    void cellCharactersOfNames();
    void renameThroughTheStore();
};

// Under a device root the store hands on the folder's path on this machine;
// the operator reads the board's "/USB/...".
void tst_TransferDialog::directoryAsTheBoardNamesIt()
{
    // A null value means the variable was not set, which is kept apart from an empty one when it
    // is put back.
    const QByteArray before = qgetenv("DEVICE_ROOT");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Set before the dialog is made, and still set while it works out the directory to show.
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    Fixture f;
    // The directory given is the temporary root followed by "/USB/tqa45/...", and the label has to
    // show it with the root cut off.
    f.dialog->showTransferState(20, 21, Location(kGenerated, root.path() + kStickDay));
    if (before.isNull())
        qunsetenv("DEVICE_ROOT");
    else
        qputenv("DEVICE_ROOT", before);
    // Compared after the environment is restored: a failing QCOMPARE returns at once and would
    // leave the variable set for the tests that follow.
    QCOMPARE(f.dialog->directoryLabel()->text(), kStickDay);
}

void tst_TransferDialog::statesOfATransfer()
{
    // One dialog goes through all the states in turn, so the later checks also show what is left
    // over from earlier ones. The first number of each call is the second number of the call
    // before.
    Fixture f;
    QVERIFY(f.dialog->isModal());
    QCOMPARE(f.dialog->title(), QStringLiteral("TransferOfTestData"));
    QCOMPARE(f.shown(), (QStringList {"message", "directory", "file", "picture", "cancel"}));
    QCOMPARE(f.dialog->messageLabel()->text(), QStringLiteral("InsertUSBToSaveResults"));
    const QPixmap picture = f.dialog->usbPicture()->pixmap(Qt::ReturnByValue);
    QVERIFY(!picture.isNull());
    // Cut 255 x 155, turned upright: taller than wide, within 61 x 100.
    QVERIFY(picture.width() <= 61 && picture.height() <= 100);
    // Turned, the cut is 155 x 255. Scaled to a height of 100 with its proportions kept, it is
    // about 60.8 wide, which fits the bound of 61.
    QVERIFY(picture.height() > picture.width());
    const QImage pixels = picture.toImage();
    // A fully transparent picture would pass the size checks, so at least one pixel has to have
    // some opacity. Both loops stop at the first one.
    bool drawn = false;
    for (int y = 0; y < pixels.height() && !drawn; ++y) {
        for (int x = 0; x < pixels.width() && !drawn; ++x)
            drawn = qAlpha(pixels.pixel(x, y)) > 0;
    }
    QVERIFY(drawn);
    checkLayout(f.dialog, QStringLiteral("transfer-request"),
                QSize(TransferTestDataDlg::FixedWidth, f.dialog->height()));

    f.dialog->showTransferState(17, 20, Location());
    // Cancel gives way to the hourglass: while data is written, no button is on offer.
    QCOMPARE(f.shown(), (QStringList {"message", "directory", "file", "picture", "hourglass"}));
    QCOMPARE(f.dialog->messageLabel()->text(), QStringLiteral("TransferringTestData"));
    QVERIFY(f.dialog->hourGlass()->rotationEnabled());
    QVERIFY(f.dialog->hourGlass()->isRunning());
    // Read before any event is processed, so it is the angle the rotation starts from.
    QCOMPARE(f.dialog->hourGlass()->angle(), 0);
    checkLayout(f.dialog, QStringLiteral("transfer-writing"),
                QSize(TransferTestDataDlg::FixedWidth, f.dialog->height()));

    f.dialog->showTransferState(20, 21, Location(kGenerated, kStickDay));
    // The buttons to go on with, ok and rename, appear when both parts of the location are there.
    QCOMPARE(f.shown(), (QStringList {"message", "directory", "file", "picture", "ok", "rename"}));
    QCOMPARE(f.dialog->messageLabel()->text(), QStringLiteral("ResultsSavedToUSB"));
    QCOMPARE(f.dialog->directoryLabel()->text(), kStickDay);
    QCOMPARE(f.dialog->fileNameLabel()->text(), kGenerated);
    // The generated name is longer than the editor's cells and kept whole.
    QCOMPARE(f.dialog->fileNameEditor()->text(), kGenerated);
    QCOMPARE(f.dialog->focusWidget(), f.dialog->okButton());
    QVERIFY(!f.dialog->hourGlass()->rotationEnabled());
    QVERIFY(!f.dialog->hourGlass()->isRunning());
    checkLayout(f.dialog, QStringLiteral("transfer-written"),
                QSize(TransferTestDataDlg::FixedWidth, f.dialog->height()));

    // The editor in the name's place.
    f.dialog->renameButton()->click();
    // The editor replaces the file label, and the rename button goes while the name is edited; ok
    // stays.
    QCOMPARE(f.shown(), (QStringList {"message", "directory", "picture", "ok", "editor"}));
    checkLayout(f.dialog, QStringLiteral("transfer-rename"),
                QSize(TransferTestDataDlg::FixedWidth, f.dialog->height()));

    // Any other state only stops the hourglass.
    f.dialog->showTransferState(21, 20, Location());
    // The call before put the writing state back with an empty location. This one ends it without
    // a result: the message stays as it was, and "x" and "y" are ignored, so the label still holds
    // the name from the earlier success.
    f.dialog->showTransferState(20, 2, Location(QStringLiteral("x"), QStringLiteral("y")));
    QVERIFY(!f.dialog->hourGlass()->isVisibleTo(f.dialog));
    QVERIFY(!f.dialog->hourGlass()->rotationEnabled());
    QCOMPARE(f.dialog->messageLabel()->text(), QStringLiteral("TransferringTestData"));
    QCOMPARE(f.dialog->fileNameLabel()->text(), kGenerated);
    QCOMPARE(f.dialog->width(), TransferTestDataDlg::FixedWidth);
}

// Success needs a file name and a directory. Each row lacks one of them or both, and all have to
// look the same to the operator.
void tst_TransferDialog::failedTransfer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("directory");
    QTest::newRow("no file") << QString() << kStickDay;
    QTest::newRow("no directory") << kGenerated << QString();
    QTest::newRow("nothing") << QString() << QString();
}

void tst_TransferDialog::failedTransfer()
{
    QFETCH(QString, name);
    QFETCH(QString, directory);
    Fixture f;
    // Watches from before the first state, so a rename sent by a mere change of state would be
    // counted too.
    QSignalSpy renamed(f.dialog.data(), &TransferTestDataDlg::changeMeasurementName);
    f.dialog->showTransferState(17, 20, Location());
    f.dialog->showTransferState(20, 21, Location(name, directory));
    // Shown as a failure: no success heading, no location, nothing to rename.
    QCOMPARE(f.dialog->messageLabel()->text(), QStringLiteral("UnableTransferTestData"));
    QCOMPARE(f.dialog->directoryLabel()->text(), QString());
    QCOMPARE(f.dialog->fileNameLabel()->text(), QString());
    QVERIFY(!f.shown().contains(QStringLiteral("rename")));
    QVERIFY(f.shown().contains(QStringLiteral("ok")));
    QCOMPARE(f.dialog->focusWidget(), f.dialog->okButton());
    QCOMPARE(renamed.count(), 0);
    // The row's tag becomes part of the layout's name, with dashes for blanks: "no file" gives
    // "transfer-failed-no-file". So the rows do not share a name.
    checkLayout(f.dialog,
                QStringLiteral("transfer-failed-") +
                        QString::fromLatin1(QTest::currentDataTag())
                                .replace(QLatin1Char(' '), QLatin1Char('-')),
                QSize(TransferTestDataDlg::FixedWidth, f.dialog->height()));
    // A failed transfer is still closed with ok and counts as accepted; the failure is told by the
    // message alone.
    QSignalSpy accepted(f.dialog.data(), &QDialog::accepted);
    f.dialog->okButton()->click();
    QCOMPARE(accepted.count(), 1);
}

void tst_TransferDialog::closingEndsTheDialog_data()
{
    QTest::addColumn<bool>("written");
    QTest::newRow("cancel before writing") << false;
    QTest::newRow("ok when written") << true;
}

void tst_TransferDialog::closingEndsTheDialog()
{
    QFETCH(bool, written);
    Fixture f;
    // Without this call the dialog stays in its opening state, where cancel is the button on
    // offer.
    if (written)
        f.dialog->showTransferState(20, 21, Location(kGenerated, kStickDay));
    // The signals arrive during the key click, so the counts can be read right after it. The
    // deletion is waited for, as it may need the event loop.
    QSignalSpy accepted(f.dialog.data(), &QDialog::accepted);
    QSignalSpy rejected(f.dialog.data(), &QDialog::rejected);
    QTest::keyClick(written ? f.dialog->okButton() : f.dialog->cancelButton(), Qt::Key_Return);
    QCOMPARE(accepted.count(), written ? 1 : 0);
    QCOMPARE(rejected.count(), written ? 0 : 1);
    // Deletes itself once closed.
    QTRY_VERIFY_WITH_TIMEOUT(f.dialog.isNull(), 10000);
}

// Cells are counted from 1. The knob goes "up" steps first and then "down" steps within one edit,
// so equal numbers bring the old character back.
void tst_TransferDialog::renaming_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("down");
    QTest::addColumn<QString>("sent"); // empty: nothing
    QTest::newRow("unchanged") << kGenerated << 5 << 0 << 0 << QString();
    // A name that ends as it began is not sent, even if it was different in between.
    QTest::newRow("there and back") << kGenerated << 5 << 2 << 2 << QString();
    // The first empty cell after the name: the farthest the knob goes.
    QTest::newRow("trailing blank") << QStringLiteral("feeder-7.vlf") << 13 << 1 << 1 << QString();
    QTest::newRow("first digit up")
            << kGenerated << 1 << 1 << 0 << QStringLiteral("1") + kGenerated.mid(1);
    // Cell 30 holds the "L" of "VLF".
    QTest::newRow("last cell down")
            << kGenerated << 30 << 0 << 1 << kGenerated.left(29) + "K" + kGenerated.mid(30);
    // The set is a ring: the blank comes before "0" and after the dash, which itself follows "z".
    // So one step down from a blank gives the dash.
    QTest::newRow("blank to dash")
            << QStringLiteral("a b.vlf") << 2 << 0 << 1 << QStringLiteral("a-b.vlf");
}

void tst_TransferDialog::renaming()
{
    QFETCH(QString, name);
    QFETCH(int, cell);
    QFETCH(int, up);
    QFETCH(int, down);
    QFETCH(QString, sent);
    Fixture f;
    f.dialog->showTransferState(20, 21, Location(name, kStickDay));
    QSignalSpy renamed(f.dialog.data(), &TransferTestDataDlg::changeMeasurementName);
    f.editCell(cell, up, down);
    // Finishing the edit brings back the view of a written file, whether or not a name was sent.
    QCOMPARE(f.shown(), (QStringList {"message", "directory", "file", "picture", "ok", "rename"}));
    // The focus returns to the button that opened the editor, so another push opens it again.
    QCOMPARE(f.dialog->focusWidget(), f.dialog->renameButton());
    if (sent.isEmpty()) {
        QCOMPARE(renamed.count(), 0);
        return;
    }
    // One edit sends one name, however many steps the knob was turned.
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.first().first().toString(), sent);
    // The label keeps the old name until the store answers.
    QCOMPARE(f.dialog->fileNameLabel()->text(), name);
    // Plays the store's answer; label and editor take the new name from it.
    f.dialog->measurementNameChanged(sent);
    QCOMPARE(f.dialog->fileNameLabel()->text(), sent);
    QCOMPARE(f.dialog->fileNameEditor()->text(), sent);
}

// Cell 3 of "ab.vlf" is the dot, which has no characters to turn through. It stays put for one
// step up and for two steps down, and nothing is sent.
void tst_TransferDialog::knobLeavesForeignCharacters()
{
    Fixture f;
    f.dialog->showTransferState(20, 21, Location(QStringLiteral("ab.vlf"), kStickDay));
    QSignalSpy renamed(f.dialog.data(), &TransferTestDataDlg::changeMeasurementName);
    f.editCell(3, 1);
    f.editCell(3, 0, 2);
    QCOMPARE(f.dialog->fileNameEditor()->text(), QStringLiteral("ab.vlf"));
    QCOMPARE(renamed.count(), 0);
    // The cells of the set still turn.
    f.editCell(2, 1);
    // The spy has run since before the first edit, so a count of one also shows that the edits of
    // the dot sent nothing.
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.first().first().toString(), QStringLiteral("ac.vlf"));
}

// Each row presses a single key in one cell, counted from 1. The name sent is built from left(cell
// - 1), the new character and mid(cell), so a row shows that no other cell moved.
void tst_TransferDialog::generatedNameKeepsItsPattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("sent"); // empty: nothing
    // One digit more in the serial number puts the dashes at cells 13, 22 and 29.
    const QString twelve = QStringLiteral("000000123456-20261214-090507-VlfWavor.vlf");
    // The knob rolls a digit of the serial number, day or time through the
    // digits only: one step back from "0" is "9", never the blank before it.
    QTest::newRow("serial first digit down")
            << kGenerated << 1 << int(Qt::Key_PageDown) << QStringLiteral("9") + kGenerated.mid(1);
    QTest::newRow("serial second digit down")
            << kGenerated << 2 << int(Qt::Key_PageDown)
            << kGenerated.left(1) + QStringLiteral("9") + kGenerated.mid(2);
    QTest::newRow("serial last digit up")
            << kGenerated << 11 << int(Qt::Key_PageUp)
            << kGenerated.left(10) + QStringLiteral("6") + kGenerated.mid(11);
    QTest::newRow("day digit down")
            << kGenerated << 13 << int(Qt::Key_PageDown)
            << kGenerated.left(12) + QStringLiteral("1") + kGenerated.mid(13);
    // The digit goes round without a carry: "09" becomes "00" and the digit before it stays.
    QTest::newRow("time digit 9 up")
            << QStringLiteral("00000012345-20261214-090509-VLFWavor.vlf") << 27
            << int(Qt::Key_PageUp) << QStringLiteral("00000012345-20261214-090500-VLFWavor.vlf");
    // The dashes between the blocks stay.
    QTest::newRow("dash after the serial")
            << kGenerated << 12 << int(Qt::Key_PageDown) << QString();
    // A fixed cell refuses a turn in either direction; the row above turns down, this one up.
    QTest::newRow("dash after the day") << kGenerated << 21 << int(Qt::Key_PageUp) << QString();
    // A twelve-digit serial number moves the blocks by one.
    QTest::newRow("twelve digits, last serial digit down")
            << twelve << 12 << int(Qt::Key_PageDown)
            << twelve.left(11) + QStringLiteral("5") + twelve.mid(12);
    QTest::newRow("twelve digits, dash") << twelve << 13 << int(Qt::Key_PageUp) << QString();
    // After the time the whole set, the blank included.
    QTest::newRow("dash after the time down")
            << kGenerated << 28 << int(Qt::Key_PageDown)
            << kGenerated.left(27) + QStringLiteral("z") + kGenerated.mid(28);
    QTest::newRow("dash after the time to a blank")
            << kGenerated << 28 << int(Qt::Key_PageUp)
            << kGenerated.left(27) + QStringLiteral(" ") + kGenerated.mid(28);
    // A keyboard's keys: no blank and no letter where a digit belongs.
    QTest::newRow("delete on a digit") << kGenerated << 5 << int(Qt::Key_Delete) << QString();
    QTest::newRow("blank typed on a digit") << kGenerated << 5 << int(Qt::Key_Space) << QString();
    QTest::newRow("letter typed on a digit") << kGenerated << 15 << int(Qt::Key_A) << QString();
    // Cell 15 is the third digit of the day: typing 7 replaces the "2" and does not push the rest
    // along.
    QTest::newRow("digit typed on a digit")
            << kGenerated << 15 << int(Qt::Key_7)
            << kGenerated.left(14) + QStringLiteral("7") + kGenerated.mid(15);
    // Delete puts a blank in the cell and keeps the length, so the cells after it do not move. The
    // same key is refused on a digit of the serial number above.
    QTest::newRow("delete on the mode tag")
            << kGenerated << 30 << int(Qt::Key_Delete)
            << kGenerated.left(29) + QStringLiteral(" ") + kGenerated.mid(30);
}

// The operator's keys reach the widget that has the keyboard; the name sent
// keeps the pattern the history lists files by wherever that needs a digit.
void tst_TransferDialog::generatedNameKeepsItsPattern()
{
    QFETCH(QString, name);
    QFETCH(int, cell);
    QFETCH(int, key);
    QFETCH(QString, sent);
    Fixture f;
    f.dialog->showTransferState(20, 21, Location(name, kStickDay));
    QSignalSpy renamed(f.dialog.data(), &TransferTestDataDlg::changeMeasurementName);
    // There is a focus widget for the application only while one of its windows is active, and
    // press() depends on it.
    QApplication::setActiveWindow(f.dialog);
    QTRY_VERIFY_WITH_TIMEOUT(f.dialog->isActiveWindow(), 10000);
    VanuLineEdit *editor = f.dialog->fileNameEditor();
    // The focus is looked up for each key, as the keys themselves move it, from the rename button
    // to the editor for instance. On a null widget the check leaves the lambda before the click.
    const auto press = [](int k) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused, "no widget has the keyboard");
        QTest::keyClick(focused, Qt::Key(k));
    };
    // The editor is opened by a push on the focused button and not by click(), so the way the
    // focus takes is tested too.
    f.dialog->renameButton()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), editor);
    // Moves to the right only, so a row's cell must not lie before the one the editor starts in;
    // the comparison below would fail then.
    for (int i = editor->cursorCell(); i < cell; ++i)
        press(Qt::Key_PageUp);
    QCOMPARE(editor->cursorCell(), cell);
    // The knob needs a push to start editing before it can turn a character, while a typed key
    // acts straight from browsing.
    const bool knob = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (knob)
        press(Qt::Key_Return);
    press(key);
    if (!knob)
        press(Qt::Key_Return); // the typed cell ends editing; the push ends browsing
    // After a turn of the knob the cell is still being edited, and this push ends it. A typed key
    // normally has nothing left to end here.
    if (editor->isEditing())
        press(Qt::Key_Return);
    if (sent.isEmpty()) {
        QCOMPARE(renamed.count(), 0);
        // A refused key leaves the editor's text as it was, besides sending nothing.
        QCOMPARE(editor->text(), name);
        return;
    }
    QCOMPARE(renamed.count(), 1);
    const QString newName = renamed.first().first().toString();
    QCOMPARE(newName, sent);
    // The expected text alone would not show that the name is still recognised as a generated one,
    // so it is put to the store's own test as well.
    QVERIFY2(TestChart::generatedNamePrefix(newName) > 0, qPrintable(newName));
}

// Says for each cell what may be entered there. The string in "kinds" has to be as long as the
// name, blanks at the end included.
void tst_TransferDialog::cellCharactersOfNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kinds"); // per cell: d digits, f fixed, * the whole set
    const QString digits11 = QString(11, QLatin1Char('d'));
    // A dash, the eight digits of the day, a dash and the six digits of the time: 16 cells. With
    // the serial number's 11, nine free cells and the ending's four, the generated name has 40.
    const QString block = QStringLiteral("f") + QString(8, QLatin1Char('d')) + QStringLiteral("f") +
                          QString(6, QLatin1Char('d'));
    QTest::newRow("generated") << kGenerated
                               << digits11 + block + QString(9, QLatin1Char('*')) +
                                          QStringLiteral("ffff");
    // The serial number may be longer than eleven digits: here 20 + 16 cells, then "-DC" free and
    // ".vlf" fixed.
    QTest::newRow("twenty digits")
            << QStringLiteral("12345678901234567890-20261214-090507-DC.vlf")
            << QString(20, QLatin1Char('d')) + block + QStringLiteral("***ffff");
    // The ending is recognised in front of the padding, and the blanks after it may be filled.
    QTest::newRow("padded with blanks") << QStringLiteral("00000012345-20261214-090507.vlf   ")
                                        << digits11 + block + QStringLiteral("ffff***");
    // A name of the operator's own has no pattern to keep.
    QTest::newRow("free name") << QStringLiteral("feeder 7.vlf") << QStringLiteral("********ffff");
    // Ten digits are too few for a serial number, so the whole pattern is given up, dashes
    // included; the ending stays fixed.
    QTest::newRow("ten digits only") << QStringLiteral("0000012345-20261214-090507.vlf")
                                     << QString(26, QLatin1Char('*')) + QStringLiteral("ffff");
    // One blank among the digits is enough to lose the pattern. There is no ending here, so no
    // cell is fixed.
    QTest::newRow("a blank in the serial")
            << QStringLiteral("0 000012345-20261214-090507") << QString(27, QLatin1Char('*'));
}

void tst_TransferDialog::cellCharactersOfNames()
{
    QFETCH(QString, name);
    QFETCH(QString, kinds);
    // Has to hold before the loop, which reads "kinds" at every index of the name.
    QCOMPARE(kinds.size(), name.size());
    for (int i = 0; i < name.size(); ++i) {
        // The index passed counts from 0, while the message below adds one to give the cell as the
        // editor counts it. An empty answer means the cell is fixed.
        const QString allowed = TransferTestDataDlg::cellCharacters(name, i);
        const QChar kind = kinds.at(i);
        const QString expected = kind == QLatin1Char('d')   ? QStringLiteral("0123456789")
                                 : kind == QLatin1Char('f') ? QString()
                                                            : TransferTestDataDlg::nameCharset();
        QVERIFY2(
                allowed == expected,
                qPrintable(
                        QStringLiteral("cell %1 of \"%2\": \"%3\"").arg(i + 1).arg(name, allowed)));
    }
}

void tst_TransferDialog::renameThroughTheStore()
{
    // Declared before the fixture, so the dialog is gone before the store it is connected to.
    HistoryStore store;
    const QString stored = store.storeTest(0, QStringLiteral("c"), 0, GlobalFuncs::PT_Measurements);
    QVERIFY(!stored.isEmpty());
    const QFileInfo file(stored);
    // The location is set by hand, as no export runs here; it points at the file just stored.
    store.model.exportLocation = TestChart::FileLocation(file.fileName(), file.absolutePath());
    Fixture f;
    // The two connections close the round trip: the name goes to the chart, and its answer comes
    // back to the dialog.
    QObject::connect(f.dialog.data(), &TransferTestDataDlg::changeMeasurementName, &store.chart,
                     &TTestChart::changeMeasurementName);
    QObject::connect(&store.chart, &TTestChart::measurementNameChanged, f.dialog.data(),
                     &TransferTestDataDlg::measurementNameChanged);
    f.dialog->showTransferState(20, 21, store.model.exportLocation);

    f.editCell(1, 1); // "0..." -> "1..."
    const QString renamed = QStringLiteral("1") + file.fileName().mid(1);
    // Checked without waiting, since the answer has to be in by the time editCell returns.
    QCOMPARE(f.dialog->fileNameLabel()->text(), renamed);
    // The new name is the sole entry, so the file was renamed and not copied.
    QCOMPARE(QDir(file.absolutePath()).entryList(QDir::Files), QStringList {renamed});

    // The stick went meanwhile: the store refuses, the name shown stays.
    QVERIFY(QFile::remove(file.absolutePath() + QLatin1Char('/') + renamed));
    // Made after the successful rename, so it counts the answer to the second one alone.
    QSignalSpy answers(&store.chart, &TTestChart::measurementNameChanged);
    f.editCell(1, 1);
    QCOMPARE(answers.count(), 1);
    // An empty name is the refusal. The dialog must not take it over: the label keeps the last
    // good name, and the editor drops the "2..." just entered and goes back to it.
    QCOMPARE(answers.first().first().toString(), QString());
    QCOMPARE(f.dialog->fileNameLabel()->text(), renamed);
    QCOMPARE(f.dialog->fileNameEditor()->text(), renamed);
}

CORVANE_GUI_TEST_MAIN(tst_TransferDialog)
#include "tst_transferdialog.moc"
