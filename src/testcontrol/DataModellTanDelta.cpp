// The phases of a tan-delta step test: which phase is measured, which comes
// next, and where the values of each phase are kept.

#include "DataModell.h"

#include "FrameSettingsStore.h"
#include "ITanDeltaStore.h"
#include "Logging.h"
#include "LoggingData.h"
#include "TestData.h"

namespace {

// The state word keeps its status in the high nibble and one phase bit (1, 2 or 4 for phase 0, 1
// or 2) in the low nibble: 0x42 means phase 1 is pending.
constexpr int kIdle = 0x10;
constexpr int kMeasuring = 0x20;
constexpr int kPending = 0x40;
constexpr int kFinished = 0x80;

int highNibble(int word)
{
    return word & 0xF0;
}

int lowNibble(int word)
{
    return word & 0x0F;
}

void logMethod(const char *method, const QString &text)
{
    logRecord(LL_Method, "METHOD", text, -1, "DataModell", method);
}

} // namespace

// Finds the lowest phase set in the mask at or after the given index, or -1. Mask 0b101 from 1
// gives 2, and from 3 gives -1; a negative start counts as 0.
int DataModell::nextPhaseIndex(int mask, int from)
{
    for (int j = std::max(from, 0); j <= 2; ++j) {
        if (mask & (1 << j))
            return j;
    }
    return -1;
}

// Accepts exactly one status and at most one phase bit: 0x24 passes, 0x23 does not.
bool DataModell::isValidTanDeltaStateword(int word)
{
    const int high = highNibble(word);
    const int low = lowNibble(word);
    return (high == kIdle || high == kMeasuring || high == kPending || high == kFinished) &&
           (low == 0 || low == 1 || low == 2 || low == 4);
}

int DataModell::getTanDeltaStateword() const
{
    const int word = m_pTestSettings->getTanDeltaStateword();
    // An invalid stored word reads as Idle, so the other methods need not handle it.
    return isValidTanDeltaStateword(word) ? word : kIdle;
}

void DataModell::setTanDeltaStateword(int word)
{
    // An invalid word is dropped silently and the old one stays.
    if (isValidTanDeltaStateword(word))
        m_pTestSettings->setTanDeltaStateword(word);
}

bool DataModell::isTanDeltaIdle() const
{
    return getOperatingMode() == OperatingModes::OM_TanDeltaStepTest &&
           highNibble(getTanDeltaStateword()) == kIdle;
}

bool DataModell::isTanDeltaPhasePending() const
{
    return getOperatingMode() == OperatingModes::OM_TanDeltaStepTest &&
           highNibble(getTanDeltaStateword()) == kPending;
}

bool DataModell::isTanDeltaFinished() const
{
    if (getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return false;
    const int word = getTanDeltaStateword();
    logMethod("isTanDeltaFinished",
              QStringLiteral("tdStateword: 0x%1").arg(word & 0xFF, 2, 16, QLatin1Char('0')));
    return highNibble(word) == kFinished;
}

int DataModell::getTanDeltaCurrentPhase() const
{
    if (getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return -1;
    const int word = getTanDeltaStateword();
    // Idle carries no phase of its own, so the first selected phase counts as current. In the
    // other states the phase bit decides, and a word without one gives -1.
    if (highNibble(word) == kIdle)
        return nextPhaseIndex(getPhases(), 0);
    return nextPhaseIndex(lowNibble(word), 0);
}

int DataModell::getTanDeltaNextPhase() const
{
    if (getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return -1;
    const int word = getTanDeltaStateword();
    // While pending, the low nibble already names the phase to come.
    if (highNibble(word) == kPending)
        return nextPhaseIndex(lowNibble(word), 0);
    return nextPhaseIndex(getPhases(), 0);
}

// Only a pending phase continues a running test; any other state is reset first, which clears the
// stored summaries. With phases 1 and 2 selected, the first start gives 0x22,
// advanceTanDeltaPhase() makes it 0x44, the second start gives 0x24 and the last advance 0x84.
int DataModell::startTanDeltaPhase()
{
    if (getOperatingMode() != OperatingModes::OM_TanDeltaStepTest) {
        setCurrentPhase(-1);
        return -1;
    }
    if (!isTanDeltaPhasePending())
        resetTanDeltaState();
    const int phase = getTanDeltaCurrentPhase();
    if (phase < 0 || phase > 2) {
        setCurrentPhase(-1);
        return -1;
    }
    setTanDeltaStateword(kMeasuring | (1 << phase));
    setCurrentPhase(phase);
    return phase;
}

// Call once per measured phase: in any state but Measuring it resets the state and the stored data
// and returns false.
bool DataModell::advanceTanDeltaPhase()
{
    if (getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return false;
    const int word = getTanDeltaStateword();
    const int done = nextPhaseIndex(lowNibble(word), 0);
    const int next = nextPhaseIndex(getPhases(), done + 1);
    if (highNibble(word) != kMeasuring) {
        resetTanDeltaState();
        return false;
    }
    // Only a successful phase with values is stored, but the state moves on either way.
    if (done >= 0 && hasMeasurementValues() && getTestResult() == testresult::FinishedSuccess)
        storeTanDeltaSummary(done);
    if (next == 1 || next == 2)
        setTanDeltaStateword(kPending | (1 << next));
    else
        setTanDeltaStateword(kFinished | lowNibble(word));
    return true;
}

void DataModell::storeTanDeltaSummary(int phase)
{
    // Loaded once, so the null test and the call use the same pointer.
    if (ITanDeltaStore *tanDelta = m_pTanDeltaStore.load())
        tanDelta->setTanDeltaSummary(phase, m_pTestData->getTanDeltaSteps());
}

void DataModell::resetTanDeltaState()
{
    if (getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return;
    setTanDeltaStateword(kIdle);
    resetTanDeltaData();
}

void DataModell::resetTanDeltaData()
{
    logMethod("resetTanDeltaData", QStringLiteral("Perform tanDelta data cleanup!"));
    IFrameSettingsStore *store = settingsStore();
    store->setDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"), QString());
    if (ITanDeltaStore *tanDelta = m_pTanDeltaStore.load()) {
        tanDelta->resetTanDeltaMetainfo();
        tanDelta->resetTanDeltaSummary();
    }
}

void DataModell::resetMeasurement()
{
    resetTestData();
    resetTanDeltaState();
    // Needed besides the line above, which returns early in other operating modes and would leave
    // the tan-delta data in place.
    resetTanDeltaData();
}

// Earlier phases come from the store, the phase being measured from the live test data, and later
// or pending ones are empty. With 0x22, phase 0 is stored, phase 1 live and phase 2 empty; once
// finished, all are read from the store.
QVector<stTanDeltaStep> DataModell::getTanDeltaValues(int phase) const
{
    if (isTanDeltaIdle())
        return {};
    const int current = getTanDeltaCurrentPhase();
    if (phase < current || isTanDeltaFinished()) {
        ITanDeltaStore *tanDelta = m_pTanDeltaStore.load();
        return tanDelta ? tanDelta->getTanDeltaSummary(phase) : QVector<stTanDeltaStep>();
    }
    if (phase != current || isTanDeltaPhasePending())
        return {};
    return m_pTestData->getTanDeltaSteps();
}
