#include "HistoryDlg.h"

#include "FontSizes.h"
#include "GlobalFuncs.h"
#include "VanuFocusDelegate.h"
#include "VanuImage.h"
#include "VanuTableView.h"

#include <QCoreApplication>
#include <QDate>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

namespace {

QString historyTitle()
{
    return QCoreApplication::translate("Menu", "History");
}

QString historyRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
}

// A day folder's name as day.month.year; any other name as it is.
QString breadcrumbPart(const QString &part)
{
    if (part.size() != 8 || !QDate::fromString(part, QStringLiteral("yyyyMMdd")).isValid())
        return part;
    return QStringLiteral("%1.%2.%3").arg(part.mid(6, 2), part.mid(4, 2), part.mid(0, 4));
}

} // namespace

HistoryDlg::HistoryDlg(MeasurementHistoryModel *model, QWidget *parent)
    : SideDialog(parent, Bottom)
    , m_model(model)
{
    setObjectName(QStringLiteral("HistoryDlg"));
    m_view = new VanuTableView(this);
    setTitlePixmap(
            VanuImage(QStringLiteral("history.png"), VanuImage::PlatformBundle, true).toPixmap());
    setBackgroundColor(QStringLiteral("#dee3f2"));
    setTitle(historyTitle());

    m_view->setModel(m_model);
    m_view->setItemDelegate(new VanuFocusDelegate(m_view));
    m_view->setAlternatingRowColors(true);
    m_view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    FontSizes::setFont(1, m_view);

    connect(m_view, &QAbstractItemView::activated, this, &HistoryDlg::entryClicked_);
    if (m_model)
        connect(this, &HistoryDlg::entryClicked, m_model, &MeasurementHistoryModel::entrySelected);
    mainLayout()->addWidget(m_view, 0);
    // The knob turns the rows: whenever the dialog takes the keyboard, the
    // listing has it.
    setFocusProxy(m_view);
    m_baseTitle = title();
}

HistoryDlg::~HistoryDlg() = default;

QModelIndexList HistoryDlg::selectedRows() const
{
    const QItemSelectionModel *selection = m_view->selectionModel();
    return selection ? selection->selectedRows(0) : QModelIndexList();
}

void HistoryDlg::languageChanged()
{
    // The breadcrumb follows the new language too, inside a day folder as at
    // the top level.
    m_baseTitle = historyTitle();
    updateTitle(m_folder);
}

void HistoryDlg::updateTitle(QString path)
{
    QString text = m_baseTitle;
    const QString root = historyRoot();
    if (!root.isEmpty() && path.startsWith(root) &&
        (path.size() == root.size() || path.at(root.size()) == QLatin1Char('/')))
        path.remove(0, root.size());
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        text += QStringLiteral(" -> %1").arg(breadcrumbPart(part));
    setTitle(text);
}

void HistoryDlg::showEvent(QShowEvent *event)
{
    m_showing = true;
    ++m_listing;
    m_view->hide();
    m_folder.clear();
    requestListing(QString(), [this] { m_view->resizeColumnsToContents(); });
    languageChanged();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_view->resizeColumnsToContents();
    const QItemSelectionModel *selection = m_view->selectionModel();
    if (!selection || selection->selectedRows(0).isEmpty())
        m_view->selectRow(0);
    showView();
    // The owner has placed the menu along the bottom of the main window
    // before showing it: the side dialog's own placement would undo that.
    VanuDialog::showEvent(event);
    m_showing = false;
    listingEnded();
}

void HistoryDlg::entryClicked_(const QModelIndex &index)
{
    if (!m_model || !index.isValid() || index.model() != m_model)
        return;
    const QModelIndex first = index.sibling(index.row(), 0);
    if (m_listing > 0) {
        m_held = first;
        return;
    }
    const QVariant type = first.data(MeasurementHistoryModel::TypeRole);
    if (!type.isValid() || type.toInt() != 0) {
        m_chosen = first;
        emit entryClicked(m_model->entryAt(first));
        return;
    }
    const QString name = first.data(Qt::DisplayRole).toString();
    const QString path = first.data(MeasurementHistoryModel::PathRole).toString();

    ++m_listing;
    m_view->hide();
    m_folder = path == historyRoot() ? QString() : path;
    updateTitle(path);
    // Back up through "..": the remembered row is known only once the
    // listing is complete, so the view waits for it.
    if (name == QLatin1String(".."))
        emit updateHistoryData(path);
    else
        requestListing(path, [this] { fitColumns(); });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    fitColumns();

    int row = 0;
    if (name == QLatin1String(".."))
        row = rememberedRow();
    else
        m_rowStack.append(index.row());
    // A view the first rows brought up stays on the row the knob has turned
    // to since.
    if (m_view->isHidden())
        m_view->selectRow(row);
    showView();
    listingEnded();
}

void HistoryDlg::listingEnded()
{
    if (--m_listing > 0 || !m_held.isValid())
        return;
    const QPersistentModelIndex held = m_held;
    m_held = QPersistentModelIndex();
    QMetaObject::invokeMethod(
            this,
            [this, held] {
                // A listing replaced since, or a menu closed meanwhile, takes
                // the push with it.
                if (!held.isValid() || !isVisible())
                    return;
                m_view->selectRow(held.row());
                entryClicked_(held);
            },
            Qt::QueuedConnection);
}

void HistoryDlg::requestListing(const QString &folder, const std::function<void()> &prepare)
{
    const QMetaObject::Connection firstRows =
            connect(m_model, &QAbstractItemModel::rowsInserted, this, [this, prepare] {
                if (!m_view->isHidden())
                    return;
                prepare();
                m_view->selectRow(0);
                showView();
            });
    emit updateHistoryData(folder);
    disconnect(firstRows);
}

void HistoryDlg::done(int result)
{
    if (m_showing) {
        QMetaObject::invokeMethod(
                this, [this, result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    SideDialog::done(result);
}

int HistoryDlg::rememberedRow()
{
    if (m_rowStack.isEmpty())
        return 0;
    const int remembered = m_rowStack.takeLast();
    while (m_model->rowCount() <= remembered + 1 && m_model->canFetchMore(QModelIndex())) {
        m_model->fetchMore(QModelIndex());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return remembered < m_model->rowCount() ? remembered : 0;
}

void HistoryDlg::followListing()
{
    if (m_folder.isEmpty() || !m_model)
        return;
    const bool inFolder =
            m_model->rowCount() > 0 &&
            m_model->index(0, 0).data(Qt::DisplayRole).toString() == QLatin1String("..");
    if (inFolder)
        return;
    m_folder.clear();
    updateTitle(QString());
    fitColumns();
    m_view->selectRow(rememberedRow());
}

void HistoryDlg::showView()
{
    m_view->show();
    // Hidden while the listing changed, the view gave the keyboard up to the
    // dialog, where the knob's turns and push would do nothing.
    m_view->setFocus(Qt::OtherFocusReason);
}

void HistoryDlg::fitColumns()
{
    const int rows = m_model->rowCount();
    for (int column = 0; column <= m_model->columnCount() - 2; ++column) {
        int width = 0;
        for (int row = 0; row < rows; ++row)
            width = qMax(width, m_view->sizeHintForIndex(m_model->index(row, column)).width());
        m_view->setColumnWidth(column, width);
    }
}
