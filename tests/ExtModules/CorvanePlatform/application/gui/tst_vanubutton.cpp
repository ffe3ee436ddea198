/*
 * Tests a push button with preset captions and pictures, its own focus frame and its own key
 * handling. Looks are checked from pixels, of the screen for the focus frame and of a grabbed
 * image for the checked fill. Behaviour is checked by sending key events and counting the button's
 * signals. Tests that move the focus use a dialog with two buttons, so a move forward from the
 * first or back from the second has a neighbour to land on.
 */
#include "GuiTestSupport.h"
#include "VanuButton.h"
#include "VanuImage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QSignalSpy>

namespace {

// Leaves some tolerance per channel so that slight blending at the frame's edge still counts as
// red.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// A thin black line drawn antialiased between two pixels: grey, not red.
bool isThinBlack(QRgb left, QRgb right)
{
    // Neighbouring channels may differ by less than 10, which rules out red: (255, 0, 0) differs
    // by 255.
    const auto grey = [](QRgb p) {
        return qAbs(qRed(p) - qGreen(p)) < 10 && qAbs(qGreen(p) - qBlue(p)) < 10;
    };
    // A black line spread evenly over two pixels on white leaves about 128 in both, below 160; two
    // white pixels give 255 and fail.
    return grey(left) && grey(right) && qMin(qRed(left), qRed(right)) < 160;
}

// A dialog with two buttons between two other widgets in the focus chain.
struct Row
{
    // The dialog is parent to the layout and both buttons and deletes them, so the two pointers
    // are valid only as long as the Row. Creation order sets the focus order, first before second.
    Row()
    {
        auto *layout = new QHBoxLayout(&dialog);
        first = new VanuButton(VanuButton::BT_Ok, &dialog);
        second = new VanuButton(VanuButton::BT_Cancel, &dialog);
        first->setFixedSize(150, 50);
        second->setFixedSize(150, 50);
        layout->addWidget(first);
        layout->addWidget(second);
    }
    QDialog dialog;
    VanuButton *first;
    VanuButton *second;
};

} // namespace

class tst_VanuButton : public QObject
{
    Q_OBJECT

private slots:
    // The types are written as plain numbers, so renumbering the presets breaks these rows. 9 and
    // -1 stand for values outside the presets, which must give a button without caption or
    // picture.
    void presets_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("picture");
        QTest::newRow("Ok") << 0 << "Ok"
                            << "Yes.png";
        QTest::newRow("Cancel") << 1 << "Cancel"
                                << "abort.png";
        QTest::newRow("Yes") << 2 << "Yes"
                             << "Yes.png";
        QTest::newRow("No") << 3 << "No"
                            << "No.png";
        QTest::newRow("Close") << 4 << "Close"
                               << "return.png";
        QTest::newRow("Back") << 5 << "Back"
                              << "back.png";
        QTest::newRow("Next") << 6 << "Next"
                              << "next.png";
        QTest::newRow("none") << 9 << ""
                              << "";
        QTest::newRow("negative") << -1 << ""
                                  << "";
    }
    void presets()
    {
        QFETCH(int, type);
        QFETCH(QString, caption);
        QFETCH(QString, picture);
        VanuButton button(type, nullptr);
        QCOMPARE(button.text(), caption);
        const VanuImage expected = picture.isEmpty() ? VanuImage() : VanuImage(picture, 1, true);
        // Both sides are converted to one format because QImage also compares formats: equal
        // pixels in different formats would count as different.
        QCOMPARE(button.icon()
                         .pixmap(expected.size())
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32),
                 expected.convertToFormat(QImage::Format_ARGB32));
        // QDialog presses an auto-default button on Return by itself, which would bypass the
        // button's own key handling.
        QVERIFY(!button.autoDefault());
        // Every button of a kind draws the same icon: Qt caches an icon's
        // drawn sizes under the icon's key, and a fresh icon per button (one
        // per message dialog) would add to that cache for the whole run.
        VanuButton again(type, nullptr);
        QCOMPARE(again.icon().cacheKey(), button.icon().cacheKey());
    }

    void geometry()
    {
        VanuButton button(VanuButton::BT_Ok, nullptr);
        // The odd height pins the rounding: the middle row of 51 is 25, and half the icon height
        // is taken off it by integer division. A 32 pixel icon would start at row 9.
        button.resize(150, 51);
        QCOMPARE(button.iconRect(), QRect(10, 25 - button.iconSize().height() / 2,
                                          button.iconSize().width(), button.iconSize().height()));
        QPushButton plain(button.icon(), button.text());
        // The size hint depends on the font, so the plain button needs the same one for the widths
        // to differ by exactly one icon width.
        plain.setFont(button.font());
        QCOMPARE(button.sizeHint().width(), plain.sizeHint().width() + button.iconSize().width());

        VanuButton captionOnly("History", nullptr);
        QVERIFY(captionOnly.iconRect().isEmpty());
        QPushButton same("History");
        QCOMPARE(captionOnly.sizeHint().height(), same.sizeHint().height());
        QVERIFY(captionOnly.sizeHint().width() >= same.sizeHint().width());

        // At its size hint a caption keeps its margin from the frame's line
        // (2 px inside the edges) and from the picture, however long it is.
        VanuButton withPicture(VanuButton::BT_Cancel, nullptr);
        withPicture.setText(QStringLiteral("Change the file name"));
        for (VanuButton *b : {&captionOnly, &withPicture, &button}) {
            b->resize(b->sizeHint());
            const QRect caption = b->captionRect();
            // First column free for the caption: 2 after the frame's line, or the one after the
            // picture, since QRect::right() is the last column still inside.
            const int left = b->iconRect().isEmpty() ? 2 : b->iconRect().right() + 1;
            QVERIFY2(caption.left() - left >= VanuButton::CaptionMargin, qPrintable(b->text()));
            // The last column inside the frame's line is width - 3. At a width of 100 that is 97,
            // so a caption ending at 87 leaves 10 free columns. The right side may be one pixel
            // short of the margin.
            QVERIFY2(b->width() - 3 - caption.right() >= VanuButton::CaptionMargin - 1,
                     qPrintable(b->text()));
        }
    }

    // The focused button's frame is red and 3 pixels wide on screen; the
    // other's is black and thin; moving the focus repaints both.
    void focusFrame()
    {
        Row row;
        QVERIFY(GuiTestSupport::showAndExpose(&row.dialog));
        row.first->setFocus();
        QTRY_VERIFY(row.first->hasFocus());
        // Gaining focus only schedules the repaints; they have to be carried out before the screen
        // is read.
        QCoreApplication::processEvents();
        // Takes a fresh picture of the screen on every call, so the result follows the focus. Row
        // 25 is half way down the 50 pixel high buttons, away from the corners.
        auto frameAt = [&row](VanuButton *button, int dx) {
            const QImage screen = GuiTestSupport::screenOf(&row.dialog);
            const QPoint origin = button->mapTo(&row.dialog, QPoint(0, 0));
            return screen.pixel(origin + QPoint(dx, 25));
        };
        for (int dx : {1, 2})
            QVERIFY2(isRed(frameAt(row.first, dx)), qPrintable(QString::number(dx)));
        QVERIFY(isThinBlack(frameAt(row.second, 1), frameAt(row.second, 2)));
        QCOMPARE(QColor(frameAt(row.second, 4)), QColor(Qt::white));

        // PageUp moves to the next button, so the same checks follow with the roles swapped. White
        // at column 4 of the first shows that nothing of its thick frame is left there.
        QTest::keyClick(row.first, Qt::Key_PageUp);
        QTRY_VERIFY(row.second->hasFocus());
        QCoreApplication::processEvents();
        QVERIFY(isRed(frameAt(row.second, 2)));
        QVERIFY(isThinBlack(frameAt(row.first, 1), frameAt(row.first, 2)));
        QCOMPARE(QColor(frameAt(row.first, 4)), QColor(Qt::white));
    }

    void checkedFill()
    {
        VanuButton button("Zoom", nullptr);
        button.setCheckable(true);
        button.setChecked(true);
        button.resize(120, 40);
        const QImage image = button.grab().toImage();
        // The point lies near the upper right of the 120 x 40 button, clear of the frame, and must
        // show the plain fill exactly.
        QCOMPARE(QColor(image.pixel(100, 10)), QColor(223, 255, 223));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("fromSecond");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<int>("previouses");
        // Keys the button does not use go on to the dialog: Escape rejects it.
        QTest::addColumn<bool>("dialogStays");
        QTest::newRow("Return") << int(Qt::Key_Return) << false << 1 << 0 << 0 << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false << 1 << 0 << 0 << true;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << false << 0 << 1 << 0 << true;
        QTest::newRow("Right") << int(Qt::Key_Right) << false << 0 << 1 << 0 << true;
        QTest::newRow("Down") << int(Qt::Key_Down) << false << 0 << 1 << 0 << true;
        // The backward keys start from the second button so that the move ends on the first
        // instead of wrapping round.
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << true << 0 << 0 << 1 << true;
        QTest::newRow("Left") << int(Qt::Key_Left) << true << 0 << 0 << 1 << true;
        QTest::newRow("Up") << int(Qt::Key_Up) << true << 0 << 0 << 1 << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false << 0 << 0 << 0 << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << false << 0 << 0 << 0 << true;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, fromSecond);
        QFETCH(int, clicks);
        QFETCH(int, nexts);
        QFETCH(int, previouses);
        QFETCH(bool, dialogStays);
        Row row;
        row.dialog.show();
        VanuButton *button = fromSecond ? row.second : row.first;
        button->setFocus();
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QSignalSpy next(button, &VanuButton::focusNext);
        QSignalSpy previous(button, &VanuButton::focusPrevious);
        // Only a press is sent, no release, so the click has to come from the press itself.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent through the application, a key event the button ignores travels on to its parent;
        // that is how Escape reaches the dialog and closes it.
        QApplication::sendEvent(button, &press);
        QCOMPARE(clicked.count(), clicks);
        QCOMPARE(next.count(), nexts);
        QCOMPARE(previous.count(), previouses);
        QCOMPARE(row.dialog.isVisible(), dialogStays);
        if (nexts || previouses)
            QVERIFY(!button->hasFocus());
        // The signal's argument is the checked state, which stays false for a button that is not
        // checkable.
        if (clicks)
            QCOMPARE(clicked.first().first().toBool(), false);
    }

    // Holding the knob repeats Return: only the first press is a push. And
    // QDialog's own Return handling never presses a button.
    void noPushFromRepeatOrDialog()
    {
        Row row;
        row.dialog.show();
        row.first->setFocus();
        QSignalSpy clicked(row.first, &QAbstractButton::clicked);
        QSignalSpy clickedSecond(row.second, &QAbstractButton::clicked);
        GuiTestSupport::sendAutoRepeat(row.first);
        GuiTestSupport::sendAutoRepeat(row.first, Qt::Key_Enter);
        QCOMPARE(clicked.count(), 0);
        // Sent to the dialog and not to a button, so that QDialog's own search for a button to
        // press runs. Adding both counts catches a push of either one.
        QTest::keyClick(&row.dialog, Qt::Key_Return);
        QCOMPARE(clicked.count() + clickedSecond.count(), 0);
        QVERIFY(row.dialog.isVisible());
    }
};

CORVANE_GUI_TEST_MAIN(tst_VanuButton)
#include "tst_vanubutton.moc"
