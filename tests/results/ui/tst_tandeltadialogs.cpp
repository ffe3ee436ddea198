/*
 * Drives TanDeltaDlg, a modal table over a model, and VoltageSequenceDlg, an editor for up to six
 * voltage steps, and compares what the operator would see and get back. Where a table case uses a
 * model, the test owns it and detaches it from the dialog while both still live. The sequence
 * cases build the dialog from a list, change it with key clicks or buttons, and read the same
 * state three ways: state labels, editors on offer and voltageSteps(). These can differ, because
 * an editor is offered before its step counts.
 */
#include "FakeModelData.h"
#include "GuiTestSupport.h"
#include "ResultsUiTestSupport.h"
#include "LevelsModel.h"
#include "SummaryModel.h"
#include "TanDeltaDlg.h"
#include "VanuButton.h"
#include "VanuWheelEdit.h"
#include "VoltageSequenceDlg.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QtTest>

using namespace ResultsTest;
using namespace ResultsUiTest;
using TanDelta::VoltageSequenceDlg;

namespace {

// The subscript zero is given by its code point, so the comparison with the label does not depend
// on the encoding the source is read in.
const QString U0 = QStringLiteral("U") + QChar(0x2080);

// Reduces the labels to "U" or "-" so that a row of six compares in one line. Only the exact text
// of U0 gives "U"; any other text, an empty one too, counts as "-".
QStringList stateTexts(const VoltageSequenceDlg &dlg)
{
    QStringList texts;
    for (int i = 0; i < VoltageSequenceDlg::StepCount; ++i)
        texts << (dlg.stepStateLabel(i)->text() == U0 ? QStringLiteral("U") : QStringLiteral("-"));
    return texts;
}

// Tests isHidden() and not isVisible(): the explicit flag is also right for a dialog that was
// never shown, as in sequenceFromList, where isVisible() would be false for all six.
QList<bool> editorsShown(const VoltageSequenceDlg &dlg)
{
    QList<bool> shown;
    for (int i = 0; i < VoltageSequenceDlg::StepCount; ++i)
        shown << (!dlg.stepEditor(i)->isHidden() && dlg.stepEditor(i)->isEnabled());
    return shown;
}

void key(QWidget *w, int k)
{
    QTest::keyClick(w, Qt::Key(k));
}

} // namespace

// Each slot builds its own dialog on the stack, so no state of a dialog passes from one case to
// the next.
class tst_TanDeltaDialogs : public QObject
{
    Q_OBJECT

private slots:
    void tableWithoutModel()
    {
        TanDeltaDlg dlg(nullptr);
        // Both answers are accepted, no model at all or one without rows.
        QVERIFY(!dlg.view()->model() || dlg.view()->model()->rowCount() == 0);
        QCOMPARE(dlg.view()->focusPolicy(), Qt::NoFocus);
        QVERIFY(!dlg.view()->showGrid());
        QCOMPARE(dlg.view()->frameStyle(), 0);
        QCOMPARE(dlg.view()->font().pixelSize(), 14);
        QCOMPARE(dlg.view()->palette().color(QPalette::Base), QColor(QStringLiteral("#FFFF80")));
        QCOMPARE(runModal(dlg, [&] { dlg.okButton()->click(); }), int(QDialog::Accepted));
    }

    // The knob reaches the Ok: the view takes no focus, so the focus the
    // dialog is given (the device gives it to a dialog that shows without a
    // focus widget) goes to the Ok, and a push accepts.
    void okTakesTheKnobsPush()
    {
        TanDeltaDlg dlg(nullptr);
        TanDelta::LevelsModel model({50, 100, 150}, {6000000, 12000000, 18000000});
        dlg.setModel(&model);
        QWidget *focus = nullptr;
        const int result = runModal(dlg, [&] {
            dlg.setFocus(Qt::ActiveWindowFocusReason);
            // Kept outside the lambda and compared after runModal: a failing QCOMPARE inside would
            // leave the lambda alone and not the test.
            focus = dlg.focusWidget();
            QTest::keyClick(focus ? focus : &dlg, Qt::Key_Return);
            // Still visible means the push did not close the dialog. Ending it with -3, which is
            // neither Accepted (1) nor Rejected (0), lets the comparison below fail where exec
            // would otherwise not return.
            if (dlg.isVisible())
                dlg.done(-3);
        });
        // The model was declared after the dialog and is therefore destroyed before it, so the
        // view has to let go of it here, ahead of the checks that can return early.
        dlg.setModel(nullptr);
        QCOMPARE(focus, static_cast<QWidget *>(dlg.okButton()));
        QCOMPARE(result, int(QDialog::Accepted));
    }

    void summaryTable()
    {
        // Filled before the model is made, since the model gets no data through its constructor.
        // Declared first, it is also destroyed last.
        RegisteredModelData reg;
        reg.data.criterionValue = TanDelta::evaluation::IEEE2013;
        reg.data.phases = 0x7;
        reg.data.values[0] = {step(1000, 52), step(1500, 60), step(2234, 70)};
        TanDeltaDlg dlg(nullptr);
        auto *model = new TanDelta::SummaryModel();
        dlg.setTitle(QStringLiteral("TanDelta (E-3) / ") + QChar(0x03C3) +
                     QStringLiteral(" (E-3)"));
        dlg.setModel(model);
        const QSize size(100 * model->columnCount() + 120, 25 * model->rowCount() + 120);
        dlg.resize(size);
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        checkLayout(&dlg, QStringLiteral("tandelta-summary"), size);
        // Both headers stretched over the view.
        QHeaderView *horizontal = dlg.view()->horizontalHeader();
        QHeaderView *vertical = dlg.view()->verticalHeader();
        QCOMPARE(horizontal->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(vertical->sectionResizeMode(0), QHeaderView::Stretch);
        // The resize mode was read for section 0 alone; the total length covers the other
        // sections. One pixel of difference is allowed.
        QVERIFY(qAbs(horizontal->length() - dlg.view()->viewport()->width()) <= 1);
        QVERIFY(qAbs(vertical->length() - dlg.view()->viewport()->height()) <= 1);
        QVERIFY(!dlg.view()->hasFocus());
        // Shown without exec for the layout check, so it is hidden before it is run modally.
        dlg.hide();

        // A change of the application state closes the dialog during exec.
        QCOMPARE(runModal(dlg, [&] { dlg.close(); }), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        // The test owns this model: detach it first, then delete it, so that the view does not
        // keep a pointer to a dead object.
        dlg.setModel(nullptr);
        QVERIFY(!dlg.view()->model());
        delete model;
    }

    void levelsTable()
    {
        TanDeltaDlg dlg(nullptr);
        TanDelta::LevelsModel model({50, 100, 150, 200}, {6000000, 12000000, 18000000, 24000000});
        dlg.setTitle(QStringLiteral("PresentVoltageLevels"));
        dlg.setModel(&model);
        // The width starts from the dialog's own hint and the height from the rows: four rows
        // would give 30 * 4 + 120 = 240.
        const QSize size(dlg.sizeHint().width(), 30 * model.rowCount() + 120);
        dlg.resize(size);
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        // The view's hint is narrower than the title: the layout widens the
        // dialog to what its contents need, never less than asked.
        QCOMPARE(dlg.height(), size.height());
        QVERIFY(dlg.width() >= size.width());
        // Measured against the size the dialog really has, because its width may have grown beyond
        // the one asked for.
        checkLayout(&dlg, QStringLiteral("tandelta-levels"), dlg.size());
        // Where the headers meet, the dialog's colour and nothing drawn on
        // it (no blank button box above the level names).
        QAbstractButton *corner = nullptr;
        // QTableView has no accessor for its corner button and the class is private to Qt, so it
        // is found by its class name.
        for (QAbstractButton *button : dlg.view()->findChildren<QAbstractButton *>())
            if (QLatin1String(button->metaObject()->className()) ==
                QLatin1String("QTableCornerButton"))
                corner = button;
        // Guards the grab below against a null button and against an empty image, for which the
        // pixel loop would pass without comparing anything.
        QVERIFY(corner && corner->isVisible() && !corner->size().isEmpty());
        const QImage drawn = corner->grab().toImage();
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                QVERIFY2(drawn.pixelColor(x, y) == QColor(QStringLiteral("#FFFF80")),
                         qPrintable(QStringLiteral("%1,%2: %3")
                                            .arg(x)
                                            .arg(y)
                                            .arg(drawn.pixelColor(x, y).name())));
        dlg.setModel(nullptr);
    }

    void sequenceFromList_data()
    {
        QTest::addColumn<QVector<quint16>>("list");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<bool>>("shown");
        QTest::addColumn<QVector<quint16>>("steps");
        // One editor more than the steps in use is offered, so that the sequence can be extended:
        // three steps show four editors, while the label of the fourth stays "-".
        QTest::newRow("three") << QVector<quint16> {50, 100, 150}
                               << QStringList {"U", "U", "U", "-", "-", "-"}
                               << QList<bool> {true, true, true, true, false, false}
                               << QVector<quint16> {50, 100, 150};
        // With no steps the first editor is still offered, otherwise no sequence could be entered.
        QTest::newRow("empty") << QVector<quint16> {} << QStringList {"-", "-", "-", "-", "-", "-"}
                               << QList<bool> {true, false, false, false, false, false}
                               << QVector<quint16> {};
        QTest::newRow("six") << QVector<quint16> {25, 50, 75, 100, 125, 150}
                             << QStringList {"U", "U", "U", "U", "U", "U"}
                             << QList<bool> {true, true, true, true, true, true}
                             << QVector<quint16> {25, 50, 75, 100, 125, 150};
        // Labels and editors follow the length of the list, but the steps handed back stop at the
        // first zero: 200, 250 and 300 are dropped.
        QTest::newRow("six with a zero")
                << QVector<quint16> {50, 100, 0, 200, 250, 300}
                << QStringList {"U", "U", "U", "U", "U", "U"}
                << QList<bool> {true, true, true, true, true, true} << QVector<quint16> {50, 100};
        // Values beyond the sixth are cut off, here 200 and 225.
        QTest::newRow("more than six") << QVector<quint16> {50, 75, 100, 125, 150, 175, 200, 225}
                                       << QStringList {"U", "U", "U", "U", "U", "U"}
                                       << QList<bool> {true, true, true, true, true, true}
                                       << QVector<quint16> {50, 75, 100, 125, 150, 175};
    }

    void sequenceFromList()
    {
        QFETCH(QVector<quint16>, list);
        QFETCH(QStringList, states);
        QFETCH(QList<bool>, shown);
        QFETCH(QVector<quint16>, steps);
        VoltageSequenceDlg dlg(list);
        QCOMPARE(stateTexts(dlg), states);
        QCOMPARE(editorsShown(dlg), shown);
        QCOMPARE(dlg.voltageSteps(), steps);
        // The first step cannot go below 25, while a later one may be 0, which ends the sequence.
        QCOMPARE(dlg.stepEditor(0)->minimum(), 25);
        QCOMPARE(dlg.stepEditor(3)->minimum(), 0);
        QCOMPARE(dlg.stepEditor(5)->maximum(), 300);
        QCOMPARE(dlg.stepEditor(2)->step(), 25);
    }

    void sequenceEditedWithTheKnob()
    {
        VoltageSequenceDlg dlg({50, 100, 150, 200, 250, 300});
        dlg.setFixedWidth(448);
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        checkLayout(&dlg, QStringLiteral("sequence-six"), QSize(448, dlg.height()));

        VanuWheelEdit *second = dlg.stepEditor(1);
        second->setFocus();
        // Focus may arrive through the event loop, so it is waited for before keys are sent.
        QTRY_VERIFY(second->hasFocus());
        // The first push starts editing, the page keys then turn the value, and the next push ends
        // editing. Four steps of 25 down take 100 through 75, 50 and 25 to 0.
        key(second, Qt::Key_Return);
        for (int i = 0; i < 4; ++i)
            key(second, Qt::Key_PageDown);
        QCOMPARE(second->value(), 0);
        key(second, Qt::Key_Return); // editing ends: steps 3 to 6 are switched off
        QCOMPARE(stateTexts(dlg), QStringList({"U", "-", "-", "-", "-", "-"}));
        QCOMPARE(editorsShown(dlg), QList<bool>({true, true, false, false, false, false}));
        // The second editor stays on offer at 0, but a zero is not a step, so 50 alone is left.
        QCOMPARE(dlg.voltageSteps(), QVector<quint16>({50}));
        checkLayout(&dlg, QStringLiteral("sequence-cut"), QSize(448, dlg.height()));

        key(second, Qt::Key_Return);
        key(second, Qt::Key_PageUp);
        key(second, Qt::Key_Return); // step 3 comes back at 0, not at its old value
        QCOMPARE(dlg.stepEditor(2)->value(), 0);
        QCOMPARE(stateTexts(dlg), QStringList({"U", "U", "-", "-", "-", "-"}));
        QCOMPARE(editorsShown(dlg), QList<bool>({true, true, true, false, false, false}));
        // The steps need not rise: 25 after 50 is handed back as entered.
        QCOMPARE(dlg.voltageSteps(), QVector<quint16>({50, 25}));
    }

    void sequenceDefaultsAndCancel()
    {
        VoltageSequenceDlg dlg({100});
        dlg.setFixedWidth(448);
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        checkLayout(&dlg, QStringLiteral("sequence-one"), QSize(448, dlg.height()));
        QList<VanuButton *> buttons = dlg.findChildren<VanuButton *>();
        VanuButton *defaults = nullptr;
        VanuButton *cancel = nullptr;
        // The buttons are told apart by their texts, which here are the untranslated keys.
        for (VanuButton *b : buttons) {
            if (b->text() == QLatin1String("DefaultValues"))
                defaults = b;
            else if (b->text() == QLatin1String("Cancel"))
                cancel = b;
        }
        QVERIFY(defaults);
        defaults->click();
        // The defaults replace the single step the dialog was opened with and switch all six on.
        QCOMPARE(dlg.voltageSteps(), QVector<quint16>({50, 100, 150, 200, 250, 300}));
        QCOMPARE(stateTexts(dlg), QStringList({"U", "U", "U", "U", "U", "U"}));
        dlg.hide();
        // If no button reads "Cancel", the last one found is taken. The list cannot be empty here,
        // as the defaults button was found in it.
        if (!cancel)
            cancel = buttons.last();
        QCOMPARE(runModal(dlg, [&] { cancel->click(); }), int(QDialog::Rejected));
    }
};

CORVANE_GUI_TEST_MAIN(tst_TanDeltaDialogs)
#include "tst_tandeltadialogs.moc"
