#pragma once

#include <QString>

// Every absolute path of the board (/appdata, /USB, /mnt/mmc, /dev/..., /sys/...,
// /proc/..., /etc/version, /usr/sbin/..., the fonts directory) goes through
// devicePath(). On the board DEVICE_ROOT is unset and the path is returned as
// it stands; on a desktop or in a test it names a folder that stands in for the
// board's root file system, so nothing on the host is read or written.
namespace DevicePath {

// The root directory taken from DEVICE_ROOT, without a trailing "/"; empty on
// the board. Read on every call so that tests can switch roots per case.
QString root();

// True when a device root is in force (DEVICE_ROOT set and non-empty).
bool hasRoot();

// The board path resolved under the device root. Relative paths are returned
// unchanged.
QString devicePath(const QString &absolutePath);

// The inverse of devicePath(): a path below the device root as the board would
// name it; paths outside the root are returned unchanged.
QString boardPath(const QString &resolvedPath);

// A text (a log line, a message) with every path below the device root
// named as the board names it: what the operator reads never carries the
// folder a desktop run keeps the board's files in. Unchanged on the board.
QString boardText(const QString &text);

} // namespace DevicePath
