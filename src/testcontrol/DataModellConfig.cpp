// The HV unit's tan-delta capabilities in the configuration store, and which
// operating modes may be offered.

#include "DataModell.h"

#include "IConfigBase.h"
#include "TestBoostHolder.h"
#include "SystemInfoVLF.h"

namespace {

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
        // The empty key marks a mode that cannot be forced; isOperatingModeForced() answers false
        // for it without reading the store.
        return QString();
    }
}

} // namespace

IConfigBase *DataModell::config() const
{
    // A configuration handed in through m_deps wins over the global one. The result can be null,
    // so callers here test it first.
    return m_deps.config ? m_deps.config : getConfig();
}

void DataModell::setHVIdentification(const stHVIdentification &identification)
{
    // Done before the configuration is looked up, so the system info is updated even when there is
    // no store to write to.
    getSystemInfoVLF()->setHVIdentification(identification);
    IConfigBase *c = config();
    if (!c)
        return;
    // The whole group goes first, then each key is written and only afterwards marked read-only;
    // keep the value ahead of its mark.
    c->deleteKey(nullptr, kHVIdentificationGroup);
    c->setBool(nullptr, kTanDeltaSupported,
               identification.supportsMode(OperatingModes::OM_TanDeltaStepTest));
    c->setReadonly(nullptr, kTanDeltaSupported);
    c->setBool(nullptr, kTanDeltaPrecisionE4,
               identification.hasFeature(stHVIdentification::FeatureTanDeltaE4));
    c->setReadonly(nullptr, kTanDeltaPrecisionE4);
}

bool DataModell::getDevelCosRectType()
{
    return m_configSwitches->getDevelCosRectType();
}

bool DataModell::isOperatingModeForced(int mode)
{
    if (!m_configSwitches->isOpModeForcer())
        return false;
    const QString key = forcingKey(mode);
    if (key.isEmpty())
        return false;
    // The mode's visibility in the menu is the starting value, and it stays the answer when there
    // is no configuration.
    bool forced = m_pTestSettings->getOperatingModes()->isVisible(mode);
    if (IConfigBase *c = config())
        c->getBoolDefault(nullptr, QStringLiteral("/OperatingModes/") + key, forced);
    return forced;
}

// Forcing wins over the TestBoost rules. Otherwise a mode fits when its kind matches the hardware:
// a TestBoost mode with TestBoost present, an ordinary mode without it. An ordinary mode with
// TestBoost present passes only if getAllModesWithTestBoost() returns 1; a TestBoost mode without
// TestBoost is refused.
bool DataModell::isOperatingModeAvailable(int mode, bool testBoostPresent)
{
    if (isOperatingModeForced(mode))
        return true;
    if (m_testBoost->isTestBoostMode(mode) == testBoostPresent)
        return true;
    return testBoostPresent && m_testBoost->getAllModesWithTestBoost() == 1;
}
