/*
 * Reads and writes the device's switches in a configuration store that is looked up afresh through
 * a function on each use. At start-up loadSettings() moves the three run modes into atomics, and
 * their getters read those without touching the store again. The other getters go to the store on
 * each call and fall back to a fixed value when there is none. The setters check the range first,
 * so a value outside it reaches neither the store nor the HV unit's parameters.
 */
#include "ConfigSwitches.h"

#include "IConfigBase.h"
#include "OperatingModes.h"
#include "RemoteControlSettings.h"
#include "SystemInfoVLF.h"

#include <QString>

namespace {

// Only deleted by loadSettings(); no getter here reads it.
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

bool readBool(IConfigBase *config, const QString &path, bool defaultValue)
{
    // Preset so that a null store yields the caller's default.
    bool value = defaultValue;
    if (config)
        config->getBoolDefault(nullptr, path, value);
    return value;
}

// A one-shot switch: true is taken for this run and set back in the store.
bool takeOneShot(IConfigBase *config, const QString &path, bool value, bool &changed)
{
    // The flag is only ever raised, so one variable gathers the outcome of several switches. With
    // debug stored as true, this run gets true, the store gets false and the next start reads
    // false.
    if (value) {
        config->setBool(nullptr, path, false);
        changed = true;
    }
    return value;
}

} // namespace

ConfigSwitches::ConfigSwitches(std::function<IConfigBase *()> config,
                               std::function<SystemInfoVLF *()> systemInfo)
    : m_config(std::move(config))
    , m_systemInfo(std::move(systemInfo))
{ }

bool ConfigSwitches::isDebugMode() const
{
    return m_debugMode.load();
}

bool ConfigSwitches::isDevelopmentMode() const
{
    return m_developmentMode.load();
}

bool ConfigSwitches::isOpModeForcer() const
{
    return m_opModeForcer.load();
}

// Meant for one call per run: a second one would find the one-shot switches already set back and
// clear debug mode and the forcer while the program runs. Without a store the run modes stay as
// they are.
void ConfigSwitches::loadSettings()
{
    IConfigBase *c = m_config();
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

    // One save covers all the switches set back above.
    if (changed)
        c->save();

    // The results are dropped; the calls are made for the defaults they leave in the store.
    getShowRebootHVUnit();
    getShowTanD();
    getShowHVStateword();
    getDevelCosRectType();
    getNRPClosePanicLevel();
    getHvGeneratorCharacteristics();
}

bool ConfigSwitches::getShowRebootHVUnit() const
{
    return readBool(m_config(), kShowRebootHVUnit, false);
}

bool ConfigSwitches::getShowTanD() const
{
    // Asked before the store, so a unit without this mode reads false even if the switch is set.
    // The system information must exist by the time loadSettings() runs, as it calls this too.
    if (!m_systemInfo()->getHVIdentification().supportsMode(OperatingModes::OM_TanDeltaStepTest))
        return false;
    return readBool(m_config(), kShowTanD, false);
}

bool ConfigSwitches::getShowHVStateword() const
{
    return readBool(m_config(), kShowHVStateword, false);
}

bool ConfigSwitches::getDevelCosRectType() const
{
    return readBool(m_config(), kDevelCosRectType, false);
}

long ConfigSwitches::getNRPClosePanicLevel() const
{
    long value = 1;
    if (IConfigBase *c = m_config())
        c->getLongDefault(nullptr, kNRPClosePanicLevel, value, 0, 2, 1);
    return value;
}

bool ConfigSwitches::setNRPClosePanicLevel(int level)
{
    // The same bounds as in the getter: 2 is passed on, 3 is refused before the store is asked.
    if (level < 0 || level > 2)
        return false;
    IConfigBase *c = m_config();
    return c && c->setLong(nullptr, kNRPClosePanicLevel, level, 0, 2, 1) == IConfigBase::RC_Ok;
}

bool ConfigSwitches::isRemoteNetworkControlOn() const
{
    return readBool(m_config(), RemoteControlSettings::networkControlPath(), false);
}

// False without a store, as no key state can be read then.
bool ConfigSwitches::isControlKeyLost() const
{
    IConfigBase *c = m_config();
    return c && DeviceSecrets::controlKeyState(c) == DeviceSecrets::ControlKeyState::Lost;
}

long ConfigSwitches::getHvGeneratorCharacteristics() const
{
    long value = 0;
    if (IConfigBase *c = m_config())
        c->getLongDefault(nullptr, kHvGeneratorCharacteristics, value, 0, 1, 1);
    return value;
}

bool ConfigSwitches::setHvGeneratorCharacteristics(int value)
{
    if (value != 0 && value != 1)
        return false;
    if (IConfigBase *c = m_config())
        c->setLong(nullptr, kHvGeneratorCharacteristics, value, 0, 1, 1);
    // Handed over even without a store. It goes straight to the system information because
    // DataModell::setHVUnitParam routes this type back here and would recurse.
    m_systemInfo()->setHVUnitParam(HVP_HvGeneratorCharacteristics, quint64(value));
    return true;
}
