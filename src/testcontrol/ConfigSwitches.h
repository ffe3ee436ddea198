#pragma once

#include <atomic>
#include <functional>

class IConfigBase;
class SystemInfoVLF;

// The device's switches in the configuration store: the one-shot run modes
// (development, debug, forcing of operating modes) taken at start-up, what
// the screens show for the service technician, the remote server's panic
// level and network switch, and the HV generator's characteristics.
//
// Owned by the data model, which hands it out (DataModell::configSwitches).
// Called from every thread: the run modes are atomic, the configuration
// store guards itself, and each read asks the store anew.
class ConfigSwitches
{
public:
    // Not owned. config: the store (null: none, every switch reads its
    // default); systemInfo: the HV unit's identification and parameters.
    ConfigSwitches(std::function<IConfigBase *()> config,
                   std::function<SystemInfoVLF *()> systemInfo);

    // Takes the run modes for this run (a one-shot switch is set back in the
    // store), writes the defaults of the other switches and drops the keys
    // of an older release.
    void loadSettings();
    bool isDebugMode() const;
    bool isDevelopmentMode() const;
    bool isOpModeForcer() const;

    bool getShowRebootHVUnit() const;
    // Only for an HV unit with the tan-delta step test.
    bool getShowTanD() const;
    bool getShowHVStateword() const;
    // Lets mode 17 take the HV unit's frequency limits instead of its fixed
    // 100 mHz.
    bool getDevelCosRectType() const;
    long getNRPClosePanicLevel() const;
    // 0 to 2; false for any other level or when the store refused it.
    bool setNRPClosePanicLevel(int level);
    // Remote control from the network without a control key (off as shipped).
    bool isRemoteNetworkControlOn() const;
    // The device had a control key and lost it: closed to the network
    // whatever the switch says, until a key is set again.
    bool isControlKeyLost() const;
    long getHvGeneratorCharacteristics() const;
    // 0 or 1; stored and handed to the HV unit's parameters.
    bool setHvGeneratorCharacteristics(int value);

private:
    const std::function<IConfigBase *()> m_config;
    const std::function<SystemInfoVLF *()> m_systemInfo;

    std::atomic<bool> m_debugMode {false};
    std::atomic<bool> m_developmentMode {false};
    std::atomic<bool> m_opModeForcer {false};
};
