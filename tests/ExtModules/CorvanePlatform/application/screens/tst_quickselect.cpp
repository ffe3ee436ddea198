/*
 * Checks that QuickSelectDlg turns an OperatingModes table into a flat menu of groups and leaves,
 * and that the menu reports a choice and opens on the right row. The test bodies build a table
 * with modes(), hand the dialog a plain pointer to it and drive the list with key events. The
 * table is declared before the dialog, so it is destroyed after it and the pointer stays valid.
 * Row numbers in the later tests rest on the six rows that the first test spells out.
 */
#include "GuiTestSupport.h"
#include "QuickSelectDlg.h"
#include "TVanu_ListItem.h"
#include "VanuListView.h"

#include <QSignalSpy>

#include <memory>

namespace {

// VlfRect and VlfWavor under VlfTest under Test, DC directly under Test,
// Surging under Pinpointing.
std::unique_ptr<OperatingModes> modes()
{
    auto table = std::make_unique<OperatingModes>();
    // VlfWavor is enabled before VlfRect, so the order expected later, VlfRect first, cannot come
    // from the order of these calls. No group is enabled here by itself.
    for (int mode : {OperatingModes::OM_VlfWavor, OperatingModes::OM_VlfRect, OperatingModes::OM_DC,
                     OperatingModes::OM_Surging})
        table->setVisible(mode, true);
    return table;
}

// "text/indent/mode" of every row.
QStringList rows(const QuickSelectDlg &dialog)
{
    QStringList result;
    const VanuListView *list = dialog.list();
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        // toInt() gives 0 for a role that was never set, so a row without an indent reads the same
        // as one with indent 0.
        result << QStringLiteral("%1/%2/%3")
                          .arg(item->text())
                          .arg(item->data(TVanu_ListItem::UserValueRole).toInt())
                          .arg(item->data(TVanu_ListItem::SecondValueRole).toInt());
    }
    return result;
}

} // namespace

class tst_QuickSelect : public QObject
{
    Q_OBJECT
private slots:
    void groupsSortedUnderTheirTopLevelEntries();
    void choosingARowAsksForItsMode();
    void opensOnTheModeInForce_data();
    void opensOnTheModeInForce();
    void nullTableEmptiesTheList();
};

void tst_QuickSelect::groupsSortedUnderTheirTopLevelEntries()
{
    auto table = modes();
    QuickSelectDlg dialog(nullptr);
    dialog.setOperatingModes(table.get());
    // "DC/10/18" is the text DC, indent 10 and mode value 18. VlfTest gets no row: its two leaves
    // stand at the same indent as DC and are sorted together with it under Test.
    QCOMPARE(rows(dialog), (QStringList {"Test/0/2", "DC/10/18", "VlfRect/10/16", "VlfWavor/10/21",
                                         "Pinpointing/0/5", "Surging/10/42"}));
    QCOMPARE(dialog.list()->item(1)->icon().availableSizes().value(0), QSize(20, 20));
    QCOMPARE(dialog.title(), QStringLiteral("QuickSelectionMenu"));
}

void tst_QuickSelect::choosingARowAsksForItsMode()
{
    auto table = modes();
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 640, 480);
    QVERIFY(GuiTestSupport::showAndExpose(&window));
    QuickSelectDlg dialog(&window);
    dialog.setOperatingModes(table.get());
    QVERIFY(GuiTestSupport::showAndExpose(&dialog));
    QSignalSpy chosen(&dialog, qOverload<OperatingModes::eOperatingMode>(
                                       &QuickSelectDlg::changeOperatingMode));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::keyClick(dialog.list(), Qt::Key_PageUp);
    QTest::keyClick(dialog.list(), Qt::Key_Down);
    // PageUp and Down each step one row forward, so from row 0 they end on row 2, VlfRect.
    QCOMPARE(dialog.list()->currentRow(), 2);
    QTest::keyClick(dialog.list(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().value<OperatingModes::eOperatingMode>(),
             OperatingModes::OM_VlfRect);
    QVERIFY(!dialog.isVisible());

    // Shown again: the chosen row is current; the side keys close it.
    dialog.list()->setCurrentRow(0);
    QVERIFY(GuiTestSupport::showAndExpose(&dialog));
    QCOMPARE(dialog.list()->currentRow(), 2);
    QTest::keyClick(&dialog, Qt::Key_Left);
    // Left closes the dialog through accepted as well, while chosen stays at 1: acceptance alone
    // does not mean that a mode was picked.
    QCOMPARE(accepted.count(), 2);
    QCOMPARE(chosen.count(), 1);

    // A rebuild starts at row 0 again.
    dialog.languageChanged();
    QCOMPARE(dialog.rememberedRow(), 0);
    QCOMPARE(dialog.list()->currentRow(), 0);
}

void tst_QuickSelect::opensOnTheModeInForce_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("row");
    // Rows count from 0 through Test, DC, VlfRect, VlfWavor, Pinpointing, Surging, groups
    // included, so Surging is 5.
    QTest::newRow("leaf of another group") << int(OperatingModes::OM_Surging) << 5;
    QTest::newRow("leaf below a sub-group") << int(OperatingModes::OM_VlfWavor) << 3;
    QTest::newRow("leaf of the same group") << int(OperatingModes::OM_DC) << 1;
    QTest::newRow("top-level group") << int(OperatingModes::OM_Test) << 0;
    // Not in the list: the row chosen last stays.
    QTest::newRow("unlisted sub-group") << int(OperatingModes::OM_VlfTest) << 2;
    QTest::newRow("no mode") << int(OperatingModes::OM_NoMode) << 2;
}

// The operator picks VlfRect here, then the mode changes another way (the
// dial's menus or the remote side, through the table): the menu opens on the
// mode in force, not on the row picked before.
void tst_QuickSelect::opensOnTheModeInForce()
{
    QFETCH(int, mode);
    QFETCH(int, row);
    auto table = modes();
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 640, 480);
    QVERIFY(GuiTestSupport::showAndExpose(&window));
    QuickSelectDlg dialog(&window);
    dialog.setOperatingModes(table.get());
    QVERIFY(GuiTestSupport::showAndExpose(&dialog));
    QTest::keyClick(dialog.list(), Qt::Key_PageUp);
    QTest::keyClick(dialog.list(), Qt::Key_PageUp);
    QTest::keyClick(dialog.list(), Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.rememberedRow(), 2);

    table->changeOperatingMode(static_cast<OperatingModes::eOperatingMode>(mode));
    // Makes sure the table took the mode. Otherwise the cases that expect the old row 2 would pass
    // without testing anything.
    QCOMPARE(int(table->getOperatingModeRef()), mode);
    QVERIFY(GuiTestSupport::showAndExpose(&dialog));
    QCOMPARE(dialog.list()->currentRow(), row);
}

void tst_QuickSelect::nullTableEmptiesTheList()
{
    auto table = modes();
    QuickSelectDlg dialog(nullptr);
    dialog.setOperatingModes(table.get());
    dialog.setOperatingModes(nullptr);
    QCOMPARE(dialog.list()->count(), 0);
    dialog.languageChanged(); // nothing to rebuild
    QCOMPARE(dialog.list()->count(), 0);
    dialog.setOperatingModes(table.get());
    // Two groups and four leaves: the same table can be set again after null.
    QCOMPARE(dialog.list()->count(), 6);
}

CORVANE_GUI_TEST_MAIN(tst_QuickSelect)
#include "tst_quickselect.moc"
