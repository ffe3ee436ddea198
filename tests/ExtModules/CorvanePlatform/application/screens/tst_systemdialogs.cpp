/*
 * Drives the language, serial number, date and time, display style and configuration import
 * dialogs without device hardware, and checks their rows, signals, log lines, stored values and
 * layout. A test sets up what its dialog reads first, where it needs them the redirected device
 * root, the model and a parent frame, and builds the dialog last. Dialogs run through exec() get
 * their input from a callback handed to whenModal() beforehand, since exec() blocks; others are
 * shown and clicked directly. The three list dialogs share one row scheme: row 0 is Cancel with
 * the value -1, and row n holds the value n - 1. The captured log is shared by the whole process
 * and is emptied before each test.
 */
#include "DateEdit.h"
#include "GuiTestSupport.h"
#include "ImportConfigFileDlg.h"
#include "LogCapture.h"
#include "ScreensTestSupport.h"
#include "SelectLanguageDlg.h"
#include "SerialInputDlg.h"
#include "SetDateTimeDlg.h"
#include "SetDisplayDlg.h"
#include "TVanu_ListItem.h"
#include "TestDeviceRoot.h"
#include "TimeEdit.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace ScreensTest;

namespace {

// Builds one entry of the language list as the dialog takes it. A null string leaves its key out
// of the map altogether, which is how the tests make an entry with no name or no native text; an
// empty but non-null string would still insert the key.
QVariant language(const QString &name, const QString &native)
{
    QVariantMap map;
    if (!name.isNull())
        map.insert(QStringLiteral("name"), name);
    if (!native.isNull())
        map.insert(QStringLiteral("native"), native);
    // The file name is put in even for a nameless entry, where arg() has nothing to insert and the
    // path ends in "x-.qm".
    map.insert(QStringLiteral("filename"), QStringLiteral("/fonts/languages/x-%1.qm").arg(name));
    return map;
}

// Collects the row texts from top to bottom, so one comparison checks number, order and wording
// together.
QStringList rowTexts(QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Reads the number stored with each row. toInt() gives 0 for a row that holds no such value, so a
// 0 in the result does not by itself prove that one was set.
QList<int> rowValues(QListWidget *list)
{
    QList<int> values;
    for (int row = 0; row < list->count(); ++row)
        values << list->item(row)->data(TVanu_ListItem::SecondValueRole).toInt();
    return values;
}

// Takes the pixel from the first size the icon offers, so the picture is not rescaled for the
// check. An icon without sizes leads to an empty image and an invalid colour, which makes the
// comparison fail rather than crash.
QColor iconColour(QListWidgetItem *item, const QPoint &at)
{
    return item->icon().pixmap(item->icon().availableSizes().value(0)).toImage().pixelColor(at);
}

// How many pixels of the colour the rectangle of the image holds.
int pixelsOf(const QImage &image, const QRect &rect, const QColor &colour)
{
    int n = 0;
    // Clipping keeps pixelColor() inside the image. Without an overlap the result is an empty
    // rectangle whose bottom lies above its top, so the loops do not run and the count is 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Only exact matches count; a pixel blended by smoothing or scaling is left out, which is
        // why callers ask for a minimum rather than an exact area.
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return n;
}

// Stand-ins of the boot-loader environment tools: variables are files below
// "/bootenv", every write is listed in "/bootenv.log", and a file "/fail"
// makes writes fail.
void writeBootEnvTools(const TestDeviceRoot &root)
{
    // Common head of both scripts. It fixes the test root in R, so that the scripts find their
    // files whatever environment or working directory they are started with.
    const QByteArray r = "#!/bin/sh\nR='" + root.root().toLocal8Bit() + "'\n";
    root.mkdir(QStringLiteral("/bootenv"));
    // Prints "name=value" for a variable that has a file and nothing for one that has none. The
    // exit code is 0 in both cases, so an unset variable shows up as empty output and not as a
    // failed call.
    root.writeScript(QStringLiteral("/usr/sbin/fw_printenv"),
                     r + "f=\"$R/bootenv/$1\"\n"
                         "[ -f \"$f\" ] && printf '%s=%s\\n' \"$1\" \"$(cat \"$f\")\"\nexit 0\n");
    // The check for "/fail" comes first, so a failing write changes neither the variable nor the
    // log. A successful one with SerialNr and 98765432109 leaves the bare digits in
    // "/bootenv/SerialNr" and adds the line "SerialNr=98765432109" to the log.
    root.writeScript(QStringLiteral("/usr/sbin/fw_setenv"),
                     r + "[ -f \"$R/fail\" ] && exit 1\n"
                         "printf '%s' \"$2\" > \"$R/bootenv/$1\"\n"
                         "echo \"$1=$2\" >> \"$R/bootenv.log\"\n");
}

// The dialog records the order of the clock writes and answers as told.
class ScriptedClockDlg : public SetDateTimeDlg
{
public:
    ScriptedClockDlg(QWidget *parent, bool timeOk, bool dateOk)
        : SetDateTimeDlg(parent)
        , m_timeOk(timeOk)
        , m_dateOk(dateOk)
    { }
    // Holds "time" and "date" in the order of the calls. An entry is made before the result is
    // returned, so a write that is told to fail is listed too.
    QStringList writes;

protected:
    // Replaces the real clock write, so the tests never touch the time of the host they run on.
    bool writeTime() override
    {
        writes << QStringLiteral("time");
        return m_timeOk;
    }
    bool writeDate() override
    {
        writes << QStringLiteral("date");
        return m_dateOk;
    }

private:
    bool m_timeOk;
    bool m_dateOk;
};

// Runs a check while a message is being raised, that is, inside the slot
// that raises it.
class MessageHookFrame : public RecordingFrame
{
public:
    using RecordingFrame::showMessageDlg;
    // The hook runs before the call is passed on to the base class, while the slot that raised the
    // message is still on the stack. The using declaration above keeps any other overloads of the
    // base visible, which this override would otherwise hide.
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **window = nullptr) override
    {
        if (onMessage)
            onMessage();
        return RecordingFrame::showMessageDlg(category, texts, cancelButton, okButton, window);
    }
    // May stay empty, in which case the frame behaves like its base class. It runs on the thread
    // that raises the message and holds up that slot until it returns.
    std::function<void()> onMessage;
};

} // namespace

// Qt Test calls the private slots one after another. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once per row with the columns fetched by
// name.
class tst_SystemDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. Without it, log lines of
    // an earlier row would be counted in the next one, for example in the exact counts of the
    // serial number tests.
    void init() { LogCapture::instance().clear(); }

    // ---- language ----------------------------------------------------------

    void languageRowsAndFlags()
    {
        // Has to exist before the dialog is built, because flag files are looked up below this
        // root, as the flagPath() checks further down show.
        TestDeviceRoot root;
        QVERIFY(root.writeFile(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/German_flag"),
                               pngData(Qt::red)));
        // The file exists but cannot be decoded as a picture. The French row must then end up
        // without an icon, just like a row whose flag file is missing.
        QVERIFY(root.writeFile(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/French_flag"),
                               "not a picture"));
        Model model;
        TestFrame frame;
        // Each entry stands for one kind of input. Even the one that is not a map is expected to
        // get a row, so that row numbers and list positions stay in step.
        const QList<QVariant> languages = {
                language(QStringLiteral("German"), QStringLiteral("Deutsch")),
                language(QStringLiteral("French"), QStringLiteral("Français")), // broken flag
                language(QStringLiteral("Polish"), QString()),                  // no native name
                language(QString(), QStringLiteral("Nameless")),                // no name
                QVariant(QStringLiteral("not a map")),
        };
        SelectLanguageDlg dialog(&frame, &languages);
        VanuListView *list = dialog.listView();
        // Six rows come from five entries: Cancel first, then one row per entry. Polish has no
        // native text and the last entry no map, so both show an empty text.
        QCOMPARE(rowTexts(list),
                 (QStringList {"Cancel", "Deutsch", "Français", "", "Nameless", ""}));
        QCOMPARE(list->item(0)->type(), int(TVanu_ListItem::CancelItem));
        // Row values are positions in the list passed in, so row 3, Polish, carries 2. They have
        // no gaps although two entries are incomplete and one is no map.
        QCOMPARE(rowValues(list), (QList<int> {-1, 0, 1, 2, 3, 4}));
        QCOMPARE(iconColour(list->item(1), QPoint(4, 4)), QColor(Qt::red));
        for (int row = 2; row < list->count(); ++row)
            QVERIFY2(list->item(row)->icon().isNull(), qPrintable(list->item(row)->text()));
        QCOMPARE(dialog.nameForNative(QStringLiteral("Français")), QStringLiteral("French"));
        // An unknown native text gives an empty name and no fallback to some other language.
        QCOMPARE(dialog.nameForNative(QStringLiteral("Klingon")), QString());
        QVERIFY(SelectLanguageDlg::flagPath(QStringLiteral("German"))
                        .endsWith(QLatin1String(
                                "/usr/local/qtopia/lib/fonts/languages/German_flag")));
        QVERIFY(SelectLanguageDlg::flagPath(QStringLiteral("German")).startsWith(root.root()));

        // On screen: centred on the frame, the flag drawn in its row.
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QVERIFY(frame.geometry().contains(dialog.geometry()));
        QVERIFY(qAbs(dialog.geometry().center().x() - frame.geometry().center().x()) <= 1);
        QVERIFY(qAbs(dialog.geometry().center().y() - frame.geometry().center().y()) <= 1);
        const QImage shown = GuiTestSupport::screenOf(&dialog);
        // visualItemRect() is relative to the list's viewport while the picture shows the whole
        // dialog, so the corner is mapped before pixels are counted.
        const QRect germanRow(
                list->viewport()->mapTo(&dialog, list->visualItemRect(list->item(1)).topLeft()),
                list->visualItemRect(list->item(1)).size());
        // A lower bound, because the test does not fix the size at which the view draws the flag.
        QVERIFY(pixelsOf(shown, germanRow, Qt::red) >= 16);
        const QRect frenchRow(
                list->viewport()->mapTo(&dialog, list->visualItemRect(list->item(2)).topLeft()),
                list->visualItemRect(list->item(2)).size());
        // Shows both that the broken flag draws nothing and that the red one from the row above
        // does not reach into this row.
        QCOMPARE(pixelsOf(shown, frenchRow, Qt::red), 0);
    }

    void languageInUseHighlighted_data()
    {
        // Expected rows are one higher than the position in the list because Cancel takes row 0:
        // French is at position 1 and so in row 2. A language that is not in the list, or none at
        // all, leaves the highlight on Cancel.
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("row");
        QTest::newRow("second language") << "French" << 2;
        QTest::newRow("first language") << "German" << 1;
        QTest::newRow("not installed") << "Klingon" << 0;
        QTest::newRow("none stored") << QString() << 0;
    }

    void languageInUseHighlighted()
    {
        QFETCH(QString, current);
        QFETCH(int, row);
        Model model;
        // For the "none stored" row the setter is skipped, so the dialog meets a model in which no
        // language was ever set, rather than one set to an empty name.
        if (!current.isEmpty())
            model.model.setCurrentLanguage(current);
        TestFrame frame;
        const QList<QVariant> languages = {
                language(QStringLiteral("German"), QStringLiteral("Deutsch")),
                language(QStringLiteral("French"), QStringLiteral("Français"))};
        SelectLanguageDlg dialog(&frame, &languages);
        QCOMPARE(dialog.listView()->currentRow(), row);
    }

    void languageChosenByKnob_data()
    {
        // Steps are counted from the Cancel row. Three steps reach Polish, which has no native
        // text, just like French; getting "Polish" back proves that the choice follows the row and
        // not the text shown. Choosing the language already in use still emits the signal.
        QTest::addColumn<int>("steps");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("cancel") << 0 << QStringList();
        QTest::newRow("language in use") << 1 << QStringList {"German"};
        QTest::newRow("second, same native text") << 3 << QStringList {"Polish"};
    }

    void languageChosenByKnob()
    {
        QFETCH(int, steps);
        QFETCH(QStringList, emitted);
        TestDeviceRoot root;
        QVERIFY(root.writeFile(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/French_flag"),
                               pngData(Qt::blue)));
        Model model;
        model.model.setCurrentLanguage(QStringLiteral("German"));
        TestFrame frame;
        // Two languages without a native text: both show the first one's flag.
        const QList<QVariant> languages = {
                language(QStringLiteral("German"), QStringLiteral("Deutsch")),
                language(QStringLiteral("French"), QString()),
                language(QStringLiteral("Polish"), QString())};
        SelectLanguageDlg dialog(&frame, &languages);
        QCOMPARE(iconColour(dialog.listView()->item(3), QPoint(4, 4)), QColor(Qt::blue));
        // The signal is overloaded, so qOverload has to pick the variant that carries the name.
        QSignalSpy chosen(&dialog, qOverload<const QString &>(&SelectLanguageDlg::changeLanguage));
        // Must be arranged before exec(), which does not return until the dialog is closed; the
        // callback is what closes it.
        whenModal<SelectLanguageDlg>(this, [steps](SelectLanguageDlg *d) {
            // The dialog opens on German, the language in use, in row 1. Going back to row 0 makes
            // the steps count from a fixed place: 0 is Cancel, 1 German, 3 Polish.
            d->listView()->setCurrentRow(0);
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(d->listView(), Qt::Key_PageUp);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        // Cancel also ends with Accepted, so the result cannot tell a choice from a refusal. That
        // is why the emitted names are compared below.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QStringList names;
        for (const QList<QVariant> &args : chosen)
            names << args.at(0).toString();
        QCOMPARE(names, emitted);
    }

    void languageListMissing()
    {
        TestFrame frame;
        // A null pointer is a different case from an empty list: no list view is created and a
        // fatal line is logged. With no rows to push, Escape is the way out used here, and it
        // gives Rejected.
        SelectLanguageDlg dialog(&frame, nullptr);
        QVERIFY(!dialog.listView());
        QVERIFY(LogCapture::instance().lines().contains(
                QStringLiteral("1 FATAL :: Language list is empty")));
        whenModal<SelectLanguageDlg>(
                this, [](SelectLanguageDlg *d) { QTest::keyClick(d, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void emptyLanguageListOffersCancel()
    {
        TestFrame frame;
        const QList<QVariant> none;
        SelectLanguageDlg dialog(&frame, &none);
        QCOMPARE(rowTexts(dialog.listView()), QStringList {"Cancel"});
        QSignalSpy chosen(&dialog, qOverload<const QString &>(&SelectLanguageDlg::changeLanguage));
        // The signal is emitted by hand because the dialog is never run. A new QDialog has the
        // result Rejected, so Accepted afterwards proves that the activation did finish it.
        emit dialog.listView()->itemActivated(dialog.listView()->item(0));
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // ---- serial number -----------------------------------------------------

    void serialStored_data()
    {
        // An empty string in a column means "not there": no variable file, nothing typed, or no
        // line in the write log.
        QTest::addColumn<QString>("stored"); // empty: none set
        QTest::addColumn<QString>("typed");  // empty: left as shown
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("shown");   // the editor's text when opened
        QTest::addColumn<QString>("written"); // the boot-loader writes
        QTest::addColumn<bool>("success");
        // The zeros on display are only a default, so confirming them does write, although the
        // text was not edited.
        QTest::newRow("none set, zeros kept") << QString() << QString() << false << "00000000000"
                                              << "SerialNr=00000000000" << true;
        // Confirming the stored number writes nothing and still counts as success, with the same
        // log line and message as a real write.
        QTest::newRow("unchanged")
                << "12345678901" << QString() << false << "12345678901" << QString() << true;
        QTest::newRow("changed") << "12345678901"
                                 << "98765432109" << false << "12345678901"
                                 << "SerialNr=98765432109" << true;
        QTest::newRow("write fails")
                << "12345678901"
                << "98765432109" << true << "12345678901" << QString() << false;
        // Five digits instead of eleven are refused. No write is made, and the outcome matches
        // that of a failed write.
        QTest::newRow("too short") << "12345678901"
                                   << "12345" << false << "12345678901" << QString() << false;
    }

    void serialStored()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, failWrite);
        QFETCH(QString, shown);
        QFETCH(QString, written);
        QFETCH(bool, success);
        TestDeviceRoot root;
        writeBootEnvTools(root);
        // The variable has to be in place before the dialog is constructed, since the editor's
        // text is compared straight afterwards.
        if (!stored.isEmpty())
            QVERIFY(root.writeFile(QStringLiteral("/bootenv/SerialNr"), stored.toLatin1()));
        // An empty file is enough: the script tests for its existence, not its content.
        if (failWrite)
            QVERIFY(root.writeFile(QStringLiteral("/fail"), QByteArray()));
        Model model;
        RecordingFrame frame;
        SerialInputDlg dialog(&frame);
        QCOMPARE(dialog.serialEdit()->text(), shown);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.serialEdit()));
        if (!typed.isEmpty())
            dialog.serialEdit()->setText(typed);
        // The number that OK acts on: the typed one, or what the editor showed when it opened. In
        // the "unchanged" row that is 12345678901.
        const QString expectedText = typed.isEmpty() ? shown : typed;

        dialog.okButton()->click();

        // The script ends each entry with a line break, which trimmed() takes off. More than one
        // write would leave several lines and fail the comparison.
        QCOMPARE(QString::fromLatin1(root.readFile(QStringLiteral("/bootenv.log"))).trimmed(),
                 written);
        const QString line = QStringLiteral("Serial number has been set to: %1").arg(expectedText);
        QCOMPARE(LogCapture::instance().serviceCount(line), success ? 1 : 0);
        // Comparing the whole list also proves that exactly one message was raised, whichever way
        // it went.
        QCOMPARE(frame.messageLines(),
                 QStringList {success ? "5 VanuQRX/SerialNumberSuccessfullySet "
                                      : "2 VanuQRX/SerialNumberSetFailed "});
        // Success closes the dialog, while a refusal leaves it open with the entered text intact,
        // as the checks below show.
        QCOMPARE(dialog.isVisible(), !success);
        // After a refusal the operator can correct the number or cancel.
        for (QWidget *control : {static_cast<QWidget *>(dialog.okButton()),
                                 static_cast<QWidget *>(dialog.cancelButton()),
                                 static_cast<QWidget *>(dialog.serialEdit())})
            QCOMPARE(control->isEnabled(), !success);
        QCOMPARE(dialog.serialEdit()->text(), expectedText);
        // Reads the number back through the model, which has to agree with the dialog also when
        // nothing needed writing.
        if (success)
            QCOMPARE(model.model.getSerialNumber(), expectedText);
    }

    void serialCancelStoresNothing()
    {
        TestDeviceRoot root;
        writeBootEnvTools(root);
        Model model;
        RecordingFrame frame;
        SerialInputDlg dialog(&frame);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        dialog.serialEdit()->setText(QStringLiteral("55555555555"));
        dialog.cancelButton()->click();
        QVERIFY(!dialog.isVisible());
        // Only the write script creates this log, so its absence proves that no write was
        // attempted, not merely that the value stayed the same.
        QVERIFY(!root.exists(QStringLiteral("/bootenv.log")));
        QVERIFY(frame.messages.isEmpty());
        QCOMPARE(LogCapture::instance().serviceRecords().size(), 0);
    }

    // The dialog's lock guards its own flag only: another thread asking for
    // it is answered while the outcome's message is being raised.
    void serialMessageRaisedWithoutTheLock()
    {
        TestDeviceRoot root;
        writeBootEnvTools(root);
        Model model;
        MessageHookFrame frame;
        SerialInputDlg dialog(&frame);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        dialog.serialEdit()->setText(QStringLiteral("98765432109"));

        // Thread, promise and future live outside the hook because the thread may outlast it: when
        // the answer is late, the hook returns and the thread is joined further down.
        std::thread asker;
        std::promise<bool> answer;
        std::future<bool> answered = answer.get_future();
        bool answeredDuringMessage = false;
        // Runs on the GUI thread in the middle of the OK slot. The question has to come from a
        // second thread, because the point is whether a lock held by the slot would keep others
        // waiting.
        frame.onMessage = [&] {
            asker = std::thread([&] { answer.set_value(dialog.isStoring()); });
            // The time limit keeps the test from hanging. If the lock were held, the wait would
            // end after five seconds with false, the slot would go on and release it, and the test
            // would fail in the normal way.
            answeredDuringMessage =
                    answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        };
        dialog.okButton()->click();
        // Joined only now: a thread still blocked on the lock gets it once
        // the slot is through.
        if (asker.joinable())
            asker.join();

        // This check and the next one also protect answered.get() below. Had no message been
        // raised, no thread would have set the value and get() would wait for ever; a failed check
        // leaves the function first.
        QCOMPARE(frame.messageLines(), QStringList {"5 VanuQRX/SerialNumberSuccessfullySet "});
        QVERIFY2(answeredDuringMessage,
                 "the dialog's lock was free while its message was being raised");
        // A future hands out its value once, so get() may be called only here. True means that the
        // flag was still set while the message was raised; the next check shows that it is cleared
        // afterwards.
        QVERIFY(answered.get()); // the slot was still storing
        QVERIFY(!dialog.isStoring());
        QVERIFY(!dialog.isVisible());
    }

    void serialLayout()
    {
        TestDeviceRoot root;
        writeBootEnvTools(root);
        Model model;
        TestFrame frame;
        SerialInputDlg dialog(&frame);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        // Prompt above the editor above the two buttons, OK at the left.
        QLabel *prompt = nullptr;
        // The prompt is found by its text among the direct children, so labels nested in other
        // widgets cannot be taken for it. If none matches, the pointer stays null and the check
        // below stops the test before it is used.
        for (QLabel *label : dialog.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (label->text() == QLatin1String("EnterSerialNumber!"))
                prompt = label;
        }
        QVERIFY(prompt);
        QVERIFY(prompt->wordWrap());
        QVERIFY(prompt->geometry().bottom() <= dialog.serialEdit()->geometry().top());
        QVERIFY(dialog.serialEdit()->geometry().bottom() <= dialog.okButton()->geometry().top());
        QCOMPARE(dialog.okButton()->geometry().top(), dialog.cancelButton()->geometry().top());
        QVERIFY(dialog.okButton()->geometry().right() < dialog.cancelButton()->geometry().left());
        QCOMPARE(dialog.serialEdit()->font().pointSize(), 20);
    }

    // ---- date and time -----------------------------------------------------

    void clockWrites_data()
    {
        // The case of both writes failing is not in the table; either failure alone must already
        // be enough to hold back the signal.
        QTest::addColumn<bool>("timeOk");
        QTest::addColumn<bool>("dateOk");
        QTest::newRow("both written") << true << true;
        QTest::newRow("time fails") << false << true;
        QTest::newRow("date fails") << true << false;
    }

    void clockWrites()
    {
        QFETCH(bool, timeOk);
        QFETCH(bool, dateOk);
        TestFrame frame;
        ScriptedClockDlg dialog(&frame, timeOk, dateOk);
        dialog.dateEdit()->setDate(QDate(2031, 7, 4));
        dialog.timeEdit()->setTime(QTime(9, 8, 7));
        QSignalSpy changed(&dialog, &SetDateTimeDlg::dateTimeChanged);
        // The callback is typed on the base class, which is all it needs to reach the OK button of
        // the scripted dialog.
        whenModal<SetDateTimeDlg>(this, [](SetDateTimeDlg *d) { d->okButton()->click(); });
        dialog.exec();
        QVERIFY(!dialog.isVisible());
        // Both writes are always made, the time first.
        QCOMPARE(dialog.writes, (QStringList {"time", "date"}));
        // The signal announces a complete change, so one successful write out of two does not
        // raise it.
        QCOMPARE(changed.count(), timeOk && dateOk ? 1 : 0);
        const QStringList lines = LogCapture::instance().lines(QStringLiteral("SetDateTimeDlg"));
        if (timeOk && dateOk) {
            // The time may have run on by a second or two meanwhile.
            QCOMPARE(lines.size(), 1);
            // The comparison stops after the minutes. The clock starts at 09:08:07, so it can run
            // on for more than 50 seconds before the text "Fri Jul 4 2031/09:08:" no longer
            // matches.
            QVERIFY2(lines.at(0).startsWith(QStringLiteral("4 INF SetDateTimeDlg::updateDateTime "
                                                           "Set Date/Time to %1/09:08:")
                                                    .arg(QDate(2031, 7, 4).toString(Qt::TextDate))),
                     qPrintable(lines.at(0)));
        } else {
            // One line covers the whole attempt, whichever of the two writes failed.
            QCOMPARE(lines, QStringList {"2 ERR SetDateTimeDlg::updateDateTime Unable to set "
                                         "system date/time"});
        }
    }

    void clockWithoutRtcStillCloses()
    {
        TestDeviceRoot root; // no /dev/rtc below it; the host clock stays
        TestFrame frame;
        SetDateTimeDlg dialog(&frame);
        QSignalSpy changed(&dialog, &SetDateTimeDlg::dateTimeChanged);
        // Each call accounts for one warning, and Qt Test fails the test if an announced message
        // does not come. The two calls thus require the device to be tried twice, once per write,
        // even though the first try has failed.
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        whenModal<SetDateTimeDlg>(this, [](SetDateTimeDlg *d) { d->okButton()->click(); });
        dialog.exec();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(LogCapture::instance().lines(QStringLiteral("SetDateTimeDlg")),
                 QStringList {
                         "2 ERR SetDateTimeDlg::updateDateTime Unable to set system date/time"});
    }

    void clockCancelWritesNothing()
    {
        TestFrame frame;
        // Both writes are set to succeed, so a write made by mistake would show in the list and in
        // the log instead of passing for a failure.
        ScriptedClockDlg dialog(&frame, true, true);
        whenModal<SetDateTimeDlg>(this, [](SetDateTimeDlg *d) { d->cancelButton()->click(); });
        dialog.exec();
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.writes.isEmpty());
        QVERIFY(LogCapture::instance().lines(QStringLiteral("SetDateTimeDlg")).isEmpty());
    }

    void clockLayoutAndFocus()
    {
        TestFrame frame;
        // The frame is shown first so that it has its final place on the screen when the dialog is
        // positioned over it.
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        SetDateTimeDlg dialog(&frame);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.dateEdit()));
        QCOMPARE(dialog.dateEdit()->geometry().top(), dialog.timeEdit()->geometry().top());
        QVERIFY(dialog.dateEdit()->geometry().right() < dialog.timeEdit()->geometry().left());
        QVERIFY(dialog.dateEdit()->geometry().bottom() < dialog.okButton()->geometry().top());
        QVERIFY(dialog.okButton()->geometry().right() < dialog.cancelButton()->geometry().left());
        QCOMPARE(dialog.dateEdit()->font().pointSize(), 20);
        QCOMPARE(dialog.timeEdit()->font().pointSize(), 20);
        // Focus order: date, time, OK, Cancel.
        QCOMPARE(dialog.dateEdit()->nextInFocusChain(), static_cast<QWidget *>(dialog.timeEdit()));
        // The chain is compared link by link, so a focusable or other child widget slipped in
        // between two of these controls breaks the test as well.
        QCOMPARE(dialog.timeEdit()->nextInFocusChain(), static_cast<QWidget *>(dialog.okButton()));
        QCOMPARE(dialog.okButton()->nextInFocusChain(),
                 static_cast<QWidget *>(dialog.cancelButton()));
        // Both editors are drawn inside the dialog on the frame.
        QVERIFY(frame.geometry().contains(dialog.geometry()));
        QVERIFY(dialog.rect().contains(dialog.timeEdit()->geometry()));
    }

    // ---- display style -----------------------------------------------------

    void displayRows()
    {
        Model model;
        TestFrame frame;
        SetDisplayDlg dialog(&frame);
        QCOMPARE(rowTexts(dialog.listView()), (QStringList {"Cancel", "Uniform", "Contrast"}));
        // Values count the styles from 0, while the stored setting counts from 1: Uniform has the
        // value 0 and is stored as 1.
        QCOMPARE(rowValues(dialog.listView()), (QList<int> {-1, 0, 1}));
        const QImage uniform = dialog.listView()->item(1)->icon().pixmap(19, 19).toImage();
        const QImage contrast = dialog.listView()->item(2)->icon().pixmap(19, 19).toImage();
        QCOMPARE(uniform.size(), QSize(19, 19));
        // The middle of the Uniform preview is blue. Contrast is sampled along its middle line
        // instead: blue at the left edge, black at 5 in the left half and white at 14 in the right
        // half.
        QCOMPARE(uniform.pixelColor(9, 9), QColor(0x2F, 0x40, 0xAF));
        QCOMPARE(contrast.pixelColor(0, 9), QColor(0x2F, 0x40, 0xAF));
        QCOMPARE(contrast.pixelColor(5, 9), QColor(Qt::black));
        QCOMPARE(contrast.pixelColor(14, 9), QColor(Qt::white));
    }

    void displayInUseHighlighted_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("row");
        // Stored numbers match the row numbers, because Cancel in row 0 makes up for styles being
        // stored from 1. A stored 0 is neither style and leaves Cancel highlighted.
        QTest::newRow("uniform") << 1 << 1;
        QTest::newRow("contrast") << 2 << 2;
        QTest::newRow("neither style") << 0 << 0;
    }

    void displayInUseHighlighted()
    {
        QFETCH(int, stored);
        QFETCH(int, row);
        Model model;
        model.model.setDisplaySetting(0, stored);
        TestFrame frame;
        SetDisplayDlg dialog(&frame);
        QCOMPARE(dialog.listView()->currentRow(), row);
    }

    void displayChosenByKnob_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("announced");
        // Steps start from the highlighted Uniform row. One PageUp goes on to Contrast in row 2,
        // one PageDown goes back to Cancel in row 0. Confirming the style already in use announces
        // no change.
        QTest::newRow("style in use") << int(Qt::Key_PageUp) << 0 << "1" << 0;
        QTest::newRow("other style") << int(Qt::Key_PageUp) << 1 << "2" << 1;
        QTest::newRow("cancel") << int(Qt::Key_PageDown) << 1 << "1" << 0;
    }

    void displayChosenByKnob()
    {
        QFETCH(int, key);
        QFETCH(int, steps);
        QFETCH(QString, stored);
        QFETCH(int, announced);
        Model model;
        model.model.setDisplaySetting(0, 1);
        // Created after the initial setting is made, so that the change to 1 is not counted along
        // with the operator's choice.
        QSignalSpy changed(&model.model, &DataModelBase::displayTypeChanged);
        TestFrame frame;
        SetDisplayDlg dialog(&frame);
        // Unlike the language test, the row is not reset first; the starting point is the style in
        // use, which is part of what is checked.
        whenModal<SetDisplayDlg>(this, [key, steps](SetDisplayDlg *d) {
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(d->listView(), Qt::Key(key));
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        // Looks into the store behind the model, where the setting is kept as text, so the check
        // covers what is saved and not just what the model reports.
        QCOMPARE(model.store.values.value(
                         qMakePair(QStringLiteral("Display"), QStringLiteral("DisplayType"))),
                 stored);
        QCOMPARE(changed.count(), announced);
    }

    void displayPreviewOnScreen()
    {
        Model model;
        model.model.setDisplaySetting(0, 2);
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        SetDisplayDlg dialog(&frame);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QVERIFY(frame.geometry().contains(dialog.geometry()));
        VanuListView *list = dialog.listView();
        const QImage shown = GuiTestSupport::screenOf(&dialog);
        // Gives the rectangle of a row in the dialog's coordinates, as the screen picture needs
        // it.
        const auto rowRect = [list, &dialog](int row) {
            const QRect r = list->visualItemRect(list->item(row));
            return QRect(list->viewport()->mapTo(&dialog, r.topLeft()), r.size());
        };
        // Each style's preview in its own row, the blue frame colour drawn.
        QVERIFY(pixelsOf(shown, rowRect(1), QColor(0x2F, 0x40, 0xAF)) >= 19 * 19 / 2);
        // A one pixel wide frame around a 19 by 19 square has 19 * 4 - 4 = 72 pixels, as the four
        // corners belong to two sides each.
        QVERIFY(pixelsOf(shown, rowRect(2), QColor(0x2F, 0x40, 0xAF)) >= 19 * 4 - 4);
        QCOMPARE(list->font().pointSize(), 20);
    }

    // ---- configuration import ----------------------------------------------

    void importRows()
    {
        TestFrame frame;
        ImportConfigFileDlg dialog(&frame, {QStringLiteral("factory"), QStringLiteral("backup")});
        QCOMPARE(rowTexts(dialog.listView()), (QStringList {"Cancel", "factory", "backup"}));
        QCOMPARE(rowValues(dialog.listView()), (QList<int> {-1, 0, 1}));
        // Cancel is highlighted at the start, so pushing the knob without turning it imports
        // nothing.
        QCOMPARE(dialog.listView()->currentRow(), 0);
        QVERIFY(!dialog.listView()->item(1)->icon().isNull());
        QVERIFY(!dialog.listView()->item(2)->icon().isNull());

        // With no files to offer, the list is still created and keeps its Cancel row.
        ImportConfigFileDlg empty(&frame, {});
        QCOMPARE(rowTexts(empty.listView()), QStringList {"Cancel"});
    }

    void importChosenByKnob_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("push at once") << 0 << QStringList();
        // Two steps reach the second file. The row shows "backup", while the signal carries the
        // file name with ".cfg.xml" added.
        QTest::newRow("backup") << 2 << QStringList {"backup.cfg.xml"};
    }

    void importChosenByKnob()
    {
        QFETCH(int, steps);
        QFETCH(QStringList, emitted);
        TestFrame frame;
        ImportConfigFileDlg dialog(&frame, {QStringLiteral("factory"), QStringLiteral("backup")});
        QSignalSpy chosen(&dialog, &ImportConfigFileDlg::importConfig);
        // The signal comes while the dialog is closing, before exec() returns.
        bool visibleAtSignal = true;
        // A signal spy keeps the arguments but not the state of the dialog at that moment, so a
        // second connection notes it. The flag starts as true, which means that it can become
        // false only if the signal really came with the dialog hidden.
        connect(&dialog, &ImportConfigFileDlg::importConfig, this,
                [&dialog, &visibleAtSignal] { visibleAtSignal = dialog.isVisible(); });
        whenModal<ImportConfigFileDlg>(this, [steps](ImportConfigFileDlg *d) {
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(d->listView(), Qt::Key_PageUp);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        // The result is Rejected even when a file was chosen, unlike in the language and display
        // dialogs, so a caller has to rely on the signal.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QStringList names;
        for (const QList<QVariant> &args : chosen)
            names << args.at(0).toString();
        QCOMPARE(names, emitted);
        // Without an emission the flag still has its starting value and says nothing, so the check
        // is made only for rows that expect a name.
        if (!emitted.isEmpty())
            QVERIFY(!visibleAtSignal);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
CORVANE_GUI_TEST_MAIN(tst_SystemDialogs)
#include "tst_systemdialogs.moc"
