#pragma once

#include "Evaluation.h"
#include "VanuLabel.h"

class PlotChart;
class QAbstractItemModel;
class QTableView;

// The chart area of the main screen: the measurement chart or, in the same
// place, a table of the tan-delta values (type 1) or of their evaluation
// (type 2). Models given to it become its children.
class ChartLabel : public VanuLabel
{
    Q_OBJECT
public:
    explicit ChartLabel(QWidget *parent);

    void hideAll();
    // The previous values model is deleted later.
    void setValuesModel(QAbstractItemModel *model);
    // A new evaluation model for the criterion; the previous one is deleted
    // later.
    void createEvaluationModel(TanDelta::evaluation::eEvalCriterions criterion);
    // 0 the chart; 1 the values table; 2 the evaluation table; any other
    // type shows the table with its current model (and is logged).
    void showType(int type);
    bool isTableVisible() const;

    // The chart and the table, each made on first use.
    PlotChart *chart();
    QTableView *table();
    QAbstractItemModel *valuesModel() const { return m_valuesModel; }
    QAbstractItemModel *evaluationModel() const { return m_evaluationModel; }

signals:
    // A mouse press on the label, or Return or Enter.
    void handleUserInput();

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Every other key ends here.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showModel(QAbstractItemModel *model);
    void mergeRepeatedTexts();

    PlotChart *m_chart = nullptr;
    QTableView *m_table = nullptr;
    // Whether each is to be seen, also before it is made (as a new child
    // widget would be: seen until hidden).
    bool m_chartShown = true;
    bool m_tableShown = true;
    QAbstractItemModel *m_valuesModel = nullptr;
    QAbstractItemModel *m_evaluationModel = nullptr;
};
