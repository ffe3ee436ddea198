/*
 * Adds the device's tan delta, DAC and related entries to the dial's menus and runs the dialogs
 * behind them: settings, level list, summary and summary transfer. Chosen settings are applied to
 * the data model first and then checked from there. The level list and the summary share one
 * dialog; m_summaryModel is set while it shows the summary. This object may be destroyed while a
 * dialog runs, so a QPointer to it is tested after exec() before members are used. Transfer
 * requests wait in m_summaryTransfers until their answers arrive.
 */
#include "TanDeltaScreens.h"

#include "ChartLabel.h"
#include "ConnUSBDialog.h"
#include "DataModell.h"
#include "EvaluationModel.h"
#include "JogDial.h"
#include "LevelsModel.h"
#include "Logging.h"
#include "OperatingModes.h"
#include "OpModeFunctions.h"
#include "ParameterEntry.h"
#include "QuickSelectDlg.h"
#include "ScreenFlags.h"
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
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <utility>

using namespace TanDelta::evaluation;

namespace {

constexpr int kEntryPriority = 12;

// Without a translation Qt returns the key itself, so a missing entry shows up as its key and not
// as an empty text.
QString translated(const char *context, const QString &key)
{
    return QCoreApplication::translate(context, key.toUtf8().constData());
}

void logLine(LogLevel level, const char *kind, const QString &text, const char *method)
{
    logRecord(level, kind, text, -1, "TanDeltaScreens", method);
}

QString pagePathOf(int mode, TanDeltaPages::Page page)
{
    return TanDeltaPages::pagePath(OperatingModes::instance()->getFullPath(mode), page);
}

// A list to choose one text from, deleted later once its last holder lets
// go of it.
QSharedPointer<VanuListDlg> createListDlg(const QString &title, const QStringList &texts,
                                          int currentRow, QWidget *parent)
{
    // deleteLater() leaves the deletion to the event loop, so the dialog is not destroyed in the
    // middle of one of its own events when the last holder lets go.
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
    return std::max(0, int(list.indexOf(current)));
}

// Copies a count editor onto the dial.
void openCountEditor(JogDial *dial, const ParameterEntry::NumericEditor &editor)
{
    // The limits and the step are on the dial before the value is set. An editor without a unit
    // clears the measurement text, so the unit of an earlier entry does not stay on the wheel.
    dial->setMode(JogDial::ValueChange);
    dial->setValueType(JogDial::ValueTypes(editor.valueType));
    dial->setMinimum(editor.minimum);
    dial->setMaximum(editor.maximum);
    dial->setStep(editor.step);
    dial->setScale(editor.scale);
    dial->setDecimals(editor.decimals);
    dial->setValue(editor.value);
    dial->setMeasurement(editor.unit.value_or(QString()));
    dial->setText(translated("Menu", editor.wheelKey));
}

// Both count editors start from this snapshot of the mode and the current settings; a change made
// afterwards does not reach an editor already built.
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

TanDeltaScreens::TanDeltaScreens(Context context)
    : m_context(std::move(context))
{ }

TanDeltaScreens::~TanDeltaScreens() = default;

// Made at first use and then shared by the level list and the summary. Whoever shows it must first
// check that it is not visible and must take its own model off again afterwards.
TanDeltaDlg *TanDeltaScreens::tanDeltaDlg()
{
    if (!m_pTanDeltaDlg)
        m_pTanDeltaDlg = new TanDeltaDlg(m_context.parent);
    return m_pTanDeltaDlg;
}

void TanDeltaScreens::closeTanDeltaDialog()
{
    // Accepting ends the exec() of whichever view is open, the level list or the summary; the
    // method that opened it then carries on and detaches its model.
    if (m_pTanDeltaDlg)
        m_pTanDeltaDlg->accept();
}

// ---- device menu entries ----------------------------------------------------

void TanDeltaScreens::rebuildDeviceMenus()
{
    // The order matters: the parents go into the mode table before the dial and the quick
    // selection receive it, and the device entries follow because they are added to the menus the
    // dial has by then.
    OperatingModes *modes = OperatingModes::instance();
    JogDial *dial = m_context.jogDial;
    const OperatingModes::eOperatingMode mode = m_context.model->getOperatingMode();

    // Decay is offered under the prelocation as well, DAC under the VLF test,
    // unless the development settings force them. A parent is added once: the
    // table may list it already, and the menus are rebuilt whenever the link
    // comes up or a test boost comes or goes; each further listing would put
    // the mode once more into the group's menu.
    const auto addParentOnce = [this, modes](OperatingModes::eOperatingMode mode,
                                             OperatingModes::eOperatingMode parent) {
        if (modes->isVisible(mode) && !m_context.model->isOperatingModeForced(mode) &&
            !modes->getParents(mode).contains(parent))
            modes->addParent(mode, parent);
    };
    addParentOnce(OperatingModes::OM_Decay, OperatingModes::OM_Prelocation);
    addParentOnce(OperatingModes::OM_DAC, OperatingModes::OM_VlfTest);

    dial->setOperatingModes(modes, true);
    m_context.setQuickSelectModes(modes);

    addDeviceEntries({OperatingModes::OM_VlfCosRect});
    addTanDeltaPages();
    addDacPage();
    addDeviceEntries({OperatingModes::OM_VWDTest});

    // The wheel shows the rebuilt pages of the current mode.
    if (modes->isVisible(mode)) {
        // The current mode has not changed, so the dial is first told of no mode and then of the
        // mode again; this takes it away from the old pages and back onto the rebuilt ones.
        dial->operatingModeChanged(OperatingModes::OM_NoMode);
        dial->operatingModeChanged(mode);
    }
}

void TanDeltaScreens::addTanDeltaPages()
{
    addDeviceEntries({OperatingModes::OM_TanDeltaStepTest, OperatingModes::OM_VlfWavor});
}

void TanDeltaScreens::addDacPage()
{
    addDeviceEntries({OperatingModes::OM_DAC});
}

// Goes through the device menu table and adds the entries of the given modes to their pages. An
// entry is passed over when its mode is hidden, its switch is off, its page is already complete or
// the position it needs is taken.
void TanDeltaScreens::addDeviceEntries(const QList<int> &modesAdded)
{
    using TanDeltaPages::Condition;
    using TanDeltaPages::Page;

    OperatingModes *modes = OperatingModes::instance();
    JogDial *dial = m_context.jogDial;
    // Pages with a check position: whether they are complete, decided once
    // before their first entry is added.
    QMap<QString, bool> complete;

    for (const TanDeltaPages::MenuEntry &entry : TanDeltaPages::deviceMenuEntries()) {
        if (!modesAdded.contains(entry.mode) || !modes->isVisible(entry.mode))
            continue;
        // These two conditions depend on settings alone. They are tested before the page is looked
        // at, so an entry switched off neither decides whether its page is complete nor removes
        // that page's start entry.
        if ((entry.condition == Condition::ShowTanDelta &&
             !m_context.model->configSwitches()->getShowTanD()) ||
            (entry.condition == Condition::DevelCosRectType &&
             !m_context.model->getDevelCosRectType()))
            continue;

        const QString path = pagePathOf(entry.mode, entry.page);
        SegmentArray *menu = dial->findMenu(path);
        if (entry.checkPosition >= 0) {
            // The decision is kept because adding entries changes its outcome. Say a page has
            // three entries with check position 5, and the first one fills it: asked again, the
            // page would look complete and the other two would be left out. With the stored false
            // all three are added, while a later rebuild that finds position 5 filled and visible
            // skips them.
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
        // Here a page that does not exist counts as having no free position, so the entry is
        // dropped. Entries without this condition are passed to addSegment() by path even when no
        // menu was found.
        if (entry.condition == Condition::PositionFree && (!menu || !menu->isFree(entry.position)))
            continue;

        const QString key = QString::fromLatin1(entry.key);
        // An empty icon name means the icon of the entry's function; any other name is loaded from
        // the device bundle. The name is read through the pointer, so table entries must use an
        // empty string and not null.
        const QImage icon = *entry.icon ? QImage(VanuImage(QString::fromLatin1(entry.icon),
                                                           VanuImage::DeviceBundle, false))
                                        : OpModeFunctions::getFunctionIcon(entry.function);
        const QString subMenu = TanDeltaPages::opensSetupPage(entry)
                                        ? pagePathOf(entry.mode, Page::Setup)
                                        : QString();
        dial->addSegment(path, key, icon, subMenu, false, false, entry.position, true,
                         kEntryPriority);
    }
}

// ---- chart label views --------------------------------------------------------

void TanDeltaScreens::toggleDataView()
{
    // What is visible now decides the direction: a visible table gives way to view 0, anything
    // else to view 1. No state of its own is kept, so views chosen elsewhere are taken into
    // account.
    if (m_context.chartLabel->isTableVisible()) {
        m_context.chartLabel->showType(0);
        m_context.chartLabel->repaint();
    } else {
        m_context.chartLabel->showType(1);
    }
}

void TanDeltaScreens::evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion)
{
    Q_UNUSED(criterion); // the data model's current one counts
    // The evaluation model is replaced before the view is chosen, so that view 2 is shown with the
    // new criterion. If no table is visible and no phase is pending, the current view stays.
    m_context.chartLabel->createEvaluationModel(
            m_context.model->settingsView()->getEvaluationCriterion());
    if (m_context.chartLabel->isTableVisible() ||
        m_context.model->tanDeltaPhases()->isTanDeltaPhasePending())
        m_context.chartLabel->showType(2);
}

void TanDeltaScreens::cableInsulationChanged(TanDelta::evaluation::eInsulationType type)
{
    Q_UNUSED(type);
    // The criterion is unchanged, but passing it on rebuilds the evaluation model after the
    // insulation type has changed and refreshes the view under the same conditions.
    evaluationCriterionChanged(m_context.model->settingsView()->getEvaluationCriterion());
}

// ---- settings of the step test -------------------------------------------------

void TanDeltaScreens::editNumberOfLevels()
{
    const ParameterEntry::NumericEditor editor =
            ParameterEntry::numberOfLevelsEditor(levelEntryInputs(*m_context.model));
    if (editor.maximum < editor.minimum) {
        // No voltage levels: there is no count to choose.
        logLine(LL_Warning, "WARN",
                QStringLiteral("No voltage levels: the number of levels stays %1")
                        .arg(editor.value),
                "editNumberOfLevels");
        return;
    }
    openCountEditor(m_context.jogDial, editor);
    // The parent is the connection's receiver, so the connection does not depend on this object's
    // lifetime and ends with the parent at the latest.
    connect(m_context.jogDial, &JogDial::valueSelected, m_context.parent,
            m_context.setVoltageSteps);
}

void TanDeltaScreens::editValuesPerLevel()
{
    openCountEditor(m_context.jogDial,
                    ParameterEntry::valuesPerLevelEditor(levelEntryInputs(*m_context.model)));
    connect(m_context.jogDial, &JogDial::valueSelected, m_context.parent,
            m_context.setValuesPerLevel);
}

void TanDeltaScreens::selectStandard()
{
    // The texts are listed in the order of the criteria, so a row of the dialog is also the index
    // into this vector. Keep both in step if entries are ever filtered or sorted.
    const QVector<eEvalCriterions> criteria = TanDelta::evaluation::availableCriterions();
    QStringList texts;
    for (eEvalCriterions criterion : criteria)
        texts << criterionText(criterion);
    const QSharedPointer<VanuListDlg> dialog = createListDlg(
            translated("Menu", QStringLiteral("SelectStandard")), texts,
            rowOf(criteria, m_context.model->settingsView()->getEvaluationCriterion()),
            m_context.parent);
    int widest = 0;
    VanuListView *list = dialog->list();
    const QFontMetrics metrics(list->font());
    for (const QString &text : qAsConst(texts))
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // Wide enough for the longest text on one line beside the icon column
    // (50 px and the text's padding), then as high as the rows laid out in
    // that width: a row cut by the dialog's edge reads as another text.
    constexpr int kIconColumn = 60;
    // Laid out at each size now: the list, not shown yet, would learn its
    // size only when shown.
    const auto layOut = [&dialog, list] {
        dialog->layout()->activate();
        QResizeEvent resized(list->size(), list->size());
        QCoreApplication::sendEvent(list, &resized);
        list->doItemsLayout();
    };
    // A first guess at the width; the layout then shows how much of it the viewport really gets.
    // With a widest text of 300 the dialog becomes 400 wide; if the viewport then has 330 of the
    // 360 needed, the next step adds 30.
    dialog->resize(widest + 100, dialog->height());
    layOut();
    dialog->resize(dialog->width() + std::max(0, widest + kIconColumn - list->viewport()->width()),
                   dialog->height());
    layOut();
    // The last row's rectangle counts from the top of the viewport, so the scroll bar's value is
    // added to get the height of all rows. A bottom edge at 179 and a scroll value of 120 give 179
    // + 1 + 120 = 300.
    const QRect last = list->visualRect(list->model()->index(list->count() - 1, 0));
    const int rows = last.bottom() + 1 + list->verticalScrollBar()->value();
    // The difference may be negative: with 300 needed and a viewport of 200 the dialog grows by
    // 100, with 120 needed it shrinks by 80.
    dialog->resize(dialog->width(), dialog->height() + rows - list->viewport()->height());

    const QPointer<TanDeltaScreens> self(this);
    const int answer = dialog->exec();
    if (!self || answer != QDialog::Accepted)
        return;
    // The dialog can be accepted with no row selected, which gives -1; the settings then stay as
    // they are.
    const int row = dialog->currentRow();
    if (row < 0 || row >= criteria.size())
        return;
    m_context.model->editSettings().evaluationCriterion(criteria.at(row)).apply();
    // While the value entries after a mode change are running, the settings are not checked from
    // here.
    if (!m_context.flags->setupRunning)
        checkTanDeltaSettings();
    // A finished test's summary depends on the criterion, so it is transferred again. With false
    // the operator sees the waiting message but no message about the result.
    if (m_context.model->tanDeltaPhases()->isTanDeltaFinished())
        startSummaryTransfer(false);
}

void TanDeltaScreens::selectInsulationType()
{
    const QVector<eInsulationType> types = TanDelta::evaluation::availableInsulationTypes();
    QStringList texts;
    for (eInsulationType type : types)
        texts << insulationTypeText(type);
    const QSharedPointer<VanuListDlg> dialog = createListDlg(
            translated("Menu", QStringLiteral("SelectInsulationType")), texts,
            rowOf(types, m_context.model->settingsView()->getInsulationType()), m_context.parent);

    const QPointer<TanDeltaScreens> self(this);
    const int answer = dialog->exec();
    if (!self || answer != QDialog::Accepted)
        return;
    const int row = dialog->currentRow();
    if (row < 0 || row >= types.size())
        return;
    // Works like the choice of the standard, except that the settings are checked even while the
    // entries after a mode change are running.
    m_context.model->editSettings().insulationType(types.at(row)).apply();
    checkTanDeltaSettings();
    if (m_context.model->tanDeltaPhases()->isTanDeltaFinished())
        startSummaryTransfer(false);
}

void TanDeltaScreens::editVoltageLevels()
{
    const QSharedPointer<TanDelta::VoltageSequenceDlg> dialog(
            new TanDelta::VoltageSequenceDlg(
                    m_context.model->settingsView()->getVoltageFactorList(), m_context.parent),
            &QObject::deleteLater);
    dialog->setFixedWidth(448);

    const QPointer<TanDeltaScreens> self(this);
    const int answer = dialog->exec();
    if (!self || answer != QDialog::Accepted)
        return;
    // The factors are read from the dialog after it has closed; the shared pointer keeps it alive
    // until this method returns.
    m_context.model->editSettings().voltageFactorList(dialog->voltageSteps()).apply();
    checkTanDeltaSettings();
}

void TanDeltaScreens::checkTanDeltaSettings()
{
    // The values come from the data model, so a changed setting must be applied before this is
    // called or the old one is checked. An empty result means there is nothing to tell and no
    // message appears.
    TanDeltaPages::SettingsCheck check;
    check.mode = int(m_context.model->getOperatingMode());
    check.remote = m_context.isRemoteControlled();
    check.tableShown = m_context.chartLabel->isTableVisible();
    check.criterion = m_context.model->settingsView()->getEvaluationCriterion();
    check.insulation = m_context.model->settingsView()->getInsulationType();
    check.factors = m_context.model->settingsView()->getVoltageFactorList();
    check.levels = m_context.model->settingsView()->getVoltageSteps();
    check.frequency = m_context.model->settingsView()->getFrequency();

    const QStringList lines = TanDeltaPages::checkTanDeltaSettings(check);
    if (lines.isEmpty())
        return;
    QList<TransObject> texts;
    for (const QString &line : lines)
        texts << TransObject(QString(), line); // already translated
    m_context.showMessage(MC_Info, texts);
}

void TanDeltaScreens::presentVoltageLevels()
{
    // The list is for an operator choosing levels at the device, so it stays away during a mode
    // change, while a test is active or stopping, and under remote control.
    if (m_context.flags->modeChanging || m_context.flags->stopping ||
        m_context.model->isTestActive() || m_context.isRemoteControlled())
        return;
    // The table dialog is taken (by the summary or an earlier list).
    if (m_pTanDeltaDlg && m_pTanDeltaDlg->isVisible())
        return;
    const QList<long> levels = TanDeltaPages::presentedLevelVoltages(
            m_context.model->settingsView()->getVoltageLevels(),
            int(m_context.model->getOperatingMode()),
            m_context.model->settingsView()->getVoltageType());
    QList<int> voltages;
    for (long level : levels)
        voltages << int(level);
    // The model belongs to this method and the dialog only borrows it. It must outlive exec() and
    // be taken off the dialog before this method ends.
    const std::unique_ptr<TanDelta::LevelsModel> model(new TanDelta::LevelsModel(
            m_context.model->settingsView()->getVoltageFactorList(), voltages));
    if (model->rowCount() == 0) {
        logLine(LL_Warning, "WARN", QStringLiteral("No voltage levels to present"),
                "presentVoltageLevels");
        return;
    }

    TanDeltaDlg *dialog = tanDeltaDlg();
    dialog->setTitle(translated("TanDelta", QStringLiteral("PresentVoltageLevels")));
    dialog->setModel(model.get());
    // The height follows the number of levels: five rows give 5 * 30 + 120 = 270 pixels.
    dialog->resize(dialog->sizeHint().width(), model->rowCount() * 30 + 120);
    const QPointer<TanDeltaScreens> self(this);
    dialog->exec();
    if (self)
        dialog->setModel(nullptr);
}

// ---- summary and the page after a finished test -------------------------------

void TanDeltaScreens::showTanDeltaSummary()
{
    // Already open, or the dialog shows the level list.
    if (m_summaryModel || (m_pTanDeltaDlg && m_pTanDeltaDlg->isVisible()))
        return;
    const std::unique_ptr<TanDelta::SummaryModel> model(new TanDelta::SummaryModel);
    // The summary keeps up with new measurement values while it is open. The connection ends by
    // itself when the model is destroyed at the end of this method.
    connect(m_context.model, &DataModell::updatePeriodicMeasurementValues, model.get(),
            &TanDelta::SummaryModel::updateTable);

    TanDeltaDlg *dialog = tanDeltaDlg();
    dialog->setTitle(
            TanDeltaPages::summaryTitle(translated("TestData", QStringLiteral("TanDelta"))));
    dialog->setModel(model.get());
    // Both sides grow with the table: 6 columns and 10 rows give 720 by 370 pixels.
    dialog->resize(model->columnCount() * 100 + 120, model->rowCount() * 25 + 120);
    // Any change of the application state closes it.
    const QMetaObject::Connection closing =
            connect(m_context.model, &DataModell::appStateChanged, dialog, &QDialog::close);
    // Marks the summary as open until exec() returns. It stops a second summary from opening and
    // lets closeTanDeltaSummary() tell the summary from the level list in the same dialog.
    m_summaryModel = model.get();

    const QPointer<TanDeltaScreens> self(this);
    dialog->exec();
    // This uses a local handle and so comes before the test of self. If the connection stayed, a
    // later change of the application state would also close the level list shown in this dialog.
    disconnect(closing);
    if (!self)
        return;
    m_summaryModel = nullptr;
    dialog->setModel(nullptr);
}

void TanDeltaScreens::closeTanDeltaSummary()
{
    // Without the test of m_summaryModel this would close the level list too, as both use the same
    // dialog.
    if (m_summaryModel && m_pTanDeltaDlg)
        m_pTanDeltaDlg->close();
}

void TanDeltaScreens::showTanDeltaPostMenu()
{
    const QPointer<TanDeltaScreens> self(this);
    // Returns only when the summary has been closed, or at once if it could not open. The wheel
    // changes to the page for a finished test after that, using the mode that is current by then.
    showTanDeltaSummary();
    if (!self)
        return;
    m_context.jogDial->setWheelSegments(
            pagePathOf(m_context.model->getOperatingMode(), TanDeltaPages::Page::Post), true);
    // The unique connection keeps a repeated call from running the way back twice for one press.
    connect(m_context.jogDial, &JogDial::menuBack, this, &TanDeltaScreens::postTanDeltaModeBack,
            Qt::UniqueConnection);
}

void TanDeltaScreens::postTanDeltaModeBack()
{
    // The handler serves one way back: it is disconnected first, so later back steps on other
    // pages no longer reset a measurement.
    disconnect(m_context.jogDial, &JogDial::menuBack, this, &TanDeltaScreens::postTanDeltaModeBack);
    m_context.jogDial->setWheelSegments(
            pagePathOf(m_context.model->getOperatingMode(), TanDeltaPages::Page::Pre), true);
    m_context.chartLabel->hideAll();
    m_context.model->tanDeltaPhases()->resetMeasurement();
    // The event is sent last, when the wheel, the chart and the measurement phases are already
    // reset, since a directly connected receiver acts on it at once.
    emit sendAppEvent(eAppEvent::TestResultConfirmed);
}

// ---- summary transfer ----------------------------------------------------------

void TanDeltaScreens::startSummaryTransfer(bool report)
{
    // One flag is stored for each request and tells whether its answer is to be reported. A
    // request made while another is running is added behind it.
    m_summaryTransfers.append(report);
    m_context.showWaitMessage(
            TransObject(QStringLiteral("TestData"), QStringLiteral("TransferringTestData")));
    // Remembered so that the answer can tell this waiting message from one that has replaced it in
    // the meantime.
    m_summaryWaitDialog = m_context.waitDialog();
    connect(m_context.model, &DataModell::finishedTransferTanDeltaSummary, this,
            &TanDeltaScreens::finishedTransferTanDeltaSummary, Qt::UniqueConnection);
    // Sent last because a directly connected receiver might answer before emit returns; the flag
    // and the connection must be in place by then.
    emit transferTanDeltaSummary();
}

// Takes the oldest flag for each answer and cleans up after the last one. With false and true
// waiting, the first answer shows nothing and leaves the waiting message up; the second empties
// the list, disconnects, removes the waiting message and then reports its result.
void TanDeltaScreens::finishedTransferTanDeltaSummary(bool ok)
{
    if (m_summaryTransfers.isEmpty()) {
        logLine(LL_Warning, "WARN", QStringLiteral("Summary transfer answered without a request"),
                "finishedTransferTanDeltaSummary");
        return;
    }
    // Answers come in the order of the requests.
    const bool report = m_summaryTransfers.takeFirst();
    if (m_summaryTransfers.isEmpty()) {
        disconnect(m_context.model, &DataModell::finishedTransferTanDeltaSummary, this,
                   &TanDeltaScreens::finishedTransferTanDeltaSummary);
        // Only the transfer's own waiting message: a phase question or
        // another waiting message shown since then stays.
        if (m_summaryWaitDialog && m_context.waitDialog() == m_summaryWaitDialog)
            m_context.dropWaitDialog();
        m_summaryWaitDialog = nullptr;
    }
    // Transfers started by a changed setting end here without a message, even when they failed; an
    // export goes on to report success or failure.
    if (!report)
        return;
    if (ok)
        m_context.showMessage(MC_Info, {TransObject(QStringLiteral("TestData"),
                                                    QStringLiteral("ResultsSavedToUSB"))});
    else
        m_context.showMessage(MC_Warning, {TransObject(QStringLiteral("TestData"),
                                                       QStringLiteral("UnableTransferTestData"))});
}

void TanDeltaScreens::exportTanDeltaSummary()
{
    // With a stick in, nothing to wait for: its request would only flash up.
    if (m_context.model->getUSBState() == USB_Mounted) {
        // The export asks for a report, so the operator learns whether the results reached the
        // stick.
        startSummaryTransfer(true);
        return;
    }
    const QSharedPointer<ConnUSBDialog> dialog(
            new ConnUSBDialog(m_context.parent,
                              translated("TestData", QStringLiteral("InsertUSBToSaveResults"))),
            &QObject::deleteLater);
    const QPointer<TanDeltaScreens> self(this);
    const int answer = dialog->exec();
    // A transfer starts only when the dialog ends with 1, the value of QDialog::Accepted, and this
    // object still exists. After any other result nothing is queued and no message is shown.
    if (self && answer == 1)
        startSummaryTransfer(true);
}
