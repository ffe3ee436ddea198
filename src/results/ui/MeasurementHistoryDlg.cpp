#include "MeasurementHistoryDlg.h"

#include "HistoryEntrySelectedDlg.h"
#include "HistoryRows.h"
#include "Logging.h"
#include "VanuTableView.h"

#include <QItemSelectionModel>

MeasurementHistoryDlg::MeasurementHistoryDlg(MeasurementHistoryModel *model, QWidget *parent)
    : HistoryDlg(model, parent)
{
    setObjectName(QStringLiteral("MeasurementHistoryDlg"));
    connect(this, &HistoryDlg::entryClicked, this, &MeasurementHistoryDlg::showHistoryEntryDialog);
}

MeasurementHistoryDlg::~MeasurementHistoryDlg() = default;

HistoryEntrySelectedDlg *MeasurementHistoryDlg::entryDialog() const
{
    return m_entryDialog;
}

void MeasurementHistoryDlg::showHistoryEntryDialog()
{
    if (m_entryDialog)
        return; // one at a time
    QModelIndexList indexes = selectedRows();
    if (indexes.isEmpty() && chosenEntry().isValid())
        indexes << chosenEntry();
    if (indexes.isEmpty()) {
        logRecord(LL_Warning, "WARN", QStringLiteral("No history entry to act on"), -1,
                  "MeasurementHistoryDlg", "showHistoryEntryDialog");
        return;
    }
    HistoryRows::HeldRows chosen(indexes);
    auto *dialog = new HistoryEntrySelectedDlg(indexes, this);
    m_entryDialog = dialog;
    connect(dialog, &HistoryEntrySelectedDlg::deleteMeasurements, this,
            &MeasurementHistoryDlg::deleteMeasurements);
    connect(dialog, &HistoryEntrySelectedDlg::copyMeasurements, this,
            &MeasurementHistoryDlg::copyMeasurements);
    connect(dialog, &HistoryEntrySelectedDlg::changeMeasurementComment, this,
            &MeasurementHistoryDlg::changeMeasurementComment);
    connect(dialog, &HistoryEntrySelectedDlg::copyAllMeasurementsRequested, this,
            &MeasurementHistoryDlg::copyAllMeasurementsRequested);
    connect(dialog, &HistoryEntrySelectedDlg::deleteAllMeasurementsRequested, this,
            &MeasurementHistoryDlg::deleteAllMeasurementsRequested);
    dialog->exec();
    // A finished dialog is of no further use; kept, every choice would add one.
    m_entryDialog.clear();
    dialog->deleteLater();

    // The listing may have been refreshed meanwhile: the day may be gone, and
    // the chosen test stays selected while it is listed, else the first row.
    followListing();
    if (selectedRows().isEmpty()) {
        const QModelIndex row = chosen.first(nullptr);
        view()->selectRow(row.isValid() ? row.row() : 0);
    }
}
