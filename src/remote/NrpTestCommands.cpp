// Test commands of the remote server: identification, safety circuit, start,
// stop and steering of a test, live values and the result.

#include "NrpTestCommands.h"

#include "DataModell.h"
#include "DeviceUnit.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "HVIdentification.h"
#include "GlobalInstances.h"
#include "NrpCommandTable.h"
#include "NrpParameterSet.h"
#include "NrpValueMapping.h"
#include "OpModeFunctions.h"
#include "TestData.h"
#include "TestRecordKeeper.h"

#include <QDataStream>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const char *const kClass = "NRPServer";

// QDataStream writes big-endian unless told otherwise, so an answer stream that skips this call
// would send its multi-byte numbers with the bytes swapped. Single bytes and raw data are not
// affected.
QDataStream &writer(QDataStream &stream)
{
    stream.setByteOrder(QDataStream::LittleEndian);
    return stream;
}

// The upper limit of bounded() is exclusive, so 65535 is never drawn either.
quint16 drawChallenge()
{
    // 1 to 65534: a challenge of 0 would restart the handshake for ever.
    return quint16(QRandomGenerator::global()->bounded(1, 65535));
}

} // namespace

// Packs "major.minor" into two bytes. With major 0 the top bit of the first byte is set and minor
// gets the other 15 bits: "0.300" is 0x12C and goes out as 0x81 0x2C. Otherwise each number has
// its own byte, so "3.7" becomes 0x03 0x07. Text without exactly two numeric parts, or with
// numbers too large for its form, is sent as 0 0. cmdInitUpdate() reads the same packing back.
void NRPServer::writeVersion(QDataStream &stream, const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    bool okMajor = false;
    bool okMinor = false;
    // With a wrong number of parts neither flag is set, so "1.2.3" ends in the 0 0 branch below.
    const uint major = parts.size() == 2 ? parts.at(0).toUInt(&okMajor) : 0;
    const uint minor = parts.size() == 2 ? parts.at(1).toUInt(&okMinor) : 0;
    if (!okMajor || !okMinor) {
        stream << quint8(0) << quint8(0);
    } else if (major == 0 && minor < 0x8000) {
        stream << quint8(0x80 | ((minor >> 8) & 0x7F)) << quint8(minor & 0xFF);
    } else if (major <= 127 && minor <= 254) {
        // Major stays at or below 127 so that the top bit remains clear and a reader can tell this
        // form from the one above.
        stream << quint8(major) << quint8(minor);
    } else {
        stream << quint8(0) << quint8(0);
    }
}

// The answer has a fixed layout, so a value that can't be read is replaced by 0 and never left
// out. The serial number is parsed as decimal, the hardware id as hexadecimal.
quint16 NrpTestCommands::cmdIdentify(const QByteArray &, QByteArray &answer)
{
    QDataStream out(&answer, QIODevice::WriteOnly);
    writer(out);
    bool ok = false;
    quint64 serial = m_pDataModel->getSerialNumber().toULongLong(&ok, 10);
    out << (ok ? serial : quint64(0));
    quint64 hardware = m_pDataModel->getHardwareId().toULongLong(&ok, 16);
    out << (ok ? hardware : quint64(0));
    const stHVIdentification id = m_pDataModel->getSystemInfoVLF()->getHVIdentification();
    // The field always takes 31 bytes. The array starts out zeroed and at most 20 characters are
    // copied, so the name is followed by at least eleven zero bytes.
    char type[31] = {};
    for (int i = 0; i < 20 && id.typeName[i]; ++i)
        type[i] = id.typeName[i];
    out.writeRawData(type, 31);
    out << quint8(0) << quint8(3)
        << quint8(deviceunit::voltageClass(m_pDataModel->getHVUnitMaxVoltageKV()));
    NRPServer::writeVersion(out, m_pDataModel->getVersionByName(QStringLiteral("application"), 0));
    out << quint8(id.hwVersionMajor & 0xFF) << quint8(5);
    return AckOk;
}

// Both pairs of limits belong to the operating mode in force at the time of the request, so an
// answer no longer holds once the mode changes. The casts fix the width of each field, since
// QDataStream writes as many bytes as the type has.
quint16 NrpTestCommands::cmdParams(const QByteArray &, QByteArray &answer)
{
    const int mode = int(m_pDataModel->getOperatingMode());
    const QPair<int, int> voltage = m_pDataModel->getModeVoltageLimits(mode);
    const QPair<int, int> frequency = m_pDataModel->getFrequencyLimits(mode);
    QDataStream out(&answer, QIODevice::WriteOnly);
    writer(out);
    out << quint8(3)
        << qint64(m_pDataModel->getSystemInfoVLF()->getHVIdentification().secondVoltagePeak)
        << qint32(voltage.first) << qint32(voltage.second) << quint16(frequency.first)
        << quint16(frequency.second) << hvUnitModeMask();
    return AckOk;
}

// Three requests lead to a reboot. The first fetches a challenge, the second must echo it and gets
// another, the third must echo that one. For example: send 0, receive 4711; send 4711, receive
// 815; send 815, and the reboot timer starts. A late or wrong echo in steps 1 and 2 sets the
// handshake back to step 0. The request must hold at least two bytes, low byte first.
quint16 NrpTestCommands::cmdReset(const QByteArray &request, QByteArray &answer)
{
    const quint16 echo = quint16(quint8(request.at(0)) | (quint8(request.at(1)) << 8));
    QDataStream out(&answer, QIODevice::WriteOnly);
    writer(out);
    // The timer starts with the first challenge and is not restarted for the second, so the window
    // covers both echoes together. Before the first start it is invalid, and elapsed() must not be
    // asked then.
    const bool late = m_resetTimer.isValid() && m_resetTimer.elapsed() > m_options.resetWindowMs;
    if (m_resetStep == 0 || echo == 0) {
        m_resetChallenge = drawChallenge();
        out << m_resetChallenge;
        m_resetTimer.start();
        m_resetStep = 1;
        return AckOk;
    }
    if (m_resetStep == 1 || m_resetStep == 2) {
        if (late) {
            m_resetStep = 0;
            return AckTimeout;
        }
        if (echo != m_resetChallenge) {
            m_resetStep = 0;
            return AckIllegal;
        }
        if (m_resetStep == 1) {
            m_resetChallenge = drawChallenge();
            out << m_resetChallenge;
            m_resetStep = 2;
            return AckOk;
        }
        // rebootOrdered() reads this step.
        m_resetStep = 3;
        startRebootTimer(100);
        logService(QStringLiteral("Reboot ordered by remote client %1").arg(peerText()));
        return AckOk;
    }
    return AckIllegal; // step 3: the reboot is ordered
}

// Returns the circuit state with bit 5 made dependent on the test boost. A set bit 5 survives in
// state 0 if getAllModesWithTestBoost() is not 1, and in state 2 if all three input bits are set.
// In every other case it is cleared: 0x3FF with state 1 becomes 0x3DF. The method never sets a
// bit.
int NrpTestCommands::safetyCircuitBits() const
{
    int bits = m_pDataModel->safetyCircuitHolder()->getSafetyCircuitState();
    if (bits & (1 << 5)) {
        const stTBState tb = m_pDataModel->testBoost()->getTestBoostState();
        bool keep = false;
        if (tb.state == 0)
            keep = m_pDataModel->testBoost()->getAllModesWithTestBoost() != 1;
        else if (tb.state == 2 && tb.inputBits == 7)
            keep = true;
        if (!keep)
            bits &= ~(1 << 5);
    }
    return bits;
}

// Treats the ten contacts as a chain. Up to the first open one each code carries 0xC0, the first
// open one is sent bare, and those behind it carry 0x40 whatever their own bit says. With only bit
// 2 open (0x3FB) the answer begins 00 C2 C1 0D 47 4B. The codes fit into six bits, which leaves
// the upper two for these marks.
quint16 NrpTestCommands::cmdSafetyCircuitState(const QByteArray &, QByteArray &answer)
{
    static const quint8 codes[10] = {2, 1, 13, 7, 11, 14, 6, 15, 12, 63};
    const int bits = safetyCircuitBits();
    answer.resize(11);
    // The leading byte looks at bits 0 to 8 only; bit 9 shows up just in its own entry.
    answer[0] = char((bits & 0x1FF) == 0x1FF ? 0xC0 : 0x00);
    bool allClosed = true;
    for (int i = 0; i < 10; ++i) {
        const bool closed = (bits >> i) & 1;
        quint8 value = codes[i];
        if (allClosed) {
            if (closed)
                value |= 0xC0;
            else
                allClosed = false;
        } else {
            value |= 0x40;
        }
        answer[i + 1] = char(value);
    }
    return AckOk;
}

quint16 NrpTestCommands::cmdStartTest(const QByteArray &, QByteArray &)
{
    // The settings a test runs with are ones the client had accepted: after
    // a refused set-up (nothing of it applied) it does not start.
    if (setupRefused()) {
        logRecord(
                LL_Warning, "WARN",
                QStringLiteral("Start of test (remote) refused: the last test set-up was refused"),
                -1, kClass, "startTest");
        return AckIllegal;
    }
    if (!m_pDataModel->mayBeginTest(QStringLiteral("remote")))
        return AckIllegal;
    // Unless getAllModesWithTestBoost() returns 1, the test boost and the operating mode must
    // match in both directions: a test boost mode needs state 1 or 2, and any other mode is
    // refused while the state is 1 or 2.
    if (m_pDataModel->testBoost()->getAllModesWithTestBoost() != 1) {
        const int tb = m_pDataModel->testBoost()->getTestBoostState().state;
        const bool present = tb == 1 || tb == 2;
        if (m_pDataModel->testBoost()->isTestBoostMode(int(m_pDataModel->getOperatingMode())) !=
            present)
            return AckIllegal;
    }
    // The start waits for the event loop, so this handler returns its acknowledgement before
    // doStartTest() runs. Conditions may change in between, which is why doStartTest() checks
    // control again.
    QTimer::singleShot(0, &m_server, [this] { doStartTest(); });
    return AckOk;
}

void NrpTestCommands::doStartTest()
{
    // A client that gave control back, or lost its link, before its start
    // had its turn has no test to start: nobody would watch or end it.
    if (m_shutDown || !m_remoteControlled.load())
        return;
    // Starting now would run the test without the pending settings. The method calls itself again
    // every 100 ms until they are applied; the check above is repeated each time, so losing
    // control also ends the waiting.
    if (setupPending()) {
        QTimer::singleShot(100, &m_server, [this] { doStartTest(); });
        return;
    }
    // A shot armed in an earlier test would otherwise go on changing the status code in this one.
    m_dacShot.arm(false);
    postAction(OpModeFunctions::getFunctionName(0));
}

// Only a request of exactly one byte with value 1 calls stopTest(false). Any other request, an
// empty one included, calls stopTest(true).
quint16 NrpTestCommands::cmdStopTest(const QByteArray &request, QByteArray &)
{
    stopTest(!(request.size() == 1 && request.at(0) == 1));
    return AckOk;
}

// Reading the result also confirms it, but only while a client holds control; otherwise the result
// is read without side effect.
quint16 NrpTestCommands::cmdTestResult(const QByteArray &, QByteArray &answer)
{
    QDataStream out(&answer, QIODevice::WriteOnly);
    writer(out);
    out << quint16(nrpTestResult(m_pDataModel->getTestResult()));
    if (m_remoteControlled.load())
        confirmTestResult();
    return AckOk;
}

// Posts the confirmation, or puts it off while a test is in progress. In that case
// m_confirmPending stays set until appStateChanged() sees TestFinished and calls this method
// again. The comparison relies on the order of the eAppState values, so a state inserted between
// the two limits counts as in progress.
void NrpTestCommands::confirmTestResult()
{
    const int state = int(m_appState);
    if (state >= int(eAppState::TestReadyToRun) && state <= int(eAppState::TransferringToHistory)) {
        m_confirmPending = true;
        return;
    }
    m_confirmPending = false;
    postEvent(eAppEvent::TestResultConfirmed);
}

// Hands out at most one record per call and moves the cursor on. cmdGetMeasurement() and
// cmdGetMeasurementValues() share this cursor, so a record delivered by one of them does not
// appear in the other. On false, *record is left untouched.
bool NrpTestCommands::takePeriodicRecord(stPeriodicMeasurementValues *record)
{
    const ITestDataView *data = m_pDataModel->testDataView();
    if (!data)
        return false;
    qint64 next = 0;
    const QVector<stPeriodicMeasurementValues> records =
            data->getPeriodicMeasurementValuesSince(m_periodicIndex, &next, 1);
    m_periodicIndex = next;
    if (records.isEmpty())
        return false;
    *record = records.first();
    return true;
}

// The layout is fixed, so without a new periodic record its voltage and current are sent as 0 and
// tan delta as NoTanDelta. NoTanDelta also goes out when the client did not request tan delta.
quint16 NrpTestCommands::cmdGetMeasurement(const QByteArray &, QByteArray &answer)
{
    const stMeasurementValues sample = m_pDataModel->testDataView()->getLastMeasurementValues();
    stPeriodicMeasurementValues periodic;
    const bool taken = takePeriodicRecord(&periodic);
    QDataStream out(&answer, QIODevice::WriteOnly);
    writer(out);
    out << qint32(sample.elapsedTime) << qint32(sample.voltage)
        << qint32(taken ? periodic.voltage : 0) << qint64(sample.current)
        << qint64(taken ? periodic.current : 0)
        << quint32(tanDeltaRequested() && taken ? periodic.tanDelta
                                                : stPeriodicMeasurementValues::NoTanDelta)
        << quint32(0);
    return AckOk;
}

// Unlike cmdGetMeasurement(), this answer carries only the parameters that have a value. Periodic
// values of 0 are left out, so a missing parameter means either no new record or a value of 0.
quint16 NrpTestCommands::cmdGetMeasurementValues(const QByteArray &, QByteArray &answer)
{
    NrpParameterSet set;
    if (m_pDataModel->testDataView()->hasMeasurementValues()) {
        const stMeasurementValues sample = m_pDataModel->testDataView()->getLastMeasurementValues();
        nrpSetValue(set, 21, qint32(sample.elapsedTime));
        nrpSetValue(set, 22, qint32(sample.voltage));
        nrpSetValue(set, 23, qint64(sample.current));
        stPeriodicMeasurementValues periodic;
        if (takePeriodicRecord(&periodic)) {
            if (periodic.time != 0)
                nrpSetValue(set, 24, qint32(periodic.time));
            if (periodic.voltage != 0)
                nrpSetValue(set, 25, qint32(periodic.voltage));
            if (periodic.current != 0)
                nrpSetValue(set, 26, qint64(periodic.current));
            if (tanDeltaRequested() && periodic.hasTanDelta())
                nrpSetValue(set, 27, qint32(periodic.tanDelta));
        }
    }
    // Stands outside the check for measurement values, so a breakdown is reported even without a
    // sample. Clearing the flag makes it appear in one answer only.
    if (m_breakdownPending) {
        nrpSetValue(set, 28, qint32(m_breakdownVoltage));
        m_breakdownPending = false;
    }
    answer = set.serialize();
    return AckOk;
}

quint16 NrpTestCommands::cmdModifyVoltage(const QByteArray &request, QByteArray &)
{
    QDataStream in(request);
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 voltage = 0;
    in >> voltage;
    const int state = int(m_appState);
    // Setting 0 V when no test is between InitTest and TestBurning is acknowledged without doing
    // anything. Within that range 0 has to pass the same checks as any other voltage.
    if (voltage == 0 &&
        !(state >= int(eAppState::InitTest) && state <= int(eAppState::TestBurning)))
        return AckOk;
    if (!m_pDataModel->isTestActive())
        return AckIllegal;
    // Both limits are themselves permitted values.
    const QPair<int, int> limits = m_pDataModel->getVoltageLimits();
    if (voltage < limits.first || voltage > limits.second) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("voltage %1 out of range <%2,%3>")
                          .arg(voltage)
                          .arg(limits.first)
                          .arg(limits.second),
                  -1, kClass, "doModifyVoltage");
        return AckOutOfRange;
    }
    // Armed before the new voltage is applied, so that a change of the nominal voltage state that
    // follows from it is already tracked.
    if (m_pDataModel->getOperatingMode() == OperatingModes::OM_DAC && isTestRunning())
        m_dacShot.arm(true);
    m_pDataModel->editSettings().voltage(voltage).apply();
    return AckOk;
}

// Parameter 41 is always present, the others only when they have something to say. As with
// cmdTestResult(), reading confirms the result if a client holds control.
quint16 NrpTestCommands::cmdGetTestResultInfo(const QByteArray &, QByteArray &answer)
{
    NrpParameterSet set;
    nrpSetValue(set, 41, qint16(nrpTestResult(m_pDataModel->getTestResult())));
    if (hasHvSource62kV(m_pDataModel->getHVUnitMaxVoltageKV()))
        nrpSetValue(set, 45, quint16(m_pDataModel->getHVUnitParam(eHVUnitParamType(19)) & 0xFFFF));
    const stFaultValues fault = m_pDataModel->testDataView()->getFaultValues();
    if (fault.faultTime != -1)
        nrpSetValue(set, 42, qint32(fault.faultTime));
    if (fault.faultVoltage != -1)
        nrpSetValue(set, 43, qint32(fault.faultVoltage));
    // Compared with a default-constructed stFaultValues, whose current stands for "not set"; the
    // check follows if that default changes. Only the low 32 bits are sent.
    if (fault.current != stFaultValues().current)
        nrpSetValue(set, 44, quint32(quint64(fault.current) & 0xFFFFFFFFu));
    // A test that could not be kept in the history says so, and why (the
    // cause's number, see teststore::Outcome).
    const int stored = m_pDataModel->getTestStoreOutcome();
    if (teststore::isLoss(stored))
        nrpSetValue(set, 46, quint8(stored));
    answer = set.serialize();
    if (m_remoteControlled.load())
        confirmTestResult();
    return AckOk;
}

// A state outside 0 to 2 is reported as 0, and only the lowest three input bits are passed on.
quint16 NrpTestCommands::cmdGetTestBoostState(const QByteArray &, QByteArray &answer)
{
    const stTBState tb = m_pDataModel->testBoost()->getTestBoostState();
    NrpParameterSet set;
    nrpSetValue(set, 100, quint8(tb.state >= 0 && tb.state <= 2 ? tb.state : 0));
    nrpSetValue(set, 101, quint8(tb.inputBits & 7));
    answer = set.serialize();
    return AckOk;
}

quint16 NrpTestCommands::cmdDacShot(const QByteArray &, QByteArray &)
{
    postAction(QStringLiteral("DACShot"));
    // The low 12 bits hold the status code. 12 is what DacShotState::statusCode() yields for an
    // armed shot with the nominal voltage reached.
    return (statusWord() & 0xFFF) == 12 ? AckOk : AckIllegal;
}

// Acts on key 1/4 alone, which handle() passes to cmdStartTest(). The reason is worked out from
// the control flag at this moment: with control held, the application state is named as the cause.
void NrpTestCommands::refused(int group, int command, quint16 ack)
{
    if (nrpKey(group, command) != nrpKey(1, 4) || ack != AckIllegal)
        return;
    const QString reason =
            m_remoteControlled.load()
                    ? QStringLiteral("the device is not idle (%1)").arg(appStateName(m_appState))
                    : QStringLiteral("the client does not hold control");
    logRecord(LL_Warning, "WARN", QStringLiteral("Start of test (remote) refused: ") + reason, -1,
              kClass, "startTest");
}

// The keys are case labels, so nrpKey() must stay a constant expression, and two commands with the
// same key would not compile.
quint16 NrpTestCommands::handle(int group, int command, const QByteArray &request,
                                QByteArray &answer)
{
    switch (nrpKey(group, command)) {
    case nrpKey(1, 0):
        return cmdIdentify(request, answer);
    case nrpKey(1, 1):
        return cmdParams(request, answer);
    case nrpKey(1, 2):
        return cmdReset(request, answer);
    case nrpKey(1, 3):
        return cmdSafetyCircuitState(request, answer);
    case nrpKey(1, 4):
        return cmdStartTest(request, answer);
    case nrpKey(1, 5):
        return cmdStopTest(request, answer);
    case nrpKey(3, 2):
        return cmdTestResult(request, answer);
    case nrpKey(3, 3):
        return cmdGetMeasurement(request, answer);
    case nrpKey(3, 10):
        return cmdModifyVoltage(request, answer);
    case nrpKey(3, 16):
        return cmdGetMeasurementValues(request, answer);
    case nrpKey(3, 17):
        return cmdGetTestResultInfo(request, answer);
    case nrpKey(3, 20):
        return cmdGetTestBoostState(request, answer);
    case nrpKey(3, 21):
        return cmdDacShot(request, answer);
    default:
        return AckNotSupported;
    }
}

void NrpTestCommands::appStateChanged(eAppState newState)
{
    // The periodic records are numbered from the test's start, so the cursor
    // starts over with every test, whoever started it.
    if (newState == eAppState::InitTest)
        m_periodicIndex = 0;

    // confirmTestResult() judges by m_appState and not by newState, so m_appState must already
    // hold the new state here; an old one within its range would put the confirmation off again.
    // InitTest drops what the previous test left open, so that an old breakdown or confirmation
    // isn't taken for one of the new test.
    if (m_remoteControlled.load()) {
        if (newState == eAppState::HVUnitError)
            confirmTestResult();
        else if (newState == eAppState::TestFinished && m_confirmPending)
            confirmTestResult();
        else if (newState == eAppState::InitTest) {
            m_breakdownPending = false;
            m_confirmPending = false;
        }
    }
}

// Keeps a single value until cmdGetMeasurementValues() fetches it; a second breakdown before that
// replaces the first.
void NrpTestCommands::decayBreakdownDetected(long value)
{
    m_breakdownVoltage = value;
    m_breakdownPending = true;
}

// Only changes count while armed: losing the nominal voltage starts the timer, regaining it stops
// the timer, and a repeated report leaves it running. nominalReached is followed even when not
// armed, so it is up to date when arm(true) comes.
void NrpTestCommands::DacShotState::update(bool reached)
{
    if (armed) {
        if (nominalReached && !reached)
            lostTimer.start();
        else if (!nominalReached && reached)
            lostTimer.invalidate();
    }
    nominalReached = reached;
}

// Replaces code 8 only, and only while armed. It becomes 12 with the nominal voltage reached and
// 13 for a short time after losing it: 1399 ms after the loss still gives 13, 1400 ms gives 8
// again. A shot that has not reached the voltage since arming stays at 8, because arm()
// invalidates the timer.
int NrpTestCommands::DacShotState::statusCode(int code) const
{
    if (!armed || code != 8)
        return code;
    if (nominalReached)
        return 12;
    if (lostTimer.isValid() && lostTimer.elapsed() <= 1399)
        return 13;
    return 8;
}
