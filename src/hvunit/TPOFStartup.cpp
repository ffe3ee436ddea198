// Commands, application states, start-up and identification of the HV-unit link.
#include "TPOF.h"

#include "HVIdentification.h"
#include "HVLinkStates.h"
#include "HVWireFormat.h"
#include "IHVLinkModel.h"
#include "OperatingModeIds.h"
#include "Logging.h"
#include "StartTemperature.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {

const char *const kClass = "TPOF";

} // namespace

TPOF::Result TPOF::StopHV(int how, quint64 *epoch)
{
    // Marked owed, with the line still held, only once it failed: nothing
    // else reaches the unit between the failure and the mark, and a poll
    // never takes a stop in progress for one to send again.
    HVLineAccess::Hold line(m_line, HVLineAccess::Kind::Stop);
    const quint64 opened = ++m_stopEpoch;
    if (epoch)
        *epoch = opened;
    // A stopped unit runs no test: voltage changes no longer go to it.
    m_testRunning = false;
    const bool quiet = comErrorKnown();
    if (how == 1 && !m_stopOwed) {
        QByteArray request;
        const Result code = setValueOnLine('o', 0, 0, quiet, request);
        if (code != Ok)
            m_stopOwed = true;
        line.release();
        if (code != Ok)
            setValueFailed(request, code, quiet);
        return code;
    }
    // "s" and "x" in one turn at the line: no poll waiting for it gets in
    // between. "x" goes out even when "s" failed.
    QByteArray firstRequest;
    QByteArray secondRequest;
    const Result first = setValueOnLine('s', 0, 0, quiet, firstRequest);
    // Once "s" failed, the line is known to be down (as the flag will say).
    const bool secondQuiet = quiet || first != Ok;
    const Result second = setValueOnLine('x', 0, 0, secondQuiet, secondRequest);
    m_stopOwed = first != Ok || second != Ok;
    // Taken by the line; the next state word tells whether the unit acted.
    if (m_stopOwed)
        m_stopUnconfirmed = false;
    else
        noteStopSent();
    line.release();
    if (first != Ok)
        setValueFailed(firstRequest, first, quiet);
    if (second != Ok)
        setValueFailed(secondRequest, second, secondQuiet);
    // A stop whose "s" was lost is not done because its "x" went out.
    return first != Ok ? first : second;
}

TPOF::Result TPOF::StopHVAtShutdown()
{
    m_finalStop = true;
    return StopHV(0);
}

TPOF::Result TPOF::StartTest(quint64 epoch)
{
    if (m_model->hasDutyCycle()) {
        const Result frequency = SetValue('f', m_model->getFrequency(), 0, &epoch);
        if (frequency != Ok)
            return frequency;
    }
    m_hvAsked = true;
    const Result code = SetValue('r', 0, 0, &epoch);
    if (code != Ok && code != Stopped)
        SetComError(true);
    return code;
}

TPOF::Result TPOF::StartLoadDetection(quint64 epoch, const StillWanted &stillWanted)
{
    m_hvAsked = true;
    const Result code = SetValue('l', 0, 0, &epoch, &stillWanted);
    if (code != Ok && code != Stopped)
        SetComError(true);
    return code;
}

TPOF::Result TPOF::GetTemperature(qint8 &degrees)
{
    qint64 value = 0;
    quint16 count = 0;
    const Result code = GetValue('H', &value, 1, &count, false);
    if (code != Ok) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Cannot read current temperature from HV Source."), -1, kClass,
                  "GetTemperature");
        SetComError(true);
        return code;
    }
    degrees = static_cast<qint8>(static_cast<quint8>(value & 0xFF));
    if (!m_startTemperatureRead.exchange(true))
        m_startTemperature = degrees;
    return Ok;
}

TPOF::Result TPOF::SendCommand(char letter)
{
    switch (letter) {
    case 'H': {
        qint8 degrees = 0;
        return GetTemperature(degrees);
    }
    case 'I':
        return ReadIdentification();
    case 'N': {
        char name[26] = {};
        const Result code = GetString('N', name, sizeof name);
        if (code != Ok)
            return code;
        m_model->setHVUnitName(QString::fromLatin1(name));
        return Ok;
    }
    case 'Q': {
        qint64 gains[2] = {};
        quint16 count = 0;
        const Result code = GetValue('Q', gains, 2, &count, false);
        if (code != Ok)
            return code;
        if (count == 2) {
            reportHVUnitParam(HVP_CalibrationGainU, gains[0]);
            reportHVUnitParam(HVP_CalibrationGainI, gains[1]);
        }
        return Ok;
    }
    case 'W':
        return GetHVState();
    case 'z':
        return SetValue('z', m_clock().toSecsSinceEpoch());
    case 'u':
        return SetValue('u', m_model->getVoltage());
    case 'b':
        return SetValue('b', m_model->getBurnMode());
    case 'f':
        return SetValue('f', m_model->getFrequency());
    case 't':
        return SetValue('t', m_model->getTestTimeMinutes());
    case 'm':
        return SetValue('m', 21);
    default:
        return FormatError;
    }
}

TPOF::Result TPOF::rebootHVUnit()
{
    if (deferIfReentered([this] { static_cast<void>(rebootHVUnit()); }))
        return Deferred;
    const bool wasPolling = m_pollEnabled;
    SetPolling(false);
    logRecord(LL_Info, "INF", QStringLiteral("Rebooting HV-Unit"), -1, kClass, "rebootHVUnit");
    const Result code = SetValue('y');
    if (code == Ok && !waitEvents(m_rebootWaitMs))
        return code; // the link was destroyed meanwhile
    SetPolling(wasPolling);
    return code;
}

void TPOF::voltageChanged(long voltage)
{
    if (!m_testRunning)
        return;
    if (deferIfReentered([this, voltage] { voltageChanged(voltage); }))
        return;
    // Within the run only: a stop since it began (or since its set-up) ends
    // the change at the line, also one that came while it waited there. A
    // write that fails marks the link down (setValueFailed).
    const quint64 epoch = m_runEpoch;
    if (SetValue('u', m_model->getVoltage(), 0, &epoch) != Ok)
        return;
    logRecord(LL_Method, "METHOD",
              QStringLiteral("Setting nominal voltage to %1 V.").arg(voltage / 1000), -1, kClass,
              "voltageChanged");
}

void TPOF::appStateChanged(int oldState, int newState)
{
    if (deferIfReentered([this, oldState, newState] { appStateChanged(oldState, newState); }))
        return;
    using namespace HVLinkAppState;
    m_longWindow = !m_model->isTestActive();
    m_startingUp = newState == Starting;
    if (newState == Idle || newState == Starting)
        m_runEpoch = NoSetUp;

    const bool fromTest = oldState == TestRunning || oldState == TestBurning;
    if (newState == Starting) {
        // Whatever the unit was doing (a reboot in the middle of a test brings
        // the application here too), the link starts afresh: no test, no update,
        // no timed poll until Idle.
        m_testRunning = false;
        m_updateRunning = false;
        SetPolling(false);
        if ((oldState == Starting || oldState == Idle) && !waitEvents(100))
            return; // the link was destroyed meanwhile
        QPointer<TPOF> self(this);
        const Result initialized = InitHVUnit();
        if (!self)
            return;
        if (initialized == Ok) {
            if (m_initFailing)
                logRecord(LL_Info, "INF", QStringLiteral("HV-Unit start-up succeeded"), -1, kClass,
                          "appStateChanged");
            m_initFailing = false;
        } else {
            if (!m_initFailing)
                logRecord(LL_Error, "ERR", QStringLiteral("HV-Unit start-up failed, retrying"), -1,
                          kClass, "appStateChanged");
            m_initFailing = true;
            emit sendAppEvent(HVLinkEvent::HVInitError);
        }
    } else if ((oldState == Starting || oldState == HVUnitError) && newState == Idle) {
        // Written again at every return to Idle, so a refusal is not logged:
        // a unit holding another value has it read back into the cache, and
        // a dead line fails the refresh below and the polls.
        static_cast<void>(
                SetHVUnitParameter(HVP_HvGeneratorCharacteristics,
                                   static_cast<quint64>(m_model->getHvGeneratorCharacteristics())));
        static_cast<void>(refreshHVUnitParams(QList<eHVUnitParamType>()));
        m_updateRunning = false;
        SetPolling(true);
    } else if (oldState != HVUnitError && oldState != Starting && newState == HVUnitError) {
        // An output offset, or HV active, load detection or a test running
        // while the device is idle, or after a test that did not reach Idle
        // for them: the unit is stopped.
        const stHVUnitState state = m_model->getHVUnitState();
        // A stop the line did not take stays owed, and the poll (on while
        // Idle and in this state) sends it before its own request.
        if (!state.comError &&
            (state.bit(HVStateWord::OutputOffset) || state.bit(HVStateWord::HVActive) ||
             state.bit(HVStateWord::LoadDetectionRunning) || state.bit(HVStateWord::TestRunning)))
            static_cast<void>(StopHV(0));
    } else if (oldState == Idle && newState == Updating) {
        m_updateRunning = true;
    } else if (oldState == TestReadyToRun && newState == TestRunning) {
        // A stop between the set-up and this turn of the link's thread
        // (it cleared m_testRunning before it was set here) still counts.
        quint64 none = NoSetUp;
        m_runEpoch.compare_exchange_strong(none, m_stopEpoch.load());
        m_testRunning = true;
        SetPolling(false);
    } else if (fromTest && (newState == TestSoftStop || newState == TestFinalizing)) {
        m_testRunning = false;
        SetPolling(true);
    } else if (oldState == Updating && newState == Idle) {
        m_updateRunning = false;
        SetPolling(true);
    }
    m_longWindow = !m_model->isTestActive();
}

TPOF::Result TPOF::InitHVUnit()
{
    if (deferIfReentered([this] { static_cast<void>(InitHVUnit()); }))
        return Deferred;
    // ComFailed below, after events ran: the link was destroyed meanwhile.
    if (!processPending())
        return ComFailed;
    QElapsedTimer watch;
    watch.start();
    for (char letter : {'z', 'N', 'I', 'H'}) {
        const Result sent = SendCommand(letter);
        if (sent != Ok)
            return sent;
        if (letter == 'H') {
            logRecord(LL_Info, "INF",
                      QStringLiteral("Temperature at system start: %1 degrees")
                              .arg(int(m_startTemperature)),
                      -1, kClass, "InitHVUnit");
            recordStartTemperature();
        }
        const Result polled = GetHVState();
        if (polled != Ok)
            return polled;
        if (watch.elapsed() > 4999) {
            logRecord(LL_Debug, "DBG", QStringLiteral("WatchdogReset"), -1, kClass, "InitHVUnit");
            if (!processPending(250))
                return ComFailed;
            watch.restart();
        }
    }
    // The device is ready only once HV off is confirmed, and the start-up's
    // polls come too close together to show that: the regular poll's pace
    // goes on for as long as the rule needs while the unit answers without
    // HV. A unit that shows HV goes on as it is (the supervision finds it).
    QElapsedTimer settle;
    settle.start();
    const int settleBoundMs = m_hvOffSettleMs + 2 * PollPeriodMs;
    while (!m_hvOffConfirmed && !(m_model->getHVUnitState().stateWord & HVBits) &&
           settle.elapsed() < settleBoundMs) {
        if (!waitEvents(PollPeriodMs))
            return ComFailed;
        const Result polled = GetHVState();
        if (polled != Ok)
            return polled;
    }
    emit sendAppEvent(HVLinkEvent::HVUnitInitialized);
    return processPending() ? Ok : ComFailed;
}

void TPOF::recordStartTemperature()
{
    StartTemperature::record(m_startTemperature);
}

TPOF::Result TPOF::ReadIdentification()
{
    char text[81] = {};
    const Result rc = GetString('I', text, sizeof text);
    if (rc != Ok)
        return rc;

    stHVIdentification id;
    QString reason;
    if (!HVWire::decodeIdentification(QByteArray(text, 80), id, &reason)) {
        logRecord(LL_Error, "ERR", QStringLiteral("HV-Unit identification refused: %1").arg(reason),
                  -1, kClass, "ReadIdentification");
        return FormatError;
    }

    // Pull the selected test settings into what this unit can do.
    if (!id.supportsMode(m_model->getOperatingMode()))
        m_model->changeOperatingMode(OperatingModeIds::OM_NoMode);
    if (m_model->getVoltage() > static_cast<long>(id.maxVoltagePeak))
        m_model->setVoltage(static_cast<long>(id.maxVoltagePeak));
    quint32 minimum = 0;
    quint32 maximum = 0;
    m_model->getFrequencyLimits(minimum, maximum);
    const quint32 frequency = m_model->getFrequency();
    quint32 clamped = frequency;
    if (clamped > maximum)
        clamped = maximum;
    if (clamped < minimum)
        clamped = minimum;
    if (clamped != frequency)
        m_model->setFrequencyToTest(clamped);
    if (m_model->getTestTimeMinutes() > id.maxTestTime)
        m_model->setTestTime(id.maxTestTime);

    m_model->setHVIdentification(id);

    if (hasHvSource62kV(m_model->getHVIdentification().maxVoltagePeakKV())) {
        qint64 values[2] = {};
        quint16 count = 0;
        if (GetValue('K', values, 2, &count, false, {toHVUnitParamNumber(HVP_HvSourceVersion)}) ==
                    Ok &&
            count == 2) {
            reportHVUnitParam(HVP_HvSourceVersion, values[1]);
            const qint64 version = m_model->getHVUnitParam(HVP_HvSourceVersion);
            logRecord(LL_Info, "INF",
                      QStringLiteral("HV Source Version is %1.%2")
                              .arg((version >> 8) & 0xFF)
                              .arg(version & 0xFF),
                      -1, kClass, "InitHVUnit");
        }
    }
    return Ok;
}
