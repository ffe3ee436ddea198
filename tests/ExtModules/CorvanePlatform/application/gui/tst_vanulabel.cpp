#include "FontSizes.h"
#include "GuiTestSupport.h"
#include "VanuLabel.h"
#include "VanuTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPicture>

namespace {

const QColor kParentColour(0, 128, 0);

// A window of a known colour holding the widget under test.
class Window : public QWidget
{
public:
    Window()
    {
        setFixedSize(300, 120);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kParentColour);
        setPalette(pal);
    }
};

bool textFits(const VanuTextLabel &label, int pointSize)
{
    QFont font = label.font();
    font.setPointSize(pointSize);
    const QRect r = QFontMetrics(font).boundingRect(QRect(), 0, label.text());
    return r.width() + 2 + 2 * label.margin() <= label.width() &&
           r.height() + 2 * label.margin() <= label.height();
}

} // namespace

class tst_VanuLabel : public QObject
{
    Q_OBJECT

private slots:
    void roundedBackground()
    {
        Window window;
        auto *label = new VanuLabel(&window);
        label->setGeometry(10, 10, 200, 60);
        label->setBackgroundColor(QColor(200, 220, 255));
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        QImage screen = GuiTestSupport::screenOf(&window);
        // Frame on the left edge (x 2..3 of the label), fill inside, and the
        // rounded corner leaves the parent's colour in the very corner.
        QVERIFY(qRed(screen.pixel(10 + 2, 40)) < 80);
        QCOMPARE(QColor(screen.pixel(110, 40)), QColor(200, 220, 255));
        QCOMPARE(QColor(screen.pixel(10, 10)), kParentColour);
        QCOMPARE(label->backgroundColor(), QColor(200, 220, 255));

        // Alpha 0: neither frame nor background, only the parent shows.
        label->setBackgroundColor(Qt::transparent);
        label->repaint();
        QCoreApplication::processEvents();
        screen = GuiTestSupport::screenOf(&window);
        QCOMPARE(QColor(screen.pixel(10 + 2, 40)), kParentColour);
        QCOMPARE(QColor(screen.pixel(110, 40)), kParentColour);
    }

    // A repaint of part of the label (a child's value changing on it) gives
    // the pixels a whole repaint gives, inside the frame, on the frame and
    // in a corner, for an opaque and a translucent background; one inside
    // the frame draws only what it repaints, not the label's whole outline.
    void partialRepaintMatchesWholeOne_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QRect>("part");
        QTest::addColumn<bool>("insideFrame");
        const QColor opaque(200, 220, 255);
        const QColor translucent(255, 255, 128, 140);
        QTest::newRow("inside") << opaque << QRect(40, 20, 100, 20) << true;
        QTest::newRow("inside, near the frame") << opaque << QRect(9, 8, 182, 44) << true;
        QTest::newRow("inside, translucent") << translucent << QRect(40, 20, 100, 20) << true;
        QTest::newRow("over the left frame") << opaque << QRect(0, 20, 30, 20) << false;
        QTest::newRow("over a corner") << opaque << QRect(0, 0, 12, 12) << false;
        QTest::newRow("over a corner, translucent")
                << translucent << QRect(185, 45, 15, 15) << false;
    }
    void partialRepaintMatchesWholeOne()
    {
        QFETCH(QColor, background);
        QFETCH(QRect, part);
        QFETCH(bool, insideFrame);
        VanuLabel label(nullptr);
        label.resize(200, 60);
        label.setBackgroundColor(background);
        QImage whole(label.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(kParentColour);
        label.render(&whole, QPoint(), QRegion(), QWidget::RenderFlags());

        QImage repainted = whole;
        {
            QPainter spoil(&repainted);
            spoil.setCompositionMode(QPainter::CompositionMode_Source);
            spoil.fillRect(part, kParentColour);
        }
        label.render(&repainted, part.topLeft(), QRegion(part), QWidget::RenderFlags());
        QCOMPARE(repainted, whole);

        // What the repaint draws, recorded: inside the frame nothing beyond
        // the part, elsewhere the outline of the whole label.
        QPicture picture;
        label.render(&picture, QPoint(), QRegion(part), QWidget::RenderFlags());
        QCOMPARE(part.contains(picture.boundingRect()), insideFrame);
    }

    void labelDefaults()
    {
        VanuLabel label(nullptr);
        QCOMPARE(label.alignment(), Qt::AlignCenter);
        QVERIFY(label.wordWrap());
        QCOMPARE(label.contentsMargins(), QMargins(5, 5, 5, 5));
        QCOMPARE(label.backgroundColor(), QColor(Qt::white));
    }

    void sizeClassLimits_data()
    {
        QTest::addColumn<int>("maximumClass");
        QTest::addColumn<int>("minimumClass");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("minimum");
        QTest::newRow("in range") << 3 << 1 << 24 << 16;
        QTest::newRow("above clamps to 5") << 9 << 0 << 52 << 12;
        QTest::newRow("below clamps to 0") << 5 << -3 << 52 << 12;
        QTest::newRow("maximum below 0") << -1 << 0 << 12 << 12;
    }
    void sizeClassLimits()
    {
        QFETCH(int, maximumClass);
        QFETCH(int, minimumClass);
        QFETCH(int, maximum);
        QFETCH(int, minimum);
        VanuTextLabel label(nullptr);
        QCOMPARE(label.maximumPointSize(), 52);
        QCOMPARE(label.minimumPointSize(), 12);
        label.setMaximumSizeClass(maximumClass);
        label.setMinimumSizeClass(minimumClass);
        QCOMPARE(label.maximumPointSize(), maximum);
        QCOMPARE(label.minimumPointSize(), minimum);
        QCOMPARE(label.font().pointSize(), maximum);
    }

    // The chosen size fits and the next one up does not.
    void fitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::newRow("short wide") << "12.5 kV" << QSize(280, 100);
        QTest::newRow("long narrow") << "Measurement running" << QSize(250, 60);
        QTest::newRow("too long for the minimum") << "Measurement running" << QSize(100, 60);
        QTest::newRow("low") << "Test" << QSize(280, 30);
    }
    void fitting()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        Window window;
        auto *label = new VanuTextLabel(&window);
        label->resize(size);
        label->setText(text, true);
        const int chosen = label->font().pointSize();
        QVERIFY(chosen >= label->minimumPointSize() && chosen <= label->maximumPointSize());
        // Only the minimum may be too big: nothing smaller is allowed.
        QVERIFY(textFits(*label, chosen) || chosen == label->minimumPointSize());
        if (chosen < label->maximumPointSize())
            QVERIFY(!textFits(*label, chosen + 1));
    }

    // A label given its text before it has a size of its own is fitted to
    // the size its layout gives it, before it first paints, not to the
    // default geometry it starts with.
    void unsizedLabelFittedWhenLaidOut()
    {
        Window window;
        auto *label = new VanuTextLabel(QStringLiteral("Measurement running"), &window);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 150, 70);
        layout->addWidget(label);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        QCOMPARE(label->size(), QSize(150, 50));
        const int chosen = label->font().pointSize();
        QVERIFY(chosen < label->maximumPointSize());
        QVERIFY(textFits(*label, chosen) || chosen == label->minimumPointSize());
        QVERIFY(!textFits(*label, chosen + 1));
    }

    void infinityIsTwiceTheMaximum()
    {
        Window window;
        auto *label = new VanuTextLabel(&window);
        label->resize(20, 10); // far too small for 104 points
        label->setText(QStringLiteral("\u221E"), true);
        QCOMPARE(label->font().pointSize(), 104);
        label->setMaximumSizeClass(2);
        label->fitFont();
        QCOMPARE(label->font().pointSize(), 40);
    }

    // The same text never refits; a resize does.
    void refitOnlyOnNewTextOrResize()
    {
        Window window;
        auto *label = new VanuTextLabel(&window);
        label->resize(280, 100);
        label->hide();
        label->setText("Frequency", true);
        QVERIFY(label->isVisibleTo(&window));
        const int wide = label->font().pointSize();
        label->setText("Frequency", false);
        QCOMPARE(label->font().pointSize(), wide);

        window.show();
        label->resize(90, 100);
        QVERIFY(label->font().pointSize() < wide);
        const int narrow = label->font().pointSize();

        // Without fitting a new text keeps the font.
        label->setText("Frequency of the test voltage", false);
        QCOMPARE(label->font().pointSize(), narrow);
    }

    void hiddenLabelShownBySetText()
    {
        Window window;
        window.show();
        auto *label = new VanuTextLabel("Start", &window);
        label->hide();
        label->setText("Stop", true);
        QVERIFY(label->isVisible());
        // Same text: nothing happens, not even showing.
        label->hide();
        label->setText("Stop", true);
        QVERIFY(!label->isVisible());
    }
};

CORVANE_GUI_TEST_MAIN(tst_VanuLabel)
#include "tst_vanulabel.moc"
