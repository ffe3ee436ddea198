/*
 * Drives the system menu's actions through a complete main window and checks what reaches the
 * settings store, the dial, the error and information dialogs, and the window's signals. Each test
 * builds its own Rig, which ties a password store, a data model and a frame together, and then
 * starts an action through handleAction, the dial's unlockSubMenu signal or the frame's facade.
 * Modal dialogs block that call, so the code that answers them is set up beforehand and runs while
 * the dialog is open. The data model is also registered globally, which fixes the order in which a
 * Rig is built and taken down.
 */
#include "DataModelBase.h"
#include "ErrorMsgDialog.h"
#include "FirmwareUpdateDlg.h"
#include "GlobalFuncs.h"
#include "GuiTestSupport.h"
#include "HardwareInfoDlg.h"
#include "ImportConfigFileDlg.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "LogCapture.h"
#include "MainWindowTestSupport.h"
#include "PasswordDlg.h"
#include "ScreensTestSupport.h"
#include "SelectLanguageDlg.h"
#include "SerialInputDlg.h"
#include "SetDateTimeDlg.h"
#include "SetDisplayDlg.h"
#include "TestDeviceRoot.h"
#include "TVanu_ListItem.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "ViewLogFileDlg.h"
#include "WizardDialog.h"

#include <QSet>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace ScreensTest;

namespace {

// The settings store with the password records of the three levels; writes
// of records can be made to fail.
class PasswordStore : public MemoryStore
{
public:
    // A type without a record gives a null string.
    QString getPassword(const QString &type) override { return passwords.value(type); }
    // A refused write leaves the old record in place, so the old password still opens the level.
    // The "store fails" row of adminPassword relies on this.
    bool setPassword(const QString &type, const QString &record) override
    {
        if (failWrites)
            return false;
        passwords.insert(type, record);
        return true;
    }
    // Keyed by the menu's type, such as "admin_menu". The values are records made by
    // makePasswordRecord, not the plain passwords.
    QMap<QString, QString> passwords;
    bool failWrites = false;
};

// A data model with the passwords QRX 3333, Administration 2222, Service
// 1111, and the frame with its system menu on the jog dial.
struct Rig
{
    Rig()
    {
        // Fills the map directly and not through setPassword, so failWrites plays no part here.
        store.passwords = {{"qrx_menu", GlobalFuncs::makePasswordRecord("3333")},
                           {"admin_menu", GlobalFuncs::makePasswordRecord("2222")},
                           {"service_menu", GlobalFuncs::makePasswordRecord("1111")}};
        model.reset(new DataModelBase(&store));
        model->setSystemInfo(new FixedVersions);
        // Registered before the frame is made, so that the model with its version information is
        // in place when the system menu is built.
        setCoreDataModel(model.get());
        frame.reset(new FrameTest::Fixture); // its dial builds the system menu
        // A second between knob steps: no speed-up.
        dial()->setClock([this] { return clockMs += 1000; });
    }
    // The frame goes first, while the model is still registered, and the global pointer is cleared
    // before the model itself is destroyed with the members.
    ~Rig()
    {
        frame.reset();
        setCoreDataModel(nullptr);
    }
    MainWindowBase *window() const { return frame->window; }
    JogDial *dial() const { return frame->window->jogDial(); }
    SystemFunctions *functions() const { return model->getSystemFunctions(); }
    QString path(SystemFunctions::eSysFunc id) const { return functions()->getFullPath(id); }
    // The dial names an opened menu with a slash at the end, as in currentMenuPath and
    // isMenuLocked, while handleAction and unlockSubMenu take the path without it.
    QString menu(SystemFunctions::eSysFunc id) const { return path(id) + QLatin1Char('/'); }
    // The texts of the error list's rows.
    QStringList errors() const
    {
        QStringList rows;
        // The list collects errors over the whole life of the rig, so a test with several attempts
        // compares against all of them so far.
        const VanuListView *list = window()->errorDialog()->list();
        for (int row = 0; row < list->count(); ++row)
            rows << list->item(row)->text();
        return rows;
    }
    QStringList infos() const
    {
        QStringList texts;
        // Finds the information dialogs that exist below the window at this moment, whether they
        // are visible or not.
        for (InfoMsgDialog *dialog : window()->findChildren<InfoMsgDialog *>())
            texts << dialog->text();
        return texts;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // frame goes before the model, and the model before the store it points to.
    PasswordStore store;
    // Advanced by the dial's clock function before it is returned, so the first reading is 1001000
    // and the next 1002000. It is declared ahead of the frame because the dial's function refers
    // to it.
    qint64 clockMs = 1000000;
    std::unique_ptr<DataModelBase> model;
    std::unique_ptr<FrameTest::Fixture> frame;
};

// Answers the next password prompt: types the text and presses OK, or
// presses Cancel. Counts the prompts answered.
void answerPassword(QObject *guard, const QString &typed, bool ok, int *prompts = nullptr)
{
    // The text and the choice are captured by value since the handler runs after this function has
    // returned. The counter is captured as a pointer and has to live until then.
    whenModal<PasswordDlg>(guard, [typed, ok, prompts](PasswordDlg *dialog) {
        if (prompts)
            ++*prompts;
        // The text is entered for Cancel as well, so a test can show that a cancelled prompt
        // ignores it.
        dialog->field()->setText(typed);
        for (VanuButton *button : dialog->findChildren<VanuButton *>()) {
            if (button->text() == QLatin1String(ok ? "Ok" : "Cancel"))
                button->click();
        }
    });
}

} // namespace

class tst_SystemActions : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so the checks for passwords in the log see the
    // messages of that run alone.
    void init() { LogCapture::instance().clear(); }

    // The dial has positions 0 to 6. Stored 0 and 1 both start at position 0, and a higher value
    // starts one below itself, as 7 at 6. On the way back position 0 is stored as 0 and others as
    // one more: from 7, one step down gives position 5 and stores 6. The value 1 is therefore not
    // reached by turning.
    void brightnessFollowsTheKnob_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps"); // negative: down
        QTest::addColumn<int>("storedAfter");
        QTest::newRow("7, one step down") << 7 << 6 << -1 << 6;
        QTest::newRow("0, one step up") << 0 << 0 << 1 << 2;
        QTest::newRow("3, down to 0") << 3 << 2 << -2 << 0;
        QTest::newRow("1 starts at 0") << 1 << 0 << 1 << 2;
    }

    void brightnessFollowsTheKnob()
    {
        QFETCH(int, stored);
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(int, storedAfter);
        Rig rig;
        rig.model->setDisplaySetting(1, stored);
        QSignalSpy changed(rig.model.get(), &DataModelBase::brightnessChanged);
        rig.window()->handleAction(rig.path(SystemFunctions::Brightness));
        QCOMPARE(rig.dial()->mode(), JogDial::ValueChange);
        QCOMPARE(rig.dial()->valueList().size(), 7);
        QCOMPARE(rig.dial()->value(), start);
        // Opening the entry must not count as a change. Otherwise a stored 1, shown at position 0,
        // would be rewritten as 0 without a turn.
        QCOMPARE(changed.count(), 0);
        for (int i = 0; i < qAbs(steps); ++i)
            QTest::keyClick(rig.dial(), steps < 0 ? Qt::Key_PageDown : Qt::Key_PageUp);
        QCOMPARE(rig.model->getDisplaySetting(1).toInt(), storedAfter);
        // Confirmed: later turns store nothing.
        QTest::keyClick(rig.dial(), Qt::Key_Return);
        // Stands in for a later turn. Position 3 would be stored as 4 if the dial were still tied
        // to the brightness, and no row expects 4.
        emit rig.dial()->valueChanged(3);
        QCOMPARE(rig.model->getDisplaySetting(1).toInt(), storedAfter);
    }

    // The store holds "1" for off and "2" for on, while the dial counts 0 and 1 and the model
    // answers with a bool. The test follows one step down and one up through all three forms.
    void backlightFollowsTheKnob()
    {
        Rig rig;
        rig.model->setDisplaySetting(2, 2); // on
        rig.window()->handleAction(rig.path(SystemFunctions::Backlight));
        QCOMPARE(rig.dial()->valueList(), (QStringList {"Off", "On"}));
        QCOMPARE(rig.dial()->value(), 1);
        QTest::keyClick(rig.dial(), Qt::Key_PageDown);
        QCOMPARE(rig.store.values.value(
                         qMakePair(QStringLiteral("Display"), QStringLiteral("Backlight"))),
                 QStringLiteral("1"));
        QCOMPARE(rig.model->getDisplaySetting(2).toBool(), false);
        QTest::keyClick(rig.dial(), Qt::Key_PageUp);
        QCOMPARE(rig.store.values.value(
                         qMakePair(QStringLiteral("Display"), QStringLiteral("Backlight"))),
                 QStringLiteral("2"));
        QTest::keyClick(rig.dial(), Qt::Key_Return);
        // Position 0 would switch the light off if the confirmed entry still listened.
        emit rig.dial()->valueChanged(0);
        QCOMPARE(rig.model->getDisplaySetting(2).toBool(), true);
    }

    // A clock that cannot be written is shown to the operator, not only
    // logged: every later result would carry the old time.
    void failedClockWriteIsShown()
    {
        TestDeviceRoot root; // no /dev/rtc below it; the host clock stays
        Rig rig;
        QVERIFY(GuiTestSupport::showAndExpose(rig.window()));
        // Each call covers one message, and QtTest fails a test whose announced message does not
        // arrive. The two calls therefore require the warning twice.
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        QObject guard;
        // OK is pressed with the time as offered. The handler comes before handleAction, which
        // does not return until the modal dialog is closed.
        whenModal<SetDateTimeDlg>(&guard, [](SetDateTimeDlg *d) { d->okButton()->click(); });
        rig.window()->handleAction(rig.path(SystemFunctions::DateTime));
        QCOMPARE(rig.errors(), QStringList {"UnableToSetDateTime"});
    }

    // Three attempts on the same folder in one rig: wrong, cancelled, right. The error list is not
    // emptied in between, so the single IncorrectPassword has to remain the only row to the end.
    void passwordPromptForLockedFolder()
    {
        Rig rig;
        QSignalSpy unlocked(rig.window(), &MainWindowBase::unlockSystemFunction);
        // A refused attempt has to leave the dial on this menu.
        const QString shownBefore = rig.dial()->currentMenuPath();
        QObject guard;

        // Wrong: one error, the folder stays locked and its menu unseen.
        answerPassword(&guard, QStringLiteral("9999"), true);
        // Sends the dial's own request for a locked folder. The prompt is opened and answered
        // within this statement, so the results can be checked right after it.
        emit rig.dial()->unlockSubMenu(rig.path(SystemFunctions::Service));
        QCOMPARE(rig.errors(), QStringList {"IncorrectPassword"});
        QVERIFY(rig.functions()->isLocked(SystemFunctions::Service));
        QVERIFY(rig.dial()->isMenuLocked(rig.menu(SystemFunctions::Service)));
        QCOMPARE(rig.dial()->currentMenuPath(), shownBefore);
        QCOMPARE(unlocked.count(), 0);

        // Cancel: nothing at all.
        answerPassword(&guard, QStringLiteral("1111"), false);
        // The correct password was entered before Cancel, so the folder would open here if the
        // text were used regardless of the button.
        emit rig.dial()->unlockSubMenu(rig.path(SystemFunctions::Service));
        QCOMPARE(rig.errors(), QStringList {"IncorrectPassword"});
        QVERIFY(rig.functions()->isLocked(SystemFunctions::Service));

        // Right: Service opens and takes Administration with it; QRX stays.
        answerPassword(&guard, QStringLiteral("1111"), true);
        emit rig.dial()->unlockSubMenu(rig.path(SystemFunctions::Service));
        QCOMPARE(rig.errors(), QStringList {"IncorrectPassword"});
        QVERIFY(!rig.functions()->isLocked(SystemFunctions::Service));
        QVERIFY(!rig.functions()->isLocked(SystemFunctions::Administration));
        QVERIFY(rig.functions()->isLocked(SystemFunctions::QRX));
        QVERIFY(!rig.dial()->isMenuLocked(rig.menu(SystemFunctions::Service)));
        QVERIFY(!rig.dial()->isMenuLocked(rig.menu(SystemFunctions::Administration)));
        QVERIFY(rig.dial()->isMenuLocked(rig.menu(SystemFunctions::QRX)));
        // Unlocking also moves the dial into the folder that was asked for.
        QCOMPARE(rig.dial()->currentMenuPath(), rig.menu(SystemFunctions::Service));
        // Two levels were opened, but the signal comes once and names the level whose password was
        // entered.
        QCOMPARE(unlocked.count(), 1);
        QCOMPARE(unlocked.at(0).at(0).value<SystemFunctions::eSysFunc>(), SystemFunctions::Service);

        // Administration is open now: no prompt.
        int prompts = 0;
        QObject noPrompt;
        // If a prompt did appear, it would be counted and cancelled, so the test would fail on the
        // count and not hang.
        answerPassword(&noPrompt, QString(), false, &prompts);
        emit rig.dial()->unlockSubMenu(rig.path(SystemFunctions::Administration));
        QCOMPARE(prompts, 0);
        QCOMPARE(rig.dial()->currentMenuPath(), rig.menu(SystemFunctions::Administration));

        // Neither typed password reached the log.
        QVERIFY(!LogCapture::instance().anyContains(QStringLiteral("1111")));
        QVERIFY(!LogCapture::instance().anyContains(QStringLiteral("9999")));
    }

    // The path lies in the password folder but names no entry. It has to be dropped before a
    // prompt is opened, without a signal and without moving the dial.
    void unknownFolderDoesNothing()
    {
        Rig rig;
        int prompts = 0;
        QObject guard;
        answerPassword(&guard, QString(), false, &prompts);
        QSignalSpy unlocked(rig.window(), &MainWindowBase::unlockSystemFunction);
        const QString shownBefore = rig.dial()->currentMenuPath();
        emit rig.dial()->unlockSubMenu(QStringLiteral("/System/Password/Nowhere"));
        QCOMPARE(prompts, 0);
        QCOMPARE(unlocked.count(), 0);
        QCOMPARE(rig.dial()->currentMenuPath(), shownBefore);
    }

    // The new password is asked twice, in words of its own; it is stored
    // only when both agree. The level, opened to get here, stays open and
    // the wheel where the operator left it.
    void adminPassword_data()
    {
        QTest::addColumn<QStringList>("typed"); // one per prompt; empty: Cancel
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("works"); // the password that opens the level afterwards
        QTest::addColumn<QString>("message");
        // One entry in the list stands for one prompt. Here the first is cancelled, so the repeat
        // is not asked for and the old 2222 stays valid.
        QTest::newRow("cancelled") << QStringList {""} << false << "2222"
                                   << "";
        QTest::newRow("repeat cancelled") << QStringList {"4321", ""} << false << "2222"
                                          << "";
        QTest::newRow("stored") << QStringList {"4321", "4321"} << false << "4321"
                                << "PasswordUpdateSuccess";
        QTest::newRow("repeat differs") << QStringList {"4321", "4312"} << false << "2222"
                                        << "PasswordsDiffer";
        // Both entries agree, so the write is tried; it is refused and the old password stays
        // valid.
        QTest::newRow("store fails") << QStringList {"4321", "4321"} << true << "2222"
                                     << "PasswordUpdateError";
    }

    void adminPassword()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, failWrite);
        QFETCH(QString, works);
        QFETCH(QString, message);
        Rig rig;
        // The rig has already placed its records, so this affects the new password alone.
        rig.store.failWrites = failWrite;
        QObject guard;
        answerPassword(&guard, QStringLiteral("2222"), true);
        emit rig.dial()->unlockSubMenu(rig.path(SystemFunctions::Administration));
        QVERIFY(!rig.dial()->isMenuLocked(rig.menu(SystemFunctions::Administration)));
        QCOMPARE(rig.dial()->currentMenuPath(), rig.menu(SystemFunctions::Administration));
        // Together with the menu path this is the operator's place on the wheel, compared again
        // once the prompts are done.
        const int slot = rig.dial()->activeSegment();

        // Each prompt answered in turn, its words noted.
        auto prompts = std::make_shared<QStringList>();
        // Answers prompt i and arms the answer for the one after it. The function refers to itself
        // and to the test's locals by reference, so it must not outlive this test; i is copied
        // because the handler runs after the call that made it has returned.
        std::function<void(int)> answer = [&](int i) {
            whenModal<PasswordDlg>(&guard, [&, i, prompts](PasswordDlg *dialog) {
                *prompts << dialog->prompt();
                dialog->field()->setText(typed.at(i));
                const bool ok = !typed.at(i).isEmpty();
                // Has to come before the click, since OK on the first prompt can open the second
                // before click returns. For "4321" and an empty text, the first handler arms the
                // second and presses OK, and the second presses Cancel and arms nothing.
                if (ok && i + 1 < typed.size())
                    answer(i + 1);
                for (VanuButton *button : dialog->findChildren<VanuButton *>()) {
                    if (button->text() == QLatin1String(ok ? "Ok" : "Cancel"))
                        button->click();
                }
            });
        };
        answer(0);
        rig.window()->handleAction(rig.path(SystemFunctions::SetAdminPassword));
        // Cut to the number of prompts the row expects: the "cancelled" row has one entry, so
        // NewPassword alone may have been asked.
        QCOMPARE(*prompts, (QStringList {"NewPassword", "RepeatPassword"}).mid(0, typed.size()));
        // Errors and notices are joined, so a row with a message allows exactly that one in either
        // place, and a row without a message allows none.
        const QStringList shown = rig.errors() + rig.infos();
        QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList {message});
        QVERIFY(!rig.functions()->isLocked(SystemFunctions::Administration));
        QVERIFY(!rig.dial()->isMenuLocked(rig.menu(SystemFunctions::Administration)));
        QCOMPARE(rig.dial()->currentMenuPath(), rig.menu(SystemFunctions::Administration));
        QCOMPARE(rig.dial()->activeSegment(), slot);

        // Locked again because the level was left open, and the passwords have to be tried against
        // a locked one.
        rig.model->lockSystemFunction(SystemFunctions::Administration);
        // The password that must not work: 4321 where the old one was kept, and 2222 once 4321 has
        // been stored. It is tried first, while the level is still locked.
        const QString other =
                works == QLatin1String("2222") ? QStringLiteral("4321") : QStringLiteral("2222");
        QVERIFY(!rig.model->unlockWithPassword(SystemFunctions::Administration, other));
        QVERIFY(rig.model->unlockWithPassword(SystemFunctions::Administration, works));
        QVERIFY(!LogCapture::instance().anyContains(QStringLiteral("4321")));
        QVERIFY(!LogCapture::instance().anyContains(QStringLiteral("4312")));
    }

    void serialDialogKeptOnce()
    {
        Rig rig;
        TestDeviceRoot root; // no boot-loader tools: no number is set
        rig.window()->handleAction(rig.path(SystemFunctions::SetSerialNumber));
        // Becomes null when the dialog is deleted, which is how the test sees that the second call
        // replaced it.
        QPointer<SerialInputDlg> first = rig.window()->findChild<SerialInputDlg *>();
        QVERIFY(first);
        rig.window()->handleAction(rig.path(SystemFunctions::SetSerialNumber));
        // Checked straight after the call, without waiting in the event loop, so the first dialog
        // has to be gone by the time handleAction returns.
        QVERIFY(!first);
        const QList<SerialInputDlg *> alive = rig.window()->findChildren<SerialInputDlg *>();
        QCOMPARE(alive.size(), 1);
        QVERIFY(alive.first()->isVisible());
        QCOMPARE(alive.first()->windowModality(), Qt::WindowModal);
        QCOMPARE(alive.first()->title(), QStringLiteral("SetSerialNumber"));
        QCOMPARE(alive.first()->serialEdit()->text(), QStringLiteral("00000000000"));
    }

    void entriesOutsideTheMapLeave()
    {
        Rig rig;
        QSignalSpy external(rig.window(), &MainWindowBase::PerformExternalAction);
        rig.window()->handleAction(rig.path(SystemFunctions::Keyboard));
        QCOMPARE(external.count(), 1);
        // The signal carries the path of the folder and the entry's name separately, not the
        // entry's full path.
        QCOMPARE(external.at(0).at(0).toString(), rig.path(SystemFunctions::Setup));
        QCOMPARE(external.at(0).at(1).toString(), QStringLiteral("Keyboard"));

        // The frame's own entries do not leave.
        rig.window()->handleAction(rig.path(SystemFunctions::CalibrationMode));
        // The entry works as a switch: the first call turns the mode on and the second turns it
        // off.
        QVERIFY(rig.model->isCalibrationMode());
        rig.window()->handleAction(rig.path(SystemFunctions::CalibrationMode));
        QVERIFY(!rig.model->isCalibrationMode());
        // The wizard runs from its own entry; without a wizard file it says so.
        rig.window()->handleAction(rig.path(SystemFunctions::ConfigWizard));
        QCOMPARE(rig.infos(), QStringList {"WizardNotAvailable"});
        // Still the one signal from Keyboard after three more actions.
        QCOMPARE(external.count(), 1);
    }

    void modalEntries_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("dialogClass");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kept"); // dialogs of the class left afterwards
        // The class is given as text and compared with the dialog's meta-object, so both log
        // entries can share one class and differ by title. This is the one row whose dialog is
        // expected to remain.
        QTest::newRow("software info") << int(SystemFunctions::SoftwareInfo) << "FirmwareInfoDlg"
                                       << "SoftwareInfo" << 1;
        QTest::newRow("style") << int(SystemFunctions::Style) << "SetDisplayDlg"
                               << "Style" << 0;
        QTest::newRow("message log") << int(SystemFunctions::ViewMessageLog) << "ViewLogFileDlg"
                                     << "ViewMessageLog" << 0;
        QTest::newRow("service log") << int(SystemFunctions::ViewServiceLog) << "ViewLogFileDlg"
                                     << "ViewServiceLog" << 0;
        QTest::newRow("date and time") << int(SystemFunctions::DateTime) << "SetDateTimeDlg"
                                       << "DateTime" << 0;
    }

    // Each opens its dialog modally with the window as parent; only the
    // firmware information stays with the frame once closed.
    void modalEntries()
    {
        QFETCH(int, entry);
        QFETCH(QString, dialogClass);
        QFETCH(QString, title);
        QFETCH(int, kept);
        Rig rig;
        QVERIFY(GuiTestSupport::showAndExpose(rig.window()));
        QString shownClass;
        QString shownTitle;
        QSize shownSize;
        QWidget *shownParent = nullptr;
        // Starts at -1, which the registry check below cannot mistake for the expected 0 if the
        // dialog was not seen.
        int registeredWhileShown = -1;
        // Acts on the entry's dialog only (not on the log viewer's waiting
        // notice), and on the log viewer once its rows are listed.
        QTimer poll;
        // handleAction blocks while its dialog is open, so the dialog is examined from this timer,
        // which keeps firing in the dialog's own event loop. Everything needed later is copied
        // out, because the dialog may be gone when handleAction returns.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<VanuDialog *>(QApplication::activeModalWidget());
            if (!dialog || QLatin1String(dialog->metaObject()->className()) != dialogClass)
                return;
            auto *viewer = qobject_cast<ViewLogFileDlg *>(dialog);
            if (viewer && !viewer->isLoaded())
                return;
            // Stopped before the dialog is rejected, so a further tick cannot act on it again.
            poll.stop();
            shownClass = dialogClass;
            shownTitle = dialog->title();
            shownSize = dialog->size();
            shownParent = dialog->parentWidget();
            registeredWhileShown = rig.window()->registeredCount();
            dialog->reject();
        });
        poll.start(10);
        // Bound to the poll timer, so it is dropped when the test ends sooner.
        QTimer::singleShot(20000, &poll, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close(); // never hangs the run; the checks below fail
        });
        rig.window()->handleAction(rig.path(SystemFunctions::eSysFunc(entry)));
        QCOMPARE(shownClass, dialogClass);
        if (!title.isNull())
            QCOMPARE(shownTitle, title);
        QCOMPARE(shownParent, static_cast<QWidget *>(rig.window()));
        if (dialogClass == QLatin1String("ViewLogFileDlg")) {
            // The log viewer is expected at this size in both of its rows.
            QCOMPARE(shownSize, QSize(640, 480));
            // The waiting notice was closed through the facade's registry.
            QCOMPARE(registeredWhileShown, 0);
        }
        // Counts by class name over all descendants of the window, so hidden dialogs are included.
        const auto alive = [&rig, &dialogClass] {
            int n = 0;
            for (QObject *child : rig.window()->findChildren<QObject *>())
                n += QLatin1String(child->metaObject()->className()) == dialogClass ? 1 : 0;
            return n;
        };
        // Waits, because a closed dialog may be deleted only when the event loop runs again.
        QTRY_COMPARE(alive(), kept);
    }

    // The dialogs the application asks for through the facade relay their
    // choice through the window's signals.
    void facadeDialogsRelay()
    {
        // The three parts follow one pattern: watch the window's signal, prepare the choice, ask
        // the facade for the dialog, then compare the title and the relayed value.
        Rig rig;
        QSignalSpy imported(rig.window(), &MainWindowBase::importConfig);
        QString title;
        whenModal<ImportConfigFileDlg>(this, [&title](ImportConfigFileDlg *d) {
            title = d->title();
            // Row 0 is not a file, so row 2 is the second name, "backup". The signal carries it
            // with its ending as "backup.cfg.xml".
            d->listView()->setCurrentRow(2);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        rig.frame->gui->showImportConfigDlg({QStringLiteral("factory"), QStringLiteral("backup")});
        QCOMPARE(title, QStringLiteral("UpdateConfiguration"));
        QCOMPARE(imported.count(), 1);
        QCOMPARE(imported.at(0).at(0).toString(), QStringLiteral("backup.cfg.xml"));

        QSignalSpy language(rig.window(), &MainWindowBase::changeLanguage);
        const QList<QVariant> languages = {
                QVariantMap {{"name", "German"}, {"native", "Deutsch"}},
                QVariantMap {{"name", "French"}, {"native", "Français"}}};
        whenModal<SelectLanguageDlg>(this, [&title](SelectLanguageDlg *d) {
            title = d->title();
            // Row 2 is French. The signal gives the "name" of the entry and not its "native"
            // spelling.
            d->listView()->setCurrentRow(2);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        rig.frame->gui->showSelectLanguageDlg(&languages);
        QCOMPARE(title, QStringLiteral("Language"));
        QCOMPARE(language.count(), 1);
        QCOMPARE(language.at(0).at(0).toString(), QStringLiteral("French"));

        QSignalSpy update(rig.window(), &MainWindowBase::performUpdate);
        updatePackage package;
        package.name = QStringLiteral("App");
        package.type = updatePackage::TypeSoftware;
        QList<updatePackage> packages {package};
        whenModal<FirmwareUpdateDlg>(this, [&title](FirmwareUpdateDlg *d) {
            title = d->title();
            // The list has one package, and it is found in row 1, after the row that is not a
            // package.
            d->listView()->setCurrentRow(1);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        rig.frame->gui->showFirmwareUpdateDlg(packages);
        QCOMPARE(title, QStringLiteral("Update"));
        QCOMPARE(update.count(), 1);
        QCOMPARE(update.at(0).at(0).value<updatePackage>().name, QStringLiteral("App"));

        // Looked up without waiting: the facade must leave none of the three dialogs with the
        // window once its calls have returned.
        QCOMPARE(rig.window()->findChildren<ImportConfigFileDlg *>().size(), 0);
        QCOMPARE(rig.window()->findChildren<SelectLanguageDlg *>().size(), 0);
        QCOMPARE(rig.window()->findChildren<FirmwareUpdateDlg *>().size(), 0);
    }

    void hardwareInfoRows()
    {
        Rig rig;
        TestDeviceRoot root;
        // This dialog does not block: the call returns while it is still visible, so it can be
        // inspected directly without a whenModal handler.
        rig.window()->handleAction(rig.path(SystemFunctions::HardwareInfo));
        auto *dialog = rig.window()->findChild<HardwareInfoDlg *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->title(), QStringLiteral("HardwareInfo"));
        QStringList rows;
        // Starts at 1 because row 0 is the one that closes the dialog, as used at the end of the
        // test.
        for (int row = 1; row < dialog->listView()->count(); ++row)
            rows << dialog->listView()->item(row)->text();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), QStringLiteral("SerialNumber: %1").arg(rig.model->getSerialNumber()));
        // The address itself is not compared, just its label.
        QVERIFY(rows.at(1).startsWith(QLatin1String("MACAddress: ")));
        QCOMPARE(rows.at(2), QStringLiteral("HardwareId: %1").arg(rig.model->getHardwareId()));
        // Closed by the operator, it goes.
        emit dialog->listView()->itemActivated(dialog->listView()->item(0));
        // The deletion may wait for the event loop, so the check is repeated until the dialog is
        // gone.
        QTRY_VERIFY(!rig.window()->findChild<HardwareInfoDlg *>());
    }

    // Every entry of the system menu that opens something, chosen in turn:
    // each dialog it opens (the entry's own, a question, a notice, a
    // password prompt) lies within the panel and shows its texts whole. Each
    // is then cancelled, so nothing is deleted, reset or written.
    void everyDialogOfTheMenuFitsThePanel()
    {
        // Declared before the rig so that it outlives the window and its dialogs.
        TestDeviceRoot root;
        Rig rig;
        QVERIFY(GuiTestSupport::showAndExpose(rig.window()));
        // Made after the window is shown, because its geometry is the panel the dialogs are
        // measured against, and before the first action, so that no dialog is missed.
        EachNewDialogOnce dialogs(rig.window()->geometry());
        SystemFunctions *functions = rig.functions();
        for (int id = 0; id < SystemFunctions::FunctionCount; ++id) {
            // Skips disabled entries too. A path of its own marks a folder, which has nothing to
            // open.
            if (!functions->isEnabled(id) || !functions->getPath(id).isNull())
                continue; // a folder
            rig.window()->handleAction(rig.path(SystemFunctions::eSysFunc(id)));
            // The next entry is chosen only after the last dialog has gone. An entry that still
            // shows one after 20 seconds fails the test under its own name.
            QTRY_VERIFY2_WITH_TIMEOUT(EachNewDialogOnce::noDialogShown(),
                                      qPrintable(functions->getName(id)), 20000);
            // Entries such as Brightness open no dialog but leave the dial setting a value. Return
            // confirms it unchanged, so the next entry starts from the menu again.
            if (rig.dial()->mode() == JogDial::ValueChange)
                QTest::keyClick(rig.dial(), Qt::Key_Return);
        }
        const QSet<QString> &seen = dialogs.seen;
        qInfo("Dialogs seen: %s", qPrintable(QStringList(seen.begin(), seen.end()).join(' ')));
        // Without this check the test would also pass if no dialog had opened at all, since the
        // list of cut texts would then be empty.
        for (const char *name : {"FirmwareInfoDlg", "HardwareInfoDlg", "SetDateTimeDlg",
                                 "ViewLogFileDlg", "SetDisplayDlg"})
            QVERIFY2(seen.contains(QLatin1String(name)), name);
        // The failure message lists all the entries collected, not just the first.
        QVERIFY2(dialogs.cut.isEmpty(), qPrintable(dialogs.cut.join(QLatin1String("; "))));
    }
};

CORVANE_GUI_TEST_MAIN(tst_SystemActions)
#include "tst_systemactions.moc"
