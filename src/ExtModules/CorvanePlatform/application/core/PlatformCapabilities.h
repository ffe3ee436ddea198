#pragma once

// What the board under the program can do. The application chooses the set
// once at start-up (the board's, or the demonstration's on a desktop, where
// an emulator plays the hardware) and hands it to the platform objects that
// act on it; none of them asks how the program was built.
struct PlatformCapabilities
{
    // An update remounts the fonts partition writable and back read-only and
    // remounts the application-data partition after writing it.
    bool remountPartitions = true;
    // An update that needs it ends with a reboot of the board.
    bool rebootAfterUpdate = true;
    // The board's identity (serial number, MAC address, hardware id) can be
    // read and shown.
    bool boardIdentity = true;
    // The emulator's keys act whichever window has the keyboard.
    bool emulatorKeys = false;
    // The board's GPIO lines (safety circuit, display) exist; without them
    // every line reads as failed, which is no fault of the platform.
    bool gpioLines = true;

    static PlatformCapabilities board() { return PlatformCapabilities(); }
    static PlatformCapabilities demonstration()
    {
        PlatformCapabilities demo;
        demo.remountPartitions = false;
        demo.rebootAfterUpdate = false;
        demo.boardIdentity = false;
        demo.emulatorKeys = true;
        demo.gpioLines = false;
        return demo;
    }
};
