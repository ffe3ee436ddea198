/*
 * Holds the settings of a test in one block of values, m_v, behind a mutex, and derives voltages
 * and limits from them. Setters that bound their input do so before storing; most then release the
 * lock, save the value as a default of the current mode and emit a signal. The static computations
 * take a copy of the values and need no lock. The operating mode lives in OperatingModes, and its
 * limits depend on the identified unit, the test boost and the level factors. Changing the range,
 * the ramp or the number of levels therefore sets the voltage again, and a new unit or test boost
 * evaluates anew which modes are visible.
 */
#include "TestSettings.h"

#include "FrameSettingsStore.h"
#include "ITestSettingsContext.h"
#include "Logging.h"
#include "LoggingData.h"
#include "NumberHelpers.h"
#include "PeriodicValues.h"

#include <QMutexLocker>

#include <algorithm>
#include <limits>

namespace {

// The codes setDutyCycle accepts. They are kept in the frequency field, so a duty cycle and a
// frequency cannot both be set.
const int kDutyCycles[] = {200, 250, 333, 500, 667};

// Stops at the ends of int instead of wrapping: 3000000000 becomes 2147483647, not a negative
// voltage.
int clampToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

bool isTestBoostMode(int mode)
{
    return mode == OperatingModes::OM_VlfCosRect || mode == OperatingModes::OM_DAC;
}

// Modes whose voltage is bounded by the selected range instead of the mode's own maximum.
// voltageLimits and getMaxTestVoltage both rely on this list.
bool isRangeMode(int mode)
{
    return mode == OperatingModes::OM_DAC || mode == OperatingModes::OM_SheathTest ||
           mode == OperatingModes::OM_Decay || mode == OperatingModes::OM_SheathPinpointing;
}

// Accepts 0 and the single bits up to 8; a combination such as 3 is refused.
bool isValidVoltageType(int type)
{
    return type == 0 || type == 1 || type == 2 || type == 4 || type == 8;
}

// Stands in for the data model where none is given (tests of the settings
// alone): never remote, nothing forced, a test-boost mode is available
// exactly when a test boost is present.
class PlainContext : public ITestSettingsContext
{
public:
    bool isRemoteControlled() const override { return false; }
    bool isOperatingModeForced(int) override { return false; }
    bool isOperatingModeAvailable(int mode, bool present) override
    {
        // Works in both directions: with a test boost present, the modes that are not test-boost
        // modes become unavailable.
        return isTestBoostMode(mode) == present;
    }
    bool getDevelCosRectType() override { return false; }
    QPair<int, int> testBoostVoltageLimits() const override { return {3000000, 40000000}; }
    void selectPhases(int) override { }
};

// One object without state serves all settings that were given no context. As a function static it
// is created on first use and lasts until the program ends.
PlainContext &plainContext()
{
    static PlainContext context;
    return context;
}

// One row of the function table applied after the visibility of the modes.
struct FunctionRow
{
    int mode;
    int page;
    int function;
    bool enabled;
};

// Applied from top to bottom by TestBoostDetected, and only to modes visible at that moment. The
// first row switches Ramp off on page 0 of mode 18; the BurnMode rows also need the unit's burn
// feature.
const FunctionRow kFunctionRows[] = {
        {18, 0, OpModeFunctions::Ramp, false},       {18, 0, OpModeFunctions::Power, false},
        {18, 0, OpModeFunctions::MaxCurrent, false}, {20, 0, OpModeFunctions::Ramp, true},
        {44, 0, OpModeFunctions::Ramp, true},        {18, 0, OpModeFunctions::BurnMode, true},
        {21, 0, OpModeFunctions::BurnMode, true},    {16, 0, OpModeFunctions::BurnMode, true},
        {17, 0, OpModeFunctions::BurnMode, true},    {32, 0, OpModeFunctions::VoltageRange, true},
        {32, 0, OpModeFunctions::Voltage, true},     {32, 1, OpModeFunctions::Voltage, true},
};

} // namespace

// A null argument selects the shared default. With the shared OperatingModes, constructing this
// object resets the mode for its other users as well.
TestSettings::TestSettings(ITestSettingsContext *context, IDisplaySettingsStore *store,
                           OperatingModes *modes, QObject *parent)
    : QObject(parent)
    , m_pContext(context ? context : &plainContext())
    , m_pStore(store ? store : databaseSettingsStore())
    , m_pModes(modes ? modes : OperatingModes::instance())
{
    // Until a unit is identified, getFrequencyLimits answers 0 to 0 in the modes that take their
    // limits from the unit.
    m_v.identification.minFrequency = 0;
    m_v.identification.maxFrequency = 0;
    m_pModes->changeOperatingMode(OperatingModes::OM_NoMode);
    // Connected after the reset above, so that the reset does not call the slot while the object
    // is still being built.
    connect(m_pModes, &OperatingModes::operatingModeChanged, this,
            &TestSettings::onOperatingModeChanged);
}

TestSettings::~TestSettings() = default;

// One copy under one lock, so values that belong together, such as the voltage and its factor,
// come from the same moment. Reading them with separate getters gives no such guarantee.
TestSettings::Values TestSettings::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_v;
}

OperatingModes::eOperatingMode TestSettings::getOperatingMode() const
{
    return m_pModes->getOperatingModeRef();
}

int TestSettings::currentMode() const
{
    return m_pModes->getOperatingModeRef();
}

// OM_Current is a placeholder for the mode now selected; other modes pass through, so limits can
// be asked for a mode before it is entered.
int TestSettings::resolveMode(int mode) const
{
    return mode == OperatingModes::OM_Current ? currentMode() : mode;
}

QPair<int, int> TestSettings::testBoostLimits() const
{
    return m_pContext->testBoostVoltageLimits();
}

bool TestSettings::develCosRectType() const
{
    return m_pContext->getDevelCosRectType();
}

bool TestSettings::isRemote() const
{
    return m_pContext->isRemoteControlled();
}

// Defaults are filed under the name of the current mode, so each mode keeps its own. Under remote
// control nothing is written and the answer is still true: a client's settings do not replace
// those of the panel. The setters call this after releasing the lock.
bool TestSettings::saveDefaultValue(const QString &key, const QString &text)
{
    if (isRemote())
        return true;
    return m_pStore->setDefaultValue(m_pModes->getName(currentMode()), key, text);
}

// --- pure computations ----------------------------------------------------------

int TestSettings::unitFactor(const Values &v)
{
    // The factor counts in tenths, so 17 means 1.7. The 10 for the other types means 1.0 and
    // leaves the voltage as it is.
    return v.voltageType == eVoltageType::FACTOR ? static_cast<int>(v.voltageFactor) : 10;
}

qint64 TestSettings::testVoltage(const Values &v)
{
    return scaleTenths(clampToInt(v.voltage), unitFactor(v));
}

// Lowest and highest voltage the mode permits on this unit, before any selected range. The bounds
// may cross when the unit's peak is small; setVoltage settles that in favour of the lower bound.
QPair<qint64, qint64> TestSettings::modeLimits(const Values &v, int mode, QPair<int, int> testBoost)
{
    const qint64 peak = v.identification.maxVoltagePeak;
    switch (mode) {
    case OperatingModes::OM_VlfCosRect:
    case OperatingModes::OM_DAC:
        // With a unit peak of 30000000 and a test boost of 3000000 to 40000000 the result is
        // 3000000 to 30000000.
        return {testBoost.first, std::min<qint64>(testBoost.second, peak)};
    case OperatingModes::OM_SheathTest:
    case OperatingModes::OM_SheathPinpointing:
        return {0, std::min<qint64>(20000000, peak)};
    case OperatingModes::OM_Decay:
        return {0, peak};
    case OperatingModes::OM_TanDeltaStepTest: {
        // Level factors of 0 cannot come from the kept list (it is
        // normalised); should one appear it is passed over rather than
        // divided by.
        const int n = std::min<int>(v.levels, v.factors.size());
        // 0 stands for "no factor seen yet" in both variables, which works because factors of 0
        // are skipped below.
        qint64 lowest = 0;
        qint64 highest = 0;
        // Only the factors of the levels in use count; those further back in the list must not
        // narrow the limits.
        for (int i = 0; i < n; ++i) {
            const qint64 f = v.factors.at(i);
            if (f == 0)
                continue;
            if (lowest == 0 || f < lowest)
                lowest = f;
            if (f > highest)
                highest = f;
        }
        // Without a usable level the limits are those a single factor of 50 would give: 200000000
        // / 50 and peak * 100 / 50.
        if (highest == 0)
            return {4000000, 2 * peak};
        // The limits are for the set voltage, chosen so that the lowest level still reaches
        // 2000000 and the highest stays within the peak. Factors 50, 100 and 150 with a peak of
        // 60000000 give 4000000 to 40000000.
        const qint64 lo = 200000000 / lowest;
        qint64 hi = peak * 100 / highest;
        // Small factors would allow a set voltage far above the peak. A highest factor of 20 would
        // give five times the peak and is held at four.
        if (highest <= 99)
            hi = std::min(hi, 4 * peak);
        return {lo, hi};
    }
    default:
        return {2000000, peak};
    }
}

QPair<qint64, qint64> TestSettings::voltageLimits(const Values &v, int mode,
                                                  QPair<int, int> testBoost)
{
    const QPair<qint64, qint64> limits = modeLimits(v, mode, testBoost);
    // The lower bound stays that of the mode, so a range below it leaves the bounds crossed.
    // modeLimits still tells the mode's own maximum.
    if (isRangeMode(mode))
        return {limits.first, v.voltageRange};
    return limits;
}

// The factors are percentages of the set voltage: 10000000 with 50, 100 and 150 gives 5000000,
// 10000000 and 15000000. The product is formed in 64 bits before the division, which drops
// fractions. voltageFactor plays no part here.
QList<long> TestSettings::levelVoltages(const Values &v)
{
    QList<long> levels;
    const int n = std::min<int>(v.levels, v.factors.size());
    for (int i = 0; i < n; ++i)
        levels << static_cast<long>(v.voltage * qint64(v.factors.at(i)) / 100);
    return levels;
}

// The voltage a test begins with. setVoltageRange and setRampMode pass it on to setVoltage, so the
// 0 of a ramp that is not automatic ends up as the lower limit of the mode.
qint64 TestSettings::startVoltage(const Values &v, int mode, bool remote)
{
    const bool autoRamp = v.rampMode == eVoltageRampMode::RampAuto;
    switch (mode) {
    // Differs from the range modes below: under remote control it starts from 0, not from the test
    // voltage.
    case OperatingModes::OM_DAC:
        return remote ? 0 : (autoRamp ? v.voltageRange : 0);
    case OperatingModes::OM_SheathTest:
    case OperatingModes::OM_Decay:
    case OperatingModes::OM_SheathPinpointing:
        return remote ? testVoltage(v) : (autoRamp ? v.voltageRange : 0);
    // The first level in list order, which need not be the lowest.
    case OperatingModes::OM_TanDeltaStepTest: {
        const QList<long> levels = levelVoltages(v);
        return levels.isEmpty() ? 0 : levels.first();
    }
    default:
        return testVoltage(v);
    }
}

// --- getters -----------------------------------------------------------------------

eVoltageType TestSettings::getVoltageType() const
{
    return field(&Values::voltageType);
}

// In FACTOR type this is U0 times the factor: 10000000 with a factor of 17 gives 17000000, while
// getSetVoltage gives the 10000000.
long TestSettings::getVoltage() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<long>(testVoltage(m_v));
}

long TestSettings::getSetVoltage() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<long>(m_v.voltage);
}

// Answers 10 outside FACTOR type, whatever factor is still stored.
unsigned int TestSettings::getVoltageFactor() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<unsigned int>(unitFactor(m_v));
}

long TestSettings::getVoltageRange() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<long>(m_v.voltageRange);
}

eVoltageRampMode TestSettings::getRampMode() const
{
    return field(&Values::rampMode);
}

stTestTime TestSettings::getTestTime() const
{
    return field(&Values::testTime);
}

quint16 TestSettings::getTestTimeMinutes() const
{
    return getTestTime().minutes;
}

quint16 TestSettings::getTestTimeSeconds() const
{
    return getTestTime().seconds;
}

unsigned long TestSettings::getFrequency() const
{
    return field(&Values::frequency);
}

unsigned long TestSettings::getDutyCycle() const
{
    const unsigned long f = getFrequency();
    for (int code : kDutyCycles) {
        if (f == static_cast<unsigned long>(code))
            return f;
    }
    // The field holds an ordinary frequency, such as 100. The answer falls back to 250 and the
    // field is left alone.
    return 250;
}

eVoltagePolarity TestSettings::getVoltagePolarity() const
{
    return field(&Values::polarity);
}

int TestSettings::getPhases() const
{
    return field(&Values::phases);
}

bool TestSettings::getBurnCurrentLimiter() const
{
    return field(&Values::burnCurrentLimiter);
}

int TestSettings::getVLFCosRectType() const
{
    return field(&Values::cosRectType);
}

int TestSettings::getHVUnitControlFlag() const
{
    return field(&Values::hvUnitControlFlag);
}

unsigned char TestSettings::getVoltageSteps() const
{
    return field(&Values::levels);
}

unsigned char TestSettings::getMaxVoltageSteps() const
{
    QMutexLocker lock(&m_mutex);
    // Capped before the cast, since 256 would otherwise turn into 0.
    return static_cast<unsigned char>(std::min(m_v.factors.size(), 255));
}

unsigned char TestSettings::getValuesPerVoltageStep() const
{
    return field(&Values::valuesPerLevel);
}

QVector<quint16> TestSettings::getVoltageFactorList() const
{
    return field(&Values::factors);
}

QList<long> TestSettings::getVoltageLevels() const
{
    return levelVoltages(snapshot());
}

int TestSettings::getTanDeltaStateword() const
{
    return field(&Values::tanDeltaStateword);
}

int TestSettings::getCurrentPhase() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_v.currentPhase);
}

TanDelta::evaluation::eEvalCriterions TestSettings::getEvaluationCriterion() const
{
    return field(&Values::criterion);
}

TanDelta::evaluation::eInsulationType TestSettings::getInsulationType() const
{
    return field(&Values::insulation);
}

stTestTime TestSettings::getEffectiveTestTime() const
{
    return field(&Values::effectiveTestTime);
}

long TestSettings::getEffectiveFrequency() const
{
    return field(&Values::effectiveFrequency);
}

bool TestSettings::isFrequencyModified() const
{
    return field(&Values::frequencyModified);
}

double TestSettings::getPeriodDuration() const
{
    return field(&Values::periodDuration);
}

stHVIdentification TestSettings::getHVIdentification() const
{
    return field(&Values::identification);
}

QPair<int, int> TestSettings::getFrequencyLimits(int mode) const
{
    mode = resolveMode(mode);
    // These are duty cycle codes, the first and last of kDutyCycles, because the frequency field
    // holds such a code in these modes.
    if (mode == OperatingModes::OM_SheathTest || mode == OperatingModes::OM_SheathPinpointing)
        return {200, 667};
    // Equal bounds leave 100 as the only choice. The context is asked before the lock below is
    // taken, so no code of another object runs under it.
    if (mode == OperatingModes::OM_VlfCosRect && !develCosRectType())
        return {100, 100};
    QMutexLocker lock(&m_mutex);
    return {clampToInt(m_v.identification.minFrequency),
            clampToInt(m_v.identification.maxFrequency)};
}

int TestSettings::getModeMinVoltage(int mode) const
{
    return getModeVoltageLimits(mode).first;
}

int TestSettings::getModeMaxVoltage(int mode) const
{
    return getModeVoltageLimits(mode).second;
}

// Ignores the selected range; getVoltageLimits applies it. In FACTOR type both bound the product
// of U0 and factor, not U0.
QPair<int, int> TestSettings::getModeVoltageLimits(int mode) const
{
    mode = resolveMode(mode);
    const QPair<qint64, qint64> l = modeLimits(snapshot(), mode, testBoostLimits());
    return {clampToInt(l.first), clampToInt(l.second)};
}

QPair<int, int> TestSettings::getVoltageLimits(int mode) const
{
    mode = resolveMode(mode);
    const QPair<qint64, qint64> l = voltageLimits(snapshot(), mode, testBoostLimits());
    return {clampToInt(l.first), clampToInt(l.second)};
}

long TestSettings::getStartVoltage() const
{
    const bool remote = isRemote();
    return static_cast<long>(startVoltage(snapshot(), currentMode(), remote));
}

long TestSettings::getMaxTestVoltage() const
{
    const Values v = snapshot();
    const int mode = currentMode();
    if (isRangeMode(mode))
        return static_cast<long>(v.voltageRange);
    if (mode == OperatingModes::OM_TanDeltaStepTest) {
        // The factors need not be in rising order: with 100, 200 and 150 the second level is the
        // highest.
        const QList<long> levels = levelVoltages(v);
        return levels.isEmpty() ? 0 : *std::max_element(levels.begin(), levels.end());
    }
    return static_cast<long>(testVoltage(v));
}

int TestSettings::periodicModeType(int mode)
{
    return periodic::kindOfMode(mode);
}

// True for OM_NoMode as well; only the two sheath modes go without.
bool TestSettings::hasLoadDetection() const
{
    const int mode = currentMode();
    return mode != OperatingModes::OM_SheathTest && mode != OperatingModes::OM_SheathPinpointing;
}

// --- setters -----------------------------------------------------------------------

void TestSettings::setVoltageType(eVoltageType type, bool noSave)
{
    // Checked as a number, because an enum parameter can carry a value cast from elsewhere.
    if (!isValidVoltageType(static_cast<int>(type))) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Voltage type %1 unknown, ignored").arg(static_cast<int>(type)),
                  -1, "TestSettings", "setVoltageType");
        return;
    }
    eVoltageType old;
    qint64 testVoltageBefore = 0;
    {
        QMutexLocker lock(&m_mutex);
        old = m_v.voltageType;
        // Has to be taken before the type changes: afterwards unitFactor would answer 10 and the
        // product would be lost.
        testVoltageBefore = testVoltage(m_v);
        m_v.voltageType = type;
    }
    // Starts FACTOR type at 1.0, within the limits setVoltageFactor applies. The new type must be
    // stored by now, or that call would return without effect.
    if (type == eVoltageType::FACTOR && old != eVoltageType::FACTOR)
        setVoltageFactor(10);
    if (old == eVoltageType::FACTOR && type != eVoltageType::FACTOR) {
        // The test voltage stays what it was: U0 times the factor.
        qint64 v = testVoltageBefore;
        // setVoltage takes RMS input in this type and converts it to peak, so the peak value is
        // turned into RMS first.
        if (type == eVoltageType::RMS)
            v = peakToRms(currentMode(), clampToInt(v));
        setVoltage(static_cast<long>(v));
    }
    // noSave holds back only the save and the signal of the type itself; the calls above save for
    // themselves.
    if (!noSave) {
        saveDefaultValue(QStringLiteral("VoltageType"), QString::number(static_cast<int>(type)));
        emit voltageTypeChanged(type);
    }
}

// Stores a peak value. In RMS and FACTOR type the argument is an RMS value and is converted before
// it is bounded, because the limits are peak values. Input out of range is cut to the nearest
// limit, not refused.
void TestSettings::setVoltage(long voltage)
{
    // Mode and test-boost limits come from other objects and are fetched before the lock, so that
    // their code does not run under it.
    const int mode = currentMode();
    const QPair<int, int> testBoost = testBoostLimits();
    qint64 stored;
    bool factorType;
    {
        QMutexLocker lock(&m_mutex);
        qint64 u = voltage;
        const eVoltageType type = m_v.voltageType;
        factorType = type == eVoltageType::FACTOR;
        if (factorType || type == eVoltageType::RMS)
            u = rmsToPeak(mode, clampToInt(u));
        QPair<qint64, qint64> limits = voltageLimits(m_v, mode, testBoost);
        // In FACTOR type the limits hold for U0 times the factor; a factor of
        // 0 cannot be divided by, so then the limits hold for U0 itself.
        if (factorType && m_v.voltageFactor > 0) {
            // An upper limit of 60000000 with a factor of 20 (2.0) leaves at most 30000000 for U0.
            limits.first = ratioTenths(clampToInt(limits.first), int(m_v.voltageFactor));
            limits.second = ratioTenths(clampToInt(limits.second), int(m_v.voltageFactor));
        }
        // The lower bound is applied last and wins when the two cross: with a minimum of 3000000
        // and a range of 2000000 the result is 3000000.
        u = std::min(u, limits.second);
        u = std::max(u, limits.first);
        m_v.voltage = u;
        stored = u;
    }
    saveDefaultValue(QStringLiteral("Voltage"), QString::number(stored));
    // In FACTOR type the stored value is U0, whereas setVoltageFactor sends the product with this
    // signal; no signal is sent here then.
    if (!factorType)
        emit voltageChanged(static_cast<long>(stored));
}

void TestSettings::setVoltageFactor(unsigned int factor)
{
    const int mode = currentMode();
    const QPair<int, int> testBoost = testBoostLimits();
    unsigned int stored;
    long test;
    {
        QMutexLocker lock(&m_mutex);
        // Outside FACTOR type the call has no effect at all: nothing is stored, saved or
        // signalled.
        if (m_v.voltageType != eVoltageType::FACTOR)
            return;
        // These are the limits of the mode, so the selected range does not bound the factor.
        const QPair<qint64, qint64> limits = modeLimits(m_v, mode, testBoost);
        quint64 f = factor;
        // The factor's bounds are the mode limits divided by U0; without a
        // U0 (0) there are none to compute, and the factor only stays above 0.
        if (m_v.voltage > 0) {
            // For U0 = 20000000 and limits of 2000000 to 60000000 the factor may run from 1 to 30,
            // that is 0.1 to 3.0. The max with 0 keeps a negative limit from becoming huge in the
            // unsigned cast.
            const quint64 flo = quint64(std::max<qint64>(0, limits.first * 10 / m_v.voltage));
            const quint64 fhi = quint64(std::max<qint64>(0, limits.second * 10 / m_v.voltage));
            f = std::min(f, fhi);
            f = std::max(f, flo);
        }
        // A factor of 0 would make the test voltage 0, and setVoltage could not divide its limits
        // by it.
        f = std::max<quint64>(f, 1);
        m_v.voltageFactor = static_cast<unsigned int>(std::min<quint64>(f, UINT_MAX));
        stored = m_v.voltageFactor;
        test = static_cast<long>(testVoltage(m_v));
    }
    saveDefaultValue(QStringLiteral("VoltageFactor"), QString::number(stored));
    emit voltageChanged(test);
}

void TestSettings::setVoltageRange(long range)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.voltageRange = range;
    }
    saveDefaultValue(QStringLiteral("VoltageRange"), QString::number(range));
    // The range must be stored by now, because both the start voltage and the limits in setVoltage
    // read it. The range signal comes last, so a listener already finds the adapted voltage.
    setVoltage(getStartVoltage());
    emit voltageRangeChanged(range);
}

void TestSettings::setRampMode(eVoltageRampMode mode)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.rampMode = mode;
    }
    saveDefaultValue(QStringLiteral("RampMode"), QString::number(static_cast<int>(mode)));
    // In the range modes the ramp decides whether the start is the range or 0, so a voltage set
    // under the old ramp no longer applies.
    setVoltage(getStartVoltage());
}

void TestSettings::setTestTime(quint16 minutes)
{
    stTestTime time;
    {
        QMutexLocker lock(&m_mutex);
        m_v.testTime.minutes = minutes;
        // Copied under the lock, so the signal carries minutes and seconds that belong together.
        time = m_v.testTime;
    }
    saveDefaultValue(QStringLiteral("TestTime"), QString::number(minutes));
    emit testTimeChanged(time);
}

void TestSettings::setTestTimeSeconds(quint16 seconds)
{
    stTestTime time;
    {
        QMutexLocker lock(&m_mutex);
        m_v.testTime.seconds = seconds;
        time = m_v.testTime;
    }
    // Signalled but not saved: the default "TestTime" holds the minutes alone.
    emit testTimeChanged(time);
}

void TestSettings::setFrequencyToTest(unsigned long frequency)
{
    // A frequency that is too high is cut to MaxFrequency and still stored. The limits of the
    // unit, as getFrequencyLimits gives them, are not applied here.
    if (frequency > MaxFrequency) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("INVALID FREQUENCY IN MODE: %1\tFREQUENCY: %2")
                          .arg(currentMode())
                          .arg(MaxFrequency),
                  -1, "TestSettings", "setFrequencyToTest");
        frequency = MaxFrequency;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_v.frequency = frequency;
    }
    saveDefaultValue(QStringLiteral("Frequency"), QString::number(frequency));
    emit frequencyChanged(frequency);
}

void TestSettings::setDutyCycle(unsigned long code)
{
    for (int valid : kDutyCycles) {
        if (code == static_cast<unsigned long>(valid)) {
            // Goes through the frequency, so the code is saved as "Frequency" and announced by
            // frequencyChanged.
            setFrequencyToTest(code);
            return;
        }
    }
    qWarning("Duty Cycle %lu currently not supported!", code);
}

void TestSettings::setVoltagePolarity(eVoltagePolarity polarity)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.polarity = polarity;
    }
    saveDefaultValue(QStringLiteral("Polarity"), QString::number(static_cast<int>(polarity)));
    emit voltagePolarityChanged(polarity);
}

void TestSettings::setPhases(int phases)
{
    // Called before the lock is taken, since the context is code of another object.
    m_pContext->selectPhases(phases);
    {
        QMutexLocker lock(&m_mutex);
        m_v.phases = phases;
    }
    saveDefaultValue(QStringLiteral("Phases"), QString::number(phases));
}

bool TestSettings::setBurnCurrentLimiter(bool on)
{
    {
        QMutexLocker lock(&m_mutex);
        // An unchanged value is neither saved nor signalled, so a listener that writes the value
        // back ends here. The return value tells whether anything changed.
        if (m_v.burnCurrentLimiter == on)
            return false;
        m_v.burnCurrentLimiter = on;
    }
    saveDefaultValue(QStringLiteral("BurnCurrentLimiter"), QString::number(on ? 1 : 0));
    emit burnCurrentLimiterChanged(on);
    return true;
}

void TestSettings::setVLFCosRectType(int type)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.cosRectType = type;
    }
    saveDefaultValue(QStringLiteral("VLFCosRectType"), QString::number(type));
}

void TestSettings::setHVUnitControlFlag(int flag)
{
    QMutexLocker lock(&m_mutex);
    m_v.hvUnitControlFlag = flag;
}

void TestSettings::setVoltageSteps(unsigned int count)
{
    unsigned char stored;
    {
        QMutexLocker lock(&m_mutex);
        // There is one factor per level: asking for 8 levels with 6 factors gives 6.
        const unsigned int limit = static_cast<unsigned int>(m_v.factors.size());
        stored = static_cast<unsigned char>(std::min(count, limit) & 0xFF);
        m_v.levels = stored;
    }
    saveDefaultValue(QStringLiteral("NumberOfLevels"), QString::number(stored));
    // The count actually kept, so that a listener never shows more levels
    // than there are factors.
    emit voltageStepsChanged(stored);
    setVoltage(peakToRms(currentMode(), clampToInt(getVoltage())));
}

void TestSettings::setValuesPerVoltageStep(unsigned char count)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.valuesPerLevel = count;
    }
    saveDefaultValue(QStringLiteral("ValuesPerLevel"), QString::number(count));
    emit valuesPerVoltageStepChanged(count);
}

bool TestSettings::setVoltageFactorList(const QVector<quint16> &factors)
{
    const QVector<quint16> normalized = normalizeFactorList(factors);
    bool shorter;
    {
        QMutexLocker lock(&m_mutex);
        m_v.factors = normalized;
        // With 6 levels set and a new list of 4 factors, the level count would reach past the end.
        // setVoltageSteps then cuts it to 4 and bounds the voltage anew; a list that is long
        // enough leaves both as they are.
        shorter = normalized.size() < int(m_v.levels);
    }
    saveDefaultValue(QStringLiteral("VoltageFactorList"), encodeFactorList(normalized));
    if (shorter)
        setVoltageSteps(static_cast<unsigned int>(normalized.size()));
    return true;
}

void TestSettings::setTanDeltaStateword(int word)
{
    {
        QMutexLocker lock(&m_mutex);
        // Spares the store a write when nothing changed. There is no signal in either case.
        if (m_v.tanDeltaStateword == word)
            return;
        m_v.tanDeltaStateword = word;
    }
    saveDefaultValue(QStringLiteral("PhasesUsed"), QString::number(word));
}

void TestSettings::setCurrentPhase(int phase)
{
    QMutexLocker lock(&m_mutex);
    m_v.currentPhase = phase;
}

void TestSettings::setEvaluationCriterion(TanDelta::evaluation::eEvalCriterions criterion)
{
    // An unknown criterion leaves the stored one in force, without a save or a signal.
    if (!TanDelta::evaluation::isValidCriterion(criterion)) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Evaluation criterion %1 unknown, ignored").arg(int(criterion)),
                  -1, "TestSettings", "setEvaluationCriterion");
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_v.criterion = criterion;
    }
    saveDefaultValue(QStringLiteral("EvaluationCriterion"), QString::number(int(criterion)));
    emit evaluationCriterionChanged(criterion);
}

void TestSettings::setInsulationType(TanDelta::evaluation::eInsulationType type)
{
    if (!TanDelta::evaluation::isValidInsulationType(type)) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Insulation type %1 unknown, ignored").arg(int(type)), -1,
                  "TestSettings", "setInsulationType");
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_v.insulation = type;
    }
    saveDefaultValue(QStringLiteral("InsulationType"), QString::number(int(type)));
    emit cableInsulationChanged(type);
}

void TestSettings::setEffectiveTestTime(const stTestTime &time)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.effectiveTestTime = time;
    }
    // Belongs to a run rather than to the defaults of the mode, so it is signalled but not saved.
    emit effectiveTestTimeChanged(time);
}

void TestSettings::setEffectiveFrequency(long frequency)
{
    QMutexLocker lock(&m_mutex);
    m_v.effectiveFrequency = frequency;
    // With 100 set, an effective 50 counts as modified and 100 does not. Negative values are
    // caught first, because the unsigned cast would make them huge. A later setFrequencyToTest
    // does not repeat the comparison.
    m_v.frequencyModified = frequency < 0 || static_cast<unsigned long>(frequency) != m_v.frequency;
}

void TestSettings::setFrequencyModified(bool modified)
{
    QMutexLocker lock(&m_mutex);
    // Overrides the comparison until the next setEffectiveFrequency.
    m_v.frequencyModified = modified;
}

void TestSettings::setPeriodDuration(double seconds)
{
    QMutexLocker lock(&m_mutex);
    m_v.periodDuration = seconds;
}

// --- modes ---------------------------------------------------------------------------

void TestSettings::setHVIdentification(const stHVIdentification &identification)
{
    {
        QMutexLocker lock(&m_mutex);
        m_v.identification = identification;
    }
    // Another unit may support other modes, so their visibility is evaluated at once, as if no
    // test boost were there. One that is present has to be reported afterwards.
    TestBoostDetected(false);
}

void TestSettings::changeOperatingMode(OperatingModes::eOperatingMode mode)
{
    m_pModes->changeOperatingMode(mode);
}

void TestSettings::leaveOperatingModes()
{
    changeOperatingMode(OperatingModes::OM_NoMode);
}

void TestSettings::communicationDown(bool down)
{
    // Only the loss acts. When communication returns, the mode that was left is not entered again.
    if (down)
        leaveOperatingModes();
}

// Decides anew which modes are offered, then which of their functions are enabled, and last
// whether the current mode may stay. This order matters, because the later steps read the
// visibility set by the first.
void TestSettings::TestBoostDetected(bool testBoostPresent)
{
    const stHVIdentification id = getHVIdentification();
    // A group is shown with its first visible mode and hidden with its last
    // one. Hidden here, it would stay hidden under modes that were visible
    // already (showing a visible mode shows no ancestor again): a unit
    // identified again, or a test boost taken off, would leave empty menus.
    for (int mode = 0; mode < OperatingModes::ModeCount; ++mode) {
        // Forcing stands in for support by the unit only; a forced mode must still be available
        // with the present test boost.
        if (id.supportsMode(mode) || m_pContext->isOperatingModeForced(mode)) {
            m_pModes->setVisible(mode, true);
            m_pModes->setVisible(mode,
                                 m_pContext->isOperatingModeAvailable(mode, testBoostPresent));
        } else if (m_pModes->getPath(mode).isNull()) {
            m_pModes->setVisible(mode, false);
        }
    }
    // The root of the hidden groups is the one group never offered: the first
    // mode shown brings it up with its other ancestors, and it goes down again
    // here, once every mode has been evaluated.
    m_pModes->setVisible(OperatingModes::OM_Hidden, false);
    const bool burnRows = id.hasFeature(stHVIdentification::FeatureBurnMode);
    for (const FunctionRow &row : kFunctionRows) {
        // Hidden modes are passed over and keep the function states they had.
        if (!m_pModes->isVisible(row.mode))
            continue;
        if (row.function == OpModeFunctions::BurnMode && !burnRows)
            continue;
        m_pModes->setFunctionEnabled(row.mode, row.page, row.function, row.enabled);
    }
    // The evaluation above may have hidden the mode now selected. OM_NoMode is exempt, as there is
    // nothing to leave.
    const int current = currentMode();
    if (current != OperatingModes::OM_NoMode && !m_pModes->isVisible(current))
        leaveOperatingModes();
}

// --- text form of the level factors ---------------------------------------------------

QString TestSettings::encodeFactorList(const QVector<quint16> &factors)
{
    QString text;
    for (quint16 value : factors) {
        // One character per factor, counting steps: 0 to 9 are digits, 10 is 'A', 35 is 'Z', 36 is
        // 'a' and 61 is 'z'. Whatever does not fill a step is lost, which costs nothing for a
        // normalised list.
        const int c = value / FactorStep;
        if (c <= 9)
            text += QChar('0' + c);
        else if (c <= 35)
            text += QChar('A' + (c - 10));
        else if (c <= 61)
            text += QChar('a' + (c - 36));
        else
            text += QLatin1Char('#');
    }
    return text;
}

QVector<quint16> TestSettings::decodeFactorList(const QString &text)
{
    QVector<quint16> factors;
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        // An unknown character, '#' included, becomes a factor of 0 instead of being dropped, so
        // the factors after it keep their positions. Upper and lower case differ: 'A' is 10 steps,
        // 'a' is 36.
        int c = 0;
        if (u >= '0' && u <= '9')
            c = u - '0';
        else if (u >= 'A' && u <= 'Z')
            c = u - 'A' + 10;
        else if (u >= 'a' && u <= 'z')
            c = u - 'a' + 36;
        factors << static_cast<quint16>(c * FactorStep);
    }
    return factors;
}

QVector<quint16> TestSettings::normalizeFactorList(const QVector<quint16> &factors)
{
    QVector<quint16> normalized;
    normalized.reserve(factors.size());
    for (quint16 value : factors) {
        // Bounded to at least one step first, so that rounding down to a whole step cannot give 0.
        // This is what keeps zeros out of the stored list.
        const quint16 bounded = std::clamp<quint16>(value, FactorStep, MaxLevelFactor);
        normalized << static_cast<quint16>(bounded / FactorStep * FactorStep);
    }
    return normalized;
}

// Percentages of the set voltage: 10000000 gives levels from 5000000 to 30000000. With all six in
// use, modeLimits holds the set voltage to a third of the unit's peak.
QVector<quint16> TestSettings::defaultFactorList()
{
    return {50, 100, 150, 200, 250, 300};
}
