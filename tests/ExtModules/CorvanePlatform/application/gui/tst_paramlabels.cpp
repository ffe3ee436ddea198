/*
 * Checks which icon a parameter label gets for its id and when that icon is shown. The icons come
 * from the function table of OpModeFunctions or from named pictures, and ids without a picture of
 * their own fall back to a placeholder. The function table has to be filled before icons are asked
 * for, so this is done once before the other tests. The last test checks that a long text is
 * fitted to the label's width.
 */
#include "GuiTestSupport.h"
#include "OpModeFunctions.h"
#include "VanuImage.h"
#include "VanuParamLabel.h"
#include "VanuTextLabel.h"

#include <QtTest>

namespace {
// QImage counts images in different formats as unequal, even where the pixels match, so both are
// converted first. Two null images are equal.
bool sameImage(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class tst_ParamLabels : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the data functions too, which already ask for function icons while they build
    // their rows.
    void initTestCase() { OpModeFunctions::fillFunctionTable(); }

    void iconTable_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QImage>("expected");
        const QImage noimage = VanuImage(QStringLiteral("noimage.png"), 1, false);
        QTest::newRow("0 voltage function") << 0 << OpModeFunctions::getFunctionIcon(2);
        QTest::newRow("5 slope function") << 5 << OpModeFunctions::getFunctionIcon(16);
        QTest::newRow("7 max current function") << 7 << OpModeFunctions::getFunctionIcon(12);
        QTest::newRow("9 timer end")
                << 9 << QImage(VanuImage(QStringLiteral("timerend.png"), 1, false));
        QTest::newRow("25 burn") << 25 << QImage(VanuImage(QStringLiteral("burn.png"), 1, false));
        QTest::newRow("26 keeps the construction image") << 26 << noimage;
        QTest::newRow("27 text only") << 27 << QImage();
        QTest::newRow("28") << 28 << noimage;
        QTest::newRow("-1") << -1 << noimage;
    }
    void iconTable()
    {
        QFETCH(int, id);
        QFETCH(QImage, expected);
        VanuParamLabelBase label(id, nullptr);
        QVERIFY(sameImage(label.image(), expected));
        // Two null images would compare equal, so a picture missing from the resources is caught
        // here. Only id 27 may have none.
        QVERIFY(id == 27 || !label.image().isNull());
    }

    void functionIconsAreLoaded() { QVERIFY(!OpModeFunctions::getFunctionIcon(2).isNull()); }

    void powerHalfIcon()
    {
        const QImage power = OpModeFunctions::getFunctionIcon(13);
        VanuParamLabelBase label(6, nullptr);
        const QImage img = label.image();
        const int h = power.height();
        QCOMPARE(img.size(), QSize(h, h));
        // The left half of the strip sits centred; outside it the corner colour.
        const int offset = h / 2 - (h / 2) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h / 2; ++x)
                QCOMPARE(img.pixel(offset + x, y), power.pixel(x, y));
        QCOMPARE(img.pixel(0, 0), power.pixel(0, 0));
        QCOMPARE(img.pixel(h - 1, h / 2), power.pixel(0, 0));
    }

    void iconVisibility()
    {
        VanuParamLabelBase label(9, nullptr);
        // The label is never shown here, so isVisible() would be false throughout; isHidden()
        // tells whether the icon itself was switched off.
        QVERIFY(label.iconLabel()->isHidden());
        label.setText(QStringLiteral("12:00"), false);
        QVERIFY(!label.iconLabel()->isHidden());
        QCOMPARE(label.text(), QStringLiteral("12:00"));
        // clearText() empties the text but keeps the icon, while clear() takes both away.
        label.clearText();
        QVERIFY(!label.iconLabel()->isHidden());
        label.clear();
        QVERIFY(label.iconLabel()->isHidden());
        QCOMPARE(label.text(), QString());
        label.setText(QStringLiteral("x"), false);
        label.setParameterId(10); // a new id hides the icon until the next text
        QVERIFY(label.iconLabel()->isHidden());

        VanuParamLabelBase textOnly(27, nullptr);
        textOnly.setText(QStringLiteral("1.0 kV"), false);
        QVERIFY(textOnly.iconLabel()->isHidden());
    }

    void longTextFits()
    {
        VanuParamLabel label(0);
        label.resize(160, 40);
        // The width is settled only when the label is laid out and shown, and the font is fitted
        // to that width.
        QVERIFY(GuiTestSupport::showAndExpose(&label));
        label.setText(QStringLiteral("123456789 kV"));
        VanuTextLabel *text = label.base()->textLabel();
        QVERIFY(text->font().pointSize() <= text->maximumPointSize());
        QVERIFY(QFontMetrics(text->font()).horizontalAdvance(text->text()) <= text->width());
    }
};

CORVANE_GUI_TEST_MAIN(tst_ParamLabels)
#include "tst_paramlabels.moc"
