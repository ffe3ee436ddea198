#include "GuiTestSupport.h"
#include "PlotChart.h"
#include "ResidVoltage.h"
#include "VoltageBar.h"

#include <QPainter>
#include <QtTest>

#include <memory>

namespace {

const QColor kFill(255, 0, 255);

QPixmap solid(const QColor &colour)
{
    QPixmap p(10, 10);
    p.fill(colour);
    return p;
}

// Collects the regions of the paint events a widget receives.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget *w) { w->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

// A shown 400x80 bar with a solid fill picture.
struct BarFixture
{
    QWidget window;
    VoltageBar *bar;
    BarFixture(int minimum, int maximum)
    {
        window.setFixedSize(420, 100);
        bar = new VoltageBar(&window);
        bar->setGeometry(10, 10, 400, 80);
        bar->setBarPixmap(solid(kFill));
        bar->setMinimumVoltage(minimum);
        bar->setMaximumVoltage(maximum);
    }
    // Screen pixel of the fill strip's middle line at bar-local x.
    QColor stripPixel(const QImage &screen, int x) const
    {
        const QRect strip = bar->barRegion().boundingRect();
        return QColor(screen.pixel(10 + x, 10 + strip.center().y()));
    }
    bool hasFill(const QImage &screen, int x) const { return stripPixel(screen, x) == kFill; }
    int filledColumns(const QImage &screen) const
    {
        int n = 0;
        for (int x = 0; x < bar->width(); ++x)
            n += hasFill(screen, x) ? 1 : 0;
        return n;
    }
    int colouredTextPixels(const QImage &screen, const QColor &colour) const
    {
        const QRect text =
                bar->textRegion().boundingRect().translated(10, 10).intersected(screen.rect());
        int n = 0;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                n += QColor(screen.pixel(x, y)) == colour ? 1 : 0;
        return n;
    }
};

} // namespace

// Another object whose signal reaches the display.
class Sender : public QObject
{
    Q_OBJECT
signals:
    void fire();
};

class tst_VoltageWidgets : public QObject
{
    Q_OBJECT

private slots:
    void positiveRangeFill()
    {
        BarFixture f(0, 250);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        const int w = f.bar->width() - 2 * f.bar->margin();
        // Nominal zone five sixths, the overshoot the last sixth.
        QCOMPARE(f.bar->nominalRight(), f.bar->width() - 1 - 1 - w * 50 / 300);

        f.bar->setVoltage(400); // limited to 300: the whole strip
        QCOMPARE(f.bar->voltage(), 300);
        QCoreApplication::processEvents();
        QImage screen = GuiTestSupport::screenOf(&f.window);
        QCOMPARE(f.filledColumns(screen), w);

        f.bar->setVoltage(125); // 125 of 300 units
        QCoreApplication::processEvents();
        screen = GuiTestSupport::screenOf(&f.window);
        QCOMPARE(f.filledColumns(screen), 125 * w / 300);
        QVERIFY(f.hasFill(screen, 1));
        QVERIFY(!f.hasFill(screen, f.bar->width() - 3));
        QVERIFY(f.colouredTextPixels(screen, PlotChart::voltageColor()) > 0);
    }

    void negativeAndCrossingRanges()
    {
        {
            BarFixture f(-400, 0);
            QVERIFY(GuiTestSupport::showAndExpose(&f.window));
            f.bar->setVoltage(-300);
            QCoreApplication::processEvents();
            const int w = f.bar->width() - 2;
            const QImage screen = GuiTestSupport::screenOf(&f.window);
            QCOMPARE(f.filledColumns(screen), 300 * w / 480);
            QVERIFY(f.hasFill(screen, 1));
        }
        {
            BarFixture f(-400, 400);
            QVERIFY(GuiTestSupport::showAndExpose(&f.window));
            f.bar->setVoltage(100);
            QCoreApplication::processEvents();
            const int w = f.bar->width() - 2;
            const QImage screen = GuiTestSupport::screenOf(&f.window);
            // |d| of g + g/10 = 880 units across the strip
            QCOMPARE(f.filledColumns(screen), 100 * w / 880);
            QVERIFY(!f.hasFill(screen, w / 2 - 2)); // nothing left of the centre
            QVERIFY(f.hasFill(screen, w / 2 + 3));
        }
    }

    void emptyRangeShowsNothing()
    {
        BarFixture f(100, 100);
        f.bar->setVoltage(50);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        const QImage screen = GuiTestSupport::screenOf(&f.window);
        QCOMPARE(f.filledColumns(screen), 0);
        QCOMPARE(f.colouredTextPixels(screen, PlotChart::voltageColor()), 0);
    }

    void ordinaryChangesRepaintOnlyTheRegions()
    {
        BarFixture f(0, 400);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        PaintSpy spy(f.bar);
        const QRegion allowed = f.bar->barRegion().united(f.bar->textRegion());
        QVERIFY(!allowed.isEmpty());

        f.bar->setVoltage(100);
        QCoreApplication::processEvents();
        QCOMPARE(spy.regions.size(), 1);
        QVERIFY(allowed.contains(spy.regions.first().boundingRect()) ||
                spy.regions.first().subtracted(allowed).isEmpty());

        f.bar->setVoltage(100); // same value: no paint
        f.bar->setMaximumVoltage(400);
        QCoreApplication::processEvents();
        QCOMPARE(spy.regions.size(), 1);

        // A new range leaves the shown value until the next different value.
        f.bar->setMaximumVoltage(50);
        QCOMPARE(f.bar->voltage(), 100);
        f.bar->setVoltage(200);
        QCOMPARE(f.bar->voltage(), 60);
        QCoreApplication::processEvents();
        for (const QRegion &r : spy.regions)
            QVERIFY(r.subtracted(allowed).isEmpty());
    }

    // What the value's repaints leave on the screen is what a whole paint of
    // the bar at the last value shows: scale, numbers and reference intact
    // under and around the regions, no trace of the values before.
    void valueRepaintsLeaveTheWholePicture()
    {
        auto build = [](BarFixture &f) {
            f.bar->setMaxReferenceVoltage(300);
            f.bar->setText(QStringLiteral("U = "));
        };
        BarFixture f(0, 400);
        build(f);
        f.bar->setVoltage(20);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        for (int value : {380, -45, 1234, 150}) {
            f.bar->setVoltage(value);
            QCoreApplication::processEvents();
        }
        BarFixture fresh(0, 400);
        build(fresh);
        fresh.bar->setVoltage(150);
        QVERIFY(GuiTestSupport::showAndExpose(&fresh.window));
        QCOMPARE(GuiTestSupport::screenOf(&f.window), GuiTestSupport::screenOf(&fresh.window));
    }

    // The scale, its numbers and the reference are kept as a picture between
    // paints: after any change that moves them, a whole repaint shows exactly
    // what a bar built with the new settings shows.
    void cachedScaleFollowsEveryChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("maximum") << 0;
        QTest::newRow("minimum") << 1;
        QTest::newRow("reference") << 2;
        QTest::newRow("margin") << 3;
        QTest::newRow("bar font") << 4;
        QTest::newRow("palette") << 5;
        QTest::newRow("size") << 6;
    }

    void cachedScaleFollowsEveryChange()
    {
        QFETCH(int, change);
        auto apply = [change](VoltageBar *bar, bool changed) {
            bar->setMinimumVoltage(changed && change == 1 ? -400 : 0);
            bar->setMaximumVoltage(changed && change == 0 ? 800 : 400);
            bar->setMaxReferenceVoltage(changed && change == 2 ? 200 : 300);
            bar->setMargin(changed && change == 3 ? 4 : 1);
            bar->setBarFontPixelSize(changed && change == 4 ? 16 : 12);
            QPalette pal = bar->palette();
            pal.setColor(QPalette::Text, changed && change == 5 ? Qt::red : Qt::blue);
            bar->setPalette(pal);
            bar->resize(changed && change == 6 ? 360 : 400, 80);
            bar->setVoltage(150);
        };
        BarFixture f(0, 400);
        apply(f.bar, false);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        const QImage before = f.bar->grab().toImage();
        apply(f.bar, true);
        const QImage after = f.bar->grab().toImage();
        QVERIFY(after != before);

        BarFixture fresh(0, 400);
        apply(fresh.bar, true);
        QVERIFY(GuiTestSupport::showAndExpose(&fresh.window));
        QCOMPARE(after, fresh.bar->grab().toImage());
    }

    // The value text lies where a line of text centred at the top of the
    // text area lies, also when the same text was drawn before in another
    // font, and clipped to the area when wider than it.
    void valueTextSitsLikeACentredLine_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("width");
        QTest::newRow("positive") << QString() << 150 << 12 << 400;
        QTest::newRow("negative, larger font") << QString() << -3215 << 16 << 400;
        QTest::newRow("odd width") << QString() << 7 << 13 << 301;
        QTest::newRow("prefix") << QStringLiteral("U = ") << 250 << 12 << 400;
        QTest::newRow("wider than the area")
                << QStringLiteral("a prefix that is far too long ") << 250 << 16 << 120;
    }
    void valueTextSitsLikeACentredLine()
    {
        QFETCH(QString, prefix);
        QFETCH(int, value);
        QFETCH(int, pixelSize);
        QFETCH(int, width);
        BarFixture f(-4000, 4000);
        f.bar->resize(width, 80);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        const QColor ground(255, 255, 200);
        auto render = [&] {
            QImage image(f.bar->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(ground);
            f.bar->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        // The same text and another one drawn in the font before the change.
        f.bar->setText(prefix);
        f.bar->setVoltage(value);
        render();
        f.bar->setVoltage(value + 1);
        render();
        f.bar->setBarFontPixelSize(pixelSize);
        f.bar->setVoltage(value);
        const QImage drawn = render();

        const QFont font = f.bar->barFont();
        const int h = QFontMetrics(font).height();
        const int y0 = f.bar->margin() + QFontMetrics(font).ascent();
        const QRect area(f.bar->margin(), y0 - h, f.bar->width() - 1 - f.bar->margin(), y0);
        QImage expected(f.bar->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(ground);
        {
            QPainter p(&expected);
            p.setFont(font);
            p.setPen(PlotChart::voltageColor());
            p.drawText(area, Qt::AlignHCenter,
                       prefix + QLocale().toString(value / 10.0, 'f', 1) + QStringLiteral(" kV"));
        }
        // The rows above the bar (its scale starts at y0).
        const QRect textRows(0, 0, f.bar->width(), y0);
        QCOMPARE(drawn.copy(textRows), expected.copy(textRows));
    }

    void settersAndPowerMode()
    {
        VoltageBar bar;
        bar.setMargin(-5);
        QCOMPARE(bar.margin(), 0);
        QCOMPARE(bar.unit(), QStringLiteral("kV"));
        bar.setPowerMode(true);
        QCOMPARE(bar.unit(), QStringLiteral("W"));

        BarFixture f(0, 400);
        f.bar->setPowerPixmap(solid(QColor(0, 255, 255)));
        f.bar->setPowerMode(true);
        f.bar->setVoltage(200);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        const QImage screen = GuiTestSupport::screenOf(&f.window);
        QCOMPARE(f.stripPixel(screen, 2), QColor(0, 255, 255));
        QVERIFY(f.colouredTextPixels(screen, QColor(Qt::darkGreen)) > 0);
    }

    void referenceBand()
    {
        BarFixture f(0, 400);
        f.bar->setMaxReferenceVoltage(300);
        QVERIFY(GuiTestSupport::showAndExpose(&f.window));
        const QImage screen = GuiTestSupport::screenOf(&f.window);
        const int w = f.bar->width() - 2;
        const int len = w * 300 / 480;
        QCOMPARE(f.stripPixel(screen, len / 2), QColor(192, 192, 192));
        QVERIFY(f.stripPixel(screen, len + 5) != QColor(192, 192, 192));
    }

    // The scale numbers and the reference texts sit below the bar in any
    // bar font, one under the other, within the bar's minimum size.
    void labelLinesFollowTheFont_data()
    {
        QTest::addColumn<int>("pixels");
        for (int pixels : {10, 14, 20, 28})
            QTest::addRow("%d px", pixels) << pixels;
    }

    void labelLinesFollowTheFont()
    {
        QFETCH(int, pixels);
        const QColor label(0, 160, 0);
        const QColor reference(128, 128, 128);
        QWidget window;
        auto *bar = new VoltageBar(&window);
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::Text, label);
        bar->setPalette(pal);
        bar->setAutoFillBackground(true);
        bar->setBarFontPixelSize(pixels);
        bar->setMaximumVoltage(400);
        bar->setMaxReferenceVoltage(300);
        bar->setGeometry(0, 0, 420, bar->minimumSizeHint().height());
        window.resize(420, bar->height());
        QVERIFY(GuiTestSupport::showAndExpose(&window));

        const QImage image = bar->grab().toImage();
        QDir().mkpath(QStringLiteral(SCREENS_DIR));
        image.save(QStringLiteral(SCREENS_DIR "/voltagebar-%1px.png").arg(pixels)); // for review
        const int barBottom = bar->barRegion().boundingRect().bottom() + 7;
        auto rowsOf = [&image](const QColor &colour) {
            QPair<int, int> rows(image.height(), -1);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (QColor(image.pixel(x, y)) == colour) {
                        rows.first = qMin(rows.first, y);
                        rows.second = qMax(rows.second, y);
                    }
            return rows;
        };
        const QPair<int, int> labels = rowsOf(label);
        const QPair<int, int> references = rowsOf(reference);
        QVERIFY2(labels.second >= 0, "no scale numbers drawn");
        QVERIFY2(references.second >= 0, "no reference text drawn");
        QVERIFY(labels.first > barBottom);
        QVERIFY(references.first > labels.second);
        QVERIFY(references.second < image.height());
    }

    // The bar asks only for the room its scale numbers and reference texts
    // take: a short range needs less than a long one, and at its minimum
    // width no number runs into another or off the bar (overlapping or
    // clipped ink leaves fewer number pixels than a wide bar shows).
    void minimumWidthFollowsTheNumbers_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("minReference");
        QTest::addColumn<int>("maxReference");
        QTest::addRow("across zero") << -150 << 150 << -105 << 105;
        QTest::addRow("positive") << 0 << 120 << 0 << 100;
        QTest::addRow("negative") << -120 << 0 << -100 << 0;
    }

    void minimumWidthFollowsTheNumbers()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, minReference);
        QFETCH(int, maxReference);
        const QColor number(0, 160, 0);
        auto numberPixels = [&](int width, int scale) {
            QWidget window;
            auto *bar = new VoltageBar(&window);
            QPalette pal = bar->palette();
            pal.setColor(QPalette::Window, Qt::white);
            pal.setColor(QPalette::Text, number);
            bar->setPalette(pal);
            bar->setAutoFillBackground(true);
            bar->setBarFontPixelSize(20);
            bar->setMinimumVoltage(minimum * scale);
            bar->setMaximumVoltage(maximum * scale);
            bar->setMinReferenceVoltage(minReference * scale);
            bar->setMaxReferenceVoltage(maxReference * scale);
            const QSize hint = bar->minimumSizeHint();
            bar->setGeometry(0, 0, width > 0 ? width : hint.width(), hint.height());
            window.resize(bar->size());
            const QImage image = bar->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += QColor(image.pixel(x, y)) == number ? 1 : 0;
            return qMakePair(hint.width(), n);
        };
        const QPair<int, int> atMinimum = numberPixels(0, 1);
        const QPair<int, int> wide = numberPixels(600, 1);
        QVERIFY(atMinimum.second > 0);
        QCOMPARE(atMinimum.second, wide.second);
        QVERIFY2(atMinimum.first < numberPixels(0, 100).first,
                 qPrintable(QStringLiteral("%1 px for the short range").arg(atMinimum.first)));
    }

    // A bar that shrinks its scale asks for less width than one that keeps
    // the bar font, takes a smaller scale font where it is given only that
    // width, and the full bar font where it has room.
    void shrinkingScaleFitsTheGivenWidth()
    {
        auto bar = [](bool shrinks) {
            auto *b = new VoltageBar;
            b->setBarFontPixelSize(20);
            b->setMinimumVoltage(-800);
            b->setMaximumVoltage(800);
            b->setMinReferenceVoltage(-620);
            b->setMaxReferenceVoltage(620);
            b->setScaleShrinks(shrinks);
            return std::unique_ptr<VoltageBar>(b);
        };
        const auto fixed = bar(false);
        const auto shrinking = bar(true);
        const int narrow = shrinking->minimumSizeHint().width();
        QVERIFY2(narrow < fixed->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 px").arg(narrow)));
        shrinking->resize(narrow, shrinking->minimumSizeHint().height());
        QCOMPARE(shrinking->scaleFont().pixelSize(), int(VoltageBar::SmallestScalePixels));
        QCOMPARE(fixed->scaleFont().pixelSize(), 20);
        shrinking->resize(600, shrinking->minimumSizeHint().height());
        QCOMPARE(shrinking->scaleFont().pixelSize(), 20);
    }

    void residBarHasRoomForTheBar()
    {
        ResidVoltage r(nullptr, 0, 10);
        r.setDisplayMode(2);
        r.setVoltage(20000);
        r.setHVEnabled(true); // the value shows, no picture
        r.resize(10, 10);     // the layouts grow the display to what the bar needs
        QVERIFY(GuiTestSupport::showAndExpose(&r));
        QVERIFY2(r.bar()->height() >= r.bar()->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1 < %2")
                                    .arg(r.bar()->height())
                                    .arg(r.bar()->minimumSizeHint().height())));
    }

    void residTextMode()
    {
        ResidVoltage r(nullptr, 0, 10);
        QCOMPARE(r.displayMode(), 1);
        r.setVoltage(99);
        QCOMPARE(r.textLabel()->text(), QString());
        r.setVoltage(12345);
        QCOMPARE(r.textLabel()->text(), QStringLiteral("   12 kV"));
        // Reference setters do nothing outside the bar mode.
        r.setMaxReferenceVoltage(20000);
        QVERIFY(!r.bar());
    }

    void residBarReferences()
    {
        ResidVoltage r(nullptr, 0, 10);
        r.setDisplayMode(2);
        QVERIFY(r.bar());
        QVERIFY(!r.textLabel());
        r.setMaxReferenceVoltage(20000);
        r.setMinReferenceVoltage(0);
        QCOMPARE(r.bar()->maximumVoltage(), 250);
        QCOMPARE(r.bar()->maxReferenceVoltage(), 200);
        QCOMPARE(r.bar()->minimumVoltage(), 0);
        QCOMPARE(r.bar()->minReferenceVoltage(), 0);
        r.setMinReferenceVoltage(-30000);
        QCOMPARE(r.bar()->minimumVoltage(), -400);
        r.setVoltage(-150);
        QCOMPARE(r.bar()->value(), -2);
    }

    void alertGroundAndValue()
    {
        ResidVoltage r(nullptr, 0, 10);
        r.setDisplayMode(2);
        // HV off, 0 V: the ground symbol, steady.
        QCOMPARE(r.pictureName(), QStringLiteral("GroundSymbol.png"));
        QVERIFY(!r.isValueShown());
        QVERIFY(!r.isBlinking());

        r.setVoltage(100); // alert: the picture turns into the alert at once
        QCOMPARE(r.pictureName(), QStringLiteral("HV_Alert.png"));
        QVERIFY(r.isBlinking());
        QVERIFY(!r.pictureLabel()->isHidden());
        QTRY_VERIFY(r.isValueShown());
        QTRY_VERIFY(!r.isValueShown());

        r.setVoltage(99); // discharged: steady ground
        QCOMPARE(r.pictureName(), QStringLiteral("GroundSymbol.png"));
        QVERIFY(!r.isBlinking());
        QVERIFY(!r.isValueShown());

        r.setVoltage(2000);
        r.setHVEnabled(true); // value only
        QVERIFY(!r.isBlinking());
        QVERIFY(r.isValueShown());
        QVERIFY(r.pictureLabel()->isHidden());
        r.setHVEnabled(false);
        QVERIFY(r.isBlinking());

        r.setGroundingMode(ResidVoltage::GM_Ground); // no effect until the next value
        QVERIFY(r.isBlinking());
        r.setVoltage(2000);
        QVERIFY(!r.isBlinking());
        QCOMPARE(r.pictureName(), QStringLiteral("GroundSymbol.png"));
    }

    // Switched off, the display holds the alert until a measurement below the
    // threshold comes: a low value measured while the high voltage was on
    // (or none at all) is no sign of a discharged cable.
    void groundOnlyOnceMeasuredAfterSwitchOff()
    {
        ResidVoltage r(nullptr, 0, 10);
        r.setDisplayMode(2);
        r.setHVEnabled(true);
        r.setVoltage(50);
        r.setHVEnabled(false);
        QCOMPARE(r.pictureName(), QStringLiteral("HV_Alert.png"));
        QVERIFY(r.isBlinking());
        r.setHVEnabled(false); // told again: still nothing measured since
        r.setDisplayMode(2);
        QVERIFY(r.isBlinking());
        r.setVoltage(150);
        QVERIFY(r.isBlinking());
        r.setVoltage(40);
        QCOMPARE(r.pictureName(), QStringLiteral("GroundSymbol.png"));
        QVERIFY(!r.isBlinking());
        QVERIFY(!r.isValueShown());

        // Switched off without having shown it on (a test stopped before
        // its run): the low value measured before counts no more either.
        ResidVoltage stopped(nullptr, 0, 10);
        stopped.setDisplayMode(2);
        stopped.setVoltage(20);
        QCOMPARE(stopped.pictureName(), QStringLiteral("GroundSymbol.png"));
        stopped.setHVEnabled(false);
        QCOMPARE(stopped.pictureName(), QStringLiteral("HV_Alert.png"));
        QVERIFY(stopped.isBlinking());
        stopped.setVoltage(20);
        QCOMPARE(stopped.pictureName(), QStringLiteral("GroundSymbol.png"));
    }

    void alertBlinksAgainAfterOutsideToggle()
    {
        ResidVoltage r(nullptr, 0, 10);
        r.setDisplayMode(2);
        Sender source;
        connect(&source, &Sender::fire, &r, &ResidVoltage::togglePictureDisplay);
        r.setVoltage(5000);
        QVERIFY(r.isBlinking());
        // Another object's signal toggles during the alert: blinking ends.
        emit source.fire();
        QVERIFY(!r.isBlinking());
        r.setHVEnabled(true);
        r.setHVEnabled(false); // HV off again with 5 kV: it must blink
        QVERIFY(r.isBlinking());
        const bool before = r.isValueShown();
        QTRY_VERIFY(r.isValueShown() != before);
        QTRY_VERIFY(r.isValueShown() == before);
    }

    void displayModeZeroFreezes()
    {
        ResidVoltage r(nullptr, 0, 10);
        r.setDisplayMode(0);
        QVERIFY(r.pictureLabel()->isHidden());
        QVERIFY(r.valueContainer()->isHidden());
        r.setVoltage(5000);
        QCOMPARE(r.voltage(), 5000);
        QVERIFY(!r.isBlinking());
        r.setDisplayMode(7); // outside 0..2: no value, the picture is still chosen
        QVERIFY(!r.bar() && !r.textLabel());
        QVERIFY(r.isBlinking());
    }
};

CORVANE_GUI_TEST_MAIN(tst_VoltageWidgets)
#include "tst_voltagewidgets.moc"
