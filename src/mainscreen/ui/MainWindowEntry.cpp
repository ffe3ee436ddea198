/*
 * Turns a menu choice into a value entry on the jog dial, writes the result to the data model and
 * shows the model's parameters in the window's fields. An edit method hands a prepared record or a
 * list of texts to one of the two open methods, which set up the dial and connect the apply slot.
 * The do slots convert the dial's number back and store it, and the data-model slots then fill the
 * labels and the voltage bar from the model. The voltage knob adds a timer that applies a value
 * without a push. The set-up flag is shared with the rest of the window.
 */
#include "MainWindow.h"

#include "DataModell.h"
#include "JogDial.h"
#include "Logging.h"
#include "LoggingData.h"
#include "MeasurementValuesLabel.h"
#include "OperatingModes.h"
#include "OpModeFunctions.h"
#include "ParameterEntry.h"
#include "ParamLabel.h"
#include "ResidVoltage.h"
#include "SegmentArray.h"
#include "TanDeltaScreens.h"
#include "TestSettings.h"
#include "ValueTexts.h"
#include "VanuParamLabel.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

// The parameter menus, the value editors of the jog dial and the data-model
// slots that show the test parameters.
//
// A value entry runs from the opening of an editor to its apply slot: the
// editor connects the dial's valueSelected(int) to exactly one apply slot,
// and the apply slot removes that connection again, so a later push never
// reaches the slot of an editor that is no longer shown.

namespace {

constexpr const char *kClass = "MainWindow";

// The temporary byte array lives until the end of the full expression, so the pointer from
// constData() is still valid while translate() reads it.
QString menuText(const QString &key)
{
    return QCoreApplication::translate("Menu", key.toUtf8().constData());
}

// Function names serve as translation keys here, while findPageSegment() compares the same names
// untranslated with the menu entries.
QString functionText(int function)
{
    return menuText(OpModeFunctions::getFunctionName(function));
}

// The knob's voltage is applied this long after it last moved.
constexpr int kVoltageTimerMs = 1000;

// The U₀ suffix of the voltage editor's wheel text.
const QString kU0 = QStringLiteral("U") + QChar(0x2080);

} // namespace

// ---- editors -----------------------------------------------------------------------

ParameterEntry::EntryInputs MainWindow::entryInputs() const
{
    // The editor builders get only this record, so a new editor that needs another model value has
    // to have it added here. The record is filled anew for each opening and does not follow later
    // changes of the settings.
    const DataModell *dm = m_pDataModel;
    const int mode = int(dm->getOperatingMode());
    ParameterEntry::EntryInputs in;
    in.mode = mode;
    in.type = dm->settingsView()->getVoltageType();
    in.voltage = dm->settingsView()->getVoltage();
    in.factor = dm->settingsView()->getVoltageFactor();
    in.limits = dm->getVoltageLimits();
    in.modeLimits = dm->getModeVoltageLimits(mode);
    in.testTimeMinutes = dm->settingsView()->getTestTimeMinutes();
    in.frequency = dm->settingsView()->getFrequency();
    in.maxFrequency = dm->getFrequencyLimits(mode).second;
    in.voltageSteps = dm->settingsView()->getVoltageSteps();
    in.maxVoltageSteps = dm->settingsView()->getMaxVoltageSteps();
    in.valuesPerStep = dm->settingsView()->getValuesPerVoltageStep();
    return in;
}

// Leaves the dial with one apply slot, whatever was connected before. With followKnob the dial's
// movements also start the voltage timer; without it a timer left from an earlier voltage entry is
// stopped, so it cannot write a voltage from another editor's value.
void MainWindow::connectApplySlot(ApplySlot apply, bool followKnob)
{
    JogDial *dial = jogDial();
    // The dial can leave an editor without a push (the end of a test sets it
    // back to the menu): that editor's apply slot and knob timer must not
    // reach into the next entry.
    disconnect(dial, &JogDial::valueSelected, nullptr, nullptr);
    // An editor can be opened again while the knob is still being followed. The unique connection
    // keeps one movement from calling voltageUpdate() twice.
    if (followKnob)
        connect(dial, &JogDial::valueChanged, this, &MainWindow::voltageUpdate,
                Qt::UniqueConnection);
    else
        stopVoltageKnob();
    connect(dial, &JogDial::valueSelected, this, apply);
}

void MainWindow::openNumericEditor(const ParameterEntry::NumericEditor &editor, ApplySlot apply)
{
    // Only records that ask for it discard the tan-delta state, and this happens already on
    // opening, before a value is chosen.
    if (editor.resetTanDelta)
        m_pDataModel->tanDeltaPhases()->resetTanDeltaState();
    JogDial *dial = jogDial();
    dial->setMode(JogDial::ValueChange);
    // The limits, step and scale belong to the new editor and go in before its value, so the start
    // value meets the new range and not that of the previous entry.
    dial->setMinimum(editor.minimum);
    dial->setMaximum(editor.maximum);
    dial->setStep(editor.step);
    dial->setScale(editor.scale);
    dial->setDecimals(editor.decimals);
    dial->setValueType(JogDial::ValueTypes(editor.valueType));
    // An absent base value, like an absent unit or an unchanged zero text below, makes no call
    // here, so the record has to supply whatever must differ from the dial's present setting.
    if (editor.baseValue)
        dial->setBaseValue(*editor.baseValue);
    switch (editor.zeroText) {
    case ParameterEntry::ZeroText::Infinity:
        dial->setZeroRepresentation(QString(QChar(0x221E)));
        break;
    case ParameterEntry::ZeroText::Auto:
        dial->setZeroRepresentation(QCoreApplication::translate("TestParameters", "Auto"));
        break;
    case ParameterEntry::ZeroText::Unchanged:
        break;
    }
    if (editor.unit)
        dial->setMeasurement(*editor.unit);
    dial->setValue(editor.value);

    // A negative function number means that the entry has no function of its own, and its wheel
    // text comes from the record's key instead.
    QString text = editor.function >= 0 ? functionText(editor.function) : menuText(editor.wheelKey);
    if (editor.u0Suffix)
        text += QLatin1Char(' ') + kU0;
    dial->setText(text);

    // Connecting comes last, so when the knob was not followed before, the start value set above
    // cannot reach voltageUpdate() as if the operator had turned it.
    connectApplySlot(apply, editor.followKnob);
}

void MainWindow::openListEditor(const QStringList &entries, int start, const QString &wheelText,
                                const QString *unit, ApplySlot apply)
{
    JogDial *dial = jogDial();
    dial->setMode(JogDial::ValueChange);
    // The dial reports an index into this list, so the order of the entries must match what the
    // apply slot uses to turn the index back into a value.
    dial->setValueList(entries, JogDial::Discrete);
    dial->setValue(start);
    if (unit)
        dial->setMeasurement(*unit);
    dial->setText(wheelText);
    connectApplySlot(apply, false);
}

void MainWindow::editVoltage()
{
    // doSetVoltage() has two overloads and only the one with a single int fits ApplySlot, so it
    // has to be picked out explicitly.
    openNumericEditor(ParameterEntry::voltageEditor(entryInputs()),
                      qOverload<int>(&MainWindow::doSetVoltage));
}

void MainWindow::editVoltageRange()
{
    openNumericEditor(ParameterEntry::voltageRangeEditor(entryInputs()),
                      &MainWindow::doSetVoltageRange);
}

void MainWindow::editVoltageFactor()
{
    openNumericEditor(ParameterEntry::voltageFactorEditor(entryInputs()),
                      &MainWindow::doSetVoltageFactor);
}

void MainWindow::editTestTime()
{
    openNumericEditor(ParameterEntry::testTimeEditor(entryInputs()), &MainWindow::doSetTestTime);
}

void MainWindow::editFrequency()
{
    openNumericEditor(ParameterEntry::frequencyEditor(entryInputs()), &MainWindow::doSetFrequency);
}

void MainWindow::editDutyCycle()
{
    // Passing the address of this string makes openListEditor() replace the unit text; a null
    // pointer would leave the unit of the previous editor standing beside the duty cycle.
    const QString noUnit;
    QStringList entries;
    for (unsigned long code : ParameterEntry::dutyCycleCodes())
        entries << dutyCycleText(int(code));
    openListEditor(entries,
                   ParameterEntry::dutyCycleIndex(m_pDataModel->settingsView()->getDutyCycle()),
                   functionText(OpModeFunctions::DutyCycle), &noUnit, &MainWindow::doSetDutyCycle);
}

void MainWindow::editVoltageType()
{
    // The list depends on what the mode offers, so an index has no fixed meaning across modes.
    // Both the start index and doSetVoltageType() therefore go through the displayed text.
    const OperatingModes *modes = m_pDataModel->settingsView()->getOperatingModes();
    const int mode = int(m_pDataModel->getOperatingMode());
    QStringList entries;
    for (eVoltageType type : ParameterEntry::offeredVoltageTypes(modes->getVoltageTypes(mode)))
        entries << voltageTypeText(type);
    const int start = ParameterEntry::voltageTypeIndex(
            entries, voltageTypeText(m_pDataModel->settingsView()->getVoltageType()));
    openListEditor(entries, start, functionText(OpModeFunctions::VoltageType), nullptr,
                   &MainWindow::doSetVoltageType);
}

void MainWindow::editRampMode()
{
    QStringList entries;
    for (eVoltageRampMode rampMode : ParameterEntry::rampModes())
        entries << rampModeText(rampMode);
    openListEditor(entries,
                   ParameterEntry::rampModeIndex(m_pDataModel->settingsView()->getRampMode()),
                   functionText(OpModeFunctions::Ramp), nullptr, &MainWindow::doSetVoltageRampMode);
}

void MainWindow::editCosRectType()
{
    QStringList entries;
    for (int type : ParameterEntry::cosRectTypes())
        entries << cosRectTypeText(type);
    openListEditor(
            entries,
            ParameterEntry::cosRectTypeIndex(m_pDataModel->settingsView()->getVLFCosRectType()),
            menuText(QStringLiteral("CosRect Type")), nullptr, &MainWindow::doSetVLFCosSynthReal);
}

void MainWindow::togglePolarity()
{
    // The new polarity is derived from the stored one and applied at once, without opening an
    // editor on the dial.
    m_pDataModel->editSettings()
            .polarity(ParameterEntry::toggledPolarity(
                    m_pDataModel->settingsView()->getVoltagePolarity()))
            .apply();
}

void MainWindow::toggleBurnMode()
{
    m_pDataModel->editSettings()
            .burnCurrentLimiter(!m_pDataModel->settingsView()->getBurnCurrentLimiter())
            .apply();
}

void MainWindow::finishValueEntry()
{
    // Clearing the flag makes doSetVoltageSteps() check the tan-delta settings again. Restoring
    // the reset mode undoes the RM_None that doSetVoltage() sets while the factor entry is
    // pending.
    m_flags.setupRunning = false;
    jogDial()->setResetMode(JogDial::RM_Both);
}

void MainWindow::disconnectValueSelectedSignal()
{
    // A null receiver cuts the signal from all its receivers, not just this window. The call
    // returns false when nothing was connected, which is only logged because the wanted state is
    // reached anyway.
    if (!disconnect(jogDial(), &JogDial::valueSelected, nullptr, nullptr)) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Error on disconnect"), -1, kClass,
                  "disconnectValueSelectedSignal");
    }
}

void MainWindow::stopVoltageKnob()
{
    // Stopping the timer alone would not be enough: the next movement of the knob would start it
    // again through voltageUpdate().
    m_voltageTimer.stop();
    disconnect(jogDial(), &JogDial::valueChanged, this, &MainWindow::voltageUpdate);
}

void MainWindow::setVoltageKnobCloseInterval(int ms)
{
    // With 1000 ms the first timeout would already find the intervals equal and end the entry.
    // Change the value while no knob timer is pending, since a timer started with the old interval
    // would be taken for a resting knob and apply the voltage without closing.
    m_knobCloseMs = ms;
}

// ---- apply slots -------------------------------------------------------------------

void MainWindow::doSetVoltage(int value)
{
    // A push on the dial ends the entry; only voltageTimeout() applies a voltage that is not
    // final.
    doSetVoltage(value, true);
}

void MainWindow::doSetVoltage(int value, bool final)
{
    const int mode = int(m_pDataModel->getOperatingMode());
    // The tan-delta state is reset before the new voltage is stored, for intermediate values as
    // well as the final one.
    if (mode == OperatingModes::OM_TanDeltaStepTest)
        m_pDataModel->tanDeltaPhases()->resetTanDeltaState();
    if (final) {
        // In these modes the entry can end through the timer, without a push, so the dial is put
        // back to the menu here. The knob is detached first, so changing the dial's mode cannot
        // start the timer again.
        if (mode == OperatingModes::OM_SheathTest || mode == OperatingModes::OM_SheathPinpointing) {
            stopVoltageKnob();
            jogDial()->setMode(JogDial::MenuChoice);
        }
        m_pDataModel->editSettings().voltage(value).apply();
        // This must come before the factor editor is opened below. Done afterwards, it would cut
        // the connection that editor has just made, and pushing the factor would have no effect.
        disconnectValueSelectedSignal();
    } else {
        // The editor stays open after an intermediate value, so its connection is kept and a later
        // push still reaches doSetVoltage().
        m_pDataModel->editSettings().voltage(value).apply();
    }

    // In the FACTOR type the factor is entered right after the base voltage.
    const auto pre = m_pDataModel->settingsView()->getOperatingModes()->getFunctions(
            mode, OperatingModes::Pre);
    if (m_pDataModel->settingsView()->getVoltageType() == eVoltageType::FACTOR && pre &&
        pre->isEnabled(OpModeFunctions::Factor)) {
        // The set-up is still running at this point, so the flag stays set and the reset mode is
        // held at RM_None until doSetVoltageFactor() calls finishValueEntry().
        jogDial()->setResetMode(JogDial::RM_None);
        editVoltageFactor();
    } else {
        finishValueEntry();
    }
}

void MainWindow::doSetVoltageRange(int value)
{
    m_pDataModel->editSettings().voltageRange(value).apply();
    disconnectValueSelectedSignal();
    finishValueEntry();
}

void MainWindow::doSetVoltageFactor(int value)
{
    // The dial's number carries its scale, which is divided out before storing: 300 at scale 100
    // gives 3, and 350 gives 3 as well, because integer division drops the rest. A scale of 0
    // counts as 1 to avoid dividing by zero, and negative results become 0 before the unsigned
    // cast.
    const int scale = std::max(1, jogDial()->scale());
    m_pDataModel->editSettings().voltageFactor(unsigned(std::max(0, value / scale))).apply();
    disconnectValueSelectedSignal();
    finishValueEntry();
}

void MainWindow::doSetTestTime(int value)
{
    // Widening to 64 bits first keeps qAbs() defined for the smallest int. The sign is dropped and
    // the result capped, so -30 is stored as 30 and 70000 as 65535 instead of wrapping to 4464.
    const qint64 minutes =
            std::min<qint64>(qAbs(qint64(value)), std::numeric_limits<quint16>::max());
    m_pDataModel->setTestTime(quint16(minutes));
    disconnectValueSelectedSignal();
}

void MainWindow::doSetFrequency(int value)
{
    // The scale is divided out as for the factor, and a negative result is stored as 0, which the
    // cast to ulong would otherwise turn into a huge frequency.
    const int scale = std::max(1, jogDial()->scale());
    m_pDataModel->editSettings().frequency(ulong(std::max(0, value / scale))).apply();
    disconnectValueSelectedSignal();
}

void MainWindow::doSetDutyCycle(int value)
{
    // An index without a duty cycle leaves the settings unchanged. The entry still ends, as the
    // connection is removed on both paths.
    if (const auto code = ParameterEntry::dutyCycleAt(value))
        m_pDataModel->editSettings().dutyCycle(*code).apply();
    else
        logRecord(LL_Warning, "WARN", QStringLiteral("No duty cycle at index %1").arg(value), -1,
                  kClass, "doSetDutyCycle");
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltageType(int value)
{
    // The text has to be read from the dial while its list is still that of the voltage types.
    // value() returns a null string for an index outside the list instead of asserting.
    const QString text = jogDial()->valueList().value(value);
    m_pDataModel->editSettings()
            .voltageType(ParameterEntry::voltageTypeOfText(text, voltageTypeText), false)
            .apply();
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltageRampMode(int value)
{
    // The index is looked up again instead of being cast to the enum, so one outside the list is
    // logged and the stored ramp mode stays.
    if (const auto rampMode = ParameterEntry::rampModeAt(value))
        m_pDataModel->editSettings().rampMode(*rampMode).apply();
    else
        logRecord(LL_Warning, "WARN", QStringLiteral("No ramp mode at index %1").arg(value), -1,
                  kClass, "doSetVoltageRampMode");
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVLFCosSynthReal(int value)
{
    if (const auto type = ParameterEntry::cosRectTypeAt(value))
        m_pDataModel->editSettings().cosRectType(*type).apply();
    else
        logRecord(LL_Warning, "WARN", QStringLiteral("No cos-rect type at index %1").arg(value), -1,
                  kClass, "doSetVLFCosSynthReal");
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltageSteps(int value)
{
    m_pDataModel->editSettings().voltageSteps(unsigned(std::max(0, value))).apply();
    // While the set-up after a mode change is running, the check is left out; it runs only for
    // step counts changed outside that sequence.
    if (!m_flags.setupRunning)
        m_tanDeltaScreens->checkTanDeltaSettings();
    disconnectValueSelectedSignal();
}

void MainWindow::doSetNumberOfValues(int value)
{
    // Clamping comes before the cast, which would keep only the low byte: 300 is stored as 255,
    // not as 44.
    m_pDataModel->editSettings().valuesPerVoltageStep(uchar(std::clamp(value, 0, 255))).apply();
    disconnectValueSelectedSignal();
}

void MainWindow::voltageUpdate()
{
    // Starting a running timer begins its wait anew, so a knob in steady motion applies nothing.
    // It also sets the interval back to 1000 ms, by which voltageTimeout() recognises that the
    // knob has moved since the last applied value.
    m_voltageTimer.start(kVoltageTimerMs);
}

// Works in two stages, told apart by the interval the timer last ran with. With the defaults, a
// knob last moved at 0 ms has its voltage applied at 1000 ms and the editor closed at 11000 ms. A
// movement at 5000 ms returns to the first stage, with the next apply at 6000 ms and the close at
// 16000 ms.
void MainWindow::voltageTimeout()
{
    JogDial *dial = jogDial();
    // Only while the voltage editor that follows the knob is open.
    if (dial->mode() != JogDial::ValueChange)
        return;
    // doSetVoltage() expects the scaled number, so the dial's own value is multiplied first: 25 at
    // scale 100 is applied as 2500.
    const int value = dial->value() * dial->scale();
    if (m_voltageTimer.interval() != m_knobCloseMs) {
        // The knob rests: apply, keep the editor open a while.
        doSetVoltage(value, false);
        m_voltageTimer.start(m_knobCloseMs);
    } else {
        doSetVoltage(value, true);
        finishValueEntry();
    }
}

// ---- data-model slots -------------------------------------------------------------

void MainWindow::voltageChanged(long voltage)
{
    // Mode and voltage type both affect how the voltage is displayed, and they come from the
    // model, so it must already hold the new settings when this slot runs.
    const int mode = int(m_pDataModel->getOperatingMode());
    const eVoltageType type = m_pDataModel->settingsView()->getVoltageType();
    m_pVoltageLabel->setText(
            ParameterEntry::kiloVoltText(ParameterEntry::shownVoltage(mode, type, voltage)));
    showVoltageType(mode, type);
    updateVoltageBarRange();
    if (mode == OperatingModes::OM_TanDeltaStepTest)
        m_tanDeltaScreens->presentVoltageLevels();
}

void MainWindow::actVoltageChanged(long voltage)
{
    const int mode = int(m_pDataModel->getOperatingMode());
    const eVoltageType type = m_pDataModel->settingsView()->getVoltageType();
    // The actual voltage goes into the time field, which testTimeChanged() writes too; whichever
    // of the two runs last determines what is shown.
    m_pTimeLabel->setText(
            ParameterEntry::kiloVoltText(ParameterEntry::shownVoltage(mode, type, voltage)));
    // These bounds come from the actual voltage and replace those of updateVoltageBarRange(),
    // until that method sets them again.
    m_pResidVoltage->clear();
    const QPair<int, int> bar = ParameterEntry::actualVoltageBarRange(voltage);
    m_pResidVoltage->setMinReferenceVoltage(bar.first);
    m_pResidVoltage->setMaxReferenceVoltage(bar.second);
}

void MainWindow::testTimeChanged(stTestTime time)
{
    // The step test leaves the time field as it is, so a changed test time does not overwrite it.
    if (m_pDataModel->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest)
        return;
    m_pTimeLabel->setText(ParameterEntry::testTimeText(time.minutes));
}

void MainWindow::frequencyChanged(ulong frequency)
{
    const int mode = int(m_pDataModel->getOperatingMode());
    // One field serves both quantities. If the model has a duty cycle, that is shown under
    // parameter id 4 and the frequency passed in is ignored; otherwise the frequency is shown
    // under id 3.
    int parameterId = 3;
    QString text;
    if (m_pDataModel->hasDutyCycle()) {
        parameterId = 4;
        text = dutyCycleText(int(m_pDataModel->settingsView()->getDutyCycle()));
    } else {
        text = ParameterEntry::frequencyText(frequency,
                                             QCoreApplication::translate("TestParameters", "Auto"));
    }
    // This mode leaves the field empty, and returning here also keeps the parameter id set
    // earlier.
    if (mode == OperatingModes::OM_VlfCosRect) {
        m_pFrequencyLabel->clear();
        return;
    }
    m_pFrequencyLabel->setParameterId(parameterId);
    m_pFrequencyLabel->setText(text);
    if (mode == OperatingModes::OM_TanDeltaStepTest) {
        // In the step test the settings are checked again, and the stored criterion is passed on
        // once more although it has not changed itself, so that the evaluation is refreshed for
        // the new frequency.
        m_tanDeltaScreens->checkTanDeltaSettings();
        m_tanDeltaScreens->evaluationCriterionChanged(
                m_pDataModel->settingsView()->getEvaluationCriterion());
    }
}

void MainWindow::voltageRangeChanged(long range)
{
    // The bar is worked out from the model's polarity, voltage and limits, not from the range
    // passed in.
    updateVoltageBarRange();
    m_pRangeLabel->setText(ParameterEntry::voltageRangeText(range));
}

void MainWindow::valuesPerVoltageStepChanged(unsigned char count)
{
    m_pValuesPerLevelLabel->setText(QString::number(count));
}

void MainWindow::voltageStepsChanged(unsigned char count)
{
    m_pLevelsLabel->setText(QString::number(count));
    // The criterion is announced again with its stored value, because the step count it is shown
    // with has changed.
    if (m_pDataModel->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest)
        m_tanDeltaScreens->evaluationCriterionChanged(
                m_pDataModel->settingsView()->getEvaluationCriterion());
}

void MainWindow::voltagePolarityChanged(eVoltagePolarity polarity)
{
    // The title and the bar read the polarity from the model, while only the menu toggle uses the
    // argument. The model must therefore be updated before this slot is called, or they would show
    // different polarities.
    updateModeTitle();
    updateVoltageBarRange();
    updateVoltagePolarity(polarity);
}

ISegment *MainWindow::findPageSegment(const QString &subMenu, int function) const
{
    const OperatingModes *modes = m_pDataModel->settingsView()->getOperatingModes();
    const int mode = int(m_pDataModel->getOperatingMode());
    const auto pre = modes->getFunctions(mode, OperatingModes::Pre);
    SegmentArray *menu =
            jogDial()->findMenu(modes->getFullPath(mode) + QStringLiteral("Pre/") + subMenu);
    if (!menu || !pre)
        return nullptr;
    const QString name = OpModeFunctions::getFunctionName(function);
    // The function's position is where the search starts, not a fixed slot: the entry may sit
    // further back, but one in front of it is not found. A negative position starts the search at
    // slot 0.
    for (int i = std::max(0, pre->getPosition(function)); i < int(menu->slotCount()); ++i) {
        const SegmentPtr &segment = menu->segment(i);
        // The first entry with the name decides. If it is hidden, the result is null and no later
        // slot is tried, so callers do not change the state of an entry the operator cannot see.
        if (segment && segment->text() == name)
            return menu->isSegmentVisible(i) ? segment.data() : nullptr;
    }
    return nullptr;
}

void MainWindow::updateVoltagePolarity(eVoltagePolarity polarity)
{
    if (ISegment *segment = findPageSegment(QString(), OpModeFunctions::Polarity))
        segment->setState(ParameterEntry::polarityToggleState(polarity));
}

void MainWindow::burnCurrentLimiterChanged(bool on)
{
    const auto pre = m_pDataModel->settingsView()->getOperatingModes()->getFunctions(
            int(m_pDataModel->getOperatingMode()), OperatingModes::Pre);
    // Leaving early also protects the levels field, which voltageStepsChanged() fills with the
    // step count; without burn mode, clearing it below would wipe that number.
    if (!pre || !pre->isEnabled(OpModeFunctions::BurnMode))
        return;
    ISegment *segment = findPageSegment(
            OpModeFunctions::getFunctionName(OpModeFunctions::TestParameters) + QLatin1Char('/'),
            OpModeFunctions::BurnMode);
    if (!segment)
        return;
    segment->setState(ParameterEntry::burnModeToggleState(on));
    if (on)
        m_pLevelsLabel->setText(QCoreApplication::translate("Dialog", "On"));
    else
        m_pLevelsLabel->clear();
}

void MainWindow::breakdownDetected(long voltage)
{
    // Under remote control the value column is not touched. Otherwise the breakdown voltage is
    // shown only if the decay mode is forced.
    if (isRemoteControlled())
        return;
    if (m_pDataModel->isOperatingModeForced(OperatingModes::OM_Decay))
        m_pValuesLabel->setNominalVoltage(voltage, false);
}

void MainWindow::showVoltageType(int mode, eVoltageType type)
{
    // Keep matters because the same field shows the voltage range written by
    // voltageRangeChanged(); clearing it for such a mode would lose that text.
    switch (ParameterEntry::rangeFieldContent(mode)) {
    case ParameterEntry::RangeField::Keep:
        break;
    case ParameterEntry::RangeField::VoltageType:
        m_pRangeLabel->setText(voltageTypeText(ParameterEntry::shownVoltageType(type)));
        break;
    case ParameterEntry::RangeField::Clear:
        m_pRangeLabel->clear();
        break;
    }
}

void MainWindow::updateModeTitle()
{
    const int mode = int(m_pDataModel->getOperatingMode());
    QString title = QCoreApplication::translate(
            "TestModes", OperatingModes::getModeName(mode).toUtf8().constData());
    const auto pre = m_pDataModel->settingsView()->getOperatingModes()->getFunctions(
            mode, OperatingModes::Pre);
    // The suffix appears only where the mode's Pre page offers a polarity. A mode without a Pre
    // page has no function set, hence the null test first.
    if (pre && pre->isEnabled(OpModeFunctions::Polarity))
        title += ParameterEntry::polaritySuffix(m_pDataModel->settingsView()->getVoltagePolarity());
    m_pModeLabel->setTopText(QString());
    m_pModeLabel->setBottomText(title);
}

void MainWindow::updateVoltageBarRange()
{
    const auto bar = ParameterEntry::voltageBarRange(
            int(m_pDataModel->getOperatingMode()),
            m_pDataModel->settingsView()->getVoltagePolarity(),
            m_pDataModel->settingsView()->getVoltage(), m_pDataModel->getVoltageLimits().second);
    // Without a range for this mode and voltage, the bar keeps the bounds it had.
    if (!bar)
        return;
    m_pResidVoltage->setMinReferenceVoltage(bar->first);
    m_pResidVoltage->setMaxReferenceVoltage(bar->second);
}
