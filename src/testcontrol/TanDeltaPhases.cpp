// The phases of a tan-delta step test: which phase is measured, which comes
// next, and where the values of each phase are kept.

#include "DataModell.h"

#include "FrameSettingsStore.h"
#include "ITanDeltaStore.h"
#include "Logging.h"
#include "LoggingData.h"
#include "TestData.h"
#include "TestResultCode.h"
#include "TestSettings.h"

#include <algorithm>

namespace {

// The word's high nibble holds one of these four states and its low nibble one bit per phase: 0x21
// is phase 0 being measured, 0x42 phase 1 pending, 0x84 a series that finished with phase 2.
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

TanDeltaPhases::TanDeltaPhases(const Context &context, ITanDeltaStore *store)
    : m_ctx(context)
    , m_store(store)
{ }

void TanDeltaPhases::setTanDeltaStore(ITanDeltaStore *store)
{
    m_store.store(store);
}

ITanDeltaStore *TanDeltaPhases::tanDeltaStore() const
{
    return m_store.load();
}

int TanDeltaPhases::nextPhaseIndex(int mask, int from)
{
    // A negative start is raised to 0 because a shift by a negative count is undefined. With mask
    // 5 (phases 0 and 2), a start at 1 gives 2 and a start at 3 gives -1.
    for (int j = std::max(from, 0); j <= 2; ++j) {
        if (mask & (1 << j))
            return j;
    }
    return -1;
}

bool TanDeltaPhases::isValidTanDeltaStateword(int word)
{
    const int high = highNibble(word);
    const int low = lowNibble(word);
    // At most one phase bit may be set: 0x42 passes, 0x43 does not.
    return (high == kIdle || high == kMeasuring || high == kPending || high == kFinished) &&
           (low == 0 || low == 1 || low == 2 || low == 4);
}

int TanDeltaPhases::getTanDeltaStateword() const
{
    const int word = m_ctx.settings->getTanDeltaStateword();
    return isValidTanDeltaStateword(word) ? word : kIdle;
}

void TanDeltaPhases::setTanDeltaStateword(int word)
{
    if (isValidTanDeltaStateword(word))
        m_ctx.settings->setTanDeltaStateword(word);
}

bool TanDeltaPhases::isTanDeltaIdle() const
{
    return m_ctx.settings->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest &&
           highNibble(getTanDeltaStateword()) == kIdle;
}

bool TanDeltaPhases::isTanDeltaPhasePending() const
{
    return m_ctx.settings->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest &&
           highNibble(getTanDeltaStateword()) == kPending;
}

bool TanDeltaPhases::isTanDeltaFinished() const
{
    if (m_ctx.settings->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return false;
    const int word = getTanDeltaStateword();
    logMethod("isTanDeltaFinished",
              QStringLiteral("tdStateword: 0x%1").arg(word & 0xFF, 2, 16, QLatin1Char('0')));
    return highNibble(word) == kFinished;
}

int TanDeltaPhases::getTanDeltaCurrentPhase() const
{
    if (m_ctx.settings->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return -1;
    const int word = getTanDeltaStateword();
    // An idle word names no phase yet, so the selection in the settings decides: mask 6 gives
    // phase 1. In the other states the word's own bit tells the phase.
    if (highNibble(word) == kIdle)
        return nextPhaseIndex(m_ctx.settings->getPhases(), 0);
    return nextPhaseIndex(lowNibble(word), 0);
}

int TanDeltaPhases::getTanDeltaNextPhase() const
{
    if (m_ctx.settings->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return -1;
    const int word = getTanDeltaStateword();
    // Without a pending phase the next start begins a new series, hence the first selected phase.
    if (highNibble(word) == kPending)
        return nextPhaseIndex(lowNibble(word), 0);
    return nextPhaseIndex(m_ctx.settings->getPhases(), 0);
}

int TanDeltaPhases::startTanDeltaPhase()
{
    if (m_ctx.settings->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest) {
        m_ctx.settings->setCurrentPhase(-1);
        return -1;
    }
    // Only a pending phase continues a series. From any other state the word goes back to idle and
    // the kept levels are dropped, so that the lookup below yields the first selected phase.
    if (!isTanDeltaPhasePending())
        resetTanDeltaState();
    const int phase = getTanDeltaCurrentPhase();
    // With no phase selected (mask 0) the lookup gives -1, which must not reach the shift below.
    if (phase < 0 || phase > 2) {
        m_ctx.settings->setCurrentPhase(-1);
        return -1;
    }
    setTanDeltaStateword(kMeasuring | (1 << phase));
    m_ctx.settings->setCurrentPhase(phase);
    return phase;
}

// Example with mask 5: the word 0x21 gives done 0 and next 2, so 0x44 is stored. After the next
// start it is 0x24; no phase follows 2, and the series ends as 0x84.
bool TanDeltaPhases::advanceTanDeltaPhase()
{
    if (m_ctx.settings->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return false;
    const int word = getTanDeltaStateword();
    const int done = nextPhaseIndex(lowNibble(word), 0);
    const int next = nextPhaseIndex(m_ctx.settings->getPhases(), done + 1);
    if (highNibble(word) != kMeasuring) {
        resetTanDeltaState();
        return false;
    }
    // The levels are kept only for a successful test with values, but the series moves on either
    // way. This has to happen while the test data still hold the phase that ended.
    if (done >= 0 && m_ctx.data->hasMeasurementValues() &&
        m_ctx.testResult() == testresult::FinishedSuccess)
        storeTanDeltaSummary(done);
    if (next == 1 || next == 2)
        setTanDeltaStateword(kPending | (1 << next));
    else
        setTanDeltaStateword(kFinished | lowNibble(word));
    return true;
}

void TanDeltaPhases::storeTanDeltaSummary(int phase)
{
    // The pointer is loaded once, so the check and the call use the same store even if another
    // thread replaces it in between.
    if (ITanDeltaStore *tanDelta = m_store.load())
        tanDelta->setTanDeltaSummary(phase, m_ctx.data->getTanDeltaSteps());
}

void TanDeltaPhases::resetTanDeltaState()
{
    if (m_ctx.settings->getOperatingMode() != OperatingModes::OM_TanDeltaStepTest)
        return;
    setTanDeltaStateword(kIdle);
    resetTanDeltaData();
}

void TanDeltaPhases::resetTanDeltaData()
{
    logMethod("resetTanDeltaData", QStringLiteral("Perform tanDelta data cleanup!"));
    IFrameSettingsStore *store = m_ctx.settingsStore();
    store->setDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"), QString());
    if (ITanDeltaStore *tanDelta = m_store.load()) {
        tanDelta->resetTanDeltaMetainfo();
        tanDelta->resetTanDeltaSummary();
    }
}

void TanDeltaPhases::resetMeasurement()
{
    m_ctx.data->resetTestData();
    // This does nothing outside the step test, so the data cleanup is also called directly to
    // clear the kept levels in every mode.
    resetTanDeltaState();
    resetTanDeltaData();
}

QVector<stTanDeltaStep> TanDeltaPhases::getTanDeltaValues(int phase) const
{
    // An idle series still reports a current phase, the first selected one; without this exit the
    // test data's levels would be returned for a phase that has not started.
    if (isTanDeltaIdle())
        return {};
    const int current = getTanDeltaCurrentPhase();
    // In a finished series the last phase is still the current one, so the comparison alone would
    // miss it. With 0x22, phase 0 comes from the store, phase 1 from the test data, and phase 2 is
    // empty.
    if (phase < current || isTanDeltaFinished()) {
        ITanDeltaStore *tanDelta = m_store.load();
        return tanDelta ? tanDelta->getTanDeltaSummary(phase) : QVector<stTanDeltaStep>();
    }
    if (phase != current || isTanDeltaPhasePending())
        return {};
    return m_ctx.data->getTanDeltaSteps();
}
