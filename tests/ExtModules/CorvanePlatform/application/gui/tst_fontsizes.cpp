#include "FontSizes.h"
#include "GuiTestSupport.h"
#include "GuiToolkit.h"
#include "LogCapture.h"
#include "TestDeviceRoot.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace {

QList<int> table()
{
    QList<int> sizes;
    for (int i = 0; i < FontSizes::ClassCount; ++i)
        sizes << FontSizes::pointSize(i);
    return sizes;
}

bool lineFits(const QString &text, QFont font, int pointSize, const QSize &size, int margin)
{
    font.setPointSize(pointSize);
    const QRect r = QFontMetrics(font).boundingRect(QRect(), 0, text);
    return r.width() + 2 + 2 * margin <= size.width() && r.height() + 2 * margin <= size.height();
}

// The largest size from the font's own down to the minimum at which the line
// fits, found by trying every size: what the fitting must answer.
int largestLineFit(const QString &text, const QFont &font, const QSize &size, int margin,
                   int minimum)
{
    for (int pt = font.pointSize(); pt >= minimum && pt > 0; --pt) {
        if (lineFits(text, font, pt, size, margin))
            return pt;
    }
    return std::max(minimum, 1);
}

struct FitCase
{
    QString text;
    QFont font;
    QSize box;
    int margin;
    int minimum;
    bool wrap;

    int fit() const { return FontSizes::fitPointSize(text, font, box, margin, minimum, wrap); }
};

} // namespace

class tst_FontSizes : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FontSizes::init(640, 480); }

    void scaling_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("640x480") << QSize(640, 480) << QList<int> {12, 16, 20, 24, 28, 52};
        QTest::newRow("320x240") << QSize(320, 240) << QList<int> {6, 8, 10, 12, 14, 26};
        QTest::newRow("800x600") << QSize(800, 600) << QList<int> {15, 20, 25, 30, 35, 65};
        QTest::newRow("larger factor wins")
                << QSize(640, 240) << QList<int> {12, 16, 20, 24, 28, 52};
    }
    void scaling()
    {
        QFETCH(QSize, screen);
        QFETCH(QList<int>, expected);
        FontSizes::init(screen.width(), screen.height());
        QCOMPARE(table(), expected);
    }

    // Classes outside 0..5 read class 2, in pointSize as in setFont.
    void classesOutsideTheTable_data()
    {
        QTest::addColumn<int>("sizeClass");
        QTest::addColumn<int>("points");
        QTest::newRow("0") << 0 << 12;
        QTest::newRow("5") << 5 << 52;
        QTest::newRow("6") << 6 << 20;
        QTest::newRow("7") << 7 << 20;
        QTest::newRow("-1") << -1 << 20;
        QTest::newRow("huge") << 1000000 << 20;
    }
    void classesOutsideTheTable()
    {
        QFETCH(int, sizeClass);
        QFETCH(int, points);
        QCOMPARE(FontSizes::pointSize(sizeClass), points);
        QWidget widget;
        QVERIFY(FontSizes::setFont(sizeClass, &widget));
        QCOMPARE(widget.font().pointSize(), points);
        // The family and weight stay those of the widget's font.
        QCOMPARE(widget.font().family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(widget.font().bold(), true);
    }

    // A missing or broken font file keeps the font in use and says why.
    void missingFontFallsBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing") << QByteArray() << "missing";
        QTest::newRow("not a font") << QByteArray("no font here") << "unreadable";
    }
    void missingFontFallsBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);
        TestDeviceRoot root;
        if (!content.isEmpty()) {
            QVERIFY(root.writeFile("/usr/local/qtopia/lib/fonts/DejaVuSansMono-Bold.ttf", content));
        }
        const QFont before = QApplication::font();
        LogCapture::instance().clear();
        QVERIFY(!GuiToolkit::loadApplicationFont());
        QCOMPARE(QApplication::font(), before);
        QVERIFY(LogCapture::instance().sync());
        const QStringList lines = LogCapture::instance().lines("GuiToolkit");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("2 ERR"));
        QVERIFY(lines.first().contains(logged));
        QVERIFY(lines.first().contains(root.root()));
    }

    // The bundled font as the tests run with it.
    void applicationFont()
    {
        const QFont font = QApplication::font();
        QCOMPARE(font.family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(font.pointSize(), 20);
        QVERIFY(font.bold());
        QVERIFY(QFontInfo(font).fixedPitch());
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono"));
    }

    void nullWidgets()
    {
        QVERIFY(!FontSizes::setFont(1, nullptr));
        QVERIFY(!FontSizes::setPointSize(10, nullptr));
        QCOMPARE(FontSizes::fitLabelPointSize(nullptr, 6), 0);
    }

    void oneLineFitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("margin");
        QTest::newRow("roomy") << "Voltage" << QSize(600, 200) << 0;
        QTest::newRow("narrow") << "Voltage" << QSize(120, 200) << 0;
        QTest::newRow("narrow with margin") << "Voltage" << QSize(120, 200) << 10;
        QTest::newRow("low") << "Voltage" << QSize(600, 25) << 0;
    }
    // The answer fits and the next size up does not (unless it is the
    // font's own size).
    void oneLineFitting()
    {
        QFETCH(QString, text);
        QFETCH(QSize, box);
        QFETCH(int, margin);
        QFont font = QApplication::font();
        font.setPointSize(40);
        const int size = FontSizes::fitPointSize(text, font, box, margin, 6, false);
        QVERIFY(size >= 6 && size <= 40);
        QVERIFY(lineFits(text, font, size, box, margin));
        if (size < 40)
            QVERIFY(!lineFits(text, font, size + 1, box, margin));
    }

    void nothingFitsGivesTheMinimum()
    {
        QFont font = QApplication::font();
        font.setPointSize(40);
        QCOMPARE(FontSizes::fitPointSize("A rather long text", font, QSize(30, 10), 0, 9, false),
                 9);
        // Never above the font's own size, even with a minimum above it.
        font.setPointSize(8);
        QCOMPARE(FontSizes::fitPointSize("x", font, QSize(600, 600), 0, 12, false), 8);
    }

    // Without word wrap a newline still makes the measured block taller:
    // two lines need a smaller size than with wrapping into rows.
    void lines()
    {
        QFont font = QApplication::font();
        font.setPointSize(40);
        const QString text = QStringLiteral("AB\nCD");
        const QSize box(400, 80);
        const int wrapped = FontSizes::fitPointSize(text, font, box, 0, 4, true);
        const int single = FontSizes::fitPointSize(text, font, box, 0, 4, false);
        // Two rows of one line each must fit the height together.
        font.setPointSize(wrapped);
        const QFontMetrics m(font);
        QVERIFY(2 * m.boundingRect(QRect(), 0, "AB\nCD").height() / 2 <= box.height());
        QVERIFY(wrapped <= 40);
        QVERIFY(single <= 40);
        QVERIFY(lineFits(text, QApplication::font(), single, box, 0));

        // Lines that fit alone but not side by side wrap into more rows: the
        // size drops until rows x tallest fits the height.
        font.setPointSize(40);
        const QString three = QStringLiteral("WWWW\nWWWW\nWWWW");
        const int threeRows = FontSizes::fitPointSize(three, font, QSize(200, 90), 0, 4, true);
        const int oneRow = FontSizes::fitPointSize("WWWW", font, QSize(200, 90), 0, 4, true);
        QVERIFY(threeRows < oneRow);
    }

    // Every box width from tiny to roomy, for short and long texts and with
    // a margin: the answer is the largest fitting size, as trying every size
    // from the top finds it.
    void fittingFindsTheLargestFittingSize()
    {
        QFont font = QApplication::font();
        font.setPointSize(52);
        // An empty text still has a line's height.
        const QStringList texts = {"I", "Voltage", "Click to accept", "0.125 kV", ""};
        for (const QString &text : texts) {
            for (int width = 4; width <= 640; width += 9) {
                for (int margin : {0, 5}) {
                    const QSize box(width, width % 2 ? 60 : 27);
                    QCOMPARE(FontSizes::fitPointSize(text, font, box, margin, 6, false),
                             largestLineFit(text, font, box, margin, 6));
                }
            }
        }
    }

    // Remembered answers are those of a fresh computation, and an input that
    // differs in any one respect (text, box, margin, minimum, lines, the
    // font's family, weight, size, spacing or pixel size) gets its own answer,
    // never the one remembered for its neighbour.
    void rememberedSizesMatchFreshWorkAndNeverGoStale()
    {
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSize(40);
        const FitCase first {"Frequency", base, QSize(200, 60), 0, 6, false};
        QList<QPair<const char *, FitCase>> cases;
        auto variant = [&](const char *name, auto change) {
            FitCase c = first;
            change(c);
            cases.append({name, c});
        };
        variant("other text", [](FitCase &c) { c.text = "Freq"; });
        variant("narrower box", [](FitCase &c) { c.box.setWidth(120); });
        variant("lower box", [](FitCase &c) { c.box.setHeight(20); });
        variant("margin", [](FitCase &c) { c.margin = 20; });
        variant("minimum above the fit", [](FitCase &c) { c.minimum = 30; });
        variant("two lines", [](FitCase &c) { c.text = "Frequency\nFrequency"; });
        variant("two lines wrapped into a narrow box", [](FitCase &c) {
            c.text = "Frequency\nFrequency";
            c.box.setWidth(150);
            c.wrap = true;
        });
        variant("family", [](FitCase &c) { c.font.setFamily("DejaVu Sans Mono"); });
        variant("weight", [](FitCase &c) { c.font.setWeight(QFont::Black); });
        variant("own size below the fit", [](FitCase &c) { c.font.setPointSize(12); });
        variant("letter spacing",
                [](FitCase &c) { c.font.setLetterSpacing(QFont::AbsoluteSpacing, 6); });
        variant("pixel size", [](FitCase &c) { c.font.setPixelSize(30); });
        cases.prepend({"first", first});

        // What each input gives with nothing remembered.
        QList<int> fresh;
        for (const auto &c : cases) {
            FontSizes::clearFittedSizes();
            fresh.append(c.second.fit());
        }
        // Each variant must change the answer, else a stale answer could not
        // show below.
        for (int i = 1; i < cases.size(); ++i)
            QVERIFY2(fresh.at(i) != fresh.at(0), cases.at(i).first);

        // Asked one after the other, twice over, with every answer remembered.
        FontSizes::clearFittedSizes();
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < cases.size(); ++i) {
                QVERIFY2(cases.at(i).second.fit() == fresh.at(i),
                         qPrintable(QStringLiteral("%1, round %2")
                                            .arg(QLatin1String(cases.at(i).first))
                                            .arg(round)));
            }
        }
    }

    void labelFitting()
    {
        QLabel label("Frequency");
        label.resize(100, 40);
        label.setMargin(3);
        QFont font = label.font();
        font.setPointSize(30);
        label.setFont(font);
        QCOMPARE(FontSizes::fitLabelPointSize(&label, 6),
                 FontSizes::fitPointSize("Frequency", font, QSize(100, 40), 3, 6, false));
    }
};

CORVANE_GUI_TEST_MAIN(tst_FontSizes)
#include "tst_fontsizes.moc"
