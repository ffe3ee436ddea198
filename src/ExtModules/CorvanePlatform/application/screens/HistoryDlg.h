#pragma once

#include "MeasurementHistoryModel.h"
#include "SideDialog.h"

#include <QModelIndexList>
#include <QPersistentModelIndex>
#include <QString>
#include <QVector>

#include <functional>

class VanuTableView;

// The history side menu at the bottom edge: the day folders of the stored
// tests and, inside a day folder, ".." and the day's tests. Opening a folder or
// going back up asks for a new listing with updateHistoryData(); whoever owns
// the files refills the model before that emission returns (or in the single
// round of events that follows). Choosing a test emits entryClicked(), which
// the model relays as entrySelected(). The title carries a breadcrumb: the
// plain title at the top level, " -> " and the day's date inside a folder.
// GUI thread only.
class HistoryDlg : public SideDialog
{
    Q_OBJECT

public:
    // The model is not owned and must outlive the dialog.
    HistoryDlg(MeasurementHistoryModel *model, QWidget *parent);
    ~HistoryDlg() override;

    // The selected rows as indexes of their column 0.
    QModelIndexList selectedRows() const;

    VanuTableView *view() const { return m_view; }
    MeasurementHistoryModel *model() const { return m_model; }
    // The folder listed now; empty at the top level.
    QString currentFolder() const { return m_folder; }

signals:
    void entryClicked(MeasurementHistoryModel::stMeasurementHistoryEntry entry);
    // The folder to list; empty for the top level.
    void updateHistoryData(QString folder);

public slots:
    void languageChanged();

protected:
    // The breadcrumb for a listed folder (empty: the top level).
    void updateTitle(QString path);
    // Column 0 of the stored test chosen last; invalid once the listing
    // changed.
    QModelIndex chosenEntry() const { return m_chosen; }
    // Call after the listing may have been refreshed from elsewhere (tests
    // deleted): when the open day folder went and the top level is listed
    // instead, the title and the remembered rows follow, as after "..".
    void followListing();
    void showEvent(QShowEvent *event) override;
    // A close that arrives while the menu is being shown (from the events
    // processed for the listing) is carried out once showing has finished:
    // inside exec() the dialog's loop would not exist yet and never end.
    void done(int result) override;

private slots:
    void entryClicked_(const QModelIndex &index);

private:
    void fitColumns();
    // Shows the listing again and gives it the keyboard.
    void showView();
    // Asks for the listing of folder. A store that fills the table in
    // batches brings the view up with its first rows (prepared by prepare,
    // row 0 selected) instead of after the whole folder.
    void requestListing(const QString &folder, const std::function<void()> &prepare);
    // Pops the row of the folder left, fetching until it is loaded; 0 when
    // none is remembered or the listing is shorter.
    int rememberedRow();
    // A listing has ended: a push held meanwhile is carried out from the
    // dialog's own loop.
    void listingEnded();

    MeasurementHistoryModel *m_model; // not owned
    VanuTableView *m_view = nullptr;  // child
    QString m_baseTitle;
    QString m_folder;
    QPersistentModelIndex m_chosen;
    // Per opened day folder, the row it had in the listing it was opened
    // from; ".." returns to the last one.
    QVector<int> m_rowStack;
    bool m_showing = false;
    // Listings in progress. The store reads a folder while events run and
    // the first rows show: a push on a row meanwhile is held (m_held) and
    // carried out once the listing has ended, never inside the store's wait,
    // where the store is busy and a dialog opened from the row would hold
    // the listing's end until it closes.
    int m_listing = 0;
    QPersistentModelIndex m_held;
};
