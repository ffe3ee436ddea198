/*
 * Checks the widgets that show and choose the phases under test: the diagram, the list rows, the
 * state lines and the selection dialog. The dialog sends the activated row to the registered phase
 * selection, which works out the new set and sends it back through updatePhases(); only then do
 * the marks and the diagram change. Tests of the dialog therefore register a data model first and
 * poll for the result. Pictures are checked by counting pixels, either by colour or by contrast
 * with the background.
 */
#include "../frame/FrameTestSupport.h"
#include "DataModelBase.h"
#include "GlobalInstances.h"
#include "GuiTestSupport.h"
#include "PhaseDisplay.h"
#include "PhaseSelect.h"
#include "PhaseSelectDlg.h"
#include "PhaseStateWidget.h"
#include "VanuListView.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

using P = PhaseDisplay;
using S = PhaseStateWidget;

namespace {

// The contrast ratio of two colours by their relative luminance (1 to 21;
// small text wants 4.5 or more to be read).
double contrastRatio(const QColor &a, const QColor &b)
{
    // Undoes the gamma curve of each channel and then weighs the channels as the eye does, with
    // green counting most.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter. Black
    // and white give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The tallest unbroken vertical stroke of a picture shown on the background,
// counting only the pixels that stand out from it by 4.5:1 or more: the
// height of its letters where they can be read.
int tallestStroke(const QPixmap &picture, const QColor &background)
{
    // The picture is painted on an opaque ground, so its transparent parts take the background
    // colour and do not count as strokes.
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(background);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&shown);
        p.drawPixmap(0, 0, picture);
    }
    int tallest = 0;
    for (int x = 0; x < shown.width(); ++x) {
        int run = 0;
        for (int y = 0; y < shown.height(); ++y) {
            // One pixel of low contrast ends the run, so separate strokes in a column are not
            // added up.
            run = contrastRatio(shown.pixelColor(x, y), background) >= 4.5 ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return tallest;
}

// Pixels close to the colour (the lines are antialiased).
int countColour(const QImage &image, const QColor &colour, int tolerance = 50)
{
    // The tolerance applies to each channel by itself and includes its limit; 0 accepts the exact
    // colour only.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            n += (qAbs(c.red() - colour.red()) <= tolerance &&
                  qAbs(c.green() - colour.green()) <= tolerance &&
                  qAbs(c.blue() - colour.blue()) <= tolerance)
                         ? 1
                         : 0;
        }
    return n;
}

// The frame's selection allows no coil; this one allows coil n only while the
// single phase L(n+1) is selected.
class CoilSelect : public PhaseSelect
{
public:
    bool isCoilSelectable(int singlePhases, int coil) const override
    {
        return singlePhases & (1 << coil);
    }
};

// A data model with the frame's real phase selection registered.
template<class Select = PhaseSelect>
struct RegisteredWith
{
    // The model keeps the address of the store, so the store is declared first: it is built before
    // the model and destroyed after it.
    FrameTest::MemoryStore store;
    DataModelBase model {&store};
    Select select;
    RegisteredWith()
    {
        select.setAsymmetricSelectable(true);
        select.setSymmetricSelectable(true);
        select.setExternalSelectable(true);
        model.setPhaseSelect(&select);
        setCoreDataModel(&model);
    }
    ~RegisteredWith()
    {
        // The model is withdrawn from global use before its phase selection is taken away, and
        // both happen before the members are destroyed.
        setCoreDataModel(nullptr);
        model.setPhaseSelect(nullptr);
    }
};
using Registered = RegisteredWith<>;

// Reads what each row displays, which differs from the text set on it: a row that cannot be
// selected displays blanks.
QStringList rowTexts(const PhaseSelectDlg &dlg)
{
    QStringList texts;
    for (int r = 0; r < dlg.list()->count(); ++r)
        texts << dlg.list()->item(r)->data(Qt::DisplayRole).toString();
    return texts;
}

} // namespace

class tst_PhaseWidgets : public QObject
{
    Q_OBJECT

private slots:
    void displayPhaseRules()
    {
        PhaseDisplay d;
        QSignalSpy enabled(&d, &PhaseDisplay::enabledPhasesChanged);
        QSignalSpy finished(&d, &PhaseDisplay::finishedPhasesChanged);
        QSignalSpy active(&d, &PhaseDisplay::activePhaseChanged);
        d.resetPhases(); // new widget: active announced, no finished
        QCOMPARE(active.count(), 1);
        QCOMPARE(finished.count(), 0);

        d.setActivePhase(P::L1GND);
        // Moving on to another phase marks the one before as finished, with no call for it. Only
        // one phase is active at a time.
        d.setActivePhase(P::L2GND);
        QCOMPARE(d.finishedPhases(), P::L1GND);
        QCOMPARE(d.activePhase(), P::L2GND);
        d.setActivePhase(P::L1GND);     // finished: refused
        d.setActivePhase(P::ASYMETRIC); // more than one bit: refused
        QCOMPARE(d.activePhase(), P::L2GND);

        d.setActivePhase(P::L3GND);
        // Finishing the active phase leaves none active. L2 was finished by the change to L3, so
        // all three single phases are now set.
        d.setFinishedPhase(P::L3GND);
        QCOMPARE(d.activePhase(), P::None);
        QCOMPARE(int(d.finishedPhases()), P::L1GND | P::L2GND | P::L3GND);

        d.setEnabledPhases(P::None);
        d.setActivePhase(P::L2L3); // not enabled: refused
        QCOMPARE(d.activePhase(), P::None);
        // Drops the signal of the earlier change to None, so that only the next two calls are
        // counted.
        enabled.clear();
        d.setEnabledPhases(static_cast<P::Phase>(0x1FF));
        // The same set again sends no second signal. The wide mask reads back as P::All.
        d.setEnabledPhases(static_cast<P::Phase>(0x1FF));
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(d.enabledPhases(), P::All);
    }

    void displayBoxColours()
    {
        PhaseDisplay d;
        d.resize(200, 200);
        const QImage all = d.grab().toImage();
        // The default tolerance takes in the softened edges of the red lines. The grey is counted
        // exactly, because blended pixels could come close to it.
        QVERIFY(countColour(all, Qt::red) > 50);
        QVERIFY(countColour(all, QColor(216, 216, 216), 0) < 10); // an antialiased pixel or so
        d.setEnabledPhases(P::None);
        const QImage none = d.grab().toImage();
        QCOMPARE(countColour(none, Qt::red), 0);
        QVERIFY(countColour(none, QColor(216, 216, 216), 0) > 50);
    }

    void listItem()
    {
        PhaseListItem item;
        item.setText(QStringLiteral("L1 - N"));
        QCOMPARE(item.data(Qt::DisplayRole).toString(), QStringLiteral("L1 - N"));
        const QIcon no = item.data(Qt::DecorationRole).value<QIcon>();
        item.setMarked(true);
        const QIcon yes = item.data(Qt::DecorationRole).value<QIcon>();
        // The icons are told apart by their cache keys; the test needs to know only that marking
        // changes the picture.
        QVERIFY(!yes.isNull() && !no.isNull() && yes.cacheKey() != no.cacheKey());
        // A valid value for this role would make the list view draw a check box beside the icon.
        QVERIFY(!item.data(Qt::CheckStateRole).isValid()); // no check box
        // The row displays eight blanks and no icon but keeps its text and its mark, and both
        // return when it becomes selectable again.
        item.setSelectable(false);
        QCOMPARE(item.data(Qt::DisplayRole).toString(), QString(8, QLatin1Char(' ')));
        QVERIFY(item.data(Qt::DecorationRole).value<QIcon>().isNull());
        item.setSelectable(true);
        QVERIFY(item.isMarked());
        QCOMPARE(item.data(Qt::DisplayRole).toString(), QStringLiteral("L1 - N"));
        QCOMPARE(item.data(Qt::BackgroundRole).value<QColor>(), QColor(QStringLiteral("#FFFF80")));
    }

    void stateWidgetLines()
    {
        PhaseStateWidget w(nullptr, 3);
        QCOMPARE(w.phaseCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(w.line(i)->statePicture(), QStringLiteral("grounded"));
            QVERIFY(!w.line(i)->showsYes());
        }
        QVERIFY(w.externalLine()->isHidden());

        // Ground off: every inactive line shows Free at once.
        w.setGrounded(false);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w.line(i)->statePicture(), QStringLiteral("free"));

        w.updatePhases(IPhaseSelect::L2);
        QCOMPARE(w.line(1)->statePicture(), QStringLiteral("active"));
        QVERIFY(w.line(1)->showsYes());
        QCOMPARE(w.line(0)->statePicture(), QStringLiteral("free"));

        w.updatePhases(IPhaseSelect::L3L1);
        QVERIFY(w.line(0)->isActive() && !w.line(1)->isActive() && w.line(2)->isActive());
        w.updatePhases(static_cast<IPhaseSelect::Phases>(IPhaseSelect::L1 | IPhaseSelect::L1L2));
        QVERIFY(w.line(0)->isActive() && w.line(1)->isActive() && !w.line(2)->isActive());

        // A grounded active line: grounded picture, Yes.
        w.setGrounded(1, true);
        QCOMPARE(w.line(1)->statePicture(), QStringLiteral("grounded"));
        QVERIFY(w.line(1)->showsYes());
        QVERIFY(w.externalLine()->isGrounded());
        QVERIFY(!w.line(0)->isGrounded());
        w.setGrounded(3, true); // outside: ignored
        w.setGrounded(-1, true);
        QVERIFY(!w.line(0)->isGrounded() && !w.line(2)->isGrounded());

        QSignalSpy external(&w, &PhaseStateWidget::externalPhase);
        w.updatePhases(IPhaseSelect::EXTERNAL);
        QVERIFY(!w.externalLine()->isHidden());
        QVERIFY(w.line(0)->isHidden());
        QVERIFY(w.externalLine()->showsYes());
        w.updatePhases(IPhaseSelect::EXTERNAL);
        // The signal marks a change into or out of external, so the repeated update sends nothing.
        // Going back to L1 sends the second one, with false.
        QCOMPARE(external.count(), 1);
        w.updatePhases(IPhaseSelect::L1);
        QCOMPARE(external.count(), 2);
        QCOMPARE(external.last().first().toBool(), false);
    }

    // The count is held between 1 and 3: 0 becomes 1, and 9 becomes 3.
    void stateWidgetClampsTheLineCount()
    {
        PhaseStateWidget none(nullptr, 0);
        QCOMPARE(none.phaseCount(), 1);
        none.updatePhases(IPhaseSelect::L1L2); // wraps onto the one line
        QVERIFY(none.line(0)->isActive());
        PhaseStateWidget many(nullptr, 9);
        QCOMPARE(many.phaseCount(), 3);
        auto *grid = qobject_cast<QGridLayout *>(none.layout());
        int row = -1, col = -1, rs = 0, cs = 0;
        // The external line must sit in the first grid row even with a single phase line.
        grid->getItemPosition(grid->indexOf(none.externalLine()), &row, &col, &rs, &cs);
        QCOMPARE(row, 0);
    }

    void dialogWithoutPhaseSelection()
    {
        PhaseSelectDlg dlg(nullptr, 1);
        // No data model is registered here, so the dialog has no selection to ask. It reports NONE
        // and may not be closed.
        QCOMPARE(dlg.selectedPhases(true), IPhaseSelect::NONE);
        dlg.updateSelectablePhases(0x177); // nothing to work on, no crash
        QVERIFY(!dlg.canClose(nullptr));
    }

    // The picture beside the title names the phases; its letters must read
    // at the panel's size: at least half as tall as the title's capitals.
    void dialogTitlePictureReadable()
    {
        PhaseSelectDlg dlg(nullptr, 1);
        QPixmap picture;
        const QLabel *title = nullptr;
        // Tells the labels apart by content: the one with a pixmap is the picture, the one whose
        // text equals the dialog's title is the title.
        for (const QLabel *label : dlg.findChildren<QLabel *>()) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                picture = label->pixmap(Qt::ReturnByValue);
            else if (!label->text().isEmpty() && label->text() == dlg.title())
                title = label;
        }
        QVERIFY(title);
        QCOMPARE(picture.size(), QSize(40, 26));
        const int letters = tallestStroke(picture, dlg.palette().color(QPalette::Window));
        const int capitals = QFontMetrics(title->font()).capHeight();
        // Doubling the letters avoids halving an odd number: capitals of 17 px need 9 px, since 2
        // * 8 is only 16.
        QVERIFY2(2 * letters >= capitals,
                 qPrintable(QStringLiteral("letters %1 px, title capitals %2 px")
                                    .arg(letters)
                                    .arg(capitals)));
    }

    void dialogRows()
    {
        Registered reg;
        PhaseSelectDlg dlg(nullptr, 1);
        QCOMPARE(dlg.list()->count(), 7);
        const QStringList labels = {"L1 - N",  "L2 - N",  "L3 - N", "        ",
                                    "L1 - L2", "L2 - L3", "L3 - L1"};
        for (int r = 0; r < 7; ++r)
            QCOMPARE(dlg.row(r)->data(Qt::DisplayRole).toString(), labels[r]);
        QCOMPARE(dlg.list()->currentRow(), 0);
        QCOMPARE(dlg.diagram()->enabledPhases(), P::None);

        // These two connections close the loop: the dialog reports a row number, and the selection
        // answers with the new set. Without them an activated row would not get its mark.
        connect(&reg.select, &IPhaseSelect::updatePhases, &dlg, &PhaseSelectDlg::updatePhases);
        connect(&dlg, SIGNAL(phaseSelected(int)), &reg.select, SLOT(phaseSelected(int)));
        QSignalSpy rows(&dlg, SIGNAL(phaseSelected(int)));
        emit dlg.list()->itemActivated(dlg.row(0));
        emit dlg.list()->itemActivated(dlg.row(5));
        emit dlg.list()->itemActivated(dlg.row(3)); // spacer: nothing
        emit dlg.list()->itemActivated(nullptr);
        // An item that is not in the list has no row number to report. It is ignored like the
        // spacer and the null pointer, so only two signals are counted.
        PhaseListItem foreign;
        emit dlg.list()->itemActivated(&foreign);
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows.at(1).first().toInt(), 5);
        QTRY_VERIFY(dlg.row(0)->isMarked());
        QVERIFY(dlg.row(5)->isMarked());
        QVERIFY(!dlg.row(1)->isMarked());
        QCOMPARE(int(dlg.diagram()->enabledPhases()), P::L1GND | P::L2L3);
        QCOMPARE(int(dlg.selectedPhases(true)), IPhaseSelect::L1 | IPhaseSelect::L2L3);
        QVERIFY(dlg.canClose(nullptr));
    }

    void dialogSelectableRows()
    {
        Registered reg;
        PhaseSelectDlg dlg(nullptr, 1);
        connect(&reg.select, &IPhaseSelect::updatePhases, &dlg, &PhaseSelectDlg::updatePhases);
        reg.select.selectPhases(IPhaseSelect::L2 | IPhaseSelect::L1L2, true);
        // The single phases alone are allowed now, so L1L2 drops out of the selection and L2
        // stays.
        dlg.updateSelectablePhases(IPhaseSelect::ASYMMETRIC);
        for (int r : {4, 5, 6})
            QVERIFY(!dlg.row(r)->isSelectable());
        QTRY_COMPARE(int(dlg.selectedPhases(true)), int(IPhaseSelect::L2));
        // No selected phase allowed: the selection stays.
        dlg.updateSelectablePhases(IPhaseSelect::L1);
        // Row 1 can no longer be chosen, yet its phase L2 stays selected: the trimming must not
        // leave an empty selection.
        QCOMPARE(int(dlg.selectedPhases(true)), int(IPhaseSelect::L2));
        QVERIFY(!dlg.row(1)->isSelectable());
        dlg.updateSelectablePhases(IPhaseSelect::ASYMMETRIC | IPhaseSelect::EXTERNAL);
        // Once external is allowed beside the single phases, it takes the place of L2 in the
        // selection.
        QTRY_COMPARE(int(dlg.selectedPhases(true)), int(IPhaseSelect::EXTERNAL));
    }

    void dialogCoilModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("coil always") << int(IPhaseSelect::CoilAlways);
        QTest::newRow("coil") << int(IPhaseSelect::Coil);
    }

    void dialogCoilModes()
    {
        QFETCH(int, mode);
        using I = IPhaseSelect;
        // The plain selection would allow no coil, and the rows below could not be chosen.
        RegisteredWith<CoilSelect> reg;
        PhaseSelectDlg dlg(nullptr, 1);
        connect(&reg.select, &IPhaseSelect::updatePhases, &dlg, &PhaseSelectDlg::updatePhases);
        connect(&dlg, SIGNAL(phaseSelected(int)), &reg.select, SLOT(phaseSelected(int)));
        QSignalSpy rows(&dlg, SIGNAL(phaseSelected(int)));
        reg.select.selectPhases(I::L1, true);

        // The first argument is the new mode, the second the one being left. In the coil modes the
        // list has eight rows and the diagram is hidden.
        dlg.setPhaseMode(mode, 1);
        QVERIFY(dlg.diagram()->isHidden());
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        QDir().mkpath(QStringLiteral(SCREENS_DIR));
        dlg.grab().save(QStringLiteral(SCREENS_DIR "/phase-coil-%1.png").arg(mode)); // for review
        dlg.hide();
        const QString blank(8, QLatin1Char(' '));
        // Only coil 1 may be chosen with L1 alone.
        QCOMPARE(rowTexts(dlg),
                 QStringList({"L1", "L2", "L3", "----", "S", "1 [L1-L2]", blank, blank}));
        QVERIFY(dlg.row(3)->isMarked()); // no coil chosen yet

        emit dlg.list()->itemActivated(dlg.row(4));
        // The coil is added to the single phase and does not replace it.
        QTRY_COMPARE(int(dlg.selectedPhases(true)), I::L1 | I::COILSUM);
        QVERIFY(dlg.row(4)->isMarked());
        QVERIFY(!dlg.row(3)->isMarked());

        emit dlg.list()->itemActivated(dlg.row(7)); // coil 3 needs L3: nothing
        QCOMPARE(rows.count(), 1);
        emit dlg.list()->itemActivated(dlg.row(1)); // L2 makes coil 2 selectable
        // A second single phase joins the first and keeps the coil sum. With its bit set, row 6
        // displays its text in place of blanks.
        QTRY_COMPARE(int(dlg.selectedPhases(true)), I::L1 | I::L2 | I::COILSUM);
        QCOMPARE(dlg.row(6)->data(Qt::DisplayRole).toString(), QStringLiteral("2 [L2-L3]"));
        emit dlg.list()->itemActivated(dlg.row(6));
        // Only one coil choice holds at a time, so coil 2 takes the place of the sum while L1 and
        // L2 stay.
        QTRY_COMPARE(int(dlg.selectedPhases(true)), I::L1 | I::L2 | I::COIL2);
        QVERIFY(dlg.row(6)->isMarked());
        QVERIFY(!dlg.row(4)->isMarked());
        QVERIFY(dlg.row(1)->isMarked());

        // A narrower set of single phases changes the rows, not the coil choice.
        dlg.updateSelectablePhases(I::L1 | I::L2);
        QVERIFY(!dlg.row(2)->isSelectable());
        QVERIFY(dlg.row(3)->isSelectable());
        // Lets a queued change arrive first; otherwise the comparison could pass just because it
        // came too early.
        QCoreApplication::processEvents();
        QCOMPARE(int(dlg.selectedPhases(true)), I::L1 | I::L2 | I::COIL2);

        emit dlg.list()->itemActivated(dlg.row(3)); // "----": back to no coil
        QTRY_COMPARE(int(dlg.selectedPhases(true)), I::L1 | I::L2);
        QVERIFY(dlg.row(3)->isMarked());

        // Leaving the coil mode restores the pair rows and the diagram.
        dlg.updateSelectablePhases(I::ValidPhases);
        dlg.setPhaseMode(1, mode);
        QVERIFY(!dlg.diagram()->isHidden());
        QCOMPARE(rowTexts(dlg), QStringList({"L1 - N", "L2 - N", "L3 - N", blank, "L1 - L2",
                                             "L2 - L3", "L3 - L1"}));
        QVERIFY(dlg.row(0)->isMarked() && dlg.row(1)->isMarked());
        QVERIFY(!dlg.row(4)->isMarked());
        QVERIFY(!dlg.row(3)->isSelectable());
        // The eighth row belongs to the coil modes alone. Its item still exists but is no longer
        // in a list.
        QVERIFY(!dlg.row(7)->listWidget());
    }

    void dialogClosesOnlyWithASelection()
    {
        Registered reg;
        PhaseSelectDlg dlg(nullptr, 1);
        // Clears the whole selection, so neither Escape nor the Left key can close the dialog.
        reg.select.selectPhases(IPhaseSelect::ValidPhases, false);
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QTest::keyClick(&dlg, Qt::Key_Left);
        QVERIFY(dlg.isVisible());
        reg.select.selectPhases(IPhaseSelect::L3, true);
        // With L3 selected the Right key closes the dialog, and the result is Accepted.
        QTest::keyClick(&dlg, Qt::Key_Right);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
};

CORVANE_GUI_TEST_MAIN(tst_PhaseWidgets)
#include "tst_phasewidgets.moc"
