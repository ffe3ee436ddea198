/*
 * Opens a configuration dialog on an XML store whose file lies under a test device root, walks its
 * folders by key presses and changes values in the modal editor that a push on a row opens. The
 * outcome is read from the row texts, the file, a second store and the messages the main window
 * records. Further tests build the value editor alone and check which input it offers, which
 * answers it accepts and how it offers a refused one again. Answers to a modal window are arranged
 * before the key press that opens it, since that press returns only after the window has closed.
 */
#include "ConfigAccessXML.h"
#include "EditConfigDlg.h"
#include "EditValue.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "ScreensTestSupport.h"
#include "TVanu_ListItem.h"
#include "TestDeviceRoot.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "VanuWheelEdit.h"

#include <QLabel>
#include <QSignalSpy>

#include <memory>

using namespace ScreensTest;

namespace {

// Several tests depend on the details here. The folders are out of order to show the sorting,
// ScreenshotFunction occurs in General and in Logging/Sub, and Device holds two names that differ
// only in case, an unknown type, a nameless value and a read-only one. Device must stay the folder
// with Big and Ratio, which the saving tests edit.
const QByteArray kConfig = R"(<!DOCTYPE XML-Configuration>
<config>
  <key name="General">
    <value name="SystemName" type="string" readonly="true">tqa45</value>
    <value name="ScreenshotFunction" type="bool">false</value>
    <value name="Timeout" type="long">60</value>
  </key>
  <key name="beta"/>
  <key name="Alpha" preview="Mode"><value name="Mode" type="string">fast</value></key>
  <key name="Logging">
    <value name="description" type="string">Log settings</value>
    <key name="Sub"><value name="ScreenshotFunction" type="bool">false</value></key>
  </key>
  <key name="Device">
    <value name="Level" type="long" min="0" max="100" step="5">42</value>
    <value name="Ratio" type="double">1.5</value>
    <value name="Mask" type="binary">0101</value>
    <value name="Big" type="long">1</value>
    <value name="Dup" type="string">a</value>
    <value name="dup" type="string">b</value>
    <value name="Odd" type="weird">keep</value>
    <value type="string">nameless</value>
    <value name="Locked" type="long" readonly="true">7</value>
  </key>
</config>
)";

// The store is constructed without a path; the file name begins with the application name that
// initTestCase() sets.
const QString kConfigPath = QStringLiteral("/appdata/config/screens.cfg.xml");

// A device root with the configuration file, the store on it, the data
// model and the recording main window, for one test.
struct Fixture
{
    // The members root, model and frame exist before this body runs. The store is created in the
    // body, because the file has to be on the device root first, and it is published with
    // setConfig() before a test creates its dialog.
    explicit Fixture(const QByteArray &config = kConfig)
    {
        root.writeFile(kConfigPath, config);
        store = std::make_unique<ConfigAccessXML>();
        setConfig(store.get());
        frame.show();
    }
    // Withdraws the global pointer while the store still exists: the members are destroyed after
    // this body, frame and model before the store, and the root last.
    ~Fixture() { setConfig(nullptr); }
    // Reads the file from the device root and not the store's document, so a change that was made
    // in memory but not saved does not show here.
    QByteArray file() const { return root.readFile(kConfigPath); }

    TestDeviceRoot root;
    std::unique_ptr<ConfigAccessXML> store;
    Model model;
    RecordingFrame frame;
};

// simplified() shrinks the padding between name and value to one blank, so the expected lists need
// no column arithmetic; the exact padding is checked separately.
QStringList rowTexts(VanuListView *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text().simplified();
    return texts;
}

// Compares only the start of the row, since value and padding follow the name. The first match
// from the top wins, upper and lower case count, and -1 means no such row.
int rowOf(VanuListView *list, const QString &start)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().startsWith(start))
            return row;
    }
    return -1;
}

// Moves the list's current row to the row with the text by knob steps and
// pushes.
void walkTo(VanuListView *list, const QString &start)
{
    // The target is looked up once, before the push, because the push may fill the list with other
    // rows. PageUp raises the row number and PageDown lowers it, so at most one of the two loops
    // runs.
    const int target = rowOf(list, start);
    QVERIFY2(target >= 0, qPrintable(start));
    while (list->currentRow() < target)
        QTest::keyClick(list, Qt::Key_PageUp);
    while (list->currentRow() > target)
        QTest::keyClick(list, Qt::Key_PageDown);
    QCOMPARE(list->currentRow(), target);
    QTest::keyClick(list, Qt::Key_Return);
}

} // namespace

class tst_EditConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("screens")); }

    void rowText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("blanks");
        // 32 - 9 - 2 = 21 blanks (an example elsewhere says 20: off by one).
        QTest::newRow("Timeout: 60") << "Timeout: "
                                     << "60" << 21;
        // 32 - 7 - 12 = 13 blanks put the end of the value in column 32, as in the row above.
        QTest::newRow("folder preview") << "Logging"
                                        << "Log settings" << 13;
        // 26 characters and 1 make 27, and 32 - 27 = 5: the last length at which the column rule
        // and the minimum of five blanks agree.
        QTest::newRow("27 characters") << "ABCDEFGHIJKLMNOPQRSTUVWX: "
                                       << "1" << 5;
        // 32 - 40 - 1 is negative; the five blanks remain and the row grows beyond 32 characters.
        QTest::newRow("longer") << QString(40, QLatin1Char('n')) << "x" << 5;
    }

    void rowText()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QFETCH(int, blanks);
        QCOMPARE(EditConfigDlg::rowText(name, suffix),
                 name + QString(blanks, QLatin1Char(' ')) + suffix);
    }

    void normalised_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        // Binary values are Base64, as the store keeps them.
        QTest::newRow("binary") << "0101" << 1 << "0101";
        QTest::newRow("double") << "1.50" << 4 << "1.5";
        // All twelve digits must survive. Qt's default of six significant digits would turn this
        // into 123457.
        QTest::newRow("double, 12 digits") << "123456.789012" << 4 << "123456.789012";
        // Small numbers change to the exponent form; the text differs from the answer but the
        // number does not, which normalised() checks for each double.
        QTest::newRow("double, tiny") << "0.000001" << 4 << "1e-06";
        QTest::newRow("long") << "007" << 3 << "7";
        QTest::newRow("long, 32-bit minimum") << "-2147483648" << 3 << "-2147483648";
        // Past 32 bits the number still passes unchanged. Refusing it is the editor's part, as the
        // row "long past 32 bits" of editorKinds_data() shows.
        QTest::newRow("long, past 32 bits") << "9000000000" << 3 << "9000000000";
        // Strings keep their blanks and leading zeros; only numbers are rewritten.
        QTest::newRow("string") << " 007 " << 2 << " 007 ";
        // Text that is no number comes back as it was, neither emptied nor turned into 0.
        QTest::newRow("unconvertible") << "x" << 3 << "x";
    }

    void normalised()
    {
        QFETCH(QString, answer);
        QFETCH(int, type);
        QFETCH(QString, stored);
        QCOMPARE(EditConfigDlg::normalised(answer, type), stored);
        if (type == 4)
            QCOMPARE(stored.toDouble(), answer.toDouble()); // reads back the same
    }

    void rowsAndGeometry()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        // The test does not delete the dialog itself. The guarded pointer turns null when Exit has
        // done so, which the last line waits for.
        QPointer<EditConfigDlg> guard(dialog);
        VanuListView *list = dialog->listView();
        QCOMPARE(list->item(0)->type(), int(TVanu_ListItem::ExitItem));
        // Sorted without regard to case, otherwise "beta" would come after "Logging". The text
        // behind Alpha is the value its preview attribute names; the text behind Logging is its
        // value called description.
        QCOMPARE(rowTexts(list), (QStringList {"Exit", "Alpha fast", "beta", "Device", "General",
                                               "Logging Log settings"}));
        // Compared unsimplified here, to see the 32 - 7 - 12 = 13 blanks that rowTexts() hides.
        QCOMPARE(list->item(5)->text(), QStringLiteral("Logging") + QString(13, QLatin1Char(' ')) +
                                                QStringLiteral("Log settings"));

        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        QCOMPARE(dialog->size(), QSize(512, 384));
        QCOMPARE(dialog->pos(), QPoint(64, 48));
        // The first folder row shows its icon and its text.
        const QImage shown = dialog->grab().toImage();
        // The item's rectangle is relative to the list; it is moved by the list's place in the
        // dialog to fit the grabbed picture.
        const QRect row =
                list->visualItemRect(list->item(1)).translated(list->mapTo(dialog, QPoint(0, 0)));
        // Counts the pixels with a grey value below 100. QRect's bottom() and right() are the last
        // row and column inside the area, hence the <= in both loops.
        const auto darkPixels = [&shown](const QRect &area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    n += qGray(shown.pixel(x, y)) < 100 ? 1 : 0;
            }
            return n;
        };
        // The left 60 pixels must hold the icon and the next 120 the text. More than 20 dark
        // pixels in each tells drawn content from an empty background.
        QVERIFY(darkPixels(QRect(row.left(), row.top(), 60, row.height())) > 20);
        QVERIFY(darkPixels(QRect(row.left() + 60, row.top(), 120, row.height())) > 20);

        // Exit closes and deletes the dialog.
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    }

    // The device's longest names (HvGeneratorCharacteristics) are read
    // whole, colon and value included: no word is wider than its row's text
    // area, and the row is as high as its wrapped text.
    void longNamesWhole()
    {
        TestDeviceRoot root;
        root.writeFile(kConfigPath, R"(<!DOCTYPE XML-Configuration>
<config>
  <key name="Device">
    <value name="HvGeneratorCharacteristics" type="long" min="0" max="1" step="1">0</value>
    <value name="VLFBoosterEmulation" type="bool">false</value>
    <value name="TanDeltaPercisionE4" type="bool">false</value>
  </key>
</config>
)");
        auto store = std::make_unique<ConfigAccessXML>();
        setConfig(store.get());
        {
            // The inner block ends the dialog, the frame and the model before the store is
            // withdrawn and destroyed.
            Model model;
            RecordingFrame frame;
            frame.show();
            auto *dialog = new EditConfigDlg(&frame);
            QPointer<EditConfigDlg> guard(dialog);
            VanuListView *list = dialog->listView();
            QVERIFY(GuiTestSupport::showAndExpose(dialog));
            walkTo(list, QStringLiteral("Device"));
            // The Return row and the three values.
            QCOMPARE(list->count(), 4);
            QCoreApplication::processEvents();
            const QFontMetrics metrics(list->font());
            // The delegate draws the text right of a 50-pixel icon column.
            const int textWidth = list->viewport()->width() - 50;
            // Complaints are collected over all rows and reported together, so one run names each
            // text that does not fit.
            QStringList cut;
            // Starts at 1 to leave out the Return row.
            for (int row = 1; row < list->count(); ++row) {
                const QString text = list->item(row)->text();
                for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    // Wrapping breaks a line between words only, so a single word wider than the
                    // text area would be cut however high the row is.
                    if (metrics.horizontalAdvance(word) > textWidth)
                        cut << QStringLiteral("'%1' %2 px of %3")
                                        .arg(word)
                                        .arg(metrics.horizontalAdvance(word))
                                        .arg(textWidth);
                }
                // The height of 1000 merely gives the wrapping room. The rectangle that comes back
                // has the height the text really takes at this width.
                const int needed =
                        metrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, text)
                                .height();
                if (needed > list->visualItemRect(list->item(row)).height())
                    cut << QStringLiteral("'%1' needs %2 px high")
                                    .arg(text.simplified())
                                    .arg(needed);
            }
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
            // Deleted through the guard, which does nothing if the dialog has already gone, and
            // before the frame, its parent, is destroyed.
            delete guard.data();
        }
        setConfig(nullptr);
    }

    void valueRows()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Device"));
        // Inside a folder the first row leads one level up; only the top level starts with Exit.
        QCOMPARE(list->item(0)->type(), int(TVanu_ListItem::ReturnItem));
        // Writable values by lower-case name (the later Dup replaces the
        // earlier), then read-only ones; a nameless value sorts first.
        QCOMPARE(rowTexts(list),
                 (QStringList {"Return", ": nameless", "Big: 1", "dup: b", "Level: 42",
                               "Mask: 0101", "Odd: keep", "Ratio: 1.5", "Locked: 7"}));
        // Read-only: nothing happens.
        const int locked = rowOf(list, QStringLiteral("Locked"));
        // Locked is the last row although L sorts before M, because read-only values follow the
        // writable ones. The push on it must leave both the dialog and the current row alone.
        list->setCurrentRow(locked);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(list->currentRow(), locked);
        dialog->close();
    }

    void folderStack()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Logging")); // row 5
        // Each folder entered adds one entry to the stack, and each Return takes one off and puts
        // the current row back on the folder just left.
        QCOMPARE(dialog->rowStackDepth(), 1);
        walkTo(list, QStringLiteral("Sub"));
        QCOMPARE(dialog->rowStackDepth(), 2);
        QCOMPARE(rowTexts(list), (QStringList {"Return", "ScreenshotFunction: disabled"}));
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        // Only the first three characters are compared, since the row text may go on after the
        // name.
        QCOMPARE(list->currentItem()->text().left(3), QStringLiteral("Sub"));
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        // Back at the top level the row is 5 again, where Logging was entered, and the stack is
        // empty.
        QCOMPARE(list->currentRow(), 5);
        QCOMPARE(dialog->rowStackDepth(), 0);
        dialog->close();
    }

    void editsAndSaves()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QStringList seen;
        // The receiver sees the value on disk already.
        connect(dialog, &EditConfigDlg::changedValue, this, [&f, &seen](const QString &name) {
            // Cuts the value out of the file text: what follows the name and its closing quote,
            // then what lies between the next > and <. For Big, the element <value name="Big"
            // type="long">1000000</value> gives 1000000. With a name that occurs twice the first
            // occurrence counts, which for ScreenshotFunction is the one in General.
            seen << name + QLatin1Char('=') +
                            QString::fromUtf8(f.file())
                                    .section(name + QLatin1String("\""), 1, 1)
                                    .section(QLatin1Char('>'), 1, 1)
                                    .section(QLatin1Char('<'), 0, 0);
        });
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Device"));

        // Set up before walkTo(), whose push opens the editor and comes back only after this
        // handler has closed it. The checks can therefore follow walkTo() directly.
        whenModal<EditValue>(this, [](EditValue *edit) {
            QVERIFY(edit->lineEdit());
            edit->lineEdit()->setText(QStringLiteral("1000000"));
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("Big"));
        QCOMPARE(seen, QStringList {"Big=1000000"});
        QVERIFY(dialog->isVisible());
        // After an edit the list stands on its first row again, so the next walkTo() starts from
        // there.
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(rowTexts(list).contains(QStringLiteral("Big: 1000000")));

        whenModal<EditValue>(this, [](EditValue *edit) {
            // Typed with a trailing zero, which is gone from the file: the answer is normalised
            // before it is stored.
            edit->lineEdit()->setText(QStringLiteral("1.250"));
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("Ratio"));
        QCOMPARE(seen.last(), QStringLiteral("Ratio=1.25"));

        // Bool: the confirmation toggles; in "General" it switches the data
        // model's screenshots too.
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        walkTo(list, QStringLiteral("General"));
        QVERIFY(!f.model.model.isScreenshotFunctionEnabled());
        whenModal<EditValue>(this, [](EditValue *edit) {
            // A bool offers no input at all; Ok alone turns false into true.
            QVERIFY(!edit->lineEdit() && !edit->wheelEdit() && !edit->listView());
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("ScreenshotFunction"));
        QCOMPARE(seen.last(), QStringLiteral("ScreenshotFunction=true"));
        QVERIFY(f.model.model.isScreenshotFunctionEnabled());
        QVERIFY(rowTexts(list).contains(QStringLiteral("ScreenshotFunction: enabled")));

        // Re-read by a second store: what the file holds.
        ConfigAccessXML again;
        long big = 0;
        // The getters return 0 on success and deliver the value through the last argument.
        QCOMPARE(again.getLong(nullptr, QStringLiteral("Device/Big"), big), 0);
        QCOMPARE(big, 1000000L);
        bool shots = false;
        QCOMPARE(again.getBool(nullptr, QStringLiteral("General/ScreenshotFunction"), shots), 0);
        QVERIFY(shots);
        // Had a save failed, the main window would have recorded a message.
        QVERIFY(f.frame.messages.isEmpty());
        dialog->close();
    }

    void sideEffectOnlyInGeneral()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QSignalSpy changed(dialog, &EditConfigDlg::changedValue);
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Logging"));
        walkTo(list, QStringLiteral("Sub"));
        whenModal<EditValue>(
                this, [](EditValue *edit) { QTest::keyClick(edit->okButton(), Qt::Key_Return); });
        // Same name and type as the value in General, but in another folder: the change is stored
        // and signalled once, while the data model's screenshot switch stays off.
        walkTo(list, QStringLiteral("ScreenshotFunction"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!f.model.model.isScreenshotFunctionEnabled());
        dialog->close();
    }

    // A secret is never on screen, nor in a screenshot taken then: its row
    // shows the mask, its editor starts empty, and Ok on nothing keeps it.
    void secretsShowAsMask()
    {
        const QByteArray config =
                "<config>\n  <key name=\"Settings\">\n"
                "    <value name=\"NRPControlKey\" type=\"string\">old-key</value>\n"
                "    <key name=\"PasswordRecords\">\n"
                "      <value name=\"service_menu\" type=\"string\">salt:0123"
                "</value>\n    </key>\n"
                "    <value name=\"NRPPort\" type=\"long\">52922</value>\n"
                "  </key>\n</config>\n";
        Fixture f(config);
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Settings"));
        // The folder comes before the values although the file has it between them. The control
        // key shows as the mask, while the port beside it is readable.
        QCOMPARE(rowTexts(list), (QStringList {"Return", "PasswordRecords", "NRPControlKey: ***",
                                               "NRPPort: 52922"}));

        // Ok on the empty editor: the key stays.
        QString offered = QStringLiteral("not opened");
        // The starting text differs from an empty one, so the comparison below also fails when the
        // editor did not open at all.
        whenModal<EditValue>(this, [&offered](EditValue *edit) {
            QVERIFY(edit->lineEdit());
            offered = edit->lineEdit()->text();
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("NRPControlKey"));
        QCOMPARE(offered, QString());
        QString key;
        QCOMPARE(f.store->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), key), 0);
        QCOMPARE(key, QStringLiteral("old-key"));

        // A key shorter than the shortest the device takes: refused, the
        // operator told the length, the key as it was.
        whenModal<EditValue>(this, [](EditValue *edit) {
            // Eleven characters, one short of the minimum of twelve that the message names. The
            // later answer with exactly twelve is taken.
            edit->lineEdit()->setText(QStringLiteral("new-key-123"));
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("NRPControlKey"));
        QCOMPARE(f.frame.messageLines(), QStringList {"3 ErrorMessages/ControlKeyTooShort 12"});
        QCOMPARE(f.store->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), key), 0);
        QCOMPARE(key, QStringLiteral("old-key"));

        // A new key is taken, and still shows as the mask.
        whenModal<EditValue>(this, [&offered](EditValue *edit) {
            // The editor starts empty once more, even though a key is stored.
            offered = edit->lineEdit()->text();
            edit->lineEdit()->setText(QStringLiteral("new-key-1234"));
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("NRPControlKey"));
        QCOMPARE(offered, QString());
        QCOMPARE(f.store->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), key), 0);
        QCOMPARE(key, QStringLiteral("new-key-1234"));
        QVERIFY(rowTexts(list).contains(QStringLiteral("NRPControlKey: ***")));

        // The value in this subfolder is masked too.
        walkTo(list, QStringLiteral("PasswordRecords"));
        QCOMPARE(rowTexts(list), (QStringList {"Return", "service_menu: ***"}));
        dialog->close();
    }

    void cancelStillSaves()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QSignalSpy changed(dialog, &EditConfigDlg::changedValue);
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Device"));
        // The file is removed while the store still holds its document. That the file exists after
        // Cancel proves that a save took place.
        QVERIFY(QFile::remove(f.root.path(kConfigPath)));
        whenModal<EditValue>(this, [](EditValue *edit) {
            edit->lineEdit()->setText(QStringLiteral("99"));
            QTest::keyClick(edit->cancelButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("Big"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(f.root.exists(kConfigPath));
        ConfigAccessXML again;
        long big = 0;
        QCOMPARE(again.getLong(nullptr, QStringLiteral("Device/Big"), big), 0);
        // The saved value is the old 1 and not the typed 99, and no change was signalled: Cancel
        // discards the answer but still writes the document.
        QCOMPARE(big, 1L);
        QCOMPARE(list->currentRow(), 0);
        dialog->close();
    }

    void failedSaveReported()
    {
        Fixture f;
        auto *dialog = new EditConfigDlg(&f.frame);
        VanuListView *list = dialog->listView();
        QSignalSpy changed(dialog, &EditConfigDlg::changedValue);
        QVERIFY(GuiTestSupport::showAndExpose(dialog));
        walkTo(list, QStringLiteral("Device"));
        // A directory in the file's place: the save cannot replace it.
        QVERIFY(QFile::remove(f.root.path(kConfigPath)));
        // Writing a file below the path makes the path itself a directory, and one that is not
        // empty, so it cannot simply be replaced by a file.
        QVERIFY(f.root.writeFile(kConfigPath + QStringLiteral("/blocker"), "x"));
        whenModal<EditValue>(this, [](EditValue *edit) {
            edit->lineEdit()->setText(QStringLiteral("5"));
            QTest::keyClick(edit->okButton(), Qt::Key_Return);
        });
        walkTo(list, QStringLiteral("Big"));
        QCOMPARE(changed.count(), 1); // the live document holds the text
        QCOMPARE(f.frame.messageLines(), QStringList {"2 ErrorMessages/ConfigSaveFaild 9"});
        // The failed save does not undo the edit: the list shows the new value although the file
        // does not hold it.
        QVERIFY(rowTexts(list).contains(QStringLiteral("Big: 5")));
        dialog->close();
    }

    void editorKinds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("range"); // min, max, step; empty: none
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("answer"); // typed into the line edit, or "" to keep
        // The text that value() must return, whether or not the answer is accepted; a refused
        // answer comes back as typed.
        QTest::addColumn<QString>("value_");
        QTest::addColumn<bool>("accepted");
        const QStringList none;
        // The wheel needs numeric limits that differ and a step other than 0. The next rows take
        // these conditions away one by one and end up with the line edit.
        QTest::newRow("wheel") << 3 << "42" << QStringList {"0", "100", "5"} << none << "wheel"
                               << ""
                               << "42" << true;
        QTest::newRow("wheel, big value")
                << 3 << "1000000" << QStringList {"0", "2000000", "1"} << none << "wheel"
                << ""
                << "1000000" << true;
        QTest::newRow("long, no limits") << 3 << "42" << none << none << "line"
                                         << "-17"
                                         << "-17" << true;
        QTest::newRow("long, not a number") << 3 << "42" << none << none << "line"
                                            << "4-2"
                                            << "4-2" << false;
        // Without a step there is no wheel, but the limits still hold: 150 lies outside 0 to 100
        // and is refused.
        QTest::newRow("step 0 checks range")
                << 3 << "42" << QStringList {"0", "100", "0"} << none << "line"
                << "150"
                << "150" << false;
        // With equal limits there is nothing to turn, so a line edit appears in spite of the step
        // of 1, and only the limit itself, 5, is accepted.
        QTest::newRow("equal limits, equal")
                << 3 << "5" << QStringList {"5", "5", "1"} << none << "line"
                << "5"
                << "5" << true;
        QTest::newRow("equal limits, other")
                << 3 << "5" << QStringList {"5", "5", "1"} << none << "line"
                << "6"
                << "6" << false;
        QTest::newRow("double outside integer range")
                << 4 << "0.5" << QStringList {"0", "1", "0"} << none << "line"
                << "2.5"
                << "2.5" << false;
        QTest::newRow("double inside")
                << 4 << "0.5" << QStringList {"0", "1", "0"} << none << "line"
                << "0.75"
                << "0.75" << true;
        // "nan" and "inf" convert as doubles, but the store reads no setting
        // from them.
        QTest::newRow("double, nan kept") << 4 << "nan" << none << none << "line"
                                          << ""
                                          << "nan" << false;
        QTest::newRow("double, inf") << 4 << "0.5" << none << none << "line"
                                     << "inf"
                                     << "inf" << false;
        // Picking from a list does not exempt an entry from the conversion check.
        QTest::newRow("double from a list, nan")
                << 4 << "nan" << none << QStringList {"nan", "1.5"} << "list"
                << ""
                << "nan" << false;
        // The store reads binary values as Base64 and long values as signed
        // 32-bit numbers: the editor accepts exactly what reads back.
        QTest::newRow("binary") << 1 << "AQI=" << none << none << "line"
                                << "AQID"
                                << "AQID" << true;
        // Base64 comes in groups of four characters; three without padding are refused, and so is
        // padding that is not at the end.
        QTest::newRow("binary, unpadded") << 1 << "AQI=" << none << none << "line"
                                          << "AQI"
                                          << "AQI" << false;
        QTest::newRow("binary, padding inside") << 1 << "AQI=" << none << none << "line"
                                                << "A=QI"
                                                << "A=QI" << false;
        // The limits have no meaning for binary data and neither refuse the answer nor change the
        // editor.
        QTest::newRow("binary range ignored")
                << 1 << "AQI=" << QStringList {"0", "6", "0"} << none << "line"
                << "AQID"
                << "AQID" << true;
        // 3000000000 is above 2147483647, the largest signed 32-bit number, which the next row
        // still accepts.
        QTest::newRow("long past 32 bits") << 3 << "1" << none << none << "line"
                                           << "3000000000"
                                           << "3000000000" << false;
        QTest::newRow("long, 32-bit maximum") << 3 << "1" << none << none << "line"
                                              << "2147483647"
                                              << "2147483647" << true;
        // One limit that is no number disables the check as a whole: 300 is accepted although the
        // upper limit reads 10. The log must report it, as editorKinds() checks at its end.
        QTest::newRow("non-numeric limits")
                << 3 << "3" << QStringList {"x", "10", "1"} << none << "line"
                << "300"
                << "300" << true;
        // A current value missing from the list is replaced by the first entry, even when the
        // operator touches nothing.
        QTest::newRow("list, value not in it")
                << 2 << "C" << none << QStringList {"A", "B"} << "list"
                << ""
                << "A" << true;
        QTest::newRow("bool") << 5 << "true" << none << none << "confirm"
                              << ""
                              << "false" << true;
        // Any text but "true" counts as off, so confirming "no" switches to "true".
        QTest::newRow("bool, other text") << 5 << "no" << none << none << "confirm"
                                          << ""
                                          << "true" << true;
        // For a type it does not know, the editor offers only the confirmation and hands the value
        // back unchanged.
        QTest::newRow("unknown type") << -1 << "keep" << none << none << "confirm"
                                      << ""
                                      << "keep" << true;
    }

    void editorKinds()
    {
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QStringList, range);
        QFETCH(QStringList, list);
        QFETCH(QString, editor);
        QFETCH(QString, answer);
        QFETCH(QString, value_);
        QFETCH(bool, accepted);
        Model model;
        TestFrame frame;
        // The log is shared by all rows; without clearing it, a "not numeric" line from an earlier
        // row would count for this one.
        LogCapture::instance().clear();
        std::unique_ptr<EditValue> edit;
        // The arguments choose the constructor: with limits, with a list, or with neither. No row
        // of the table has both limits and a list.
        if (!range.isEmpty()) {
            edit = std::make_unique<EditValue>(QStringLiteral("V"), value, type, range.at(0),
                                               range.at(1), range.at(2), &frame);
        } else if (!list.isEmpty()) {
            edit = std::make_unique<EditValue>(QStringLiteral("V"), value, type, list, &frame);
        } else {
            edit = std::make_unique<EditValue>(QStringLiteral("V"), value, type, &frame);
        }
        const QString kind = edit->wheelEdit()  ? QStringLiteral("wheel")
                             : edit->lineEdit() ? QStringLiteral("line")
                             : edit->listView() ? QStringLiteral("list")
                                                : QStringLiteral("confirm");
        QCOMPARE(kind, editor);
        // An empty answer leaves the editor at the value it was built with; the rows without a
        // line edit depend on this, because there is nothing to type into.
        if (!answer.isEmpty())
            edit->lineEdit()->setText(answer);
        QCOMPARE(edit->value(), value_);
        QCOMPARE(edit->isConvertible() && edit->isValid(), accepted);
        if (kind == QLatin1String("line"))
            QCOMPARE(edit->lineEdit()->charset(), EditValue::charsetFor(type));
        if (kind == QLatin1String("list")) {
            // The icon marks the chosen entry. In both list rows of the table that is the first:
            // "nan" is found there, and for the missing "C" the editor falls back to it.
            QVERIFY(!edit->listView()->item(0)->icon().isNull());
            QVERIFY(edit->listView()->item(1)->icon().isNull());
        }
        if (kind == QLatin1String("confirm") && type == 5) {
            // The label announces the state after Ok, so a value of "true" reads "V will be
            // disabled!".
            const QString expected = value == QLatin1String("true") ? QStringLiteral("disabled")
                                                                    : QStringLiteral("enabled");
            bool found = false;
            for (QLabel *label : edit->findChildren<QLabel *>())
                found = found || label->text() == QStringLiteral("V will be %1!").arg(expected);
            QVERIFY(found);
        }
        // value(0) gives an empty text for rows without limits, where at(0) would be out of range.
        // The log line must appear for the row whose lower limit is "x" and for no other.
        QCOMPARE(LogCapture::instance().contains(QStringLiteral("not numeric")),
                 range.value(0) == QLatin1String("x"));
    }

    void listMarkMoves()
    {
        TestFrame frame;
        EditValue edit(QStringLiteral("V"), QStringLiteral("B"), 2, QStringList {"A", "B", "C"},
                       &frame);
        QVERIFY(GuiTestSupport::showAndExpose(&edit));
        QCOMPARE(edit.listView()->currentRow(), 1);
        // One knob step goes from "B" in row 1 to "C" in row 2. The push then moves the mark there
        // and passes the focus to Ok, so that a second push could confirm.
        QTest::keyClick(edit.listView(), Qt::Key_PageUp);
        QTest::keyClick(edit.listView(), Qt::Key_Return);
        QVERIFY(edit.listView()->item(1)->icon().isNull());
        QVERIFY(!edit.listView()->item(2)->icon().isNull());
        QVERIFY(edit.okButton()->hasFocus());
        QCOMPARE(edit.value(), QStringLiteral("C"));
    }

    void refusedAnswerOfferedAgain()
    {
        RecordingFrame frame;
        // Starts with 150, outside 0 to 100, so Ok without typing is already a refused answer. The
        // step of 0 makes it a line edit.
        EditValue edit(QStringLiteral("Level"), QStringLiteral("150"), 3, QStringLiteral("0"),
                       QStringLiteral("100"), QStringLiteral("0"), &frame);
        int shown = 0;
        // The message's loop runs inside the Ok click: each handler is set up
        // before the click that opens the next window.
        whenModal<EditValue>(this, [this, &shown](EditValue *e) {
            ++shown;
            whenModal<InfoMsgDialog>(this, [this, &shown](InfoMsgDialog *message) {
                // Waits for the same editor, shown again after the message has been closed. It
                // must still hold the refused 150 for correction.
                whenModal<EditValue>(this, [&shown](EditValue *again) {
                    ++shown;
                    QCOMPARE(again->lineEdit()->text(), QStringLiteral("150"));
                    again->lineEdit()->setText(QStringLiteral("50"));
                    QTest::keyClick(again->okButton(), Qt::Key_Return);
                });
                QTest::keyClick(message->okButton(), Qt::Key_Return);
            });
            QTest::keyClick(e->okButton(), Qt::Key_Return);
        });
        QCOMPARE(edit.exec(), int(QDialog::Accepted));
        // The editor was on screen twice within a single exec() call.
        QCOMPARE(shown, 2);
        QCOMPARE(edit.value(), QStringLiteral("50"));
        QCOMPARE(frame.messageLines(), QStringList {"4 ErrorMessages/IsNotAllowed 150"});

        // Remote-controlled: no message, offered again at once.
        frame.setRemoteControlled(true);
        EditValue remote(QStringLiteral("Level"), QStringLiteral("150"), 3, QStringLiteral("0"),
                         QStringLiteral("100"), QStringLiteral("0"), &frame);
        int tries = 0;
        // A std::function, because the handler has to name itself to wait for the next round. The
        // first call presses Ok and is refused, the second presses Cancel, which ends exec().
        std::function<void(EditValue *)> retry = [&](EditValue *e) {
            if (++tries == 2) {
                QTest::keyClick(e->cancelButton(), Qt::Key_Return);
                return;
            }
            QTest::keyClick(e->okButton(), Qt::Key_Return);
            // Set up after the click, unlike above: no message opens inside the click, and the
            // window to wait for is the same editor, offered again.
            whenModal<EditValue>(this, retry);
        };
        whenModal<EditValue>(this, retry);
        QCOMPARE(remote.exec(), int(QDialog::Rejected));
        QCOMPARE(tries, 2);
    }

    void ownerDeletedWhileMessageOpen()
    {
        RecordingFrame frame;
        auto *owner = new QWidget(&frame);
        // Created on the heap as a child of owner and watched by a guarded pointer, since owner's
        // destructor deletes it.
        QPointer<EditValue> edit = new EditValue(QStringLiteral("Level"), QStringLiteral("150"), 3,
                                                 QStringLiteral("0"), QStringLiteral("100"),
                                                 QStringLiteral("0"), owner);
        whenModal<EditValue>(this, [this, owner](EditValue *e) {
            whenModal<InfoMsgDialog>(this, [owner](InfoMsgDialog *message) {
                // At this point both the editor's exec() and the message's loop are still running.
                // The message survives because it does not belong to owner, and its Ok then lets
                // exec() go on without its editor.
                delete owner; // takes the editor with it
                QTest::keyClick(message->okButton(), Qt::Key_Return);
            });
            QTest::keyClick(e->okButton(), Qt::Key_Return);
        });
        // exec() has to notice that its own dialog is gone and return Rejected, without offering
        // the answer again.
        QCOMPARE(edit->exec(), int(QDialog::Rejected));
        QVERIFY(edit.isNull());
    }
};

CORVANE_GUI_TEST_MAIN(tst_EditConfig)
#include "tst_editconfig.moc"
