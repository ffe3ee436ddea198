/*
 * Keeps the last known HV-unit values in a mutex-guarded cache and turns changes into signals.
 * setHVUnitParam compares and stores under the lock, then logs and emits after releasing it, so a
 * directly connected slot can call the getters without deadlock. When the VLF settings show the
 * end of the tan-delta calibration, a delayed slot drops the calibration values from the cache and
 * requests a new read.
 */
#include "SystemInfoVLF.h"

#include "HVUnitMetaTypes.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QMutexLocker>
#include <QTimer>

namespace {

const QList<eHVUnitParamType> kTanDeltaCalibration = {HVP_TanDeltaCalARe, HVP_TanDeltaCalAIm,
                                                      HVP_TanDeltaCalBRe, HVP_TanDeltaCalBIm};

// Bit 3 of the VLF settings: the HV unit runs its tan-delta calibration.
constexpr quint64 kTanDeltaCalibBit = 0x8;

QString twoDigitVersion(quint64 major, quint64 minor)
{
    // Pads the minor number only: 3 and 7 give "3.07".
    return QStringLiteral("%1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}

} // namespace

SystemInfoVLF::SystemInfoVLF()
{
    registerHVUnitMetaTypes();
    // Entered as NotRead, these types count as present, so their first real value, even 0, is
    // announced by HVUnitParamChanged; the first value of an absent type is stored without that
    // signal.
    for (eHVUnitParamType type :
         {HVP_HvSourceVersion, HVP_TBIgnitionPulseType, HVP_HvSourceStatus, HVP_CalibrationDummyA})
        m_params.insert(type, NotRead);
}

SystemInfoVLF::~SystemInfoVLF() = default;

QString SystemInfoVLF::getVersion(const QString &component, int detail)
{
    if (component == QLatin1String("vlfwavapp"))
        return getHVApplicationVersion();
    return SystemInfo::getVersion(component, detail);
}

QString SystemInfoVLF::getVersionByType(int code, int detail)
{
    if (code == HVApplicationUpdateType)
        return getHVApplicationVersion();
    return SystemInfo::getVersionByType(code, detail);
}

stHVIdentification SystemInfoVLF::getHVIdentification() const
{
    QMutexLocker lock(&m_mutex);
    return m_identification;
}

void SystemInfoVLF::setHVIdentification(const stHVIdentification &identification)
{
    {
        QMutexLocker lock(&m_mutex);
        m_identification = identification;
    }
    emit HVIdentificationChanged();
}

QString SystemInfoVLF::getItemNumber() const
{
    QMutexLocker lock(&m_mutex);
    return m_itemNumber;
}

void SystemInfoVLF::setItemNumber(const QString &itemNumber)
{
    QMutexLocker lock(&m_mutex);
    m_itemNumber = itemNumber;
}

quint64 SystemInfoVLF::getHVUnitParam(eHVUnitParamType type) const
{
    QMutexLocker lock(&m_mutex);
    return m_params.value(type, NotRead);
}

void SystemInfoVLF::setHVUnitParam(eHVUnitParamType type, quint64 value)
{
    bool present;
    quint64 old;
    int delayMs;
    {
        QMutexLocker lock(&m_mutex);
        present = m_params.contains(type);
        // An absent type counts as 0, so a first settings word of 0x8 is still logged as
        // calibration switched on.
        old = m_params.value(type, 0);
        if (present && old == value)
            return;
        if (!present && value == 0) {
            m_params.insert(type, 0);
            return;
        }
        m_params.insert(type, value);
        delayMs = m_refreshDelayMs;
    }
    if (type == HVP_VlfSettings) {
        const bool wasOn = old & kTanDeltaCalibBit;
        const bool isOn = value & kTanDeltaCalibBit;
        if (!wasOn && isOn) {
            logRecord(LL_Info, "INF", QStringLiteral("TanDeltaCalib Mode ON"), -1, "SystemInfoVLF",
                      "setHVUnitParam");
        } else if (wasOn && !isOn) {
            logRecord(LL_Info, "INF", QStringLiteral("TanDeltaCalib Mode OFF"), -1, "SystemInfoVLF",
                      "setHVUnitParam");
            // Runs in this object's thread and lapses if the object is destroyed first.
            QTimer::singleShot(delayMs, this, &SystemInfoVLF::delayHVUnitParamsRefresh);
        }
    }
    if (present)
        emit HVUnitParamChanged(type, value);
}

void SystemInfoVLF::delayHVUnitParamsRefresh()
{
    {
        QMutexLocker lock(&m_mutex);
        // Once removed, the values read as NotRead, and the next ones count as first values.
        for (eHVUnitParamType type : kTanDeltaCalibration)
            m_params.remove(type);
    }
    emit refreshHVUnitParams(kTanDeltaCalibration);
}

QString SystemInfoVLF::getHVApplicationVersion() const
{
    QMutexLocker lock(&m_mutex);
    return twoDigitVersion(m_identification.fwVersionMajor, m_identification.fwVersionMinor);
}

QString SystemInfoVLF::getHVSourceVersion() const
{
    // getHVUnitParam locks the non-recursive m_mutex itself, so it must not be held here.
    const quint64 value = getHVUnitParam(HVP_HvSourceVersion);
    if (value == NotRead)
        return QString();
    // Major in bits 8 to 15, minor in bits 0 to 7: 0x0205 gives "2.05".
    return twoDigitVersion((value >> 8) & 0xFF, value & 0xFF);
}

void SystemInfoVLF::setRefreshDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_refreshDelayMs = ms;
}
