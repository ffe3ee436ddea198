/*
 * Checks the list and table widgets of the GUI in three ways: by reading item data, by sending
 * keys and looking at the current row, and by reading pixels from a shown window. The pixel tests
 * place the widget on a Window of known colour, so whatever differs from that colour was drawn by
 * the widget. Row rectangles come in viewport coordinates and have to be mapped to the window
 * before a pixel is read. An item built with a list as its parent adds itself to that list.
 */
#include "GuiTestSupport.h"
#include "TVanu_ListItem.h"
#include "VanuFocusDelegate.h"
#include "VanuImage.h"
#include "VanuListView.h"
#include "VanuTableView.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

// Must differ from the white highlight, the blue icon, the red lines and the text colour, since
// the pixel checks tell these apart by comparing with it.
const QColor kParent(0xFF, 0xFF, 0x80);

// The background for the pixel tests; its colour shows through where a list on it draws nothing.
class Window : public QWidget
{
public:
    Window()
    {
        setFixedSize(400, 300);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kParent);
        setPalette(pal);
    }
};

// QImage counts images of different formats as unequal even when their pixels match, so both sides
// of a comparison are brought to the same format.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Leftmost x in the row whose pixel differs from the background.
int firstInk(const QImage &image, const QRect &row)
{
    // Goes column by column, so the first hit is the leftmost one, whatever its height in the row.
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (QColor(image.pixel(x, y)) != kParent)
                return x;
        }
    }
    // A row without ink gives -1, which fails the caller's check against a start of 0 or more.
    return -1;
}

} // namespace

class tst_VanuListView : public QObject
{
    Q_OBJECT

private slots:
    void itemRoles()
    {
        // The third argument comes back as the user value. The type is 1000 when none is given,
        // and the second value is -1 until it is set.
        TVanu_ListItem item("Language", nullptr, 7);
        QCOMPARE(item.data(Qt::DisplayRole).toString(), QStringLiteral("Language"));
        QCOMPARE(item.data(TVanu_ListItem::UserValueRole).toInt(), 7);
        QCOMPARE(item.data(TVanu_ListItem::TypeRole).toInt(), 1000);
        QCOMPARE(item.data(TVanu_ListItem::SecondValueRole).toInt(), -1);
        item.setSecondValue(3);
        QCOMPARE(item.data(TVanu_ListItem::SecondValueRole).toInt(), 3);
        // The background colour is stored but not reported.
        QVERIFY(!item.data(Qt::BackgroundRole).isValid());
        QVERIFY(!item.data(Qt::ToolTipRole).isValid());
        QVERIFY(!item.data(32).isValid());
    }

    void presetKinds_data()
    {
        // Kinds 1004 to 1006 bring a text and a picture, 1001 a text only. Kinds without a preset
        // still make an item, with an empty text and a null icon.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("picture");
        QTest::newRow("separator") << 1001 << "---------------"
                                   << "";
        QTest::newRow("1002") << 1002 << ""
                              << "";
        QTest::newRow("1003") << 1003 << ""
                              << "";
        QTest::newRow("Cancel") << 1004 << "Cancel"
                                << "abort.png";
        QTest::newRow("Return") << 1005 << "Return"
                                << "return.png";
        QTest::newRow("Exit") << 1006 << "Exit"
                              << "Yes.png";
        QTest::newRow("no preset") << 1099 << ""
                                   << "";
        // The kind is kept as given, although Qt reserves types below 1000 for itself.
        QTest::newRow("below user types") << 5 << ""
                                          << "";
    }
    void presetKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, picture);
        Window window;
        VanuListView list(&window, 1);
        auto *item = new TVanu_ListItem(kind, &list, 0);
        QCOMPARE(list.count(), 1);
        QCOMPARE(item->data(TVanu_ListItem::TypeRole).toInt(), kind);
        QCOMPARE(item->text(), text);
        const QIcon icon = item->data(Qt::DecorationRole).value<QIcon>();
        if (picture.isEmpty()) {
            QVERIFY(icon.isNull());
        } else {
            const VanuImage expected(picture, 1, true);
            // The icon is asked for at the expected picture's own size, because a smaller request
            // would scale it and change the pixels.
            QCOMPARE(argb(icon.pixmap(expected.size()).toImage()), argb(expected));
        }
    }

    void domItem()
    {
        QDomDocument document;
        document.setContent(QStringLiteral("<General><SystemName>x</SystemName></General>"));
        VanuDomListItem item("SystemName");
        // An item made from a text has no node until setNode(), and its user value is 0.
        QVERIFY(item.node().isNull());
        QCOMPARE(item.data(TVanu_ListItem::UserValueRole).toInt(), 0);
        item.setNode(document.documentElement().firstChild());
        QCOMPARE(item.node().nodeName(), QStringLiteral("SystemName"));
        // Built from a number, the item takes the same preset as a TVanu_ListItem of that kind.
        QCOMPARE(VanuDomListItem(1004).text(), QStringLiteral("Cancel"));
    }

    void removeItem()
    {
        Window window;
        VanuListView list(&window, 0);
        VanuListView other(&window, 0);
        auto *a = new TVanu_ListItem("a", &list, 0);
        auto *b = new TVanu_ListItem("b", &other, 0);
        QVERIFY(!list.removeItem(nullptr));
        // An item that belongs to another list is refused and stays where it is, so that list
        // still deletes it.
        QVERIFY(!list.removeItem(b));
        QCOMPARE(other.count(), 1);
        QVERIFY(list.removeItem(a));
        QCOMPARE(list.count(), 0);
        delete a; // handed back to the caller
    }

    // Rows: "title" (not selectable), one, two, three.
    void knobKeys_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // The knob's forward step (PageUp) is the next row, as everywhere.
        QTest::newRow("PageUp: row below") << false << 1 << int(Qt::Key_PageUp) << 2;
        QTest::newRow("Up: row above") << false << 3 << int(Qt::Key_Up) << 2;
        QTest::newRow("PageDown: row above") << false << 2 << int(Qt::Key_PageDown) << 1;
        QTest::newRow("Down at bottom stays") << false << 3 << int(Qt::Key_Down) << 3;
        QTest::newRow("PageUp at bottom stays") << false << 3 << int(Qt::Key_PageUp) << 3;
        // The row after 3 would be 0, but the title there is not selectable, so the search goes on
        // to row 1.
        QTest::newRow("wrap forward to first selectable") << true << 3 << int(Qt::Key_PageUp) << 1;
        // Going back from row 0 wraps to the last row, 3.
        QTest::newRow("wrap back to last") << true << 0 << int(Qt::Key_PageDown) << 3;
    }
    void knobKeys()
    {
        QFETCH(bool, wrap);
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        Window window;
        VanuListView list(&window, 0);
        auto *title = new TVanu_ListItem("title", &list, 0);
        // Only the selectable flag is cleared. The title can still be made the current row, which
        // the case starting on row 0 needs.
        title->setFlags(title->flags() & ~Qt::ItemIsSelectable);
        for (const char *text : {"one", "two", "three"})
            new TVanu_ListItem(text, &list, 0);
        list.setWrapAround(wrap);
        list.setCurrentRow(start);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&list, &press);
        // The key counts as used even when the row stays at an end, so it does not travel on to
        // the parent widget.
        QVERIFY(press.isAccepted());
        QCOMPARE(list.currentRow(), expected);
    }

    // With no selectable row the search for a wrap target has to end without a result, and the
    // current row stays.
    void wrapWithoutSelectableRows()
    {
        Window window;
        VanuListView list(&window, 0);
        for (const char *text : {"a", "b"}) {
            auto *item = new TVanu_ListItem(text, &list, 0);
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        }
        list.setWrapAround(true);
        list.setCurrentRow(1);
        QTest::keyClick(&list, Qt::Key_PageUp);
        QCOMPARE(list.currentRow(), 1);
        // A plain step to a neighbouring row does not ask whether it is selectable: 1 goes to 0.
        // Only the wrap from row 0 finds no target.
        QTest::keyClick(&list, Qt::Key_PageDown);
        QCOMPARE(list.currentRow(), 0);
        QTest::keyClick(&list, Qt::Key_PageDown);
        QCOMPARE(list.currentRow(), 0);
    }

    void pushActivates()
    {
        Window window;
        VanuListView list(&window, 0);
        for (const char *text : {"one", "two"})
            new TVanu_ListItem(text, &list, 0);
        list.setCurrentRow(1);
        QSignalSpy activated(&list, &QAbstractItemView::activated);
        // Return and Enter both count as a push and give one activated() each.
        QTest::keyClick(&list, Qt::Key_Return);
        QTest::keyClick(&list, Qt::Key_Enter);
        QCOMPARE(activated.count(), 2);
        // The signal's argument is the index of the row that was current at the push.
        QCOMPARE(activated.first().first().toModelIndex().row(), 1);
        // A held knob activates nothing; keys the list does not use go on.
        GuiTestSupport::sendAutoRepeat(&list);
        QCOMPARE(activated.count(), 2);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&list, &escape);
        QVERIFY(!escape.isAccepted());
        QCOMPARE(list.currentRow(), 1);
    }

    // The focused current row shows a white rounded highlight; others keep
    // the parent's colour.
    void highlightOnScreen()
    {
        Window window;
        auto *list = new VanuListView(&window, 0);
        list->setGeometry(0, 0, 400, 300);
        for (const char *text : {"one", "two", "three"})
            new TVanu_ListItem(text, list, 0);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        list->setFocus();
        list->setCurrentRow(1);
        QTRY_VERIFY(list->hasFocus());
        // The new current row is painted by a later event, so events are handled before the screen
        // is read.
        QCoreApplication::processEvents();
        const QImage screen = GuiTestSupport::screenOf(&window);
        const QRect selected = list->visualItemRect(list->item(1));
        const QRect other = list->visualItemRect(list->item(0));
        // visualItemRect() is relative to the viewport; this offset turns its points into points
        // of the window picture.
        const QPoint offset = list->viewport()->mapTo(&window, QPoint(0, 0));
        // Ten pixels in from the right edge, at half height, the point is clear of the short text
        // on the left and of the outline.
        QCOMPARE(
                QColor(screen.pixel(offset + QPoint(selected.right() - 10, selected.center().y()))),
                QColor(Qt::white));
        QCOMPARE(QColor(screen.pixel(offset + QPoint(other.right() - 10, other.center().y()))),
                 kParent);
        // Black outline at the row's left edge (inset by one pixel).
        const QRgb edge = screen.pixel(offset + QPoint(selected.left() + 1, selected.center().y()));
        // A limit instead of exact black also accepts an outline whose edge is blended with its
        // surroundings.
        QVERIFY(qRed(edge) < 128);
    }

    // The text starts at the indent (mode 0) or 50 pixels further (mode 1).
    void textIndent_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("indent");
        QTest::newRow("mode 0, indent 10") << 0 << 10;
        QTest::newRow("mode 1, indent 10") << 1 << 10;
        QTest::newRow("mode 0, no indent") << 0 << 0;
    }
    void textIndent()
    {
        QFETCH(int, mode);
        QFETCH(int, indent);
        Window window;
        auto *list = new VanuListView(&window, mode);
        list->setGeometry(0, 0, 400, 300);
        new TVanu_ListItem("HHH", list, indent); // no icon: the ink is the text
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        const QImage screen = GuiTestSupport::screenOf(&window);
        const QRect row = list->visualItemRect(list->item(0))
                                  .translated(list->viewport()->mapTo(&window, QPoint(0, 0)));
        const int ink = firstInk(screen, row);
        // For example, mode 1 with indent 10 starts at 10 + 50 = 60.
        const int start = indent + 50 * mode;
        // The ink may begin up to 4 pixels after the start, because a letter leaves a small gap on
        // its left.
        QVERIFY2(ink >= start && ink <= start + 4, qPrintable(QString::number(ink)));
    }

    // Mode 2: the row's icon at both sides, the text centred between them.
    void iconsAtBothSides()
    {
        Window window;
        auto *list = new VanuListView(&window, 2);
        list->setGeometry(0, 0, 400, 300);
        auto *item = new TVanu_ListItem("ab", list, 0);
        QPixmap blue(20, 20);
        blue.fill(Qt::blue);
        item->setIcon(QIcon(blue));
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        const QImage screen = GuiTestSupport::screenOf(&window);
        const QRect row = list->visualItemRect(item).translated(
                list->viewport()->mapTo(&window, QPoint(0, 0)));
        const int y = row.center().y();
        // The icon is 20 pixels wide and sits 5 pixels from the edge, so its middle is 5 + 10
        // pixels in; the right side mirrors this.
        QCOMPARE(QColor(screen.pixel(row.left() + 5 + 10, y)), QColor(Qt::blue));
        QCOMPARE(QColor(screen.pixel(row.right() - 5 - 10, y)), QColor(Qt::blue));
        // Forty pixels in, the left icon has ended, so the background shows again.
        QCOMPARE(QColor(screen.pixel(row.left() + 40, y)), kParent);
        // The text's ink sits around the middle of the row.
        int left = row.right();
        int right = row.left();
        // Leaving out 30 pixels on each side skips the icons, which end after 5 + 20 = 25.
        for (int x = row.left() + 30; x < row.right() - 30; ++x) {
            for (int dy = row.top(); dy <= row.bottom(); ++dy) {
                if (QColor(screen.pixel(x, dy)) != kParent) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        QVERIFY(left < right);
        QVERIFY(qAbs((left + right) / 2 - row.center().x()) <= 4);
    }

    void tableKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("accepted");
        // In the table Left and Right do the same as PageDown and PageUp, and the ends do not
        // wrap.
        QTest::newRow("PageDown on the first row stays") << 0 << int(Qt::Key_PageDown) << 0 << true;
        QTest::newRow("PageDown: previous") << 2 << int(Qt::Key_PageDown) << 1 << true;
        QTest::newRow("Left: previous") << 1 << int(Qt::Key_Left) << 0 << true;
        QTest::newRow("PageUp: next") << 0 << int(Qt::Key_PageUp) << 1 << true;
        QTest::newRow("Right: next") << 1 << int(Qt::Key_Right) << 2 << true;
        QTest::newRow("PageUp at the end stays") << 2 << int(Qt::Key_PageUp) << 2 << true;
        // Up and Down are left unaccepted, so they go on to the parent and the row does not
        // change.
        QTest::newRow("Up ignored") << 1 << int(Qt::Key_Up) << 1 << false;
        QTest::newRow("Down ignored") << 1 << int(Qt::Key_Down) << 1 << false;
    }
    void tableKeys()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(bool, accepted);
        // Declared before the table so that it is destroyed after it; the table does not own its
        // model.
        QStandardItemModel model(3, 2);
        VanuTableView table(nullptr);
        table.setModel(&model);
        table.setCurrentIndex(model.index(start, 0));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&table, &press);
        QCOMPARE(press.isAccepted(), accepted);
        QCOMPARE(table.currentIndex().row(), expected);
        // A step selects the whole row, also when the row stays at an end.
        if (accepted)
            QVERIFY(table.selectionModel()->isRowSelected(expected, QModelIndex()));

        // The spy starts after the step above, so it counts the push alone. The repeated key must
        // not add a second activation.
        QSignalSpy activated(&table, &QAbstractItemView::activated);
        QTest::keyClick(&table, Qt::Key_Return);
        GuiTestSupport::sendAutoRepeat(&table);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toModelIndex().row(), expected);
    }

    // A selected table row shows red lines 2 pixels inside its top and bottom.
    void tableFocusLines()
    {
        Window window;
        QStandardItemModel model(3, 2);
        // Only column 0 gets a text. The pixels are read in the empty column 1, where no letter
        // can lie under the sample point.
        for (int r = 0; r < 3; ++r)
            model.setItem(r, 0, new QStandardItem(QStringLiteral("row %1").arg(r)));
        auto *table = new VanuTableView(&window);
        table->setGeometry(0, 0, 400, 300);
        table->setModel(&model);
        table->setItemDelegate(new VanuFocusDelegate(table));
        table->selectRow(1);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        const QImage screen = GuiTestSupport::screenOf(&window);
        const QPoint offset = table->viewport()->mapTo(&window, QPoint(0, 0));
        const QRect selected = table->visualRect(model.index(1, 1)).translated(offset);
        const QRect other = table->visualRect(model.index(0, 1)).translated(offset);
        const QColor top(screen.pixel(selected.center().x(), selected.top() + 2));
        const QColor bottom(screen.pixel(selected.center().x(), selected.bottom() - 2));
        QCOMPARE(top, QColor(Qt::red));
        QCOMPARE(bottom, QColor(Qt::red));
        // The same spot in a row that is not selected must not be red, or the lines would be drawn
        // everywhere.
        QVERIFY(QColor(screen.pixel(other.center().x(), other.top() + 2)) != QColor(Qt::red));
    }

    void tableDelegateSizes()
    {
        QStandardItemModel model(1, 3);
        model.setItem(0, 0, new QStandardItem("2026-12-14 09:44:00"));
        model.setItem(0, 1, new QStandardItem("3"));
        model.setItem(0, 2, new QStandardItem("Text"));
        VanuTableDelegate delegate(nullptr);
        QStyleOptionViewItem option;
        option.font = QApplication::font();
        const QFontMetrics metrics(option.font);
        const QSize dateTime = delegate.sizeHint(option, model.index(0, 0));
        // Two lines, the longer one's width, both enlarged by a tenth.
        QVERIFY(dateTime.height() >= int(2 * metrics.height() * 1.1) - 1);
        // Date and time are on separate lines, so the cell is narrower than the unbroken text,
        // even when enlarged.
        QVERIFY(dateTime.width() < int(metrics.horizontalAdvance("2026-12-14 09:44:00")));
        // In a model of three columns the "3" in column 1 stands for a category, and the cell
        // takes the size of that icon.
        QCOMPARE(delegate.sizeHint(option, model.index(0, 1)), categoryIcon(3).size());

        // The same "3" in the same column of a two-column model is not sized as a category icon.
        QStandardItemModel twoColumns(1, 2);
        twoColumns.setItem(0, 1, new QStandardItem("3"));
        QVERIFY(delegate.sizeHint(option, twoColumns.index(0, 1)) != categoryIcon(3).size());
    }
};

CORVANE_GUI_TEST_MAIN(tst_VanuListView)
#include "tst_vanulistview.moc"
