#pragma once

#include "TanDeltaEvaluationTypes.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPointer>

class MainWindow;
class QDialog;
class TanDeltaDlg;

// The device's own entries of the operating modes' knob menus and the pages
// of the tan-delta step test: levels, values per level, voltage levels,
// insulation and standard with the check of the settings against the
// standard, the level list, the summary with the page after a finished test,
// and the summary's transfer and export.
//
// Owned by the main window and made with it; GUI thread only.
class TanDeltaScreens : public QObject
{
    Q_OBJECT

public:
    explicit TanDeltaScreens(MainWindow &window);
    ~TanDeltaScreens() override;

    // Both give the chart label a new evaluation model for the data model's
    // current criterion.
    void evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion);
    void cableInsulationChanged(TanDelta::evaluation::eInsulationType type);
    // The answer to the oldest transferTanDeltaSummary() not yet answered.
    void finishedTransferTanDeltaSummary(bool ok);
    // The summary, then the step test's Post page; its Back ends the test.
    void showTanDeltaPostMenu();

    // Actions "NumberOfLevels", "ValuesPerLevel", "SelectInsulationType",
    // "SelectStandard", "VoltageLevels", "Summary", "DataViewToggle",
    // "ExportTanDeltaSummary".
    void editNumberOfLevels();
    void editValuesPerLevel();
    void selectInsulationType();
    void selectStandard();
    void editVoltageLevels();
    void showTanDeltaSummary();
    void toggleDataView();
    void exportTanDeltaSummary();
    // The mode menus from the operating-mode table again, with the device's
    // own entries.
    void rebuildDeviceMenus();
    // The device's entries of the step test's pages (and the table toggle of
    // mode 21), and the DAC shot entry; a complete page is left as it is.
    void addTanDeltaPages();
    void addDacPage();
    void presentVoltageLevels();
    void checkTanDeltaSettings();
    // Closes the summary when it is open (every change of the application
    // state does).
    void closeTanDeltaSummary();
    bool isTanDeltaSummaryOpen() const { return m_summaryModel != nullptr; }
    // The tan-delta tables' dialog, made when first needed.
    TanDeltaDlg *tanDeltaDlg();
    // Accepts the tables' dialog when it was made.
    void closeTanDeltaDialog();

private:
    void postTanDeltaModeBack();
    // The entries of the listed modes' pages, in the order of the table.
    void addDeviceEntries(const QList<int> &modes);
    void startSummaryTransfer(bool report);

    MainWindow &m_window; // owns this object
    // A child of the window.
    QPointer<TanDeltaDlg> m_pTanDeltaDlg;
    // The report flag (the export asked for a result message) of every
    // summary transfer still waiting for its answer, oldest first.
    QList<bool> m_summaryTransfers;
    // The waiting message of the summary transfers while it is up.
    QPointer<QDialog> m_summaryWaitDialog;
    // The summary's model while the summary is shown.
    QAbstractItemModel *m_summaryModel = nullptr;
};
