#include "ChartLabel.h"

#include "EvaluationModel.h"
#include "PlotChart.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

namespace {

const char kHeaderStyle[] =
        "QHeaderView::section {background-color: white;color: black;padding: 2px;"
        "border-width: 1px;border-style: solid;border-color: gray;}"
        "QHeaderView {background-color: white;color: white;border-style: none;}";

} // namespace

ChartLabel::ChartLabel(QWidget *parent)
    : VanuLabel(parent)
{
    setContentsMargins(0, 0, 0, 0);
    auto *layout = new QGridLayout(this);
    // The axes' numbers keep clear of the rounded frame's 2-pixel line.
    layout->setContentsMargins(4, 3, 4, 3);
    setFocusPolicy(Qt::StrongFocus);
}

// The chart and the table are made on first use: the Idle screen shows
// neither, and their axes, label sizes and header style sheets cost the
// start-up. A part made late takes the visibility it would have had.
PlotChart *ChartLabel::chart()
{
    if (m_chart)
        return m_chart;
    m_chart = new PlotChart(this);
    static_cast<QGridLayout *>(layout())->addWidget(m_chart, 0, 0);
    if (m_table)
        m_chart->stackUnder(m_table);
    m_chart->setAutoScale(PlotChart::CurrentCurve, true);
    m_chart->setAutoScale(PlotChart::TanDeltaCurve, true);
    m_chart->setAutoScale(PlotChart::LeakageCurve, true);
    m_chart->m_leftPrecision = 0;
    m_chart->m_rightPrecision = 0;
    m_chart->setVisible(m_chartShown);
    return m_chart;
}

QTableView *ChartLabel::table()
{
    if (m_table)
        return m_table;
    m_table = new QTableView(this);
    static_cast<QGridLayout *>(layout())->addWidget(m_table, 0, 0);
    m_table->setFrameShadow(QFrame::Plain);
    m_table->setFrameStyle(0);
    QFont font = m_table->font();
    font.setPixelSize(15);
    m_table->setFont(font);
    for (QHeaderView *header : {m_table->horizontalHeader(), m_table->verticalHeader()}) {
        header->setStyleSheet(QString::fromLatin1(kHeaderStyle));
        header->setSectionResizeMode(QHeaderView::Stretch);
    }
    // The rows stretch down to a line of text, so the four readings of the
    // value view fit the chart's place (at the style's minimum the newest
    // one lay half below the view).
    m_table->verticalHeader()->setMinimumSectionSize(m_table->fontMetrics().height());
    m_table->setVisible(m_tableShown);
    return m_table;
}

void ChartLabel::hideAll()
{
    m_chartShown = false;
    m_tableShown = false;
    if (m_chart)
        m_chart->hide();
    if (m_table)
        m_table->hide();
}

void ChartLabel::setValuesModel(QAbstractItemModel *model)
{
    if (m_valuesModel && m_valuesModel != model)
        m_valuesModel->deleteLater();
    m_valuesModel = model;
    if (model)
        model->setParent(this);
}

void ChartLabel::createEvaluationModel(TanDelta::evaluation::eEvalCriterions criterion)
{
    if (m_evaluationModel)
        m_evaluationModel->deleteLater();
    auto *model = new TanDelta::evaluation::EvaluationModel(criterion);
    model->setParent(this);
    m_evaluationModel = model;
}

void ChartLabel::showModel(QAbstractItemModel *model)
{
    if (table()->model() != model)
        m_table->setModel(model);
    mergeRepeatedTexts();
}

// A text of several lines (an evaluation that is not possible, with its
// reason) does not fit one of the rows that share the chart's place: rows
// that say the same are one cell over all of them, where it fits.
void ChartLabel::mergeRepeatedTexts()
{
    m_table->clearSpans();
    const QAbstractItemModel *model = m_table->model();
    if (!model)
        return;
    const int rows = model->rowCount();
    for (int column = 0; column < model->columnCount(); ++column) {
        int first = 0;
        while (first < rows) {
            const QString text = model->index(first, column).data().toString();
            int last = first;
            while (last + 1 < rows && model->index(last + 1, column).data().toString() == text)
                ++last;
            if (last > first && text.contains(QLatin1Char('\n')))
                m_table->setSpan(first, column, last - first + 1, 1);
            first = last + 1;
        }
    }
}

void ChartLabel::showType(int type)
{
    if (type == 1)
        showModel(m_valuesModel);
    else if (type == 2)
        showModel(m_evaluationModel);
    else if (type != 0)
        qWarning("[ChartLabel::showType] UNKNOWN type:%i", type);

    m_chartShown = type == 0;
    m_tableShown = type != 0;
    if (m_chartShown || m_chart)
        chart()->setVisible(m_chartShown);
    if (m_tableShown || m_table)
        table()->setVisible(m_tableShown);
}

bool ChartLabel::isTableVisible() const
{
    // As set, also while the window itself is not shown.
    return m_table ? m_table->isVisibleTo(this) : m_tableShown;
}

void ChartLabel::showEvent(QShowEvent *event)
{
    // Shown before either was chosen or hidden: both, as made up front.
    if (m_chartShown)
        chart();
    if (m_tableShown)
        table();
    VanuLabel::showEvent(event);
}

void ChartLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit handleUserInput();
}

void ChartLabel::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit handleUserInput();
}
