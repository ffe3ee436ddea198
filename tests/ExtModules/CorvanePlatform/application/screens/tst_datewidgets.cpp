/*
 * Drives a date editor and a clock widget through their calls, keys and mouse clicks, and compares
 * the dates, texts and focus that come out. The calendar arithmetic is checked on static
 * functions, without a widget; keys and clicks go to an editor shown in a window between two
 * focusable neighbours, which makes a focus change and an unhandled key visible. The clock gets
 * either a device root without an RTC, where the warnings it logs are part of the expected result,
 * or a time function whose answer the test changes while the clock runs.
 */
#include "DateEdit.h"
#include "DateTime.h"
#include "GuiTestSupport.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// before, the editor, after; keys the editor leaves reach the window.
class Window : public QWidget
{
public:
    explicit Window(DateEdit *editor)
    {
        auto *layout = new QVBoxLayout(this);
        before = new QWidget(this);
        // Joins the window between the creation of its two neighbours: Qt's focus chain follows
        // the order in which widgets join, so it runs before, editor, after, and keys() expects
        // the focus in after.
        editor->setParent(this);
        after = new QWidget(this);
        // A plain QWidget takes no focus by default and would be skipped.
        for (QWidget *w : {before, after})
            w->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(before);
        layout->addWidget(editor);
        layout->addWidget(after);
    }
    QWidget *before;
    QWidget *after;
    int keysSeen = 0;

protected:
    // Qt passes a key press that the focused child ignores on to its parent, so the count stays 0
    // while the editor accepts its keys.
    void keyPressEvent(QKeyEvent *) override { ++keysSeen; }
};

} // namespace

class tst_DateWidgets : public QObject
{
    Q_OBJECT

private slots:
    void stepping_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("step");
        QTest::addColumn<QDate>("to");
        // 1 - 1 = 0 wraps to 31, the last day of March; the month itself does not move.
        QTest::newRow("day back from the 1st")
                << QDate(2026, 3, 1) << int(DateEdit::EP_Day) << -1 << QDate(2026, 3, 31);
        QTest::newRow("day wraps in the month")
                << QDate(2026, 1, 31) << int(DateEdit::EP_Day) << 1 << QDate(2026, 1, 1);
        QTest::newRow("day in a leap February")
                << QDate(2024, 2, 29) << int(DateEdit::EP_Day) << 1 << QDate(2024, 2, 1);
        // 31 January would become 31 February, so the day is cut to the month's last, 29 in 2024
        // and 28 in 2023.
        QTest::newRow("month clamps, leap")
                << QDate(2024, 1, 31) << int(DateEdit::EP_Month) << 1 << QDate(2024, 2, 29);
        QTest::newRow("month clamps")
                << QDate(2023, 1, 31) << int(DateEdit::EP_Month) << 1 << QDate(2023, 2, 28);
        // The month wraps from 1 to 12 and leaves the year at 2023, as the day leaves the month
        // alone.
        QTest::newRow("January back")
                << QDate(2023, 1, 15) << int(DateEdit::EP_Month) << -1 << QDate(2023, 12, 15);
        QTest::newRow("December on")
                << QDate(2023, 12, 15) << int(DateEdit::EP_Month) << 1 << QDate(2023, 1, 15);
        QTest::newRow("year from 29 February")
                << QDate(2024, 2, 29) << int(DateEdit::EP_Year) << 1 << QDate(2025, 2, 28);
        // At either end of 2000 to 2099 a year step returns the date unchanged; it does not wrap.
        QTest::newRow("year stops at 2099")
                << QDate(2099, 6, 1) << int(DateEdit::EP_Year) << 1 << QDate(2099, 6, 1);
        QTest::newRow("year stops at 2000")
                << QDate(2000, 6, 1) << int(DateEdit::EP_Year) << -1 << QDate(2000, 6, 1);
    }

    void stepping()
    {
        QFETCH(QDate, from);
        QFETCH(int, part);
        QFETCH(int, step);
        QFETCH(QDate, to);
        QCOMPARE(DateEdit::stepped(from, DateEdit::EditedParts(part), step), to);
    }

    void monthLengths()
    {
        // Years divisible by 100 are leap years only when 400 divides them too: 1900 and 2100 are
        // not, 2000 is. The function also answers for years the editor itself refuses.
        QCOMPARE(DateEdit::daysInMonth(1900, 2), 28);
        QCOMPARE(DateEdit::daysInMonth(2100, 2), 28);
        QCOMPARE(DateEdit::daysInMonth(2000, 2), 29);
        QCOMPARE(DateEdit::daysInMonth(2024, 4), 30);
    }

    void keys()
    {
        // On the heap, because the window becomes its parent and deletes it.
        auto *edit = new DateEdit(nullptr);
        Window window(edit);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        edit->setDate(QDate(2024, 2, 29));
        edit->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("29/02/2024"));
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Day);

        // Two pushes to the year; four knob steps clamp at every step.
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Year);
        // 29/02/2024 becomes 28/02/2025 at the first step and keeps the 28 from then on, so 2028,
        // a leap year again, does not bring the 29th back.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(edit, Qt::Key_PageUp);
        QCOMPARE(edit->date(), QDate(2028, 2, 28));
        QTest::keyClick(edit, Qt::Key_Left);
        QCOMPARE(edit->date(), QDate(2027, 2, 28));

        // Swallowed without effect.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down})
            QTest::keyClick(edit, key);
        QCOMPARE(window.keysSeen, 0);
        QCOMPARE(edit->date(), QDate(2027, 2, 28));
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Year);
        // A held push is no push.
        GuiTestSupport::sendAutoRepeat(edit);
        // On the year, the last part, a repeat taken for a push would have moved the focus to
        // after.
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Year);

        // A push on the last part leaves; coming back starts on the day.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(window.after->hasFocus());
        edit->setFocus();
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Day);
        QTest::keyClick(edit, Qt::Key_PageDown);
        QCOMPARE(edit->date(), QDate(2027, 2, 27));
    }

    void setDateKeepsRange()
    {
        DateEdit edit(nullptr);
        // Only the first date is taken. The empty date and the days just past either end, 1
        // January 2100 and 31 December 1999, are dropped, not clamped.
        edit.setDate(QDate(2030, 5, 6));
        edit.setDate(QDate());
        edit.setDate(QDate(2100, 1, 1));
        edit.setDate(QDate(1999, 12, 31));
        QCOMPARE(edit.date(), QDate(2030, 5, 6));
    }

    void clickPicksPart()
    {
        auto *edit = new DateEdit(nullptr);
        Window window(edit);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        edit->setDate(QDate(2030, 5, 6));
        const QFontMetrics metrics(edit->font());
        // The text is drawn centred, so half the spare width is its left edge. Adding the width of
        // "06/05/20" gives the middle of the year in "06/05/2030".
        const int x0 = (edit->width() - metrics.horizontalAdvance(edit->text())) / 2;
        const int yearMiddle = x0 + metrics.horizontalAdvance(QStringLiteral("06/05/20"));
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier,
                          QPoint(yearMiddle, edit->height() / 2));
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Year);
        // Far outside the text: the part stays.
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(1, edit->height() / 2));
        QCOMPARE(edit->currentEditedPart(), DateEdit::EP_Year);
        const QImage shown = edit->grab().toImage();
        // The current part's red frame.
        bool red = false;
        // Strong red with little green tells the frame from grey or white; the scan ends at the
        // first such pixel.
        for (int x = 0; x < shown.width() && !red; ++x) {
            for (int y = 0; y < shown.height() && !red; ++y)
                red = shown.pixelColor(x, y).red() > 200 && shown.pixelColor(x, y).green() < 80;
        }
        QVERIFY(red);
    }

    void clockWithoutRtc()
    {
        TestDeviceRoot root; // no /dev/rtc below it; the host clock stays
        DateEdit edit(nullptr);
        // An announced message that does not arrive fails the test, so these lines demand the
        // warning as well as silence it.
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        QVERIFY(!edit.updateSystemDate());

        DateTime clock(nullptr, 1000);
        QCOMPARE(clock.rtcIsDst(), 0);
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        QTest::ignoreMessage(QtWarningMsg, "RTC Syncronization failed");
        clock.setDate(QDate(2030, 1, 2));
        // Each announcement covers one message, so the second call needs its own pair.
        QTest::ignoreMessage(QtWarningMsg, "Open /dev/rtc failed");
        QTest::ignoreMessage(QtWarningMsg, "RTC Syncronization failed");
        QVERIFY(!clock.setSystemClock(QDate(2030, 1, 2), QTime(1, 2, 3)));
    }

    void clockDisplay()
    {
        QDateTime now(QDate(2026, 3, 9), QTime(14, 5, 6));
        int reads = 0;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The time function holds references to now and reads. Both are declared before the window
        // and so outlive the clock, which the window deletes.
        auto *clock = new DateTime(&window, 10, [&now, &reads] {
            ++reads;
            return now;
        });
        layout->addWidget(clock);
        // No translation: the fallback formats, not the keys.
        QCOMPARE(clock->dateFormat(), QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(clock->timeFormat(), QStringLiteral("hh:mm:ss"));
        QCOMPARE(clock->dateText(), QStringLiteral("09/03/2026"));
        QCOMPARE(clock->timeText(), QStringLiteral("14:05:06"));
        QCOMPARE(clock->shownDay(), 9);

        QVERIFY(GuiTestSupport::showAndExpose(&window));
        now = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(clock->shownDay(), 10, 10000);
        QCOMPARE(clock->dateText(), QStringLiteral("10/03/2026"));
        QCOMPARE(clock->timeText(), QStringLiteral("00:00:01"));

        // Hidden: the clock is not even read; shown again, it catches up.
        window.hide();
        WaitFor::pass(50);
        // Counted after a first wait, so that a reading still under way when the window was hidden
        // does not spoil the comparison.
        const int readsHidden = reads;
        now = QDateTime(QDate(2026, 3, 11), QTime(0, 0, 2));
        WaitFor::pass(100);
        QCOMPARE(reads, readsHidden);
        QCOMPARE(clock->shownDay(), 10);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        QTRY_COMPARE_WITH_TIMEOUT(clock->shownDay(), 11, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(clock->timeText(), QStringLiteral("00:00:02"), 10000);
    }
};

CORVANE_GUI_TEST_MAIN(tst_DateWidgets)
#include "tst_datewidgets.moc"
