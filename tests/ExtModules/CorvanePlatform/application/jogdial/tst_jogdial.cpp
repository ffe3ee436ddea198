// The jog dial's controller: composition, knob, push, touch, modes, overlay,
// the value forwarders and the property map. The knob tick, the press window
// and the speed-up clock are driven by the tests; one test runs the real
// intervals.

#include "Frame.h"
#include "FrameSelect.h"
#include "GuiTestSupport.h"
#include "JogDial.h"
#include "LogCapture.h"
#include "Text.h"
#include "Value.h"
#include "Wheel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTimerEvent>
#include <QtTest>

#include <memory>

namespace {

// One hour in milliseconds. It serves both the knob tick and the press window, so a test decides
// itself when a step is applied and a push is not cut off by a slow machine.
constexpr int kLongTick = 3600 * 1000; // never fires during a test

// Draws a 46 x 23 strip: the active picture covers columns 0 to 22, the normal one 24 to 45, and
// column 23 stays transparent between them. The fill comes first because a new QImage holds
// undefined pixels.
QImage icon(const QColor &active, const QColor &normal)
{
    QImage image(46, 23, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 23, 23, active);
    painter.fillRect(24, 0, 22, 23, normal);
    return image;
}

// A dial as the main window makes it, with the knob tick and the press
// window under the test's control and a root menu of eight action entries.
struct Dial
{
    QWidget window;
    // Owned by the window through the QObject parent, so it goes with the struct and must not be
    // deleted separately.
    JogDial *dial;
    // The fake clock in milliseconds, read by the dial through the lambda set in the constructor.
    // Tests add to it to choose the time between two turns; it does not move by itself.
    qint64 now = 1000;

    // The wheel gets eight slots, but the loop fills slots 1 to 7. Slot 0 stays free, and several
    // expectations depend on that: the knob passes it, and a tap on it runs no action.
    explicit Dial(bool frameSelect = false)
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        // Ten pixels wider and higher than the dial, which leaves a margin at the right and bottom
        // where another widget can sit uncovered.
        window.setGeometry(0, 0, 200, 250);
        dial = new JogDial(&window, 190, 240, frameSelect, 8);
        dial->setKnobTickInterval(kLongTick);
        dial->setPressWindow(kLongTick);
        // The lambda captures this, so the struct has to stay where it was built for as long as
        // the dial may ask for the time.
        dial->setClock([this]() { return now; });
        for (int i = 1; i < 8; ++i)
            dial->addActionSegment("/", QStringLiteral("Entry%1").arg(i), icon(Qt::red, Qt::blue),
                                   i, 12);
    }
    // Stands in for the knob timer. sendEvent delivers synchronously, so a pending step has been
    // applied when this returns. The id 0 belongs to no running timer; the tests rely on the dial
    // acting on it all the same.
    void tick()
    {
        QTimerEvent event(0);
        QCoreApplication::sendEvent(dial, &event);
    }
    // Sends a press without its release, directly to the dial, so neither focus nor a shown window
    // is needed. A turn of the knob is such a press of Page Up or Page Down.
    void key(int key, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(dial, &press);
    }
    void release(int key, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(dial, &event);
    }
    // Press and release follow each other without the event loop running in between, so the press
    // window's timer cannot fire and the pair counts as a click.
    void push()
    {
        key(Qt::Key_Return);
        release(Qt::Key_Return);
    }
    // Looks the timer up by object name, which gives access without a getter. If the dial's timer
    // is renamed, this returns null and the callers would dereference it.
    QTimer *pressWindow() { return dial->findChild<QTimer *>("longPressTimer"); }
};

} // namespace

// Qt Test calls the private slots in turn, and runs a test once per row when a slot with the same
// name plus _data exists. Tests that change entries, modes or limits build their own dial, so
// nothing leaks into the next test.
class TestJogDial : public QObject
{
    Q_OBJECT

private slots:
    // The table-driven tests share one dial: building one costs time.
    void initTestCase() { m_shared = std::make_unique<Dial>(); }
    // Runs while the application object still exists, which widgets need for their destruction.
    void cleanupTestCase() { m_shared.reset(); }
    void composition_data();
    void composition();
    void knobStepsWaitForTheTick_data();
    void knobStepsWaitForTheTick();
    void blankSlotsAreNotLandedOn_data();
    void blankSlotsAreNotLandedOn();
    void burstOfTurnsPaintsOnce();
    void realIntervalsTurnAndPush();
    void speedupFactors_data();
    void speedupFactors();
    void valueChangeKnobIsSpedUp();
    void pressWindow();
    void valueChangePush_data();
    void valueChangePush();
    void longPress();
    void touch_data();
    void touch();
    void valueForwardersClamp();
    void modeSwitch();
    void overlay();
    void textStripFollowsTheActiveEntry();
    void propertyMap();
    void screenShowsRingAndLitWedgeAfterFocus();
    void maskAndShow();

private:
    // State carries over from row to row and between the two tests that use it, so each row has to
    // set its own starting point first.
    std::unique_ptr<Dial> m_shared;
};

// The side is the dial's width less the offset on both edges: 190 - 2 x 4 = 182 without the
// selection ring, 190 - 2 x 10 = 170 with it.
void TestJogDial::composition_data()
{
    QTest::addColumn<bool>("frameSelect");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("offset");
    QTest::newRow("plain") << false << 182 << 4;
    QTest::newRow("selection ring") << true << 170 << 10;
}

void TestJogDial::composition()
{
    QFETCH(bool, frameSelect);
    QFETCH(int, side);
    QFETCH(int, offset);
    Dial d(frameSelect);
    JogDial *dial = d.dial;
    QCOMPARE(dial->wheel()->geometry(), QRect(offset, offset, side, side));
    QCOMPARE(dial->valueEditor()->geometry(), QRect(offset, offset, side, side));
    QCOMPARE(dial->overlay()->geometry(), QRect(offset, offset, side, side));
    // The strip starts at half the dial's width, 190 / 2 = 95, and reaches the bottom edge: 95 +
    // 145 = 240. It therefore overlaps the lower half of the wheel's square.
    QCOMPARE(dial->textStrip()->geometry(), QRect(0, 95, 190, 145));
    QCOMPARE(dial->frame()->pos(), QPoint(0, 0));
    QCOMPARE(dial->minimumSize(), QSize(190, 240));
    QCOMPARE(dial->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(dial->mode(), JogDial::MenuChoice);
    QCOMPARE(dial->resetMode(), JogDial::RM_Both);
    // The window is not shown here, so isVisible() would be false for every child. isHidden()
    // still tells an explicitly hidden child from one that merely waits for its parent.
    QVERIFY(dial->valueEditor()->isHidden());
    QVERIFY(dial->overlay()->isHidden());
    QCOMPARE(dial->selectionRing()->isHidden(), !frameSelect);
}

void TestJogDial::knobStepsWaitForTheTick_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("expected");
    // Qt Test checks the type of each value against its column, so the key codes are kept as plain
    // int and not as Qt::Key.
    const int up = Qt::Key_PageUp;
    const int down = Qt::Key_PageDown;
    QTest::newRow("one turn") << 2 << QList<int> {up} << 3;
    QTest::newRow("three turns in one tick count once") << 2 << QList<int> {up, up, up} << 3;
    QTest::newRow("the last turn wins") << 2 << QList<int> {up, up, down} << 1;
    QTest::newRow("another key cancels") << 2 << QList<int> {up, int(Qt::Key_A)} << 2;
    QTest::newRow("Enter is no turn") << 2 << QList<int> {up, int(Qt::Key_Enter)} << 2;
    // Slot 0 of this wheel is empty: the knob passes it.
    QTest::newRow("7 -> 1") << 7 << QList<int> {up} << 1;
    QTest::newRow("1 -> 7") << 1 << QList<int> {down} << 7;
    // -1 means that no segment is active. The results fit counting modulo 8: forward gives 0,
    // which is empty, so the knob goes on to 1; back gives -2, which wraps to 6.
    QTest::newRow("none, forward") << -1 << QList<int> {up} << 1;
    QTest::newRow("none, back") << -1 << QList<int> {down} << 6;
}

void TestJogDial::knobStepsWaitForTheTick()
{
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, expected);
    Dial &d = *m_shared;
    // The dial is shared, so a step still pending would otherwise be applied on top of this row's
    // start.
    d.tick(); // nothing pending from the row before
    d.dial->setActiveSegment(start);
    QCOMPARE(d.dial->activeSegment(), start);
    for (int key : keys)
        d.key(key);
    // Turns are remembered and not applied at once. That is what lets three turns within one tick
    // count as one and another key cancel them.
    QCOMPARE(d.dial->activeSegment(), start); // nothing before the tick
    d.tick();
    QCOMPARE(d.dial->activeSegment(), expected);
    d.tick();
    QCOMPARE(d.dial->activeSegment(), expected); // a step is applied once
    // The valid slots are 0 to 7, so 8 is the first one past the end. -1 is missing here because
    // it is accepted and clears the selection; -2 is the first refused value below it.
    for (int slot : {8, -2, 99})
        d.dial->setActiveSegment(slot); // no such slot: ignored
    QCOMPARE(d.dial->activeSegment(), expected);
}

// Free slots and hidden entries show as blank segments: the knob passes them.
void TestJogDial::blankSlotsAreNotLandedOn_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("over a hidden entry, forward") << 2 << int(Qt::Key_PageUp) << 4;
    QTest::newRow("over a hidden entry, back") << 4 << int(Qt::Key_PageDown) << 2;
    // With 6 and 7 removed and 0 empty from the start, the free run crosses the wrap: forward from
    // 5 the knob passes 6, 7 and 0 and lands on 1. The next row goes the same way back.
    QTest::newRow("over free slots, forward") << 5 << int(Qt::Key_PageUp) << 1;
    QTest::newRow("over free slots, back") << 1 << int(Qt::Key_PageDown) << 5;
}

void TestJogDial::blankSlotsAreNotLandedOn()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    // A dial of its own, since hiding and removing entries would spoil the shared one for later
    // rows.
    Dial d;
    SegmentArray *root = d.dial->findMenu("/");
    // QVERIFY leaves the test function on failure, so the calls below do not go through a null
    // pointer.
    QVERIFY(root);
    root->setSegmentVisible(3, false);
    root->removeSegment(6);
    root->removeSegment(7);
    d.dial->setActiveSegment(start);
    d.key(key);
    d.tick();
    QCOMPARE(d.dial->activeSegment(), expected);
}

// Records the region of every paint event a widget receives.
class PaintRecorder : public QObject
{
public:
    // Constructing the recorder starts the recording. Qt drops the filter when the recorder is
    // destroyed, so it may go before the widget.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QVector<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type check is what makes the cast to QPaintEvent valid.
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        // False passes the event on. Returning true would swallow the paint, and the widget would
        // no longer draw itself.
        return false;
    }
};

void TestJogDial::burstOfTurnsPaintsOnce()
{
    Dial d;
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    d.dial->setFocus(); // the focus lights the wedge: a paint of its own
    // Waits until the focus has lit the wedge. If that happened after the recorder was installed,
    // its repaint would be counted with the turn's.
    QTRY_VERIFY_WITH_TIMEOUT(d.dial->wheel()->showActive(), 10000);
    d.dial->setActiveSegment(3);
    // Drains the repaints caused by the show, the focus and the new active segment. The second
    // round takes what the first one may have posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    PaintRecorder paints(d.dial->wheel());
    // Posted and not sent, so all 200 turns wait in the queue and arrive in one round, as from a
    // knob turned faster than the dial can paint. The queue owns and deletes the events.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::postEvent(
                d.dial, new QKeyEvent(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier));
    QCoreApplication::processEvents();
    QCOMPARE(paints.regions.size(), 0); // nothing before the tick
    d.tick();
    QCOMPARE(d.dial->activeSegment(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(paints.regions.size(), 1, 10000);
    // One more round gives a surplus repaint the chance to show up; the wait above is already
    // satisfied by the first one.
    QCoreApplication::processEvents();
    QCOMPARE(paints.regions.size(), 1);
    Wheel *wheel = d.dial->wheel();
    // The repaint covers exactly the wedge that was left and the one that was entered. A full
    // update of the wheel would also paint once, but fail here.
    QCOMPARE(paints.regions.first(), wheel->segmentRegion(3) | wheel->segmentRegion(4));
}

// Sets neither tick, press window nor clock, so the dial's own intervals are at work. The step is
// awaited with a generous timeout because its moment is not under the test's control.
void TestJogDial::realIntervalsTurnAndPush()
{
    QWidget window;
    auto *dial = new JogDial(&window, 190, 240, false, 8);
    dial->addActionSegment("/", "Act", icon(Qt::red, Qt::blue), 1, 12);
    QVERIFY(GuiTestSupport::showAndExpose(&window));
    dial->setFocus();
    // Showing the dial makes slot 0 active, though it is empty here; one turn then reaches the
    // entry in slot 1.
    QCOMPARE(dial->activeSegment(), 0);
    QSignalSpy actions(dial, &JogDial::handleAction);
    QTest::keyClick(dial, Qt::Key_PageUp);
    QTRY_COMPARE_WITH_TIMEOUT(dial->activeSegment(), 1, 10000);
    QTest::keyClick(dial, Qt::Key_Return);
    // Needs no waiting: keyClick delivers press and release before it returns, and the release
    // runs the action.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0).at(0).toString(), QStringLiteral("/Act/"));
}

// The rows probe the steps of the speed-up: 32 at 5 and 8 ms, 9 at 12 and 16 ms, 2 at 50 and 68
// ms, and 1 from 69 ms on. The given factor multiplies the result, so 12 ms with factor 3 makes 9
// x 3 = 27.
void TestJogDial::speedupFactors_data()
{
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<uint>("factor");
    QTest::addColumn<int>("expected");
    QTest::newRow("5 ms") << 1 << 1 << 5 << 1u << 32;
    QTest::newRow("8 ms") << 1 << 1 << 8 << 1u << 32;
    QTest::newRow("12 ms") << 1 << 1 << 12 << 1u << 9;
    QTest::newRow("16 ms") << -1 << -1 << 16 << 1u << 9;
    QTest::newRow("50 ms") << 1 << 1 << 50 << 1u << 2;
    QTest::newRow("68 ms") << 1 << 1 << 68 << 1u << 2;
    QTest::newRow("69 ms") << 1 << 1 << 69 << 1u << 1;
    // Turning back gives a single step however quick it was, so a fast knob does not overshoot in
    // the other direction.
    QTest::newRow("reversal up") << -1 << 1 << 5 << 1u << 1;
    QTest::newRow("reversal down") << 1 << -1 << 5 << 1u << 1;
    // No measurable time counts as slow and not as infinitely fast.
    QTest::newRow("0 ms") << 1 << 1 << 0 << 1u << 1;
    QTest::newRow("factor 3 at 12 ms") << 1 << 1 << 12 << 3u << 27;
    QTest::newRow("factor 0 counts as 1") << 1 << 1 << 5 << 0u << 32;
    // A previous direction of 0 is no reversal, so the first quick step is sped up at once.
    QTest::newRow("from rest") << 0 << 1 << 5 << 1u << 32;
}

void TestJogDial::speedupFactors()
{
    QFETCH(int, previous);
    QFETCH(int, step);
    QFETCH(int, elapsed);
    QFETCH(uint, factor);
    QFETCH(int, expected);
    Dial &d = *m_shared;
    // The call is made for its side effect and its result is dropped: the dial remembers the
    // direction between calls, and the shared dial still holds the one from the row before.
    d.dial->speedupFactor(previous, 1000, 1); // sets the previous direction
    QCOMPARE(d.dial->speedupFactor(step, elapsed, factor), expected);
}

void TestJogDial::valueChangeKnobIsSpedUp()
{
    Dial d;
    JogDial *dial = d.dial;
    // Leaves plenty of room above the values used, so clamping cannot hide a wrong number of
    // steps.
    dial->setMaximum(10000);
    dial->setMinimum(0);
    dial->setStep(1);
    dial->setValue(0);
    dial->setSpeedup(true);
    dial->setMode(JogDial::ValueChange);
    QSignalSpy values(dial, &JogDial::valueChanged);

    d.now += 1000;
    // No tick follows: in value change a turn alters the value at once, unlike in menu choice.
    d.key(Qt::Key_PageUp); // slow: one step
    QCOMPARE(dial->value(), 1);
    d.now += 5;
    d.key(Qt::Key_PageUp); // fast: 32 steps
    QCOMPARE(dial->value(), 33);
    d.now += 12;
    d.key(Qt::Key_PageDown); // reversal: one step
    QCOMPARE(dial->value(), 32);
    d.now += 12;
    d.key(Qt::Key_A); // not a knob key: no change, direction forgotten
    QCOMPARE(dial->value(), 32);
    d.now += 12;
    d.key(Qt::Key_PageUp);
    // 32 + 9 = 41. Had the dial still remembered the downward turn, this would be a reversal with
    // a single step, giving 33.
    QCOMPARE(dial->value(), 41);
    // One signal for each change, to 1, 33, 32 and 41. The unrelated key emits nothing, and 32
    // steps at once are one signal.
    QCOMPARE(values.size(), 4);

    dial->setSpeedup(false);
    d.now += 5;
    // 5 ms would mean 32 steps with the speed-up on; without it the value goes from 41 to 42.
    d.key(Qt::Key_PageUp);
    QCOMPARE(dial->value(), 42);
}

void TestJogDial::pressWindow()
{
    Dial d;
    QSignalSpy actions(d.dial, &JogDial::handleAction);
    QSignalSpy longPresses(d.dial, &JogDial::longPressed);
    QSignalSpy aborts(d.dial, &JogDial::aborted);
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    // Has to follow the show, which sets the active segment back to slot 0.
    d.dial->setActiveSegment(3);

    // Within the window: a click; an auto-repeated press in between changes
    // nothing, an auto-repeated release clicks nothing.
    d.key(Qt::Key_Return);
    d.key(Qt::Key_Return, true);
    QVERIFY(d.pressWindow()->isActive());
    d.release(Qt::Key_Return, true);
    QCOMPARE(actions.size(), 0);
    d.release(Qt::Key_Return);
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0).at(0).toString(), QStringLiteral("/Entry3/"));

    // Enter is no push.
    d.key(Qt::Key_Enter);
    d.release(Qt::Key_Enter);
    QCOMPARE(actions.size(), 1);

    // After the window ran out: nothing, and the expiry runs nothing.
    d.dial->setPressWindow(1);
    d.key(Qt::Key_Return);
    // Spins the event loop until the one millisecond window has really expired.
    QTRY_VERIFY_WITH_TIMEOUT(!d.pressWindow()->isActive(), 10000);
    d.key(Qt::Key_Return, true); // does not start a new window
    QVERIFY(!d.pressWindow()->isActive());
    d.release(Qt::Key_Return);
    QCOMPARE(actions.size(), 1);
    // The expiry alone is no long press: no signal is sent, and the active segment stays where it
    // was.
    QCOMPARE(longPresses.size(), 0);
    QCOMPARE(aborts.size(), 0);
    QCOMPARE(d.dial->activeSegment(), 3);

    // Click disabled: the push does nothing in menu choice.
    d.dial->setPressWindow(kLongTick);
    // The window is long again at this point, so the disabled click is the one reason left for the
    // count to stay at 1.
    d.dial->setClickEnabled(false);
    d.push();
    QCOMPARE(actions.size(), 1);
}

// After a push the dial returns to menu choice for RM_Select and RM_Both, and stays in value
// change for RM_None and RM_Abort. The enums are cast because the columns are int.
void TestJogDial::valueChangePush_data()
{
    QTest::addColumn<int>("resetMode");
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("none") << int(JogDial::RM_None) << int(JogDial::ValueChange);
    QTest::newRow("abort") << int(JogDial::RM_Abort) << int(JogDial::ValueChange);
    QTest::newRow("select") << int(JogDial::RM_Select) << int(JogDial::MenuChoice);
    QTest::newRow("both") << int(JogDial::RM_Both) << int(JogDial::MenuChoice);
}

void TestJogDial::valueChangePush()
{
    QFETCH(int, resetMode);
    QFETCH(int, modeAfter);
    Dial d;
    d.dial->setMaximum(100);
    d.dial->setScale(10);
    d.dial->setValue(42);
    d.dial->setMode(JogDial::ValueChange);
    d.dial->setResetMode(JogDial::ResetModes(resetMode));
    QSignalSpy selected(d.dial, &JogDial::valueSelected);
    // Created after the switch to value change, so the spy counts just the return caused by the
    // push.
    QSignalSpy modes(d.dial, &JogDial::modeChanged);
    d.push();
    QCOMPARE(selected.size(), 1);
    // The signal carries 42 x 10 = 420, while value() works with the unscaled number.
    QCOMPARE(selected.at(0).at(0).toInt(), 420); // value x scale
    QCOMPARE(int(d.dial->mode()), modeAfter);
    QCOMPARE(modes.size(), modeAfter == JogDial::MenuChoice ? 1 : 0);
    // Every return to menu choice resets the reset mode.
    QCOMPARE(int(d.dial->resetMode()),
             modeAfter == JogDial::MenuChoice ? int(JogDial::RM_Both) : resetMode);
}

void TestJogDial::longPress()
{
    Dial d;
    QSignalSpy longPresses(d.dial, &JogDial::longPressed);
    QSignalSpy aborts(d.dial, &JogDial::aborted);
    d.dial->wheel()->segmentArray()->setDefaultSegment(5);
    d.dial->setActiveSegment(2);
    // Calls the slot by its name, synchronously within this thread. invokeMethod returns false if
    // no such slot exists, so renaming it fails here and does not pass unnoticed.
    QVERIFY(QMetaObject::invokeMethod(d.dial, "longPressedButton"));
    // In menu choice a long press goes to the wheel's default segment and reports longPressed;
    // aborted belongs to value change.
    QCOMPARE(d.dial->activeSegment(), 5);
    QCOMPARE(longPresses.size(), 1);
    QCOMPARE(aborts.size(), 0);

    d.dial->setMode(JogDial::ValueChange);
    d.dial->setResetMode(JogDial::RM_Select);
    QVERIFY(QMetaObject::invokeMethod(d.dial, "longPressedButton"));
    QCOMPARE(aborts.size(), 1);
    // The abort is reported under either reset mode, but RM_Select does not lead back to menu
    // choice, whereas RM_Abort below does.
    QCOMPARE(d.dial->mode(), JogDial::ValueChange);
    d.dial->setResetMode(JogDial::RM_Abort);
    QVERIFY(QMetaObject::invokeMethod(d.dial, "longPressedButton"));
    QCOMPARE(aborts.size(), 2);
    QCOMPARE(d.dial->mode(), JogDial::MenuChoice);

    QSignalSpy selected(d.dial, &JogDial::valueSelected);
    d.dial->setMode(JogDial::ValueChange);
    d.dial->setResetMode(JogDial::RM_None);
    QVERIFY(QMetaObject::invokeMethod(d.dial, "selectValue", Q_ARG(int, 7)));
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 7);
    // selectValue returns to menu choice even with RM_None, where a push would have stayed in
    // value change.
    QCOMPARE(d.dial->mode(), JogDial::MenuChoice);
}

// Eight slots of 45 degrees each, counted clockwise from the left: 0 left, 2 above, 4 right, 6
// below. The point (40, 40) lies 59 px left of and 59 px above the centre, exactly on the diagonal
// of slot 1.
void TestJogDial::touch_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected"); // -1: ignored, no click
    // The centre of the taps is (radius + 4, radius + 4) = (99, 99).
    QTest::newRow("left") << QPoint(20, 99) << 0;
    QTest::newRow("upper left") << QPoint(40, 40) << 1;
    QTest::newRow("above") << QPoint(99, 20) << 2;
    QTest::newRow("right") << QPoint(178, 99) << 4;
    QTest::newRow("below") << QPoint(99, 178) << 6;
    QTest::newRow("lower left") << QPoint(40, 158) << 7;
    // 17 px from the centre is still too close to the hub to pick a segment.
    QTest::newRow("dead zone") << QPoint(99 + 17, 99) << -1;
    // 96 px from the centre is too far out, while the taps on the axes at 79 px are accepted.
    QTest::newRow("outside the ring") << QPoint(99, 99 + 96) << -1;
}

void TestJogDial::touch()
{
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    Dial d;
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    d.dial->setFocus();
    // The dial ignores taps without the focus, and the focus arrives asynchronously after the
    // request.
    QTRY_VERIFY_WITH_TIMEOUT(d.dial->hasFocus(), 10000);
    d.dial->setActiveSegment(3);
    QSignalSpy actions(d.dial, &JogDial::handleAction);
    QTest::mousePress(d.dial, Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(d.dial, Qt::LeftButton, Qt::NoModifier, point);
    if (expected < 0) {
        QCOMPARE(d.dial->activeSegment(), 3);
        QCOMPARE(actions.size(), 0);
    } else {
        QCOMPARE(d.dial->activeSegment(), expected);
        // A tap on the empty slot 0 makes it active but has no action to run.
        QCOMPARE(actions.size(), expected == 0 ? 0 : 1); // slot 0 is empty
    }

    // Without the focus a tap is ignored.
    d.dial->clearFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!d.dial->hasFocus(), 10000);
    // The tap above may have moved the selection, so it is put back before the next check.
    d.dial->setActiveSegment(3);
    QMouseEvent press(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // An event sent this way is not spontaneous, so Qt does not give the dial the focus on the
    // click first, as it would for a real one.
    QCoreApplication::sendEvent(d.dial, &press);
    QCOMPARE(d.dial->activeSegment(), 3);
}

void TestJogDial::valueForwardersClamp()
{
    Dial d;
    JogDial *dial = d.dial;
    dial->setMinimum(0);
    dial->setMaximum(100);
    dial->setValue(500);
    QCOMPARE(dial->value(), 100);
    dial->setMaximum(50);
    // Lowering the maximum pulls the current value down with it, here from 100 to 50.
    QCOMPARE(dial->value(), 50);
    dial->setValue(-3);
    QCOMPARE(dial->value(), 0);
    QCOMPARE(dial->property("maximum").toInt(), 50);
    // setProperty returns true for a declared property; for an unknown name it would create a
    // dynamic one and return false.
    QVERIFY(dial->setProperty("value", 20));
    QCOMPARE(dial->value(), 20);
}

void TestJogDial::modeSwitch()
{
    Dial d(true);
    JogDial *dial = d.dial;
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    QSignalSpy modes(dial, &JogDial::modeChanged);
    dial->setMode(JogDial::MenuChoice);
    // Setting the mode that is already active emits no signal.
    QCOMPARE(modes.size(), 0);

    // Without an argument the call leads from menu choice to value change.
    dial->setMode();
    QCOMPARE(modes.size(), 1);
    QCOMPARE(modes.at(0).at(0).value<JogDial::JogDialModes>(), JogDial::ValueChange);
    QVERIFY(dial->valueEditor()->isVisible());
    QVERIFY(!dial->wheel()->isVisible());
    QVERIFY(!dial->selectionRing()->isVisible());
    QCOMPARE(dial->activeSegment(), -1);
    // Updates have to be on again after each switch, or the dial would stop repainting.
    QVERIFY(dial->updatesEnabled());

    dial->setResetMode(JogDial::RM_None);
    dial->setMode(JogDial::JogDialModes(7));
    // A number outside the enum is ignored: no signal, no change of mode, and updates stay on.
    QCOMPARE(modes.size(), 1);
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    QVERIFY(dial->updatesEnabled());

    dial->setMode(JogDial::MenuChoice);
    QCOMPARE(modes.size(), 2);
    QVERIFY(dial->wheel()->isVisible());
    QVERIFY(!dial->valueEditor()->isVisible());
    QVERIFY(dial->selectionRing()->isVisible());
    // RM_None was set above, so this shows that the return to menu choice restored RM_Both.
    QCOMPARE(dial->resetMode(), JogDial::RM_Both);

    dial->setFrameSelectEnabled(false);
    QVERIFY(!dial->selectionRing()->isVisible());
    // The wheel was laid out with room for the ring and does not grow to 182 when the ring is
    // switched off.
    QCOMPARE(dial->wheel()->width(), 170); // the wheel keeps its size
}

void TestJogDial::overlay()
{
    Dial d;
    JogDial *dial = d.dial;
    // Hidden dial: only VM_None marks it inactive.
    dial->setInactive(Inactive::VM_Help);
    QVERIFY(!dial->isInactive());
    QCOMPARE(dial->inactiveMode(), Inactive::VM_None);
    dial->setInactive(Inactive::VM_None);
    QVERIFY(dial->isInactive());
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    // The inactive state set while hidden takes effect at the show: the overlay stands in the
    // wheel's place.
    QVERIFY(dial->overlay()->isVisible());
    QVERIFY(!dial->wheel()->isVisible());
    QVERIFY(dial->textStrip()->isInactive());

    dial->setInactive(Inactive::VM_Help);
    QCOMPARE(dial->inactiveMode(), Inactive::VM_Help);

    // Off in value change: the value editor comes back, not the wheel.
    dial->setMode(JogDial::ValueChange);
    dial->setInactive(false);
    QVERIFY(!dial->overlay()->isVisible());
    QCOMPARE(dial->inactiveMode(), Inactive::VM_None);
    // The mode was changed under the overlay. Leaving the inactive state therefore has to look at
    // the current mode and not bring back what was shown before.
    QVERIFY(dial->valueEditor()->isVisible());
    QVERIFY(!dial->wheel()->isVisible());
    QVERIFY(!dial->textStrip()->isInactive());
    QVERIFY(dial->updatesEnabled());
}

void TestJogDial::textStripFollowsTheActiveEntry()
{
    Dial d;
    JogDial *dial = d.dial;
    QImage toggle(92, 23, QImage::Format_ARGB32);
    toggle.fill(Qt::green);
    // Takes the free slot 0. The bars separate the entry's name from the texts of its two states.
    dial->addActionSegment("/", "Zoom|On|Off", toggle, 0, 12);
    dial->setActiveSegment(2);
    QCOMPARE(dial->textStrip()->text(), QStringLiteral("Entry2"));
    dial->setActiveSegment(0);
    QCOMPARE(dial->textStrip()->toggletext(), QStringLiteral("Zoom|On|Off"));
    QCOMPARE(dial->textStrip()->state(), 1);
    dial->setSegmentVisible("/", "Entry4", false);
    // A hidden entry can still be made active by a direct call, although the knob passes it; the
    // strip then shows no text.
    dial->setActiveSegment(4);
    QCOMPARE(dial->textStrip()->text(), QString());
    // Value change: the caller's text stays.
    dial->setMode(JogDial::ValueChange);
    dial->setText("Voltage");
    // A tick in value change must not refresh the strip from the wheel, or it would overwrite the
    // caller's text.
    d.tick();
    QCOMPARE(dial->textStrip()->text(), QStringLiteral("Voltage"));
    dial->setMode(JogDial::MenuChoice);
    QCOMPARE(dial->textStrip()->text(), QString()); // slot 4 is hidden
}

void TestJogDial::propertyMap()
{
    Dial d;
    JogDial *dial = d.dial;
    // Only "value": the zero representation is cleared, value change follows.
    dial->setMaximum(100);
    dial->setZeroRepresentation("off");
    dial->setResetMode(JogDial::RM_None);
    QSignalSpy modes(dial, &JogDial::modeChanged);
    dial->setProperty("jogdialProperties", QVariantMap {{"value", 40}});
    QCOMPARE(dial->zeroRepresentation(), QString());
    // The comparison above would also accept an empty string; isNull() insists on a null one.
    QVERIFY(dial->zeroRepresentation().isNull());
    // The map brings no maximum, so 40 is accepted because of the 100 set beforehand.
    QCOMPARE(dial->value(), 40);
    QCOMPARE(dial->mode(), JogDial::ValueChange);
    QCOMPARE(modes.size(), 1);

    // A map read from one dial, written to another, reads back the same.
    dial->setProperty("jogdialProperties",
                      QVariantMap {{"minimum", 0},
                                   {"maximum", 1000},
                                   {"stepRanges", QList<QVariant> {10, 100, 50, 1000}},
                                   {"value", 150},
                                   {"valuetype", int(JogDial::VT_Voltage)},
                                   {"measurement", "U"},
                                   {"speedup", true},
                                   {"zeroRepresentation", "none"},
                                   {"resetMode", int(JogDial::RM_Select)}});
    const QVariantMap read = dial->jogdialProperties();
    QCOMPARE(read.value("resetMode").toInt(), int(JogDial::RM_Select));
    QCOMPARE(read.value("valueMode").toInt(), int(JogDial::Continous));
    QCOMPARE(read.value("value").toInt(), 150);
    // The flat list is read in pairs, 10 with 100 and 50 with 1000, so four numbers give two
    // ranges. They come back as maps, with the second number of a pair under "until".
    QCOMPARE(read.value("stepRanges").toList().size(), 2);
    QCOMPARE(read.value("stepRanges").toList().at(1).toMap().value("until").toInt(), 1000);
    QVERIFY(!read.contains("valueList"));
    Dial other;
    other.dial->setProperty("jogdialProperties", read);
    // What is read differs in form from what was written, with step ranges as maps and a value
    // mode added. The setter has to take that form too for the round trip to hold.
    QCOMPARE(other.dial->jogdialProperties(), read);
    QCOMPARE(other.dial->resetMode(), JogDial::RM_Select);

    // A list: discrete mode, the other keys but value type, value and reset
    // mode are not applied.
    dial->setProperty(
            "jogdialProperties",
            QVariantMap {{"valueList", QStringList {"A", "B", "C"}}, {"value", 2}, {"maximum", 7}});
    const QVariantMap list = dial->jogdialProperties();
    QCOMPARE(list.value("valueMode").toInt(), int(JogDial::Discrete));
    QCOMPARE(list.value("valueList").toStringList(), QStringList({"A", "B", "C"}));
    QCOMPARE(list.value("value").toInt(), 2);
    QVERIFY(!list.contains("minimum"));
    // Three texts have the indices 0 to 2, so the maximum follows from the list and the 7 in the
    // map has no effect. The value 2 stands for "C".
    QCOMPARE(dial->maximum(), 2);
}

void TestJogDial::screenShowsRingAndLitWedgeAfterFocus()
{
    Dial d;
    JogDial *dial = d.dial;
    QWidget other(&d.window);
    // Lies in the window's margin, outside the dial's 190 x 240, and serves to hold the focus
    // until the dial asks for it.
    other.setGeometry(195, 245, 5, 5);
    other.setFocusPolicy(Qt::StrongFocus);
    dial->setFocusPolicy(Qt::NoFocus); // the window gives the focus elsewhere
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    other.setFocus();
    dial->setFocusPolicy(Qt::StrongFocus);
    // Set after the show, which would have gone back to slot 0, and before the first picture, so
    // the later difference comes from the focus and not from a new segment.
    dial->setActiveSegment(2);    // the wedge straight above the hub
    const QPoint inWedge(99, 54); // between the entry's picture and the hub
    QCoreApplication::processEvents();
    const QRgb before = GuiTestSupport::screenOf(&d.window).pixel(inWedge);

    QSignalSpy focus(dial, &JogDial::gotFocus);
    dial->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(focus.size(), 1, 10000);
    // Compares with the earlier pixel and not with a fixed colour, so the test does not depend on
    // how the lit wedge is drawn.
    QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::screenOf(&d.window).pixel(inWedge) != before, 10000);

    // The state ring: 4 px at the dial's edge.
    const QPoint onRing(2, 90);
    // The colours expected for the states 0, 1 and 2, in this order.
    const QColor colours[] = {QColor(0, 0, 0), QColor(0, 255, 0), QColor(255, 0, 0)};
    for (int state = 0; state < 3; ++state) {
        dial->setFrameState(state);
        QCOMPARE(dial->frameState(), state);
        // Polls the screen, because the new state becomes visible with a later repaint and not
        // within setFrameState.
        QTRY_COMPARE_WITH_TIMEOUT(QColor(GuiTestSupport::screenOf(&d.window).pixel(onRing)).name(),
                                  colours[state].name(), 10000);
    }
    dial->setFrameColor(1, QColor(0, 0, 255));
    // State 2 is still shown after the loop, so the new colour of state 1 is checked through the
    // getter and not on the screen.
    QCOMPARE(dial->frameColor(1), QColor(0, 0, 255));
}

void TestJogDial::maskAndShow()
{
    Dial d;
    JogDial *dial = d.dial;
    QVERIFY(dial->mask().isEmpty()); // built before the dial was shown
    QVERIFY(GuiTestSupport::showAndExpose(&d.window));
    QCOMPARE(dial->activeSegment(), 0);
    dial->setActiveSegment(4);
    dial->hide();
    dial->show();
    QCOMPARE(dial->activeSegment(), 0); // slot 0 at every show

    // Called directly, so the check does not depend on when the dial would compute its mask by
    // itself.
    dial->updateMask();
    const QRegion mask = dial->mask();
    QVERIFY(mask.contains(QPoint(95, 60)));  // the wheel
    QVERIFY(mask.contains(QPoint(2, 90)));   // the ring
    // Below the circle, which ends at y = 190, but within the strip that reaches down to 240.
    QVERIFY(mask.contains(QPoint(95, 230))); // the text strip
    // The corner is about 133 px from the circle's centre (95, 95), well beyond the radius of 95.
    // The point (189, 5) below is about 130 px away.
    QVERIFY(!mask.contains(QPoint(1, 1)));   // outside the ring
    QVERIFY(!mask.contains(QPoint(189, 5)));
}

// The include that follows brings in the moc output. It is needed because the Q_OBJECT class is
// declared in a .cpp file; without it the class has no meta-object to link against.
CORVANE_GUI_TEST_MAIN(TestJogDial)
#include "tst_jogdial.moc"
