#pragma once

#include "HistoryRows.h"
#include "VanuDialog.h"

#include <QModelIndexList>

class QLabel;
class VanuButton;

// Asks how much of the history to delete: the chosen tests, every test of the
// chosen test's day, or everything. The button pressed is the confirmation;
// the choice leaves as one signal and the dialog ends. Deletes no file itself.
class HistoryEntryDeleteDgl : public VanuDialog
{
    Q_OBJECT

public:
    // The first index is the test the dialog describes.
    HistoryEntryDeleteDgl(const QModelIndexList &indexes, QWidget *parent);
    ~HistoryEntryDeleteDgl() override;

    QLabel *dateLabel() const { return m_dateLabel; }
    QLabel *modeLabel() const { return m_modeLabel; }
    QLabel *commentLabel() const { return m_commentLabel; }
    VanuButton *deleteThisButton() const { return m_deleteThis; }
    VanuButton *deleteDayButton() const { return m_deleteDay; }
    VanuButton *deleteAllButton() const { return m_deleteAll; }
    VanuButton *cancelButton() const { return m_cancel; }

signals:
    // The rows whose result files go; never empty.
    void deleteMeasurements(QModelIndexList indexes);
    // Every test of the history goes.
    void deleteAllMeasurementsRequested();

private slots:
    void deleteAllMeasurements();
    void deleteDayMeasurements();
    void deleteMeasurement();

private:
    HistoryRows::HeldRows m_indexes;
    QLabel *m_dateLabel = nullptr;    // child
    QLabel *m_modeLabel = nullptr;    // child
    QLabel *m_commentLabel = nullptr; // child
    VanuButton *m_deleteThis = nullptr;
    VanuButton *m_deleteDay = nullptr;
    VanuButton *m_deleteAll = nullptr;
    VanuButton *m_cancel = nullptr;
};
