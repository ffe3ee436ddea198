#include "FontSizes.h"
#include "GuiTestSupport.h"
#include "VanuLabel.h"
#include "VanuTextLabel.h"

#include <QHBoxLayout>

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
