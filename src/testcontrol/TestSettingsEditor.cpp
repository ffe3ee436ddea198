/*
 * Gathers changes to the test settings as a list of steps and writes them in one call, or refuses
 * the whole list. The chained setters turn their argument into a Step and queue it in m_steps; the
 * settings stay untouched meanwhile. apply() then goes over the queue twice: refusal() judges the
 * steps first, against a voltage type carried along from step to step, and applyStep() calls the
 * settings once that pass has found nothing. A new kind of step needs a setter, a case in
 * applyStep() and, if it can be refused and logged, cases in refusal() and logRefusal().
 */
#include "TestSettingsEditor.h"

#include "Logging.h"
#include "LoggingData.h"
#include "TestSettings.h"

#include <QtGlobal>

namespace {

// The numbers are the enumerators of eVoltageType. The enum is backed by int, so a cast number
// such as 3 can arrive here and is refused; a new enumerator has to be added to this list as well.
bool isKnownVoltageType(qint64 type)
{
    return type == 0 || type == 1 || type == 2 || type == 4 || type == 8;
}

// dutyCycle() queues whatever number it is given, so this list decides what reaches
// setDutyCycle(): 333 passes, 300 refuses the change.
bool isDutyCycleCode(qint64 code)
{
    return code == 200 || code == 250 || code == 333 || code == 500 || code == 667;
}

// A refused step is logged where the settings always logged it: the same
// line, level, class and method.
void logRefusal(const TestSettingsEditor::Step &step, const QString &reason)
{
    using Kind = TestSettingsEditor::Kind;
    switch (step.kind) {
    case Kind::VoltageType:
        logRecord(LL_Warning, "WARN", reason, -1, "TestSettings", "setVoltageType");
        break;
    case Kind::EvaluationCriterion:
        logRecord(LL_Warning, "WARN", reason, -1, "TestSettings", "setEvaluationCriterion");
        break;
    case Kind::InsulationType:
        logRecord(LL_Warning, "WARN", reason, -1, "TestSettings", "setInsulationType");
        break;
    case Kind::DutyCycle:
        // The text is passed as the argument of "%s", so a percent sign in it would not be read as
        // a format directive.
        qWarning("%s", qPrintable(reason));
        break;
    default:
        // A factor outside the FACTOR type was always dropped without a word;
        // the caller has the reason.
        break;
    }
}

} // namespace

// Reads nothing from the settings yet. The voltage type that the check starts from is fetched in
// apply(), so what happens to the settings in between counts.
TestSettingsEditor::TestSettingsEditor(TestSettings &settings)
    : m_pSettings(&settings)
{ }

// Queue order is both the order of checking and the order of applying. The editor is returned so
// that calls can be chained.
TestSettingsEditor &TestSettingsEditor::add(Step step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

TestSettingsEditor &TestSettingsEditor::add(Kind kind, qint64 value)
{
    // The other fields keep their defaults, noSave false and factors empty; a kind that needs them
    // fills its own Step.
    Step step;
    step.kind = kind;
    step.value = value;
    return add(step);
}

TestSettingsEditor &TestSettingsEditor::voltageType(eVoltageType type, bool noSave)
{
    // Filled by hand because add(kind, value) has no parameter for noSave.
    Step step;
    step.kind = Kind::VoltageType;
    step.value = qint64(type);
    step.noSave = noSave;
    return add(step);
}
TestSettingsEditor &TestSettingsEditor::voltage(long millivolts)
{
    return add(Kind::Voltage, qint64(millivolts));
}
TestSettingsEditor &TestSettingsEditor::voltageFactor(unsigned int tenths)
{
    return add(Kind::VoltageFactor, qint64(tenths));
}
TestSettingsEditor &TestSettingsEditor::voltageRange(long millivolts)
{
    return add(Kind::VoltageRange, qint64(millivolts));
}
TestSettingsEditor &TestSettingsEditor::rampMode(eVoltageRampMode mode)
{
    return add(Kind::RampMode, qint64(mode));
}
TestSettingsEditor &TestSettingsEditor::testTime(quint16 minutes)
{
    return add(Kind::TestTime, qint64(minutes));
}
TestSettingsEditor &TestSettingsEditor::frequency(unsigned long millihertz)
{
    return add(Kind::Frequency, qint64(millihertz));
}
TestSettingsEditor &TestSettingsEditor::dutyCycle(unsigned long code)
{
    return add(Kind::DutyCycle, qint64(code));
}
TestSettingsEditor &TestSettingsEditor::polarity(eVoltagePolarity polarity)
{
    return add(Kind::Polarity, qint64(polarity));
}
TestSettingsEditor &TestSettingsEditor::phases(int phases)
{
    return add(Kind::Phases, qint64(phases));
}
TestSettingsEditor &TestSettingsEditor::burnCurrentLimiter(bool on)
{
    // The flag travels as 1 or 0 and becomes a bool again in applyStep().
    return add(Kind::BurnCurrentLimiter, on ? 1 : 0);
}
TestSettingsEditor &TestSettingsEditor::cosRectType(int type)
{
    return add(Kind::CosRectType, qint64(type));
}
TestSettingsEditor &TestSettingsEditor::hvUnitControlFlag(int flag)
{
    return add(Kind::HVUnitControlFlag, qint64(flag));
}
TestSettingsEditor &TestSettingsEditor::voltageSteps(unsigned int count)
{
    return add(Kind::VoltageSteps, qint64(count));
}
TestSettingsEditor &TestSettingsEditor::valuesPerVoltageStep(unsigned char count)
{
    return add(Kind::ValuesPerVoltageStep, qint64(count));
}
TestSettingsEditor &TestSettingsEditor::voltageFactorList(const QVector<quint16> &factors)
{
    Step step;
    // The list travels in factors while value stays 0. The step has its own copy, so the caller
    // may change its vector before apply().
    step.kind = Kind::VoltageFactorList;
    step.factors = factors;
    return add(step);
}
TestSettingsEditor &TestSettingsEditor::evaluationCriterion(
        TanDelta::evaluation::eEvalCriterions criterion)
{
    return add(Kind::EvaluationCriterion, qint64(criterion));
}
TestSettingsEditor &TestSettingsEditor::insulationType(TanDelta::evaluation::eInsulationType type)
{
    return add(Kind::InsulationType, qint64(type));
}

// Depends on its two arguments alone and neither logs nor writes, so it can be asked without
// starting a change. A kind without a case here is accepted with any value.
QString TestSettingsEditor::refusal(const Step &step, eVoltageType typeBefore)
{
    switch (step.kind) {
    case Kind::VoltageType:
        if (!isKnownVoltageType(step.value))
            return QStringLiteral("Voltage type %1 unknown, ignored").arg(step.value);
        break;
    case Kind::VoltageFactor:
        // With the settings at PEAK, voltageType(FACTOR) followed by voltageFactor(17) passes,
        // because typeBefore is FACTOR by then. The other way round the factor meets PEAK and both
        // steps are refused.
        if (typeBefore != eVoltageType::FACTOR)
            return QStringLiteral("Voltage factor %1 needs the voltage type FACTOR, ignored")
                    .arg(step.value);
        break;
    case Kind::DutyCycle:
        if (!isDutyCycleCode(step.value))
            return QStringLiteral("Duty Cycle %1 currently not supported!").arg(step.value);
        break;
    case Kind::EvaluationCriterion:
        if (!TanDelta::evaluation::isValidCriterion(step.value))
            return QStringLiteral("Evaluation criterion %1 unknown, ignored").arg(step.value);
        break;
    case Kind::InsulationType:
        if (!TanDelta::evaluation::isValidInsulationType(step.value))
            return QStringLiteral("Insulation type %1 unknown, ignored").arg(step.value);
        break;
    default:
        // The settings take every other value, clamped where it has limits.
        break;
    }
    // The empty text is the sign of acceptance that apply() tests for, so a refusal must carry a
    // non-empty reason.
    return QString();
}

TestSettingsEditor::Result TestSettingsEditor::apply()
{
    // The queue is emptied before any setter runs. A second apply() without new steps finds
    // nothing to refuse and reports applied.
    const std::vector<Step> steps = std::move(m_steps);
    m_steps.clear();

    eVoltageType type = m_pSettings->getVoltageType();
    for (const Step &step : steps) {
        const QString reason = refusal(step, type);
        // The first refused step ends the check, so one reason is logged and returned and the
        // later steps are not looked at.
        if (!reason.isEmpty()) {
            logRefusal(step, reason);
            return {false, reason};
        }
        // Later factor steps are judged by this type. A noSave step moves it too.
        if (step.kind == Kind::VoltageType)
            type = eVoltageType(step.value);
    }
    // A loop of its own, because a setter called during the check could not be taken back if a
    // later step were refused.
    for (const Step &step : steps)
        applyStep(step);
    return {true, QString()};
}

// Expects a step that has passed refusal() and does not check again. Each case casts the common
// qint64 back to the type its setter takes, so the cast has to match the parameter of the public
// method that queued the step.
void TestSettingsEditor::applyStep(const Step &step)
{
    TestSettings &s = *m_pSettings;
    switch (step.kind) {
    case Kind::VoltageType:
        s.setVoltageType(eVoltageType(step.value), step.noSave);
        break;
    case Kind::Voltage:
        s.setVoltage(long(step.value));
        break;
    case Kind::VoltageFactor:
        s.setVoltageFactor(unsigned(step.value));
        break;
    case Kind::VoltageRange:
        s.setVoltageRange(long(step.value));
        break;
    case Kind::RampMode:
        s.setRampMode(eVoltageRampMode(step.value));
        break;
    case Kind::TestTime:
        // The selected time is whole minutes.
        s.setTestTimeSeconds(0);
        s.setTestTime(quint16(step.value));
        break;
    case Kind::Frequency:
        s.setFrequencyToTest((unsigned long)(step.value));
        break;
    case Kind::DutyCycle:
        s.setDutyCycle((unsigned long)(step.value));
        break;
    case Kind::Polarity:
        s.setVoltagePolarity(eVoltagePolarity(step.value));
        break;
    // The comparison is made when the step runs, not when it was queued, so it sees what the steps
    // before it did.
    case Kind::Phases:
        // Nothing is stored (no default written, the selection not handed on)
        // for the phases already selected.
        if (int(step.value) != s.getPhases())
            s.setPhases(int(step.value));
        break;
    case Kind::BurnCurrentLimiter:
        s.setBurnCurrentLimiter(step.value != 0);
        break;
    case Kind::CosRectType:
        s.setVLFCosRectType(int(step.value));
        break;
    case Kind::HVUnitControlFlag:
        s.setHVUnitControlFlag(int(step.value));
        break;
    case Kind::VoltageSteps:
        s.setVoltageSteps(unsigned(step.value));
        break;
    case Kind::ValuesPerVoltageStep:
        s.setValuesPerVoltageStep((unsigned char)(step.value));
        break;
    case Kind::VoltageFactorList:
        s.setVoltageFactorList(step.factors);
        break;
    case Kind::EvaluationCriterion:
        // The cast relies on isValidCriterion() having accepted the number in refusal(); the
        // insulation type below relies on its own check in the same way.
        s.setEvaluationCriterion(TanDelta::evaluation::eEvalCriterions(step.value));
        break;
    case Kind::InsulationType:
        s.setInsulationType(TanDelta::evaluation::eInsulationType(step.value));
        break;
    }
}
