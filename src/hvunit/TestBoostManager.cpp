/*
 * Watches a test-boost unit through four input lines and drives two output lines to it, passing
 * what it finds to the data model. Recognising a device by its article number fills in its
 * identity and starts a timer; each tick runs one check pass, which reads the lines, reports the
 * state and counts failures in a row. The counters live across passes and lead to error signals
 * only while a test is active. Changes of operating mode work from the state the last complete
 * pass left in the model. The emulated unit reports once, at construction, and ignores later
 * events.
 */
#include "TestBoostManager.h"

#include "ExtPortManager.h"
#include "HVLinkStates.h"
#include "Logging.h"
#include "LoggingData.h"
#include "MessageCategories.h"
#include "OperatingModeIds.h"

#include <QtGlobal>

namespace {

constexpr const char *kClass = "TestBoostManagerExtPort";
const QString kContext = QStringLiteral("Testboost");

// Limits of the known models, in table order.
const stKnownTestBoost kModelLimits[] = {
        {QString(), 3000000, 40000000, 170},
        {QString(), 3000000, 60000000, 130},
        {QString(), 3000000, 60000000, 130},
};

} // namespace

// Pairs limits with configured numbers by position: given two numbers, the third row keeps its
// limits but has an empty number. Entries past the third are ignored.
QList<stKnownTestBoost> knownTestBoostDevices(const QStringList &articleNumbers)
{
    QList<stKnownTestBoost> table;
    for (int row = 0; row < 3; ++row) {
        stKnownTestBoost known = kModelLimits[row];
        // A row without a configured number matches no unit.
        known.articleNumber =
                row < articleNumbers.size() ? articleNumbers.at(row).trimmed() : QString();
        table << known;
    }
    return table;
}

// --- emulated unit -----------------------------------------------------------------------

TestBoostManagerVirtual::TestBoostManagerVirtual(ITestBoostModel *model,
                                                 const QList<stKnownTestBoost> &known,
                                                 QObject *parent)
    : TestBoostManager(parent)
{
    stTBState state;
    state.state = stTBState::Ready;
    state.inputBits = stTBState::AllInputs;
    model->setTestBoostState(state, false);

    // A list with fewer than two rows falls back to the built-in limits, which carry no article
    // number.
    const stKnownTestBoost row = known.value(1, kModelLimits[1]);
    stTestBoostInfo info;
    info.id = row.articleNumber;
    const QDateTime date(QDate(2019, 9, 2), QTime(12, 0, 0), Qt::LocalTime);
    info.productionDate = date;
    info.maintenanceDate = date;
    info.ignitionPulseType = 1;
    info.ignitionPulseTypeKnown = true;
    info.minVoltage = row.minVoltage;
    info.maxVoltage = row.maxVoltage;
    info.minCableCapacitance = row.minCableCapacitance;
    model->setTestBoostInfo(info);
}

// --- unit on the ext port ----------------------------------------------------------------

TestBoostManagerExtPort::TestBoostManagerExtPort(ITestBoostPort *port, ITestBoostModel *model,
                                                 const QList<stKnownTestBoost> &known,
                                                 QObject *parent)
    : TestBoostManager(parent)
    , m_port(port)
    , m_model(model)
    , m_known(known)
    , m_pollTimer(this)
{
    m_pollTimer.setInterval(PollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &TestBoostManagerExtPort::checkTestBoostState);
}

// Gate for the error signals of a check pass. m_inTest is asked first, so the model is not
// consulted outside a test.
bool TestBoostManagerExtPort::isTestBoostActive() const
{
    return m_inTest && m_model->isTestBoostMode(60);
}

void TestBoostManagerExtPort::setPolling(bool on)
{
    if (on)
        m_pollTimer.start();
    else
        m_pollTimer.stop();
}

// A failed write goes into the same counter as failed reads; the next complete check pass clears
// it.
void TestBoostManagerExtPort::setEnableLine(bool on)
{
    if (!m_port->setEepromPIO(0, on))
        ++m_comErrorCount;
}

void TestBoostManagerExtPort::setModeLine(bool on)
{
    if (!m_port->setEepromPIO(1, on))
        ++m_comErrorCount;
}

// The first matching row wins, so a number configured twice gets the limits of the earlier row. A
// device without a match raises a message when attached and is ignored when detached.
void TestBoostManagerExtPort::detectedExtPortDevice(const stExtPortDevice &device, bool attached)
{
    for (int row = 0; row < m_known.size(); ++row) {
        const QString &article = m_known.at(row).articleNumber;
        // Without the check for an empty number, a device with an empty id would match an
        // unconfigured row.
        if (article.isEmpty() || device.deviceId != article)
            continue;
        // Stored before the activation, which takes the identity from m_device; onUpdateTBDate
        // later names the device to write with it.
        m_device = device;
        if (attached) {
            activateTestBoost(row);
        } else {
            setPolling(false);
            // The default state means no unit and no inputs. While the model holds it, changes of
            // safety circuit or mode return without touching the lines.
            m_model->setTestBoostState(stTBState(), false);
        }
        return;
    }
    if (attached) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Unknown device-id (%1) !!").arg(device.deviceId),
                  -1, kClass, "detectedExtPortDevice");
        emit showMessageDlg(MC_Error, kContext, QStringLiteral("UnknownTestBoostDevice"), false,
                            true);
    }
}

// The row must be a valid index into m_known, and m_device must already be set. The mode line
// starts off; a check pass or a mode change may switch it on later.
void TestBoostManagerExtPort::activateTestBoost(int row)
{
    setEnableLine(true);
    setModeLine(false);
    setPolling(true);

    const stKnownTestBoost &known = m_known.at(row);
    stTestBoostInfo info;
    info.id = m_device.deviceId;
    info.serialNumber = m_device.serialNumber;
    info.productionDate = m_device.productionDate;
    info.maintenanceDate = m_device.maintenanceDate;
    // Only version 0 has its configuration read. Otherwise the pulse type becomes 0 and is marked
    // unknown, which rules out mode DAC, as that needs type 1.
    if (m_device.configVersion != 0) {
        qWarning("Unknown config version %d(dec) of 1Wire-Device", m_device.configVersion);
        info.ignitionPulseType = 0;
        info.ignitionPulseTypeKnown = false;
    } else {
        const char byte = m_device.configuration.isEmpty() ? '\0' : m_device.configuration.at(0);
        // The byte is compared as a text digit: '1' gives 1, while a raw 0x01 or an empty
        // configuration gives -1 and counts as not known.
        info.ignitionPulseType = byte == '0' ? 0 : byte == '1' ? 1 : -1;
        info.ignitionPulseTypeKnown = info.ignitionPulseType != -1;
    }
    info.minVoltage = known.minVoltage;
    info.maxVoltage = known.maxVoltage;
    info.minCableCapacitance = known.minCableCapacitance;
    m_model->setTestBoostInfo(info);
    // Cleared after the line writes above, so that a failure there does not count against the new
    // unit.
    m_comErrorCount = 0;
    m_powerErrorCount = 0;
}

void TestBoostManagerExtPort::countMessage(const char *what, int count, const char *kind,
                                           bool failed)
{
    const QString text = QStringLiteral("%1 after %2 %3 errors!")
                                 .arg(QLatin1String(what))
                                 .arg(count)
                                 .arg(QLatin1String(kind));
    if (failed)
        logRecord(LL_Error, "ERR", text, -1, kClass, "checkTestBoostState");
    else
        logRecord(LL_Measurement, "MEAS", text, -1, kClass, "checkTestBoostState");
}

bool TestBoostManagerExtPort::modeLineByRemoteRule(int inputBits) const
{
    // 6 is FOhm (2) plus Ground (4) with HVEnable (1) still low; with all inputs high the value is
    // 7 and the rule does not apply.
    return inputBits == 6 && m_model->isRemoteControlled() &&
           (m_model->currentOperatingMode() != OperatingModeIds::OM_DAC ||
            m_model->getTestBoostInfo().ignitionPulseType == 1);
}

// Runs on timer ticks and also out of turn when the safety circuit changes, so the counters count
// passes, not time. By ticks alone, 100 ms apart, eight failed passes take about 0.8 s.
void TestBoostManagerExtPort::checkTestBoostState()
{
    // Counted up front as if this pass had failed: the early returns leave it so, and a complete
    // pass sets it back to 0. Hence the messages give the count less 1. The warning comes at 4,
    // for three errors, and the error signal at 9, for eight, then again in each further pass
    // until one completes.
    ++m_comErrorCount;
    const bool active = isTestBoostActive();
    if (active && m_comErrorCount > 8) {
        countMessage("Failed", m_comErrorCount - 1, "communication", true);
        emit testBoostError(1);
    } else if (active && m_comErrorCount == 4) {
        countMessage("No connection", m_comErrorCount - 1, "communication", false);
    }

    stTBState newState;
    bool level = false;
    if (!m_port->getPIO(0, &level)) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Unable to check Testboost ready state"), -1,
                  kClass, "checkTestBoostState");
        return;
    }
    const bool ready = level && m_port->portControlStatus();
    newState.state = ready ? stTBState::Ready : stTBState::Present;

    if (active) {
        if (ready) {
            if (m_powerErrorCount > 0)
                countMessage("Recovered", m_powerErrorCount, "power", false);
            m_powerErrorCount = 0;
        } else {
            // This count includes the current pass: the warning comes with the fourth failure in a
            // row, the error signal from the ninth on.
            ++m_powerErrorCount;
            if (m_powerErrorCount > 8) {
                countMessage("Failed", m_powerErrorCount, "power", true);
                emit testBoostError(2);
            } else if (m_powerErrorCount == 4) {
                countMessage("No powersupply", m_powerErrorCount, "power", false);
            }
        }
    }

    struct Input
    {
        unsigned line;
        int bit;
        const char *failure;
    };
    const Input inputs[] = {
            {3, stTBState::Ground, "Unable to check Testboost ground state"},
            {2, stTBState::FOhm, "Unable to check Testboost F-Ohm state"},
            {1, stTBState::HVEnable, "Unable to check Testboost HV Enable state"},
    };
    for (const Input &input : inputs) {
        if (!m_port->getPIO(input.line, &level)) {
            logRecord(LL_Debug, "DBG", QString::fromLatin1(input.failure), -1, kClass,
                      "checkTestBoostState");
            return;
        }
        if (level)
            newState.inputBits |= input.bit;
    }

    m_model->setTestBoostState(newState, false);
    // When the rule does not hold, the mode line stays as it is; switching it off is left to the
    // activation and to mode changes.
    if (newState.state == stTBState::Ready && modeLineByRemoteRule(newState.inputBits))
        setModeLine(true);

    if (active) {
        if (newState.inputBits == stTBState::AllInputs) {
            if (m_inputErrorCount > 0)
                countMessage("Recovered", m_inputErrorCount, "stateword", false);
            m_inputErrorCount = 0;
        } else {
            ++m_inputErrorCount;
        }
        if (m_inputErrorCount > 8) {
            countMessage("Failed", m_inputErrorCount, "stateword", true);
            emit testBoostError(3);
        } else if (m_inputErrorCount == 4) {
            countMessage("Bad state", m_inputErrorCount, "stateword", false);
        }
    }

    // All four reads have worked here, so anything above 1 comes from earlier passes or failed
    // line writes: after two failed passes the count is 3 and two errors are logged.
    if (active && m_comErrorCount > 1)
        countMessage("Recovered", m_comErrorCount - 1, "communication", false);
    m_comErrorCount = 0;

    // Only short-lived states are logged: the count rises to 3 while state and inputs repeat, and
    // a change after that passes silently. Ready (2) with all inputs (7) packs to 0x27 and prints
    // as 0x027.
    if (newState.state == m_lastState && newState.inputBits == m_lastInputBits) {
        if (m_stabilityCount < 3)
            ++m_stabilityCount;
    } else {
        if (m_stabilityCount < 3) {
            auto packed = [](int state, int bits) { return ((state & 0xF) << 4) | (bits & 0xF); };
            logRecord(LL_Debug, "DBG",
                      QStringLiteral("stateCounter: %1 oldState: 0x%2 newState: 0x%3!")
                              .arg(m_stabilityCount)
                              .arg(packed(m_lastState, m_lastInputBits), 3, 16, QLatin1Char('0'))
                              .arg(packed(newState.state, newState.inputBits), 3, 16,
                                   QLatin1Char('0')),
                      -1, kClass, "checkTestBoostState");
        }
        m_stabilityCount = 0;
        m_lastState = newState.state;
        m_lastInputBits = newState.inputBits;
    }
}

// Checks at once instead of waiting for the next tick, but only for a unit last reported ready.
void TestBoostManagerExtPort::onSafetyCircuitChanged()
{
    if (m_model->getTestBoostState().state == stTBState::Ready)
        checkTestBoostState();
}

void TestBoostManagerExtPort::onAppStateChanged(int, int newState)
{
    m_inTest = newState == HVLinkAppState::TestRunning || newState == HVLinkAppState::TestBurning;
}

void TestBoostManagerExtPort::onOperatingModeChanged(int mode)
{
    const stTBState state = m_model->getTestBoostState();
    if (state.state != stTBState::Ready)
        return;
    // Pulse type -1 refuses mode DAC just as 0 does.
    const bool dacOk =
            mode != OperatingModeIds::OM_DAC || m_model->getTestBoostInfo().ignitionPulseType == 1;
    if (state.inputBits == stTBState::AllInputs && dacOk)
        return;
    if (!dacOk) {
        logRecord(LL_Error, "ERR", QStringLiteral("Mode DAC not supported!"), -1, kClass,
                  "operatingModeChanged");
        setModeLine(false);
    } else if (m_model->isTestBoostMode(mode)) {
        setModeLine(true);
    } else {
        // Outside the test-boost modes the remote rule decides, which can also switch the line
        // off.
        setModeLine(modeLineByRemoteRule(state.inputBits));
    }
}

void TestBoostManagerExtPort::onUpdateTBDate(int which, const QDateTime &date)
{
    if (which != MaintenanceDate)
        return;
    // The unit is written first and the model follows only on success, so it does not show a date
    // the unit did not accept.
    const bool ok = m_port->setMaintenanceDate(m_device, date);
    if (ok) {
        stTestBoostInfo info = m_model->getTestBoostInfo();
        info.maintenanceDate = date;
        m_model->setTestBoostInfo(info);
    }
    emit showMessageDlg(ok ? MC_Info : MC_Error, kContext,
                        ok ? QStringLiteral("MaintDateSuccessfullySet")
                           : QStringLiteral("UnableToSetMaintDate"),
                        false, true);
}

// --- ext-port manager forwards -------------------------------------------------------------

bool ExtPortTestBoostPort::getPIO(unsigned line, bool *active)
{
    return m_manager->getPIO(line, active);
}
bool ExtPortTestBoostPort::portControlStatus() const
{
    return m_manager->portControlStatus();
}
bool ExtPortTestBoostPort::setEepromPIO(unsigned line, bool active)
{
    return m_manager->setEepromPIO(line, active);
}
bool ExtPortTestBoostPort::setMaintenanceDate(const stExtPortDevice &device, const QDateTime &date)
{
    return m_manager->setDate(device, MaintenanceDate, date);
}
