// Loading the defaults of an operating mode and remembering the last mode.

#include "TestSettings.h"

#include "IDisplaySettingsStore.h"
#include "IPhaseSelect.h"
#include "ITestSettingsContext.h"
#include "Logging.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"
#include "NumberHelpers.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Negated it serves as the default lower bound; that negation cannot overflow, while negating the
// smallest qint64 would.
constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

// Every record carries updateDefaultValues as its function name, including those that come from
// loadDefaults.
void logDefaults(LogLevel level, const char *levelName, const QString &text)
{
    logRecord(level, levelName, text, -1, "TestSettings", "updateDefaultValues");
}

// Reads the stored defaults of one mode. A value that is missing gives the
// "empty" fallback silently; one that is not a number, or lies outside what
// the device can run, gives the "bad" fallback (or is clamped) with one
// warning, so a damaged database never makes a test endless or exceed the
// unit.
class DefaultReader
{
public:
    // The store is used without a null check, so a reader may only be built once the store is
    // known to exist.
    DefaultReader(IDisplaySettingsStore *store, const QString &category)
        : m_store(store)
        , m_category(category)
    { }

    // Clamp keeps the nearest bound of a number that lies outside; Replace drops the number for
    // the "bad" fallback.
    enum OutOfRange { Replace, Clamp };

    // With bounds 0..60 and Clamp, "75" gives 60 and "-5" gives 0, while "abc" gives whenBad.
    // Digits too large for a qint64 fail to parse and also end in whenBad, even with Clamp. The
    // fallbacks themselves are not checked against the bounds.
    qint64 number(const QString &key, qint64 whenEmpty, qint64 whenBad, qint64 lo = -kNoLimit,
                  qint64 hi = kNoLimit, OutOfRange outOfRange = Replace) const
    {
        const QString text = m_store->getDefaultValue(m_category, key).trimmed();
        if (text.isEmpty())
            return whenEmpty;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok)
            return reject(key, text, whenBad);
        if (value < lo || value > hi) {
            // std::clamp requires lo not to exceed hi, so callers must pass ordered bounds.
            if (outOfRange == Clamp)
                return reject(key, text, std::clamp(value, lo, hi));
            return reject(key, text, whenBad);
        }
        return value;
    }

    // For codes whose valid values may have gaps: there is no meaningful nearest value, so a
    // rejected number is replaced and not clamped. The predicate sees parsed numbers only.
    template<class Valid>
    qint64 choice(const QString &key, qint64 whenEmpty, qint64 whenBad, Valid valid) const
    {
        const QString text = m_store->getDefaultValue(m_category, key).trimmed();
        if (text.isEmpty())
            return whenEmpty;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok || !valid(value))
            return reject(key, text, whenBad);
        return value;
    }

    // Neither trimmed nor checked; the caller has to do both and report a bad value through
    // reject.
    QString text(const QString &key) const { return m_store->getDefaultValue(m_category, key); }

    // Hands the replacement back so that a caller can warn and return in one statement.
    qint64 reject(const QString &key, const QString &text, qint64 used) const
    {
        logDefaults(LL_Warning, "WARN",
                    QStringLiteral("Stored default %1/%2 \"%3\" not usable, taking %4")
                            .arg(m_category, key, text)
                            .arg(used));
        return used;
    }

private:
    IDisplaySettingsStore *m_store;
    QString m_category;
};

// The codes have gaps: 3 and 5 to 7 are refused although they lie between valid ones, so a plain
// range check would not do before the cast to the enum.
bool isValidVoltageType(qint64 type)
{
    return type == 0 || type == 1 || type == 2 || type == 4 || type == 8;
}

} // namespace

void TestSettings::onOperatingModeChanged(OperatingModes::eOperatingMode mode)
{
    const QString name = m_pModes->getName(mode);
    // "No mode" is never a choice of the operator: the device falls back to it
    // when the chosen mode goes away (a test boost comes or goes). Storing it
    // would lose the mode that is restored once the test boost is gone.
    if (mode != OperatingModes::OM_NoMode &&
        !m_pStore->setDefaultValue(QStringLiteral("General"), QStringLiteral("LastOpMode"),
                                   QStringLiteral("%1|%2").arg(int(mode)).arg(name))) {
        // A failed save is not fatal: the mode change goes on and only the remembered mode is out
        // of date.
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Unable to save current operating mode as default value!"), -1,
                  "TestSettings", "onOperatingModeChanged");
    }
    // Sent before the defaults are loaded, so a directly connected receiver still reads the
    // previous mode's values here. It is also sent for a mode the unit does not support.
    emit operatingModeChanged(mode);

    const bool supported = getHVIdentification().supportsMode(mode);
    if (mode != OperatingModes::OM_NoMode && !supported)
        return;
    QString text;
    if (mode == OperatingModes::OM_NoMode) {
        text = QStringLiteral("Leaving all operating modes");
    } else {
        // Runs from the event loop after this slot and the directly connected receivers have
        // returned. The load looks up the current mode itself, so a further change before then
        // makes it load the newer mode. With this object as context, the call is dropped if the
        // object is destroyed first.
        QTimer::singleShot(0, this, &TestSettings::updateDefaultValues);
        LoggingCtrl *ctrl = getLoggingCtrl();
        const QString translated =
                ctrl ? ctrl->translate(QStringLiteral("TestModes"), name, QString()) : name;
        text = QStringLiteral("Entering operating mode: %1").arg(translated);
    }
    logRecord(LL_Info, "INF", text, -1, "TestSettings", "onOperatingModeChanged");
}

void TestSettings::updateDefaultValues()
{
    // Under remote control the stored defaults must not overwrite the parameters in use.
    if (isRemote())
        return;
    const int mode = currentMode();
    const std::shared_ptr<OpModeFunctions> functions = m_pModes->getFunctions(mode, 0);
    // Both conditions are logged before the common return, so one missing object does not hide the
    // other.
    if (!m_pStore)
        logDefaults(LL_Warning, "WARN", QStringLiteral("database is NULL!"));
    if (!functions)
        logDefaults(LL_Warning, "WARN", QStringLiteral("opModeFuncs is NULL!"));
    if (!m_pStore || !functions)
        return;

    const DefaultReader read(m_pStore, m_pModes->getName(mode));
    auto enabled = [&functions](int function) { return functions->isEnabled(function); };
    // Fallbacks come from this copy, taken before the setters below run. A mode with no stored
    // ramp mode, for example, keeps the one used so far.
    const Values before = snapshot();

    // Phases: only bits of phases the selection knows, never negative.
    if (mode == OperatingModes::OM_SheathPinpointing) {
        setPhases(7);
    } else {
        // One unknown bit discards the whole number and gives 7; the unknown bit is not just
        // masked away. 0 passes as valid.
        setPhases(int(read.choice(QStringLiteral("Phases"), 7, 7, [](qint64 v) {
            return v >= 0 && (v & ~qint64(IPhaseSelect::ValidPhasesWithCoil3)) == 0;
        })));
    }

    const bool limiter = read.number(QStringLiteral("BurnCurrentLimiter"), 0, 0) != 0;
    // When the setter answers false, the signal is emitted here, so listeners learn the loaded
    // setting in that case too.
    if (!setBurnCurrentLimiter(limiter))
        emit burnCurrentLimiterChanged(limiter);

    if (enabled(OpModeFunctions::Ramp)) {
        const int current = int(before.rampMode);
        setRampMode(static_cast<eVoltageRampMode>(
                read.choice(QStringLiteral("RampMode"), current, current,
                            [](qint64 v) { return v >= 0 && v <= 2; })));
    }

    // Starts from the previous type, which stays in force if the switch below has no case for the
    // mode.
    eVoltageType type = before.voltageType;
    unsigned int factor = 10;
    if (enabled(OpModeFunctions::VoltageType)) {
        const qint64 peak = int(eVoltageType::PEAK);
        type = static_cast<eVoltageType>(
                read.choice(QStringLiteral("VoltageType"), peak, peak, isValidVoltageType));
        // The factor multiplies the set voltage, so it is kept at 1 or more: a stored "0" becomes
        // 1, whereas text that is no number becomes 10.
        if (type == eVoltageType::FACTOR)
            factor = unsigned(read.number(QStringLiteral("VoltageFactor"), 10, 10, 1, UINT_MAX,
                                          DefaultReader::Clamp));
    } else {
        // Modes without a selectable type have a fixed one. Those fixed to FACTOR use the initial
        // factor of 10, as no stored factor is read for them.
        switch (mode) {
        case OperatingModes::OM_VlfRect:
            type = eVoltageType::PEAK;
            break;
        case OperatingModes::OM_DC:
        case OperatingModes::OM_DAC:
        case OperatingModes::OM_SheathTest:
        case OperatingModes::OM_Decay:
        case OperatingModes::OM_SheathPinpointing:
            type = eVoltageType::PEAKRMS;
            break;
        case OperatingModes::OM_VlfWavor:
        case OperatingModes::OM_TanDeltaStepTest:
            type = eVoltageType::RMS;
            break;
        case OperatingModes::OM_InsulationTest:
        case OperatingModes::OM_Burning:
        case OperatingModes::OM_PowerBurning:
            type = eVoltageType::FACTOR;
            break;
        default:
            logDefaults(LL_Debug, "DBG",
                        QStringLiteral("Unable to select a proper voltage type for current "
                                       "operating mode selection."));
            break;
        }
    }
    // Passed with noSave set. The type must be in place before the voltage is read, because
    // getVoltage, the fallback below, computes its answer according to the type.
    setVoltageType(type, true);

    if (enabled(OpModeFunctions::Voltage)) {
        // The bounds are those of int because the value is narrowed to int for peakToRms: a stored
        // 3000000000 becomes 2147483647 and does not wrap.
        qint64 v = read.number(QStringLiteral("Voltage"), getVoltage(), 0, INT_MIN, INT_MAX,
                               DefaultReader::Clamp);
        if (type == eVoltageType::FACTOR || type == eVoltageType::RMS)
            v = peakToRms(mode, int(v));
        setVoltage(static_cast<long>(v));
    }
    if (type == eVoltageType::FACTOR)
        setVoltageFactor(factor);

    if (enabled(OpModeFunctions::Polarity)) {
        const int current = int(before.polarity);
        setVoltagePolarity(static_cast<eVoltagePolarity>(
                read.choice(QStringLiteral("Polarity"), current, current,
                            [](qint64 v) { return v == 0 || v == 1; })));
    }

    // The tan-delta step test is left out because loadDefaults sets its frequency.
    if (mode != OperatingModes::OM_TanDeltaStepTest &&
        (enabled(OpModeFunctions::Frequency) || enabled(OpModeFunctions::DutyCycle))) {
        const qint64 fallback =
                enabled(OpModeFunctions::DutyCycle) ? 250 : qint64(before.frequency);
        // Above the highest frequency the setter limits it with its own log line.
        setFrequencyToTest(static_cast<unsigned long>(
                read.number(QStringLiteral("Frequency"), fallback, fallback, 0, UINT_MAX)));
    }

    if (enabled(OpModeFunctions::TestTime)) {
        if (mode == OperatingModes::OM_SheathPinpointing) {
            // 0 means no time limit; a stored time is not consulted in this mode.
            setTestTime(0);
        } else {
            // No stored time may run longer than the HV unit allows.
            const qint64 maxMinutes = before.identification.maxTestTime;
            setTestTime(quint16(read.number(QStringLiteral("TestTime"), before.testTime.minutes, 0,
                                            0, maxMinutes, DefaultReader::Clamp)));
        }
        // The seconds have no stored default here; the value held is passed through its setter
        // again after the minutes.
        setTestTimeSeconds(getTestTimeSeconds());
    }

    if (enabled(OpModeFunctions::VoltageRange)) {
        // The range is the highest voltage of the ramp modes: never above
        // what the unit can give in this mode.
        const qint64 maxRange = getModeMaxVoltage(mode);
        setVoltageRange(static_cast<long>(read.number(QStringLiteral("VoltageRange"),
                                                      before.voltageRange, before.voltageRange, 0,
                                                      maxRange, DefaultReader::Clamp)));
    }

    // Must follow the general frequency block: this mode runs at a fixed 100 mHz, which replaces
    // whatever was loaded there.
    if (mode == OperatingModes::OM_VlfCosRect) {
        setVLFCosRectType(
                before.identification.hasFeature(stHVIdentification::FeatureCosRectType2) ? 2 : 1);
        setFrequencyToTest(100);
    }

    // Comes last because it replaces the test time and voltage set above with the step test's own.
    if (mode == OperatingModes::OM_TanDeltaStepTest)
        loadDefaults(m_pStore, mode);
}

// The step test's own defaults (mode 22).
void TestSettings::loadDefaults(IDisplaySettingsStore *store, int mode)
{
    const DefaultReader read(store, m_pModes->getName(mode));
    const Values before = snapshot();

    // A step test is bounded by its levels and the values per level, so the time limit is switched
    // off with 0.
    setFrequencyToTest(0);
    setTestTime(0);

    const QString text = read.text(QStringLiteral("VoltageFactorList")).trimmed();
    QVector<quint16> factors = decodeFactorList(text);
    // Normalised factors start at 25, so a 0 can only come from damaged text. One such entry
    // discards the whole list.
    if (factors.contains(0)) {
        // The 0 only fills the log text; the list actually used is chosen below.
        read.reject(QStringLiteral("VoltageFactorList"), text, 0);
        factors.clear();
    }
    if (factors.isEmpty())
        factors = defaultFactorList();
    // Has to precede the voltage, since the limits below are computed from the factors in the
    // snapshot.
    setVoltageFactorList(factors);

    // The stored voltage is taken as it is, but never beyond what the present
    // unit gives with the stored levels.
    {
        const qint64 stored =
                read.number(QStringLiteral("Voltage"), getVoltage(), 0, INT_MIN, INT_MAX);
        const qint64 levels = read.number(QStringLiteral("NumberOfLevels"), before.levels, 0, 0,
                                          255, DefaultReader::Clamp);
        // The limits are worked out on a copy holding the level count about to be set, cut to the
        // number of factors: 10 stored levels with 4 factors count as 4.
        Values probe = snapshot();
        probe.levels = static_cast<unsigned char>(std::min<qint64>(levels, probe.factors.size()));
        const QPair<qint64, qint64> limits = modeLimits(probe, mode, testBoostLimits());
        // With limits of 1000000..20000000 mV, a stored 30000000 becomes 20000000. The lower limit
        // is applied last, so it wins should the two ever cross.
        const qint64 clamped = std::max(std::min(stored, limits.second), limits.first);
        if (clamped != stored) {
            logDefaults(LL_Warning, "WARN",
                        QStringLiteral("Stored voltage %1 mV outside %2..%3 mV of this unit, "
                                       "taking %4 mV")
                                .arg(stored)
                                .arg(limits.first)
                                .arg(limits.second)
                                .arg(clamped));
        }
        // Locked only for the write, after the limits and the log call, because other objects must
        // not be called with the lock held. Writing the field directly means this step neither
        // emits voltageChanged nor stores a default.
        QMutexLocker lock(&m_mutex);
        m_v.voltage = clamped;
    }

    // Same key, fallbacks and bounds as for the probe above; they must stay alike, or the voltage
    // would be limited for a different number of levels.
    setVoltageSteps(unsigned(read.number(QStringLiteral("NumberOfLevels"), before.levels, 0, 0, 255,
                                         DefaultReader::Clamp)));
    // A level with no values would never end: at least one value per level.
    setValuesPerVoltageStep(static_cast<unsigned char>(read.number(QStringLiteral("ValuesPerLevel"),
                                                                   before.valuesPerLevel,
                                                                   before.valuesPerLevel, 1, 255)));
    setTanDeltaStateword(int(read.number(QStringLiteral("PhasesUsed"), 16, 0, 0, 255)));
    // A missing entry gives 2 and an unusable one 0. The check runs before the cast, so an unknown
    // stored number never becomes an enum value.
    setEvaluationCriterion(static_cast<TanDelta::evaluation::eEvalCriterions>(read.choice(
            QStringLiteral("EvaluationCriterion"), 2, 0, TanDelta::evaluation::isValidCriterion)));
    setInsulationType(static_cast<TanDelta::evaluation::eInsulationType>(read.choice(
            QStringLiteral("InsulationType"), 2, 0, TanDelta::evaluation::isValidInsulationType)));
}
