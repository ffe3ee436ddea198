#pragma once

#include "HistoryRows.h"
#include "VanuDialog.h"

#include <QModelIndexList>
#include <QString>

class QLabel;
class VanuButton;

// What the operator can do with a stored test chosen in the history: copy it
// or everything to the stick, delete (asked in a dialog of its own), or edit
// its comment. The wishes leave as signals; the dialog changes no file.
class HistoryEntrySelectedDlg : public VanuDialog
{
    Q_OBJECT

public:
    // The first index is the test shown. An empty list shows nothing and
    // offers nothing to copy, delete or comment.
    HistoryEntrySelectedDlg(const QModelIndexList &indexes, QWidget *parent);
    ~HistoryEntrySelectedDlg() override;

    QLabel *dateLabel() const { return m_dateLabel; }
    QLabel *modeLabel() const { return m_modeLabel; }
    QLabel *commentLabel() const { return m_commentLabel; }
    VanuButton *copyButton() const { return m_copy; }
    VanuButton *copyAllButton() const { return m_copyAll; }
    VanuButton *deleteButton() const { return m_delete; }
    VanuButton *commentButton() const { return m_editComment; }
    VanuButton *cancelButton() const { return m_cancel; }

signals:
    // Never empty.
    void deleteMeasurements(QModelIndexList indexes);
    void copyMeasurements(QModelIndexList indexes);
    void changeMeasurementComment(QString filePath, QString comment);
    void copyAllMeasurementsRequested();
    void deleteAllMeasurementsRequested();

private slots:
    void deleteMeasurement();
    void copyAllMeasurements();
    void copyMeasurement();
    void addComment();
    void commentChanged(const QString &comment);

private:
    void showEntry(const QModelIndex &index);

    HistoryRows::HeldRows m_indexes;
    QLabel *m_dateLabel = nullptr;    // child
    QLabel *m_modeLabel = nullptr;    // child
    QLabel *m_commentLabel = nullptr; // child
    QString m_comment;
    QString m_filePath;
    VanuButton *m_copy = nullptr;
    VanuButton *m_copyAll = nullptr;
    VanuButton *m_delete = nullptr;
    VanuButton *m_editComment = nullptr;
    VanuButton *m_cancel = nullptr;
};
