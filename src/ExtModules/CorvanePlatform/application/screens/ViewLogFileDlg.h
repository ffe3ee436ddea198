#pragma once

#include "VanuDialog.h"

#include <QPointer>

class QSqlTableModel;
class VanuTableView;

// One log table of the settings database, newest row first, read-only: the
// message log ("messagelog": time, category picture, text) or the service
// log ("servicelog": time, text). The rows are read at construction; the
// table is filled and sized once the dialog shows, under a waiting notice.
// A push on the knob (or Escape) closes it. A table that cannot be read
// gives an empty view.
class ViewLogFileDlg : public VanuDialog
{
    Q_OBJECT

public:
    // log: 0 the service log, any other value the message log.
    ViewLogFileDlg(QWidget *parent, int log);
    ~ViewLogFileDlg() override;

    // "messagelog" or "servicelog".
    static QString tableName(int log);

    VanuTableView *tableView() const { return m_pTableView; }
    QSqlTableModel *model() const { return m_pModel; }
    // Whether loadData() has filled the view and closed the notice.
    bool isLoaded() const { return m_loaded; }

private slots:
    void quit();
    // Shows the waiting notice; fillTable() follows from the loop.
    void loadData();
    void fillTable();

private:
    // Every row as high as its contents.
    void sizeRowsToContents();
    // The height of the message wrapped in its column.
    int wrappedHeight(const QString &text) const;

    VanuTableView *m_pTableView = nullptr; // child
    int m_log = 1;
    QSqlTableModel *m_pModel = nullptr; // child
    QPointer<QWidget> m_notice;         // the waiting notice while the table is filled
    bool m_loading = false;
    bool m_loaded = false;
};
