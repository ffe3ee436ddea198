/*
 * Ties the knob's menu choices to the data model's test settings and to the dialogs that show
 * levels and results. The editing methods read through settingsView(), write through
 * getTestSettings() and then have the settings checked. Modal dialogs run in exec(), whose own
 * event loop may see the window deleted, so a method that goes on afterwards first tests a
 * QPointer to itself. One table dialog serves both the level list and the summary, and
 * m_summaryModel is set only while the summary has it. Requested transfers wait in
 * m_summaryTransfers and are matched to their answers in order.
 */
#include "MainWindow.h"

// The device's own entries of the operating modes' knob menus and the pages
// of the tan-delta step test: levels, values per level, voltage levels,
// insulation and standard with the check of the settings against the
// standard, the level list, the summary with the page after a finished test,
// and the summary's transfer and export.

#include "ChartLabel.h"
#include "ConnUSBDialog.h"
#include "DataModell.h"
#include "EvaluationModel.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "LevelsModel.h"
#include "Logging.h"
#include "OpModeFunctions.h"
#include "OperatingModes.h"
#include "ParameterEntry.h"
#include "QuickSelectDlg.h"
#include "SegmentArray.h"
#include "SummaryModel.h"
#include "TanDeltaDlg.h"
#include "TanDeltaPages.h"
#include "VanuImage.h"
#include "VanuListDlg.h"
#include "VanuListView.h"
#include "VoltageSequenceDlg.h"

#include <QCoreApplication>
#include <QFontMetrics>

#include <algorithm>
#include <memory>

using namespace TanDelta::evaluation;

namespace {

constexpr int kEntryPriority = 12;

// Qt returns the key itself when it finds no translation, so a missing text shows up on the screen
// as its key.
QString translated(const char *context, const QString &key)
{
    return QCoreApplication::translate(context, key.toUtf8().constData());
}

void logLine(int level, const char *kind, const QString &text, const char *method)
{
    logRecord(level, kind, text, -1, "MainWindow", method);
}

// Adding entries and turning the wheel to a page both get their path here, so that they address
// the same menu.
QString pagePathOf(int mode, TanDeltaPages::Page page)
{
    return TanDeltaPages::pagePath(OperatingModes::instance()->getFullPath(mode), page);
}

// A list to choose one text from, deleted later once its last holder lets
// go of it.
QSharedPointer<VanuListDlg> createListDlg(const QString &title, const QStringList &texts,
                                          int currentRow, QWidget *parent)
{
    QSharedPointer<VanuListDlg> dialog(new VanuListDlg(parent), &QObject::deleteLater);
    dialog->setTitle(title);
    dialog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dialog->addItems(texts);
    dialog->setCurrentRow(currentRow);
    return dialog;
}

// The row of the current value in the list; 0 when it is not listed.
template<typename T>
int rowOf(const QVector<T> &list, T current)
{
    // indexOf() gives -1 for a value that is missing, which max() turns into 0.
    return std::max(0, int(list.indexOf(current)));
}

// Copies a count editor onto the dial.
void openCountEditor(JogDial *dial, const ParameterEntry::NumericEditor &editor)
{
    dial->setMode(JogDial::ValueChange);
    dial->setValueType(JogDial::ValueTypes(editor.valueType));
    dial->setMinimum(editor.minimum);
    dial->setMaximum(editor.maximum);
    dial->setStep(editor.step);
    dial->setScale(editor.scale);
    dial->setDecimals(editor.decimals);
    // The value follows the range, step and scale, so that it is set under the limits of this
    // editor and not those of the dial's previous use.
    dial->setValue(editor.value);
    // An editor without a unit sets an empty one, which keeps the unit of an earlier editor from
    // staying on the dial.
    dial->setMeasurement(editor.unit.value_or(QString()));
    dial->setText(translated("Menu", editor.wheelKey));
}

ParameterEntry::EntryInputs levelEntryInputs(const DataModell &model)
{
    ParameterEntry::EntryInputs in;
    in.mode = int(model.getOperatingMode());
    in.voltageSteps = model.settingsView()->getVoltageSteps();
    in.maxVoltageSteps = model.settingsView()->getMaxVoltageSteps();
    in.valuesPerStep = model.settingsView()->getValuesPerVoltageStep();
    return in;
}

} // namespace

// ---- device menu entries ----------------------------------------------------

void MainWindow::rebuildDeviceMenus()
{
    OperatingModes *modes = OperatingModes::instance();
    JogDial *dial = jogDial();
    const OperatingModes::eOperatingMode mode = m_pDataModel->getOperatingMode();

    // Decay is offered under the prelocation as well, DAC under the VLF test,
    // unless the development settings force them. A parent is added once: the
    // table may list it already, and the menus are rebuilt whenever the link
    // comes up or a test boost comes or goes; each further listing would put
    // the mode once more into the group's menu.
    const auto addParentOnce = [this, modes](OperatingModes::eOperatingMode mode,
                                             OperatingModes::eOperatingMode parent) {
        if (modes->isVisible(mode) && !m_pDataModel->isOperatingModeForced(mode) &&
            !modes->getParents(mode).contains(parent))
            modes->addParent(mode, parent);
    };
    addParentOnce(OperatingModes::OM_Decay, OperatingModes::OM_Prelocation);
    addParentOnce(OperatingModes::OM_DAC, OperatingModes::OM_VlfTest);

    // The dial takes the modes only once the parents above are in place. The device's entries
    // follow last, because addDeviceEntries() looks up the dial's menus by their paths.
    dial->setOperatingModes(modes, true);
    setQuickSelectModes(modes);

    addDeviceEntries({OperatingModes::OM_VlfCosRect});
    addTanDeltaPages();
    addDacPage();
    addDeviceEntries({OperatingModes::OM_VWDTest});

    // The wheel shows the rebuilt pages of the current mode.
    if (modes->isVisible(mode)) {
        // The dial is told of no mode first, so that the second call is a change for it although
        // the mode is the same as before the rebuild.
        dial->operatingModeChanged(OperatingModes::OM_NoMode);
        dial->operatingModeChanged(mode);
    }
}

void MainWindow::addTanDeltaPages()
{
    addDeviceEntries({OperatingModes::OM_TanDeltaStepTest, OperatingModes::OM_VlfWavor});
}

void MainWindow::addDacPage()
{
    addDeviceEntries({OperatingModes::OM_DAC});
}

// Walks the entry table once and adds those entries whose mode is asked for and visible and whose
// condition holds. Entries without a check position skip the completeness test and depend on their
// condition alone.
void MainWindow::addDeviceEntries(const QList<int> &modesAdded)
{
    using TanDeltaPages::Condition;
    using TanDeltaPages::Page;

    OperatingModes *modes = OperatingModes::instance();
    JogDial *dial = jogDial();
    // Pages with a check position: whether they are complete, decided once
    // before their first entry is added.
    QMap<QString, bool> complete;

    for (const TanDeltaPages::MenuEntry &entry : TanDeltaPages::deviceMenuEntries()) {
        if (!modesAdded.contains(entry.mode) || !modes->isVisible(entry.mode))
            continue;
        if ((entry.condition == Condition::ShowTanDelta &&
             !m_pDataModel->configSwitches()->getShowTanD()) ||
            (entry.condition == Condition::DevelCosRectType &&
             !m_pDataModel->getDevelCosRectType()))
            continue;

        const QString path = pagePathOf(entry.mode, entry.page);
        SegmentArray *menu = dial->findMenu(path);
        // A page is complete when a visible segment holds its check position; its entries with a
        // check position are then all skipped. The answer is kept by path, because the first entry
        // added may fill that very position and would otherwise keep the rest of the page out.
        if (entry.checkPosition >= 0) {
            if (!complete.contains(path)) {
                const bool done = menu && !menu->isFree(entry.checkPosition) &&
                                  menu->isSegmentVisible(entry.checkPosition);
                complete.insert(path, done);
                // The start entry of the menu model makes room for the
                // page's own.
                if (!done && menu && entry.page == Page::Pre)
                    menu->removeSegment(1);
            }
            if (complete.value(path))
                continue;
        }
        // Unlike completeness, this is asked afresh for each entry, so a position filled earlier
        // in the loop counts as taken. Without a menu such an entry is dropped.
        if (entry.condition == Condition::PositionFree && (!menu || !menu->isFree(entry.position)))
            continue;

        const QString key = QString::fromLatin1(entry.key);
        // An empty icon name selects the picture of the entry's function. The name must not be
        // null, as its first character is read here.
        const QImage icon = *entry.icon ? QImage(VanuImage(QString::fromLatin1(entry.icon),
                                                           VanuImage::DeviceBundle, false))
                                        : OpModeFunctions::getFunctionIcon(entry.function);
        // Entries that open the setup page lead to that of their own mode; the others pass an
        // empty path.
        const QString subMenu = TanDeltaPages::opensSetupPage(entry)
                                        ? pagePathOf(entry.mode, Page::Setup)
                                        : QString();
        dial->addSegment(path, key, icon, subMenu, false, false, entry.position, true,
                         kEntryPriority);
    }
}

// ---- chart label views --------------------------------------------------------

void MainWindow::toggleDataView()
{
    if (m_pChartLabel->isTableVisible()) {
        m_pChartLabel->showType(0);
        m_pChartLabel->repaint();
    } else {
        m_pChartLabel->showType(1);
    }
}

void MainWindow::evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion)
{
    Q_UNUSED(criterion); // the data model's current one counts
    m_pChartLabel->createEvaluationModel(m_pDataModel->settingsView()->getEvaluationCriterion());
    // The evaluation model is rebuilt in any case, but brought into view only if the table is
    // showing already or a tan-delta phase is pending. Otherwise the chart stays as the user left
    // it.
    if (m_pChartLabel->isTableVisible() || m_pDataModel->tanDeltaPhases()->isTanDeltaPhasePending())
        m_pChartLabel->showType(2);
}

void MainWindow::cableInsulationChanged(TanDelta::evaluation::eInsulationType type)
{
    Q_UNUSED(type);
    // The insulation type needs the same rebuild of the evaluation model, so the unchanged
    // criterion is sent through the same path.
    evaluationCriterionChanged(m_pDataModel->settingsView()->getEvaluationCriterion());
}

// ---- settings of the step test -------------------------------------------------

void MainWindow::editNumberOfLevels()
{
    const ParameterEntry::NumericEditor editor =
            ParameterEntry::numberOfLevelsEditor(levelEntryInputs(*m_pDataModel));
    // An inverted range, such as a minimum of 1 with a maximum of 0, must not reach the dial,
    // since no value could satisfy it.
    if (editor.maximum < editor.minimum) {
        // No voltage levels: there is no count to choose.
        logLine(3, "WARN",
                QStringLiteral("No voltage levels: the number of levels stays %1")
                        .arg(editor.value),
                "editNumberOfLevels");
        return;
    }
    openCountEditor(jogDial(), editor);
    // The method returns while the user is still turning the knob; the chosen count arrives later
    // through this signal.
    connect(jogDial(), &JogDial::valueSelected, this, &MainWindow::doSetVoltageSteps);
}

void MainWindow::editValuesPerLevel()
{
    openCountEditor(jogDial(),
                    ParameterEntry::valuesPerLevelEditor(levelEntryInputs(*m_pDataModel)));
    connect(jogDial(), &JogDial::valueSelected, this, &MainWindow::doSetNumberOfValues);
}

void MainWindow::selectStandard()
{
    const QVector<eEvalCriterions> criteria = TanDelta::evaluation::availableCriterions();
    QStringList texts;
    // The texts keep the order of the criteria, so the row chosen in the dialog is also the index
    // into criteria.
    for (eEvalCriterions criterion : criteria)
        texts << criterionText(criterion);
    const QSharedPointer<VanuListDlg> dialog = createListDlg(
            translated("Menu", QStringLiteral("SelectStandard")), texts,
            rowOf(criteria, m_pDataModel->settingsView()->getEvaluationCriterion()), this);
    int widest = 0;
    const QFontMetrics metrics(dialog->list()->font());
    for (const QString &text : qAsConst(texts))
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // Sized in pixels from the content: the widest text plus 100, and 20 for each row plus 50, so
    // five standards give a height of 150.
    dialog->resize(widest + 100, texts.size() * 20 + 50);

    const QPointer<MainWindow> self(this);
    const int answer = dialog->exec();
    if (!self || answer != QDialog::Accepted)
        return;
    const int row = dialog->currentRow();
    // at() needs a valid index, so a row of -1 or one past the end leaves the settings unchanged.
    if (row < 0 || row >= criteria.size())
        return;
    m_pDataModel->getTestSettings()->setEvaluationCriterion(criteria.at(row));
    // While m_setupRunning is set, the message of the check is held back here. The insulation and
    // level methods check regardless.
    if (!m_setupRunning)
        checkTanDeltaSettings();
    // After a finished test the summary is transferred again under the new standard. The argument
    // false keeps the result of the transfer from being reported to the user.
    if (m_pDataModel->tanDeltaPhases()->isTanDeltaFinished())
        startSummaryTransfer(false);
}

// Takes the same course as selectStandard(), but checks the settings in every case and leaves the
// dialog at its own size.
void MainWindow::selectInsulationType()
{
    const QVector<eInsulationType> types = TanDelta::evaluation::availableInsulationTypes();
    QStringList texts;
    for (eInsulationType type : types)
        texts << insulationTypeText(type);
    const QSharedPointer<VanuListDlg> dialog =
            createListDlg(translated("Menu", QStringLiteral("SelectInsulationType")), texts,
                          rowOf(types, m_pDataModel->settingsView()->getInsulationType()), this);

    const QPointer<MainWindow> self(this);
    const int answer = dialog->exec();
    if (!self || answer != QDialog::Accepted)
        return;
    const int row = dialog->currentRow();
    if (row < 0 || row >= types.size())
        return;
    m_pDataModel->getTestSettings()->setInsulationType(types.at(row));
    checkTanDeltaSettings();
    if (m_pDataModel->tanDeltaPhases()->isTanDeltaFinished())
        startSummaryTransfer(false);
}

void MainWindow::editVoltageLevels()
{
    const QSharedPointer<TanDelta::VoltageSequenceDlg> dialog(
            new TanDelta::VoltageSequenceDlg(m_pDataModel->settingsView()->getVoltageFactorList(),
                                             this),
            &QObject::deleteLater);
    dialog->setFixedWidth(448);

    const QPointer<MainWindow> self(this);
    const int answer = dialog->exec();
    if (!self || answer != QDialog::Accepted)
        return;
    // The factors are stored before the check, because the check reads them back from the model. A
    // cancelled dialog has returned above without storing anything.
    m_pDataModel->getTestSettings()->setVoltageFactorList(dialog->voltageSteps());
    checkTanDeltaSettings();
}

// Gathers the settings from the model, so a caller must store its change first. The check only
// informs: each line found goes into one message, no setting is changed, and an empty list shows
// nothing.
void MainWindow::checkTanDeltaSettings()
{
    TanDeltaPages::SettingsCheck check;
    check.mode = int(m_pDataModel->getOperatingMode());
    check.remote = isRemoteControlled();
    check.tableShown = m_pChartLabel->isTableVisible();
    check.criterion = m_pDataModel->settingsView()->getEvaluationCriterion();
    check.insulation = m_pDataModel->settingsView()->getInsulationType();
    check.factors = m_pDataModel->settingsView()->getVoltageFactorList();
    check.levels = m_pDataModel->settingsView()->getVoltageSteps();
    check.frequency = m_pDataModel->settingsView()->getFrequency();

    const QStringList lines = TanDeltaPages::checkTanDeltaSettings(check);
    if (lines.isEmpty())
        return;
    QList<TransObject> texts;
    for (const QString &line : lines)
        texts << TransObject(QString(), line); // already translated
    showMessageDlg(MC_Info, texts, false, true);
}

void MainWindow::presentVoltageLevels()
{
    // exec() below holds up the caller until the list is closed, so the list is not opened during
    // a mode change, a stop, a running test or remote control.
    if (m_modeChanging || m_stopping || m_pDataModel->isTestActive() || isRemoteControlled())
        return;
    // The table dialog is taken (by the summary or an earlier list).
    if (m_pTanDeltaDlg && m_pTanDeltaDlg->isVisible())
        return;
    const QList<long> levels = TanDeltaPages::presentedLevelVoltages(
            m_pDataModel->settingsView()->getVoltageLevels(), int(m_pDataModel->getOperatingMode()),
            m_pDataModel->settingsView()->getVoltageType());
    QList<int> voltages;
    for (long level : levels)
        voltages << int(level);
    const std::unique_ptr<TanDelta::LevelsModel> model(new TanDelta::LevelsModel(
            m_pDataModel->settingsView()->getVoltageFactorList(), voltages));
    // Tested before the shared dialog is fetched, so an empty list leaves the dialog's title,
    // model and size alone.
    if (model->rowCount() == 0) {
        logLine(3, "WARN", QStringLiteral("No voltage levels to present"), "presentVoltageLevels");
        return;
    }

    TanDeltaDlg *dialog = tanDeltaDlg();
    dialog->setTitle(translated("TanDelta", QStringLiteral("PresentVoltageLevels")));
    dialog->setModel(model.get());
    // Height in pixels: 30 for each level plus 120, so four levels give 240.
    dialog->resize(dialog->sizeHint().width(), model->rowCount() * 30 + 120);
    const QPointer<MainWindow> self(this);
    dialog->exec();
    // The model is destroyed when this method ends, while the dialog is kept for its next use, so
    // the dialog must let go of it first. If the window is gone, the dialog is not touched.
    if (self)
        dialog->setModel(nullptr);
}

// ---- summary and the page after a finished test -------------------------------

void MainWindow::showTanDeltaSummary()
{
    // Already open, or the dialog shows the level list.
    if (m_summaryModel || (m_pTanDeltaDlg && m_pTanDeltaDlg->isVisible()))
        return;
    const std::unique_ptr<TanDelta::SummaryModel> model(new TanDelta::SummaryModel);
    // The event loop of exec() keeps delivering this signal, so the open table follows a running
    // measurement. Qt drops the connection when the model is destroyed.
    connect(m_pDataModel, &DataModell::updatePeriodicMeasurementValues, model.get(),
            &TanDelta::SummaryModel::updateTable);

    TanDeltaDlg *dialog = tanDeltaDlg();
    dialog->setTitle(
            TanDeltaPages::summaryTitle(translated("TestData", QStringLiteral("TanDelta"))));
    dialog->setModel(model.get());
    // With 3 columns and 10 rows this gives 420 by 370 pixels.
    dialog->resize(model->columnCount() * 100 + 120, model->rowCount() * 25 + 120);
    // Any change of the application state closes it.
    const QMetaObject::Connection closing =
            connect(m_pDataModel, &DataModell::appStateChanged, dialog, &QDialog::close);
    // Set before exec(), because closeTanDeltaSummary() and a repeated call of this method run
    // inside its event loop and tell by this pointer that the summary is open.
    m_summaryModel = model.get();

    const QPointer<MainWindow> self(this);
    dialog->exec();
    // The dialog is used again, so without this the level list would also close on a state change,
    // and each summary shown would leave one more connection behind.
    disconnect(closing);
    if (!self)
        return;
    m_summaryModel = nullptr;
    dialog->setModel(nullptr);
}

void MainWindow::closeTanDeltaSummary()
{
    // The level list uses the same dialog; it stays open here, because m_summaryModel is null
    // while it is shown.
    if (m_summaryModel && m_pTanDeltaDlg)
        m_pTanDeltaDlg->close();
}

void MainWindow::showTanDeltaPostMenu()
{
    // The summary blocks until it is closed, and only then does the wheel turn to the page after
    // the test. If the dialog is already in use, showTanDeltaSummary() returns at once and the
    // wheel turns immediately.
    const QPointer<MainWindow> self(this);
    showTanDeltaSummary();
    if (!self)
        return;
    jogDial()->setWheelSegments(
            pagePathOf(m_pDataModel->getOperatingMode(), TanDeltaPages::Page::Post), true);
    // Showing the page twice must not connect the slot twice, or one step back would reset the
    // measurement and send the event two times.
    connect(jogDial(), &JogDial::menuBack, this, &MainWindow::postTanDeltaModeBack,
            Qt::UniqueConnection);
}

void MainWindow::postTanDeltaModeBack()
{
    // Disconnected first, so that a later step back in another menu does not discard a
    // measurement.
    disconnect(jogDial(), &JogDial::menuBack, this, &MainWindow::postTanDeltaModeBack);
    jogDial()->setWheelSegments(
            pagePathOf(m_pDataModel->getOperatingMode(), TanDeltaPages::Page::Pre), true);
    m_pChartLabel->hideAll();
    // The measurement is reset before the event goes out, so a receiver called directly by the
    // signal finds it already cleared.
    m_pDataModel->tanDeltaPhases()->resetMeasurement();
    emit sendAppEvent(eAppEvent::TestResultConfirmed);
}

// ---- summary transfer ----------------------------------------------------------

void MainWindow::showWaitMessage(const TransObject &text)
{
    if (isRemoteControlled())
        return;
    auto *dialog = new InfoMsgDialog(this, MC_Waiting, {text}, false, false);
    // Modal, but opened with show() instead of exec(): the user's input is blocked while the
    // caller goes on and can start the work being waited for.
    dialog->setModal(true);
    dialog->show();
    setWaitDialog(QSharedPointer<QDialog>(dialog, &QObject::deleteLater));
}

void MainWindow::startSummaryTransfer(bool report)
{
    // The request is queued and the answer's slot connected before the signal goes out, since a
    // directly connected receiver could answer while it is still being emitted.
    m_summaryTransfers.append(report);
    showWaitMessage(
            TransObject(QStringLiteral("TestData"), QStringLiteral("TransferringTestData")));
    // Remembered so that the answer can tell this message from one that has replaced it in the
    // meantime.
    m_summaryWaitDialog = m_waitDialog.data();
    connect(m_pDataModel, &DataModell::finishedTransferTanDeltaSummary, this,
            &MainWindow::finishedTransferTanDeltaSummary, Qt::UniqueConnection);
    emit transferTanDeltaSummary();
}

// Matches one answer to the oldest request. With false and then true queued, the first answer
// takes false, leaves the connection and the waiting message in place and reports nothing; the
// second takes true, empties the list, clears both away and reports the outcome.
void MainWindow::finishedTransferTanDeltaSummary(bool ok)
{
    // takeFirst() must not be called on an empty list, so an answer without a request is logged
    // and dropped.
    if (m_summaryTransfers.isEmpty()) {
        logLine(3, "WARN", QStringLiteral("Summary transfer answered without a request"),
                "finishedTransferTanDeltaSummary");
        return;
    }
    // Answers come in the order of the requests.
    const bool report = m_summaryTransfers.takeFirst();
    if (m_summaryTransfers.isEmpty()) {
        disconnect(m_pDataModel, &DataModell::finishedTransferTanDeltaSummary, this,
                   &MainWindow::finishedTransferTanDeltaSummary);
        // Only the transfer's own waiting message: a phase question or
        // another waiting message shown since then stays.
        if (m_summaryWaitDialog && m_waitDialog.data() == m_summaryWaitDialog)
            setWaitDialog(QSharedPointer<QDialog>());
        m_summaryWaitDialog = nullptr;
    }
    // A transfer started by a changed setting ends here, whatever ok says.
    if (!report)
        return;
    if (ok)
        showMessageDlg(MC_Info, QStringLiteral("TestData"), QStringLiteral("ResultsSavedToUSB"),
                       false, true);
    else
        showMessageDlg(MC_Warning, QStringLiteral("TestData"),
                       QStringLiteral("UnableTransferTestData"), false, true);
}

void MainWindow::exportTanDeltaSummary()
{
    // With a stick in, nothing to wait for: its request would only flash up.
    if (m_pDataModel->getUSBState() == USB_Mounted) {
        startSummaryTransfer(true);
        return;
    }
    const QSharedPointer<ConnUSBDialog> dialog(
            new ConnUSBDialog(this,
                              translated("TestData", QStringLiteral("InsertUSBToSaveResults"))),
            &QObject::deleteLater);
    const QPointer<MainWindow> self(this);
    const int answer = dialog->exec();
    // The value 1 is QDialog::Accepted. The USB state is not asked again, as a transfer that fails
    // is reported with its answer.
    if (self && answer == 1)
        startSummaryTransfer(true);
}
