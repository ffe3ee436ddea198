/*
 * Tests the frameless dialog base class and the side dialog built on it: frame and colours, title
 * row, placement, release of the native window after hiding, and the keys that close a side
 * dialog. Looks are read from the screen; positions are compared with numbers worked out for a 640
 * x 480 TestFrame, which serves as parent and main window. Work the dialog puts off until after a
 * hide or close is either waited for or delivered by hand, depending on whether the test needs it
 * to happen or to be held back.
 */
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "SideDialog.h"
#include "TestFrame.h"
#include "VanuDialog.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QColor kBackground(0xFF, 0xFF, 0x80);

// A side dialog whose canClose answers as told and counts the questions.
class ProbeSideDialog : public SideDialog
{
public:
    // Width 200 is fixed, while the height of 150 is only a start value that a side may override.
    // The placement rows rely on both numbers.
    ProbeSideDialog(QWidget *parent, int side)
        : SideDialog(parent, side)
    {
        setFixedWidth(200);
        resize(200, 150);
    }
    // Counts the question even when the answer is no, so a test can tell a refusal from a key that
    // never led to a question.
    bool canClose(QKeyEvent *) override
    {
        ++asked;
        return answer;
    }
    bool answer = true;
    int asked = 0;
};

// Allows for a window-text colour that is nearly black, while the yellow background fails on red
// and green.
bool isFrameColour(QRgb pixel)
{
    return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

} // namespace

class tst_VanuDialog : public QObject
{
    Q_OBJECT

private slots:
    // A 2-pixel frame in the window-text colour around the yellow background,
    // as the screen shows it.
    void frameAndBackground()
    {
        VanuDialog dialog(nullptr, false, false);
        dialog.setFixedSize(200, 120);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        const QImage screen = GuiTestSupport::screenOf(&dialog);
        QCOMPARE(screen.size(), QSize(200, 120));
        // Two pixels deep on all four sides: columns 0 and 1, 199 and 198, rows 0 and 1, 119 and
        // 118.
        for (const QPoint &edge :
             {QPoint(0, 60), QPoint(1, 60), QPoint(199, 60), QPoint(198, 60), QPoint(100, 0),
              QPoint(100, 1), QPoint(100, 119), QPoint(100, 118)}) {
            QVERIFY2(isFrameColour(screen.pixel(edge)),
                     qPrintable(QStringLiteral("%1,%2").arg(edge.x()).arg(edge.y())));
        }
        // Three pixels in from the edges (196 is 199 - 3, 116 is 119 - 3) the background must be
        // exact, which bounds the frame's thickness.
        for (const QPoint &inside :
             {QPoint(3, 60), QPoint(196, 60), QPoint(100, 3), QPoint(100, 116), QPoint(100, 60)}) {
            QCOMPARE(QColor(screen.pixel(inside)), kBackground);
        }
    }

    void backgroundColour()
    {
        VanuDialog dialog(nullptr, false, false);
        // Two different colour groups are read, Inactive here and Disabled below, because a
        // palette holds a colour per group and the dialog must not change its colour when it loses
        // focus or is disabled.
        QCOMPARE(dialog.palette().color(QPalette::Inactive, QPalette::Window), kBackground);
        dialog.setBackgroundColor("#80FF80");
        QCOMPARE(dialog.palette().color(QPalette::Disabled, QPalette::Window), QColor("#80FF80"));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    }

    void maximumWidthFollowsParent()
    {
        VanuDialog orphan(nullptr, false, false);
        // Without a parent the width keeps Qt's own upper limit; with one it is capped at the
        // parent's 640.
        QCOMPARE(orphan.maximumWidth(), QWIDGETSIZE_MAX);
        TestFrame frame;
        VanuDialog child(&frame, false, false);
        QCOMPARE(child.maximumWidth(), 640);
    }

    void title()
    {
        VanuDialog dialog(nullptr, false, false);
        auto *label = dialog.findChild<QLabel *>();
        QVERIFY(label);
        // isHidden() is asked because the dialog is never shown: isVisible() would be false for
        // the label either way.
        QVERIFY(label->isHidden());
        // Even an empty title brings the label out; it is the call that counts, not the text.
        dialog.setTitle(QString());
        QVERIFY(!label->isHidden());
        dialog.setTitle("Settings");
        QCOMPARE(dialog.title(), QStringLiteral("Settings"));
    }

    void deleteOnClose()
    {
        // Made with new because the dialog deletes itself on close. The deletion is deferred to
        // the event loop, so the guarded pointer is waited on until it turns null.
        QPointer<VanuDialog> dialog = new VanuDialog(nullptr, true, false);
        dialog->show();
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }

    // A hidden dialog gives its paint buffer and its native window back once
    // the hide is done; the next show makes both again and paints the same.
    // Shown again before the release came, it keeps them.
    void hiddenDialogReleasesItsWindow()
    {
        VanuDialog dialog(nullptr, false, false);
        dialog.setFixedSize(200, 120);
        dialog.setTitle(QStringLiteral("Title"));
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        const QImage before = GuiTestSupport::screenOf(&dialog);
        QVERIFY(dialog.backingStore());

        dialog.hide();
        // The release runs from the event loop after hide() has returned, so it has to be waited
        // for.
        QTRY_VERIFY(!dialog.windowHandle());
        QVERIFY(!dialog.backingStore());

        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QVERIFY(dialog.backingStore());
        QCOMPARE(GuiTestSupport::screenOf(&dialog), before);

        // No events run between hide and show, so a release asked for by the hide is still queued.
        // Delivering it by hand then must find the dialog visible and leave its window alone.
        dialog.hide();
        dialog.show();
        QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.windowHandle());
        QVERIFY(dialog.backingStore());
    }

    // A window of its own still open over the hidden dialog (a notice) stays
    // open, and so does the dialog's window it belongs to.
    void openChildWindowKeepsTheDialogsWindow()
    {
        VanuDialog dialog(nullptr, false, false);
        dialog.setFixedSize(200, 120);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        // A child by ownership but a window of its own, so hiding the dialog does not hide it.
        // Destroying the dialog's native window would take it down too.
        auto *notice = new VanuDialog(&dialog, false, false);
        notice->setFixedSize(100, 60);
        QVERIFY(GuiTestSupport::showAndExpose(notice));

        dialog.hide();
        QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->windowHandle());
        QVERIFY(dialog.windowHandle());

        // Once hidden itself, the notice gives up its window like any other dialog.
        notice->hide();
        QTRY_VERIFY(!notice->windowHandle());
    }

    // Centred on the main window on every show, with the size of the moment.
    void centresOnMainWindow()
    {
        TestFrame frame;
        VanuDialog dialog(&frame, false, true);
        dialog.setFixedSize(576, 384);
        dialog.show();
        // (640 - 576) / 2 is 32 and (480 - 384) / 2 is 48.
        QCOMPARE(dialog.pos(), QPoint(32, 48));
        dialog.hide();
        dialog.setFixedSize(200, 100);
        dialog.show();
        // Written with middle pixels as QRect counts them: 639 / 2 is 319 and 199 / 2 is 99,
        // giving x = 220; 239 - 49 gives y = 190.
        QCOMPARE(dialog.pos(), QPoint(319 - 99, 239 - 49));

        // With centring off, show() must leave the position set by move().
        VanuDialog uncentred(&frame, false, false);
        uncentred.setFixedSize(100, 100);
        uncentred.move(5, 6);
        uncentred.show();
        QCOMPARE(uncentred.pos(), QPoint(5, 6));
    }

    // Without a GUI object a dialog centres on its parent's window and says so.
    void centresOnParentWithoutGui()
    {
        QWidget parent;
        parent.setGeometry(100, 50, 400, 300);
        VanuDialog dialog(&parent, false, true);
        dialog.setFixedSize(100, 60);
        // Drops lines logged by earlier tests, since exactly one is expected below.
        LogCapture::instance().clear();
        dialog.show();
        QCOMPARE(dialog.pos(), VanuDialog::centredPosition(parent.geometry(), QSize(100, 60)));
        // The parent spans x 100 to 499 and y 50 to 349, so the middles are 299 and 199 after
        // rounding down, and the dialog lands at (250, 170).
        QCOMPARE(dialog.pos(), QPoint((100 + 499) / 2 - 49, (50 + 349) / 2 - 29));
        QVERIFY(LogCapture::instance().sync());
        const QStringList lines = LogCapture::instance().lines("VanuDialog");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("3 WARN"));
    }

    void sidePlacement_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("top: full height") << 0 << QRect(0, 0, 200, 480);
        // Left and right take 384 of the 480 rows, four fifths, and start at 48 to be centred. The
        // bottom starts at 329 and so ends one row above the frame's last. An unknown side leaves
        // size and position alone.
        QTest::newRow("bottom") << 1 << QRect(0, 480 - 1 - 150, 200, 150);
        QTest::newRow("left") << 2 << QRect(0, 48, 200, 384);
        QTest::newRow("right") << 3 << QRect(440, 48, 200, 384);
        QTest::newRow("unknown") << 9 << QRect(0, 0, 200, 150);
    }
    void sidePlacement()
    {
        QFETCH(int, side);
        QFETCH(QRect, expected);
        TestFrame frame;
        ProbeSideDialog dialog(&frame, side);
        dialog.show();
        QCOMPARE(dialog.geometry(), expected);
        if (side == SideDialog::Left || side == SideDialog::Right) {
            // The height must hold at 384 against a later resize too, not just at the first show.
            dialog.resize(200, 470);
            QCOMPARE(dialog.height(), 384);
        }
    }

    // Which keys close, and that Escape never rejects.
    void sideKeys_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("left: Right closes") << 2 << int(Qt::Key_Right) << true << true;
        QTest::newRow("left: Left closes") << 2 << int(Qt::Key_Left) << true << true;
        QTest::newRow("left: Up stays") << 2 << int(Qt::Key_Up) << true << false;
        QTest::newRow("top: Down closes") << 0 << int(Qt::Key_Down) << true << true;
        QTest::newRow("top: Left stays") << 0 << int(Qt::Key_Left) << true << false;
        QTest::newRow("bottom: Up closes") << 1 << int(Qt::Key_Up) << true << true;
        QTest::newRow("right: Escape closes") << 3 << int(Qt::Key_Escape) << true << true;
        QTest::newRow("refused Escape") << 3 << int(Qt::Key_Escape) << false << false;
        QTest::newRow("refused Up") << 0 << int(Qt::Key_Up) << false << false;
        // A side outside the four has no closing keys, so even Escape with consent leaves the
        // dialog open.
        QTest::newRow("unknown side, Escape") << 7 << int(Qt::Key_Escape) << true << false;
        QTest::newRow("unknown side, Left") << 7 << int(Qt::Key_Left) << true << false;
    }
    void sideKeys()
    {
        QFETCH(int, side);
        QFETCH(int, key);
        QFETCH(bool, answer);
        QFETCH(bool, closes);
        TestFrame frame;
        ProbeSideDialog dialog(&frame, side);
        dialog.answer = answer;
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key(key));
        // canClose is asked exactly once per key press in every row, also for keys that do not
        // close and for an unknown side, so an override sees them all.
        QCOMPARE(dialog.asked, 1);
        QCOMPARE(dialog.isVisible(), !closes);
        if (closes)
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Pictures added later on one side sit nearer to the title.
    void titlePictures()
    {
        TestFrame frame;
        ProbeSideDialog dialog(&frame, 2);
        dialog.setFixedWidth(400);
        dialog.setTitle("Help");
        // The width doubles as the picture's name, so the widths must differ from each other for
        // the order to be readable.
        auto picture = [](int width) {
            QPixmap pixmap(width, 12);
            pixmap.fill(Qt::blue);
            return pixmap;
        };
        dialog.addTitlePixmap(picture(10), true);  // exit
        dialog.addTitlePixmap(picture(11), true);  // home
        dialog.addTitlePixmap(picture(12), false); // next
        dialog.addTitlePixmap(picture(13), false); // back
        dialog.show();
        QCoreApplication::processEvents();

        // Lists the visible labels from left to right by sorting on x; a label without a pixmap is
        // named by its text, which is the title.
        auto order = [&dialog] {
            QList<QPair<int, QString>> items;
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                if (!label->isVisible())
                    continue;
                const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
                const QString name =
                        pixmap.isNull() ? label->text() : QString::number(pixmap.width());
                items << qMakePair(label->geometry().x(), name);
            }
            std::sort(items.begin(), items.end());
            QStringList names;
            for (const auto &item : items)
                names << item.second;
            return names;
        };
        // Left pictures run outwards in: 10 was added first and stays outermost. On the right 12
        // came first and is outermost, so 13 stands next to the title.
        QCOMPARE(order(), QStringList({"10", "11", "Help", "13", "12"}));

        // Setting the one title picture clears the four added before, on both sides, and keeps the
        // title text.
        dialog.setTitlePixmap(picture(20));
        QTRY_COMPARE(order(), QStringList({"20", "Help"}));
    }
};

// The class is defined in a .cpp file, so its moc output is included after it; without that the
// meta-object would be missing at link time.
CORVANE_GUI_TEST_MAIN(tst_VanuDialog)
#include "tst_vanudialog.moc"
