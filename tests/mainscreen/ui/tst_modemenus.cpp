// The two ways to an operating mode, the wheel and the quick-select list, for
// each kind of HV unit: the modes the unit lists, with and without a test
// boost attached. The expected menus are written out from the mode table
// (names, groups, positions), the visibility rules (a test-boost mode only
// with a test boost, the others only without one unless all modes are
// allowed with it) and the device's extra parents (Decay under Prelocation,
// DAC under VlfTest), not read back from the code.
#include "MainWindowFixture.h"
#include "TanDeltaScreens.h"
#include "ModeMenus.h"
#include "QuickSelectDlg.h"
#include "SegmentArray.h"
#include "TVanu_ListItem.h"
#include "VanuListView.h"

#include <QtTest>

using namespace MainScreenTest;

namespace {

// Every menu the wheel reaches from its root through the mode entries, in the
// order reached, as "path: slot name, slot name"; visible entries only, the
// system menu and the "Back" entries left out.
QStringList wheelMenus(JogDial *dial)
{
    OperatingModes *modes = OperatingModes::instance();
    QStringList menus;
    ModeMenus::walkWheel(dial, [&](const QString &path, SegmentArray *menu) {
        QStringList pending;
        if (!menu) {
            menus << path + QStringLiteral(": (no menu)");
            return pending;
        }
        QStringList entries;
        for (int slot = 0; slot < menu->slotCount(); ++slot) {
            if (menu->isFree(slot) || !menu->isSegmentVisible(slot))
                continue;
            const QString text = menu->segment(slot)->text();
            const QString sub = menu->segment(slot)->subMenu();
            if (text == QLatin1String("Back") || sub.startsWith(QLatin1String("/System/")))
                continue;
            entries << QStringLiteral("%1 %2").arg(slot).arg(text);
            // A mode's pages, or (an entry under a later parent) the mode's
            // own path, lead to no further mode.
            const int mode = modes->findMode(text);
            const bool leaf = mode != OperatingModes::OM_Root && !modes->hasChildren(mode);
            if (!sub.isEmpty() && !sub.endsWith(QLatin1String("/Pre/")) &&
                !(leaf && sub == modes->getFullPath(mode)))
                pending << sub;
        }
        menus << path + QStringLiteral(": ") + entries.join(QLatin1String(", "));
        return pending;
    });
    return menus;
}

// The rows of the quick-select list; a row below its group's first row is
// indented by two spaces.
QStringList quickSelectRows(QuickSelectDlg *dialog)
{
    QStringList rows;
    VanuListView *list = dialog->list();
    for (int row = 0; row < list->count(); ++row) {
        const auto *item = static_cast<TVanu_ListItem *>(list->item(row));
        const bool indented = item->data(TVanu_ListItem::UserValueRole).toInt() > 0;
        rows << (indented ? QStringLiteral("  ") : QString()) + item->text();
    }
    return rows;
}

} // namespace

class tst_ModeMenus : public QObject
{
    Q_OBJECT

private slots:
    void bothWaysFollowTheModeTable_data();
    void bothWaysFollowTheModeTable();
};

void tst_ModeMenus::bothWaysFollowTheModeTable_data()
{
    QTest::addColumn<QList<int>>("supported");
    QTest::addColumn<int>("boost"); // 0 none; 1 attached; 2 attached, all modes allowed with it
    QTest::addColumn<QStringList>("wheel");
    QTest::addColumn<QStringList>("quickSelect");

    // The demonstration unit: every VLF mode, DC, the sheath modes, Decay.
    const QList<int> vlfUnit {16, 17, 18, 19, 20, 21, 22, 23, 32, 44};
    // Prelocation and Pinpointing hold one mode each: the root offers the
    // mode itself, which opens the group's menu.
    QTest::newRow("VLF unit")
            << vlfUnit << 0
            << QStringList {"/: 2 Test, 4 Decay, 5 SheathPinpointing",
                            "/Test/: 1 DC, 2 VlfTest, 3 TanDeltaStepTest, "
                            "5 SheathTest, 6 VWDTest",
                            "/Prelocation/: 2 Decay", "/Pinpointing/: 3 SheathPinpointing",
                            "/Test/VlfTest/: 1 VlfWavor, 2 VlfRect"}
            << QStringList {"Test",      "  DC",        "  SheathTest",       "  TanDeltaStepTest",
                            "  VWDTest", "  VlfRect",   "  VlfWavor",         "Prelocation",
                            "  Decay",   "Pinpointing", "  SheathPinpointing"};
    // With the test boost only its modes remain; Test holds VlfTest alone.
    QTest::newRow("VLF unit, test boost") << vlfUnit << 1
                                          << QStringList {"/: 2 VlfTest", "/Test/: 2 VlfTest",
                                                          "/Test/VlfTest/: 3 VlfCosRect, 4 DAC"}
                                          << QStringList {"Test", "  DAC", "  VlfCosRect"};
    QTest::newRow("VLF unit, test boost, all modes")
            << vlfUnit << 2
            << QStringList {"/: 2 Test, 4 Decay, 5 SheathPinpointing",
                            "/Test/: 1 DC, 2 VlfTest, 3 TanDeltaStepTest, 5 SheathTest, 6 VWDTest",
                            "/Prelocation/: 2 Decay", "/Pinpointing/: 3 SheathPinpointing",
                            "/Test/VlfTest/: 1 VlfWavor, 2 VlfRect, 3 VlfCosRect, 4 DAC"}
            << QStringList {"Test",
                            "  DAC",
                            "  DC",
                            "  SheathTest",
                            "  TanDeltaStepTest",
                            "  VWDTest",
                            "  VlfCosRect",
                            "  VlfRect",
                            "  VlfWavor",
                            "Prelocation",
                            "  Decay",
                            "Pinpointing",
                            "  SheathPinpointing"};
    // A sine unit with tan delta (capability bits 0 and 34: 21, 22 and 23).
    QTest::newRow("sine unit with tan delta")
            << QList<int> {21, 22, 23} << 0
            << QStringList {"/: 2 Test", "/Test/: 2 VlfWavor, 3 TanDeltaStepTest, 6 VWDTest",
                            "/Test/VlfTest/: 1 VlfWavor"}
            << QStringList {"Test", "  TanDeltaStepTest", "  VWDTest", "  VlfWavor"};
    // A DC unit: one mode, offered on the root under its own name.
    QTest::newRow("DC unit") << QList<int> {18} << 0 << QStringList {"/: 2 DC", "/Test/: 1 DC"}
                             << QStringList {"Test", "  DC"};
    // Decay alone: its own entry under Prelocation, once.
    QTest::newRow("Decay unit") << QList<int> {32} << 0
                                << QStringList {"/: 4 Decay", "/Prelocation/: 2 Decay"}
                                << QStringList {"Prelocation", "  Decay"};
}

void tst_ModeMenus::bothWaysFollowTheModeTable()
{
    QFETCH(QList<int>, supported);
    QFETCH(int, boost);
    QFETCH(QStringList, wheel);
    QFETCH(QStringList, quickSelect);

    MainWindowFixture f({}, false);
    MainWindow *window = f.window();
    stHVIdentification id = TestControl::identification({});
    for (int mode : supported)
        id.supportedModes |= quint64(1) << mode;
    f.dm().setHVIdentification(id);
    f.dm().testBoost()->setAllModesWithTestBoost(boost == 2 ? 1 : 0);
    if (boost > 0) {
        stTBState present;
        present.state = stTBState::Present;
        f.dm().testBoost()->setTestBoostState(present, true);
    }
    TestControl::runPending();

    // Built as the window builds them whenever the link comes up or a test
    // boost comes or goes: a second build gives the same menus.
    for (int build = 1; build <= 2; ++build) {
        window->tanDeltaScreens()->rebuildDeviceMenus();
        QCOMPARE(wheelMenus(f.dial()), wheel);
        QCOMPARE(quickSelectRows(window->quickSelectDlg()), quickSelect);
    }
}

CORVANE_GUI_TEST_MAIN(tst_ModeMenus)
#include "tst_modemenus.moc"
