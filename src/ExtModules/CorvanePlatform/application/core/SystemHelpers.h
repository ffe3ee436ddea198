#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/time.h>

class QDateTime;
class QFile;
struct msghdr;
struct rtc_time;

// Operating-system services shared by many components. Functions that wait
// (waitMs, executeCommand, calcFileCrc32, a non-silent rebootSystem) keep the
// calling thread's events flowing: callers must expect re-entrance.

struct timeval *getTimeOfDay(struct timeval *tv);
// The years the real-time clock holds.
constexpr int ClockMinYear = 2000;
constexpr int ClockMaxYear = 2099;
// A valid local time within the clock's years that the system clock can take.
bool isSettableClockTime(const QDateTime &dateTime);
// Sets the system clock (only without a device root, so that a desktop run
// never moves the host's clock) and the real-time clock; true when both were
// set. A time outside isSettableClockTime() sets nothing; a system clock that
// cannot be set leaves the real-time clock alone, and a real-time clock that
// cannot be set takes the system clock back. Failures are logged. rtcIsDst is
// written as the real-time clock's daylight-saving flag (read it at start with
// readRtcDstFlag()).
bool setSystemTime(const QDateTime &dateTime, int rtcIsDst = 0);
// The daylight-saving flag of the real-time clock; 0 when "/dev/rtc" cannot
// be opened or read.
int readRtcDstFlag();
// The real-time clock record of a local date and time, as setSystemTime
// writes it (no conversion to UTC).
void fillRtcTime(const QDateTime &dateTime, struct rtc_time *rtc);
unsigned long currentThreadId();
int currentProcessId();

int sleepMs(unsigned int ms);
void threadSleepMs(unsigned long ms);
void waitMs(int ms);
void waitSec(int seconds);

int closeDescriptor(int fd);
int sendSocketMessage(int fd, const struct msghdr *message, int flags);
bool flushAndSync(QFile &file);
void syncFileSystems();
// Writes through a temporary file in the destination's folder and renames it
// into place: the destination holds the old or the new content, never a part.
bool copyFile(const QString &source, const QString &destination);
bool makePath(const QString &path);
// "rm -rf" on a directory below one of the device's data roots; refuses an
// empty path, "/" and anything outside those roots. True when the path is gone.
bool removeRecursively(const QString &path);

unsigned crc16Update(unsigned crc, const char *data, int length);
unsigned crc32Update(const char *data, int length, unsigned crc);
// 0 when the whole file was read, 1 when it could not be opened, 2 on a read
// error (the result is then 0).
int calcFileCrc32(const char *fileName, unsigned *result);
unsigned fileCrc32(const char *fileName);

// How a checksum file beside an image may be written.
enum class ChecksumTextForm {
    FirstLine, // the first line counts; an optional "0x" before the digits
    NumberOnly // one number, nothing before it and only blanks after it
};
// The CRC-32 a checksum file holds: 1 to 8 hexadecimal digits, the whole text
// at most 64 bytes. False (value untouched) for anything else.
bool parseChecksumText(const QByteArray &content, ChecksumTextForm form, quint32 *value);

// Runs a program with an argument list (no shell). Under a device root the
// program is looked up in the root's usr/sbin, usr/bin, sbin and bin; only tar,
// cp, rm and df may then fall back to the host. Waits startWaitMs for the
// start, then, events flowing, until the program has ended (a start that takes
// longer is waited for too: only a program that cannot start gives up early);
// true on a normal exit with code 0.
constexpr int ExecuteStartWaitMs = 1000;
bool executeCommand(const QString &program, const QStringList &arguments = QStringList(),
                    int startWaitMs = ExecuteStartWaitMs);
// The program path that executeCommand would run; empty when none may run.
QString resolveCommand(const QString &program);

// The reason goes to the service log first (ProgramEnd): the reboot ends the
// program without its own shutdown.
void rebootSystem(bool silent, const QString &reason = QString());

// An install whose reboot has not come (a configuration taken while the
// operator's answer before its reboot is open, an update whose reboot a
// remote client holds or that the board leaves to a restart by hand): the
// device runs on what is no longer installed, and is ready for no test until
// it has started again. Noted once, logged; any thread.
void noteInstallAwaitingReboot(const QString &what);
bool isInstallAwaitingReboot();
// Tests that install and then go on in the same process.
void clearInstallAwaitingReboot();
