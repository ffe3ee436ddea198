// The data model's configuration switches, the HV unit's tan-delta
// capabilities in the configuration store, and which operating modes may be
// offered.

#include "DataModell.h"

#include "IConfigBase.h"
#include "RemoteControlSettings.h"
#include "SystemInfoVLF.h"

namespace {

const QString kNRPServer = QStringLiteral("/Settings/NRPServer");
const QString kDevelopmentMode = QStringLiteral("/Settings/DevelopmentMode");
const QString kBurn = QStringLiteral("/Settings/Burn");
const QString kDebugMode = QStringLiteral("/Settings/DebugMode");
const QString kOpModeForcer = QStringLiteral("/Settings/OpModeForcer");
const QString kShowRebootHVUnit = QStringLiteral("/Settings/ShowRebootHVUnit");
const QString kShowTanD = QStringLiteral("/Settings/ShowTanD");
const QString kShowHVStateword = QStringLiteral("/Settings/ShowHVStateword");
const QString kDevelCosRectType = QStringLiteral("/Settings/DevelCosRectType");
const QString kNRPClosePanicLevel = QStringLiteral("/Settings/NRPClosePanicLevel");
const QString kHvGeneratorCharacteristics = QStringLiteral("/Device/HvGeneratorCharacteristics");
const QString kHVIdentificationGroup = QStringLiteral("/HV Identification");
const QString kTanDeltaSupported = QStringLiteral("/HV Identification/TanDeltaSupported");
const QString kTanDeltaPrecisionE4 = QStringLiteral("/HV Identification/TanDeltaPercisionE4");

// The modes that the service technician may force into the menu.
QString forcingKey(int mode)
{
    switch (mode) {
    case OperatingModes::OM_VlfRect:
        return QStringLiteral("ForceVlfRect");
    case OperatingModes::OM_VlfCosRect:
        return QStringLiteral("ForceVlfCR");
    case OperatingModes::OM_DC:
        return QStringLiteral("ForceDC");
    case OperatingModes::OM_DAC:
        return QStringLiteral("ForceDAC");
    case OperatingModes::OM_SheathTest:
        return QStringLiteral("ForceSheathTest");
    case OperatingModes::OM_VlfWavor:
        return QStringLiteral("ForceVlfWav");
    case OperatingModes::OM_VWDTest:
        return QStringLiteral("ForceVWD");
    case OperatingModes::OM_Decay:
        return QStringLiteral("ForceDecay");
    case OperatingModes::OM_SheathPinpointing:
        return QStringLiteral("ForceSheathPinpointing");
    default:
        return QString();
    }
}

bool readBool(IConfigBase *config, const QString &path, bool defaultValue)
{
    bool value = defaultValue;
    if (config)
        config->getBoolDefault(nullptr, path, value);
    return value;
}

// A one-shot switch: true is taken for this run and set back in the store.
bool takeOneShot(IConfigBase *config, const QString &path, bool value, bool &changed)
{
    if (value) {
        config->setBool(nullptr, path, false);
        changed = true;
    }
    return value;
}

} // namespace

IConfigBase *DataModell::config() const
{
    return m_deps.config ? m_deps.config : getConfig();
}

void DataModell::loadSettings()
{
    IConfigBase *c = config();
    if (!c)
        return;
    c->deleteKey(nullptr, kNRPServer);

    bool changed = false;
    bool development = m_developmentMode.load();
    c->getBoolMigrate(nullptr, kDevelopmentMode, kBurn, development);
    m_developmentMode.store(takeOneShot(c, kDevelopmentMode, development, changed));

    bool debug = false;
    c->getBoolDefault(nullptr, kDebugMode, debug);
    m_debugMode.store(takeOneShot(c, kDebugMode, debug, changed));

    bool forcer = false;
    c->getBoolDefault(nullptr, kOpModeForcer, forcer);
    m_opModeForcer.store(takeOneShot(c, kOpModeForcer, forcer, changed));

    // The remote-control network switch is written with its default here,
    // before the remote server's thread reads it: the operator finds it in
    // the configuration editor, and the store does not change under a later
    // reader.
    bool networkControl = false;
    c->getBoolDefault(nullptr, RemoteControlSettings::networkControlPath(), networkControl);

    if (changed)
        c->save();

    getShowRebootHVUnit();
    getShowTanD();
    getShowHVStateword();
    getDevelCosRectType();
    getNRPClosePanicLevel();
    getHvGeneratorCharacteristics();
}

bool DataModell::getShowRebootHVUnit()
{
    return readBool(config(), kShowRebootHVUnit, false);
}

bool DataModell::getShowTanD()
{
    if (!getSystemInfoVLF()->getHVIdentification().supportsMode(
                OperatingModes::OM_TanDeltaStepTest))
        return false;
    return readBool(config(), kShowTanD, false);
}

bool DataModell::getShowHVStateword()
{
    return readBool(config(), kShowHVStateword, false);
}

bool DataModell::getDevelCosRectType()
{
    return readBool(config(), kDevelCosRectType, false);
}

long DataModell::getNRPClosePanicLevel()
{
    long value = 1;
    if (IConfigBase *c = config())
        c->getLongDefault(nullptr, kNRPClosePanicLevel, value, 0, 2, 1);
    return value;
}

bool DataModell::setNRPClosePanicLevel(int level)
{
    if (level < 0 || level > 2)
        return false;
    IConfigBase *c = config();
    return c && c->setLong(nullptr, kNRPClosePanicLevel, level, 0, 2, 1) == IConfigBase::RC_Ok;
}

bool DataModell::isRemoteNetworkControlOn()
{
    return readBool(config(), RemoteControlSettings::networkControlPath(), false);
}

long DataModell::getHvGeneratorCharacteristics()
{
    long value = 0;
    if (IConfigBase *c = config())
        c->getLongDefault(nullptr, kHvGeneratorCharacteristics, value, 0, 1, 1);
    return value;
}

bool DataModell::setHvGeneratorCharacteristics(int value)
{
    if (value != 0 && value != 1)
        return false;
    if (IConfigBase *c = config())
        c->setLong(nullptr, kHvGeneratorCharacteristics, value, 0, 1, 1);
    getSystemInfoVLF()->setHVUnitParam(HVP_HvGeneratorCharacteristics, quint64(value));
    return true;
}

void DataModell::setHVIdentification(const stHVIdentification &identification)
{
    getSystemInfoVLF()->setHVIdentification(identification);
    IConfigBase *c = config();
    if (!c)
        return;
    c->deleteKey(nullptr, kHVIdentificationGroup);
    c->setBool(nullptr, kTanDeltaSupported,
               identification.supportsMode(OperatingModes::OM_TanDeltaStepTest));
    c->setReadonly(nullptr, kTanDeltaSupported);
    c->setBool(nullptr, kTanDeltaPrecisionE4,
               identification.hasFeature(stHVIdentification::FeatureTanDeltaE4));
    c->setReadonly(nullptr, kTanDeltaPrecisionE4);
}

bool DataModell::isTestBoostMode(int mode) const
{
    mode = resolveMode(mode);
    return mode == OperatingModes::OM_VlfCosRect || mode == OperatingModes::OM_DAC;
}

bool DataModell::isOperatingModeForced(int mode)
{
    if (!m_opModeForcer.load())
        return false;
    const QString key = forcingKey(mode);
    if (key.isEmpty())
        return false;
    bool forced = m_pTestSettings->getOperatingModes()->isVisible(mode);
    if (IConfigBase *c = config())
        c->getBoolDefault(nullptr, QStringLiteral("/OperatingModes/") + key, forced);
    return forced;
}

bool DataModell::isOperatingModeAvailable(int mode, bool testBoostPresent)
{
    if (isOperatingModeForced(mode))
        return true;
    if (isTestBoostMode(mode) == testBoostPresent)
        return true;
    return testBoostPresent && getAllModesWithTestBoost() == 1;
}
