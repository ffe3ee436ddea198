#pragma once

#include "HistoryDlg.h"

#include <QModelIndexList>
#include <QPointer>
#include <QString>

class HistoryEntrySelectedDlg;

// The device's history side menu: choosing a stored test opens the dialog of
// what can be done with it. Its wishes leave through this dialog's signals,
// which the main window relays to the result store.
class MeasurementHistoryDlg : public HistoryDlg
{
    Q_OBJECT

public:
    // The model is not owned and must outlive the dialog.
    MeasurementHistoryDlg(MeasurementHistoryModel *model, QWidget *parent);
    ~MeasurementHistoryDlg() override;

    // The entry dialog while it runs; null otherwise.
    HistoryEntrySelectedDlg *entryDialog() const { return m_entryDialog; }

signals:
    // Never empty.
    void deleteMeasurements(QModelIndexList indexes);
    void copyMeasurements(QModelIndexList indexes);
    void changeMeasurementComment(QString filePath, QString comment);
    void copyAllMeasurementsRequested();
    void deleteAllMeasurementsRequested();

private slots:
    void showHistoryEntryDialog();

private:
    QPointer<HistoryEntrySelectedDlg> m_entryDialog;
};
