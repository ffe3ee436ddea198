/*
 * Checks the Value widget by what it shows and emits: display texts, the filled part of its gauge,
 * scaled lengths, the selection signal and the pictures of its list modes. The tests drive an
 * editor through its ValueModel and then read back a getter, a signal or a grabbed screen. Host
 * puts the editor at the window's origin, so a pixel position that onTrack finds in the source
 * pictures also holds in the screenshot. Limits have to admit a value before it is set, which is
 * why setMaximum comes ahead of setValue in the gauge tests.
 */
#include "GuiTestSupport.h"
#include "Value.h"
#include "VanuImage.h"

#include <QPainterPath>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// A frameless window at (0, 0) holding a 173 px editor at (0, 0).
struct Host
{
    // The editor gets this window as its parent and is not deleted here, so it must not be used
    // once the Host is gone.
    QWidget window;
    Value *editor;
    Host()
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, 200, 200);
        editor = new Value(&window, 173);
    }
    // Grabs the window after pending repaints have run, so call it after the model has been
    // changed and the window exposed. The image is returned by value and outlives the Host.
    QImage screen()
    {
        // QWidget::update() posts a paint request instead of painting at once, and handling one
        // event can post another, so the queue is worked off more than once. A grab taken too
        // early would show the previous state.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage image = GuiTestSupport::screenOf(&window);
        // With the variable set, each grab is also saved there under the data row's tag and a
        // running number; without it nothing is written.
        const QByteArray dir = qgetenv("JOGDIAL_SCREENSHOTS");
        if (!dir.isEmpty())
            image.save(QString::fromLocal8Bit(dir) +
                       QStringLiteral("/%1-%2.png").arg(QTest::currentDataTag()).arg(++shots));
        return image;
    }
    // Raised before use, so the first picture of a Host ends in -1.
    int shots = 0;
};

// The bar's colour: clearly green.
bool isBar(const QColor &c)
{
    // The margin is strict on both sides: (100, 161, 100) counts as bar, (100, 160, 100) does not.
    // It keeps grey, white and weakly tinted edge pixels out.
    return c.green() > c.red() + 60 && c.green() > c.blue() + 60;
}

// A point of the gauge's track at the given angle (degrees, counter-clockwise
// from three o'clock) where the filled picture shows the bar and the
// background does not, searched inwards from
// the pie's edge.
QPoint onTrack(double degrees, const QImage &background, const QImage &filled)
{
    // The angle is counter-clockwise while y grows downwards on screen, hence the minus sign on
    // the sine. At 150 degrees and r = 68 the point lies near (27, 52), in the upper left.
    const double rad = degrees * M_PI / 180.0;
    for (int r = 68; r > 20; --r) { // inside the pie (radius 72 on 173 px)
        const QPoint p(int(86 + r * std::cos(rad)), int(86 - r * std::sin(rad)));
        if (isBar(filled.pixelColor(p)) && filled.pixelColor(p).alpha() == 255 &&
            !isBar(background.pixelColor(p)))
            return p;
    }
    // No radius fitted. Callers have to test x() >= 0 before they read a pixel there.
    return QPoint(-1, -1);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot named like another
// plus "_data" supplies the rows for it. Renaming one of such a pair breaks the link.
class TestValueEditor : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void gaugeArc_data();
    void gaugeArc();
    void barStaysInsideThePie();
    void equalLimits();
    void pushSelects();
    void lists();
    void modesShowTheirOwnPictures();
};

// The rows pair a raw model value with the text shown for it. The factor is held in tenths, so 17
// reads 1.7; 999999 rounds up to 1000.0 and shows no unit; 25 at scale 100 is 0.25 and rounds to
// 0.3. The "zero" column replaces the number only where the value is 0.
void TestValueEditor::texts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("text");
    QTest::newRow("factor") << int(ValueModel::VT_VoltageFactor) << 17 << QString()
                            << QStringLiteral("1.7\u00b7U\u2080");
    QTest::newRow("U0") << int(ValueModel::VT_VoltageU0) << 12345 << QString()
                        << QStringLiteral("U\u2080=12.3"); // the record's one decimal
    QTest::newRow("voltage") << int(ValueModel::VT_Voltage) << 999999 << QString()
                             << QStringLiteral("1000.0");
    QTest::newRow("user zero") << int(ValueModel::VT_User) << 0 << QStringLiteral("\u221e")
                               << QStringLiteral("\u221e");
    QTest::newRow("user") << int(ValueModel::VT_User) << 25 << QString()
                          << QStringLiteral("0.3"); // scale 100, one decimal
}

void TestValueEditor::texts()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(QString, zero);
    Value editor(nullptr, 173);
    ValueModel *model = editor.model();
    // Raised before setValue, since a value above the maximum is clamped: 999999 would not survive
    // the initial limit.
    model->setMaximum(1000000);
    model->setValueType(ValueModel::ValueTypes(type));
    model->setZeroRepresentation(zero);
    model->setValue(value);
    // The text comes from the model's state alone; the editor is never shown here.
    QTEST(editor.valueDisplayText(), "text");
}

// The gauge fills clockwise from 180 degrees to 0. The left probe at 150 degrees is passed after
// 30/180, about 17 %, and the right one at 30 degrees after 150/180, about 83 %. So 50 % fills the
// left probe only, and neither probe sits near an edge of the rows tested.
void TestValueEditor::gaugeArc_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("leftFilled");
    QTest::addColumn<bool>("rightFilled");
    QTest::newRow("0 %") << 0 << false << false;
    QTest::newRow("50 %") << 50 << true << false;
    QTest::newRow("100 %") << 100 << true << true;
}

// Compares the screen with the two source pictures instead of with a stored screenshot. onTrack
// picks points that are green in the bar picture but not in the background, so green on the screen
// there can only stem from the bar.
void TestValueEditor::gaugeArc()
{
    QFETCH(int, value);
    Host host;
    ValueModel *model = host.editor->model();
    model->setMaximum(100);
    model->setValue(value);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    const QImage screen = host.screen();
    // Both pictures are brought to the editor's 173 px, so that their pixels and those of the
    // screen share coordinates.
    const auto load = [](const char *name) {
        return VanuImage(QString::fromLatin1(name), 1, true)
                .scaled(173, 173, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage background = load("ValueChanger.png");
    const QImage filled = load("ValueChangerBar.png");
    const QPoint left = onTrack(150, background, filled);
    const QPoint right = onTrack(30, background, filled);
    // A failed search gives (-1, -1), which is no pixel of the screen; the test has to stop here
    // in that case.
    QVERIFY(left.x() >= 0 && right.x() >= 0);
    // Where the filled picture shows, the screen has its colour.
    const auto showsFilled = [&](const QPoint &p) { return isBar(screen.pixelColor(p)); };
    QTEST(showsFilled(left), "leftFilled");
    QTEST(showsFilled(right), "rightFilled");
}

// The editor shows the bar picture through a pie that grows with the value;
// a bar pixel outside the full pie would never show, and the bar would not
// reach its end at the maximum.
void TestValueEditor::barStaysInsideThePie()
{
    const QImage bar = VanuImage(QStringLiteral("ValueChangerBar.png"), 1, true)
                               .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(bar.size(), QSize(173, 173));
    // Centred on (84, 86), the ellipse spans x from 10.5 to 157.5 and y from 14 to 158. The
    // numbers describe the pie through which the bar is seen, so a change of that pie has to be
    // repeated here.
    QRectF arc(0, 0, 147, 144);
    arc.moveCenter(QPointF(86 - 2, 86));
    QPainterPath pie;
    pie.moveTo(arc.center());
    // QPainterPath counts angles counter-clockwise, so a sweep of -180 from 180 runs clockwise
    // over the top and encloses the upper half, the pie of a full gauge.
    pie.arcTo(arc, 180.0, -180.0);
    pie.closeSubpath();
    int opaque = 0;
    QList<QPoint> outside;
    for (int y = 0; y < bar.height(); ++y) {
        for (int x = 0; x < bar.width(); ++x) {
            // Even a faintly visible pixel counts; only fully transparent ones may lie outside.
            if (qAlpha(bar.pixel(x, y)) == 0)
                continue;
            ++opaque;
            // The half pixel tests the centre of the pixel rather than its top left corner.
            if (!pie.contains(QPointF(x + 0.5, y + 0.5)))
                outside << QPoint(x, y);
        }
    }
    // Without this check an empty or unloaded picture would pass, having no pixel outside the pie.
    QVERIFY(opaque > 1000); // there is a bar
    // value(0) yields a default point for an empty list, so the message can be built even when
    // there is nothing to report.
    QVERIFY2(outside.isEmpty(),
             qPrintable(QStringLiteral("%1 bar pixels outside the pie, first at (%2, %3)")
                                .arg(outside.size())
                                .arg(outside.value(0).x())
                                .arg(outside.value(0).y())));
}

// With minimum and maximum equal the gauge has no span to divide by. The fraction is then 1.0 for
// a value at the limit and 0.0 for one below it.
void TestValueEditor::equalLimits()
{
    Value editor(nullptr, 173);
    ValueModel *model = editor.model();
    model->setMinimum(5);
    model->setMaximum(5);
    model->setValue(5);
    QCOMPARE(editor.gaugeFraction(), 1.0);
    // The minimum goes down first: a maximum of 0 under a minimum of 5 would be ignored.
    model->setMinimum(0);
    model->setMaximum(0);
    QCOMPARE(model->value(), 5); // limits never re-clamp
    // Raising the minimum above the maximum of 0 lifts the maximum too, so the limits are 8..8 and
    // setValue(3) is clamped to 8.
    model->setMinimum(8);
    model->setValue(3);
    QCOMPARE(model->value(), 8);
    QCOMPARE(editor.gaugeFraction(), 1.0);
    // A stored value below equal limits shows an empty gauge.
    model->setMinimum(9);
    QCOMPARE(editor.gaugeFraction(), 0.0);
    // A hidden widget is not painted, so the editor has to be on screen before repaint() can
    // exercise the drawing code.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.repaint(); // paints without dividing by zero
}

// A click emits valueSelected with the scaled value for a plain range, 25 * 1000 = 25000, and with
// the bare index for a list. The count of 2 also shows that setValue by itself does not select.
void TestValueEditor::pushSelects()
{
    Value editor(nullptr, 173);
    QSignalSpy selected(&editor, &Value::valueSelected);
    editor.model()->setMaximum(100);
    editor.model()->setScale(1000);
    editor.model()->setValue(25);
    editor.click();
    editor.model()->setValueList({"a", "b", "c"});
    editor.model()->setValue(2);
    editor.click();
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(0).at(0).toInt(), 25000);
    QCOMPARE(selected.at(1).at(0).toInt(), 2);
    QCOMPARE(editor.designLength(173), 173);
    Value small(nullptr, 100);
    // 147 * 100 / 173 is 84.97, so the length is rounded to 85 and not cut to 84.
    QCOMPARE(small.designLength(147), 85);
}

// Five entries and twelve entries in different list modes have to look different, and a list with
// a single entry has to be drawn as well.
void TestValueEditor::lists()
{
    Host host;
    ValueModel *model = host.editor->model();
    QStringList five {"L1", "L2", "L3", "L1-L2", "All"};
    model->setValueList(five, ValueModel::DiscreteCont);
    model->setValue(2);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    const QImage dots = host.screen();
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QString::number(i);
    model->setValueList(twelve, ValueModel::Discrete);
    model->setValue(6);
    const QImage band = host.screen();
    QVERIFY(dots != band);
    model->setValue(40); // clamped to the list
    QCOMPARE(model->value(), 11);
    model->setValueList({"only"});
    const QImage single = host.screen();
    QVERIFY(single != band);
}

// The pictures of a mode are made when it is first shown: whatever the
// order of the modes, each screen is that of an editor that showed only this
// mode.
void TestValueEditor::modesShowTheirOwnPictures()
{
    const QStringList five {"L1", "L2", "L3", "L1-L2", "All"};
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QString::number(i);
    // This state counts on setMaximum to take the model out of a list; after band or dots,
    // setValue alone would choose an index.
    const auto gauge = [](ValueModel *model) {
        model->setMaximum(100);
        model->setValue(50);
    };
    const auto dots = [&five](ValueModel *model) {
        model->setValueList(five, ValueModel::DiscreteCont);
        model->setValue(2);
    };
    const auto band = [&twelve](ValueModel *model) {
        model->setValueList(twelve, ValueModel::Discrete);
        model->setValue(6);
    };
    // Each call builds a new Host, so nothing prepared for an earlier mode can reach the reference
    // picture. An empty image reports that the window was not exposed.
    const auto only = [](const std::function<void(ValueModel *)> &state) {
        Host host;
        state(host.editor->model());
        if (!GuiTestSupport::showAndExpose(&host.window))
            return QImage();
        return host.screen();
    };
    const QImage gaugeOnly = only(gauge);
    const QImage dotsOnly = only(dots);
    const QImage bandOnly = only(band);
    QVERIFY(!gaugeOnly.isNull() && !dotsOnly.isNull() && !bandOnly.isNull());
    // The references have to differ pairwise, or the comparisons below would pass even if the
    // editor kept showing the wrong mode.
    QVERIFY(gaugeOnly != dotsOnly && dotsOnly != bandOnly && gaugeOnly != bandOnly);

    Host host;
    ValueModel *model = host.editor->model();
    gauge(model);
    QVERIFY(GuiTestSupport::showAndExpose(&host.window));
    QCOMPARE(host.screen(), gaugeOnly);
    dots(model);
    QCOMPARE(host.screen(), dotsOnly);
    band(model);
    QCOMPARE(host.screen(), bandOnly);
    // Returning to the gauge checks that the list modes have not replaced its pictures.
    gauge(model);
    QCOMPARE(host.screen(), gaugeOnly);

    // A list first, then the gauge.
    Host other;
    band(other.editor->model());
    QVERIFY(GuiTestSupport::showAndExpose(&other.window));
    QCOMPARE(other.screen(), bandOnly);
    gauge(other.editor->model());
    QCOMPARE(other.screen(), gaugeOnly);
}

CORVANE_GUI_TEST_MAIN(TestValueEditor)
#include "tst_valueeditor.moc"
