#pragma once

// Registers the device's picture bundle (the menu icons below
// ":resources/icons/" that VanuImage looks up first for the device's
// entries). Safe to call more than once and from any thread; the main window
// calls it before it builds its menus.
void initDevicePictures();
