/*
 * Plots voltage together with current, leakage current or tan delta as readings arrive, on a Qwt
 * chart with a value axis on either side. The chart type decides which curves are attached. An
 * append call first widens an axis if auto-scaling asks for it, then stores the point and has only
 * the newest piece painted onto the canvas; a change of scale or page leads to a full replot.
 * Marks of what is already painted link the two paths and must be reset when the sample lists are
 * emptied. Tick counts, label decimals and unit corners are refitted after changes of range or
 * size.
 */
#include "PlotChart.h"

#include "DataModelBase.h"
#include "FontSizes.h"
#include "LiveValueFormat.h"
#include "Logging.h"
#include "NumberHelpers.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_directpainter.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// --- PlotData ---------------------------------------------------------------

PlotData::PlotData()
    : m_bounds(0.0, 0.0, -1.0, -1.0)
{ }

PlotData::~PlotData() = default;

// A negative width marks the bounds as unknown. While they are known, a new point only stretches
// them: with x from 0 to 10 and y from 5 to 7, adding (20, 3) moves the right edge to 20 and the
// top to 3. A single point has width 0 and counts as known.
void PlotData::append(double x, double y)
{
    d_samples.append(QPointF(x, y));
    if (m_bounds.width() < 0.0)
        return; // computed on the next request
    m_bounds.setLeft(std::min(m_bounds.left(), x));
    m_bounds.setRight(std::max(m_bounds.right(), x));
    m_bounds.setTop(std::min(m_bounds.top(), y));
    m_bounds.setBottom(std::max(m_bounds.bottom(), y));
}

void PlotData::clear()
{
    // Assigning a fresh vector also gives up the old allocation, which a plain clear could keep.
    d_samples = QVector<QPointF>();
    m_bounds = QRectF(0.0, 0.0, -1.0, -1.0);
}

// Drops the oldest points so that at most keep remain; a shorter list stays untouched. The bounds
// are invalidated because a dropped point may have been one of the extremes, which stretching
// alone could not undo.
void PlotData::truncateFront(int keep)
{
    const int excess = d_samples.size() - keep;
    if (excess <= 0)
        return;
    d_samples.remove(0, excess);
    m_bounds = QRectF(0.0, 0.0, -1.0, -1.0);
}

QRectF PlotData::boundingRect() const
{
    // The scan over the samples runs only after an invalidation, so repeated requests cost
    // nothing. For an empty list Qwt returns an invalid rectangle with a negative width, and the
    // next request scans again.
    if (m_bounds.width() < 0.0)
        m_bounds = qwtBoundingRect(*this);
    return m_bounds;
}

// --- Label drawers ----------------------------------------------------------

DataScaleDraw::DataScaleDraw(double divisor, int precision)
    : m_divisor(divisor)
    , m_precision(precision)
{ }

DataScaleDraw::~DataScaleDraw() = default;

QwtText DataScaleDraw::label(double value) const
{
    return LiveValueFormat::dataLabel(value, m_divisor, m_precision);
}

TimeScaleDraw::TimeScaleDraw() = default;
TimeScaleDraw::~TimeScaleDraw() = default;

QwtText TimeScaleDraw::label(double value) const
{
    return LiveValueFormat::timeLabel(value);
}

TanDeltaScaleDraw::TanDeltaScaleDraw(int precision)
    : m_precision(precision)
{ }

TanDeltaScaleDraw::~TanDeltaScaleDraw() = default;

QwtText TanDeltaScaleDraw::label(double value) const
{
    return LiveValueFormat::tanDeltaLabel(value, m_precision);
}

// --- PlotChart ----------------------------------------------------------------

namespace {

const char *const kCurveTitles[PlotChart::CurveCount] = {
        "Voltage Plot Curve", "Amperage Plot Curve", "TanDelta Plot Curve",
        "LeakageCurrent Plot Curve", "Voltage RMS Curve"};

void logChart(LogLevel level, const char *levelName, const QString &text, const char *method)
{
    logRecord(level, levelName, text, -1, "PlotChart", method);
}

// The scheme's colours: 0 "Standard", 1 "Malvon", 2 any other.
int colourScheme()
{
    // Without a model the standard scheme is used, and the static flag limits the warning to one
    // per run, since the colours are asked for again with each curve set up.
    DataModelBase *model = getDataModel();
    if (!model) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            logChart(LL_Warning, "WARN",
                     QStringLiteral("No data model: plotting colours of the standard scheme"),
                     "voltageColor");
        }
        return 0;
    }
    // The scheme is recognised by its translated name, so the model has to deliver it in the
    // language now loaded. A name matching neither translation gives 2, the all-black scheme.
    const QString scheme = model->getPlottingColors();
    if (scheme == QCoreApplication::translate("Settings", "Standard"))
        return 0;
    if (scheme == QCoreApplication::translate("Settings", "Malvon"))
        return 1;
    return 2;
}

} // namespace

PlotChart::PlotChart(QWidget *parent)
    : QwtPlot(parent)
    , m_leftPrefix(siPrefixSymbol(0))
    , m_rightPrefix(siPrefixSymbol(-6))
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(Qt::white));
    setPalette(pal);

    // Runs before the curves exist; keepUnitCorners notices the null voltage curve and returns
    // early, so this only sets the scale.
    setTimeSpan(15);
    setAxisMaxMajor(xBottom, TimeAxisMaxMajor);
    setAxisMaxMinor(xBottom, 1);
    for (int axis : {yLeft, yRight}) {
        setAxisMaxMajor(axis, 5);
        setAxisMaxMinor(axis, 1);
    }
    enableAxis(xBottom, true);
    enableAxis(yLeft, true);

    m_pDirectPainter = new QwtPlotDirectPainter(this);
    // The plot takes ownership of a scale draw and deletes the one it replaces. Code that installs
    // a new draw must therefore not use a pointer to the previous one afterwards.
    setAxisScaleDraw(xBottom, new TimeScaleDraw());
    setAxisScaleDraw(yLeft, new DataScaleDraw(1.0, m_leftPrecision));
    for (int axis : {xBottom, yLeft, yRight})
        FontSizes::setFont(1, axisWidget(axis));

    // The curves are created once and stay unattached until setChartType picks some of them. Their
    // lists can thus collect points while they are not shown.
    for (int id = 0; id < CurveCount; ++id)
        createCurve(id, QString::fromLatin1(kCurveTitles[id]));
    // These three show symbols only, so no line joins their points; setupCurve supplies the
    // symbols.
    for (int id : {TanDeltaCurve, LeakageCurve, RmsCurve})
        m_curves[id]->setStyle(QwtPlotCurve::NoCurve);

    // The newest segment is painted straight onto the canvas; the canvas is
    // opaque and keeps no backing store of its own, so the pixels painted
    // before stay in the window's backing store.
    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    plotCanvas->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    plotCanvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    plotCanvas->setPaintAttribute(QwtPlotCanvas::Opaque, true);
    plotCanvas->setAttribute(Qt::WA_NoSystemBackground, true);

    // Single shot, because drawNewPoints arms it once for the points held back and paintPending
    // then draws them together.
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &PlotChart::paintPending);
}

PlotChart::~PlotChart()
{
    // Detached curves are not deleted by the plot.
    for (QwtPlotCurve *c : m_curves) {
        if (c && !c->plot())
            delete c;
    }
}

void PlotChart::createCurve(int id, const QString &title)
{
    auto *c = new QwtPlotCurve(title);
    auto *d = new PlotData();
    // The curve owns its sample list from here on. The pointer in m_data is borrowed and is valid
    // only as long as the curve lives.
    c->setData(d);
    c->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    c->setYAxis((id == VoltageCurve || id == RmsCurve) ? yLeft : yRight);
    m_curves[id] = c;
    m_data[id] = d;
}

QwtPlotCurve *PlotChart::curve(int id) const
{
    return (id >= 0 && id < CurveCount) ? m_curves[id] : nullptr;
}

const PlotData *PlotChart::data(int id) const
{
    return (id >= 0 && id < CurveCount) ? m_data[id] : nullptr;
}

bool PlotChart::isAttached(int id) const
{
    return id >= 0 && id < CurveCount && m_curves[id]->plot() == this;
}

// Voltage and current swap blue and red between schemes 0 and 1; in any other scheme both are
// black.
QColor PlotChart::voltageColor()
{
    switch (colourScheme()) {
    case 0:
        return QColor(QStringLiteral("#0000FF"));
    case 1:
        return QColor(QStringLiteral("#FF0000"));
    default:
        return QColor(QStringLiteral("#000000"));
    }
}

QColor PlotChart::currentColor()
{
    switch (colourScheme()) {
    case 0:
        return QColor(QStringLiteral("#FF0000"));
    case 1:
        return QColor(QStringLiteral("#0000FF"));
    default:
        return QColor(QStringLiteral("#000000"));
    }
}

// Detaching leaves the curves and their samples alive. Both value axes are hidden, so the caller
// has to enable those it needs again.
void PlotChart::detachCurves()
{
    for (QwtPlotCurve *c : m_curves)
        c->detach();
    enableAxis(yLeft, false);
    enableAxis(yRight, false);
}

// Qwt draws the scale's line and ticks with WindowText and its labels with Text, so both are set.
// paintEvent also reads WindowText to give the unit text the colour of its axis.
void PlotChart::setAxisColor(int axis, const QColor &colour)
{
    QwtScaleWidget *w = axisWidget(axis);
    QPalette pal = w->palette();
    pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(colour));
    pal.setBrush(QPalette::All, QPalette::Text, QBrush(colour));
    w->setPalette(pal);
}

void PlotChart::setupCurve(int id)
{
    if (id < 0 || id >= CurveCount) {
        logChart(LL_Warning, "WARN", QStringLiteral("Unknown curve id: %1").arg(id), "setupCurve");
        return;
    }
    QwtPlotCurve *c = m_curves[id];
    c->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
    QPen pen = c->pen();
    pen.setWidth(2);
    QColor colour;
    switch (id) {
    case VoltageCurve:
    case RmsCurve:
        colour = voltageColor();
        break;
    case TanDeltaCurve:
        colour = QColor(QStringLiteral("#00FF00"));
        break;
    default:
        colour = currentColor();
        break;
    }
    pen.setColor(colour);
    // Relies on the order of the ids: those from TanDeltaCurve on are the symbol curves. The curve
    // takes ownership of the symbol and deletes its former one, so calling this again for the same
    // curve does not pile up symbols.
    if (id >= TanDeltaCurve) {
        const auto style = id == RmsCurve ? QwtSymbol::Cross : QwtSymbol::XCross;
        auto *symbol = new QwtSymbol(style, QBrush(Qt::NoBrush), QPen(colour), QSize(7, 7));
        symbol->setCachePolicy(QwtSymbol::Cache); // symbols are cached in Qwt 6.1
        c->setSymbol(symbol);
    }
    setAxisColor((id == VoltageCurve || id == RmsCurve) ? yLeft : yRight, colour);
    c->setPen(pen);
}

// Starts from a chart with no curves, then enables the axes and attaches the curves for the type.
// An unknown type ends with nothing attached, both value axes hidden and m_chartType at -1.
// Attached curves keep the samples they had, apart from the two lists type 4 clears.
void PlotChart::setChartType(int type)
{
    detachCurves();
    // Type 4 replaces the time labels by plain numbers. The flag remembers this, so the time
    // labels come back only when such a chart is left.
    if (!m_timeAxis && type != 4) {
        setAxisScaleDraw(xBottom, new TimeScaleDraw());
        m_timeAxis = true;
    }
    m_chartType = type;
    // A span set earlier is lost here, so a caller wanting another one has to set it after the
    // type. For type 4 the count range has to come from setCountAxis.
    setTimeSpan(15);
    resetPaintMarks();
    auto attach = [this](int id) {
        setupCurve(id);
        m_curves[id]->attach(this);
    };
    switch (type) {
    case 0:
        enableAxis(yLeft, true);
        attach(VoltageCurve);
        break;
    case 1:
    case 3:
        enableAxis(yLeft, true);
        enableAxis(yRight, true);
        // Types 2 and 4 leave a logarithmic engine on this axis, so the linear one has to be put
        // back explicitly.
        setAxisScaleEngine(yRight, new QwtLinearScaleEngine());
        setAxisScaleDraw(yRight, new DataScaleDraw(1.0, m_rightPrecision));
        attach(VoltageCurve);
        attach(type == 1 ? CurrentCurve : LeakageCurve);
        break;
    case 2:
    case 4:
        enableAxis(yLeft, true);
        enableAxis(yRight, true);
        setAxisScaleEngine(yRight, new QwtLogScaleEngine());
        setAxisScaleDraw(yRight, new TanDeltaScaleDraw(0));
        if (type == 4) {
            setAxisScaleDraw(xBottom, new QwtScaleDraw());
            m_timeAxis = false;
            // Lists 0 and 1 are not drawn on the count axis; they are kept
            // short so a long step test does not grow them unseen.
            m_data[VoltageCurve]->clear();
            m_data[CurrentCurve]->clear();
        }
        attach(type == 4 ? RmsCurve : VoltageCurve);
        attach(TanDeltaCurve);
        break;
    default:
        m_chartType = -1;
        break;
    }
    // Must follow the switch, because the room kept for the unit texts depends on which curves are
    // attached.
    keepUnitCorners();
}

// Takes seconds and keeps milliseconds: 15 becomes an axis 15000 wide, starting at the current
// page. Zero or less is refused, which also protects the division by m_timeSpan in
// appendMeasurement.
void PlotChart::setTimeSpan(int seconds)
{
    if (seconds <= 0) {
        logChart(LL_Warning, "WARN",
                 QStringLiteral("Time span must be positive, kept %1 s: %2")
                         .arg(m_timeSpan / 1000)
                         .arg(seconds),
                 "setTimeSpan");
        return;
    }
    m_timeSpan = seconds * 1000;
    setAxisScale(xBottom, m_pageStart, m_pageStart + m_timeSpan, 0);
    updateAxes();
    keepUnitCorners();
    replot();
}

// Opens an empty page: the lists of all curves are cleared, the symbol curves included, so callers
// must store a new point after this call, not before it.
void PlotChart::startTimePage(int startMs)
{
    m_pageStart = startMs;
    setAxisScale(xBottom, startMs, startMs + m_timeSpan, 0);
    updateAxes();
    keepUnitCorners();
    clearCurves();
}

void PlotChart::setCountAxis(unsigned n)
{
    setAxisScale(xBottom, 1, n, 0);
    updateAxes();
    keepUnitCorners();
    replot();
}

void PlotChart::setAutoScale(int curveId, bool on)
{
    if (curveId < 0 || curveId >= CurveCount) {
        logChart(LL_Warning, "WARN", QStringLiteral("Unknown curve id: %1").arg(curveId),
                 "setAutoScale");
        return;
    }
    m_autoScale[curveId] = on;
}

// Returns the reciprocal of the scale factor and hands the matching SI prefix back through the
// reference. The exponent is narrowed to eight bits and must lie within -128 to 127.
double PlotChart::axisDivisor(int max, int exponent, QString &prefix)
{
    EngineeringValue value;
    value.mantissa = max;
    value.exponent = static_cast<qint8>(exponent);
    const EngineeringScale scale = engineeringScale(value);
    prefix = siPrefixSymbol(engineeringExponent(normalizeEngineering(value).exponent));
    return 1.0 / static_cast<double>(scale.factor);
}

// Looks for the fewest decimals, up to two, at which neighbouring major ticks get different texts.
// Ticks reading 1, 1.5 and 2 need one decimal, since a whole number for 1.5 would repeat a
// neighbour. If even two decimals leave equal labels, two are used. True means a new scale draw
// was installed and the caller has to update the axes.
bool PlotChart::fitLabelPrecision(int axis, double divisor)
{
    const QList<double> ticks = axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick);
    int chosen = 2;
    for (int precision = 0; precision <= 2; ++precision) {
        bool distinct = true;
        QString previous;
        for (int i = 0; i < ticks.size(); ++i) {
            const QString text = LiveValueFormat::dataLabel(ticks[i], divisor, precision);
            if (i > 0 && text == previous) {
                distinct = false;
                break;
            }
            previous = text;
        }
        if (distinct) {
            chosen = precision;
            break;
        }
    }
    // When whole numbers suffice, the installed draw stays as it is, with the precision its caller
    // gave it.
    if (chosen == 0)
        return false;
    const auto *current = dynamic_cast<const DataScaleDraw *>(axisScaleDraw(axis));
    if (current && current->precision() == chosen && current->divisor() == divisor)
        return false;
    setAxisScaleDraw(axis, new DataScaleDraw(divisor, chosen));
    return true;
}

namespace {
// Pixels between the labels of neighbouring major ticks, at the least.
constexpr int kLabelGap = 2;
} // namespace

// Rounds up to a full decade, leaving at least a quarter decade above the value. With a top of
// 0.1, a value of 0.5 gives ceil(-0.30 + 0.25) = 0 and a top of 1, while 0.6 gives ceil(-0.22 +
// 0.25) = 1 and a top of 10. The negated comparison also returns the old top for NaN.
double PlotChart::tanDeltaAxisTop(double top, double value)
{
    constexpr double headroomDecades = 0.25;
    if (!(value > top) || !std::isfinite(value))
        return top;
    return std::pow(10.0, std::ceil(std::log10(value) + headroomDecades));
}

int PlotChart::fittingMajorCount(const QwtScaleEngine &engine, const QwtScaleMap &map, int maxMajor,
                                 double minSpacing)
{
    // Tries ever fewer steps until the closest pair of ticks is far enough apart in pixels, which
    // works for linear and logarithmic maps alike. For 0 to 5 on 40 pixels with 12 required, five
    // steps put ticks 8 pixels apart and fail; four steps make the engine choose a step of 2, 16
    // pixels apart, and 4 is returned. Fewer than two ticks pass at once.
    for (int count = maxMajor; count > 1; --count) {
        const QList<double> ticks =
                engine.divideScale(map.s1(), map.s2(), count, 1, 0.0).ticks(QwtScaleDiv::MajorTick);
        double closest = std::numeric_limits<double>::max();
        for (int i = 1; i < ticks.size(); ++i)
            closest = std::min(closest,
                               std::fabs(map.transform(ticks[i]) - map.transform(ticks[i - 1])));
        if (closest >= minSpacing)
            return count;
    }
    return 1;
}

// The labels of a vertical axis are numbers centred on their ticks: ticks
// the height of the digits and two pixels apart keep neighbouring labels
// clear of each other. A chart that is not shown has no canvas height of its
// own yet and keeps the full count until it is shown. True when the count
// changed.
bool PlotChart::fitMajorTicks(int axis)
{
    // The canvas map has to reflect the new range already, so callers run updateAxes before this.
    int count = ValueAxisMaxMajor;
    if (isVisible() && axisEnabled(axis) && canvas()->contentsRect().height() > 0) {
        const QFontMetrics metrics(axisWidget(axis)->font());
        const int digits = metrics.tightBoundingRect(QStringLiteral("-0123456789")).height();
        count = fittingMajorCount(*axisScaleEngine(axis), canvasMap(axis), ValueAxisMaxMajor,
                                  digits + kLabelGap);
    }
    if (count == axisMaxMajor(axis))
        return false;
    setAxisMaxMajor(axis, count);
    updateAxes();
    return true;
}

void PlotChart::fitValueAxes()
{
    for (int axis : {yLeft, yRight}) {
        if (!fitMajorTicks(axis))
            continue;
        // Other ticks may need other decimals to stay apart.
        if (const auto *draw = dynamic_cast<const DataScaleDraw *>(axisScaleDraw(axis))) {
            // The divisor is passed by value because the call may replace, and so delete, the draw
            // it was read from.
            if (fitLabelPrecision(axis, draw->divisor()))
                updateAxes();
        }
    }
    keepUnitCorners();
}

// The unit texts sit in the bottom corners beside the time axis, whose end
// labels are centred on the canvas ends: each value axis is made at least as
// wide as its unit text and half the end label beside it, so that neither
// covers the other.
void PlotChart::keepUnitCorners()
{
    if (!m_curves[VoltageCurve])
        return; // still under construction
    const QwtScaleDiv div = axisScaleDiv(xBottom);
    const QwtScaleDraw *timeDraw = axisScaleDraw(xBottom);
    const QFontMetrics timeMetrics(axisWidget(xBottom)->font());
    const QFontMetrics unitMetrics(font());
    auto halfLabel = [&](double value) {
        // Adding one before halving rounds up, so a label 25 pixels wide reserves 13. With a unit
        // text of 20 pixels the axis then gets 20 + 13 + 2 = 35.
        return (timeMetrics.horizontalAdvance(timeDraw->label(value).text()) + 1) / 2;
    };
    // Tan delta has no unit text. An axis without a unit falls back to a minimum extent of 0,
    // which undoes the room kept for an earlier chart type.
    const bool leftUnit = isAttached(VoltageCurve) || isAttached(RmsCurve);
    const bool rightUnit = isAttached(CurrentCurve) || isAttached(LeakageCurve);
    const int left =
            leftUnit ? unitMetrics.horizontalAdvance(
                               m_leftPrefix.trimmed() +
                               QCoreApplication::translate("Units", "V", "unit for voltage")) +
                               halfLabel(div.lowerBound()) + kLabelGap
                     : 0;
    const int right =
            rightUnit ? unitMetrics.horizontalAdvance(
                                m_rightPrefix.trimmed() +
                                QCoreApplication::translate("Units", "A", "unit for current")) +
                                halfLabel(div.upperBound()) + kLabelGap
                      : 0;
    bool changed = false;
    for (const auto &[axis, extent] : {std::pair<int, int> {yLeft, left}, {yRight, right}}) {
        QwtScaleDraw *draw = axisScaleDraw(axis);
        // Only a real difference triggers a new layout, as this method runs on each change of
        // range, page or size.
        if (draw && int(draw->minimumExtent()) != extent) {
            draw->setMinimumExtent(extent);
            axisWidget(axis)->updateGeometry();
            changed = true;
        }
    }
    // The layout has to be renewed before the time axis is measured below, since wider value axes
    // leave the canvas less width.
    if (changed)
        updateLayout();

    // The time axis labels as many of its (at most three) steps as its width
    // leaves room for, a label's width and the gap apart.
    int count = TimeAxisMaxMajor;
    if (isVisible() && canvas()->contentsRect().width() > 0) {
        // The wider of the two end labels stands in for the labels between them.
        const int widest =
                std::max(timeMetrics.horizontalAdvance(timeDraw->label(div.lowerBound()).text()),
                         timeMetrics.horizontalAdvance(timeDraw->label(div.upperBound()).text()));
        count = fittingMajorCount(*axisScaleEngine(xBottom), canvasMap(xBottom), TimeAxisMaxMajor,
                                  widest + kLabelGap);
    }
    if (count != axisMaxMajor(xBottom)) {
        setAxisMaxMajor(xBottom, count);
        updateAxes();
    }
}

namespace {
// A quarter (left) or a fifth (right) of the span beyond each end that is not
// exactly zero, in single precision.
void addMargin(int min, int max, float factor, double &lower, double &upper)
{
    // Widening to double before subtracting keeps the span of two large ints of opposite sign from
    // overflowing. With a factor of 0.25, 0 to 100 becomes 0 to 125, and -100 to 100 becomes -150
    // to 150.
    const float margin = factor * static_cast<float>(static_cast<double>(max) - min);
    lower = min == 0 ? 0.0 : static_cast<double>(static_cast<float>(min) - margin);
    upper = max == 0 ? 0.0 : static_cast<double>(static_cast<float>(max) + margin);
}
} // namespace

void PlotChart::setLeftAxisRange(int min, int max, bool doReplot)
{
    // The end with the larger magnitude decides divisor and prefix: -200 to 100 is scaled for 200.
    const int m = static_cast<int>(std::max(std::llabs(min), std::llabs(max)));
    const QString before = m_leftPrefix;
    const double divisor = axisDivisor(m, m_leftExponent, m_leftPrefix);
    // The unit text is painted by paintEvent on the plot itself, not on the canvas, so a new
    // prefix needs its own update of that corner.
    if (before != m_leftPrefix)
        update(leftUnitRect());
    setAxisScaleDraw(yLeft, new DataScaleDraw(divisor, m_leftPrecision));
    double lower = 0;
    double upper = 0;
    addMargin(min, max, 0.25f, lower, upper);
    setAxisScale(yLeft, lower, upper, 0);
    // The order matters: the ticks are fitted against the updated map, the decimals against the
    // ticks that result, and the corners come last because they measure the final layout.
    updateAxes();
    fitMajorTicks(yLeft);
    if (fitLabelPrecision(yLeft, divisor))
        updateAxes();
    keepUnitCorners();
    if (doReplot)
        replot();
}

void PlotChart::setRightAxisRange(int min, int max, bool doReplot)
{
    const int m = static_cast<int>(std::max(std::llabs(min), std::llabs(max)));
    const QString before = m_rightPrefix;
    const double divisor = axisDivisor(m, m_rightExponent, m_rightPrefix);
    if (before != m_rightPrefix)
        update(rightUnitRect());
    setAxisScaleDraw(yRight, new DataScaleDraw(divisor, m_rightPrecision));
    double lower = 0;
    double upper = 0;
    // Works like the left axis, but with a fifth of the span as margin instead of a quarter.
    addMargin(min, max, 0.20f, lower, upper);
    setAxisScale(yRight, lower, upper, 0);
    updateAxes();
    fitMajorTicks(yRight);
    if (fitLabelPrecision(yRight, divisor))
        updateAxes();
    keepUnitCorners();
    if (doReplot)
        replot();
}

void PlotChart::setTanDeltaAxisRange(float a, float b, bool doReplot)
{
    float lo = std::min(a, b);
    float hi = std::max(a, b);
    const float margin = 0.2f * (hi - lo);
    if (lo != 0.0f)
        lo -= margin;
    if (hi != 0.0f)
        hi += margin;
    // The margin is linear and easily pushes the lower end below zero, which a logarithmic axis
    // cannot show: 0.01 to 1 has a margin of 0.198 and would start at -0.188. The floor replaces
    // such an end, and the upper end is held at 0.01 or more so that an all-zero range still has
    // some height.
    lo = std::max(lo, TanDeltaAxisFloor);
    hi = std::max(hi, 1e-2f);
    setAxisScale(yRight, lo, hi, 0);
    updateAxes();
    fitMajorTicks(yRight);
    if (doReplot)
        replot();
}

// Compares the value with the range on display, margins included, and returns false if it fits. A
// symmetric range stays symmetric: on the left axis, 180 against -150 to 150 gives -180 to 180,
// and the margin of 90 then makes it -270 to 270. Nothing is redrawn here; the caller replots on
// true.
bool PlotChart::extendAxis(int axis, double value)
{
    const QwtInterval interval = axisInterval(axis).normalized();
    double lo = interval.minValue();
    double hi = interval.maxValue();
    // An empty range (no maximum known yet) is not symmetric: a DC current
    // widens it on its own side only.
    const bool symmetric =
            lo < hi && std::fabs(lo + hi) <= 1e-12 * std::min(std::fabs(lo), std::fabs(hi));
    if (value < lo)
        lo = value;
    else if (value > hi)
        hi = value;
    else
        return false;
    if (symmetric) {
        const double r = std::max(std::fabs(lo), std::fabs(hi));
        lo = -r;
        hi = r;
    }
    applyAxisRange(axis, lo, hi);
    return true;
}

// Passes the range to the setter for whichever curve is attached, without a replot. The casts to
// int drop the fraction, so 162.5 becomes 162, before the setter adds its margin.
void PlotChart::applyAxisRange(int axis, double lo, double hi)
{
    if (axis == yLeft) {
        if (isAttached(VoltageCurve) || isAttached(RmsCurve))
            setLeftAxisRange(static_cast<int>(lo), static_cast<int>(hi), false);
    } else if (axis == yRight) {
        if (isAttached(CurrentCurve))
            setRightAxisRange(static_cast<int>(lo), static_cast<int>(hi), false);
        else if (isAttached(TanDeltaCurve))
            setTanDeltaAxisRange(static_cast<float>(lo), static_cast<float>(hi), false);
        else if (isAttached(LeakageCurve))
            setRightAxisRange(static_cast<int>(lo), static_cast<int>(hi), false);
    }
}

void PlotChart::appendMeasurement(int timeMs, int voltage, int current)
{
    // Widening uses the raw reading, before the dead band below may replace it, so a value that is
    // later held back can still stretch the axis.
    bool widened =
            m_autoScale[VoltageCurve] && isAttached(VoltageCurve) && extendAxis(yLeft, voltage);
    if (m_autoScale[CurrentCurve] && isAttached(CurrentCurve) && extendAxis(yRight, current))
        widened = true;

    const bool countAxis = isAttached(RmsCurve);
    if (!countAxis) {
        // Integer division finds the page: with a span of 15000, a reading at 17250 belongs to the
        // page starting at 15000. Any other page start, earlier ones included, clears the chart
        // before this point is stored.
        const int page = (timeMs / m_timeSpan) * m_timeSpan;
        if (page != m_pageStart)
            startTimePage(page);
    }
    if (widened)
        replot();

    // Small changes are held at the last accepted value, not compared with the previous reading,
    // so a slow drift still gets through. With a band of 5 and 100 accepted, 103 is stored as 100
    // and 106 as 106. A band of 0 switches this off.
    if (m_voltageDeadBand != 0) {
        if (std::abs(m_lastVoltage - voltage) < m_voltageDeadBand)
            voltage = m_lastVoltage;
        else
            m_lastVoltage = voltage;
    }
    if (countAxis) {
        // One place is freed before the append below, so the lists never exceed CountAxisCap here.
        m_data[VoltageCurve]->truncateFront(CountAxisCap - 1);
        m_data[CurrentCurve]->truncateFront(CountAxisCap - 1);
    }
    m_data[VoltageCurve]->append(timeMs, voltage);
    m_data[CurrentCurve]->append(timeMs, current);
    if (isAttached(VoltageCurve) || isAttached(CurrentCurve))
        drawNewPoints();
}

void PlotChart::appendTanDelta(int x, int rmsVoltage, unsigned tanDelta)
{
    // The reading comes in millionths, so 5000 becomes 0.005. The lower limit turns a zero into a
    // tiny positive number, as zero has no place on a logarithmic axis.
    const float td = std::max(static_cast<float>(tanDelta) / 1000000.0f, 1.1920929e-7f);
    if (m_autoScale[TanDeltaCurve] && isAttached(TanDeltaCurve)) {
        const QwtInterval range = axisInterval(yRight).normalized();
        const double top = tanDeltaAxisTop(range.maxValue(), td);
        // The axis never reaches below its floor: a smaller value (a zero
        // among them) lies below it and widens nothing.
        const double bottom = std::max(std::min(range.minValue(), static_cast<double>(td)),
                                       static_cast<double>(TanDeltaAxisFloor));
        if (top != range.maxValue() || bottom != range.minValue()) {
            setTanDeltaAxisRange(static_cast<float>(bottom), static_cast<float>(top), false);
            replot();
        }
    }
    m_data[RmsCurve]->append(x, rmsVoltage);
    m_data[TanDeltaCurve]->append(x, td);
    // Symbols are painted once and then left alone; the flags tell paintPending that a new one is
    // waiting.
    m_newRms = true;
    m_newTanDelta = true;
    if (isAttached(RmsCurve) || isAttached(TanDeltaCurve))
        drawNewPoints();
}

void PlotChart::appendLeakageCurrent(int timeMs, int current)
{
    if (m_autoScale[LeakageCurve] && extendAxis(yRight, current))
        replot();
    m_data[LeakageCurve]->append(timeMs, current);
    m_newLeakage = true;
    if (isAttached(LeakageCurve))
        drawNewPoints();
}

void PlotChart::clearCurves()
{
    for (PlotData *d : m_data)
        d->clear();
    m_newTanDelta = false;
    m_newLeakage = false;
    // The marks are indexes into the lists just emptied, so they go back to the start together
    // with them.
    resetPaintMarks();
    replot();
}

void PlotChart::resetPaintMarks()
{
    m_painted.fill(0);
    m_flushTimer.stop();
}

void PlotChart::drawNewPoints()
{
    // Limits how often the canvas is painted. With an interval of 40 ms and the last paint 15 ms
    // ago, the timer is set to 25 ms. Later points do not restart a running timer, so a steady
    // stream cannot put the paint off for good. An interval of 0 paints at once.
    if (m_minPaintInterval > 0 && m_sinceLastPaint.isValid() &&
        m_sinceLastPaint.elapsed() < m_minPaintInterval) {
        if (!m_flushTimer.isActive())
            m_flushTimer.start(static_cast<int>(m_minPaintInterval - m_sinceLastPaint.elapsed()));
        return;
    }
    paintPending();
}

void PlotChart::paintPending()
{
    m_flushTimer.stop();
    m_sinceLastPaint.start();
    if (!isVisible())
        return; // the next full repaint shows everything

    // The counter runs from 1 to 8 and starts over. In the first three paints the left curve is
    // drawn first, in the other five last, so neither curve stays on top where they overlap.
    m_drawCount += 1;
    QRegion region;
    const bool leftLine = isAttached(VoltageCurve);
    const bool leftRms = !leftLine && isAttached(RmsCurve) && m_newRms;
    if (leftLine)
        region += segmentRect(VoltageCurve);
    else if (leftRms)
        region += symbolRect(RmsCurve);

    if (isAttached(CurrentCurve)) {
        region += segmentRect(CurrentCurve);
    } else if (isAttached(LeakageCurve)) {
        const QRect r = symbolRect(LeakageCurve);
        // The newest symbol is also painted again when the left curve's new piece touches it,
        // since that piece may have been drawn across it.
        if (m_newLeakage || region.intersects(r)) {
            region += r;
            m_newLeakage = true;
        }
    } else if (isAttached(TanDeltaCurve)) {
        const QRect r = symbolRect(TanDeltaCurve);
        if (m_newTanDelta || region.intersects(r)) {
            region += r;
            m_newTanDelta = true;
        }
    }
    // Confines the painting to the rectangles collected above, so those have to cover what
    // paintCurve is about to draw.
    m_pDirectPainter->setClipRegion(region);

    auto paintLeft = [&]() {
        if (leftLine)
            paintCurve(VoltageCurve);
        else if (isAttached(RmsCurve) && m_newRms) {
            paintCurve(RmsCurve);
            m_newRms = false;
        }
    };
    if (m_drawCount < 4)
        paintLeft();
    if (isAttached(CurrentCurve)) {
        paintCurve(CurrentCurve);
    } else if (m_newTanDelta && isAttached(TanDeltaCurve)) {
        paintCurve(TanDeltaCurve);
        m_newTanDelta = false;
    } else if (m_newLeakage && isAttached(LeakageCurve)) {
        paintCurve(LeakageCurve);
        m_newLeakage = false;
    }
    if (m_drawCount >= 4)
        paintLeft();
    if (m_drawCount > 7)
        m_drawCount = 0;
    // Marks the last stored point as painted, also for curves not attached. After 10 points the
    // mark is 9, and if three more arrive, the next paint runs from index 9 to 12.
    for (int id = 0; id < CurveCount; ++id)
        m_painted[id] = std::max(0, static_cast<int>(m_data[id]->size()) - 1);
}

void PlotChart::paintCurve(int id)
{
    const int n = static_cast<int>(m_data[id]->size());
    if (n == 0)
        return;
    // From the last point already on screen, so a burst leaves no gap.
    const int from = std::max(0, std::min(m_painted[id], n - 2));
    m_pDirectPainter->drawSeries(m_curves[id], from, n - 1);
}

QRect PlotChart::segmentRect(int id) const
{
    const PlotData *d = m_data[id];
    const int n = static_cast<int>(d->size());
    if (n == 0)
        return QRect();
    // Has to pick the same start as paintCurve, otherwise the clip region would cut off part of
    // the segment.
    const int from = std::max(0, std::min(m_painted[id], n - 2));
    double left = d->sample(from).x();
    double right = left;
    double top = d->sample(from).y();
    double bottom = top;
    for (int i = from + 1; i < n; ++i) {
        const QPointF p = d->sample(i);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const QwtScaleMap xMap = canvasMap(m_curves[id]->xAxis());
    const QwtScaleMap yMap = canvasMap(m_curves[id]->yAxis());
    // Pixel rows grow downwards while values grow upwards, so the mapped rectangle comes out
    // upside down and is normalised. It is then widened by half the pen, 1 pixel for the pen of
    // width 2, so the line's edges are not clipped.
    const QRectF mapped = QRectF(QPointF(xMap.transform(left), yMap.transform(top)),
                                 QPointF(xMap.transform(right), yMap.transform(bottom)))
                                  .normalized();
    QRect r = mapped.toRect();
    const int halfPen = std::max(1, m_curves[id]->pen().width() / 2);
    r.adjust(-halfPen, -halfPen, halfPen, halfPen);
    return r;
}

QRect PlotChart::symbolRect(int id) const
{
    const PlotData *d = m_data[id];
    const int n = static_cast<int>(d->size());
    const QwtSymbol *symbol = m_curves[id]->symbol();
    // An empty rectangle adds nothing to the region and intersects nothing, so callers need no
    // check of their own.
    if (n == 0 || !symbol)
        return QRect();
    const QPointF p = d->sample(n - 1);
    const QwtScaleMap xMap = canvasMap(m_curves[id]->xAxis());
    const QwtScaleMap yMap = canvasMap(m_curves[id]->yAxis());
    const QPoint centre(qRound(xMap.transform(p.x())), qRound(yMap.transform(p.y())));
    // One extra pixel on each side: a symbol of 7 by 7 gets a rectangle of 9 by 9, which absorbs
    // the rounding of its centre.
    const QSize size = symbol->size() + QSize(2, 2);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(centre);
    return r;
}

QRect PlotChart::leftUnitRect() const
{
    // The corner takes its horizontal extent from the value axis and its vertical extent from the
    // time axis, so it follows the layout without a size of its own.
    const QWidget *y = axisWidget(yLeft);
    const QWidget *x = axisWidget(xBottom);
    return QRect(y->x(), x->y(), y->width(), x->height());
}

QRect PlotChart::rightUnitRect() const
{
    const QWidget *y = axisWidget(yRight);
    const QWidget *x = axisWidget(xBottom);
    return QRect(y->x(), x->y(), y->width(), x->height());
}

void PlotChart::paintEvent(QPaintEvent *event)
{
    QwtPlot::paintEvent(event);
    // Painted after the base class, so its background does not cover the unit texts. Tan delta has
    // none.
    QPainter p(this);
    const QRect left = leftUnitRect();
    if (event->region().intersects(left) && axisEnabled(yLeft) &&
        (isAttached(VoltageCurve) || isAttached(RmsCurve))) {
        p.setPen(axisWidget(yLeft)->palette().color(QPalette::WindowText));
        p.drawText(left, Qt::AlignLeft | Qt::AlignVCenter,
                   m_leftPrefix.trimmed() +
                           QCoreApplication::translate("Units", "V", "unit for voltage"));
    }
    const QRect right = rightUnitRect();
    if (event->region().intersects(right) && axisEnabled(yRight) &&
        (isAttached(CurrentCurve) || isAttached(LeakageCurve))) {
        p.setPen(axisWidget(yRight)->palette().color(QPalette::WindowText));
        p.drawText(right, Qt::AlignRight | Qt::AlignVCenter,
                   m_rightPrefix.trimmed() +
                           QCoreApplication::translate("Units", "A", "unit for current"));
    }
}

void PlotChart::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    updateAxes();
    fitValueAxes();
    // Deferred to the event loop so that the canvas is repainted in full after the resize has been
    // handled. The canvas is also the timer's context, so the call is dropped if it is destroyed
    // first.
    QTimer::singleShot(0, canvas(), [c = canvas()]() { c->repaint(); });
}

void PlotChart::showEvent(QShowEvent *event)
{
    QwtPlot::showEvent(event);
    // The tick fitting needs a visible chart and real canvas sizes, so the layout is brought up to
    // date first. Until the first show the axes keep their full tick counts.
    updateLayout();
    fitValueAxes();
}
