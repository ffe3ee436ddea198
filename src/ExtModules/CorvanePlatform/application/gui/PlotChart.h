#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_scale_draw.h>
#include <qwt_series_data.h>

#include <array>

class QwtPlotCurve;
class QwtPlotDirectPainter;
class QwtScaleEngine;
class QwtScaleMap;

// The points of one curve. Appending is O(1) and keeps the bounding
// rectangle current, so a long test costs the same per sample as a short one.
class PlotData : public QwtArraySeriesData<QPointF>
{
public:
    PlotData();
    ~PlotData() override;
    void append(double x, double y);
    // Empties the list, releases its storage and invalidates the rectangle.
    void clear();
    // Keeps only the newest `keep` points.
    void truncateFront(int keep);
    QRectF boundingRect() const override;

private:
    mutable QRectF m_bounds;
};

// Tick label drawers.
class DataScaleDraw : public QwtScaleDraw
{
public:
    DataScaleDraw(double divisor, int precision);
    ~DataScaleDraw() override;
    QwtText label(double value) const override;
    double divisor() const { return m_divisor; }
    int precision() const { return m_precision; }

private:
    double m_divisor;
    int m_precision;
};

class TimeScaleDraw : public QwtScaleDraw
{
public:
    TimeScaleDraw();
    ~TimeScaleDraw() override;
    QwtText label(double value) const override;
};

class TanDeltaScaleDraw : public QwtScaleDraw
{
public:
    explicit TanDeltaScaleDraw(int precision);
    ~TanDeltaScaleDraw() override;
    QwtText label(double value) const override;

private:
    int m_precision;
};

// The live chart of the main screen: up to two curves over a time axis
// (voltage with current, tan delta or leakage current) or, in chart type 4,
// RMS voltage and tan delta over the measurement point number. A new sample
// paints only its newest segment or symbol through a direct painter; full
// replots happen on range changes, widening, page changes and clearing.
class PlotChart : public QwtPlot
{
    Q_OBJECT

public:
    enum CurveId {
        VoltageCurve = 0,
        CurrentCurve = 1,
        TanDeltaCurve = 2,
        LeakageCurve = 3,
        RmsCurve = 4
    };
    static constexpr int CurveCount = 5;
    // Lists 0 and 1 hold at most this many points while the chart type is 4.
    static constexpr int CountAxisCap = 2;

    explicit PlotChart(QWidget *parent = nullptr);
    ~PlotChart() override;

    void setChartType(int type);
    int chartType() const { return m_chartType; }
    // A span of 0 or less keeps the previous one (logged).
    void setTimeSpan(int seconds);
    int timeSpan() const { return m_timeSpan; }
    void startTimePage(int startMs);
    int pageStart() const { return m_pageStart; }
    void setCountAxis(unsigned n);
    void setAutoScale(int curveId, bool on);
    void setLeftAxisRange(int min, int max, bool replot);
    void setRightAxisRange(int min, int max, bool replot);
    void setTanDeltaAxisRange(float min, float max, bool replot);

    void appendMeasurement(int timeMs, int voltage, int current);
    void appendTanDelta(int x, int rmsVoltage, unsigned tanDelta);
    void appendLeakageCurrent(int timeMs, int current);
    void clearCurves();

    static QColor voltageColor();
    static QColor currentColor();

    QwtPlotCurve *curve(int id) const;
    const PlotData *data(int id) const;
    bool isAttached(int id) const;
    QString leftPrefix() const { return m_leftPrefix; }
    QString rightPrefix() const { return m_rightPrefix; }
    QRect leftUnitRect() const;
    QRect rightUnitRect() const;

    // The value axes carry at most this many major ticks, the bottom axis
    // at most TimeAxisMaxMajor.
    static constexpr int ValueAxisMaxMajor = 5;
    static constexpr int TimeAxisMaxMajor = 3;
    // The lower end of the tan-delta axis is never below this.
    static constexpr float TanDeltaAxisFloor = 1e-4f;
    // The top of the logarithmic tan-delta axis once a value is charted. A
    // value above the top raises it to the next power of ten at least a
    // quarter decade above the value: a margin in proportion to the span
    // would leave the value hard against the top, however large it is. A
    // value within the top (or not a number) leaves it as it is.
    static double tanDeltaAxisTop(double top, double value);
    // The largest number of major steps, up to maxMajor, with which adjacent
    // major ticks of the interval lie at least minSpacing pixels apart on the
    // map (1 when none does): a low or narrow chart labels fewer ticks so
    // that its labels do not run into each other.
    static int fittingMajorCount(const QwtScaleEngine &engine, const QwtScaleMap &map, int maxMajor,
                                 double minSpacing);

    // Incremental paints come at most this often (40 ms: 25 a second); a
    // burst in between is painted together, from the last painted point.
    void setMinimumPaintInterval(int ms) { m_minPaintInterval = ms; }
    // True while newer points wait for the next incremental paint.
    bool hasPendingPaint() const { return m_flushTimer.isActive(); }

    int m_leftPrecision = 1;
    int m_rightPrecision = 0;
    int m_voltageDeadBand = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createCurve(int id, const QString &title);
    void setupCurve(int id);
    void detachCurves();
    void setAxisColor(int axis, const QColor &colour);
    double axisDivisor(int max, int exponent, QString &prefix);
    bool fitLabelPrecision(int axis, double divisor);
    bool fitMajorTicks(int axis);
    void fitValueAxes();
    void keepUnitCorners();
    bool extendAxis(int axis, double value);
    void applyAxisRange(int axis, double lo, double hi);
    void drawNewPoints();
    void paintPending();
    QRect segmentRect(int id) const;
    QRect symbolRect(int id) const;
    void paintCurve(int id);
    void resetPaintMarks();

    std::array<QwtPlotCurve *, CurveCount> m_curves {};
    std::array<PlotData *, CurveCount> m_data {};
    std::array<bool, CurveCount> m_autoScale {};
    // Index of the last point already on screen, per curve.
    std::array<int, CurveCount> m_painted {};
    bool m_newTanDelta = false;
    bool m_newLeakage = false;
    bool m_newRms = false;
    QwtPlotDirectPainter *m_pDirectPainter = nullptr;
    int m_timeSpan = 15000;
    int m_pageStart = 0;
    int m_leftExponent = 0;
    int m_rightExponent = -6;
    QString m_leftPrefix;
    QString m_rightPrefix;
    unsigned m_drawCount = 0;
    int m_lastVoltage = 0;
    bool m_timeAxis = true;
    int m_chartType = -1;
    int m_minPaintInterval = 40;
    QElapsedTimer m_sinceLastPaint;
    QTimer m_flushTimer;
};
