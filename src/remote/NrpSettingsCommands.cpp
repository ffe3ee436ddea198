// Settings and calibration commands of the remote server: clock, time-out,
// serial number, device settings and the queued calibration writes.

#include "NrpSettingsCommands.h"

#include "DataModell.h"
#include "HVIdentification.h"
#include "IConfigBase.h"
#include "Logging.h"
#include "NrpCommandTable.h"
#include "NrpParameterSet.h"
#include "SystemHelpers.h"

#include <QDataStream>
#include <QDateTime>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Log records of this group carry the server's class name, so they sit with the server's own
// records.
const char *const kClass = "NRPServer";

// One row pairs the key a client uses on the wire with the index of the HV unit parameter it reads
// or writes.
struct CalibrationKey
{
    int key;
    int parameter;
};

// Used in both directions: cmdGetCalibrationValues() walks the rows to build its answer,
// calibrationParameter() searches them for a received key. The pairs follow no fixed offset (62 is
// parameter 1, 63 is parameter 11), so the table is needed. Each parameter stands in one row; a
// second row for it would let two keys overwrite each other in the write queue, which is keyed by
// parameter.
const CalibrationKey kCalibrationKeys[] = {
        {61, 0},  {62, 1}, {63, 11}, {64, 12},  {65, 13},  {66, 14},  {67, 15},
        {68, 16}, {69, 2}, {70, 3},  {71, 4},   {72, 5},   {73, 6},   {74, 7},
        {75, 8},  {76, 9}, {77, 10}, {110, 23}, {111, 24}, {112, 25}, {113, 26},
};

// Linear search for the parameter behind a received key: 63 gives 11, 78 is in no row and gives
// -1. Callers must test for the negative result before using it as a parameter, since 0 is a valid
// one.
int calibrationParameter(quint32 key)
{
    for (const CalibrationKey &entry : kCalibrationKeys) {
        if (quint32(entry.key) == key)
            return entry.parameter;
    }
    return -1;
}

constexpr int kFlagCalibrationBusy = 8; // stHVUnitState flag 8 (state-word bit 11)

// Copies a record's value into an array of exactly the record's length, so that callers can check
// the width with size(). A record without a value gives an empty array and is not read at all.
QByteArray recordBytes(const NrpParameterSet::Iterator &it)
{
    QByteArray bytes(int(it.length()), '\0');
    if (it.length() > 0)
        it.get(reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size());
    return bytes;
}

// A one-byte switch of the device settings: 0 or 1, nothing else.
bool isFlag(const QByteArray &bytes)
{
    return bytes.size() == 1 && (bytes.at(0) == 0 || bytes.at(0) == 1);
}

} // namespace

NrpSettingsCommands::NrpSettingsCommands(NRPServer &server)
    : NrpCommandHandlers(server)
{ }

// The timer has no parent to delete it. Without a call of initialize() the pointer is still null,
// which delete accepts.
NrpSettingsCommands::~NrpSettingsCommands()
{
    delete m_calibrationTimer;
}

void NrpSettingsCommands::initialize()
{
    // Without a parent: it is made in the server's thread, where the group
    // (created with the server in another thread) has no QObject to hang it on.
    m_calibrationTimer = new QTimer;
    m_calibrationTimer->setInterval(m_options.calibrationIntervalMs);
    // Single shot, because setNextHVUnitCalibrationValue() decides after each expiry whether
    // another one is needed and starts the timer again itself.
    m_calibrationTimer->setSingleShot(true);
    // With the server as context object the lambda runs in the server's thread, and the connection
    // ends when the server is destroyed.
    QObject::connect(m_calibrationTimer, &QTimer::timeout, &m_server,
                     [this] { setNextHVUnitCalibrationValue(); });
}

// Halts the pending tick only. The queue and the running mark keep their values; the write methods
// also test m_shutDown before they go on.
void NrpSettingsCommands::stop()
{
    if (m_calibrationTimer)
        m_calibrationTimer->stop();
}

quint16 NrpSettingsCommands::handle(int group, int command, const QByteArray &request,
                                    QByteArray &answer)
{
    // Group and command are folded into one value so that a single switch can tell the pairs
    // apart. A pair without a case gets AckNotSupported and leaves the answer untouched.
    switch (nrpKey(group, command)) {
    case nrpKey(2, 4):
        return cmdSetDateTime(request, answer);
    case nrpKey(3, 5):
        return cmdGetCalibration(request, answer);
    case nrpKey(3, 6):
        return cmdSetCalibration(request, answer);
    case nrpKey(3, 11):
        return cmdSetComTimeout(request, answer);
    case nrpKey(3, 14):
        return cmdGetCalibrationValues(request, answer);
    case nrpKey(3, 15):
        return cmdSetCalibrationValues(request, answer);
    case nrpKey(3, 18):
        return cmdGetDevSettings(request, answer);
    case nrpKey(3, 19):
        return cmdSetDevSettings(request, answer);
    case nrpKey(3, 22):
        return cmdSetSerialNumber(request, answer);
    case nrpKey(3, 24):
        return cmdGetSerialNumber(request, answer);
    default:
        return AckNotSupported;
    }
}

// Leaves a trace of a (3, 24) request refused for its size, under the same method name that
// cmdGetSerialNumber() logs. Other refusals are not logged here.
void NrpSettingsCommands::refused(int group, int command, quint16 ack)
{
    if (group == 3 && command == 24 && ack == AckSizeError)
        logRecord(LL_Debug, "DBG", QString(), -1, kClass, "getSerialNumber");
}

// Reads a little-endian year of two bytes, then month, day, hour, minute and second of one byte
// each. The bytes E8 07 02 1D 0C 00 00 mean 29 February 2024, 12:00:00 local time; the same day in
// 2023 fails the date check.
quint16 NrpSettingsCommands::cmdSetDateTime(const QByteArray &request, QByteArray &)
{
    QDataStream in(request);
    in.setByteOrder(QDataStream::LittleEndian);
    quint16 year = 0;
    quint8 month = 0, day = 0, hour = 0, minute = 0, second = 0;
    in >> year >> month >> day >> hour >> minute >> second;
    // QDate and QTime take no day 32, month 13 or hour 25; the clock takes
    // only the years of the real-time clock.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    const QDateTime wanted(date, time, Qt::LocalTime);
    if (!date.isValid() || !time.isValid() || !isSettableClockTime(wanted))
        return AckOutOfRange;
    // A clock that is at most one second off, in either direction, is left alone and reported as
    // set. This spares the system a needless time step when a client sends the time again and
    // again.
    if (qAbs(wanted.secsTo(QDateTime::currentDateTime())) <= 1)
        return AckOk;
    // The values were valid at this point, so a failure here is answered as a function error and
    // not as a range error.
    if (!setSystemTime(wanted)) {
        logError(kClass, "setDateTime",
                 QStringLiteral("The clock could not be set to %1")
                         .arg(wanted.toString(Qt::ISODate)));
        return AckFunctionError;
    }
    return AckOk;
}

quint16 NrpSettingsCommands::cmdSetComTimeout(const QByteArray &request, QByteArray &)
{
    QDataStream in(request);
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 ms = 0;
    in >> ms;
    // Both ends are allowed: 100 ms and 100000 ms pass, 99 and 100001 do not. The value is read as
    // signed, so a negative number falls below the lower end.
    if (ms < 100 || ms > 100000)
        return AckOutOfRange;
    setComTimeout(ms); // restarted with it once the answer is out
    return AckOk;
}

// Answers parameters 0 and 1 as two 16-bit numbers, four bytes in all. While queued writes are
// running the pair could mix an old and a new value, hence AckBusy.
quint16 NrpSettingsCommands::cmdGetCalibration(const QByteArray &, QByteArray &answer)
{
    if (m_calibrationRunning)
        return AckBusy;
    QDataStream out(&answer, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Only the low 16 bits travel: 0x12345 is sent as 0x2345, and an undefined parameter (-1) as
    // 65535.
    out << quint16(m_pDataModel->getHVUnitParam(eHVUnitParamType(0)) & 0xFFFF)
        << quint16(m_pDataModel->getHVUnitParam(eHVUnitParamType(1)) & 0xFFFF);
    return AckOk;
}

// Queues the two gains as parameters 0 and 1 and starts writing at once. If the unit is not busy,
// parameter 0 is written within this call and parameter 1 on a later timer tick or state change.
// AckOk therefore says that the values were accepted, not that both are in the unit.
quint16 NrpSettingsCommands::cmdSetCalibration(const QByteArray &request, QByteArray &)
{
    // A running queue is answered with AckFunctionError here, while the neighbouring calibration
    // commands answer AckBusy. Clients see the difference, so keep the codes apart.
    if (m_calibrationRunning)
        return AckFunctionError;
    QDataStream in(request);
    in.setByteOrder(QDataStream::LittleEndian);
    quint16 gainU = 0, gainI = 0;
    in >> gainU >> gainI;
    m_calibrationQueue.clear();
    m_calibrationQueue.insert(0, gainU);
    m_calibrationQueue.insert(1, gainI);
    // Must be set before the next call, which returns without doing anything while the mark is
    // false.
    m_calibrationRunning = true;
    setHVUnitCalibrationValues();
    return AckOk;
}

// Builds one record for each table row whose parameter is known. A client has to look at the keys
// it receives and cannot count on a fixed number of records.
quint16 NrpSettingsCommands::cmdGetCalibrationValues(const QByteArray &, QByteArray &answer)
{
    if (m_calibrationRunning)
        return AckBusy;
    NrpParameterSet set;
    for (const CalibrationKey &entry : kCalibrationKeys) {
        const qint64 value = m_pDataModel->getHVUnitParam(eHVUnitParamType(entry.parameter));
        // -1 marks a parameter that has no value. It is logged and left out, so the client does
        // not take -1 for a calibration value.
        if (value == -1) {
            logRecord(
                    LL_Warning, "WARN",
                    QStringLiteral("!!! WARNING !!! Undefined parameter %1!").arg(entry.parameter),
                    -1, kClass, "getCalibrationValues");
            continue;
        }
        if (!nrpSetValue(set, quint32(entry.key), value)) {
            logRecord(LL_Debug, "DBG",
                      QStringLiteral("Error while inserting calibration value: %1 %2!")
                              .arg(entry.key)
                              .arg(value),
                      -1, kClass, "getCalibrationValues");
        }
    }
    answer = set.serialize();
    return AckOk;
}

// Takes the good records and flags the others by key in the answer, still with AckOk. Needs the
// idle state and no queue in progress, because the old queue is cleared before the new one is
// filled.
quint16 NrpSettingsCommands::cmdSetCalibrationValues(const QByteArray &request, QByteArray &answer)
{
    if (m_calibrationRunning)
        return AckBusy;
    if (!idleState())
        return AckIllegal;
    m_calibrationQueue.clear();
    const NrpParameterSet set(request);
    NrpParameterSet refused;
    for (auto it = set.begin(); it != set.end(); ++it) {
        const int parameter = calibrationParameter(it.key());
        // Calibration values are accepted only as 8-byte records. A known key with another width
        // is flagged like an unknown one, but logged with its own text.
        if (parameter >= 0 && it.length() == 8) {
            quint64 value = 0;
            nrpGetValue(set, it.key(), value);
            // The map sorts by parameter, so the writes follow that order and not the order of the
            // keys: key 69 (parameter 2) is written before key 63 (parameter 11).
            m_calibrationQueue.insert(parameter, value);
        } else if (parameter >= 0) {
            refused.setFlag(it.key());
            logRecord(
                    LL_Warning, "WARN",
                    QStringLiteral("Packet contains id %1 (nrp) but has WRONG SIZE!").arg(it.key()),
                    -1, kClass, "setCalibrationValues");
        } else {
            refused.setFlag(it.key());
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("Packet contains UNKNOWN ID %1 (nrp)!").arg(it.key()), -1,
                      kClass, "setCalibrationValues");
        }
    }
    // With every record refused there is nothing to write. Setting the mark then would block later
    // calibration commands, since it is cleared when the last queued value is taken.
    if (!m_calibrationQueue.isEmpty()) {
        m_calibrationRunning = true;
        // The first write waits for the event loop, so this handler returns before the HV unit is
        // touched. The mark is already set, so a second request in between gets AckBusy.
        QTimer::singleShot(0, &m_server, [this] { setHVUnitCalibrationValues(); });
    }
    if (!refused.isEmpty())
        answer = refused.serialize();
    return AckOk;
}

// Starts the queue. It gives the first value to setNextHVUnitCalibrationValue() when the unit is
// free and otherwise looks again after 200 ms. Each retry passes the checks at the top again, so a
// shutdown ends the chain.
void NrpSettingsCommands::setHVUnitCalibrationValues()
{
    if (!m_calibrationRunning || m_shutDown)
        return;
    // The hook is optional; without it the state already held decides. When the read fails the
    // running mark stays set, which lets HVStateChanged() continue the queue.
    if (m_options.readHVState && !m_options.readHVState())
        return; // the next state change carries on
    if (!m_pDataModel->hvUnitStateHolder()->getHVUnitState().flag[kFlagCalibrationBusy])
        setNextHVUnitCalibrationValue();
    else
        QTimer::singleShot(200, &m_server, [this] { setHVUnitCalibrationValues(); });
}

// Writes at most one value per call. It is reached from the start of the queue, from the timer and
// from HVStateChanged(). With two values queued, the first call writes one and starts the timer,
// the second writes the other, clears the running mark and leaves the timer stopped.
void NrpSettingsCommands::setNextHVUnitCalibrationValue()
{
    // A state change can arrive while a tick is pending. Stopping the timer first keeps that old
    // tick from following this write too closely.
    m_calibrationTimer->stop();
    if (!m_calibrationRunning || m_calibrationQueue.isEmpty() || m_shutDown)
        return;
    if (!m_pDataModel->hvUnitStateHolder()->getHVUnitState().flag[kFlagCalibrationBusy]) {
        const int parameter = m_calibrationQueue.firstKey();
        // The value leaves the queue before it is written, so a nested call caused by the write
        // cannot send it twice.
        const quint64 value = m_calibrationQueue.take(parameter);
        m_pDataModel->setHVUnitParam(eHVUnitParamType(parameter), value);
        if (m_calibrationQueue.isEmpty()) {
            m_calibrationRunning = false;
            return;
        }
    }
    // Reached with values left or with the unit busy. In the busy case nothing was taken from the
    // queue, and the next tick tries the same value.
    m_calibrationTimer->start();
}

// Continues the queue as soon as the unit reports itself free, without waiting for the timer.
// Changes that still show the busy flag are ignored.
void NrpSettingsCommands::HVStateChanged(const stHVUnitState &newState)
{
    if (m_calibrationRunning && !newState.flag[kFlagCalibrationBusy])
        setNextHVUnitCalibrationValue();
}

quint16 NrpSettingsCommands::cmdGetDevSettings(const QByteArray &, QByteArray &answer)
{
    NrpParameterSet set;
    const qint64 vlf = m_pDataModel->getHVUnitParam(eHVUnitParamType(20));
    bool ok = false;
    // The hardware id is text in hexadecimal. If it does not parse, key 81 is answered with 0.
    quint64 hardware = m_pDataModel->getHardwareId().toULongLong(&ok, 16);
    const int decimals = m_pDataModel->getTanDeltaDecimals();
    // Step is 10 to the power of (6 - decimals): 4 decimals give 100, 6 or more give 1. Key 86
    // carries the same setting as decimals + 1, so 5 in the first case.
    quint32 step = 1;
    for (int i = decimals; i < 6; ++i)
        step *= 10;
    bool emulation = false;
    if (IConfigBase *c = config()) {
        if (c->getBoolDefault(nullptr, QStringLiteral("/Device/VLFBoosterEmulation"), emulation) !=
            IConfigBase::RC_Ok)
            emulation = false;
    }
    // The meaning is turned round on the wire: 1 is sent when the model holds 0.
    // cmdSetDevSettings() turns it back, so both places must change together.
    nrpSetValue(set, 80,
                quint8(m_pDataModel->testBoost()->getAllModesWithTestBoost() == 0 ? 1 : 0));
    nrpSetValue(set, 81, ok ? hardware : quint64(0));
    nrpSetValue(set, 83, testBoostModeMask());
    nrpSetValue(set, 84, quint8(m_pDataModel->configSwitches()->getNRPClosePanicLevel()));
    nrpSetValue(set, 86, quint8(decimals + 1));
    nrpSetValue(set, 87, step);
    nrpSetValue(set, 88, qint64(m_pDataModel->configSwitches()->getHvGeneratorCharacteristics()));
    // Key 89 appears only for units whose maximum voltage passes this test; clients must cope
    // without it.
    if (hasHvSource62kV(m_pDataModel->getHVUnitMaxVoltageKV()))
        nrpSetValue(set, 89, m_pDataModel->getHVUnitParam(eHVUnitParamType(22)));
    // Keys 90, 91, 92 and 94 are single bits (4, 1, 2 and 8) of parameter 20. A value of 5 gives 1
    // for keys 90 and 91 and 0 for keys 92 and 94.
    nrpSetValue(set, 90, quint8((vlf & 4) ? 1 : 0));
    nrpSetValue(set, 91, quint8((vlf & 1) ? 1 : 0));
    nrpSetValue(set, 92, quint8((vlf & 2) ? 1 : 0));
    nrpSetValue(set, 93, quint8(emulation ? 1 : 0));
    nrpSetValue(set, 94, quint8((vlf & 8) ? 1 : 0));
    answer = set.serialize();
    return AckOk;
}

quint16 NrpSettingsCommands::cmdSetDevSettings(const QByteArray &request, QByteArray &answer)
{
    // Every record is checked before any is applied: a request with one
    // refused record changes nothing (the code is the first refused record's,
    // in ascending key order).
    const NrpParameterSet set(request);
    NrpParameterSet refused;
    // An empty optional means that the request had no such record and the setting stays as it is.
    std::optional<int> allModes;
    std::optional<int> panicLevel;
    std::optional<int> generator;
    std::optional<bool> emulation;
    // Two masks, so that bits the request does not name keep their present state.
    quint64 bitsToSet = 0;
    quint64 bitsToClear = 0;
    for (auto it = set.begin(); it != set.end(); ++it) {
        const QByteArray bytes = recordBytes(it);
        const quint32 key = it.key();
        switch (key) {
        case 80:
            // A wrong width is a function error, a wrong value of the right width a range error.
            // The other records follow the same split.
            if (bytes.size() != 1)
                return AckFunctionError;
            if (!isFlag(bytes))
                return AckOutOfRange;
            allModes = bytes.at(0) == 0 ? 1 : 0;
            break;
        case 84:
            if (bytes.size() != 1)
                return AckFunctionError;
            // The cast makes the byte unsigned: 0xFF is compared as 255 and refused, not taken as
            // -1.
            if (quint8(bytes.at(0)) > 2)
                return AckOutOfRange;
            panicLevel = quint8(bytes.at(0));
            break;
        case 88: {
            if (bytes.size() != 8)
                return AckFunctionError;
            quint64 value = 0;
            nrpGetValue(set, key, value);
            // The whole value: 2^32 + 1 is no 1.
            if (value != 0 && value != 1)
                return AckOutOfRange;
            generator = int(value);
            break;
        }
        case 90:
        case 91:
        case 92:
        case 94: {
            if (bytes.size() != 1)
                return AckFunctionError;
            if (!isFlag(bytes))
                return AckOutOfRange;
            // Not read from the HV unit yet: no bits to keep.
            if (m_pDataModel->getHVUnitParam(eHVUnitParamType(20)) == -1)
                return AckIllegal;
            // Same bit for each key as in cmdGetDevSettings().
            const quint64 bit = key == 90 ? 4 : key == 91 ? 1 : key == 92 ? 2 : 8;
            (bytes.at(0) != 0 ? bitsToSet : bitsToClear) |= bit;
            break;
        }
        case 93:
            // Refusing the record without a configuration here is what allows the apply step below
            // to use config() without a null check.
            if (bytes.size() != 1 || !config())
                return AckFunctionError;
            if (!isFlag(bytes))
                return AckOutOfRange;
            emulation = bytes.at(0) != 0;
            break;
        default:
            logRecord(LL_Debug, "DBG", QStringLiteral("UNSUPPORTED ID %1").arg(key), -1, kClass,
                      "setDevSettings");
            // An unknown key does not end the request. It is flagged in the answer, and the known
            // records are still applied.
            refused.setFlag(key);
        }
    }

    // What the HV unit or the store may still refuse goes first; a refusal
    // there takes back what this request already changed.
    QList<std::function<void()>> undo;
    // Runs the collected steps from last to first, then hands the code back so that the caller can
    // return it in one line.
    auto fail = [&undo](quint16 code) {
        for (int i = undo.size() - 1; i >= 0; --i)
            undo.at(i)();
        return code;
    };
    if (bitsToSet | bitsToClear) {
        const qint64 old = m_pDataModel->getHVUnitParam(eHVUnitParamType(20));
        // With an old value of 3, key 90 set and key 92 cleared: 3 | 4 is 7, without bit 2 it is
        // 5. The mask limits the result to the four bits known here.
        const quint64 value = ((quint64(old) | bitsToSet) & ~bitsToClear) & 0xF;
        if (qint64(value) != old) {
            m_pDataModel->setHVUnitParam(eHVUnitParamType(20), value);
            // Registered before the value is read back, so a write that the unit did not take over
            // as asked is reversed too.
            undo << [this, old] {
                m_pDataModel->setHVUnitParam(eHVUnitParamType(20), quint64(old));
            };
            if (m_pDataModel->getHVUnitParam(eHVUnitParamType(20)) != qint64(value))
                return fail(AckOutOfRange);
        }
    }
    if (emulation) {
        const QString path = QStringLiteral("/Device/VLFBoosterEmulation");
        IConfigBase *c = config();
        bool old = false;
        if (c->getBoolDefault(nullptr, path, old) != IConfigBase::RC_Ok)
            old = false;
        if (c->setBool(nullptr, path, *emulation) != IConfigBase::RC_Ok)
            return fail(AckFunctionError);
        // Added only after the store accepted the new value; a failed setBool() takes back the
        // earlier steps alone. The old value is captured by copy.
        undo << [c, path, old] { c->setBool(nullptr, path, old); };
    }
    if (panicLevel) {
        const int old = int(m_pDataModel->configSwitches()->getNRPClosePanicLevel());
        if (!m_pDataModel->configSwitches()->setNRPClosePanicLevel(*panicLevel))
            return fail(AckOutOfRange);
        undo << [this, old] { m_pDataModel->configSwitches()->setNRPClosePanicLevel(old); };
    }
    if (generator) {
        const int old = int(m_pDataModel->configSwitches()->getHvGeneratorCharacteristics());
        if (!m_pDataModel->configSwitches()->setHvGeneratorCharacteristics(*generator))
            return fail(AckOutOfRange);
        undo << [this, old] { m_pDataModel->configSwitches()->setHvGeneratorCharacteristics(old); };
    }
    // Gives no result to check, so it comes last: after it nothing can fail, and it needs no undo
    // step.
    if (allModes)
        m_pDataModel->testBoost()->setAllModesWithTestBoost(*allModes);

    if (!refused.isEmpty())
        answer = refused.serialize();
    return AckOk;
}

// The answer is 32 bytes long: at most 31 characters, the rest zeros, so there is at least one
// terminating zero. A serial of 8 characters is followed by 24 zeros.
quint16 NrpSettingsCommands::cmdGetSerialNumber(const QByteArray &, QByteArray &answer)
{
    logRecord(LL_Debug, "DBG", QString(), -1, kClass, "getSerialNumber");
    const QByteArray serial = m_pDataModel->getSerialNumber().toLatin1().left(31);
    answer = serial;
    answer.append(QByteArray(32 - serial.size(), '\0'));
    return AckOk;
}

// Takes the characters before the first zero byte, or the whole request when it has none. This
// accepts the zero-padded form that cmdGetSerialNumber() sends as well as bare text.
quint16 NrpSettingsCommands::cmdSetSerialNumber(const QByteArray &request, QByteArray &)
{
    int end = request.indexOf('\0');
    if (end < 0)
        end = request.size();
    const QString serial = QString::fromLatin1(request.constData(), end);
    return m_pDataModel->setSerialNumber(serial) ? AckOk : AckFunctionError;
}
