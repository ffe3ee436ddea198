/*
 * Exercises the widgets that make up a jog dial (the ring around it, the selection ring, the mode
 * overlay, the text strip and the wheel) by reading back rendered pixels, geometry and signals. A
 * test that looks at pixels builds its own Host window, puts the element in it, shows it and
 * compares single points of the grabbed picture with the grey background or the expected colour.
 * After a change, settle() has to run before the next grab, since a widget update is only queued
 * until the event loop delivers it. PaintRecorder covers what a picture can't show: whether a
 * repaint happened and how large it was.
 */
#include "Frame.h"
#include "FrameSelect.h"
#include "GuiTestSupport.h"
#include "Inactive.h"
#include "Segment.h"
#include "SegmentArray.h"
#include "Text.h"
#include "VanuImage.h"
#include "Wheel.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Records the region of every paint event a widget receives.
class PaintRecorder : public QObject
{
public:
    // Installed as an event filter, the recorder sees paint events before the widget handles them.
    // Install it before showing to include the first paint, or after showing to leave it out.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    // One entry per paint event, in order of arrival. Tests clear the list to start a new
    // measurement.
    QVector<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The region is the part to be redrawn, not the widget's whole area, so its exact shape
        // can be compared.
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        // False passes the event on to the widget; true would swallow it and the element under
        // test would paint nothing.
        return false;
    }
};

// A frameless grey window at (0, 0) holding the element under test.
struct Host
{
    QWidget window;
    Host()
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        // Large enough for the biggest layout used here: a 145 px high strip moved down to y 95
        // ends at y 240.
        window.setGeometry(0, 0, 240, 260);
        QPalette palette = window.palette();
        // Mid grey is the value the tests read as "nothing painted here". It differs from the
        // black, blue, red and highlight colours the elements draw.
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    QImage screen() { return GuiTestSupport::screenOf(&window); }
};

// Builds a segment picture with two frames side by side: the active colour in columns 0 to 22, a
// transparent column 23, and the normal colour in columns 24 to 45. A larger width, such as 92,
// leaves the remaining columns transparent.
QImage coloured(const QColor &active, const QColor &normal, int width = 46)
{
    QImage image(width, 23, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 23, 23, active);
    painter.fillRect(24, 0, 22, 23, normal);
    return image;
}

// Runs the queue more than once because handling one event can post another, such as the paint
// that follows an update request. It doesn't wait for timers that are not yet due.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The limits accept dark green and its blended edges but reject the background: (0, 128, 0)
// passes, half green over grey (64, 128, 64) still passes, and grey (128, 128, 128) fails on red
// and blue.
bool isGreen(QRgb c)
{
    return qGreen(c) > 90 && qRed(c) < 70 && qBlue(c) < 70;
}

} // namespace

// QtTest runs the private slots in the order declared and calls a slot once for each row of the
// _data slot of the same name. The fixture has no fields, so the tests share no state. Declaring a
// Q_OBJECT class in a source file is what makes the moc include at the end necessary.
class TestJogDialElements : public QObject
{
    Q_OBJECT

private slots:
    void frameRing();
    void selectionPies_data();
    void selectionPies();
    void selectionRingOnScreen();
    void inactiveModes();
    void inactiveShowsTheModesPicture();
    void textFitting();
    void textFittingFindsTheLargestFittingSize();
    void toggleTextColours();
    void wheelGeometry_data();
    void wheelGeometry();
    void wheelLightsOnlyAfterFocus();
    void wheelClickOrder();
    void wheelRepaintsTwoWedges();
};

void TestJogDialElements::frameRing()
{
    Host host;
    auto *frame = new Frame(&host.window, 190);
    PaintRecorder paints(frame);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    QImage screen = host.screen();
    QCOMPARE(screen.pixelColor(95, 1), QColor(0, 0, 0));        // in the ring
    QCOMPARE(screen.pixelColor(95, 10), QColor(128, 128, 128)); // inside it
    QCOMPARE(screen.pixelColor(2, 2), QColor(128, 128, 128));   // outside the circle

    // Drops the paints caused by showing the window, so that the emptiness check judges setColor()
    // alone.
    paints.regions.clear();
    frame->setColor(1, Qt::blue); // not the current state: no repaint
    settle();
    QVERIFY(paints.regions.isEmpty());
    QCOMPARE(frame->color(1), QColor(Qt::blue));
    QCOMPARE(frame->color(7), QColor(0, 0, 0));
    // Index 7 reads as black and writing to it must have no effect. Colour 0 is checked afterwards
    // because a write falling back to state 0 would show there.
    frame->setColor(7, Qt::yellow);
    QCOMPARE(frame->color(0), QColor(0, 0, 0));
    frame->setState(1);
    QVERIFY(frame->isOn());
    settle();
    QCOMPARE(host.screen().pixelColor(95, 1), QColor(Qt::blue));
    frame->setState(2);
    settle();
    QCOMPARE(host.screen().pixelColor(1, 95), QColor(255, 0, 0));

    // A state outside 0..2 paints nothing: the last picture stays.
    paints.regions.clear();
    frame->setState(3);
    settle();
    // A paint event must have arrived; otherwise the unchanged red pixel would prove only that
    // nothing was redrawn.
    QVERIFY(!paints.regions.isEmpty());
    QCOMPARE(host.screen().pixelColor(1, 95), QColor(255, 0, 0));
}

void TestJogDialElements::selectionPies_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("span");
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock as in QPainter.
    // Slot 0 of 8 spans 158 to 203 degrees, around the left; each further slot goes back 45
    // degrees, so slot 2 starts at 158 - 90 = 68.
    QTest::newRow("8 slot 0") << 8 << 0 << 158 * 16 << 45 * 16;
    QTest::newRow("8 slot 2") << 8 << 2 << 68 * 16 << 45 * 16;
    QTest::newRow("6 slot 1") << 6 << 1 << 90 * 16 << 60 * 16;
    // The start isn't brought back into 0 to 360: with 30 degrees a slot and slot 0 at 165, slot
    // 11 starts at 165 - 330 = -165.
    QTest::newRow("12 slot 11") << 12 << 11 << -165 * 16 << 30 * 16;
}

void TestJogDialElements::selectionPies()
{
    QFETCH(int, count);
    QFETCH(int, slot);
    QTEST(FrameSelect::pieStart(slot, count), "start");
    QTEST(FrameSelect::pieSpan(count), "span");
}

void TestJogDialElements::selectionRingOnScreen()
{
    Host host;
    auto *ring = new FrameSelect(&host.window, 190, 8);
    auto *menu = new SegmentArray(QStringLiteral("/"), 8);
    auto *toggle = new Segment(menu, 0);
    // The 92 px width is what sets this entry apart from the 46 px one in slot 2; the other
    // settings are the same.
    toggle->setImage(coloured(Qt::red, Qt::blue, 92));
    toggle->setSelectable(true);
    auto *plain = new Segment(menu, 0);
    plain->setImage(coloured(Qt::red, Qt::blue));
    plain->setSelectable(true);
    menu->setSegment(0, toggle, false);
    menu->setSegment(2, plain, false);
    toggle->click();
    plain->click();
    // Both entries must be selected before the ring is checked. Otherwise the missing highlight at
    // slot 2 could come from a failed selection and not from its picture.
    QVERIFY(toggle->isSelected() && plain->isSelected());
    ring->changedSegmentArray(menu);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    const QColor highlight(167, 189, 228);
    QImage screen = host.screen();
    QCOMPARE(screen.pixelColor(7, 95), highlight);              // slot 0, on the left
    QCOMPARE(screen.pixelColor(95, 7), QColor(128, 128, 128));  // slot 2 is no toggle
    QCOMPARE(screen.pixelColor(20, 95), QColor(128, 128, 128)); // inside the ring

    // The ring holds the menu guarded: once it is gone nothing is painted.
    delete menu;
    // Forces a new paint, so the check doesn't read a picture left from before the menu was
    // deleted.
    ring->update();
    settle();
    QCOMPARE(host.screen().pixelColor(7, 95), QColor(128, 128, 128));
}

void TestJogDialElements::inactiveModes()
{
    Host host;
    auto *overlay = new Inactive(&host.window, 190);
    QCOMPARE(overlay->valueMode(), Inactive::VM_None);
    QSignalSpy modes(overlay, &Inactive::modeChanged);
    overlay->setValueMode(Inactive::VM_Help);
    // Setting the same mode again must not emit a second modeChanged.
    overlay->setValueMode(Inactive::VM_Help);
    QCOMPARE(modes.count(), 1);
    // 6 and -1 are refused: the mode stays VM_Help and no signal is sent.
    overlay->setValueMode(Inactive::ValueModes(6));
    overlay->setValueMode(Inactive::ValueModes(-1));
    QCOMPARE(overlay->valueMode(), Inactive::VM_Help);
    QCOMPARE(modes.count(), 1);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    QImage screen = host.screen();
    QCOMPARE(screen.pixelColor(1, 1), QColor(128, 128, 128)); // masked to the disc
}

// Each mode shows its own picture scaled to the disc, also when a mode comes
// back after others were shown (the pictures are made on first show).
void TestJogDialElements::inactiveShowsTheModesPicture()
{
    Host host;
    auto *overlay = new Inactive(&host.window, 150);
    overlay->move(20, 30);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    // Rebuilds the picture the overlay should show. It is drawn over the window's grey because
    // transparent parts let the background through, and scaled with the fast transformation
    // because the comparison is exact to the pixel.
    const auto expected = [](const char *name) {
        QImage image(150, 150, QImage::Format_RGB32);
        image.fill(QColor(128, 128, 128));
        QPainter painter(&image);
        painter.drawImage(0, 0,
                          VanuImage(QString::fromLatin1(name), VanuImage::PlatformBundle, true)
                                  .scaled(150, 150, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        return image;
    };
    // The square inside the disc, where nothing is masked.
    const QRect inner(45, 45, 60, 60);
    // The inner square is in overlay coordinates and must be shifted by the overlay's position
    // (20, 30) in the window. Both sides are converted to RGB32 so that a differing image format
    // can't fail the comparison.
    const auto shown = [&host, &inner]() {
        return host.screen().copy(inner.translated(20, 30)).convertToFormat(QImage::Format_RGB32);
    };
    // VM_None and VM_Help each come twice with other modes between them, which exercises a return
    // to a picture made earlier.
    const struct
    {
        Inactive::ValueModes mode;
        const char *name;
    } steps[] = {
            {Inactive::VM_None, "ListChanger.png"},      {Inactive::VM_Help, "InactiveHelp.png"},
            {Inactive::VM_Error, "InactiveError.png"},   {Inactive::VM_Phase, "InactivePhase.png"},
            {Inactive::VM_None, "ListChanger.png"},      {Inactive::VM_Quick, "InactiveQuick.png"},
            {Inactive::VM_History, "InactivePlain.png"}, {Inactive::VM_Help, "InactiveHelp.png"}};
    // Null at first, so the first step passes the difference check.
    QImage previous;
    for (const auto &step : steps) {
        overlay->setValueMode(step.mode);
        settle();
        const QImage want = expected(step.name).copy(inner);
        // Neighbouring steps differ where compared, so a kept or swapped
        // picture would show.
        QVERIFY2(want != previous, step.name);
        QCOMPARE(shown(), want);
        previous = want;
    }
}

void TestJogDialElements::textFitting()
{
    Host host;
    auto *strip = new Text(&host.window, 190, 145);
    // Width 190 less 5 px on each side gives 180, and the rectangle takes the bottom 45 px (100 to
    // 144) of the 145 px strip.
    QCOMPARE(strip->textRect(), QRect(QPoint(5, 100), QPoint(184, 144)));
    strip->setText(QStringLiteral("Language"));
    QCOMPARE(strip->font().pixelSize(), 20);
    // A single word without a blank can't wrap, so only its width decides the size.
    strip->setText(QStringLiteral("Kabelfehlerortungsmessungsprotokoll"));
    const int fitted = strip->font().pixelSize();
    // The size must lie above the floor of 5. At the floor the text may still be too wide, and the
    // width check below would not have to hold.
    QVERIFY(fitted < 20 && fitted > 5);
    QVERIFY(QFontMetrics(strip->font()).horizontalAdvance(strip->text()) <= 180);
    // One pixel more must overflow, which proves the strip took the largest size and not just one
    // that fits.
    QFont larger = strip->font();
    larger.setPixelSize(fitted + 1);
    QVERIFY(QFontMetrics(larger).horizontalAdvance(strip->text()) > 180);
    // A blank: the text wraps, and the wrapped block fits the rectangle's
    // width and height (two lines of 20 px do not fit its 45 px).
    const QRect area(QPoint(0, 0), strip->textRect().size());
    const auto block = [&area](const QFont &font, const QString &text) {
        return QFontMetrics(font).boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, text);
    };
    for (const QString &text : {QStringLiteral("Set date"), QStringLiteral("Test parameters"),
                                QStringLiteral("Reset to default values and restart")}) {
        strip->setText(text);
        const QFont font = strip->font();
        const QRect shown = block(font, text);
        QVERIFY2(shown.width() <= area.width() && shown.height() <= area.height(),
                 qPrintable(text));
        // At the cap of 20 there is no larger size to rule out.
        if (font.pixelSize() < 20) {
            QFont larger = font;
            larger.setPixelSize(font.pixelSize() + 1);
            const QRect bigger = block(larger, text);
            QVERIFY2(bigger.width() > area.width() || bigger.height() > area.height(),
                     qPrintable(text));
        }
    }
    strip->setText(QStringLiteral("Reset to default values and restart"));
    QVERIFY(strip->font().pixelSize() < 20);

    // Toggle text is kept apart from the plain text, and setting it empties the latter.
    strip->setToggleText(QStringLiteral("Set date"));
    QCOMPARE(strip->text(), QString());
    QCOMPARE(strip->toggletext(), QStringLiteral("Set date"));
}

// The strip's size is the largest from 6 to 20 px at which the text fits (a
// single word its width, a text with a blank its word-wrapped block), else
// 5: the same answer as trying every size from 20 down, whether the strip
// works it out or takes the answer remembered from an earlier strip showing
// the same text in the same font and rectangle, and each font its own.
void TestJogDialElements::textFittingFindsTheLargestFittingSize()
{
    Host host;
    // The list aims at different outcomes: "i" fits at the cap, the long row of W forces the floor
    // in narrow strips, and the texts with blanks go through word wrapping.
    const QStringList texts = {QStringLiteral("Language"),
                               QStringLiteral("Kabelfehlerortung"),
                               QStringLiteral("Kabelfehlerortungsmessungsprotokoll"),
                               QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"),
                               QStringLiteral("i"),
                               QStringLiteral("Set date"),
                               QStringLiteral("Reset to default values and restart")};
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setBold(true);
    const QList<QFont> fonts = {host.window.font(), bold,
                                QFont(QStringLiteral("DejaVu Sans Mono"))};
    // Every size from 20 down, in the strip's own terms.
    const auto expected = [](QFont font, const QString &text, const QSize &area) {
        const bool wrapped = text.contains(QLatin1Char(' '));
        for (int size = 20; size > 5; --size) {
            font.setPixelSize(size);
            const QFontMetrics metrics(font);
            if (!wrapped && metrics.horizontalAdvance(text) <= area.width())
                return size;
            const QRect block = metrics.boundingRect(QRect(QPoint(0, 0), area),
                                                     Qt::AlignCenter | Qt::TextWordWrap, text);
            if (wrapped && block.width() <= area.width() && block.height() <= area.height())
                return size;
        }
        // 5 is returned without measuring: it is the floor even when the text does not fit.
        return 5;
    };
    QSet<int> sizesSeen;
    int fontsDiffer = 0;
    // The second round finds every answer remembered.
    for (int round = 0; round < 2; ++round) {
        // 31 widths from 30 to 240; with the 5 px margins the text gets 20 to 230 px.
        for (int width = 30; width <= 240; width += 7) {
            // Expected sizes for one width in a flat list: the results for all texts in the first
            // font, then the second, then the third.
            QList<int> byFont;
            for (const QFont &font : fonts) {
                // A new strip for each width and font, so that an answer repeated in the second
                // round can't come from the strip's own earlier state.
                auto *strip = new Text(&host.window, width, 145);
                strip->setFont(font);
                const QSize area = strip->textRect().size();
                for (const QString &text : texts) {
                    strip->setText(text);
                    // Computed from the original font, not from the strip's, whose pixel size the
                    // fitting has already changed.
                    const int want = expected(font, text, area);
                    QVERIFY2(strip->font().pixelSize() == want,
                             qPrintable(QStringLiteral("%1 in %2 (%3, round %4): %5, expected %6")
                                                .arg(text)
                                                .arg(area.width())
                                                .arg(font.toString())
                                                .arg(round)
                                                .arg(strip->font().pixelSize())
                                                .arg(want)));
                    QCOMPARE(strip->font().family(), font.family());
                    sizesSeen.insert(want);
                    byFont.append(want);
                }
                // Deleted here because the window would otherwise collect 186 strips over both
                // rounds.
                delete strip;
            }
            // Starts behind the first font's results and compares each later one with the first
            // font's result for the same text. With 7 texts, index 9 is the third text in the
            // second font and is held against index 2.
            for (int i = texts.size(); i < byFont.size(); ++i)
                fontsDiffer += byFont.at(i) != byFont.at(i % texts.size());
        }
    }
    // The cases reach both ends and the sizes between, and the fonts give
    // different answers for the same text and width (else an answer taken
    // for the wrong font would go unseen).
    QVERIFY(sizesSeen.contains(20));
    // Without a case at the floor, the path where no size fits would go untested.
    QVERIFY(sizesSeen.contains(5));
    QVERIFY(sizesSeen.size() >= 10);
    QVERIFY(fontsDiffer > 0);
}

void TestJogDialElements::toggleTextColours()
{
    Host host;
    auto *strip = new Text(&host.window, 190, 145);
    // The strip's text rectangle starts 100 px down, so in the window the option line begins at y
    // 195.
    strip->move(0, 95);
    // The parts are the name and the options for state 0 and state 1, so state 1 should mark
    // "Off", the right-hand one.
    strip->setToggleText(QStringLiteral("ImaxRampLimit|On|Off"));
    strip->setState(1);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    // Mean x of the dark-green pixels on the option line.
    const auto greenCentre = [&host]() {
        const QImage screen = host.screen();
        qint64 sum = 0;
        int n = 0;
        for (int y = 95 + 100; y < 95 + 145; ++y) {
            for (int x = 0; x < 190; ++x) {
                if (isGreen(screen.pixel(x, y))) {
                    sum += x;
                    ++n;
                }
            }
        }
        // -1 means no green pixel was found; it also keeps the division from running with a count
        // of zero.
        return n ? int(sum / n) : -1;
    };
    const int first = greenCentre();
    QVERIFY(first > 94); // "Off" in dark green, right of the centre
    strip->setState(0);
    settle();
    const int second = greenCentre();
    // Needed next to the upper limit, because -1 for "no green at all" would also be below 94.
    QVERIFY(second >= 0);
    QVERIFY(second < 94); // now "On"
    strip->setInactive(true);
    settle();
    // An inactive strip marks no option in green.
    QCOMPARE(greenCentre(), -1);
}

void TestJogDialElements::wheelGeometry_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("hole");
    QTest::addColumn<QVector<QPoint>>("offsets");
    QTest::addColumn<int>("cornerIndex");
    QTest::addColumn<QPoint>("corner");
    // Offsets run clockwise from the left, relative to the wheel's centre with y downwards; on the
    // diagonals 64 * 0.707 gives 45. Corner 2 lies on the top edge, 22.5 degrees left of the
    // vertical: 91 * tan(22.5°) = 37.7, cut to 37.
    QTest::newRow("182/8") << 182 << 8 << 36
                           << QVector<QPoint> {{-64, 0}, {-45, -45}, {0, -64}, {45, -45},
                                               {64, 0},  {45, 45},   {0, 64},  {-45, 45}}
                           << 2 << QPoint(91 - 37, 0);
    // An empty offset list skips the full comparison; for 12 slots the test checks the top and
    // bottom pictures by themselves. The corner follows the same rule with 15 degrees: 85 *
    // tan(15°) = 22.8, cut to 22.
    QTest::newRow("170/12") << 170 << 12 << 34 << QVector<QPoint>() << 3 << QPoint(85 - 22, 0);
    // With 6 slots a boundary points straight up, so the corner has the centre's x and lies above
    // the widget, at a negative y.
    QTest::newRow("182/6") << 182 << 6 << 36 << QVector<QPoint>() << 2 << QPoint(91, -52);
}

void TestJogDialElements::wheelGeometry()
{
    QFETCH(int, size);
    QFETCH(int, count);
    QFETCH(QVector<QPoint>, offsets);
    QFETCH(int, cornerIndex);
    Wheel wheel(nullptr, size, quint16(count));
    QTEST(wheel.holeDiameter(), "hole");
    // The first corner is repeated at the end, which closes the outline; code that counts slots
    // from this list must subtract one.
    QCOMPARE(wheel.corners().size(), count + 1);
    QCOMPARE(wheel.corners().first(), wheel.corners().last());
    QTEST(wheel.corners().at(cornerIndex), "corner");
    if (!offsets.isEmpty())
        QCOMPARE(wheel.pictureOffsets(), offsets);
    if (count == 12) {
        QCOMPARE(wheel.pictureOffsets().at(3), QPoint(0, -60));
        QCOMPARE(wheel.pictureOffsets().at(9), QPoint(0, 60));
    }
    // The wedges tile the disc outside the hub, slot 0 on the left.
    QRegion all;
    for (int i = 0; i < count; ++i) {
        // Each wedge is compared with the union of those before it. Neighbours may share at most a
        // single rectangle along their common edge; a real overlap would break into many.
        QVERIFY((all & wheel.segmentRegion(i)).rectCount() <= 1);
        all |= wheel.segmentRegion(i);
    }
    const int h = size / 2;
    QVERIFY(wheel.segmentRegion(0).contains(QPoint(5, h)));
    // The centre belongs to the hub, not to a wedge, so a point there selects no slot.
    QVERIFY(!wheel.segmentRegion(0).contains(QPoint(h, h)));
    QVERIFY(all.contains(QPoint(h, 3)));
    QVERIFY(!all.contains(QPoint(h, h)));
    // The index one past the last slot and -2 both give an empty region, while -1 stands for the
    // whole wheel.
    QVERIFY(wheel.segmentRegion(count).isEmpty());
    QVERIFY(wheel.segmentRegion(-2).isEmpty());
    QCOMPARE(wheel.segmentRegion(-1), wheel.region());
    QVERIFY(wheel.region().boundingRect() == QRect(0, 0, size, size));
}

void TestJogDialElements::wheelLightsOnlyAfterFocus()
{
    Host host;
    auto *wheel = new Wheel(&host.window, 182, 8);
    wheel->move(4, 4);
    SegmentArray menu(QStringLiteral("/"), 8);
    auto *entry = new Segment(&menu, 0);
    entry->setImage(coloured(Qt::red, Qt::blue));
    menu.setSegment(0, entry, false);
    auto *off = new Segment(&menu, 0);
    off->setImage(coloured(Qt::red, Qt::blue));
    off->setEnabled(false);
    menu.setSegment(4, off, false);
    wheel->setSegmentArray(&menu);
    // The slot is active from here on, yet it must look normal until setShowActive(true).
    wheel->setActiveSegment(0);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    // Slot 0's picture centre: wheel centre (90, 90) + (-64, 0), in the window +4.
    const QPoint slot0(4 + 90 - 64, 4 + 90);
    QImage before = host.screen();
    QCOMPARE(before.pixelColor(slot0), QColor(Qt::blue)); // the normal frame
    // Point (24, 110) is inside slot 0's wedge but below its picture, which ends near y 105. It
    // therefore shows the disc itself and not the entry's frame.
    const QColor wedgeBefore = before.pixelColor(4 + 20, 4 + 91 + 15);

    wheel->setShowActive(true);
    settle();
    QImage after = host.screen();
    QCOMPARE(after.pixelColor(slot0), QColor(Qt::red));            // the active frame
    QVERIFY(after.pixelColor(4 + 20, 4 + 91 + 15) != wedgeBefore); // the lit disc

    // The disabled entry: red and blue swapped, at half opacity over the disc.
    const QColor dimmed = after.pixelColor(4 + 90 + 64, 4 + 90);
    // The normal frame is blue, so more red than blue proves the swap; staying below 250 proves
    // the colour is blended and not opaque.
    QVERIFY(dimmed.red() > dimmed.blue());
    QVERIFY(dimmed.red() < 250);
}

void TestJogDialElements::wheelClickOrder()
{
    Wheel wheel(nullptr, 182, 8);
    SegmentArray menu(QStringLiteral("/Settings/"), 8);
    auto *entry = new Segment(&menu, 0);
    entry->setText(QStringLiteral("Language"));
    entry->setSubMenu(QStringLiteral("/Settings/Language/"));
    menu.setSegment(3, entry, false);
    auto *disabled = new Segment(&menu, 0);
    disabled->setEnabled(false);
    menu.setSegment(5, disabled, false);

    // A click without a menu has to be harmless.
    wheel.click(); // no menu
    wheel.setSegmentArray(&menu);
    wheel.setActiveSegment(3);
    wheel.click(); // hidden
    // Turning the wheel to slot 3 does not reach the menu by itself. The menu learns the index
    // from a click, and a hidden wheel ignores the click, so the index stays -1.
    QCOMPARE(menu.activeSegment(), -1);

    wheel.show();
    // One list for all four signals, since the order across two senders is what is tested;
    // separate spies would lose it.
    QStringList order;
    connect(&menu, &SegmentArray::activeSegmentChanged, this,
            [&](SegmentIndex i) { order << QStringLiteral("menu %1").arg(i); });
    connect(&wheel, qOverload<const QString &>(&Wheel::segmentClicked), this,
            [&](const QString &path) { order << path; });
    connect(&wheel, qOverload<SegmentIndex>(&Wheel::segmentClicked), this,
            [&](SegmentIndex i) { order << QStringLiteral("index %1").arg(i); });
    connect(entry, &Segment::updateMenu, this,
            [&](const QString &path) { order << QStringLiteral("open ") + path; });
    wheel.click();
    // The clicked path is the menu's path plus the entry's text, without a trailing slash. The
    // sub-menu opens last, after the receivers of the click have run.
    QCOMPARE(order,
             (QStringList {"menu 3", "/Settings/Language", "index 3", "open /Settings/Language/"}));

    order.clear();
    wheel.setActiveSegment(5);
    wheel.click();
    // A disabled entry still becomes the menu's active one but sends neither a click nor a request
    // to open a menu.
    QCOMPARE(order, (QStringList {"menu 5"}));
    order.clear();
    wheel.setActiveSegment(6); // empty slot
    wheel.click();
    QCOMPARE(order, (QStringList {"menu 6"}));

    QSignalSpy active(&wheel, &Wheel::activeSegmentChanged);
    // Slot 6 is already active, so setting it again must emit nothing.
    wheel.setActiveSegment(6);
    QCOMPARE(active.count(), 0);
    menu.setDefaultSegment(3);
    // The wheel takes the default from its menu: moving from 6 to 3 gives exactly one signal,
    // carrying 3.
    wheel.setDefaultSegment();
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.at(0).at(0).toInt(), 3);
}

void TestJogDialElements::wheelRepaintsTwoWedges()
{
    Host host;
    auto *wheel = new Wheel(&host.window, 182, 8);
    wheel->setActiveSegment(1);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    // Installed after the window is shown, so the first full paint isn't counted.
    PaintRecorder paints(wheel);
    wheel->setActiveSegment(2);
    settle();
    // One event is expected for both wedges: the requests to redraw the old and the new one are
    // merged before painting.
    QCOMPARE(paints.regions.size(), 1);
    // Equality, not mere containment: a repaint of the whole wheel would fail here.
    QCOMPARE(paints.regions.first(), wheel->segmentRegion(1) | wheel->segmentRegion(2));

    // A menu destroyed while shown leaves the wheel painting its discs.
    auto *menu = new SegmentArray(QStringLiteral("/"), 8);
    wheel->setSegmentArray(menu);
    delete menu;
    // The wheel must see its menu as null after the delete, otherwise the following paint would
    // use a destroyed object.
    QCOMPARE(wheel->segmentArray(), nullptr);
    wheel->update();
    settle();
}

CORVANE_GUI_TEST_MAIN(TestJogDialElements)
#include "tst_jogdialelements.moc"
