/*
 * Drives the status side of the main window with QtTest: unit parameters, safety messages, a lost
 * link, remote control, error notices and the calibration dialog. A test builds its own
 * MainWindowFixture, puts values into the data model or emits a window signal, and then reads back
 * rows, labels, menu entries or recorded signals. A translator installed before the tests turns
 * each text into its context and key, so the expected strings do not depend on a language. Modal
 * dialogs block the call that opens them, so their handlers are registered first and answer from
 * inside the dialog's event loop. The translator and the operating-mode table outlive a single
 * test and are therefore reset in cleanup().
 */
#include "CalibrationDlg.h"
#include "VoltageBar.h"
#include "ChartLabel.h"
#include "PhaseStateWidget.h"
#include "ResidVoltage.h"
#include "ErrorMsgDialog.h"
#include "HardwareInfoDlg.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "VanuButton.h"
#include "MainWindowFixture.h"
#include "ServiceActions.h"
#include "MsgDialogObserver.h"
#include "SystemFunctions.h"
#include "TestData.h"
#include "TestRecordKeeper.h"
#include "TopBar.h"
#include "VanuListDlg.h"
#include "VanuListView.h"
#include "VanuWheelEdit.h"

#include <QDir>
#include <QLabel>
#include <QListWidgetItem>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <cstring>

using MainScreenTest::MainWindowFixture;
using MainScreenTest::whenModal;

namespace {

// Marks a value the unit has not reported, with all 64 bits set. configBitToggles takes it as "set
// nothing in the data model", while configBitEntriesFollowTheUnit sends it to the window as the
// value itself.
constexpr quint64 Unknown = ~quint64(0);

// Shows every text as "<context>/<key>", so the tests see which text went where.
class KeyTranslator : public QTranslator
{
public:
    // Qt asks an installed translator for each text it looks up. The disambiguation and the plural
    // number are ignored, so the result depends on context and key alone.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Context "SafetyCircuit" with key "HVConnector" becomes "SafetyCircuit/HVConnector". A
        // text that reaches the wrong context is thus as visible as a wrong key.
        const QString text =
                QString::fromUtf8(context) + QLatin1Char('/') + QString::fromUtf8(source);
        // The question of the maintenance date shows its argument.
        return qstrcmp(source, "ReallySetMaintDate") == 0 ? text + QStringLiteral(" %1") : text;
    }
    // No message file is loaded here, and a QTranslator without one reports itself as empty, which
    // Qt takes for a translator with nothing to offer. Answering false makes it count as filled.
    bool isEmpty() const override { return false; }
};

// Counts the keys that reach the widget it watches.
struct KeyCounter : QObject
{
    // One QTest::keyClick that arrives adds two, a press and a release, so the tests compare with
    // zero and not with an exact number of clicks.
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            ++count;
        // False passes the event on, so that counting does not change what the watched widget does
        // with its keys.
        return false;
    }
};

// The path ends with a slash, so callers append an entry name such as "CalibrationMode" directly.
// The dial also receives it as it stands, as the path of the menu.
QString servicePath(MainWindowFixture &f)
{
    return f.dm().getSystemFunctions()->getFullPath(SystemFunctions::Service) + QLatin1Char('/');
}

// A submenu of the service menu, again with the closing slash that the appended entry names rely
// on.
QString configBitsPath(MainWindowFixture &f)
{
    return servicePath(f) + QStringLiteral("ConfigBits/");
}

// Finds an entry by its exact text in one menu of the dial. Null means that either the menu is not
// loaded or no entry has that text. The pointer is only borrowed from the menu, so use it at once
// and do not keep it over a reload.
ISegment *segment(JogDial *dial, const QString &menu, const QString &text)
{
    SegmentArray *array = dial->findMenu(menu);
    if (!array)
        return nullptr;
    // A slot can be empty, so the pointer is tested before its text is read.
    for (int i = 0; i < array->slotCount(); ++i) {
        const SegmentPtr &s = array->segment(i);
        if (s && s->text() == text)
            return s.data();
    }
    return nullptr;
}

// The four entries in table order: LoadDetection, H-Bridge, LimitPwm,
// TanDeltaCalibration; the state, or -1 for a hidden entry.
QVector<int> configBitEntries(MainWindowFixture &f)
{
    // For the value 0x0B the result is {0, 0, 1, 1}. The first three entries show 1 while their
    // bit (1, 2, 4) is clear, and the last one shows 1 while its bit (8) is set.
    QVector<int> out;
    for (const char *name : {"LoadDetection", "H-Bridge", "LimitPwm", "TanDeltaCalibration"}) {
        ISegment *s = segment(f.dial(), configBitsPath(f), QString::fromLatin1(name));
        // An entry that cannot be found gives -2, so a menu that was never loaded cannot pass for
        // one whose entries are hidden.
        out << (!s ? -2 : s->isVisible() ? s->state() : -1);
    }
    return out;
}

// A missing entry also counts as not enabled. A test that expects false must therefore load the
// menus first, or it would pass without having looked at anything.
bool calibrationEnabled(MainWindowFixture &f)
{
    ISegment *s = segment(f.dial(), servicePath(f), QStringLiteral("CalibrationMode"));
    return s && s->isEnabled();
}

// The rows of the error list, newest first.
QStringList errorRows(MainWindow *window)
{
    // Rows are copied as text in list order, so the result stays valid after an acknowledged row
    // has left the list.
    QStringList rows;
    VanuListView *list = window->errorDialog()->list();
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// The operator acknowledges the row that holds the text.
bool acknowledge(MainWindow *window, const QString &text)
{
    VanuListView *list = window->errorDialog()->list();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().contains(text)) {
            // Emitting the view's own signal takes the path of a real activation. The loop must
            // end here: the handler takes the row out of the list, so neither the item nor the old
            // count can be used afterwards.
            emit list->itemActivated(list->item(i));
            return true;
        }
    }
    return false;
}

// The key is the row number: 0 for the status, 1 for the error and 2 for the ignition pulse type.
// The rows exist before a value arrives and read "Loading" until then.
QString statusRow(MainWindow *window, int key)
{
    return window->serviceActions()->sourceStatusDlg()->list()->item(key)->text();
}

// The top bar's slots 2 to 4 (the safety circuit) as the bar composes them.
QString topBarText(MainWindow *window)
{
    // Trimming removes the blanks at both ends, so a bar without messages compares equal to an
    // empty string, while the blank between two joined messages stays.
    return window->topBar()->messageText().trimmed();
}

} // namespace

// QtTest runs the private slots as tests and calls a slot with the suffix _data first to get the
// rows for its namesake. init() and cleanup() run around each row, not just around each function.
class tst_MainWindowStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void configBitToggles_data();
    void configBitToggles();
    void configBitEntriesFollowTheUnit_data();
    void configBitEntriesFollowTheUnit();
    void firstReadShownWhenTheServiceMenuOpens();
    void unreadConfigBitsMenuSaysWhy();
    void sourceStatusRows_data();
    void sourceStatusRows();
    void sourceStatusListShownAndRefreshed();
    void safetyMessages_data();
    void safetyMessages();
    void testBoostChangeRefreshesNameAndMessages();
    void lostLink();
    void remoteOverlay();
    void deviceName();
    void hardwareInfo();
    void hvUnitErrorMessage();
    void hvUnitErrorReplacedWhileOpen();
    void historyError();
    void networkControlSwitchedOnIsWarned();
    void networkControlWithLostKeyIsExplained();
    void maintenanceDate_data();
    void maintenanceDate();
    void calibrationDialog();
    void calibrationDialogOutlivedByNoWindow();

private:
    // Qt keeps only a pointer to an installed translator, so it is a member that lives through the
    // whole run and not a local of init().
    KeyTranslator m_translator;
};

void tst_MainWindowStatus::init()
{
    // Must happen before a fixture builds its window, because texts that a widget looks up in its
    // constructor would otherwise miss the keys.
    QCoreApplication::installTranslator(&m_translator);
}

// Runs after the test function has returned, also after a failed check, so the fixture and its
// window are already gone.
void tst_MainWindowStatus::cleanup()
{
    // Pairs with init(). Without it, each further row would install the same translator once more.
    QCoreApplication::removeTranslator(&m_translator);
    // The operating-mode table is the process's: no test leaves a mode behind.
    OperatingModes::instance()->changeOperatingMode(OperatingModes::OM_NoMode);
    // Settles what the mode change left waiting, so that it cannot run in the middle of the next
    // test.
    TestControl::runPending();
}

// The column "sent" holds the complete list of values expected on the signal, in order. An empty
// list therefore means that nothing may be written.
void tst_MainWindowStatus::configBitToggles_data()
{
    QTest::addColumn<quint64>("cached");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<quint64>>("sent");

    // The action flips one bit and keeps the rest: 0x0B is 1011 in binary, and flipping 0100 gives
    // 1111, which is 0x0F. The next row goes the same way back.
    QTest::newRow("LimitPwm on") << quint64(0x0B) << "LimitPwm" << QList<quint64> {0x0F};
    QTest::newRow("LimitPwm off again") << quint64(0x0F) << "LimitPwm" << QList<quint64> {0x0B};
    // Only the low four bits go out: 0x1F3 is cut to 0x3, and flipping 0x4 gives 0x7.
    QTest::newRow("high bits never sent") << quint64(0x1F3) << "LimitPwm" << QList<quint64> {0x7};
    QTest::newRow("LoadDetection") << quint64(0) << "LoadDetection" << QList<quint64> {1};
    // Clears a bit between set ones: 0xF without 0x2 is 0xD.
    QTest::newRow("H-Bridge") << quint64(0xF) << "H-Bridge" << QList<quint64> {0xD};
    QTest::newRow("TanDeltaCalibration")
            << quint64(0) << "TanDeltaCalibration" << QList<quint64> {8};
    // Not read yet: nothing is written (a guess would change the unit's
    // other bits).
    QTest::newRow("unknown value") << Unknown << "LimitPwm" << QList<quint64>();
}

void tst_MainWindowStatus::configBitToggles()
{
    QFETCH(quint64, cached);
    QFETCH(QString, action);
    QFETCH(QList<quint64>, sent);

    MainWindowFixture f({}, false);
    // For the unknown row the data model is left untouched, which is the state before the unit's
    // first answer.
    if (cached != Unknown)
        f.dm().setHVUnitParam(HVP_VlfSettings, cached);
    // Both spies must exist before the action is handled, since a QSignalSpy records only what is
    // emitted after its construction.
    QSignalSpy spy(f.window(), &MainWindow::setHVUnitParamValue);
    QSignalSpy external(f.window(), &MainWindowBase::PerformExternalAction);

    // As the jog dial reports the chosen entry.
    f.window()->handleAction(configBitsPath(f) + action);

    // The parameter type is checked for each recorded call and the values are collected, so an
    // extra write fails the comparison just as a wrong one does.
    QList<quint64> values;
    for (const QList<QVariant> &args : spy) {
        QCOMPARE(args.at(0).value<eHVUnitParamType>(), HVP_VlfSettings);
        values << args.at(1).toULongLong();
    }
    QCOMPARE(values, sent);
    // The window handles these entries itself; none of them may also be passed on as an external
    // action.
    QVERIFY(external.isEmpty());
}

// The entries are listed in the order of configBitEntries(). The calibration entry is enabled when
// bit 8 is known to be clear.
void tst_MainWindowStatus::configBitEntriesFollowTheUnit_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QVector<int>>("entries");
    QTest::addColumn<bool>("calibration");

    QTest::newRow("all clear") << quint64(0) << QVector<int>({1, 1, 1, 0}) << true;
    QTest::newRow("tan-delta calibration running")
            << quint64(8) << QVector<int>({1, 1, 1, 1}) << false;
    // 0x0B contains 8, 2 and 1: the first two entries drop to 0, LimitPwm stays at 1 because 4 is
    // clear, and the set 8 locks the calibration entry.
    QTest::newRow("limits set") << quint64(0x0B) << QVector<int>({0, 0, 1, 1}) << false;
    // Of 0x1F3 only 0x3 counts. Bit 8 is clear in it, so the calibration entry is enabled although
    // higher bits are set.
    QTest::newRow("high bits ignored") << quint64(0x1F3) << QVector<int>({0, 0, 1, 0}) << true;
    // Unknown: hidden, and the calibration entry keeps what it had.
    QTest::newRow("unknown") << Unknown << QVector<int>({-1, -1, -1, -1}) << false;
}

void tst_MainWindowStatus::configBitEntriesFollowTheUnit()
{
    QFETCH(quint64, value);
    QFETCH(QVector<int>, entries);
    QFETCH(bool, calibration);

    MainWindowFixture f({}, false);
    // Without the menus the helpers would find no entries: the states would read -2 and the
    // calibration entry would look disabled for the wrong reason.
    f.loadMenus();
    MainWindow *window = f.window();
    // The calibration entry starts disabled: only a known value enables it.
    emit window->HVUnitParamChanged(HVP_VlfSettings, 8);
    QVERIFY(!calibrationEnabled(f));

    // The first value, 8, left the calibration entry disabled. The rows that expect true thus
    // prove a change, and the unknown row proves that the entry is left alone.
    emit window->HVUnitParamChanged(HVP_VlfSettings, value);
    QCOMPARE(configBitEntries(f), entries);
    QCOMPARE(calibrationEnabled(f), calibration);
}

void tst_MainWindowStatus::firstReadShownWhenTheServiceMenuOpens()
{
    MainWindowFixture f({}, false);
    f.loadMenus();
    // The service function is unlocked in the data model first; unlockMenu() below then acts on
    // the dial's menu path.
    f.dm().getSystemFunctions()->unlock(SystemFunctions::Service);
    MainWindow *window = f.window();

    // Entering the service menu before the unit reported its bits: hidden.
    window->unlockMenu(servicePath(f));
    QCOMPARE(configBitEntries(f), QVector<int>({-1, -1, -1, -1}));
    QSignalSpy spy(window, &MainWindow::setHVUnitParamValue);
    // Called directly, because the hidden entry cannot be chosen. Even so, nothing is sent while
    // the other bits are unknown.
    window->serviceActions()->toggleLimitPwm();
    QVERIFY(spy.isEmpty());

    // The data model keeps the first read without reporting a change.
    QSignalSpy changed(&f.dm(), &DataModell::HVUnitParamChanged);
    f.dm().setHVUnitParam(HVP_VlfSettings, 0x0B);
    QVERIFY(changed.isEmpty());
    // No change signal was seen, so it is opening the menu that has to fetch the stored value. If
    // the entries were updated by the signal alone, they would stay hidden here.
    window->unlockMenu(servicePath(f));
    QCOMPARE(configBitEntries(f), QVector<int>({0, 0, 1, 1}));
    // 0x0B includes the bit 8, so the calibration entry stays disabled although the value is now
    // known.
    QVERIFY(!calibrationEnabled(f));
}

// The type is an int column, which test data takes without a registered metatype; the test casts
// it back to the parameter type.
void tst_MainWindowStatus::sourceStatusRows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QStringList>("rows");

    // One value feeds two rows: 0x0417 is shown as [#417] in both, once with the status text and
    // once with the error text. The third row waits for another parameter.
    QTest::newRow("running") << int(HVP_HvSourceStatus) << quint64(0x0417)
                             << QStringList {"Hv Unit Status\n[#417] Run",
                                             "Hv Unit Error\n[#417] Normal Mode", "Loading"};
    // The code is padded to three hexadecimal digits, so 0x5 reads #005. The expected error text
    // comes from the test data and is not repeated here.
    QTest::newRow("three digits") << int(HVP_HvSourceStatus) << quint64(0x5)
                                  << QStringList {"Hv Unit Status\n[#005] Off",
                                                  "Hv Unit Error\n[#005] " +
                                                          TestData::hvSourceErrorText(5),
                                                  "Loading"};
    // The texts are compared letter by letter, spelling included, so they can only change together
    // with the texts the list shows.
    QTest::newRow("codes outside the tables")
            << int(HVP_HvSourceStatus) << quint64(0x0920)
            << QStringList {"Hv Unit Status\n[#920] UNKOWN", "Hv Unit Error\n[#920] UNKNWON",
                            "Loading"};
    // 0xFFFF is shown with four digits and lower-case letters, so three digits are a minimum width
    // and not a limit.
    QTest::newRow("not readable") << int(HVP_HvSourceStatus) << quint64(0xFFFF)
                                  << QStringList {"Hv Unit Status\n[#ffff] NOT READABLE",
                                                  "Hv Unit Error\n[#ffff] NOT READABLE", "Loading"};
    // This parameter fills only the last row, in decimal; the two rows of the source status keep
    // "Loading".
    QTest::newRow("ignition pulse type")
            << int(HVP_TBIgnitionPulseType) << quint64(2)
            << QStringList {"Loading", "Loading", "Ignition Pulse Type\n2"};
    QTest::newRow("other parameters leave the list")
            << int(HVP_CalibrationGainU) << quint64(10000)
            << QStringList {"Loading", "Loading", "Loading"};
}

void tst_MainWindowStatus::sourceStatusRows()
{
    QFETCH(int, type);
    QFETCH(quint64, value);
    QFETCH(QStringList, rows);

    MainWindowFixture f({}, false);
    emit f.window()->HVUnitParamChanged(eHVUnitParamType(type), value);
    QStringList shown;
    // All three rows are read, not just the one that should change, so a value that lands in a
    // wrong row is noticed.
    for (int key = 0; key < 3; ++key)
        shown << statusRow(f.window(), key);
    QCOMPARE(shown, rows);
}

// The configuration-bit menu without the unit's bits would be an empty
// wheel: opening it says why and asks the unit again; once read, it says
// nothing.
void tst_MainWindowStatus::unreadConfigBitsMenuSaysWhy()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    QSignalSpy refresh(window, &MainWindow::refreshHVUnitParams);
    // Collects the texts of the info dialogs that currently exist below the window. It is
    // evaluated anew at each call, so it shows dialogs opened or deleted since the last one.
    const auto notices = [window] {
        QStringList texts;
        for (InfoMsgDialog *dialog : window->findChildren<InfoMsgDialog *>())
            texts << dialog->text();
        return texts;
    };

    f.dial()->setMenuUnlocked(servicePath(f), true); // the password given
    // Selects the submenu as the wheel's content. This is the opening that should bring up the
    // notice and the request to the unit.
    f.dial()->setWheelSegments(configBitsPath(f), true);
    QCOMPARE(f.dial()->currentMenuPath(), configBitsPath(f));
    QCOMPARE(notices(), QStringList {QStringLiteral("Calibration/VlfSettingsNotRead")});
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(refresh.at(0).at(0).value<QList<eHVUnitParamType>>(),
             QList<eHVUnitParamType> {HVP_VlfSettings});
    // Removes the first notice so that the later check starts from none. Deleting inside the loop
    // works because findChildren() returned a separate list.
    for (InfoMsgDialog *dialog : window->findChildren<InfoMsgDialog *>())
        delete dialog;

    // Zero is a value that was read, not a missing one. It must silence the notice just as a value
    // with set bits would.
    f.dm().setHVUnitParam(HVP_VlfSettings, 0);
    // Goes back to the service menu first, so that the submenu is really entered a second time.
    f.dial()->setWheelSegments(servicePath(f), true);
    f.dial()->setWheelSegments(configBitsPath(f), true);
    QCOMPARE(f.dial()->currentMenuPath(), configBitsPath(f));
    QVERIFY(notices().isEmpty());
    // Still the one request from before: once the bits are known, opening the menu does not ask
    // the unit again.
    QCOMPARE(refresh.size(), 1);
}

void tst_MainWindowStatus::sourceStatusListShownAndRefreshed()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // The spy catches the request for fresh values, which the window sends out as a signal; no
    // unit is needed to answer it.
    QSignalSpy refresh(window, &MainWindow::refreshHVUnitParams);

    window->handleAction(f.dm().getSystemFunctions()->getFullPath(SystemFunctions::QRX) +
                         QStringLiteral("/HvSourceStatus"));
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(refresh.at(0).at(0).value<QList<eHVUnitParamType>>(),
             QList<eHVUnitParamType>({HVP_HvSourceStatus, HVP_TBIgnitionPulseType}));
    VanuListDlg *list = window->serviceActions()->sourceStatusDlg();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    // The list must not be modal. The action returns at once, and the answers can come in while
    // the list is on the screen.
    QVERIFY(!list->isModal());

    // Taken while the rows still read "Loading". It is the picture that the later grab must differ
    // from.
    const QImage loading = GuiTestSupport::screenOf(list);
    QCOMPARE(loading.size(), QSize(512, 384));

    // The answers arrive while it is up and show at once.
    emit window->HVUnitParamChanged(HVP_HvSourceStatus, 0x0417);
    emit window->HVUnitParamChanged(HVP_TBIgnitionPulseType, 1);
    // Painting happens after the signal has been handled, so the screen is polled for up to ten
    // seconds instead of being grabbed once.
    QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::screenOf(list) != loading, 10000);
    const QImage image = GuiTestSupport::screenOf(list);
    QCOMPARE(image.size(), QSize(512, 384));
    // The folder comes from a macro that holds a string literal, which is why the file name can
    // simply follow it. Whether saving works is not checked; the picture is there for people to
    // look at.
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    image.save(QStringLiteral(SCREENS_DIR "/source-status.png"));

    // A second call keeps it up and asks again.
    window->serviceActions()->showHvSourceStatus();
    QCOMPARE(refresh.size(), 2);
    // The row keeps its last answer while the new request is under way; it does not fall back to
    // "Loading".
    QCOMPARE(statusRow(window, 0), QStringLiteral("Hv Unit Status\n[#417] Run"));
    list->hide();
}

void tst_MainWindowStatus::safetyMessages_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("tbState");
    QTest::addColumn<int>("tbInputs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("ignitionPulse");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("text");

    // Ten safety elements, one bit each, and a set bit means closed: 1023 has all ten set.
    const int all = 1023;
    // Turns a list of open elements into the circuit's bits. open({0, 3}) clears 1 and 8 and gives
    // 1023 - 9 = 1014.
    const auto open = [all](std::initializer_list<int> elements) {
        int bits = all;
        for (int e : elements)
            bits &= ~(1 << e);
        return bits;
    };
    // With both elements open only the interlock is named, in slot 3. The next row opens the
    // shield alone and gets its message in slot 2, which shows that the interlock takes
    // precedence.
    QTest::newRow("interlock before the shield")
            << open({0, 3}) << 0 << 0 << 16 << 0 << 3 << "SafetyCircuit/HvUnitDisabledInterlockKey";
    QTest::newRow("shield alone in slot 2")
            << open({3}) << 0 << 0 << 16 << 0 << 2 << "SafetyCircuit/CableShieldNotConnected";
    // The inputs 5 are 101 in binary, so the middle one is missing. The two resulting messages
    // share slot 3 and are joined by a blank.
    QTest::newRow("test boost without F-ohm input")
            << open({5}) << 2 << 5 << 16 << 0 << 3
            << "SafetyCircuit/TestboostNotReady SafetyCircuit/HVConnector";
    // The inputs 6 are 110 in binary, so the lowest is missing. With mode 19 and ignition pulse 2
    // the cause is named; the next row changes only the mode to 16 and gets a different second
    // message.
    QTest::newRow("DAC with another ignition pulse")
            << all << 1 << 6 << 19 << 2 << 3
            << "SafetyCircuit/TestboostNotReady ErrorMessages/DACNotSupported";
    QTest::newRow("same inputs in another mode")
            << all << 1 << 6 << 16 << 2 << 3
            << "SafetyCircuit/TestboostNotReady ErrorMessages/InternalSWError";
    // Slot 0 in these rows means that the shown category is not checked. The empty text alone says
    // that the bar has no message.
    QTest::newRow("all closed, test boost ready") << all << 2 << 7 << 16 << 0 << 0 << "";
    QTest::newRow("unknown test-boost state")
            << all << 5 << 7 << 16 << 0 << 3 << "SafetyCircuit/TestboostNotReady";
    // Element 0 is open, yet nothing is shown: without a chosen test mode, or with only a group
    // chosen as in the next row, the circuit is not reported.
    QTest::newRow("no mode") << open({0}) << 0 << 0 << 0 << 0 << 0 << "";
    QTest::newRow("mode group") << open({0}) << 0 << 0 << 7 << 0 << 0 << "";
}

void tst_MainWindowStatus::safetyMessages()
{
    QFETCH(int, elements);
    QFETCH(int, tbState);
    QFETCH(int, tbInputs);
    QFETCH(int, mode);
    QFETCH(int, ignitionPulse);
    QFETCH(int, slot);
    QFETCH(QString, text);

    MainWindowFixture f({}, false);
    // Two test modes in the group VlfTest, so that the group stays chosen.
    f.identify({16, 21});
    MainWindow *window = f.window();
    // A message of an earlier state that the new one must replace.
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    // 1023 & ~1 is 1022, which opens element 0 alone and puts an interlock message into slot 3.
    f.dm().setSafetyCircuitState(1023 & ~1);
    TestControl::runPending();
    window->safetyCircuitChanged();
    // Makes sure that the old message is really up. Otherwise the rows that expect an empty bar
    // would prove nothing.
    QCOMPARE(window->topBar()->shownCategory(), 3);

    // Ignition pulse, test-boost state, circuit and mode are all in place before the window is
    // asked to compose its text, so no half-updated mixture is judged.
    stTestBoostInfo info;
    info.ignitionPulseType = ignitionPulse;
    f.dm().testBoost()->setTestBoostInfo(info);
    stTBState tb;
    tb.state = tbState;
    tb.inputBits = tbInputs;
    f.dm().testBoost()->setTestBoostState(tb, true);
    f.dm().setSafetyCircuitState(elements);
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    TestControl::runPending();
    // The mode must have been accepted as given. A refused change would leave another mode and
    // could produce the expected text, or its absence, by chance.
    QCOMPARE(int(f.dm().getOperatingMode()), mode);

    // The slot is called directly, so the text is composed from the final state whatever was
    // signalled on the way.
    window->safetyCircuitChanged();
    QCOMPARE(topBarText(window), text);
    if (slot != 0)
        QCOMPARE(window->topBar()->shownCategory(), slot);
}

void tst_MainWindowStatus::testBoostChangeRefreshesNameAndMessages()
{
    MainWindowFixture f({}, false);
    // As the HV-unit link reports the unit.
    f.dm().setHVIdentification(TestControl::identification({16}));
    TestControl::runPending();
    MainWindow *window = f.window();
    f.dm().setSafetyCircuitState(1023);

    // A test boost that is connected but not complete: 5 is 101 in binary, so the middle input is
    // missing.
    stTBState present;
    present.state = stTBState::Present;
    present.inputBits = 5;
    f.dm().testBoost()->setTestBoostState(present, true);
    // A mode has to be chosen, because the bar stays empty without one, as the row "no mode" of
    // safetyMessages shows.
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    QCOMPARE(f.dm().getOperatingMode(), OperatingModes::OM_VlfRect);
    // Takes the old state and the new one. The call refreshes both the device name, which gains
    // the booster in brackets, and the messages.
    window->TestBoostStateChanged(stTBState(), present);
    QCOMPARE(window->deviceNameLabel()->text(), QStringLiteral("VLF40 (VLF Booster)"));
    QCOMPARE(topBarText(window),
             QStringLiteral("SafetyCircuit/TestboostNotReady SafetyCircuit/HVConnector"));

    // With 7 all three inputs are present. Both messages were due to the test boost, so the bar
    // must now be empty.
    stTBState ready;
    ready.state = stTBState::Ready;
    ready.inputBits = 7;
    f.dm().testBoost()->setTestBoostState(ready, true);
    window->TestBoostStateChanged(present, ready);
    QCOMPARE(topBarText(window), QString());

    // A default-constructed state stands for no test boost, and the name loses its addition again.
    f.dm().testBoost()->setTestBoostState(stTBState(), true);
    window->TestBoostStateChanged(ready, stTBState());
    QCOMPARE(window->deviceNameLabel()->text(), QStringLiteral("VLF40"));
}

void tst_MainWindowStatus::lostLink()
{
    MainWindowFixture f({}, false);
    f.identify({16});
    f.loadMenus();
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    const QString modePath = OperatingModes::instance()->getFullPath(OperatingModes::OM_VlfRect);
    // Checks first that the mode's menu exists, so that its absence after the loss of the link
    // means it was removed.
    QVERIFY(f.dial()->findMenu(modePath));

    // The comparison is cut down to the bar's area; a change elsewhere in the window cannot end
    // the wait below.
    const QRect bar = window->topBar()->geometry();
    const QImage before = GuiTestSupport::screenOf(window).copy(bar);

    window->communicationDown(true);
    // The bar shows the message (slot 1 colours and text): the grab changes.
    QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::screenOf(window).copy(bar) != before, 10000);
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    GuiTestSupport::screenOf(window).save(QStringLiteral(SCREENS_DIR "/link-lost.png"));
    QVERIFY(!window->deviceNameLabel()->isVisible());
    QCOMPARE(window->topBar()->shownCategory(), 1);
    QCOMPARE(topBarText(window), QStringLiteral("ErrorMessages/ComErrorHVUnit"));
    // Without a unit no test can be chosen, so the menu of the mode is gone from the dial and not
    // merely covered.
    QVERIFY(!f.dial()->findMenu(modePath));

    // When the link is back, the name returns and the message goes. The menus are not looked at
    // here.
    window->communicationDown(false);
    QVERIFY(window->deviceNameLabel()->isVisible());
    QCOMPARE(topBarText(window), QString());
}

// Under remote control the notice covers the chart row, which is the
// client's then; the top bar, the phases, the knob's ring and the voltage
// display stay in view, and the display follows the cable: the live value
// while HV is on, the warning from HV off until a reading shows the cable
// discharged. The panel's keys do nothing while the client holds control.
void tst_MainWindowStatus::remoteOverlay()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    window->move(0, 0);
    QVERIFY(GuiTestSupport::showAndExpose(window));
    QVERIFY(!window->remoteControlLabel());
    // After the window is shown, the focus is on the widget that takes the panel's keys. It is
    // remembered now because remote control takes the keys away from it.
    QWidget *knob = QApplication::focusWidget();
    QVERIFY(knob);
    KeyCounter keys;
    // The filter sits on this widget only, so keys that are sent elsewhere or held back do not
    // count. Qt drops the filter when the counter is destroyed at the end of the test.
    knob->installEventFilter(&keys);
    // What the screen shows, once it has painted what changed since `before`.
    const auto painted = [window](const QImage &before) {
        QImage now;
        // The lambda grabs a picture on each poll and keeps the last one, so the picture returned
        // is the one that differed. After a timeout the result is a null image, which callers
        // detect with isNull().
        return QTest::qWaitFor([&] { return (now = GuiTestSupport::screenOf(window)) != before; })
                       ? now
                       : QImage();
    };
    const QImage local = GuiTestSupport::screenOf(window);

    window->remoteControlled(true);
    // A guarded pointer, because the label is deleted while the test still refers to it. It turns
    // null then, which the checks further down rely on.
    QPointer<QLabel> first = window->remoteControlLabel();
    QVERIFY(first);
    QVERIFY(window->isRemoteControlled());
    QCOMPARE(first->text(), QStringLiteral("InfoMessages/ApplicationRemoteControlled\n"
                                           "InfoMessages/PanelHeldHvOffActs"));
    QCOMPARE(first->alignment(), Qt::AlignCenter);
    QTRY_VERIFY(first->isVisible());
    // Widgets may sit in different parents, so their rectangles are converted to window
    // coordinates before they are compared.
    const auto inWindow = [window](const QWidget *widget) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    };
    const QRect notice = inWindow(first);
    QVERIFY(notice.contains(inWindow(window->chartLabel())));
    const QList<QWidget *> inView = {window->topBar(), window->phaseState(), window->jogDial(),
                                     window->residVoltage()};
    for (QWidget *widget : inView) {
        QVERIFY(widget->isVisible());
        // The class name is added to the failure text; otherwise a failure would not tell which of
        // the four widgets is covered.
        QVERIFY2(!notice.intersects(inWindow(widget)), widget->metaObject()->className());
    }
    const QImage noticeShown = painted(local);
    QVERIFY(!noticeShown.isNull());
    // The keys go to whichever widget has the focus now, as real ones would. None of them may
    // arrive at the knob.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(keys.count, 0);

    // A remote test: the live value, then the residual voltage with its
    // warning until the cable reads discharged.
    ResidVoltage *display = window->residVoltage();
    // Takes the old state and the new one. Entering TestRunning is what makes the display show the
    // live value.
    window->appStateChanged(eAppState::TestReadyToRun, eAppState::TestRunning);
    stMeasurementValues sample;
    // The display takes a thousandth of the sample: 20000000 is shown as 20000.
    sample.voltage = 20000000;
    window->updateMeasurementValues(sample);
    QCOMPARE(display->voltage(), 20000);
    QVERIFY(display->isValueShown());
    QVERIFY(!display->isBlinking());
    const QImage running = painted(noticeShown);
    QVERIFY(!running.isNull());
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    running.save(QStringLiteral(SCREENS_DIR "/remote-controlled.png"));
    window->appStateChanged(eAppState::TestRunning, eAppState::TestSoftStop);
    window->appStateChanged(eAppState::TestSoftStop, eAppState::TestFinalizing);
    window->appStateChanged(eAppState::TestFinalizing, eAppState::TransferringToHistory);
    // The readings are in millivolts and shown in volts, 9800 and then 100. At exactly 100000 the
    // warning still stands; the 99000 below it is the first reading that counts as discharged.
    for (long mV : {9800000L, 100000L}) {
        window->cableVoltageMeasured(mV);
        QCOMPARE(display->voltage(), int(mV / 1000));
        QCOMPARE(display->pictureName(), QStringLiteral("HV_Alert.png"));
        QVERIFY(display->isBlinking());
    }
    painted(running).save(QStringLiteral(SCREENS_DIR "/remote-controlled-residual.png"));
    window->cableVoltageMeasured(99000);
    QCOMPARE(display->pictureName(), QStringLiteral("GroundSymbol.png"));
    QVERIFY(!display->isBlinking());
    QVERIFY(first->isVisible());
    // No message reaches the operator meanwhile.
    window->showHistoryErrorDlg(teststore::WriteFailed);
    QVERIFY(errorRows(window).isEmpty());

    // A second notice replaces the first.
    window->remoteControlled(true);
    // Asking for remote control twice must leave one label: a new one exists, and the guarded
    // pointer shows that the old one was deleted and not just hidden.
    QVERIFY(window->remoteControlLabel());
    QVERIFY(window->remoteControlLabel() != first.data());
    QVERIFY(!first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(keys.count, 0);

    // Guarded again, so that the end of remote control can be shown to delete the label as well.
    QPointer<QLabel> second = window->remoteControlLabel();
    window->remoteControlled(false);
    QVERIFY(!window->remoteControlLabel());
    QVERIFY(!second);
    QVERIFY(!window->isRemoteControlled());
    // The knob is the operator's again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QVERIFY(keys.count > 0);
}

void tst_MainWindowStatus::deviceName()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    stHVIdentification id = TestControl::identification({16});
    // A type field that fills all its 20 characters and is not terminated:
    // the text ends with the field.
    std::memset(id.typeName, 'X', sizeof id.typeName);
    // Copies 11 characters without the closing zero. The 20 characters then hold two blanks, "VLF
    // 62 kV" and nine X; the label drops the blanks and ends after the last X.
    std::memcpy(id.typeName, "  VLF 62 kV", 11);
    f.dm().setHVIdentification(id);
    TestControl::runPending();

    // The states do not differ. The call only serves to make the window compose the device name
    // again.
    window->TestBoostStateChanged(stTBState(), stTBState());
    QCOMPARE(window->deviceNameLabel()->text(), QStringLiteral("VLF 62 kVXXXXXXXXX"));
}

void tst_MainWindowStatus::hardwareInfo()
{
    MainWindowFixture f({}, false);
    // As the HV-unit link reports the unit.
    stHVIdentification id = TestControl::identification({16});
    id.hwVersionMajor = 3;
    id.hwVersionMinor = 12;
    f.dm().setHVIdentification(id);
    TestControl::runPending();
    MainWindow *window = f.window();
    f.dm().getSystemInfoVLF()->setItemNumber(QStringLiteral("1001234"));
    // Reads the dialog's rows as text. Each check below fills a fresh dialog, so rows of an
    // earlier state cannot remain.
    const auto rowsOf = [](HardwareInfoDlg &dialog) {
        QStringList rows;
        VanuListView *list = dialog.listView();
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    };

    {
        HardwareInfoDlg dialog(window);
        window->fillHardwareInfo(&dialog);
        const QStringList rows = rowsOf(dialog);
        QVERIFY(rows.contains(QStringLiteral("SystemInfo/ItemNumber: 1001234")));
        QVERIFY(rows.contains(QStringLiteral("SystemInfo/VoltagePeakMax: 14.1 kV")));
        // Without a test boost there is one row that says so, and rows such as its serial number
        // are left out instead of being shown empty.
        QVERIFY(rows.contains(QStringLiteral("Testboost/TBId: Testboost/NotConnected")));
        QVERIFY(!rows.join(QLatin1Char('\n')).contains(QStringLiteral("TBSerialNr")));
        // The remote-control row appears only while the data model holds a status text, which is
        // empty here.
        QVERIFY(!rows.join(QLatin1Char('\n')).contains(QStringLiteral("RemoteControl")));
        QCOMPARE(dialog.size(), QSize(640, 480));
    }
    {
        // The board's identity is shown only where the board can give it.
        HardwareInfoDlg board(window);
        window->fillHardwareInfo(&board);
        QVERIFY(!rowsOf(board)
                         .join(QLatin1Char('\n'))
                         .contains(QStringLiteral("Not available in demo!")));
        window->setCapabilities(PlatformCapabilities::demonstration());
        HardwareInfoDlg demo(window);
        window->fillHardwareInfo(&demo);
        // The capabilities are put back before the check, so the dialogs that follow describe the
        // board again.
        window->setCapabilities(PlatformCapabilities::board());
        QVERIFY(rowsOf(demo).contains(
                QStringLiteral("SystemInfo/SerialNumber: Not available in demo!")));
    }
    {
        // Remote control that could not start says why.
        f.dm().setRemoteControlStatus(QStringLiteral("remote control is off"));
        HardwareInfoDlg dialog(window);
        window->fillHardwareInfo(&dialog);
        QVERIFY(rowsOf(dialog).contains(
                QStringLiteral("SystemInfo/RemoteControl: remote control is off")));
        // An empty text takes the row away again; the last part of the test compares the end of
        // the list exactly.
        f.dm().setRemoteControlStatus(QString());
    }

    stTestBoostInfo info;
    info.id = QStringLiteral("12345678901");
    info.serialNumber = QStringLiteral("00000000042");
    // Day and month differ on purpose: 4 March 2021 must read 04.03.2021, so swapped fields would
    // show.
    info.productionDate = QDateTime(QDate(2021, 3, 4), QTime(5, 6));
    info.maintenanceDate = QDateTime(QDate(2024, 11, 12), QTime(13, 14));
    info.ignitionPulseType = 1;
    f.dm().testBoost()->setTestBoostInfo(info);
    stTBState ready;
    ready.state = stTBState::Ready;
    ready.inputBits = 7;
    f.dm().testBoost()->setTestBoostState(ready, true);
    HardwareInfoDlg dialog(window);
    window->fillHardwareInfo(&dialog);
    const QStringList rows = rowsOf(dialog);
    const QStringList expected = {
            "SystemInfo/ItemNumber: 1001234",
            "SystemInfo/HWVersion: 3.12",
            "SystemInfo/VoltagePeakMax: 14.1 kV",
            "Testboost/TBId: 12345678901",
            "Testboost/TBSerialNr: 00000000042",
            "Testboost/TBProductionDate: 04.03.2021 05:06",
            "Testboost/TBMaintenanceDate: 12.11.2024 13:14",
            "Testboost/TBIgnitionPulse: 1",
    };
    // Checked first, because a shorter list would give mid() a negative start below.
    QVERIFY(rows.size() >= expected.size());
    // Only the last eight rows are compared, in order. Rows above them may exist and are not
    // judged.
    QCOMPARE(rows.mid(rows.size() - expected.size()), expected);
}

void tst_MainWindowStatus::hvUnitErrorMessage()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QSignalSpy finished(window, &MainWindow::testFinished);
    // Builds the expected text from the same test data instead of writing it out, so a reworded
    // message does not break the test.
    stTestErrorInfo info;
    info.result = 25;
    info.operatingMode = 60;
    const QString text = TestData::testErrorMessage(info, true);
    QVERIFY(!text.isEmpty());

    // The whole text is the key of context "HVUnitError".
    window->showHVUnitErrorDlg(25);
    QCOMPARE(errorRows(window), QStringList {QStringLiteral("HVUnitError/") + text});
    // Showing the message does not end the test run by itself; that waits for the operator's
    // acknowledgement.
    QVERIFY(finished.isEmpty());

    QVERIFY(acknowledge(window, text));
    QCOMPARE(finished.size(), 1);
    QVERIFY(errorRows(window).isEmpty());

    // Remote-controlled: no message, the error ends at once.
    window->remoteControlled(true);
    window->showHVUnitErrorDlg(25);
    // The count goes from one to two without an acknowledgement. Nobody at the panel could give
    // one, so waiting for it would block the run.
    QCOMPARE(finished.size(), 2);
    QVERIFY(errorRows(window).isEmpty());
}

void tst_MainWindowStatus::hvUnitErrorReplacedWhileOpen()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QSignalSpy finished(window, &MainWindow::testFinished);
    stTestErrorInfo first;
    first.result = 25;
    first.operatingMode = 60;
    stTestErrorInfo second = first;
    second.result = 24;

    window->showHVUnitErrorDlg(first.result);
    window->showHVUnitErrorDlg(second.result);
    // The second error does not remove the first from the list; both wait for the operator.
    QCOMPARE(errorRows(window).size(), 2);
    // The replaced message ends nothing: the newer one is still open.
    QVERIFY(acknowledge(window, TestData::testErrorMessage(first, true)));
    // Only the newest message carries the end of the test. If the older one did too, the run would
    // end while an error is still unread, and later a second time.
    QCOMPARE(finished.size(), 0);
    QVERIFY(acknowledge(window, TestData::testErrorMessage(second, true)));
    QCOMPARE(finished.size(), 1);
}

// A test lost to the history is shown with its cause. The record keeper
// wrote the loss to the message log: the notice writes no second line.
void tst_MainWindowStatus::historyError()
{
    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    // The capture is shared by the whole process, so lines from earlier tests are dropped before
    // the absence of new ones is checked.
    LogCapture::instance().clear();
    window->showHistoryErrorDlg(teststore::StoreFull);
    QCOMPARE(errorRows(window),
             QStringList {QStringLiteral("ErrorMessages/TestNotStoredCardFull")});
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("ErrorMsgDialog")), QStringList());

    // An outcome that lost nothing shows nothing.
    window->showHistoryErrorDlg(teststore::Stored);
    window->showHistoryErrorDlg(teststore::NothingMeasured);
    QCOMPARE(errorRows(window).size(), 1);
}

// Switching remote control from the network on in the configuration editor
// is answered with a plain warning; switching it off, or another value, is not.
void tst_MainWindowStatus::networkControlSwitchedOnIsWarned()
{
    const QString path = QStringLiteral("/Settings/NRPNetworkControl");
    MainWindowFixture f({{path, false}}, false);
    MainWindow *window = f.window();
    // The signal alone is not enough for a warning: the setting is still false here, so nothing
    // may appear.
    emit f.model->configChanged(QStringLiteral("NRPNetworkControl"));
    QCOMPARE(errorRows(window), QStringList());

    // The new value is stored before the signal is sent, because the signal carries only the name
    // and the window has to look the value up.
    f.config.put(path, true);
    // The switch is already on, but another setting was reported. Only the matching name may bring
    // the warning.
    emit f.model->configChanged(QStringLiteral("NRPClosePanicLevel"));
    QCOMPARE(errorRows(window), QStringList());
    emit f.model->configChanged(QStringLiteral("NRPNetworkControl"));
    const QStringList rows = errorRows(window);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().contains(QStringLiteral("SystemInfo/NetworkControlOn")));
}

// With the control key lost the switch opens nothing: the operator is told
// that the device stays closed, not warned of an opening.
void tst_MainWindowStatus::networkControlWithLostKeyIsExplained()
{
    const QString path = QStringLiteral("/Settings/NRPNetworkControl");
    // Both settings are in place before the window exists, so the switch already counts as on when
    // the signal arrives.
    MainWindowFixture f(
            {{path, true}, {QStringLiteral("/Settings/NRPControlKey"), QStringLiteral("***")}},
            false);
    MainWindow *window = f.window();
    emit f.model->configChanged(QStringLiteral("NRPNetworkControl"));
    const QStringList rows = errorRows(window);
    // Exactly one row: the explanation takes the place of the warning and does not come on top of
    // it.
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().contains(QStringLiteral("SystemInfo/NetworkControlKeyLost")));
}

void tst_MainWindowStatus::maintenanceDate_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("declined") << false;
}

void tst_MainWindowStatus::maintenanceDate()
{
    QFETCH(bool, accept);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    QSignalSpy spy(window, &MainWindow::updateTBDate);
    QString question;
    QObject guard;
    // Registered before the action, because handleAction() returns only after the question has
    // been closed. Without a waiting answer the test would hang in the dialog.
    whenModal<InfoMsgDialog>(&guard, [&question, accept](InfoMsgDialog *dialog) {
        question = dialog->text();
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    // One second of margin on both sides, since the date may be cut to whole seconds on its way.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    window->handleAction(servicePath(f) + QStringLiteral("SetTBMaintDate"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QVERIFY(question.startsWith(QStringLiteral("Testboost/ReallySetMaintDate")));
    // After a refusal the date must not be written at all, and there is no recorded call left to
    // inspect.
    if (!accept) {
        QVERIFY(spy.isEmpty());
        return;
    }
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<eExtPortDates>(), eExtPortDates(0));
    const QDateTime written = spy.at(0).at(1).toDateTime();
    QVERIFY(written >= before && written <= after);
    // The question named the date that was written.
    QVERIFY(question.contains(written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
}

void tst_MainWindowStatus::calibrationDialog()
{
    MainWindowFixture f({}, false);
    f.loadMenus();
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    f.dm().setCalibrationMode(true);
    f.dm().setHVUnitParam(HVP_CalibrationGainU, 10123);
    QSignalSpy sent(window, &MainWindow::setHVUnitParamValue);

    // The handler only collects results, and they are checked after the dialog has closed. A
    // failed check inside the lambda would leave only the lambda, with the dialog still open and
    // blocking.
    int width = 0;
    bool exposed = false;
    int grabbedWidth = 0;
    QString gainU;
    bool gainIDash = false;
    QString answered;
    QObject guard;
    whenModal<CalibrationDlg>(&guard, [&](CalibrationDlg *dialog) {
        width = dialog->width();
        exposed = QTest::qWaitForWindowExposed(dialog);
        // Lets the dialog paint before it is grabbed.
        QCoreApplication::processEvents();
        const QImage image = GuiTestSupport::screenOf(dialog);
        grabbedWidth = image.width();
        QDir().mkpath(QStringLiteral(SCREENS_DIR));
        image.save(QStringLiteral(SCREENS_DIR "/calibration-from-window.png"));
        auto *u = qobject_cast<VanuWheelEdit *>(dialog->editor(HVP_CalibrationGainU));
        auto *i = qobject_cast<VanuWheelEdit *>(dialog->editor(HVP_CalibrationGainI));
        gainU = u->valueText(u->value());
        gainIDash = i->showsDash();
        // The unit's answers reach the dialog through the window ...
        emit window->HVUnitParamChanged(HVP_CalibrationGainI, 9990);
        answered = i->showsDash() ? QString() : i->valueText(i->value());
        // ... an edit that changed nothing sends nothing (the shown 1.012
        // is not the unit's 10123) ...
        u->setFocus();
        QTest::keyClick(u, Qt::Key_Return);
        QTest::keyClick(u, Qt::Key_Return);
        // ... and a changed one, confirmed, reaches the window's signal.
        whenModal<InfoMsgDialog>(&guard, [dialog](InfoMsgDialog *question) {
            question->okButton()->click();
            dialog->accept();
        });
        QTest::keyClick(u, Qt::Key_Return);
        // The editor counts in thousandths: 1013 is shown as 1.013 and goes to the unit as 10130.
        u->setValue(1013);
        QTest::keyClick(u, Qt::Key_Return);
    });
    window->handleAction(servicePath(f) + QStringLiteral("CalibrationMode"));

    QCOMPARE(width, 512);
    QVERIFY(exposed);
    QCOMPARE(grabbedWidth, 512);
    // The mode was switched on before the dialog opened, so false shows that it was ended along
    // with the dialog.
    QVERIFY(!f.dm().isCalibrationMode());
    // Only what the unit reported: the gain read, a dash for one not read.
    QCOMPARE(gainU, QStringLiteral("1.012"));
    QVERIFY(gainIDash);
    QCOMPARE(answered, QStringLiteral("0.999"));
    // One call in total, which also proves that the edit without a change sent nothing.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).value<eHVUnitParamType>(), HVP_CalibrationGainU);
    QCOMPARE(sent.at(0).at(1).toULongLong(), quint64(10130));
    // Gone with its close.
    QVERIFY(window->findChildren<CalibrationDlg *>().isEmpty());
}

void tst_MainWindowStatus::calibrationDialogOutlivedByNoWindow()
{
    MainWindowFixture f({}, false);
    // Guarded pointers, since both objects are destroyed inside the call under test and could not
    // be examined through plain ones.
    QPointer<MainWindow> window = f.window();
    QPointer<CalibrationDlg> seen;
    QObject guard;
    // The window goes while the dialog runs (the application shuts down).
    whenModal<CalibrationDlg>(&guard, [&f, &seen](CalibrationDlg *dialog) {
        seen = dialog;
        // The global pointer to the GUI is cleared before the object goes, so that nothing reaches
        // a destroyed GUI through it.
        setGUI(nullptr);
        // Destroys the window, and the dialog with it, while openCalibrationDlg() is still waiting
        // for the dialog to end.
        f.gui.reset();
    });
    // Has to return normally although its own window and dialog are gone, so after the dialog's
    // event loop it must not use either of them.
    window->serviceActions()->openCalibrationDlg();
    QVERIFY(!window);
    QVERIFY(!seen);
}

// The test class is defined in a .cpp and uses Q_OBJECT, so the generated moc source has to be
// included after it.
CORVANE_GUI_TEST_MAIN(tst_MainWindowStatus)
#include "tst_mainwindowstatus.moc"
