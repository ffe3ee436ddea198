#include "ViewLogFileDlg.h"

#include "DBBase.h"
#include "FontSizes.h"
#include "GlobalInstances.h"
#include "IGUIBase.h"
#include "ICoreGUI.h"
#include "MessageCategories.h"
#include "MsgDialogObserver.h"
#include "VanuFocusDelegate.h"
#include "VanuTableView.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSqlTableModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Closes the waiting notice through the GUI facade (accepted, unregistered,
// deleted); a GUI object without the facade's registry gets the same done to
// the dialog directly. A notice already gone is skipped.
void closeNotice(const QPointer<QWidget> &handle)
{
    if (!handle)
        return;
    if (auto *facade = dynamic_cast<IGUIBase *>(getCoreGUI())) {
        facade->closeDialog(handle.data(), 0);
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(handle.data())) {
        dialog->accept();
        dialog->deleteLater();
    }
}

// The table view with the row measure of its header's sizing at hand.
class LogTableView : public VanuTableView
{
public:
    using VanuTableView::sizeHintForRow;
    using VanuTableView::VanuTableView;
};

QSqlDatabase logConnection()
{
    // The GUI thread's connection of the settings database.
    if (DBBase *db = getDBBase())
        return db->connection();
    return QSqlDatabase();
}

} // namespace

ViewLogFileDlg::ViewLogFileDlg(QWidget *parent, int log)
    : VanuDialog(parent, false, true)
    , m_log(log)
{
    m_pModel = new QSqlTableModel(this, logConnection());
    m_pTableView = new LogTableView(this);

    m_pModel->setTable(tableName(m_log));
    m_pModel->setSort(0, Qt::DescendingOrder);
    m_pModel->select();
    // Every row is read now: a query left half-read would hold the file's
    // read lock while the viewer is open and keep the log writers out.
    while (m_pModel->canFetchMore())
        m_pModel->fetchMore();

    m_pTableView->hide();
    QTimer::singleShot(1, this, &ViewLogFileDlg::loadData);
    m_pTableView->setItemDelegate(new VanuTableDelegate(m_pTableView));
    FontSizes::setFont(1, m_pTableView);
    connect(m_pTableView, &QAbstractItemView::activated, this, &ViewLogFileDlg::quit);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pTableView);
    mainLayout()->addLayout(layout);
}

ViewLogFileDlg::~ViewLogFileDlg()
{
    // Closed before its table was filled: its waiting notice goes with it.
    closeNotice(m_notice);
}

QString ViewLogFileDlg::tableName(int log)
{
    return log != 0 ? QStringLiteral("messagelog") : QStringLiteral("servicelog");
}

void ViewLogFileDlg::sizeRowsToContents()
{
    // A row's height follows from the number of lines of its cells (the date
    // and time of column 0 stand on lines of their own) and the category's
    // picture: rows of the same shape are as high as each other, so each
    // shape is measured once instead of every row of a long log.
    QHash<QString, int> heightOfShape;
    QHeaderView *rows = m_pTableView->verticalHeader();
    const int columns = m_pModel->columnCount();
    for (int row = 0; row < m_pModel->rowCount(); ++row) {
        QString shape;
        for (int column = 0; column < columns; ++column) {
            const QString text = m_pModel->index(row, column).data().toString();
            if (column == 1 && columns == 3) {
                // The category's picture: its own size.
                shape += text + QLatin1Char(',');
                continue;
            }
            if (column == columns - 1) {
                // The message wraps in its column: its wrapped height.
                shape += QString::number(wrappedHeight(text)) + QLatin1Char(',');
                continue;
            }
            const int breaks = text.count(QLatin1Char('\n')) +
                               (column == 0 ? text.count(QLatin1Char(' ')) : 0);
            shape += QString::number(breaks) + QLatin1Char(',');
        }
        auto it = heightOfShape.constFind(shape);
        if (it == heightOfShape.constEnd())
            it = heightOfShape.insert(
                    shape, static_cast<LogTableView *>(m_pTableView)->sizeHintForRow(row));
        rows->resizeSection(row, it.value());
    }
}

int ViewLogFileDlg::wrappedHeight(const QString &text) const
{
    const int column = m_pModel->columnCount() - 1;
    const int width = std::max(1, m_pTableView->columnWidth(column));
    return m_pTableView->fontMetrics()
            .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text)
            .height();
}

void ViewLogFileDlg::quit()
{
    close();
}

void ViewLogFileDlg::loadData()
{
    if (m_loading || m_loaded)
        return;
    m_loading = true;

    QWidget *handle = nullptr;
    if (ICoreGUI *gui = getCoreGUI()) {
        // The observer is released at once; the handle closes the notice.
        gui->showMessageDlg(MC_Waiting, QStringLiteral("LogfileManager"),
                            QString::fromLatin1(QT_TRANSLATE_NOOP("LogfileManager", "LoadingLog")),
                            false, false, &handle);
    }
    m_notice = handle;
    // The table is filled from the loop's next turn, once the notice is up,
    // never inside another turn of the loop: whatever else is queued (a key,
    // a dialog of the device) runs before or after the filling, not in it.
    QTimer::singleShot(0, this, &ViewLogFileDlg::fillTable);
}

void ViewLogFileDlg::fillTable()
{
    m_pTableView->setModel(m_pModel);
    m_pTableView->selectRow(0);
    m_pTableView->show();
    m_pTableView->setFocus(Qt::OtherFocusReason);
    m_pTableView->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    // The message takes the width that is left and wraps there, so that a
    // long message is read whole, row by row with the knob, instead of being
    // cut at the screen's edge.
    if (layout())
        layout()->activate();
    m_pTableView->setWordWrap(true);
    m_pTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int last = m_pModel->columnCount() - 1;
    if (last >= 0) {
        // Room for the vertical scroll bar that a long log shows.
        const int room = m_pTableView->width() - 2 * m_pTableView->frameWidth() -
                         m_pTableView->verticalScrollBar()->sizeHint().width() -
                         m_pTableView->columnViewportPosition(last);
        m_pTableView->horizontalHeader()->resizeSection(last, std::max(40, room));
    }
    sizeRowsToContents();

    closeNotice(m_notice);
    m_notice.clear();
    m_loading = false;
    m_loaded = true;
}
