/*
 * Tests a turning hourglass picture and the progress dialog that shows either it or a progress
 * bar. The hourglass tests set both intervals far out of reach and paint by hand, so the angle
 * depends only on the number of paints; one test uses a short interval to let the timer do the
 * painting. The dialog tests mostly go through a TestFrame, which hands back a widget handle that
 * later calls for stepping, new text and closing take. That handle has to be cast to the dialog
 * type before its bar, hourglass or text can be checked.
 */
#include "GuiTestSupport.h"
#include "HourGlass.h"
#include "TestFrame.h"
#include "VanuProgressDialog.h"

#include <QProgressBar>

namespace {

// Intervals far beyond any test's run: only explicit paints turn the glass.
const int kNever = 1000000;

// One paint of the widget, as the step timer's repaint would make.
void paintOnce(HourGlass &glass)
{
    // Grabbing renders the widget into a pixmap at once, so a paint happens without the event loop
    // and even while the widget is hidden.
    glass.grab();
}

} // namespace

// There are no member fields: a test builds its own widgets on the stack, so tests can run alone
// or in another order.
class tst_ProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void minimumSizeHoldsTheTurnedPicture()
    {
        HourGlass glass(nullptr, kNever, kNever);
        const int w = 40; // "waiting.png"
        // A square picture needs its diagonal when turned: sqrt(2 * 40 * 40) is 56.57, cut to 56.
        // A picture of another size needs a new w here.
        const int d = int(std::sqrt(2.0 * w * w));
        QCOMPARE(glass.minimumSize(), QSize(d, d));
    }

    void disabledNeverTurns()
    {
        HourGlass glass(nullptr, kNever, kNever);
        glass.show();
        for (int i = 0; i < 5; ++i)
            paintOnce(glass);
        QCOMPARE(glass.angle(), 0);
        QVERIFY(!glass.isRunning());
    }

    // Eighteen steps of 10 degrees, then a rest; a restart turns on.
    void halfTurnThenRest()
    {
        HourGlass glass(nullptr, kNever, kNever);
        glass.setRotationEnabled(true);
        glass.show();
        QVERIFY(glass.isRunning());
        // Covers the paints 1 to 17, up to 170 degrees; the eighteenth is left out because it also
        // ends the run.
        for (int i = 1; i < 18; ++i) {
            paintOnce(glass);
            QCOMPARE(glass.angle(), 10 * i);
        }
        paintOnce(glass);
        QCOMPARE(glass.angle(), 180);
        QVERIFY(!glass.isRunning());
        QVERIFY(glass.isResting());
        // A paint during the rest must not add a step, or the picture would drift past 180 before
        // the restart.
        paintOnce(glass);
        QCOMPARE(glass.angle(), 180);
        // Called by name through the meta-object. If the name no longer matched, the call would do
        // nothing and the next check would fail.
        QMetaObject::invokeMethod(&glass, "restartRotation");
        QVERIFY(glass.isRunning());
        paintOnce(glass);
        QCOMPARE(glass.angle(), 190);
    }

    void hidingStopsWhereItIs()
    {
        HourGlass glass(nullptr, kNever, kNever);
        glass.setRotationEnabled(true);
        glass.show();
        for (int i = 0; i < 4; ++i)
            paintOnce(glass);
        glass.hide();
        QVERIFY(!glass.isRunning());
        // Painted while hidden, the angle stays at the 40 degrees of the four earlier paints;
        // after the next show one paint makes it 50.
        paintOnce(glass);
        QCOMPARE(glass.angle(), 40);
        glass.show();
        paintOnce(glass);
        QCOMPARE(glass.angle(), 50);
        glass.resetRotation();
        QCOMPARE(glass.angle(), 0);
    }

    // The step timer repaints; with short intervals the glass turns by itself.
    void timerDrivesTurning()
    {
        HourGlass glass(nullptr, 1, kNever);
        glass.setRotationEnabled(true);
        QVERIFY(GuiTestSupport::showAndExpose(&glass));
        // A single paint on showing accounts for only 10 degrees, so 20 needs at least one further
        // repaint.
        QTRY_VERIFY(glass.angle() >= 20);
    }

    void barOrHourglass_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("bar");
        // A maximum of 1 or 0 gives nothing to count, so the hourglass runs and the bar stays
        // hidden; with 100 it is the other way round.
        QTest::newRow("uncounted 1") << 1 << false;
        QTest::newRow("uncounted 0") << 0 << false;
        QTest::newRow("counted") << 100 << true;
    }
    void barOrHourglass()
    {
        QFETCH(int, maximum);
        QFETCH(bool, bar);
        TestFrame frame;
        frame.show();
        QWidget *handle = nullptr;
        frame.showProgressDlg("Copying", 0, maximum, 1, 0, &handle);
        auto *dialog = qobject_cast<VanuProgressDialog *>(handle);
        // The cast gives null when the handle is no progress dialog, so this stops the test before
        // the pointer is used.
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->progressBar()->isVisible(), bar);
        QCOMPARE(dialog->hourGlass()->rotationEnabled(), !bar);
        QCOMPARE(dialog->hourGlass()->isRunning(), !bar);
        QCOMPARE(dialog->pos(), VanuDialog::centredPosition(frame.geometry(), dialog->size()));
        frame.closeDialog(handle, 0);
    }

    void steps()
    {
        TestFrame frame;
        QWidget *handle = nullptr;
        frame.showProgressDlg("Export", 0, 5, 1, 0, &handle);
        auto *dialog = qobject_cast<VanuProgressDialog *>(handle);
        for (int i = 1; i <= 5; ++i) {
            frame.incrementProgress(handle);
            QCOMPARE(dialog->progressBar()->value(), i);
        }
        frame.incrementProgress(handle); // beyond the maximum: stays
        QCOMPARE(dialog->progressBar()->value(), 5);
        dialog->decrement();
        QCOMPARE(dialog->progressBar()->value(), 4);
        frame.setProgressText(handle, "file 4");
        QCOMPARE(dialog->text(), QStringLiteral("file 4"));

        // Progress calls ignore handles of other dialogs.
        QWidget *message = nullptr;
        // A message dialog gives a valid handle of the wrong type, which the two progress calls
        // below must leave alone.
        frame.showMessageDlg(MC_Waiting, {TransObject("Dialog", "Wait")}, false, false, &message);
        frame.incrementProgress(message);
        frame.setProgressText(message, "x");
        frame.closeDialog(message, 2);
        frame.closeDialog(handle, 2);
        QVERIFY(!frame.isRegistered(handle));
    }

    // The first text fixes the height; longer texts later keep it.
    void heightFixedByFirstText()
    {
        TestFrame frame;
        // Declared after the frame and so destroyed before it; the other way round the parent
        // would delete a dialog that lives on the stack.
        VanuProgressDialog dialog(&frame, "Start");
        // With the width fixed, the long text below can only wrap, which would raise the height if
        // it were still free.
        dialog.setFixedWidth(400);
        dialog.setRange(0, 10, 1, 0);
        dialog.setText("Copying");
        const int height = dialog.height();
        QCOMPARE(dialog.minimumHeight(), height);
        QCOMPARE(dialog.maximumHeight(), height);
        dialog.setText("Copying a much longer name that wraps over several lines of the label "
                       "in the dialog, longer than anything before");
        QCOMPARE(dialog.height(), height);
    }

    // A longer text later widens the dialog; it stays centred on the screen.
    void staysCentredWhenTheTextGrows()
    {
        TestFrame frame;
        frame.show();
        QWidget *handle = nullptr;
        frame.showProgressDlg("Copy", 0, 10, 1, 0, &handle);
        auto *dialog = qobject_cast<VanuProgressDialog *>(handle);
        const QSize before = dialog->size();
        frame.setProgressText(handle, "Copying measurements to the stick: cable 4 of 10");
        QVERIFY(dialog->width() > before.width());
        // Uses the size after growing: a dialog that widened but kept its old left edge would fail
        // here.
        QCOMPARE(dialog->pos(), VanuDialog::centredPosition(frame.geometry(), dialog->size()));
        QVERIFY(dialog->geometry().right() <= frame.geometry().right());
        frame.closeDialog(handle, 0);
    }

    void barStyle()
    {
        VanuProgressDialog dialog(nullptr, "x");
        QVERIFY(dialog.progressBar()->styleSheet().contains("#5a72ba"));
        // The last two arguments are the step and the start value: 4 plus one step of 2 gives 6.
        dialog.setRange(0, 10, 2, 4);
        dialog.increment();
        QCOMPARE(dialog.progressBar()->value(), 6);
    }
};

CORVANE_GUI_TEST_MAIN(tst_ProgressDialog)
#include "tst_progressdialog.moc"
