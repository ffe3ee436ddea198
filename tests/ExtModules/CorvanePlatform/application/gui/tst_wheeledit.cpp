/*
 * Checks two input widgets, VanuWheelEdit and TimeEdit, by sending them key, wheel and mouse
 * events and reading back value, focus, signals and painted pixels. Tests about focus put the
 * editor between two plain widgets in a Chain, so that leaving it either way has a visible target;
 * the others drive a bare editor on the stack. Behaviour that depends on time is steered through
 * an injected clock for the wheel editor and through the tick interval for the time editor. main
 * runs both test classes in one process on the offscreen platform and merges their results into
 * the exit code.
 */
#include "GuiTestSupport.h"
#include "TestDeviceRoot.h"
#include "TimeEdit.h"
#include "VanuWheelEdit.h"
#include "WaitFor.h"

#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// before, the editor, after.
struct Chain
{
    // Takes the editor into the window's ownership, so the editor must come from new and dies with
    // the Chain. Pointers to it are valid only while the Chain lives.
    explicit Chain(QWidget *editor)
    {
        auto *layout = new QVBoxLayout(&window);
        // The order of these three steps sets the focus order: Qt's focus chain follows the order
        // in which children join the window, not the layout. Adopting the editor after creating
        // the third widget would put it last.
        before = new QWidget(&window);
        editor->setParent(&window);
        after = new QWidget(&window);
        // A plain QWidget has no focus policy, so without this the focus could not move to either
        // neighbour.
        for (QWidget *w : {before, after})
            w->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(before);
        layout->addWidget(editor);
        layout->addWidget(after);
        window.show();
        // A widget reports hasFocus() only inside the active window, so activation has to come
        // before setFocus().
        QApplication::setActiveWindow(&window);
        editor->setFocus();
    }
    QWidget window;
    QWidget *before;
    QWidget *after;
};

// Delivers press and release straight to the widget given, whether or not it has the focus. That
// is why tests without a Chain can use it on an editor that was never shown.
void press(QWidget *widget, int key)
{
    QTest::keyClick(widget, Qt::Key(key));
}

} // namespace

class tst_WheelEdit : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the constructor's arguments, then what the editor should make of them. Limits
    // may come in either order, the value is clamped into them, and a step below 1 becomes 1. For
    // example, value 150 with limits 100 and 0 gives the range 0 to 100 and the value 100.
    void construction_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("limitA");
        QTest::addColumn<int>("limitB");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("clamped");
        QTest::addColumn<int>("usedStep");
        QTest::newRow("limits reversed") << 150 << 100 << 0 << 5 << 0 << 100 << 100 << 5;
        QTest::newRow("below") << -5 << 0 << 100 << 1 << 0 << 100 << 0 << 1;
        QTest::newRow("step 0") << 50 << 0 << 100 << 0 << 0 << 100 << 50 << 1;
        QTest::newRow("negative step") << 50 << 0 << 100 << -4 << 0 << 100 << 50 << 1;
        QTest::newRow("equal limits") << 9 << 7 << 7 << 1 << 7 << 7 << 7 << 1;
    }
    // A new editor shows the dash although value() already returns the clamped number, so the dash
    // is a state of its own and not a special value.
    void construction()
    {
        QFETCH(int, value);
        QFETCH(int, limitA);
        QFETCH(int, limitB);
        QFETCH(int, step);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, clamped);
        QFETCH(int, usedStep);
        VanuWheelEdit edit(nullptr, value, limitA, limitB, step, 1);
        QCOMPARE(edit.minimum(), minimum);
        QCOMPARE(edit.maximum(), maximum);
        QCOMPARE(edit.value(), clamped);
        QCOMPARE(edit.step(), usedStep);
        QVERIFY(edit.showsDash());
        // setValue stores what it is given, unclamped, and ends the dash.
        edit.setValue(maximum + 10);
        QCOMPARE(edit.value(), maximum + 10);
        QVERIFY(!edit.showsDash());
        edit.clearValue();
        QVERIFY(edit.showsDash());
    }

    void valueText_data()
    {
        QTest::addColumn<int>("divisor");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("tenths") << 10 << 1234 << "123.4";
        // The whole part of -5/100 is 0, which has no sign of its own, so the minus must be put in
        // separately; the fraction also needs its leading zero to read 05.
        QTest::newRow("hundredths, negative") << 100 << -5 << "-0.05";
        QTest::newRow("whole") << 1 << 42 << "42";
        QTest::newRow("divisor 0 counts as 1") << 0 << 42 << "42";
    }
    void valueText()
    {
        QFETCH(int, divisor);
        QFETCH(int, value);
        QFETCH(QString, text);
        VanuWheelEdit edit(nullptr, 0, -100000, 100000, 1, divisor);
        QCOMPARE(edit.valueText(value), text);
    }

    // A push starts editing at the minimum; the knob steps; a push ends it.
    void editing()
    {
        auto *edit = new VanuWheelEdit(nullptr, 50, 10, 30, 5, 1);
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        QSignalSpy finished(edit, &VanuWheelEdit::finishedEdit);
        press(edit, Qt::Key_Return);
        QVERIFY(edit->isEditing());
        // The constructor clamped 50 to 30, yet editing begins at 10 because no value was shown
        // yet. An editor given a value first starts from that value, as stepsLandOnKeptValues
        // relies on.
        QCOMPARE(edit->value(), 10);
        press(edit, Qt::Key_PageDown);
        QCOMPARE(edit->value(), 10);
        // Four steps of 5 go from 10 to 30; the other two must leave the value at the maximum
        // rather than wrap or overshoot.
        for (int i = 0; i < 6; ++i)
            press(edit, Qt::Key_PageUp);
        QCOMPARE(edit->value(), 30);
        // A held key repeats, and a repeat must not count as a second push, or holding the knob
        // would end the edit just begun.
        GuiTestSupport::sendAutoRepeat(edit);
        QVERIFY(edit->isEditing());
        press(edit, Qt::Key_Enter);
        QVERIFY(!edit->isEditing());
        QCOMPARE(finished.count(), 1);
        QVERIFY(edit->hasFocus());
    }

    // Browsing: the knob's one direction, PageUp to the next widget, PageDown
    // to the previous one.
    void browsingMovesFocus_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("toNext");
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << true;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << false;
        QTest::newRow("Up") << int(Qt::Key_Up) << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << true;
    }
    // The editor is never pushed, so it is browsing and the keys move the focus instead of the
    // value. Up and PageUp go opposite ways: Up to the previous widget, PageUp to the next.
    void browsingMovesFocus()
    {
        QFETCH(int, key);
        QFETCH(bool, toNext);
        auto *edit = new VanuWheelEdit(nullptr, 0, 0, 10, 1, 1);
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        press(edit, key);
        QVERIFY((toNext ? chain.after : chain.before)->hasFocus());
    }

    // Losing the focus closes an edit just as a push does: finishedEdit comes once, and lostFocus
    // once beside it.
    void leavingEndsEditing()
    {
        auto *edit = new VanuWheelEdit(nullptr, 0, 0, 10, 1, 1);
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        QSignalSpy finished(edit, &VanuWheelEdit::finishedEdit);
        QSignalSpy lost(edit, &VanuWheelEdit::lostFocus);
        press(edit, Qt::Key_Return);
        press(edit, Qt::Key_Down); // Up/Down move the focus even while editing
        QVERIFY(chain.after->hasFocus());
        QVERIFY(!edit->isEditing());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(lost.count(), 1);
        // A QKeyEvent starts out accepted, so the final check holds only if the key is explicitly
        // ignored. Ignored keys travel on to the parent widgets.
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(edit, &other);
        QVERIFY(!other.isAccepted());
    }

    // Steps at most 49 ms apart double up to a sixteenth of the range.
    void acceleration_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<QList<int>>("moves");
        // The first step (10) is checked before the table's steps.
        QTest::newRow("fast") << 10 << QList<int> {20, 20, 20} << QList<int> {20, 40, 80};
        // The range is 1600, so the cap is 1600 / 16 = 100. After the first step of 10 the moves
        // are 20, 40 and 80; the next doubling would give 160 and is cut to 100.
        QTest::newRow("capped at 100")
                << 10 << QList<int> {20, 20, 20, 20, 20} << QList<int> {20, 40, 80, 100, 100};
        QTest::newRow("49 ms still fast")
                << 10 << QList<int> {49, 49, 49} << QList<int> {20, 40, 80};
        // A gap of 50 ms is just too long: the move drops from 40 to the base of 10, and the next
        // fast step doubles from there to 20.
        QTest::newRow("pause falls back")
                << 10 << QList<int> {20, 20, 50, 20} << QList<int> {20, 40, 10, 20};
        // The cap limits only the doubling. A base step of 300 is already above 100 and is used
        // unchanged, neither doubled nor cut down.
        QTest::newRow("large base step") << 300 << QList<int> {20, 20} << QList<int> {300, 300};
    }
    void acceleration()
    {
        QFETCH(int, base);
        QFETCH(QList<int>, gaps);
        QFETCH(QList<int>, moves);
        // The clock lambda holds a reference to this variable, so it is declared before the editor
        // and outlives it.
        qint64 now = 0;
        VanuWheelEdit edit(nullptr, 0, 0, 1600, base, 1);
        edit.setClock([&now] { return now; });
        edit.setAcceleration(true);
        now += 1000; // long after construction: the first step is plain
        press(&edit, Qt::Key_Return);
        int previous = edit.value();
        // The push and this step read the same clock time, so the push itself must not count as a
        // step, or this one would already be doubled.
        press(&edit, Qt::Key_PageUp);
        QCOMPARE(edit.value() - previous, base);
        for (int i = 0; i < gaps.size(); ++i) {
            now += gaps.at(i);
            previous = edit.value();
            press(&edit, Qt::Key_PageUp);
            QCOMPARE(edit.value() - previous, moves.at(i));
        }
    }

    // Acceleration is off unless setAcceleration(true) is called. Four steps 5 ms apart therefore
    // add 4 x 10 = 40, where doubling would give 10 + 20 + 40 + 80 = 150.
    void noAccelerationWhenOff()
    {
        qint64 now = 0;
        VanuWheelEdit edit(nullptr, 0, 0, 1600, 10, 1);
        edit.setClock([&now] { return now; });
        press(&edit, Qt::Key_Return);
        for (int i = 0; i < 4; ++i) {
            now += 5;
            press(&edit, Qt::Key_PageUp);
        }
        QCOMPARE(edit.value(), 40);
    }

    // An owner that keeps only some values: each step lands on the next kept
    // one that way, and stays where no kept value lies beyond.
    void stepsLandOnKeptValues()
    {
        qint64 now = 0;
        VanuWheelEdit edit(nullptr, 0, -10, 10, 1, 1);
        // Every reading moves the clock on by a second, so no two steps look fast.
        edit.setClock([&now] { return now += 1000; });
        // The function receives the value already stepped, not the current one: from 0 a step up
        // passes 1, which is moved on to 3. From 9 it passes 10, the search reaches 12, and the
        // empty result makes the editor stay at 9.
        edit.setSnap([](int value, bool up) -> std::optional<int> {
            int kept = value; // the multiples of 3 from -9 to 9
            while (kept % 3 != 0)
                kept += up ? 1 : -1;
            if (kept > 9 || kept < -9)
                return std::nullopt;
            return kept;
        });
        edit.setValue(0);
        press(&edit, Qt::Key_Return);
        QList<int> seen;
        for (int key : {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageUp,
                        Qt::Key_PageDown, Qt::Key_PageDown}) {
            press(&edit, key);
            seen << edit.value();
        }
        QCOMPARE(seen, (QList<int> {3, 6, 9, 9, 6, 3}));
    }

    void wheelTurns()
    {
        auto *edit = new VanuWheelEdit(nullptr, 0, 0, 10, 1, 1);
        Chain chain(edit);
        press(edit, Qt::Key_Return);
        // The fourth argument is the angle delta. A negative one raises the value and a positive
        // one lowers it, the reverse of what Qt's sign for wheel movement might suggest.
        QWheelEvent up(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &up);
        QCOMPARE(edit->value(), 1);
        QWheelEvent down(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &down);
        QCOMPARE(edit->value(), 0);
        // A left click acts like a push of the knob and ends the edit.
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(!edit->isEditing());
    }

    // Red while editing, green with the focus, black otherwise; a dash bar
    // until a value is shown.
    // The widest value and the dash keep clear of the right edge, where the
    // frame of a highlighted row lies.
    void valueClearOfTheEdge()
    {
        VanuWheelEdit edit(nullptr, 1200, 800, 1200, 1, 1000);
        edit.resize(edit.sizeHint());
        // Returns the rightmost column holding a pure black pixel, or -1 when there is none.
        // Blended edge pixels are not counted. The callers check for >= 0 first because -1 would
        // pass the margin test on a blank widget.
        const auto lastInkColumn = [&edit] {
            const QImage image = edit.grab().toImage();
            int last = -1;
            for (int x = 0; x < image.width(); ++x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (QColor(image.pixel(x, y)) == Qt::black)
                        last = x;
                }
            }
            return last;
        };
        QVERIFY(lastInkColumn() >= 0);
        QVERIFY2(lastInkColumn() < edit.width() - VanuWheelEdit::EdgeMargin,
                 qPrintable(
                         QStringLiteral("ink at %1 of %2").arg(lastInkColumn()).arg(edit.width())));
        edit.clearValue();
        QVERIFY(lastInkColumn() >= 0);
        QVERIFY(lastInkColumn() < edit.width() - VanuWheelEdit::EdgeMargin);
    }

    void colours()
    {
        auto *edit = new VanuWheelEdit(nullptr, 0, 0, 100, 1, 1);
        Chain chain(edit);
        // Collects which of the three pure state colours occur in the picture and ignores blended
        // pixels and the background. Comparing the whole set also proves that no colour of another
        // state is left over.
        auto inkOf = [edit] {
            const QImage image = edit->grab().toImage();
            QSet<QRgb> ink;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c(image.pixel(x, y));
                    if (c == Qt::red || c == Qt::green || c == Qt::black)
                        ink.insert(c.rgb());
                }
            }
            return ink;
        };
        // Chain gave the editor the focus, so it is taken away first to see the unfocused black.
        chain.before->setFocus();
        const QSize hint = edit->sizeHint();
        // No value has been set, so this point, 12 pixels in from the right end of the size hint
        // at half height, must lie on the dash bar.
        QCOMPARE(QColor(edit->grab().toImage().pixel(hint.width() - 15 + 3, hint.height() / 2)),
                 QColor(Qt::black));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(inkOf(), QSet<QRgb>({QColor(Qt::green).rgb()}));
        press(edit, Qt::Key_Return);
        press(edit, Qt::Key_PageUp);
        QCOMPARE(inkOf(), QSet<QRgb>({QColor(Qt::red).rgb()}));
    }
};

class tst_TimeEdit : public QObject
{
    Q_OBJECT

private slots:
    // Parts are numbered 0 for hours, 1 for minutes and 2 for seconds. Each wraps within its own
    // range and leaves the others alone: 23:59:59 with the hour stepped up becomes 00:59:59.
    void partSteps_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("key");
        QTest::addColumn<QTime>("expected");
        QTest::newRow("hour wraps, no carry")
                << QTime(23, 59, 59) << 0 << int(Qt::Key_PageUp) << QTime(0, 59, 59);
        QTest::newRow("minute down wraps")
                << QTime(0, 0, 10) << 1 << int(Qt::Key_PageDown) << QTime(0, 59, 10);
        QTest::newRow("second up wraps")
                << QTime(10, 20, 59) << 2 << int(Qt::Key_Right) << QTime(10, 20, 0);
        QTest::newRow("Left steps back")
                << QTime(0, 0, 0) << 0 << int(Qt::Key_Left) << QTime(23, 0, 0);
    }
    void partSteps()
    {
        QFETCH(QTime, start);
        QFETCH(int, part);
        QFETCH(int, key);
        QFETCH(QTime, expected);
        // The second argument is the tick interval in milliseconds. A million is over sixteen
        // minutes, so the clock cannot tick and disturb the comparison.
        TimeEdit edit(nullptr, 1000000);
        edit.setTime(start);
        for (int i = 0; i < part; ++i)
            QVERIFY(edit.focusNextPart());
        press(&edit, key);
        QCOMPARE(edit.time(), expected);
        // Reads the time through Qt's property system too, which looks it up by name at run time
        // and would not fail to compile if the property went missing.
        QCOMPARE(edit.property("time").toTime(), expected);
    }

    // A push moves to the next part, and on the last part it hands the focus to the next widget
    // and sets the current part back to the hours. A key repeat moves nothing.
    void pushWalksThePartsThenLeaves()
    {
        auto *edit = new TimeEdit(nullptr, 1000000);
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        press(edit, Qt::Key_Return);
        QCOMPARE(edit->currentPart(), 1);
        press(edit, Qt::Key_Return);
        QCOMPARE(edit->currentPart(), 2);
        GuiTestSupport::sendAutoRepeat(edit);
        QCOMPARE(edit->currentPart(), 2);
        press(edit, Qt::Key_Return);
        QVERIFY(chain.after->hasFocus());
        QCOMPARE(edit->currentPart(), 0);
    }

    // While the operator sets the time the clock stands, so a step back on
    // the seconds is not undone by the next tick; it runs on from the time
    // set once the keyboard moves on. Entered from either side, the hours are
    // current.
    void clockStandsWhileSet()
    {
        auto *edit = new TimeEdit(nullptr, 5);
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        edit->setTime(QTime(10, 0, 30));
        press(edit, Qt::Key_Return);
        press(edit, Qt::Key_Return);
        press(edit, Qt::Key_PageDown);
        // Each tick adds a second, so a running clock would show about 10:00:49 here instead of
        // 10:00:29.
        WaitFor::pass(100); // twenty ticks
        QCOMPARE(edit->time(), QTime(10, 0, 29));
        press(edit, Qt::Key_Return);
        QVERIFY(chain.after->hasFocus());
        // The clock resumes from 10:00:29, so at least three ticks must arrive before this holds.
        QTRY_VERIFY(edit->time() > QTime(10, 0, 31));

        // Entered backward it starts on the hours too, and the pushes walk
        // every part on to the control after it.
        press(chain.after, Qt::Key_Backtab);
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->currentPart(), 0);
        press(edit, Qt::Key_Return);
        QCOMPARE(edit->currentPart(), 1);
        press(edit, Qt::Key_Return);
        QCOMPARE(edit->currentPart(), 2);
        press(edit, Qt::Key_Return);
        QVERIFY(chain.after->hasFocus());
        chain.before->setFocus();
        press(chain.before, Qt::Key_Tab);
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->currentPart(), 0);
    }

    void partNavigation()
    {
        TimeEdit edit(nullptr, 1000000);
        QVERIFY(!edit.focusPreviousPart());
        QVERIFY(edit.focusLastPart());
        QCOMPARE(edit.currentPart(), 2);
        QVERIFY(!edit.focusNextPart());
        QCOMPARE(edit.currentPart(), 2);
        QVERIFY(edit.focusFirstPart());
        QCOMPARE(edit.currentPart(), 0);

        // Right-to-left layout reverses the walking order but not the numbering: the first part is
        // now 2, the next is 1 and the last is 0.
        edit.setLayoutDirection(Qt::RightToLeft);
        QVERIFY(edit.focusFirstPart());
        QCOMPARE(edit.currentPart(), 2);
        QVERIFY(edit.focusNextPart());
        QCOMPARE(edit.currentPart(), 1);
        QVERIFY(edit.focusLastPart());
        QCOMPARE(edit.currentPart(), 0);
    }

    void clockRuns()
    {
        TimeEdit edit(nullptr, 1);
        edit.setTime(QTime(23, 59, 58));
        // Two ticks take 23:59:58 to midnight. The start time itself fails the condition, and the
        // hour after midnight is 3600 ticks long, which leaves the polling ample room to catch it.
        QTRY_VERIFY(edit.time() < QTime(1, 0, 0)); // past midnight
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(&edit, &other);
        QVERIFY(!other.isAccepted());
    }

    // Under a device root without a real-time clock nothing is set: false.
    void systemTimeWithoutClock()
    {
        TestDeviceRoot root;
        // A failed QVERIFY returns from the test, so updateSystemTime() is not called unless the
        // root was set up.
        QVERIFY(root.isValid());
        TimeEdit edit(nullptr, 1000000);
        edit.setTime(QTime(12, 0, 0));
        QVERIFY(!edit.updateSystemTime());
    }

    // The current part sits on a white field with a red frame while focused.
    void focusedPartOnScreen()
    {
        auto *edit = new TimeEdit(nullptr, 1000000);
        Chain chain(edit);
        edit->setTime(QTime(11, 11, 11));
        edit->setMinimumSize(edit->sizeHint());
        QTRY_VERIFY(edit->hasFocus());
        const QImage image = edit->grab().toImage();
        bool red = false;
        bool white = false;
        // The hours are current and lie at the left, so only the left third is searched.
        for (int x = 0; x < image.width() / 3; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c(image.pixel(x, y));
                // The frame is antialiased: red blended into the background.
                red = red || (c.red() > 200 && c.red() - c.green() > 80 && c.green() == c.blue());
                white = white || c == QColor(255, 255, 255);
            }
        }
        QVERIFY(red && white);
        QCOMPARE(QColor(image.pixel(image.width() - 1, image.height() - 1)), QColor("#FFFF80"));
    }
};

int main(int argc, char **argv)
{
    // Qt picks the platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!GuiTestSupport::prepare())
        return 1;
    // There is no app.exec() here; the call is queued and runs when a test first processes events.
    QTimer::singleShot(0, &GuiTestSupport::watchPaintWarnings);
    tst_WheelEdit wheel;
    tst_TimeEdit time;
    // Adding the two results, rather than joining them with a logical operator, runs both classes
    // even if one has failures.
    const int failed = QTest::qExec(&wheel, argc, argv) + QTest::qExec(&time, argc, argv);
    return failed + GuiTestSupport::paintWarnings();
}

#include "tst_wheeledit.moc"
