/*
 * Paints a round editor for the number held by its ValueModel and passes the model's signals on as
 * its own. Steps go straight to the model; its changed signal then schedules a repaint, so nothing
 * is drawn from the step itself. A paint loads the pictures of the current mode if needed, draws
 * the empty one and hands over to the gauge or the list drawing. Both reveal parts of a second,
 * filled picture of the same size through clip paths, so the two pictures must line up. Positions
 * come from designLength, which scales a 173-unit grid to the widget.
 */
#include "Value.h"

#include "FontSizes.h"
#include "VanuImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

Value::Value(QWidget *parent, int size)
    : JogDialElement(parent)
    , m_side(size)
{
    // The size is set before updateMask because region() takes its ellipse from the current width
    // and height.
    setBaseSize(size, size);
    setFixedSize(size, size);
    updateMask();
    QFont base = font();
    // The limit and measurement fonts are copied before the weight is changed below, so only the
    // value font gets the new weight.
    m_limitFont = base;
    m_limitFont.setPointSize(16);
    m_measurementFont = base;
    m_measurementFont.setPointSize(21);
    base.setPointSize(30);
    base.setWeight(75);
    setFont(base);
    // update has several overloads; the empty qOverload picks the one without arguments, which
    // repaints the whole widget.
    connect(&m_model, &ValueModel::changed, this, qOverload<>(&Value::update));
    connect(&m_model, &ValueModel::valueChanged, this, &Value::valueChanged);
    connect(&m_model, &ValueModel::reachedMinMaxValue, this, &Value::reachedMinMaxValue);
    connect(&m_model, &ValueModel::exceededMinMaxValue, this, &Value::exceededMinMaxValue);
    connect(&m_model, &ValueModel::modeChanged, this, &Value::modeChanged);
    updateLayout();
}

const QString &Value::middleDot()
{
    static const QString text = QStringLiteral("\u00b7");
    return text;
}

const QString &Value::uZero()
{
    static const QString text = QStringLiteral("U\u2080");
    return text;
}

// Also serves as a marker: paintGauge compares texts with this string to draw the sign larger than
// ordinary text.
const QString &Value::infinity()
{
    static const QString text = QStringLiteral("\u221e");
    return text;
}

// Reports the model's selected value without changing it.
void Value::click()
{
    emit valueSelected(m_model.selectedValue());
}

QRegion Value::region() const
{
    return QRegion(0, 0, width(), height(), QRegion::Ellipse);
}

// The model is a member of this widget: the pointer is valid as long as the widget lives and must
// not be deleted.
ValueModel *Value::model()
{
    return &m_model;
}

const ValueModel *Value::model() const
{
    return &m_model;
}

void Value::step(int direction, int factor)
{
    m_model.step(direction, factor);
}

int Value::designLength(int a) const
{
    // Works in thousandths and adds 500 to round lengths of zero or more to the nearest pixel.
    // With a side of 200, 24 gives 4800000 / 173 = 27745, plus 500 is 28245, so 28 pixels. The
    // 64-bit product keeps the factor 1000 from overflowing.
    return int((qint64(m_side) * 1000 * a / 173 + 500) / 1000);
}

// The pictures are made when a mode is first painted: the editor is hidden
// most of the time, and a session may never show some modes.
void Value::updateLayout()
{
    // Null pictures are the signal for loadPictures to load again, at the width the widget has by
    // then.
    for (int mode = 0; mode < ValueModel::numValueModes; ++mode) {
        m_background[mode] = QImage();
        m_filled[mode] = QImage();
    }
    update();
}

void Value::loadPictures(ValueModel::ValueModes mode)
{
    // The background stands for both pictures of a mode. If it stays null after loading, the next
    // paint tries again.
    if (!m_background[mode].isNull())
        return;
    const int w = width();
    const auto load = [w](const char *name) {
        return VanuImage(QString::fromLatin1(name), 1, true)
                .scaled(w, w, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    if (mode == ValueModel::Continous) {
        m_background[mode] = load("ValueChanger.png");
        m_filled[mode] = load("ValueChangerBar.png");
        return;
    }
    // The two list modes share their pictures.
    const ValueModel::ValueModes list[] = {ValueModel::Discrete, ValueModel::DiscreteCont};
    const QImage background = load("ListChanger.png");
    const QImage filled = load("ListChangerBar.png");
    // QImage shares its pixels between copies, so filling both modes costs no second set and
    // spares a load when the other list mode is shown.
    for (const ValueModel::ValueModes each : list) {
        m_background[each] = background;
        m_filled[each] = filled;
    }
}

// With equal limits there is nothing to divide: full at the limit, else empty.
double Value::gaugeFraction() const
{
    const int minimum = m_model.minimum();
    const int maximum = m_model.maximum();
    const int value = m_model.value();
    if (maximum <= minimum)
        return value >= maximum ? 1.0 : 0.0;
    // Limits 10 and 50 with value 20 give 10 / 40 = 0.25. The bound keeps a value outside the
    // limits from sweeping the arc too far or backwards.
    return qBound(0.0, double(value - minimum) / double(maximum - minimum), 1.0);
}

QString Value::valueDisplayText() const
{
    const int value = m_model.value();
    QString text;
    switch (m_model.valueType()) {
    case ValueModel::VT_User:
        text = m_model.userText(value, false);
        break;
    case ValueModel::VT_None:
        text = m_model.valueText();
        break;
    default:
        text = m_model.formatter().format(value, false);
        break;
    }
    // Passing both texts to one arg() call replaces the marks in a single pass, so a percent sign
    // inside the value text is not taken for a mark.
    if (m_model.valueType() == ValueModel::VT_VoltageU0)
        text = QStringLiteral("%1=%2").arg(uZero(), text);
    else if (m_model.valueType() == ValueModel::VT_VoltageFactor)
        text += middleDot() + uZero();
    return text;
}

// Limits are short labels without unit. With VT_None the text is empty, so the gauge shows no
// limits.
QString Value::limitText(int limit) const
{
    switch (m_model.valueType()) {
    case ValueModel::VT_User:
        return m_model.userText(limit, true);
    case ValueModel::VT_None:
        return QString();
    default: {
        // Works on a copy, so dropping the decimals here leaves the model's formatter, and with it
        // the value text, as it was.
        ValueFormatter formatter = m_model.formatter();
        formatter.setDecimals(0);
        return formatter.format(limit, false);
    }
    }
}

void Value::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // The pictures are partly transparent and the element is opaque.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Must come before the drawing below: the background and the filled picture used by paintGauge
    // and paintList are null until then.
    loadPictures(m_model.valueMode());
    painter.drawImage(0, 0, m_background[m_model.valueMode()]);
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    if (m_model.valueMode() == ValueModel::Continous)
        paintGauge(painter);
    else
        paintList(painter);
}

void Value::paintMeasurement(QPainter &painter, const QString &text)
{
    const int h = height();
    painter.save();
    painter.setFont(m_measurementFont);
    painter.setPen(palette().color(QPalette::Base));
    const QFontMetrics metrics(m_measurementFont);
    // The line height is that of the value font, not of the smaller font being drawn, so the
    // baseline keeps its distance from the value. With height 200, designLength(24) = 28 and a
    // line height of 40 it is (199 - 28 - 50) / 1.5, cut to 80.
    const int lineHeight = QFontMetrics(font()).height();
    const int baseline = int(((h - 1) - designLength(24) - 1.25 * lineHeight) / 1.5);
    painter.drawText((width() - metrics.horizontalAdvance(text)) / 2, baseline, text);
    painter.restore();
}

void Value::paintGauge(QPainter &painter)
{
    const int w = width();
    const int h = height();
    const ValueModel::ValueTypes type = m_model.valueType();

    // Filled arc first, so the texts stay on top of it.
    const QRect pieRect(0, 0, designLength(147), designLength(144));
    QRectF arc(pieRect);
    arc.moveCenter(QPointF((w - 1) / 2.0 + designLength(-2), (h - 1) / 2.0));
    // A wedge from the centre: it starts at 180 degrees, the left end, and the negative sweep runs
    // clockwise over the top. A fraction of 0.25 covers 45 degrees, and 1.0 ends at the right.
    QPainterPath pie;
    pie.moveTo(arc.center());
    pie.arcTo(arc, 180.0, -180.0 * gaugeFraction());
    pie.closeSubpath();
    if (gaugeFraction() > 0.0) {
        painter.save();
        painter.setClipPath(pie, Qt::IntersectClip);
        painter.drawImage(0, 0, m_filled[ValueModel::Continous]);
        painter.restore();
    }

    const QString text = valueDisplayText();
    QFont valueFont = font();
    int points = FontSizes::fitPointSize(text, font(), size(), 30, 5, false);
    // The infinity sign is doubled after fitting, so its final size can exceed the 30 passed to
    // the fit.
    if (text == infinity())
        points *= 2;
    // setPointSize needs a positive size; otherwise the element's own font size stays.
    if (points > 0)
        valueFont.setPointSize(points);
    painter.setFont(valueFont);
    painter.drawText(QRect(int(0.15 * w), int(0.6 * h), int(0.7 * w), int(0.4 * h)),
                     Qt::AlignCenter | Qt::TextWordWrap, text);

    if (type == ValueModel::VT_VoltageFactor || type == ValueModel::VT_VoltageU0) {
        // The value is a factor in tenths of the base value. A base of 12000 and a value of 17
        // give 20400, shown as 20.4 kV. For VT_VoltageU0 the result is also held within the
        // model's limits.
        double u = double(m_model.baseValue()) * m_model.value() / 10.0;
        if (type == ValueModel::VT_VoltageU0)
            u = qBound(double(m_model.minimum()), u, double(m_model.maximum()));
        const QString line = QStringLiteral("%1").arg(u / 1000.0, 4, 'f', 1, QLatin1Char(' ')) +
                             QStringLiteral(" kV");
        QFont half = font();
        // pointSize() is -1 for a font set in pixels, and halving small sizes gives 0, so the size
        // is kept at 1 or more.
        half.setPointSize(std::max(1, font().pointSize() / 2));
        painter.save();
        painter.setFont(half);
        painter.setPen(Qt::white);
        painter.drawText((w - QFontMetrics(half).horizontalAdvance(line)) / 2,
                         int(((h - 1) - designLength(24)) / 1.5), line);
        painter.restore();
    }
    painter.setFont(font());

    // These two types take their text from the model; the others ask the formatter for the unit
    // that fits the current value, so the unit can change as the value does.
    const bool plain = type == ValueModel::VT_None || type == ValueModel::VT_User;
    paintMeasurement(painter,
                     plain ? m_model.measurement() : m_model.formatter().unitText(m_model.value()));

    painter.save();
    painter.setPen(Qt::lightGray);
    const int baseline = (h - 1) / 2;
    const QString minimum = limitText(m_model.minimum());
    const QString maximum = limitText(m_model.maximum());
    const auto fontFor = [this](const QString &label) {
        QFont f = m_limitFont;
        if (label == infinity())
            f.setPointSizeF(f.pointSizeF() * 1.7);
        return f;
    };
    painter.setFont(fontFor(minimum));
    painter.drawText(designLength(26), baseline, minimum);
    const QFont maxFont = fontFor(maximum);
    painter.setFont(maxFont);
    // Measured with the font that draws it, since an infinity sign is 1.7 times larger. This keeps
    // the label's right end at the same distance from the edge.
    painter.drawText((w - 1) - designLength(34) - QFontMetrics(maxFont).horizontalAdvance(maximum),
                     baseline, maximum);
    painter.restore();
}

void Value::paintList(QPainter &painter)
{
    const int w = width();
    const int h = height();
    const int maximum = m_model.maximum();
    const int value = m_model.value();
    // An index outside the list gives an empty text, which draws nothing.
    const QString entry = m_model.valueList().value(value);
    QFont entryFont = font();
    // Shrinks point by point until the entry takes at most four fifths of the width, 160 of 200
    // pixels. It stops at 3 points, so a very long entry may still be wider.
    while (QFontMetrics(entryFont).horizontalAdvance(entry) > w * 4 / 5 &&
           entryFont.pointSize() > 3)
        entryFont.setPointSize(entryFont.pointSize() - 1);
    painter.setFont(entryFont);
    painter.drawText((w - QFontMetrics(entryFont).horizontalAdvance(entry)) / 2, (h - 1) - 35,
                     entry);
    painter.setFont(font());

    const QImage &empty = m_background[m_model.valueMode()];
    const QImage &filled = m_filled[m_model.valueMode()];
    const bool cumulative = m_model.valueMode() == ValueModel::DiscreteCont;
    // Up to ten entries are shown as dots, more as a band. With a maximum below 1 neither is
    // drawn, which also keeps the divisions by maximum away from zero.
    if (maximum >= 1 && maximum < 10) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const int diameter = designLength(15);
        for (int i = 0; i <= maximum; ++i) {
            // Angles count in sixteenths of a degree: the row starts at 2771 (about 173 degrees,
            // left) and spans 2662 clockwise. For a maximum of 4, dot 2 lies at 2771 - 1331 =
            // 1440, which is 90 degrees, the top.
            const double theta = (2771 - i * 2662 / maximum) / 16.0 * M_PI / 180.0;
            const int c = int((69476 * std::cos(theta) - 8000) / 1000);
            const int s = int((69476 * std::sin(theta) - 8000) / 1000);
            const QRectF dot(designLength(86 + c), designLength(72 - s), diameter, diameter);
            QPainterPath path;
            path.addEllipse(dot);
            // DiscreteCont fills the dots up to and including the value; the other list mode fills
            // just the chosen one.
            const bool on = cumulative ? i <= value : i == value;
            // Each dot has its own save and restore: clips intersect, so a clip left in place
            // would hide the next dot and cut the outline drawn below.
            painter.save();
            painter.setClipPath(path, Qt::IntersectClip);
            painter.drawImage(0, 0, on ? filled : empty);
            painter.restore();
            painter.setPen(Qt::black);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
        painter.restore();
    } else if (maximum >= 10) {
        // Builds a closed band of length a: along the outer arc back to the left end, round the
        // cap there, then along the inner arc clockwise to the far end.
        const auto band = [this](int a) {
            const QRectF outer(designLength(9), designLength(10), designLength(153),
                               designLength(153));
            const QRectF inner(designLength(24), designLength(25), designLength(123),
                               designLength(123));
            const double end = 2771 / 16.0; // 173.1875 degrees
            const double cap = designLength(15);
            QPainterPath path;
            path.arcMoveTo(outer, (2771 - a) / 16.0);
            path.arcTo(outer, (2771 - a) / 16.0, a / 16.0);
            QPointF p = path.currentPosition();
            path.arcTo(QRectF(p.x(), p.y() - designLength(6), cap, cap), end, 180.0);
            path.arcTo(inner, end, -a / 16.0);
            // Only the full length of 2662 rounds the far end too. A value below the maximum gives
            // 2661 or less, and closeSubpath then ends the band with a straight edge.
            if (a > 2661) {
                p = path.currentPosition();
                path.arcTo(QRectF(p.x(), p.y() - designLength(6), cap, cap), end, 180.0);
            }
            path.closeSubpath();
            return path;
        };
        const QPainterPath full = band(2662);
        // Multiplying first keeps the integer division precise: value 5 of 20 gives 13310 / 20 =
        // 665. At the maximum this is exactly 2662, so the part equals the full band.
        const QPainterPath part = band(value * 2662 / maximum);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.save();
        // The two clips split the full band between the empty and the filled picture; the outline
        // follows after both are undone, so neither cuts it.
        painter.setClipPath(full.subtracted(part), Qt::IntersectClip);
        painter.drawImage(0, 0, empty);
        painter.restore();
        painter.save();
        painter.setClipPath(full.intersected(part), Qt::IntersectClip);
        painter.drawImage(0, 0, filled);
        painter.restore();
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(full);
        painter.restore();
    }
    // For types other than VT_User the measurement only decides whether a line appears; its text
    // is the formatter's unit.
    if (!m_model.measurement().isEmpty()) {
        paintMeasurement(painter, m_model.valueType() == ValueModel::VT_User
                                          ? m_model.measurement()
                                          : m_model.formatter().unitText(value));
    }
}
