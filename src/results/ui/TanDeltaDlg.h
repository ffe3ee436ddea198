#pragma once

#include "VanuDialog.h"

#include <QHeaderView>

class QAbstractItemModel;
class QTableView;
class VanuButton;

// The modal table window of the tan-delta tables (voltage levels or the
// summary). It never owns a model: each use sets one, runs the dialog and
// sets none again.
class TanDeltaDlg : public VanuDialog
{
    Q_OBJECT
public:
    explicit TanDeltaDlg(QWidget *parent);

    // Null detaches the current model; the caller keeps ownership.
    void setModel(QAbstractItemModel *model);
    QSize sizeHint() const override;

    QTableView *view() const { return m_view; }
    VanuButton *okButton() const { return m_ok; }

private:
    void setHeaderResizeMode(Qt::Orientation orientation, QHeaderView::ResizeMode mode);

    QTableView *m_view = nullptr;
    VanuButton *m_ok = nullptr;
};
