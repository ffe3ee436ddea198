// Draws the two picture bundles: every PNG of
// src/ExtModules/CorvanePlatform/application/resources/{icons,images}/ (the
// platform's) and of src/mainscreen/ui/resources/icons/ (the device's), and
// the resource files that compile them in. Nothing is taken from elsewhere: each
// picture is a simple symbol drawn with QPainter, sized as the widgets expect
// (menu strips 46x23 and 92x23, jog-dial art 173x173 with alpha, ...).
//
//   corvane-picturegen                  both bundles into the source tree
//   corvane-picturegen --platform DIR   the platform's bundle into DIR
//                                       (a lone DIR means the same)
//   corvane-picturegen --device DIR     the device's bundle into DIR
//   corvane-picturegen --sheet FILE     all pictures on one sheet, to look at
//   corvane-picturegen --flags DIR      neutral language labels "<language>_flag"
//                                       for a desktop device root's languages folder
//
// The options combine. The bundles are committed; run this again only to
// change them.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using Draw = std::function<void(QPainter &, const QRectF &, const QColor &)>;

const QColor kBlack(0, 0, 0);
const QColor kMenuBlue(90, 140, 220);
const QColor kWidgetBlue(0x5a, 0x72, 0xba);

QPen pen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// ---- symbols, each drawn into a square r ----------------------------------

Draw text(const QString &glyphs)
{
    return [glyphs](QPainter &p, const QRectF &r, const QColor &c) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        // Shrink until the glyphs fit the square with a small border.
        for (qreal size = r.height() * 0.8; size > 4; size -= 0.5) {
            font.setPixelSize(int(size));
            const QFontMetricsF m(font);
            if (m.horizontalAdvance(glyphs) <= r.width() * 0.92 && m.height() <= r.height() * 1.1)
                break;
        }
        p.setFont(font);
        p.setPen(c);
        p.drawText(r, Qt::AlignCenter, glyphs);
    };
}

Draw check()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setPen(pen(c, r.width() * 0.14));
        p.drawPolyline(QPolygonF({r.topLeft() + QPointF(r.width() * 0.15, r.height() * 0.55),
                                  r.topLeft() + QPointF(r.width() * 0.42, r.height() * 0.8),
                                  r.topLeft() + QPointF(r.width() * 0.85, r.height() * 0.2)}));
    };
}

Draw cross()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setPen(pen(c, r.width() * 0.14));
        const QRectF in =
                r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
        p.drawLine(in.topLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomLeft());
    };
}

// An arrow pointing at angle degrees (0 right, 90 up).
Draw arrow(qreal angle)
{
    return [angle](QPainter &p, const QRectF &r, const QColor &c) {
        p.save();
        p.translate(r.center());
        p.rotate(-angle);
        const qreal s = r.width() / 2;
        p.setPen(pen(c, s * 0.22));
        p.drawLine(QPointF(-s * 0.7, 0), QPointF(s * 0.6, 0));
        p.drawPolyline(QPolygonF(
                {QPointF(s * 0.1, -s * 0.5), QPointF(s * 0.65, 0), QPointF(s * 0.1, s * 0.5)}));
        p.restore();
    };
}

// A U-turn arrow: back to where one came from.
Draw uturn()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        p.setPen(pen(c, s * 0.11));
        QPainterPath path(r.topLeft() + QPointF(s * 0.8, s * 0.8));
        path.lineTo(r.topLeft() + QPointF(s * 0.8, s * 0.45));
        path.arcTo(QRectF(r.left() + s * 0.2, r.top() + s * 0.2, s * 0.6, s * 0.5), 0, 180);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({r.topLeft() + QPointF(s * 0.05, s * 0.35),
                                  r.topLeft() + QPointF(s * 0.2, s * 0.5),
                                  r.topLeft() + QPointF(s * 0.35, s * 0.35)}));
    };
}

Draw triangleMark(const QString &mark, const QColor &fill)
{
    return [mark, fill](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        QPolygonF tri({r.topLeft() + QPointF(s * 0.5, s * 0.06),
                       r.topLeft() + QPointF(s * 0.96, s * 0.92),
                       r.topLeft() + QPointF(s * 0.04, s * 0.92)});
        p.setPen(pen(c, s * 0.06));
        p.setBrush(fill);
        p.drawPolygon(tri);
        p.setBrush(Qt::NoBrush);
        text(mark)(p, r.adjusted(s * 0.3, s * 0.35, -s * 0.3, -s * 0.1), c);
    };
}

Draw circleMark(const QString &mark, const QColor &fill)
{
    return [mark, fill](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        p.setPen(pen(c, s * 0.06));
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
        p.setBrush(Qt::NoBrush);
        text(mark)(p, r.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22), c);
    };
}

Draw hourglass()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        p.setPen(pen(c, s * 0.07));
        p.setBrush(QColor(230, 200, 120));
        const QPointF o = r.topLeft();
        p.drawPolygon(QPolygonF({o + QPointF(s * 0.25, s * 0.1), o + QPointF(s * 0.75, s * 0.1),
                                 o + QPointF(s * 0.5, s * 0.5), o + QPointF(s * 0.75, s * 0.9),
                                 o + QPointF(s * 0.25, s * 0.9), o + QPointF(s * 0.5, s * 0.5)}));
        p.drawLine(o + QPointF(s * 0.15, s * 0.1), o + QPointF(s * 0.85, s * 0.1));
        p.drawLine(o + QPointF(s * 0.15, s * 0.9), o + QPointF(s * 0.85, s * 0.9));
        p.setBrush(Qt::NoBrush);
    };
}

Draw clock()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        p.setPen(pen(c, s * 0.08));
        p.drawEllipse(r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        p.drawLine(r.center(), r.center() + QPointF(0, -s * 0.3));
        p.drawLine(r.center(), r.center() + QPointF(s * 0.22, 0));
    };
}

Draw folder()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.07));
        p.setBrush(QColor(240, 210, 110));
        p.drawPolygon(
                QPolygonF({o + QPointF(s * 0.08, s * 0.25), o + QPointF(s * 0.4, s * 0.25),
                           o + QPointF(s * 0.48, s * 0.35), o + QPointF(s * 0.92, s * 0.35),
                           o + QPointF(s * 0.92, s * 0.82), o + QPointF(s * 0.08, s * 0.82)}));
        p.setBrush(Qt::NoBrush);
    };
}

Draw gear()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        p.save();
        p.translate(r.center());
        p.setPen(pen(c, s * 0.12));
        for (int i = 0; i < 8; ++i) {
            p.drawLine(QPointF(0, -s * 0.3), QPointF(0, -s * 0.44));
            p.rotate(45);
        }
        p.setPen(pen(c, s * 0.1));
        p.drawEllipse(QPointF(0, 0), s * 0.26, s * 0.26);
        p.drawEllipse(QPointF(0, 0), s * 0.08, s * 0.08);
        p.restore();
    };
}

Draw key()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.1));
        p.drawEllipse(QRectF(o + QPointF(s * 0.08, s * 0.3), QSizeF(s * 0.36, s * 0.36)));
        p.drawLine(o + QPointF(s * 0.44, s * 0.48), o + QPointF(s * 0.92, s * 0.48));
        p.drawLine(o + QPointF(s * 0.8, s * 0.48), o + QPointF(s * 0.8, s * 0.68));
        p.drawLine(o + QPointF(s * 0.66, s * 0.48), o + QPointF(s * 0.66, s * 0.62));
    };
}

Draw globe()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QRectF in = r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08);
        p.setPen(pen(c, s * 0.06));
        p.setBrush(QColor(150, 200, 255));
        p.drawEllipse(in);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(in.adjusted(in.width() * 0.28, 0, -in.width() * 0.28, 0));
        p.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        p.drawLine(QPointF(in.center().x(), in.top()), QPointF(in.center().x(), in.bottom()));
    };
}

Draw box()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.07));
        p.setBrush(QColor(200, 160, 100));
        p.drawRect(QRectF(o + QPointF(s * 0.15, s * 0.3), QSizeF(s * 0.7, s * 0.55)));
        p.drawLine(o + QPointF(s * 0.5, s * 0.3), o + QPointF(s * 0.5, s * 0.85));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({o + QPointF(s * 0.15, s * 0.3), o + QPointF(s * 0.3, s * 0.12),
                                  o + QPointF(s * 0.7, s * 0.12), o + QPointF(s * 0.85, s * 0.3)}));
    };
}

// A calendar leaf showing the day of the month in its page.
Draw calendar(int day)
{
    return [day](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QRectF page = r.adjusted(s * 0.1, s * 0.15, -s * 0.1, -s * 0.08);
        p.setPen(pen(c, s * 0.05));
        p.setBrush(Qt::white);
        p.drawRect(page);
        p.setBrush(QColor(200, 40, 40));
        const QRectF band(page.topLeft(), QSizeF(page.width(), page.height() * 0.25));
        p.drawRect(band);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(int(page.height() * 0.5));
        p.setFont(font);
        p.setPen(c);
        p.drawText(QRectF(page.left(), band.bottom(), page.width(), page.bottom() - band.bottom()),
                   Qt::AlignCenter, QString::number(day));
    };
}

// Ground: a vertical lead and three shrinking bars.
Draw ground()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.08));
        p.drawLine(o + QPointF(s * 0.5, s * 0.08), o + QPointF(s * 0.5, s * 0.5));
        p.drawLine(o + QPointF(s * 0.15, s * 0.5), o + QPointF(s * 0.85, s * 0.5));
        p.drawLine(o + QPointF(s * 0.27, s * 0.68), o + QPointF(s * 0.73, s * 0.68));
        p.drawLine(o + QPointF(s * 0.4, s * 0.86), o + QPointF(s * 0.6, s * 0.86));
    };
}

// A lightning bolt: high voltage.
Draw bolt(const QColor &fill)
{
    return [fill](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.05));
        p.setBrush(fill);
        p.drawPolygon(QPolygonF({o + QPointF(s * 0.55, s * 0.05), o + QPointF(s * 0.2, s * 0.55),
                                 o + QPointF(s * 0.48, s * 0.55), o + QPointF(s * 0.38, s * 0.95),
                                 o + QPointF(s * 0.8, s * 0.4), o + QPointF(s * 0.52, s * 0.4)}));
        p.setBrush(Qt::NoBrush);
    };
}

Draw sine()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        QPainterPath path;
        for (int i = 0; i <= 40; ++i) {
            const QPointF pt(r.left() + s * (0.08 + 0.84 * i / 40.0),
                             r.center().y() - s * 0.3 * std::sin(2 * M_PI * i / 40.0));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.setPen(pen(c, s * 0.09));
        p.drawPath(path);
    };
}

// A traffic light: housing in the symbol colour, red, yellow and green lamps.
Draw trafficLight()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QRectF housing(r.left() + s * 0.3, r.top() + s * 0.04, s * 0.4, s * 0.92);
        p.setPen(pen(c, s * 0.06));
        p.setBrush(QColor(60, 60, 60));
        p.drawRoundedRect(housing, s * 0.08, s * 0.08);
        const QColor lamps[] = {QColor(230, 30, 30), QColor(255, 200, 0), QColor(30, 190, 60)};
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            p.setBrush(lamps[i]);
            p.drawEllipse(QPointF(housing.center().x(), housing.top() + s * (0.16 + 0.3 * i)),
                          s * 0.12, s * 0.12);
        }
        p.setBrush(Qt::NoBrush);
    };
}

// A battery lying on its side, two thirds charged.
Draw battery()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QRectF body(r.left() + s * 0.06, r.top() + s * 0.28, s * 0.8, s * 0.44);
        p.setPen(pen(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, s * 0.05, s * 0.05);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRect(QRectF(body.right(), r.top() + s * 0.4, s * 0.09, s * 0.2));
        p.setBrush(QColor(40, 180, 60));
        const QRectF in = body.adjusted(s * 0.09, s * 0.09, -s * 0.09, -s * 0.09);
        p.drawRect(QRectF(in.topLeft(), QSizeF(in.width() * 0.66, in.height())));
        p.setBrush(Qt::NoBrush);
    };
}

// A sheet of paper with a folded corner and text lines.
Draw document()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.06));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({o + QPointF(s * 0.18, s * 0.06), o + QPointF(s * 0.6, s * 0.06),
                                 o + QPointF(s * 0.82, s * 0.28), o + QPointF(s * 0.82, s * 0.94),
                                 o + QPointF(s * 0.18, s * 0.94)}));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({o + QPointF(s * 0.6, s * 0.06), o + QPointF(s * 0.6, s * 0.28),
                                  o + QPointF(s * 0.82, s * 0.28)}));
        p.setPen(pen(c, s * 0.05));
        for (int i = 0; i < 3; ++i) {
            const qreal y = s * (0.45 + 0.15 * i);
            p.drawLine(o + QPointF(s * 0.3, y), o + QPointF(s * 0.7, y));
        }
    };
}

// A table of three columns and three rows.
Draw table()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QRectF grid = r.adjusted(s * 0.1, s * 0.16, -s * 0.1, -s * 0.16);
        p.setPen(pen(c, s * 0.06));
        p.setBrush(Qt::white);
        p.drawRect(grid);
        p.setBrush(c);
        p.drawRect(QRectF(grid.topLeft(), QSizeF(grid.width(), grid.height() / 3)));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(grid.left(), grid.top() + grid.height() * 2 / 3),
                   QPointF(grid.right(), grid.top() + grid.height() * 2 / 3));
        for (int i = 1; i < 3; ++i) {
            const qreal x = grid.left() + grid.width() * i / 3;
            p.drawLine(QPointF(x, grid.top()), QPointF(x, grid.bottom()));
        }
    };
}

// A rising curve over two axes.
Draw curve()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        p.setPen(pen(c, s * 0.07));
        p.drawPolyline(QPolygonF({o + QPointF(s * 0.1, s * 0.08), o + QPointF(s * 0.1, s * 0.9),
                                  o + QPointF(s * 0.92, s * 0.9)}));
        QPainterPath path(o + QPointF(s * 0.14, s * 0.78));
        path.cubicTo(o + QPointF(s * 0.45, s * 0.76), o + QPointF(s * 0.6, s * 0.6),
                     o + QPointF(s * 0.9, s * 0.15));
        p.setPen(pen(QColor(220, 40, 40), s * 0.09));
        p.drawPath(path);
    };
}

// The cross-section of a cable: conductor, insulation and sheath.
Draw cableSection()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        p.setPen(pen(c, s * 0.06));
        p.setBrush(QColor(90, 90, 90));
        p.drawEllipse(r.center(), s * 0.44, s * 0.44);
        p.setBrush(QColor(250, 250, 240));
        p.drawEllipse(r.center(), s * 0.32, s * 0.32);
        p.setBrush(QColor(205, 120, 50));
        p.drawEllipse(r.center(), s * 0.15, s * 0.15);
        p.setBrush(Qt::NoBrush);
    };
}

// A clock face with an arrow running back round it.
Draw history()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QRectF face = r.adjusted(s * 0.16, s * 0.16, -s * 0.16, -s * 0.16);
        p.setPen(pen(c, s * 0.07));
        p.setBrush(Qt::white);
        p.drawEllipse(face);
        p.setBrush(Qt::NoBrush);
        p.drawLine(face.center(), face.center() + QPointF(0, -face.height() * 0.32));
        p.drawLine(face.center(), face.center() + QPointF(-face.width() * 0.24, 0));
        // The arrow: three quarters round, ending at the top left pointing back.
        const QRectF ring = r.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05);
        p.setPen(pen(kWidgetBlue, s * 0.08));
        p.drawArc(ring, 135 * 16, -300 * 16);
        const qreal a = 135 * M_PI / 180;
        const QPointF tip = ring.center() + QPointF(std::cos(a), -std::sin(a)) * ring.width() / 2;
        p.drawPolyline(QPolygonF(
                {tip + QPointF(-s * 0.02, -s * 0.2), tip, tip + QPointF(s * 0.2, s * 0.02)}));
    };
}

// Two symbols, the second smaller in the lower right corner.
Draw combine(const Draw &main, const Draw &badge)
{
    return [main, badge](QPainter &p, const QRectF &r, const QColor &c) {
        main(p, r, c);
        const qreal s = r.width();
        badge(p, QRectF(r.left() + s * 0.5, r.top() + s * 0.5, s * 0.5, s * 0.5), c);
    };
}

// ---- picture kinds ---------------------------------------------------------

struct Picture
{
    QString folder; // "icons" or "images"
    QString name;
    QImage image;
};

QImage transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A menu strip 23 pixels high: per option [active frame][normal frame], the
// symbol black on the active frame and light blue on the normal one. A toggle
// strip holds two such pairs (option 1, then option 0 with the symbol crossed).
QImage menuStrip(const Draw &symbol, bool toggle)
{
    const int h = 23;
    QImage image = transparent(toggle ? 4 * h : 2 * h, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int options = toggle ? 2 : 1;
    for (int option = 0; option < options; ++option) {
        for (int frame = 0; frame < 2; ++frame) {
            const QRectF square((2 * option + frame) * h + 1, 1, h - 2, h - 2);
            const QColor colour = frame == 0 ? kBlack : kMenuBlue;
            symbol(p, square, colour);
            if (option == 1) {
                p.setPen(pen(QColor(200, 0, 0), 2));
                p.drawLine(square.topRight(), square.bottomLeft());
            }
        }
    }
    return image;
}

QImage symbolImage(const Draw &symbol, int width, int height, const QColor &colour = kBlack)
{
    QImage image = transparent(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width, height);
    symbol(p, QRectF((width - side) / 2.0, (height - side) / 2.0, side, side), colour);
    return image;
}

// The phase selection's title picture, 40 x 26: the three phase labels where
// the dialog's diagram has them (L1 on top, L3 lower left, L2 lower right),
// bold and black, each on a quarter of the picture. Squeezed into one line,
// "L1L2L3" came out five pixels high beside a title three times as tall.
QImage phaseSelectTitle()
{
    const int width = 40;
    const int height = 26;
    QImage image = transparent(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(height / 2);
    p.setFont(font);
    p.setPen(kBlack);
    const qreal w = width / 2.0;
    const qreal h = height / 2.0;
    p.drawText(QRectF(w / 2, 0, w, h), Qt::AlignCenter, QStringLiteral("L1"));
    p.drawText(QRectF(0, h, w, h), Qt::AlignCenter, QStringLiteral("L3"));
    p.drawText(QRectF(w, h, w, h), Qt::AlignCenter, QStringLiteral("L2"));
    return image;
}

// A horizontal bar with a label, for the voltage and power bars.
QImage bar(int width, int height, const QColor &fill)
{
    QImage image = transparent(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, fill.lighter(150));
    g.setColorAt(1, fill.darker(130));
    p.setPen(pen(kBlack, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    return image;
}

// The display-style previews, 19 x 19: the uniform style all in the frame
// blue; the contrast style a one-pixel blue frame around a black left part
// (9 columns) and a white right part (8 columns).
QImage stylePreview(bool contrast)
{
    const QColor blue(0x2F, 0x40, 0xAF);
    QImage image(19, 19, QImage::Format_RGB32);
    image.fill(blue);
    if (contrast) {
        QPainter p(&image);
        p.fillRect(QRect(1, 1, 9, 17), Qt::black);
        p.fillRect(QRect(10, 1, 8, 17), Qt::white);
    }
    return image;
}

// Phase connection picture: a coloured cable end with its state mark.
QImage phasePicture(const QColor &fill, const Draw &mark)
{
    QImage image = transparent(64, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kBlack, 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 3, 44, 10), 4, 4);
    p.setBrush(Qt::NoBrush);
    mark(p, QRectF(47, 0, 16, 16), kBlack);
    return image;
}

// ---- jog-dial art (173 x 173, alpha outside the disc) -----------------------

const int kDial = 173;

QImage disc(const QColor &centre, const QColor &edge)
{
    QImage image = transparent(kDial, kDial);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(kDial * 0.4, kDial * 0.35), kDial * 0.65);
    g.setColorAt(0, centre);
    g.setColorAt(1, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, kDial - 1, kDial - 1));
    return image;
}

void drawHub(QImage &image, const QColor &colour)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = kDial / 5.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(kDial / 2.0, kDial / 2.0), d / 2, d / 2);
}

// Spokes on the borders between segments, so that slot 0 is centred on the
// horizontal to the left of the centre.
void drawSpokes(QImage &image, int segments, const QColor &colour)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(colour, 1.5));
    const QPointF c(kDial / 2.0, kDial / 2.0);
    for (int i = 0; i < segments; ++i) {
        const qreal a = M_PI + (i + 0.5) * 2 * M_PI / segments;
        const QPointF dir(std::cos(a), -std::sin(a));
        p.drawLine(c + dir * (kDial / 10.0), c + dir * (kDial / 2.0 - 1));
    }
}

QImage wheelBase(int segments)
{
    QImage image = disc(QColor(60, 80, 150), QColor(15, 25, 70));
    drawSpokes(image, segments, QColor(170, 190, 230));
    drawHub(image, QColor(10, 15, 40));
    return image;
}

QImage wheelHighlight(int segments)
{
    QImage image = disc(QColor(220, 235, 255), QColor(130, 170, 230));
    if (segments > 0)
        drawSpokes(image, segments, QColor(60, 80, 150));
    drawHub(image, QColor(10, 15, 40));
    return image;
}

QImage glossyDisc()
{
    QImage image = disc(QColor(140, 180, 250), QColor(20, 50, 140));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shine(0, 0, 0, kDial / 2.0);
    shine.setColorAt(0, QColor(255, 255, 255, 150));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QRectF(kDial * 0.15, kDial * 0.05, kDial * 0.7, kDial * 0.45));
    return image;
}

// The plain disc with a framed card in the middle showing a symbol.
QImage cardDisc(const QColor &frame, const Draw &symbol)
{
    QImage image = glossyDisc();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(kDial * 0.25, kDial * 0.25, kDial * 0.5, kDial * 0.5);
    p.setPen(pen(frame, 5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 8, 8);
    symbol(p, card.adjusted(10, 10, -10, -10), kBlack);
    return image;
}

// A ring open at the bottom, under the list editor's ticks.
QImage ring(bool filled)
{
    QImage image = transparent(kDial, kDial);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(12, 12, kDial - 24, kDial - 24);
    p.setPen(QPen(filled ? QColor(60, 200, 80) : QColor(200, 210, 230), 18, Qt::SolidLine,
                  Qt::FlatCap));
    p.drawArc(ring, -60 * 16, 300 * 16);
    p.setPen(pen(QColor(20, 40, 100), 2));
    p.drawArc(ring.adjusted(-9, -9, 9, 9), -60 * 16, 300 * 16);
    p.drawArc(ring.adjusted(9, 9, -9, -9), -60 * 16, 300 * 16);
    return image;
}

// Value gauge: a half ring over the top, from nine to three o'clock. The
// value editor shows the bar picture through a pie from 180 degrees
// clockwise (147 x 144 around (84, 86) of the 173 grid), so the band stays
// inside that pie with a margin for the antialiased edges: the bar then
// fills up exactly as far as the value.
QImage gauge(bool filled)
{
    // The background is the disc of the list editor with the empty band; the
    // bar picture holds the band alone.
    QImage image = filled ? transparent(kDial, kDial) : glossyDisc();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(84, 86);
    QPainterPath outer;
    outer.addEllipse(centre, 71, 69.5);
    QPainterPath inner;
    inner.addEllipse(centre, 59, 57.5); // clear of the limit labels below the ends
    QPainterPath upper;
    upper.addRect(QRectF(0, 0, kDial, 84));
    const QPainterPath band = outer.subtracted(inner).intersected(upper);
    if (filled) {
        QLinearGradient g(QPointF(13, 0), QPointF(155, 0));
        g.setColorAt(0, QColor(30, 160, 60));
        g.setColorAt(1, QColor(90, 215, 70));
        p.fillPath(band, g);
    } else {
        p.fillPath(band, QColor(200, 210, 230));
    }
    p.setPen(pen(QColor(20, 40, 100), 1.5));
    p.drawPath(band);
    return image;
}

// A list gauge: the ring divided into ticks.
QImage listGauge(bool filled)
{
    QImage image = ring(filled);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(QColor(20, 40, 100), 2));
    const QPointF c(kDial / 2.0, kDial / 2.0);
    for (int i = 0; i <= 10; ++i) {
        const qreal a = (-60 + 30 * i) * M_PI / 180;
        const QPointF dir(std::cos(a), -std::sin(a));
        p.drawLine(c + dir * (kDial / 2.0 - 30), c + dir * (kDial / 2.0 - 12));
    }
    return image;
}

// ---- larger pictures ------------------------------------------------------

// The HV-on push button as the operator finds it on the front panel: a red
// lit button in a grey bezel, marked with the high-voltage bolt and "ON".
QImage hvOnButton()
{
    const int side = 64;
    QImage image = transparent(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(side / 2.0, side / 2.0);
    QRadialGradient bezel(c, side / 2.0);
    bezel.setColorAt(0.8, QColor(200, 200, 200));
    bezel.setColorAt(1, QColor(110, 110, 110));
    p.setPen(pen(kBlack, 1));
    p.setBrush(bezel);
    p.drawEllipse(c, side / 2.0 - 1, side / 2.0 - 1);
    QRadialGradient lit(c - QPointF(6, 8), side * 0.45);
    lit.setColorAt(0, QColor(255, 150, 150));
    lit.setColorAt(0.6, QColor(230, 20, 20));
    lit.setColorAt(1, QColor(140, 0, 0));
    p.setBrush(lit);
    p.drawEllipse(c, side * 0.38, side * 0.38);
    p.setBrush(Qt::NoBrush);
    bolt(QColor(255, 220, 0))(p, QRectF(side * 0.3, side * 0.14, side * 0.4, side * 0.4), kBlack);
    text(QStringLiteral("ON"))(p, QRectF(side * 0.3, side * 0.5, side * 0.4, side * 0.3),
                               Qt::white);
    return image;
}

// The main window's background in the uniform display style: the frame blue
// shading to a darker blue, with a faint lighter band.
QImage background()
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 480);
    g.setColorAt(0, QColor(0x4A, 0x5C, 0xC4));
    g.setColorAt(0.55, QColor(0x2F, 0x40, 0xAF));
    g.setColorAt(1, QColor(0x18, 0x22, 0x6E));
    p.fillRect(image.rect(), g);
    QPainterPath band;
    band.moveTo(0, 300);
    band.cubicTo(200, 220, 420, 380, 640, 260);
    band.lineTo(640, 330);
    band.cubicTo(420, 450, 200, 290, 0, 370);
    band.closeSubpath();
    p.fillPath(band, QColor(255, 255, 255, 22));
    return image;
}

// A USB stick lying across the middle, the plug at the left, on a
// transparent square. The transfer dialog cuts the stick out of the
// rectangle (0, 50, 255 x 155), so the stick fills exactly that band.
QImage usbStick()
{
    const int side = 256;
    QImage image = transparent(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Plug: a metal shell with two square holes.
    const QRectF plug(2, 92, 76, 72);
    QLinearGradient metal(0, plug.top(), 0, plug.bottom());
    metal.setColorAt(0, QColor(235, 235, 240));
    metal.setColorAt(0.5, QColor(170, 175, 185));
    metal.setColorAt(1, QColor(215, 215, 222));
    p.setPen(pen(QColor(70, 70, 80), 3));
    p.setBrush(metal);
    p.drawRect(plug);
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(20, 108, 16, 14));
    p.drawRect(QRectF(20, 134, 16, 14));
    // Body.
    const QRectF body(72, 54, 181, 148);
    QLinearGradient shell(0, body.top(), 0, body.bottom());
    shell.setColorAt(0, kWidgetBlue.lighter(150));
    shell.setColorAt(0.5, kWidgetBlue);
    shell.setColorAt(1, kWidgetBlue.darker(160));
    p.setPen(pen(QColor(20, 30, 80), 4));
    p.setBrush(shell);
    p.drawRoundedRect(body, 22, 22);
    // Label and activity light.
    p.setBrush(QColor(255, 255, 255, 230));
    p.setPen(pen(QColor(20, 30, 80), 2));
    const QRectF label(104, 88, 110, 80);
    p.drawRoundedRect(label, 8, 8);
    text(QStringLiteral("USB"))(p, label.adjusted(8, 8, -8, -8), QColor(20, 30, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 230, 80));
    p.drawEllipse(QPointF(234, 128), 7, 7);
    return image;
}

// A neutral language label (no national emblem): the language's two-letter
// code on a framed light card, 32 x 21.
QImage languageLabel(const QString &code)
{
    QImage image(32, 21, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(QColor(40, 50, 110), 1.5));
    p.setBrush(QColor(235, 240, 255));
    p.drawRoundedRect(QRectF(0.75, 0.75, 30.5, 19.5), 3, 3);
    text(code.toUpper())(p, QRectF(4, 1, 24, 19), QColor(40, 50, 110));
    return image;
}

// ---- the bundle ------------------------------------------------------------

struct MenuIcon
{
    const char *name;
    Draw symbol;
    bool toggle;
};

std::vector<MenuIcon> menuIcons()
{
    const Draw volt = bolt(QColor(255, 220, 0));
    return {
            {"noimage.png", text("?"), false},
            {"CalibrationInfo.png", combine(text("C"), text("i")), false},
            {"acburning.png", combine(text("AC"), text("*")), false},
            {"admin.png", key(), false},
            {"afgenerator.png", combine(sine(), text("f")), false},
            {"arm.png", text("ARM"), false},
            {"armburning.png", combine(text("ARM"), text("*")), false},
            {"booster.png", text("B+"), false},
            {"brightness.png", circleMark("*", Qt::yellow), false},
            {"burn.png", text("*"), false},
            {"burning.png", text("**"), false},
            {"cable.png", text("~~"), false},
            {"cableexp.png", combine(text("~~"), arrow(0)), false},
            {"calibrate.png", text("Cal"), false},
            {"configuration.png", gear(), false},
            {"currentmax.png", text("Î"), false},
            {"dac.png", text("DAC"), false},
            {"dalmiex.png", combine(folder(), arrow(0)), false},
            {"dalmiim.png", combine(folder(), arrow(180)), false},
            {"data.png", folder(), false},
            {"datetime.png", clock(), false},
            {"dc.png", text("DC"), false},
            {"decay.png", text("Dc"), false},
            {"deldata.png", combine(folder(), cross()), false},
            {"delsystemlog.png", combine(text("Log"), cross()), false},
            {"display.png", text("[ ]"), false},
            {"dutycycle.png", text("%"), false},
            {"exportlog.png", combine(text("Log"), arrow(0)), false},
            {"external.png", text("Ext"), false},
            {"faultdeformation.png", text("FD"), false},
            {"frequency.png", text("f"), false},
            {"hvoff.png", combine(volt, cross()), false},
            {"hwinfo.png", combine(gear(), text("i")), false},
            {"iflhv.png", text("IH"), false},
            {"ifllv.png", text("IL"), false},
            {"impulsecurrent.png", text("Ii"), false},
            {"insulationmeasure.png", text("MΩ"), false},
            {"keyboard.png", text("abc"), false},
            {"language.png", globe(), false},
            {"levels.png", text("≡"), false},
            {"lightbulb.png", circleMark("!", Qt::yellow), false},
            {"lintraqhv.png", text("LH"), false},
            {"lintraqlv.png", text("LL"), false},
            {"loadsettings.png", combine(gear(), arrow(-90)), false},
            {"options.png", gear(), false},
            {"pinpointing.png", text("+"), false},
            {"plusminus.png", text("±"), false},
            {"power.png", text("P"), false},
            {"prelocation.png", text("PL"), false},
            {"pwd.png", key(), false},
            {"qarnx.png", text("Q"), false},
            {"ramp.png", text("/‾"), false},
            {"rampmax.png", text("/Î"), true},
            {"rampmode.png", combine(text("/‾"), text("M")), false},
            {"resetsettings.png", combine(gear(), uturn()), false},
            {"savesettings.png", combine(gear(), arrow(90)), false},
            {"serialnumber.png", text("SN"), false},
            {"servicemenue.png", text("Svc"), false},
            {"settings.png", gear(), false},
            {"setup.png", gear(), false},
            {"sheathfaultpin.png", text("SP"), false},
            {"sheathfaulttest.png", text("ST"), false},
            {"sheathprelocation.png", text("SL"), false},
            {"startmodule.png", text("▶"), false},
            {"surging.png", text("SW"), false},
            {"swinfo.png", combine(text("SW"), text("i")), false},
            {"system.png", gear(), false},
            {"systeminfo.png", circleMark("i", Qt::white), false},
            {"systemlog.png", text("Log"), false},
            {"szg.png", text("SG"), false},
            {"szgarm.png", text("SGA"), false},
            {"szgsurging.png", text("SGS"), false},
            {"tandelta.png", text("tδ"), false},
            {"tdm.png", text("TDM"), false},
            {"tdr.png", text("TDR"), false},
            {"traffic_lights.png", trafficLight(), false},
            {"test.png", volt, false},
            {"testtime.png", clock(), false},
            {"thyrotron.png", text("Th"), false},
            {"update.png", box(), false},
            {"vlftest.png", sine(), false},
            {"vlftestcr.png", text("CR"), false},
            {"vlftestrect.png", text("⊓⊔"), false},
            {"vlftestwav.png", combine(sine(), text("W")), false},
            {"voltage.png", text("U"), false},
            {"voltage_entry.png", text("U="), false},
            {"voltage_ref.png", text("Ur"), false},
            {"voltageslope.png", text("U/"), false},
            {"vwdtest.png", text("VWD"), false},
            {"wizard.png", text("W*"), false},
            {"zoom.png", text("Z"), false},
            {"zumt.png", text("ZU"), false},
            // Parameter labels, configuration and hardware rows.
            {"currentnom.png", text("In"), false},
            {"timerend.png", combine(clock(), text("!")), false},
            {"capacity.png", text("C"), false},
            {"resistor.png", text("R"), false},
            {"voltage_target.png", text("Ut"), false},
            {"voltage_nom.png", text("Un"), false},
            {"trace.png", text("~"), false},
            {"voltage_rms.png", text("Ue"), false},
            {"voltage_peak.png", text("Û"), false},
            {"currentrms.png", text("Ie"), false},
            {"currentleak.png", text("IL"), false},
            {"voltageU0.png", text("U₀"), false},
            {"voltageAct.png", text("Ua"), false},
            {"numlevels.png", text("#≡"), false},
            {"numberofvalues.png", text("#"), false},
            {"delta.png", text("δ"), false},
            {"hardwareoptions.png", text("HW"), false},
            {"return.png", uturn(), false},
    };
}

std::vector<Picture> bundle()
{
    std::vector<Picture> pictures;
    for (const MenuIcon &icon : menuIcons())
        pictures.push_back({"icons", icon.name, menuStrip(icon.symbol, icon.toggle)});

    auto image = [&pictures](const QString &name, const QImage &picture) {
        pictures.push_back({"images", name, picture});
    };
    // Buttons, list presets and phase list marks (15 x 15).
    image("Yes.png", symbolImage(check(), 15, 15, QColor(0, 150, 0)));
    image("No.png", symbolImage(cross(), 15, 15, QColor(200, 0, 0)));
    image("abort.png", symbolImage(cross(), 24, 24, QColor(200, 0, 0)));
    image("return.png", symbolImage(uturn(), 24, 24));
    image("back.png", symbolImage(arrow(180), 24, 24));
    image("next.png", symbolImage(arrow(0), 24, 24));
    image("browserExit.png", symbolImage(cross(), 24, 24, QColor(200, 0, 0)));
    image("browserHome.png", symbolImage(text("⌂"), 24, 24));
    image("browserBack.png", symbolImage(arrow(180), 24, 24, kWidgetBlue));
    image("browserNext.png", symbolImage(arrow(0), 24, 24, kWidgetBlue));
    // Message categories.
    image("Msg_Fatal.png", symbolImage(circleMark("!", QColor(255, 80, 80)), 30, 30));
    image("Msg_Error.png", symbolImage(circleMark("×", QColor(255, 120, 90)), 30, 30));
    image("Msg_Warning.png", symbolImage(triangleMark("!", QColor(255, 220, 0)), 30, 30));
    image("Msg_Info.png", symbolImage(circleMark("i", QColor(150, 200, 255)), 30, 30));
    image("Msg_Message.png", symbolImage(circleMark("✉", QColor(230, 230, 230)), 30, 30));
    image("Msg_Waiting.png", symbolImage(hourglass(), 30, 30));
    image("Msg_Question.png", symbolImage(circleMark("?", QColor(150, 230, 150)), 30, 30));
    image("config.png", symbolImage(gear(), 30, 30));
    image("Preview_Uniform.png", stylePreview(false));
    image("Preview_Contrast.png", stylePreview(true));
    image("quickSelect.png", symbolImage(key(), 30, 30, QColor(200, 0, 0)));
    image("USBMounting.png", usbStick());
    image("Powersupply.png", symbolImage(circleMark("~", QColor(150, 200, 255)), 30, 30));
    image("Generator.png", symbolImage(circleMark("G", QColor(255, 220, 0)), 30, 30));
    image("waiting.png", symbolImage(hourglass(), 40, 40));
    image("history.png", symbolImage(history(), 30, 30));
    image("HVon.png", hvOnButton());
    image("background.png", background());
    // Lists, scroll bar, dialogs.
    image("ScrollbarUp.png", symbolImage(arrow(90), 14, 20, kWidgetBlue));
    image("ScrollbarDown.png", symbolImage(arrow(-90), 14, 20, kWidgetBlue));
    image("subfolder.png", symbolImage(folder(), 32, 32));
    for (int day = 1; day <= 31; ++day)
        image(QStringLiteral("Calendar%1.png").arg(day), symbolImage(calendar(day), 48, 48));
    image("world.png", symbolImage(globe(), 32, 32));
    image("package.png", symbolImage(box(), 32, 32));
    image("phaseSelect.png", phaseSelectTitle());
    // Phases and voltage.
    image("Phase_Grounded.png", phasePicture(QColor(120, 120, 120), ground()));
    image("Phase_Active.png", phasePicture(QColor(230, 40, 40), bolt(QColor(255, 220, 0))));
    image("Phase_Free.png", phasePicture(QColor(80, 200, 80), circleMark("", Qt::white)));
    image("Phase_Inactive.png", phasePicture(QColor(210, 210, 210), text("-")));
    image("HV_Alert.png", symbolImage(triangleMark("⚡", QColor(255, 220, 0)), 78, 69));
    image("GroundSymbol.png", symbolImage(ground(), 42, 42));
    image("Voltage.png", bar(53, 10, QColor(230, 60, 60)));
    image("Powerbar.png", bar(59, 10, QColor(60, 120, 230)));
    // Jog dial.
    image("ListChanger.png", glossyDisc());
    image("InactivePlain.png", glossyDisc());
    image("InactivePhase.png", cardDisc(QColor(240, 200, 0), text("L1")));
    image("InactiveHelp.png", cardDisc(QColor(0, 170, 0), text("?")));
    image("InactiveQuick.png", cardDisc(QColor(220, 0, 0), key()));
    image("InactiveError.png", [] {
        QImage img = glossyDisc();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        triangleMark("!", QColor(255, 220, 0))(p, QRectF(40, 36, 93, 93), kBlack);
        return img;
    }());
    image("Jogdial_dark_gekippt_6.png", wheelBase(6));
    image("Jogdial_dark_gekippt_8.png", wheelBase(8));
    image("Jogdial_dark_gekippt_12.png", wheelBase(12));
    image("Jogdial_bright_plain.png", wheelHighlight(0));
    image("Jogdial_bright_12.png", wheelHighlight(12));
    image("ValueChanger.png", gauge(false));
    image("ValueChangerBar.png", gauge(true));
    image("ListChangerBar.png", listGauge(true));
    return pictures;
}

// Two symbols side by side on a diagonal: the first in the upper left, the
// second in the lower right, each on 60 % of the square.
Draw pair(const Draw &first, const Draw &second)
{
    return [first, second](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width() * 0.6;
        first(p, QRectF(r.topLeft(), QSizeF(s, s)), c);
        second(p, QRectF(r.right() - s, r.bottom() - s, s, s), c);
    };
}

// A pulse train under a dashed limit line.
Draw limitedPulses()
{
    return [](QPainter &p, const QRectF &r, const QColor &c) {
        const qreal s = r.width();
        const QPointF o = r.topLeft();
        QPolygonF wave;
        const qreal low = s * 0.85;
        const qreal high = s * 0.4;
        for (int i = 0; i < 3; ++i) {
            const qreal x = s * (0.06 + 0.3 * i);
            wave << o + QPointF(x, low) << o + QPointF(x + s * 0.08, low)
                 << o + QPointF(x + s * 0.08, high) << o + QPointF(x + s * 0.2, high)
                 << o + QPointF(x + s * 0.2, low);
        }
        wave << o + QPointF(s * 0.94, low);
        p.setPen(pen(c, s * 0.08));
        p.drawPolyline(wave);
        QPen limit(QColor(220, 40, 40), s * 0.08, Qt::DashLine, Qt::FlatCap);
        p.setPen(limit);
        p.drawLine(o + QPointF(s * 0.04, s * 0.2), o + QPointF(s * 0.96, s * 0.2));
    };
}

// The device's own menu icons (its bundle has no images folder: the device's
// pictures that are not menu icons come from the platform).
std::vector<Picture> deviceBundle()
{
    const std::vector<MenuIcon> icons = {
            // HV-source status list and its service entry.
            {"battery.png", battery(), false},
            // Service menu: the configuration bits of the HV unit; each toggle
            // shows its second option crossed out.
            {"config.png", pair(gear(), text("01")), false},
            {"ld_off.png", text("LD"), true},
            {"hb_off.png", text("HB"), true},
            {"limit_pwm.png", limitedPulses(), true},
            {"tand_calib.png", pair(text("tδ"), gear()), true},
            // Tan-delta pages and the measuring modes.
            {"cabletype.png", cableSection(), false},
            {"export.png", pair(document(), arrow(0)), false},
            {"startmeasure.png", circleMark("▶", QColor(150, 230, 150)), false},
            {"summary.png", text("Σ"), false},
            {"table_or_curve.png", pair(table(), curve()), false},
    };
    std::vector<Picture> pictures;
    for (const MenuIcon &icon : icons)
        pictures.push_back({"icons", icon.name, menuStrip(icon.symbol, icon.toggle)});
    return pictures;
}

// The languages the platform knows by name, with their two-letter codes, for
// the labels that stand in for flags on a desktop device root.
const char *const kLanguages[][2] = {
        {"English", "en"},    {"German", "de"},     {"French", "fr"},    {"Norwegian", "no"},
        {"Italian", "it"},    {"Polish", "pl"},     {"Spanish", "es"},   {"Russian", "ru"},
        {"Romanian", "ro"},   {"Bulgarian", "bg"},  {"Czech", "cs"},     {"Croatian", "hr"},
        {"Serbian", "sr"},    {"Swedish", "sv"},    {"Slovenian", "sl"}, {"Arab", "ar"},
        {"Chinese", "zh"},    {"Hungarian", "hu"},  {"Dutch", "nl"},     {"Greece", "el"},
        {"Portuguese", "pt"}, {"slovakian", "sk"},  {"Danish", "da"},    {"Japanese", "ja"},
        {"Turkish", "tr"},    {"Lithuanian", "lt"}, {"Hebrew", "he"},
};

// Writes a bundle: its pictures below dir and the resource file naming them.
bool writeBundle(const std::vector<Picture> &pictures, const QString &dir, const QString &qrcName,
                 const QString &prefix)
{
    QFile qrc(dir + "/" + qrcName);
    if (!QDir().mkpath(dir) ||
        !qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write below %s\n", qPrintable(dir));
        return false;
    }
    QTextStream rc(&qrc);
    rc << "<!-- Written by corvane-picturegen (tools/picturegen); do not edit. -->\n"
       << "<RCC>\n    <qresource prefix=\"" << prefix << "\">\n";
    int failures = 0;
    for (const Picture &picture : pictures) {
        const QString relative = picture.folder + "/" + picture.name;
        if (!QDir().mkpath(dir + "/" + picture.folder) ||
            !picture.image.save(dir + "/" + relative, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(relative));
            ++failures;
        }
        rc << "        <file>" << relative << "</file>\n";
    }
    rc << "    </qresource>\n</RCC>\n";
    std::printf("%d pictures written to %s\n", int(pictures.size()), qPrintable(dir));
    return failures == 0;
}

// The language labels as "<language>_flag" files (PNG without extension, as
// the language dialog reads them) in dir.
bool writeFlags(const QString &dir)
{
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot write below %s\n", qPrintable(dir));
        return false;
    }
    int failures = 0;
    for (const auto &language : kLanguages) {
        const QString file = dir + "/" + QString::fromLatin1(language[0]) + "_flag";
        if (!languageLabel(QString::fromLatin1(language[1])).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        }
    }
    std::printf("%d language labels written to %s\n", int(std::size(kLanguages)), qPrintable(dir));
    return failures == 0;
}

// Every picture on a yellow sheet (the dialogs' background): small ones twice
// their size, large ones shrunk into their cell.
bool writeSheet(const std::vector<Picture> &pictures, const QString &file)
{
    const int cell = 190;
    const int columns = 8;
    const int rows = (int(pictures.size()) + columns - 1) / columns;
    QImage sheet(columns * cell, rows * cell, QImage::Format_RGB32);
    sheet.fill(QColor(0xFF, 0xFF, 0x80));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    for (int i = 0; i < int(pictures.size()); ++i) {
        const QRect area((i % columns) * cell, (i / columns) * cell, cell, cell);
        const QImage &image = pictures[i].image;
        QSize size = image.width() > 90 ? image.size() : image.size() * 2;
        if (size.width() > cell - 8 || size.height() > cell - 20)
            size.scale(cell - 8, cell - 20, Qt::KeepAspectRatio);
        p.drawImage(QRect(area.topLeft() + QPoint(4, 4), size), image);
        p.setPen(Qt::black);
        p.drawText(area.adjusted(2, 0, -2, -2), Qt::AlignBottom | Qt::AlignLeft,
                   pictures[i].folder + "/" + pictures[i].name);
    }
    return sheet.save(file, "PNG");
}

void usage()
{
    std::fprintf(stderr, "usage: corvane-picturegen [PLATFORM_DIR] [--platform DIR] [--device DIR]"
                         " [--sheet FILE] [--flags DIR]\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString platformDir;
    QString deviceDir;
    QString sheetFile;
    QString flagsDir;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString *target = nullptr;
        if (arg == QLatin1String("--platform"))
            target = &platformDir;
        else if (arg == QLatin1String("--device"))
            target = &deviceDir;
        else if (arg == QLatin1String("--sheet"))
            target = &sheetFile;
        else if (arg == QLatin1String("--flags"))
            target = &flagsDir;
        if (target) {
            if (i + 1 >= args.size()) {
                usage();
                return 2;
            }
            *target = args.at(++i);
        } else if (!arg.startsWith(QLatin1Char('-')) && platformDir.isEmpty()) {
            platformDir = arg;
        } else {
            usage();
            return 2;
        }
    }
    if (args.isEmpty()) {
        platformDir = QStringLiteral(CORVANE_SOURCE_DIR
                                     "/src/ExtModules/CorvanePlatform/application/resources");
        deviceDir = QStringLiteral(CORVANE_SOURCE_DIR "/src/mainscreen/ui/resources");
    }

    const std::vector<Picture> platform = bundle();
    const std::vector<Picture> device = deviceBundle();
    bool ok = true;
    if (!sheetFile.isEmpty()) {
        std::vector<Picture> all = platform;
        for (Picture picture : device) {
            picture.folder = QStringLiteral("device ") + picture.folder;
            all.push_back(picture);
        }
        ok = writeSheet(all, sheetFile) && ok;
    }
    if (!platformDir.isEmpty()) {
        ok = writeBundle(platform, platformDir, QStringLiteral("platform_pictures.qrc"),
                         QStringLiteral("/src/ExtModules/CorvanePlatform/application/resources")) &&
             ok;
    }
    if (!deviceDir.isEmpty()) {
        ok = writeBundle(device, deviceDir, QStringLiteral("device_pictures.qrc"),
                         QStringLiteral("/resources")) &&
             ok;
    }
    if (!flagsDir.isEmpty())
        ok = writeFlags(flagsDir) && ok;
    return ok ? 0 : 1;
}
