// HV-unit parameters and calibration gains.
#include "TPOF.h"

#include "GlobalInstances.h"
#include "IHVLinkModel.h"
#include "LoggingCtrl.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace {

// Reads and writes the unit's parameters and its two calibration gains, and keeps the data model
// in step with what the unit answers. A single parameter travels by "K" and "k", the gains as a
// pair by "Q" and "q", and a write counts as done only when the value read back matches.
// reportHVUnitParam passes a unit value to the model and notes it in a mutex-guarded map, against
// which setHVUnitParamValue checks incoming values. Waits can run events in which the link is
// destroyed, so a failed waitEvents means returning at once without touching a member.
const char *const kCalibration = "Calibration";

// The 24 parameters of a refresh without a list: 2 to 21 and 23 to 26. The
// gains (0, 1) come from "Q" at every refresh; 22 is read only at start-up.
QList<eHVUnitParamType> defaultRefreshList()
{
    QList<eHVUnitParamType> list;
    for (int t = HVP_GainPFC; t <= HVP_TanDeltaCalBIm; ++t) {
        if (t != HVP_HvSourceVersion)
            list << static_cast<eHVUnitParamType>(t);
    }
    return list;
}

// The value as the service log shows it.
QString scaledText(eHVUnitParamType type, quint64 value)
{
    if (type == HVP_ProtectionResistor)
        return QString::number(static_cast<double>(value), 'f', 1);
    // Kept in ten-thousandths: 12500 is logged as "1.250".
    if (type == HVP_CalibrationLoadDetection)
        return QString::number(static_cast<double>(value) / 10000.0, 'f', 3);
    return QString::number(value);
}

// Gains are whole numbers in ten-thousandths, so 10000 reads "1.000" and 9876 is rounded to
// "0.988".
QString gainText(qint64 gain)
{
    return QString::number(static_cast<double>(gain) / 10000.0, 'f', 3);
}

} // namespace

QString TPOF::GetParamName(eHVUnitParamType type) const
{
    const QString name = hvUnitParamName(type);
    return name.isEmpty() ? QString::number(static_cast<int>(type)) : name;
}

void TPOF::logServiceText(const QString &text)
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

// Writes to value only when it returns Ok. Ok with -1 means that the unit does not know the
// parameter, or that the source status did not hold still, so callers must expect -1 as a result.
TPOF::Result TPOF::GetHVUnitParameter(eHVUnitParamType type, qint64 &value)
{
    const int number = toHVUnitParamNumber(type);
    if (number == 255)
        return FormatError; // the gains travel by "Q"
    qint64 values[2] = {};
    quint16 count = 0;
    Result rc = GetValue('K', values, 2, &count, false, {number});
    // A usable reply has exactly two numbers: the first is 255 for an unknown parameter, the
    // second is the value itself.
    if (rc == Ok && count != 2)
        rc = FormatError;
    if (rc != Ok) {
        if (rc != NotSupported)
            logServiceText(QStringLiteral("Unable to get HV-unit parameter: '%1' [%2].")
                                   .arg(GetParamName(type))
                                   .arg(static_cast<int>(type)));
        return rc;
    }
    qint64 result = values[1];
    if (type == HVP_HvSourceStatus) {
        // The status changes with the unit's state: it counts only when two
        // readings around two state-word polls agree.
        for (int i = 0; i < 2; ++i) {
            QThread::msleep(25);
            // A poll that failed leaves the second reading to fail too.
            static_cast<void>(GetHVState());
        }
        // A failed second reading is treated like a differing one: the caller gets Ok with -1, not
        // the error code.
        qint64 again[2] = {};
        quint16 againCount = 0;
        if (GetValue('K', again, 2, &againCount, false, {number}) != Ok || againCount != 2 ||
            again[1] != result)
            result = -1;
    }
    if (values[0] == 255)
        result = -1; // the unit does not know the parameter
    value = result;
    return Ok;
}

TPOF::Result TPOF::SetHVUnitParameter(eHVUnitParamType type, quint64 value)
{
    const bool readOnly = isHVUnitParamReadOnly(type);
    const int number = toHVUnitParamNumber(type);
    Result rc = Ok;
    // A read-only parameter is not sent but is still read below, so a dead line shows up as its
    // own error instead of ReadOnly. A number of 255 ends in FormatError with nothing sent.
    if (!readOnly)
        rc = number == 255 ? FormatError : SetValue('k', number, static_cast<qint64>(value));
    if (rc == Ok) {
        // The unit stores these first.
        if (((type >= HVP_GainPFC && type <= HVP_OffsetI_HVN) || type == HVP_VlfSettings) &&
            !waitEvents(250))
            return ComFailed; // the link was destroyed meanwhile
        qint64 readBack = 0;
        rc = GetHVUnitParameter(type, readBack);
        // For the data model; the read-back decides the result.
        static_cast<void>(GetHVState());
        if (rc == Ok) {
            if (readOnly)
                return ReadOnly;
            if (readBack == static_cast<qint64>(value)) {
                if (type != HVP_TBIgnitionPulseType && type != HVP_HvGeneratorCharacteristics)
                    logServiceText(QStringLiteral("Setting HV-unit parameter \"%1\" to %2.")
                                           .arg(GetParamName(type), scaledText(type, value)));
                return Ok;
            }
            // The model takes over what the unit really holds: if 120 was written and 100 comes
            // back, 100 is reported and the result is ReadBackDiffers.
            reportHVUnitParam(type, readBack);
            rc = ReadBackDiffers;
        }
    }
    // appStateChanged writes the generator characteristics again at each return to Idle, so a
    // refusal would otherwise repeat in the service log.
    if (type != HVP_HvGeneratorCharacteristics)
        logServiceText(QStringLiteral("Unable to set HV-unit parameter \"%1\" to %2.")
                               .arg(GetParamName(type), scaledText(type, value)));
    return rc;
}

TPOF::Result TPOF::SetCalibrationGains(quint32 packedGains)
{
    const qint64 gainU = packedGains & 0xFFFF;
    const qint64 gainI = (packedGains >> 16) & 0xFFFF;
    bool failed = SetValue('q', gainU, gainI) != Ok;
    if (!failed) {
        QElapsedTimer watch;
        watch.start();
        // Each round waits first, then polls, because the busy bit is taken from the state word
        // that GetHVState refreshes in the model. The 2000 ms limit is checked only after a poll
        // that still shows busy.
        for (;;) {
            if (!waitEvents(50))
                return ComFailed; // the link was destroyed meanwhile
            if (GetHVState() != Ok) {
                failed = true;
                break;
            }
            if (!m_model->getHVUnitState().bit(HVStateWord::BusyStoring))
                break; // stored
            if (watch.elapsed() >= 2000)
                return BusyTooLong;
        }
        // Looked at only after a good poll; otherwise the model's state word could date from
        // before the write.
        if (!failed && m_model->getHVUnitState().bit(HVStateWord::StoreFailed))
            return StoreFailed;
    }

    qint64 gains[2] = {};
    quint16 count = 0;
    if (GetValue('Q', gains, 2, &count, false) != Ok || count != 2)
        return ComFailed;
    reportHVUnitParam(HVP_CalibrationGainU, gains[0]);
    reportHVUnitParam(HVP_CalibrationGainI, gains[1]);
    // Tested before the failed flag, so a lost write that left other gains in the unit ends as
    // ReadBackDiffers. ComFailed follows only when the gains match although the write or a poll
    // failed.
    if (gains[0] != gainU || gains[1] != gainI) {
        emit showMessageDlg(MC_Error, QString::fromLatin1(kCalibration),
                            QStringLiteral("ParameterOutOfRange"), false, true);
        return ReadBackDiffers;
    }
    if (failed)
        return ComFailed;
    logServiceText(QStringLiteral("Setting Calibration factors GainU/GainI to %1/%2")
                           .arg(gainText(m_model->getHVUnitParam(HVP_CalibrationGainU)),
                                gainText(m_model->getHVUnitParam(HVP_CalibrationGainI))));
    return Ok;
}

void TPOF::reportHVUnitParam(eHVUnitParamType type, qint64 value)
{
    {
        // Noted before the model is told, so that the change is recognised when it comes back. The
        // lock ends before the model call, since setHVUnitParamValue takes the same mutex and
        // would block if called from there.
        QMutexLocker lock(&m_reportedMutex);
        m_reported.insert(int(type), static_cast<quint64>(value));
    }
    m_model->setHVUnitParam(type, value);
}

TPOF::Result TPOF::setHVUnitParamValue(eHVUnitParamType paramType, quint64 value)
{
    // The caller gets Deferred at once; the result of the repeated call is dropped, and a failure
    // then shows only through the messages and the log.
    if (deferIfReentered([this, paramType, value] {
            static_cast<void>(setHVUnitParamValue(paramType, value));
        }))
        return Deferred;
    {
        QMutexLocker lock(&m_reportedMutex);
        const auto known = m_reported.constFind(int(paramType));
        if (known != m_reported.cend() && known.value() == value)
            return Ok; // the unit's own value, come back through the data model
    }
    // The writes below wait with events running, so this object may be gone when they return; the
    // pointer is checked before any signal is emitted.
    QPointer<TPOF> self(this);
    Result code = Ok;
    switch (paramType) {
    case HVP_CalibrationGainU:
        // "q" carries both gains, so the one not being changed is taken from the model. The masks
        // keep each within its 16 bits, so that neither spills into the other's half.
        code = SetCalibrationGains(
                static_cast<quint32>(value & 0xFFFF) |
                static_cast<quint32>(m_model->getHVUnitParam(HVP_CalibrationGainI) & 0xFFFF) << 16);
        break;
    case HVP_CalibrationGainI:
        code = SetCalibrationGains(
                static_cast<quint32>(m_model->getHVUnitParam(HVP_CalibrationGainU) & 0xFFFF) |
                static_cast<quint32>(value & 0xFFFF) << 16);
        break;
    case HVP_CalibrationDummyA:
    case HVP_HvSourceStatus:
        // Read-only: the unit keeps its value, and the operator must learn
        // that the write did not happen, whatever the unit answered (its
        // value is read back into the cache).
        static_cast<void>(SetHVUnitParameter(paramType, value));
        code = ReadOnly;
        break;
    case HVP_TBIgnitionPulseType:
        // Follows the attached test boost; the operator cannot set it.
        code = ReadOnly;
        break;
    default:
        code = SetHVUnitParameter(paramType, value);
        break;
    }
    if (!self)
        return ComFailed; // destroyed while the unit stored
    if (code != Ok) {
        if (paramType == HVP_VlfSettings)
            emit showMessageDlg(MC_Info, QString::fromLatin1(kCalibration),
                                QStringLiteral("HvWavParameterVlfSettingsNotSupported"), false,
                                true);
        else
            emit showMessageDlg(MC_Error, QString::fromLatin1(kCalibration),
                                QStringLiteral("ErrorWritingHVUnitParameter"), false, true);
    }
    return code;
}

TPOF::Result TPOF::refreshHVUnitParams()
{
    // An empty list selects the default set in the overload.
    return refreshHVUnitParams(QList<eHVUnitParamType>());
}

TPOF::Result TPOF::refreshHVUnitParams(QList<eHVUnitParamType> params)
{
    if (deferIfReentered([this, params] { static_cast<void>(refreshHVUnitParams(params)); }))
        return Deferred;
    if (params.isEmpty())
        params = defaultRefreshList();
    // "Q" reports both gains itself, so they do not belong in the list. The state word is polled
    // after this and after each parameter.
    Result code = SendCommand('Q');
    if (code == Ok)
        code = GetHVState();
    if (code != Ok)
        return code;
    for (eHVUnitParamType type : qAsConst(params)) {
        qint64 value = 0;
        code = GetHVUnitParameter(type, value);
        if (code == Ok)
            code = GetHVState();
        // The first error ends the refresh: parameters already read stay reported, the rest keep
        // their old model values. A parameter the unit does not know is no error and is reported
        // as -1.
        if (code != Ok)
            return code;
        reportHVUnitParam(type, value);
    }
    return Ok;
}

TPOF::Result TPOF::GetHVSourceState()
{
    if (deferIfReentered([this] { static_cast<void>(GetHVSourceState()); }))
        return Deferred;
    qint64 value = 0;
    Result code = GetHVUnitParameter(HVP_HvSourceStatus, value);
    if (code == Ok)
        code = GetHVState();
    if (code != Ok)
        return code;
    // Reported only once the state poll after the reading has succeeded too; -1 goes to the model
    // when the status readings disagreed.
    reportHVUnitParam(HVP_HvSourceStatus, value);
    return Ok;
}
