/*
 * Builds top bars and a power supply panel, drives them through their public calls and compares
 * the resulting text, category, colour and widget visibility. A bar keeps one text for each
 * category and shows the category with the lowest number that has one, until rotation or clearing
 * changes the choice. The tests make their own widgets, so the one thing they could share is the
 * log capture, which is emptied before its lines are counted. Tests that ask about visibility
 * first show the bar, because a child of a hidden window never counts as visible.
 */
#include "DateTime.h"
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "PSU.h"
#include "TopBar.h"

#include <QLabel>
#include <QPointer>

namespace {

TransObject text(const QString &key)
{
    return TransObject(QStringLiteral("TopBarTest"), key);
}

// The colour the bar paints beside its text.
QColor paintedColour(TopBar &bar)
{
    // Samples one point 8 pixels from the left edge at half height, so the bar under test must
    // have neither text nor a side widget there.
    const QImage image = bar.grab().toImage();
    return image.pixelColor(8, image.height() / 2);
}

} // namespace

class tst_TopBar : public QObject
{
    Q_OBJECT
private slots:
    void composition();
    void rotation();
    void sideWidgets();
    void replacingSideWidgets();
    void powerSupply();
    void sideTextsFitTheBar();
};

void tst_TopBar::composition()
{
    TopBar bar(nullptr, true, true, false);
    bar.resize(640, 40);
    QVERIFY(GuiTestSupport::showAndExpose(&bar));
    QVERIFY(!bar.isRotating());

    // The parts are joined with a blank before each one, so A and B give " A B".
    bar.setMessage(3, QList<TransObject> {text("A"), text("B")});
    QCOMPARE(bar.messageText(), QStringLiteral(" A B"));
    QCOMPARE(bar.shownCategory(), 3);
    QCOMPARE(paintedColour(bar), QColor(0xff, 0xbf, 0x00));

    // The link fills %1 in the pattern. Category 1 outranks category 3, whose text is kept
    // underneath and returns once category 1 is cleared.
    bar.setMessage(QStringLiteral("TopBarTest"), QStringLiteral("Lost %1"), 1,
                   QStringLiteral("link"), QString(), QString(), QString());
    QCOMPARE(bar.messageText(), QStringLiteral(" Lost link"));
    QCOMPARE(paintedColour(bar), QColor(0xff, 0x00, 0x00));
    bar.setMessage(2, QList<TransObject>()); // ignored
    QCOMPARE(bar.shownCategory(), 1);

    // Out of range: refused with a log line, nothing changes.
    LogCapture::instance().clear();
    // 12 and -1 lie just past the two ends of the accepted range; each refusal must log one line,
    // hence the count of 2.
    bar.setMessage(12, text("X"));
    bar.setMessage(-1, text("X"));
    QCOMPARE(bar.messageText(), QStringLiteral(" Lost link"));
    QCOMPARE(LogCapture::instance().matching(QStringLiteral("WARN|TopBar|setMessage")).size(), 2);

    bar.clearMessages(1, 1);
    QCOMPARE(bar.messageText(), QStringLiteral(" A B"));
    QCOMPARE(bar.shownCategory(), 3);
    // Category 4 ranks below the shown 3, so its text is stored without being displayed.
    bar.setMessage(4, text("info"));
    QCOMPARE(bar.shownCategory(), 3);
    // Both ends of the range are included: this removes the texts of 3 and 4, and with nothing
    // left the bar falls back to category 11 on white.
    bar.clearMessages(2, 4);
    QVERIFY(bar.messageText().isEmpty());
    QCOMPARE(bar.shownCategory(), 11);
    QCOMPARE(paintedColour(bar), QColor(Qt::white));
}

void tst_TopBar::rotation()
{
    TopBar bar(nullptr, true, true, true);
    bar.resize(640, 40);
    QVERIFY(bar.isRotating());
    // The order of the calls does not matter: 3 is set before 1, yet 1 is shown first. From 1 the
    // step skips the empty 2 and lands on 3, and the next step wraps round to 1.
    bar.setMessage(3, text("three"));
    bar.setMessage(1, text("one"));
    bar.setMessage(5, text("five")); // never rotated to
    QCOMPARE(bar.shownCategory(), 1);
    bar.updateMessage(true);
    QCOMPARE(bar.shownCategory(), 3);
    QCOMPARE(bar.messageText(), QStringLiteral(" three"));
    bar.updateMessage(true);
    QCOMPARE(bar.shownCategory(), 1);
    // The timer drives the same step.
    QTRY_COMPARE_WITH_TIMEOUT(bar.shownCategory(), 3, 20000);

    // Only a category outside 1..3 with text: it stays.
    TopBar other(nullptr, true, true, true);
    other.setMessage(4, text("four"));
    other.updateMessage(true);
    QCOMPARE(other.shownCategory(), 4);
    // The shown category lost its text: empty and white.
    other.setMessage(2, text("two"));
    other.clearMessages(2, 2);
    other.clearMessages(4, 4);
    other.updateMessage(true);
    QVERIFY(other.messageText().isEmpty());
    QCOMPARE(other.backgroundColor(), QColor(Qt::white));
}

void tst_TopBar::sideWidgets()
{
    TopBar bar(nullptr, false, false, false);
    bar.resize(640, 40);
    QVERIFY(GuiTestSupport::showAndExpose(&bar));
    QVERIFY(qobject_cast<PSU *>(bar.leftWidget()));
    QVERIFY(qobject_cast<DateTime *>(bar.rightWidget()));

    // Mode 2: the side widgets give way only to a long text.
    bar.setMessage(3, text("short"));
    QVERIFY(bar.leftWidget()->isVisible() && bar.rightWidget()->isVisible());
    bar.setMessage(3, text(QString(60, QLatin1Char('W'))));
    QVERIFY(!bar.leftWidget()->isVisible() && !bar.rightWidget()->isVisible());

    // Mode 1: hidden while any text shows, back when all is cleared.
    bar.setMessage(3, text("short"));
    bar.setSideWidgetMode(1);
    QVERIFY(!bar.leftWidget()->isVisible() && !bar.rightWidget()->isVisible());
    bar.clearMessages(1, 11);
    QVERIFY(bar.leftWidget()->isVisible() && bar.rightWidget()->isVisible());

    // Any other mode: always shown.
    bar.setSideWidgetMode(0);
    bar.setMessage(3, text(QString(60, QLatin1Char('W'))));
    QVERIFY(bar.leftWidget()->isVisible() && bar.rightWidget()->isVisible());
}

void tst_TopBar::replacingSideWidgets()
{
    TopBar bar(nullptr, false, true, false);
    // The guarded pointer turns null if the widget is deleted, which lets the test tell a detached
    // widget from a destroyed one.
    QPointer<QWidget> psu = bar.leftWidget();
    auto *own = new QLabel(QStringLiteral("own"));
    bar.setLeftWidget(own);
    QVERIFY(psu); // detached, not deleted
    QVERIFY(!psu->parent());
    QCOMPARE(own->parentWidget(), &bar);
    QCOMPARE(bar.leftWidget(), own);
    // Null empties the slot and leaves the old widget without a parent. Neither widget belongs to
    // the bar any more, so the test has to delete both.
    bar.setLeftWidget(nullptr);
    QVERIFY(!own->parent());
    delete own;
    delete psu.data();
    // Without side widgets the bar still composes.
    bar.setMessage(1, text("x"));
    QCOMPARE(bar.shownCategory(), 1);
}

void tst_TopBar::powerSupply()
{
    // The voltage is rounded to whole volts and padded to three places: 230.4 gives "230" and 5
    // gives "  5". The current keeps one decimal while small, so 9.94 gives "9.9", but 12.6 is
    // rounded to a whole number and padded, giving " 13".
    PSU psu(nullptr);
    QCOMPARE(psu.voltageText(), QStringLiteral("  0 V"));
    QCOMPARE(psu.currentText(), QStringLiteral("0.0 A"));
    QVERIFY(!psu.isGenerator());
    psu.setPSUValues(230.4, 9.94);
    QCOMPARE(psu.voltageText(), QStringLiteral("230 V"));
    QCOMPARE(psu.currentText(), QStringLiteral("9.9 A"));
    psu.setPSUValues(5, 12.6);
    QCOMPARE(psu.voltageText(), QStringLiteral("  5 V"));
    QCOMPARE(psu.currentText(), QStringLiteral(" 13 A"));

    // Takes the first label among the children, so the check for 30 by 30 pixels depends on the
    // order in which the panel creates them.
    const QSize mainsSize = psu.findChildren<QLabel *>().first()->size();
    psu.setMode(PSU::Toggle);
    QVERIFY(psu.isGenerator());
    psu.setMode(PSU::Toggle);
    QVERIFY(!psu.isGenerator());
    psu.setMode(PSU::Generator);
    QVERIFY(psu.isGenerator());
    psu.setMode(7); // the placeholder; the flag stays
    QVERIFY(psu.isGenerator());
    QCOMPARE(mainsSize, QSize(30, 30));
    QVERIFY(psu.minimumSizeHint().width() > 30);
    QCOMPARE(psu.sizeHint(), psu.minimumSizeHint());
}

// In a bar of the main window's height (40 pixels) the power supply's two
// values and the clock's date and time are drawn whole: each label holds its
// text's height and advance, inside the bar.
void tst_TopBar::sideTextsFitTheBar()
{
    TopBar bar(nullptr, false, false, false);
    bar.resize(640, 40);
    // The cast holds because a bar built with false as its second argument starts with a PSU on
    // the left. The values are set before the bar is shown, so the first layout already allows for
    // their widths.
    static_cast<PSU *>(bar.leftWidget())->setPSUValues(230.4, 9.94);
    QVERIFY(GuiTestSupport::showAndExpose(&bar));
    for (QWidget *side : {bar.leftWidget(), bar.rightWidget()}) {
        for (QLabel *label : side->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            const QFontMetrics metrics = label->fontMetrics();
            QVERIFY2(label->height() >= metrics.height(), qPrintable(label->text()));
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()),
                     qPrintable(label->text()));
            // The labels sit inside a side widget, so their origin is mapped to the bar's
            // coordinates before the two rectangles are compared.
            const QRect inBar(label->mapTo(&bar, QPoint()), label->size());
            QVERIFY2(bar.rect().contains(inBar), qPrintable(label->text()));
        }
    }
}

CORVANE_GUI_TEST_MAIN(tst_TopBar)
#include "tst_topbar.moc"
