# Supervision and board I/O: thread supervision and the hardware watchdog,
# GPIO, display brightness and backlight, the 1-Wire bus with the ext-port
# unit, system information.
target_sources(system PRIVATE
    MonotonicClock.cpp MonotonicClock.h
    BoardIoctl.cpp BoardIoctl.h
    SysfsFile.cpp SysfsFile.h
    TWatchdog.cpp TWatchdog.h
    WatchdogManager.cpp WatchdogManager.h
    GuardedThread.cpp GuardedThread.h
    GPIOAccess.h
    GPIONull.cpp GPIONull.h
    GPIOsys.cpp GPIOsys.h
    GPIOdev.cpp GPIOdev.h
    GPIOManager.cpp GPIOManager.h
    ISystemFunctionSwitches.cpp ISystemFunctionSwitches.h
    IDisplaySettingsStore.h
    DatabaseDisplaySettingsStore.cpp DatabaseDisplaySettingsStore.h
    DisplayType.h
    DisplaySettings.cpp DisplaySettings.h
    DisplayManager.cpp DisplayManager.h
    OneWireManager.cpp OneWireManager.h
    ExtPortDevice.h
    ExtPortManager.cpp ExtPortManager.h
    SystemInfo.cpp SystemInfo.h
)
