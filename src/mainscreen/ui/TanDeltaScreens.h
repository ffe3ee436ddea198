#pragma once

#include "ApplicationStates.h"
#include "MessageCategories.h"
#include "TanDeltaEvaluationTypes.h"
#include "TransObject.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class ChartLabel;
class DataModell;
class JogDial;
class MsgDialogObserver;
class OperatingModes;
class QDialog;
class QWidget;
class TanDeltaDlg;
struct ScreenFlags;

// The device's own entries of the operating modes' knob menus and the pages
// of the tan-delta step test: levels, values per level, voltage levels,
// insulation and standard with the check of the settings against the
// standard, the level list, the summary with the page after a finished test,
// and the summary's transfer and export.
//
// Made by the screen that owns it, with what it works on; GUI thread only.
class TanDeltaScreens : public QObject
{
    Q_OBJECT

public:
    // What the pages work on, all owned elsewhere and outliving this object.
    struct Context
    {
        // The screen the dialogs open over (their parent).
        QWidget *parent = nullptr;
        // The device's data model: the mode, the test settings, the phases.
        DataModell *model = nullptr;
        // The knob and its menus.
        JogDial *jogDial = nullptr;
        // The chart row's chart with its tables.
        ChartLabel *chartLabel = nullptr;
        // What the screen is doing right now.
        const ScreenFlags *flags = nullptr;
        // The device is remote-controlled.
        std::function<bool()> isRemoteControlled;
        // The modes the quick-select menu offers.
        std::function<void(OperatingModes *)> setQuickSelectModes;
        // Shows a message with an Ok button over the screen.
        std::function<QSharedPointer<MsgDialogObserver>(MessageCategories,
                                                        const QList<TransObject> &)>
                showMessage;
        // The screen's waiting message: shows one, the one shown (null when
        // none), and takes the one shown down.
        std::function<void(const TransObject &)> showWaitMessage;
        std::function<QDialog *()> waitDialog;
        std::function<void()> dropWaitDialog;
        // Apply the knob's choice of the number of levels and of values per
        // level; connected to the knob with the parent as receiver, so the
        // screen's end of a value entry disconnects them.
        std::function<void(int)> setVoltageSteps;
        std::function<void(int)> setValuesPerLevel;
    };

    explicit TanDeltaScreens(Context context);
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

signals:
    void sendAppEvent(eAppEvent event);
    void transferTanDeltaSummary();

private:
    void postTanDeltaModeBack();
    // The entries of the listed modes' pages, in the order of the table.
    void addDeviceEntries(const QList<int> &modes);
    void startSummaryTransfer(bool report);

    Context m_context;
    // A child of the context's parent.
    QPointer<TanDeltaDlg> m_pTanDeltaDlg;
    // The report flag (the export asked for a result message) of every
    // summary transfer still waiting for its answer, oldest first.
    QList<bool> m_summaryTransfers;
    // The waiting message of the summary transfers while it is up.
    QPointer<QDialog> m_summaryWaitDialog;
    // The summary's model while the summary is shown.
    QAbstractItemModel *m_summaryModel = nullptr;
};
