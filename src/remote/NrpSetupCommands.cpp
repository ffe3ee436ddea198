// Remote test set-up: checked and stored by SET_TESTSETTINGS, applied once the
// requested operating mode is in force.

#include "NrpSetupCommands.h"

#include "DataModell.h"
#include "Logging.h"
#include "NrpCommandTable.h"
#include "NrpParameterSet.h"
#include "NrpValueMapping.h"
#include "OperatingModeIds.h"
#include "PeriodicValues.h"
#include "TestSettings.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QTimer>

namespace {

const char *const kClass = "NRPServer";

// Makes states comparable by their order, which the checks for "before" and "after" a state below
// rely on. Reordering eAppState changes those checks.
int stateNumber(eAppState state)
{
    return int(state);
}

} // namespace

// Drops a set-up by its marks alone. The values stay behind but do not count while given is false.
// The data model is not touched.
void NrpSetupCommands::clearPendingSetup()
{
    m_setupPending = false;
    m_pendingVoltage.given = false;
    m_pendingFrequency.given = false;
    m_pendingTestTime.given = false;
    m_pendingMode.given = false;
    m_pendingBurnLimiter.given = false;
}

// Once a test is past WaitForEffTestParameters and periodic values exist, the frequency the unit
// really runs at is reported; before that, the one that was set.
quint32 NrpSetupCommands::frequencyInUse() const
{
    if (stateNumber(m_appState) > int(eAppState::WaitForEffTestParameters) &&
        m_pDataModel->hasPeriodicValues())
        return quint32(m_pDataModel->settingsView()->getEffectiveFrequency());
    return quint32(m_pDataModel->settingsView()->getFrequency());
}

// Translates the platform's mode back to the number the client knows. One platform mode can stand
// for several client modes, so polarity or the wavor marks tell the variants apart.
int NrpSetupCommands::currentNrpMode() const
{
    NrpModeSelection selection;
    selection.operatingMode = int(m_pDataModel->getOperatingMode());
    if (selection.operatingMode == OperatingModeIds::OM_DC ||
        selection.operatingMode == OperatingModeIds::OM_DAC) {
        // For DC and DAC the variant is the polarity: true means negative.
        selection.variantA =
                m_pDataModel->settingsView()->getVoltagePolarity() == eVoltagePolarity::Negative;
    } else if (selection.operatingMode == OperatingModeIds::OM_VlfWavor) {
        // Both marks come from operatingModeChanged(). After client mode 11 variantA and variantB
        // are true; after client mode 8 the control flag is 1, so only variantA is.
        selection.variantA = m_wavorModeSelected;
        selection.variantB = m_pDataModel->settingsView()->getHVUnitControlFlag() != 1;
    }
    return nrpOperatingMode(selection);
}

quint16 NrpSetupCommands::cmdGetState(const QByteArray &, QByteArray &answer)
{
    const int mode = int(m_pDataModel->getOperatingMode());
    QDataStream out(&answer, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Fixed layout of 33 bytes without keys. The casts set the width of each field, so neither a
    // cast nor the order may change without breaking clients. The frequency is sent twice: first
    // the one in use, later the one that was set.
    out << qint32(m_pDataModel->settingsView()->getVoltage()) << quint32(frequencyInUse())
        << qint32(m_pDataModel->getCableCapacitance())
        << quint32(m_pDataModel->getFrequencyLimits(mode).second)
        << quint32(m_pDataModel->settingsView()->getFrequency())
        << qint64(m_pDataModel->getCableResistance())
        << quint16(m_pDataModel->settingsView()->getTestTimeMinutes()) << quint16(currentNrpMode())
        << quint8(m_pDataModel->settingsView()->getBurnCurrentLimiter() ? 1 : 0);
    return AckOk;
}

// The same data as cmdGetState() and more, as keyed records. Clients can tell from a key's absence
// that a value does not apply at the moment.
quint16 NrpSetupCommands::cmdGetTestSettings(const QByteArray &, QByteArray &answer)
{
    const int mode = int(m_pDataModel->getOperatingMode());
    const QPair<int, int> frequency = m_pDataModel->getFrequencyLimits(mode);
    const QPair<int, int> voltage = m_pDataModel->getModeVoltageLimits(mode);
    NrpParameterSet set;
    nrpSetValue(set, 1, qint32(m_pDataModel->settingsView()->getVoltage()));
    nrpSetValue(set, 2, quint32(frequencyInUse()));
    nrpSetValue(set, 3, quint16(m_pDataModel->settingsView()->getTestTimeMinutes()));
    nrpSetValue(set, 4, quint8(m_pDataModel->settingsView()->getBurnCurrentLimiter() ? 1 : 0));
    nrpSetValue(set, 5, quint16(currentNrpMode()));
    // Mind the order: the upper frequency limit has the lower key, while for the voltage limits
    // (keys 10 and 11) the lower limit comes first.
    nrpSetValue(set, 6, quint32(frequency.second));
    nrpSetValue(set, 7, quint32(frequency.first));
    const int state = stateNumber(m_appState);
    // Cable resistance and capacitance are reported only with load detection and from
    // WaitForEffTestParameters up to and including TestFinished. Outside that span the two keys
    // are left out.
    if (m_pDataModel->settingsView()->hasLoadDetection() &&
        state >= int(eAppState::WaitForEffTestParameters) &&
        state <= int(eAppState::TestFinished)) {
        nrpSetValue(set, 8, qint64(m_pDataModel->getCableResistance()));
        nrpSetValue(set, 9, qint32(m_pDataModel->getCableCapacitance()));
    }
    nrpSetValue(set, 10, qint32(voltage.first));
    nrpSetValue(set, 11, qint32(voltage.second));
    nrpSetValue(set, 12,
                qint64(m_pDataModel->getSystemInfoVLF()->getHVIdentification().secondVoltagePeak));
    if (mode == OperatingModeIds::OM_VlfCosRect)
        nrpSetValue(set, 13,
                    quint8(nrp::vlfCosRectMode(m_pDataModel->settingsView()->getVLFCosRectType())));
    // Gives the client back the tag of its last set-up, so that it can recognise its own settings.
    if (m_clientTag.given)
        nrpSetValue(set, 20, m_clientTag.value);
    answer = set.serialize();
    return AckOk;
}

// Works in three steps: collect the records into the pending members, check them against the mode
// that will be in force, then start the change. The settings themselves are written later by
// operatingModeChanged(), so AckOk means accepted, not applied.
quint16 NrpSetupCommands::cmdSetTestSettings(const QByteArray &request, QByteArray &answer)
{
    // One set-up at a time: the pending members hold the earlier one until operatingModeChanged()
    // has used them.
    if (m_setupPending) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Device busy!"), -1, kClass, "setTestSettings");
        return AckBusy;
    }
    const NrpParameterSet set(request);
    NrpParameterSet refused;
    bool stored = false;
    bool tagStored = false;
    // Stores one record in its pending member. The length must match exactly and the value must be
    // readable; otherwise the member is marked as not given and the key is flagged in the answer,
    // while the other records go on. The value's type follows from the member passed in.
    auto take = [&](auto &member, quint32 key, int width, int length) {
        decltype(member.value) value {};
        if (length == width && nrpGetValue(set, key, value)) {
            member.set(value);
            stored = true;
            return true;
        }
        member.given = false;
        refused.setFlag(key);
        return false;
    };
    for (auto it = set.begin(); it != set.end(); ++it) {
        const quint32 key = it.key();
        const int length = int(it.length());
        switch (key) {
        case 1:
            take(m_pendingVoltage, key, 4, length);
            break;
        case 2:
            take(m_pendingFrequency, key, 4, length);
            break;
        case 3:
            take(m_pendingTestTime, key, 2, length);
            break;
        case 4:
            take(m_pendingBurnLimiter, key, 1, length);
            break;
        case 5:
            take(m_pendingMode, key, 2, length);
            break;
        case 13:
            take(m_pendingCosRect, key, 1, length);
            break;
        case 20:
            // A tag counts as a stored value too, so a request with nothing but a tag still runs
            // through the set-up.
            tagStored = take(m_clientTag, key, 2, length);
            break;
        default:
            logRecord(LL_Warning, "WARN", QStringLiteral("Unsupported TypeID: %1").arg(key), -1,
                      kClass, "setTestSettings");
            refused.setFlag(key);
        }
    }
    // The tag belongs to one request. Without this a set-up that carries none would go on
    // reporting the tag of the one before.
    if (!tagStored)
        m_clientTag.given = false;

    const int current = int(m_pDataModel->getOperatingMode());
    const stHVIdentification id = m_pDataModel->getSystemInfoVLF()->getHVIdentification();
    int mode = OperatingModeIds::OM_NoMode;
    if (m_pendingMode.given) {
        mode = platformOperatingMode(m_pendingMode.value);
        // Another mode can be chosen only in Idle. Naming the mode already in force is accepted in
        // any state, so clients may send it along with a new voltage.
        if (mode != current && m_appState != eAppState::Idle) {
            clearPendingSetup();
            logRecord(LL_Error, "ERR", QStringLiteral("Illegal state for operating mode change!"),
                      -1, kClass, "setTestSettings");
            return AckIllegal;
        }
        const OperatingModes *modes = m_pDataModel->settingsView()->getOperatingModes();
        // A mode is open to the client if the menu shows it, or if the device is under remote
        // control and the hardware supports it. The list of modes may be null; then only the
        // second way is left.
        const bool allowed = (modes && modes->isVisible(mode)) ||
                             (m_pDataModel->isRemoteControlled() && id.supportsMode(mode));
        if (mode == OperatingModeIds::OM_NoMode || !allowed) {
            clearPendingSetup();
            logRecord(LL_Error, "ERR", QStringLiteral("Unknown or disabled mode!"), -1, kClass,
                      "setTestSettings");
            return AckIllegal;
        }
    }
    // Limits are those of the mode to come: a request that changes mode and voltage together is
    // checked against the new mode.
    const int target = m_pendingMode.given ? mode : current;
    const bool cosRectBit = (id.features & 0x02) != 0;
    // A change into mode 17 without key 13 gets the lowest type the unit offers: 0 when the
    // feature bit is set, otherwise 1.
    if (m_pendingMode.given && mode != current && !m_pendingCosRect.given && target == 17)
        m_pendingCosRect.set(cosRectBit ? 0 : 1);
    // Without the feature bit type 0 is refused, while 1 and 2 pass. Unlike a bad voltage, a bad
    // type costs only its own record: it is flagged and the rest of the set-up goes on.
    if (m_pendingCosRect.given) {
        const int lowest = cosRectBit ? 0 : 1;
        if (m_pendingCosRect.value < lowest || m_pendingCosRect.value > 2) {
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("VLF CR MODE %1 out of range <%2,%3>")
                              .arg(m_pendingCosRect.value)
                              .arg(lowest)
                              .arg(2),
                      -1, kClass, "setTestSettings");
            m_pendingCosRect.given = false;
            refused.setFlag(13);
        }
    }
    if (m_pendingVoltage.given) {
        QPair<int, int> limits = m_pDataModel->getModeVoltageLimits(target);
        // As long as no test has gone past WaitForConfirmation, modes 20, 44 and 32 use the
        // model's general voltage limits, provided the request names no mode.
        if (!m_pendingMode.given &&
            stateNumber(m_appState) <= int(eAppState::WaitForConfirmation) &&
            (target == 20 || target == 44 || target == 32))
            limits = m_pDataModel->getVoltageLimits();
        // Both limits are allowed values. Beyond them the whole request is refused; nothing has
        // reached the settings yet, so dropping the pending marks is enough.
        if (m_pendingVoltage.value < limits.first || m_pendingVoltage.value > limits.second) {
            logRecord(LL_Error, "ERR",
                      QStringLiteral("voltage %1 out of range <%2,%3>")
                              .arg(m_pendingVoltage.value)
                              .arg(limits.first)
                              .arg(limits.second),
                      -1, kClass, "setTestSettings");
            clearPendingSetup();
            return AckOutOfRange;
        }
    }
    // The menu's ranges hold for a remote client too.
    if (m_pendingTestTime.given && m_pendingTestTime.value > TestSettings::MaxTestTimeMinutes) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("test time %1 out of range <0,%2>")
                          .arg(m_pendingTestTime.value)
                          .arg(TestSettings::MaxTestTimeMinutes),
                  -1, kClass, "setTestSettings");
        clearPendingSetup();
        return AckOutOfRange;
    }
    // The record is a full byte, but only 0 and 1 have a meaning.
    if (m_pendingBurnLimiter.given && m_pendingBurnLimiter.value > 1) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("burn-current limiter %1 out of range <0,1>")
                          .arg(m_pendingBurnLimiter.value),
                  -1, kClass, "setTestSettings");
        clearPendingSetup();
        return AckOutOfRange;
    }
    // The frequency is checked only for modes with a periodic voltage. The limits are cast because
    // the pending value is compared as unsigned.
    if (m_pendingFrequency.given && m_pDataModel->getPeriodicModeType(target) != periodic::None) {
        const QPair<int, int> limits = m_pDataModel->getFrequencyLimits(target);
        if (m_pendingFrequency.value < quint32(limits.first) ||
            m_pendingFrequency.value > quint32(limits.second)) {
            logRecord(LL_Error, "ERR",
                      QStringLiteral("frequency %1 out of range <%2,%3>")
                              .arg(m_pendingFrequency.value)
                              .arg(limits.first)
                              .arg(limits.second),
                      -1, kClass, "setTestSettings");
            clearPendingSetup();
            return AckOutOfRange;
        }
    }
    if (stored) {
        // Set before the mode change starts: operatingModeChanged() returns at once without it,
        // and the change may report back before this method ends.
        m_setupPending = true;
        // A real mode change brings its own notification. If the mode stays the same none will
        // come, so the else branch queues the call itself.
        if (m_pendingMode.given && mode != current)
            m_pDataModel->changeOperatingMode(OperatingModes::eOperatingMode(mode));
        else
            QTimer::singleShot(0, &m_server, &NRPServer::operatingModeChanged);
    }
    if (!refused.isEmpty())
        answer = refused.serialize();
    return AckOk;
}

// The fixed-layout form of the set-up: 13 bytes that are turned into records and passed to
// cmdSetTestSettings(), so both commands share the same checks.
quint16 NrpSetupCommands::cmdTestSetup(const QByteArray &request, QByteArray &)
{
    QDataStream in(request);
    in.setByteOrder(QDataStream::LittleEndian);
    NrpParameterSet set;
    nrpReadValue<qint32>(set, 1, in);
    nrpReadValue<qint32>(set, 2, in);
    nrpReadValue<qint16>(set, 3, in);
    // The reads follow the order on the wire, where the mode (key 5) comes before the burn limiter
    // (key 4). Sorting them by key would mix up the fields.
    nrpReadValue<qint16>(set, 5, in);
    nrpReadValue<qint8>(set, 4, in);
    // This layout has no room for a tag. The present one is added again, because
    // cmdSetTestSettings() forgets it when a request has none.
    if (m_clientTag.given)
        nrpSetValue(set, 20, m_clientTag.value);
    // Flags for refused records have no place in this command's answer; the client gets the
    // acknowledge code alone.
    QByteArray dropped;
    return cmdSetTestSettings(set.serialize(), dropped);
}

// Applies the pending set-up once the requested mode is in force. Each member's mark is cleared as
// its value is handed to the editor, and the pending mark goes last, so a new request is refused
// with AckBusy until then.
void NrpSetupCommands::operatingModeChanged()
{
    if (!m_setupPending || m_shutDown)
        return;
    // Let the mode change's own events run before its values are read.
    QCoreApplication::processEvents(QEventLoop::AllEvents, m_options.setupEventWindowMs);
    // Checked again because the events just processed may have finished or dropped this set-up, or
    // begun the shutdown.
    if (!m_setupPending || m_shutDown)
        return;

    const int current = int(m_pDataModel->getOperatingMode());
    if (m_pendingMode.given && platformOperatingMode(m_pendingMode.value) != current)
        return; // the next mode change carries on
    const int state = stateNumber(m_appState);

    // The pending set-up goes in as one change of the settings.
    TestSettingsEditor change = m_pDataModel->editSettings();
    if (m_pendingMode.given) {
        const int nrpMode = m_pendingMode.value;
        // Client modes 2 and 10 stand for positive, 3 and 12 for negative polarity. Other modes
        // leave the polarity as it was.
        if (nrpMode == 2 || nrpMode == 10)
            change.polarity(eVoltagePolarity::Positive);
        else if (nrpMode == 3 || nrpMode == 12)
            change.polarity(eVoltagePolarity::Negative);
        const OperatingModes *modes = m_pDataModel->settingsView()->getOperatingModes();
        // A bit mask of the voltage types the mode allows. PEAK is preferred; without it, or
        // without a mode list, PEAKRMS is chosen.
        const int types = modes ? modes->getVoltageTypes(current) : 0;
        if (types & int(eVoltageType::PEAK)) {
            change.voltageType(eVoltageType::PEAK);
        } else {
            if (!(types & int(eVoltageType::PEAKRMS)))
                logRecord(LL_Debug, "DBG", QStringLiteral("Voltage type PEAK not supported!"), -1,
                          kClass, "operatingModeChanged");
            change.voltageType(eVoltageType::PEAKRMS);
        }
        change.phases(7);
    }
    if (m_pendingVoltage.given) {
        // Up to WaitForEffTestParameters these modes also need a manual ramp and a range that fits
        // the voltage. In later states only the voltage itself is changed.
        if ((current == 20 || current == 44 || current == 19 || current == 32) &&
            state <= int(eAppState::WaitForEffTestParameters)) {
            change.rampMode(eVoltageRampMode::RampManual);
            change.voltageRange(m_pendingVoltage.value);
        }
        change.voltage(m_pendingVoltage.value);
        m_pendingVoltage.given = false;
    }
    if (m_pendingFrequency.given) {
        // In WaitForConfirmation the client answers the frequency the unit
        // chose for the running set-up.
        if (m_appState == eAppState::WaitForConfirmation)
            m_pDataModel->runValues()->setEffectiveFrequency(long(m_pendingFrequency.value));
        else
            change.frequency(m_pendingFrequency.value);
        m_pendingFrequency.given = false;
    }
    if (m_pendingTestTime.given) {
        change.testTime(m_pendingTestTime.value);
        m_pendingTestTime.given = false;
    }
    if (m_pendingBurnLimiter.given) {
        change.burnCurrentLimiter(m_pendingBurnLimiter.value != 0);
        m_pendingBurnLimiter.given = false;
    }
    if (m_pendingMode.given) {
        const int nrpMode = m_pendingMode.value;
        // Mode 8 sets both marks and control flag 1, mode 11 only the wavor mark and control flag
        // 0; other modes clear both marks and use 1. currentNrpMode() reads this back. A set-up
        // without a mode leaves all three alone.
        m_tanDeltaRequested = nrpMode == 8;
        m_wavorModeSelected = nrpMode == 8 || nrpMode == 11;
        change.hvUnitControlFlag(nrpMode == 11 ? 0 : 1);
        m_pendingMode.given = false;
    }
    if (m_pendingCosRect.given) {
        change.cosRectType(platform::vlfCosRectMode(m_pendingCosRect.value));
        m_pendingCosRect.given = false;
    }
    // Every value here is one the settings take (checked on the way in).
    const TestSettingsEditor::Result applied = change.apply();
    // A refusal at this stage can only be logged, since the client already has its answer. The
    // set-up still ends, so the next request is not blocked.
    if (!applied)
        logRecord(LL_Error, "ERR", QStringLiteral("Set-up refused: %1").arg(applied.reason), -1,
                  kClass, "operatingModeChanged");
    // In WaitForConfirmation the set-up is the client's confirmation. The event is posted after
    // apply(), so the new values are in place when it is handled.
    if (m_appState == eAppState::WaitForConfirmation)
        postEvent(eAppEvent::UserAck);
    m_setupPending = false;
}

// Only the two commands that change the set-up pass through noteSetupAnswer(); reading the state
// leaves the refused mark alone.
quint16 NrpSetupCommands::handle(int group, int command, const QByteArray &request,
                                 QByteArray &answer)
{
    switch (nrpKey(group, command)) {
    case nrpKey(3, 0):
        return noteSetupAnswer(cmdTestSetup(request, answer));
    case nrpKey(3, 1):
        return cmdGetState(request, answer);
    case nrpKey(3, 12):
        return cmdGetTestSettings(request, answer);
    case nrpKey(3, 13):
        return noteSetupAnswer(cmdSetTestSettings(request, answer));
    default:
        return AckNotSupported;
    }
}

// Remembers whether the last decided set-up was refused and passes the code through unchanged.
// Codes such as AckBusy decide nothing about a set-up, so the earlier mark stays.
quint16 NrpSetupCommands::noteSetupAnswer(quint16 ack)
{
    if (ack == AckIllegal || ack == AckOutOfRange)
        m_setupRefused = true;
    else if (ack == AckOk)
        m_setupRefused = false;
    return ack;
}

// Logs a (3, 13) request that was turned down for its size. The refused mark is not changed by it.
void NrpSetupCommands::refused(int group, int command, quint16 ack)
{
    if (group == 3 && command == 13 && ack == AckSizeError)
        logRecord(LL_Debug, "DBG", QStringLiteral("Empty request!"), -1, kClass, "setTestSettings");
}
