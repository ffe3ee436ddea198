/*
 * Plays the HV unit at the far end of a serial line, using a pseudo-terminal whose slave side is
 * linked as dev/ttyS2 below the device root. A thread of its own reads bytes, echoes them,
 * collects frames from '>' to '.', and then either changes the unit's state (lower-case letters)
 * or queues a reply. Timed changes have no timer: advance() catches up when a frame arrives or a
 * test reads the state. Tests set faults, delays and values from their own threads under the same
 * mutex that the byte handler holds. start() must precede the link's opening of the device, and
 * stop() joins the thread before closing the descriptors.
 */
#include "HVUnitSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Fills from the right and drops what does not fit: hex(10, 4) is "000A", hex(0x1A3, 2) is "A3".
// Negative numbers are cast to unsigned by the callers and so appear in two's complement: -5000000
// in 8 digits is "FFB3B4C0".
QByteArray hex(quint64 value, int digits)
{
    static const char d[] = "0123456789ABCDEF";
    QByteArray out(digits, '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = d[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Text that is not hexadecimal gives 0, so request payloads go through wellFormed() first.
quint64 unhex(const QByteArray &text)
{
    return text.toULongLong(nullptr, 16);
}

// CRC-16, polynomial 0x1021, start 0xFFFF, MSB first, no final XOR.
quint16 crc(const QByteArray &data)
{
    // Empty data gives the start value 0xFFFF; the text "123456789" gives 0x29B1, a handy check
    // after a change.
    quint16 c = 0xFFFF;
    for (char ch : data) {
        c ^= static_cast<quint16>(static_cast<quint8>(ch)) << 8;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000) ? quint16((c << 1) ^ 0x1021) : quint16(c << 1);
    }
    return c;
}

// Parameter numbers the unit knows, with their starting values; 10 and 12 are
// the unit's own (read-only) values.
const int kKnownParams[] = {3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

} // namespace

HVUnitSimulator::HVUnitSimulator()
{
    // Each number gets its own value (3 holds 1003, 28 holds 1028), so a reply for the wrong
    // parameter shows up in a test.
    for (int n : kKnownParams)
        m_params.insert(n, 1000 + n);
    m_params[24] = 0x0103; // source version 1.3
}

HVUnitSimulator::~HVUnitSimulator()
{
    // The thread must be joined before its std::thread member is destroyed, or the program would
    // terminate.
    stop();
}

bool HVUnitSimulator::start(const QString &deviceRoot)
{
    // Makes a second start() a clean restart: the former thread, link and descriptors are gone
    // before new ones are made.
    stop();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return false;
    char name[128] = {};
    // The slave can be opened only after it has been granted and unlocked.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        ::close(m_master);
        m_master = -1;
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // The simulator keeps the slave side open itself, so the line survives while the link closes
    // and reopens the device. Without any open slave, reading the master fails on Linux.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave >= 0) {
        // Raw mode, because the terminal would otherwise echo by itself, translate line ends and
        // hold input back until a newline. That would mix with the echoes made in handleByte().
        struct termios tio;
        if (::tcgetattr(m_slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_slave, TCSANOW, &tio);
        }
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    QDir().mkpath(deviceRoot + QStringLiteral("/dev"));
    m_linkPath = deviceRoot + QStringLiteral("/dev/ttyS2");
    // A link left by an earlier run must go first, as QFile::link() does not overwrite an existing
    // name.
    QFile::remove(m_linkPath);
    if (!QFile::link(m_slavePath, m_linkPath)) {
        stop();
        return false;
    }
    // stop() above has set the flag; left set, it would end run() at once.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

// The order matters: the flag ends the loop, the join waits for it, and only then are the
// descriptors closed, so the thread never polls a closed or reused one. A repeated call finds no
// thread, an empty path and descriptors of -1, and does nothing.
void HVUnitSimulator::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Only a symbolic link is removed; a real file or device under that name stays.
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).isSymLink())
        QFile::remove(m_linkPath);
    m_linkPath.clear();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

QString HVUnitSimulator::slavePath() const
{
    return m_slavePath;
}

// A positive count is the number of uses, 0 switches the fault off, and a negative count keeps it
// on. A new setting replaces the old one of the same fault. For SlowEcho, SlowReply and
// BusyStoring, param is a time in milliseconds.
void HVUnitSimulator::setFault(Fault fault, int count, int param)
{
    QMutexLocker lock(&m_mutex);
    m_faults[static_cast<int>(fault)] = FaultSetting {count, param};
}

void HVUnitSimulator::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

// Only looks, without using up a count; the caller holds the mutex.
bool HVUnitSimulator::faultActive(Fault fault) const
{
    const auto it = m_faults.constFind(static_cast<int>(fault));
    return it != m_faults.constEnd() && it->remaining != 0;
}

// Uses up one count, if the count is positive, and tells whether the fault applies. The caller
// holds the mutex. When the fault is off, *param is left untouched, so callers preset it with the
// value for the normal case.
bool HVUnitSimulator::takeFault(Fault fault, int *param)
{
    auto it = m_faults.find(static_cast<int>(fault));
    if (it == m_faults.end() || it->remaining == 0)
        return false;
    if (it->remaining > 0)
        --it->remaining;
    if (param)
        *param = it->param;
    return true;
}

void HVUnitSimulator::setIdentity(const Identity &identity)
{
    QMutexLocker lock(&m_mutex);
    m_identity = identity;
    // A raw text takes precedence in identificationText(), so it has to be dropped for the new
    // identity to show.
    m_rawIdentification.clear();
}

void HVUnitSimulator::setRawIdentification(const QByteArray &text)
{
    QMutexLocker lock(&m_mutex);
    m_rawIdentification = text;
}

void HVUnitSimulator::setName(const QByteArray &name)
{
    QMutexLocker lock(&m_mutex);
    m_name = name;
}

void HVUnitSimulator::setTemperature(int degrees)
{
    QMutexLocker lock(&m_mutex);
    m_temperature = degrees;
}

void HVUnitSimulator::setParameter(int number, qint64 value)
{
    QMutexLocker lock(&m_mutex);
    m_params[number] = value;
}

qint64 HVUnitSimulator::parameter(int number) const
{
    QMutexLocker lock(&m_mutex);
    // Unknown numbers give -1, as would a stored -1.
    return m_params.value(number, -1);
}

// A write to a frozen number is still accepted and followed by the storing phase, but the old
// value stays, so reading it back shows a difference. setParameter() can still change it.
void HVUnitSimulator::setParameterFrozen(int number)
{
    QMutexLocker lock(&m_mutex);
    m_frozen << number;
}

void HVUnitSimulator::removeParameter(int number)
{
    QMutexLocker lock(&m_mutex);
    m_params.remove(number);
}

void HVUnitSimulator::setGains(int gainU, int gainI)
{
    QMutexLocker lock(&m_mutex);
    m_gainU = gainU;
    m_gainI = gainI;
}

void HVUnitSimulator::setStatusDrifting(bool drifting)
{
    QMutexLocker lock(&m_mutex);
    m_statusDrifting = drifting;
}

void HVUnitSimulator::setStateBits(quint32 set, quint32 clear)
{
    QMutexLocker lock(&m_mutex);
    // Setting the breakdown bit also gives the 'V' request values to report. Clearing the bit
    // leaves those values; arming or a restart removes them.
    if (set & Breakdown)
        m_hasFaultValues = true;
    // Clearing comes first, so a bit named in both masks ends up set.
    m_word = (m_word & ~clear) | set;
}

void HVUnitSimulator::setSilent(bool silent)
{
    QMutexLocker lock(&m_mutex);
    m_silent = silent;
}

qint64 HVUnitSimulator::setSilentForMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    const Clock::time_point now = Clock::now();
    // Only ever extends the silence: with 500 ms left, a call with 200 changes nothing. The end is
    // returned on the scale of clockMs().
    m_silentUntil = std::max(m_silentUntil, now + std::chrono::milliseconds(std::max(ms, 0)));
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_silentUntil.time_since_epoch())
            .count();
}

qint64 HVUnitSimulator::dropReportedBitsForMs(quint32 bits, int ms)
{
    QMutexLocker lock(&m_mutex);
    // Only the answer to 'W' hides these bits; m_word and stateWord() keep them. Unlike the
    // silence above, a new call replaces the former window, even with a shorter one.
    m_droppedBits = bits;
    m_dropUntil = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_dropUntil.time_since_epoch())
            .count();
}

void HVUnitSimulator::setRebootSilenceMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_rebootSilenceMs = std::max(ms, 0);
}

// Each entry delays one reply to its letter, the oldest entry first, so two calls for 'W' slow the
// next two 'W' replies.
void HVUnitSimulator::delayNextReply(char letter, int ms)
{
    QMutexLocker lock(&m_mutex);
    m_replyDelays.append(qMakePair(letter, ms));
}

void HVUnitSimulator::clearReplyDelays()
{
    QMutexLocker lock(&m_mutex);
    m_replyDelays.clear();
}

void HVUnitSimulator::withholdNextReply(char letter)
{
    QMutexLocker lock(&m_mutex);
    m_withheld.append(letter);
}

void HVUnitSimulator::setEveryNthFrameFlawed(int n, const QList<Fault> &flaws)
{
    QMutexLocker lock(&m_mutex);
    // An empty list or n of 0 switches the flaws off, which also keeps handleByte() from dividing
    // by an empty list's size. With n = 3 and two flaws, frames 3, 6 and 9 get the first, the
    // second and again the first.
    m_flawEvery = flaws.isEmpty() ? 0 : std::max(n, 0);
    m_flaws = flaws;
    m_flawFrames = 0;
    m_flawTurn = 0;
}

void HVUnitSimulator::holdNextReply(char letter)
{
    QMutexLocker lock(&m_mutex);
    // The release flag stays set after a release, so it is cleared here; otherwise the reply to be
    // held would leave at once.
    m_releaseHeld = false;
    m_toHold.append(letter);
}

void HVUnitSimulator::releaseHeldReplies()
{
    m_releaseHeld = true;
}

// True once a held reply has been queued, so a test can wait for it before it goes on to
// releaseHeldReplies().
bool HVUnitSimulator::holdsReply() const
{
    return m_heldReplies.load() > 0;
}

QStringList HVUnitSimulator::refusedRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_refused;
}

bool HVUnitSimulator::silentNow(Clock::time_point now) const
{
    return m_silent || now < m_silentUntil;
}

// The payload of each request letter: its exact number of upper-case hex
// digits ("k": parameter number and value, "p": type, size and checksum).
bool HVUnitSimulator::wellFormed(char letter, const QByteArray &payload)
{
    // Letters not listed must come without a payload, as in ">W.". Lower-case hex digits are
    // refused. Numbers travel in hex: ">K18." asks for parameter 24.
    int digits = 0;
    switch (letter) {
    case 'b':
    case 'm':
    case 'K':
        digits = 2;
        break;
    case 't':
        digits = 4;
        break;
    case 'f':
    case 'u':
    case 'q':
        digits = 8;
        break;
    case 'z':
        digits = 14;
        break;
    case 'i':
        digits = 16;
        break;
    case 'k':
    case 'p':
        digits = 18;
        break;
    default:
        digits = 0;
        break;
    }
    if (payload.size() != digits)
        return false;
    for (char c : payload)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

quint32 HVUnitSimulator::stateWord() const
{
    QMutexLocker lock(&m_mutex);
    // Brings due changes in first, so the word is current even if no frame has arrived lately. The
    // cast is needed because this reading method is const.
    const_cast<HVUnitSimulator *>(this)->advance(Clock::now());
    return m_word;
}

// Unlike the 'y' command, this starts no silence, and it also clears the set voltage. Parameters,
// gains, frequency and test time are kept.
void HVUnitSimulator::reboot()
{
    QMutexLocker lock(&m_mutex);
    m_word = StartupWord;
    // Pending steps must go too, or advance() would still switch the HV on or start a run that was
    // asked for before the restart.
    m_loadDetecting = m_storing = m_rampingDown = m_hvOnPending = m_runPending = false;
    m_hvOnReleased = false;
    m_hasLoadValues = m_hasFaultValues = false;
    m_setVoltage = 0;
    m_modeLetter = 0;
}

void HVUnitSimulator::setRunStartDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_runStartDelayMs = ms;
}

void HVUnitSimulator::startRun(Clock::time_point now)
{
    // Running: ready, HV on, values valid and the test voltage on; the load
    // detection's own flags (running, failed, values to be read) are over.
    m_runPending = false;
    m_discharging = false;
    m_word = (m_word | Ready | HVActive | LoadDetectOk | TestRunning) &
             ~(NominalReached | LoadDetectRunning | LoadDetectFailed | LoadValuesToRead);
    m_loadDetecting = false;
    // The ramp, the ripple and the reported test time all count from here.
    m_runStart = now;
}

void HVUnitSimulator::setLoadDetectionMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_loadDetectionMs = ms;
}

void HVUnitSimulator::setLoadOutcome(LoadOutcome outcome)
{
    QMutexLocker lock(&m_mutex);
    m_loadOutcome = outcome;
}

// Multiplies only the test time that replies report: with 60, one real second reads as 60000 ms.
// Ramps, load detection and storing keep real time. A factor below 1 counts as 1.
void HVUnitSimulator::setTimeScale(int factor)
{
    QMutexLocker lock(&m_mutex);
    m_timeScale = factor > 0 ? factor : 1;
}

// With 0 the HV comes on with the arming command itself, with a positive value after that time.
// With a negative one it waits for releaseHVOn() or pressHVOnKey().
void HVUnitSimulator::setHVOnDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_hvOnDelayMs = ms;
}

// Only leaves a mark, which the next advance() acts on if the unit is armed. Given before arming,
// the mark is kept for it, unless a stop or restart clears it.
void HVUnitSimulator::releaseHVOn()
{
    QMutexLocker lock(&m_mutex);
    m_hvOnReleased = true;
}

// Switches on within this call, and returns false without any effect if the unit is not armed.
bool HVUnitSimulator::pressHVOnKey()
{
    QMutexLocker lock(&m_mutex);
    if (!m_hvOnPending)
        return false;
    switchHVOn(Clock::now());
    return true;
}

void HVUnitSimulator::switchHVOn(Clock::time_point now)
{
    m_hvOnPending = false;
    m_hvOnReleased = false;
    m_word |= HVActive | LoadDetectRunning;
    m_loadDetecting = true;
    m_loadDetectEnd = now + std::chrono::milliseconds(m_loadDetectionMs);
}

// Ends the running flag and sets the flag of the chosen outcome, or none for NoFlag. Load values
// count as measured only for Ok and ReadValues; otherwise 'C' and 'R' keep reporting 0.
void HVUnitSimulator::endLoadDetection()
{
    m_loadDetecting = false;
    quint32 outcome = LoadDetectOk;
    switch (m_loadOutcome) {
    case LoadOutcome::Failed:
        outcome = LoadDetectFailed;
        break;
    case LoadOutcome::NoFlag:
        outcome = 0;
        break;
    case LoadOutcome::ReadValues:
        outcome = LoadValuesToRead;
        break;
    case LoadOutcome::Ok:
        break;
    }
    m_word = (m_word & ~LoadDetectRunning) | outcome;
    m_hasLoadValues = outcome == LoadDetectOk || outcome == LoadValuesToRead;
}

// In this mode the HV comes on right after one 'W' answer, and the detection is over before the
// next, so the link never sees the running flag in an answer.
void HVUnitSimulator::setLoadDetectionBetweenPolls(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_detectionBetweenPolls = on;
}

quint32 HVUnitSimulator::reportedBits() const
{
    QMutexLocker lock(&m_mutex);
    return m_reportedBits;
}

// Does not call advance(), so a switch-on that is already due still reads as armed until a frame
// or a state reading catches up.
bool HVUnitSimulator::isArmed() const
{
    QMutexLocker lock(&m_mutex);
    return m_hvOnPending;
}

void HVUnitSimulator::setCapacitance(quint32 nF)
{
    QMutexLocker lock(&m_mutex);
    m_capacitance = nF;
}

// A negative value brings back the built-in one, which varies by period.
void HVUnitSimulator::setTanDelta(qint64 value)
{
    QMutexLocker lock(&m_mutex);
    m_tanDelta = value;
}

void HVUnitSimulator::setFixedReply(char letter, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    if (data.isEmpty())
        m_fixedReplies.remove(letter);
    else
        m_fixedReplies.insert(letter, data);
}

void HVUnitSimulator::setFrequencyOverride(qint64 mHz)
{
    QMutexLocker lock(&m_mutex);
    m_frequencyOverride = mHz;
}

// These read requests are echoed but get no reply. Lower-case commands are carried out regardless,
// as handleFrame() deals with them before this list is looked at.
void HVUnitSimulator::setUnanswered(const QByteArray &letters)
{
    QMutexLocker lock(&m_mutex);
    m_unanswered = letters;
}

// From the letter on, such a frame gets neither echo nor effect; its '>' has already been echoed.
void HVUnitSimulator::setSilentLetters(const QByteArray &letters)
{
    QMutexLocker lock(&m_mutex);
    m_silentLetters = letters;
}

void HVUnitSimulator::setStoreMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_storeMs = ms;
}

void HVUnitSimulator::setRampMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_rampMs = ms;
}

// The swing to either side: 10 makes the voltage vary by 1 % above and below the set value.
void HVUnitSimulator::setVoltageRipple(int permille)
{
    QMutexLocker lock(&m_mutex);
    m_ripplePermille = permille;
}

QStringList HVUnitSimulator::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void HVUnitSimulator::clearRequests()
{
    // The request lists share one index and must be emptied together.
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    m_requestTimes.clear();
    m_requestStarts.clear();
    m_requestHeard.clear();
    m_frameStarts.clear();
}

QList<HVUnitSimulator::TimedRequest> HVUnitSimulator::timedRequests() const
{
    QMutexLocker lock(&m_mutex);
    QList<TimedRequest> list;
    for (int i = 0; i < m_requests.size(); ++i)
        list.append({m_requestTimes.value(i), m_requests.at(i), m_requestHeard.value(i),
                     m_requestStarts.value(i)});
    return list;
}

QStringList HVUnitSimulator::heardFramesSince(qint64 sinceMs) const
{
    QMutexLocker lock(&m_mutex);
    QStringList frames;
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requestHeard.value(i) && m_requestTimes.value(i) >= sinceMs)
            frames << m_requests.at(i);
    }
    return frames;
}

// Frames count from their '>', so one that was broken off before its '.' is found too, unlike in
// the request lists. Without a match the result is -1.
qint64 HVUnitSimulator::firstFrameStartSince(qint64 sinceMs) const
{
    QMutexLocker lock(&m_mutex);
    for (qint64 ms : m_frameStarts) {
        if (ms >= sinceMs)
            return ms;
    }
    return -1;
}

qint64 HVUnitSimulator::clockMs()
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    return duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

// For the frames u, u, W, u with equal payloads the count of 'u' is 2: the second is a resend,
// while the last follows another frame and counts anew.
int HVUnitSimulator::requestCount(char letter) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    QString previous;
    for (const QString &r : m_requests) {
        // A command frame right after the same frame is a resend (its echo
        // came late), not a second command; polls may follow each other.
        const bool resend = r == previous && letter != 'W';
        if (r.size() > 1 && r.at(1) == QLatin1Char(letter) && !resend)
            ++n;
        previous = r;
    }
    return n;
}

long HVUnitSimulator::setVoltage() const
{
    QMutexLocker lock(&m_mutex);
    return m_setVoltage;
}

// DC and DAC of negative polarity, the sheath test, sheath pinpointing and the
// decay mode charge the cable negative.
int HVUnitSimulator::outputSignLocked() const
{
    switch (m_modeLetter) {
    case '-':
    case 'd':
    case 't':
    case 'p':
    case 'Y':
        return -1;
    default:
        return 1;
    }
}

// The tan-delta record of the last period closed at `elapsed` ms of test time:
// RMS voltage (mV), RMS current (nA) into the cable's capacitance at the
// frequency set, tan delta (1e-6). Before the first period has closed, or
// without a frequency, the record is empty and has no tan delta.
QByteArray HVUnitSimulator::sinePeriodRecord(qint64 elapsed, long magnitude) const
{
    // The frequency is in mHz: 100 gives a period of 10000 ms, so at 25000 ms two periods have
    // closed.
    const qint64 periodMs = m_frequency > 0 ? 1000000 / qint64(m_frequency) : 0;
    const qint64 closed = periodMs > 0 ? elapsed / periodMs : 0;
    if (closed == 0)
        return hex(0, 8) + hex(0, 16) + hex(NoTanDelta, 8);
    constexpr double kTwoPi = 6.283185307179586;
    // Example: 20000000 mV peak gives 14142136 mV RMS; at 100 mHz into 1000 nF the current is
    // 8885766 nA, about 8.9 mA.
    const double rms = std::round(double(magnitude) / std::sqrt(2.0));
    // I = U 2 pi f C: mV x mHz x nF x 1e-6 gives nA.
    const double current = std::round(rms * kTwoPi * m_frequency * m_capacitance * 1e-6);
    // The built-in value steps by 0, 3, 6, 9, 12 and starts over, so that successive records
    // differ: period 7 adds 6.
    const qint64 tanDelta = m_tanDelta >= 0 ? m_tanDelta : TypicalTanDelta + (closed % 5) * 3;
    return hex(static_cast<quint32>(qint32(rms)), 8) + hex(static_cast<quint64>(current), 16) +
           hex(static_cast<quint32>(tanDelta), 8);
}

// --- the unit's thread -------------------------------------------------------

void HVUnitSimulator::run()
{
    // Belongs to this thread alone, so the writes below need no lock.
    std::vector<Pending> out;
    while (!m_stop) {
        const auto now = Clock::now();
        // The whole list is searched each time, so an entry that is held or not yet due does not
        // block later ones; a delayed reply can be overtaken.
        for (auto it = out.begin(); it != out.end();) {
            if (it->held && m_releaseHeld) {
                it->held = false;
                --m_heldReplies;
            }
            if (!it->held && it->due <= now) {
                if (::write(m_master, it->bytes.constData(),
                            static_cast<size_t>(it->bytes.size())) < 0) {
                    // The device side is closed or flushing; the bytes are lost as on a wire.
                }
                it = out.erase(it);
            } else {
                ++it;
            }
        }
        struct pollfd p = {m_master, POLLIN, 0};
        // The wait of 1 ms bounds how late due output and the stop flag are noticed. A timeout and
        // an interrupted call are treated alike.
        if (::poll(&p, 1, 1) <= 0)
            continue;
        char buffer[256];
        // On an error the result is -1 and the loop below does not run.
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        for (ssize_t i = 0; i < got; ++i)
            handleByte(buffer[i], out);
    }
}

qint64 HVUnitSimulator::receivedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_receivedBytes;
}

QByteArray HVUnitSimulator::frameInProgress() const
{
    QMutexLocker lock(&m_mutex);
    return m_inFrame ? m_frame : QByteArray();
}

qint64 HVUnitSimulator::imageBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_imageBytes;
}

QByteArray HVUnitSimulator::imageData() const
{
    QMutexLocker lock(&m_mutex);
    return m_imageData;
}

void HVUnitSimulator::handleByte(char c, std::vector<Pending> &out)
{
    // Held for the whole byte: handleFrame(), startStoring(), advance() and the other helpers
    // called from here rely on it and do not lock themselves.
    QMutexLocker lock(&m_mutex);
    ++m_receivedBytes;
    // Image data comes before any frame handling, because it may contain '>' or '.' as plain data.
    // It is not echoed, and its last byte starts the storing.
    if (m_imageRemaining > 0) {
        ++m_imageBytes;
        m_imageData.append(c);
        if (--m_imageRemaining == 0)
            startStoring();
        return;
    }
    // A '>' starts a new frame even inside an unfinished one, which is then dropped unrecorded.
    if (c == '>') {
        m_frameStarts << clockMs();
        m_inFrame = true;
        m_frame = QByteArray(1, c);
        // Frame faults are drawn once here and hold up to the '.', so each frame uses up one
        // count, not each byte.
        m_frameSilent = takeFault(Fault::Silence) || silentNow(Clock::now());
        m_frameNoEcho = takeFault(Fault::NoEcho);
        m_frameCorruptEcho = takeFault(Fault::CorruptEcho);
        m_frameNulEcho = takeFault(Fault::NulBeforeEcho);
        m_frameLastEchoLost = takeFault(Fault::LastEchoLost);
        m_frameEchoDelayMs = 0;
        takeFault(Fault::SlowEcho, &m_frameEchoDelayMs);
        m_frameReplyWithheld = false;
        if (m_flawEvery > 0 && ++m_flawFrames % m_flawEvery == 0) {
            const Fault flaw = m_flaws.at(m_flawTurn++ % m_flaws.size());
            // Only LastEchoLost is told apart; any other fault in the list withholds the reply.
            if (flaw == Fault::LastEchoLost)
                m_frameLastEchoLost = true;
            else
                m_frameReplyWithheld = true;
        }
    } else if (m_inFrame) {
        m_frame.append(c);
        // At size 2 the byte just added is the request letter.
        if (m_frame.size() == 2 && m_silentLetters.contains(c))
            m_frameSilent = true;
    }
    // Only the echo of the final '.' is lost. The frame is still carried out, so the link may send
    // a command again that has already taken effect.
    const bool echoLost = m_frameLastEchoLost && m_inFrame && c == '.';
    // A timed silence that begins in mid-frame stops the echo from this byte on, yet the frame
    // still counts as heard, because m_frameSilent was settled at its start.
    if (!m_frameSilent && !m_frameNoEcho && !echoLost && !silentNow(Clock::now())) {
        QByteArray echo;
        if (m_frameNulEcho)
            echo.append('\0');
        // Flips a single bit: the echo of 'W' comes back as 'w'.
        echo.append(m_frameCorruptEcho ? static_cast<char>(c ^ 0x20) : c);
        out.push_back({Clock::now() + std::chrono::milliseconds(m_frameEchoDelayMs), echo});
    }
    if (m_inFrame && c == '.') {
        m_inFrame = false;
        // Silent and malformed frames are recorded as well, so a test sees what the link sent;
        // m_requestHeard marks those that reached the unit.
        m_requests << QString::fromLatin1(m_frame);
        m_requestTimes << clockMs();
        // clearRequests() may have emptied the starts in mid-frame; the frame's end then serves as
        // its start.
        m_requestStarts << (m_frameStarts.isEmpty() ? m_requestTimes.last() : m_frameStarts.last());
        m_requestHeard << !m_frameSilent;
        if (!m_frameSilent)
            handleFrame(m_frame, out);
    }
}

void HVUnitSimulator::startStoring()
{
    m_storing = true;
    int param = 0;
    // The fault's time replaces the normal storing time for this one store. Whether it fails is
    // also settled now, though the failure bit appears only when advance() ends the storing.
    const int ms = takeFault(Fault::BusyStoring, &param) ? param : m_storeMs;
    m_storeEnd = Clock::now() + std::chrono::milliseconds(ms);
    m_storeFails = takeFault(Fault::StoreFails);
    m_word = (m_word | BusyStoringBit) & ~StoreFailedBit;
}

// Carries out what has become due; the caller holds the mutex. The steps stand in the order they
// follow each other, so with a detection time of 0 the switch-on and its outcome fall into one
// call. A step is timed from the call that carried out the one before, so a late call moves the
// rest back.
void HVUnitSimulator::advance(Clock::time_point now)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (m_runPending && now >= m_runDue)
        startRun(now);
    // Between polls the switch-on waits for the next poll's answer.
    if (m_hvOnPending && !m_detectionBetweenPolls &&
        (m_hvOnReleased || (m_hvOnDelayMs >= 0 && now >= m_hvOnDue)))
        switchHVOn(now);
    if (m_loadDetecting && now >= m_loadDetectEnd)
        endLoadDetection();
    if (m_storing && now >= m_storeEnd) {
        m_storing = false;
        m_word &= ~BusyStoringBit;
        if (m_storeFails)
            m_word |= StoreFailedBit;
    }
    if ((m_word & TestRunning) && !(m_word & NominalReached) &&
        duration_cast<milliseconds>(now - m_runStart).count() >= m_rampMs)
        m_word |= NominalReached;
    // After an 'o' command the HV flag stays set until the ramp-down is over.
    if (m_rampingDown && duration_cast<milliseconds>(now - m_rampDownStart).count() >= m_rampMs) {
        m_rampingDown = false;
        m_word &= ~HVActive;
    }
}

QByteArray HVUnitSimulator::identificationText() const
{
    if (!m_rawIdentification.isEmpty())
        return m_rawIdentification;
    const Identity &id = m_identity;
    // Cut before padding, so the number of blanks is never negative. The record then has 80
    // characters: 8 of versions, 20 of type name, 44 of limits and capabilities, 8 zeros.
    QByteArray type = id.typeName.left(20);
    type.append(QByteArray(20 - type.size(), ' '));
    return hex(id.hwMajor, 2) + hex(id.hwMinor, 2) + hex(id.fwMajor, 2) + hex(id.fwMinor, 2) +
           type + hex(id.maxKV, 4) + hex(id.secondKV, 4) + hex(id.minFrequency, 8) +
           hex(id.maxFrequency, 8) + hex(id.maxTestTime, 4) + hex(id.capabilities, 16) +
           QByteArray(8, '0');
}

void HVUnitSimulator::setDischargeMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_dischargeMs = std::max(ms, 0);
}

// Above 0 this exponential decay takes precedence over the linear one of setDischargeMs().
void HVUnitSimulator::setDischargeTimeConstantMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_dischargeTauMs = std::max(ms, 0);
}

long HVUnitSimulator::outputVoltage() const
{
    QMutexLocker lock(&m_mutex);
    const auto now = Clock::now();
    const_cast<HVUnitSimulator *>(this)->advance(now);
    return outputMagnitudeLocked(now) * outputSignLocked();
}

// The caller holds the mutex and has run advance(), so that m_word and the ramp flags are up to
// date.
long HVUnitSimulator::outputMagnitudeLocked(Clock::time_point now) const
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    long voltage = 0;
    if (m_word & TestRunning) {
        const auto t = duration_cast<milliseconds>(now - m_runStart).count();
        // Linear rise: with 20000000 mV set and a ramp of 1000 ms, 250 ms give 5000000 mV. A ramp
        // of 0 always takes the first branch and so never divides by 0.
        voltage = t >= m_rampMs ? m_setVoltage : static_cast<long>(m_setVoltage * t / m_rampMs);
        if (t >= m_rampMs && m_ripplePermille != 0) {
            // Triangle: -1 at the start of a period, +1 in its middle.
            const qint64 phase = (t - m_rampMs) % VoltageRipplePeriodMs;
            const qint64 half = VoltageRipplePeriodMs / 2;
            const qint64 rise = phase < half ? phase : VoltageRipplePeriodMs - phase;
            // Example: 20000000 mV at 10 permille swing by 200000 mV, from -200000 at a period's
            // start through 0 at its quarter to +200000 in its middle.
            const qint64 swing = qint64(m_setVoltage) * m_ripplePermille / 1000;
            voltage += static_cast<long>(swing * (2 * rise - half) / half);
        }
    } else if (m_rampingDown) {
        const auto t = duration_cast<milliseconds>(now - m_rampDownStart).count();
        voltage = static_cast<long>(m_voltageAtStop * (m_rampMs - t) / m_rampMs);
    } else if (m_discharging && m_dischargeTauMs > 0) {
        const auto t = duration_cast<milliseconds>(now - m_dischargeStart).count();
        // After one time constant about 37 % is left: 20000000 mV falls to some 7358000 mV.
        voltage =
                static_cast<long>(double(m_voltageAtOff) * std::exp(-double(t) / m_dischargeTauMs));
        // The decay would only approach zero, so anything below 1 V counts as discharged.
        if (voltage < 1000)
            voltage = 0;
    } else if (m_discharging) {
        const auto t = duration_cast<milliseconds>(now - m_dischargeStart).count();
        if (t < m_dischargeMs)
            voltage =
                    static_cast<long>(qint64(m_voltageAtOff) * (m_dischargeMs - t) / m_dischargeMs);
    }
    return voltage;
}

// Builds the data part only; letter and checksum are added in handleFrame(). An empty result means
// that no reply is sent.
QByteArray HVUnitSimulator::replyData(char letter, const QByteArray &payload)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = Clock::now();
    const bool running = m_word & TestRunning;
    // Magnitude first; the mode set gives the sign.
    long voltage = outputMagnitudeLocked(now);
    const long magnitude = voltage;
    voltage *= outputSignLocked();
    const qint64 elapsed =
            running ? duration_cast<milliseconds>(now - m_runStart).count() * m_timeScale : 0;
    if (m_fixedReplies.contains(letter))
        return m_fixedReplies.value(letter);
    switch (letter) {
    case 'W':
        return hex(now < m_dropUntil ? m_word & ~m_droppedBits : m_word, 8);
    case 'H':
        // A temperature below zero appears in two's complement: -5 is "FB".
        return hex(static_cast<quint8>(m_temperature), 2);
    case 'I':
        return identificationText();
    case 'N': {
        QByteArray name = m_name.left(25);
        return name + QByteArray(25 - name.size(), ' ');
    }
    // Measured by the load detection: nothing before one.
    case 'C':
        return hex(m_hasLoadValues ? m_capacitance : 0, 8); // nF
    case 'R':
        return hex(m_hasLoadValues ? 5000000 : 0, 16);
    case 'F':
        return hex(m_frequencyOverride >= 0 ? quint64(m_frequencyOverride) : m_frequency, 8);
    case 'P':
        // Minutes to milliseconds: 60 gives 3600000, sent as "0036EE80".
        return hex(static_cast<quint32>(m_testTime) * 60000u, 8);
    case 'Q':
        return hex(m_gainU, 4) + hex(m_gainI, 4);
    case 'K': {
        const int number = static_cast<int>(unhex(payload));
        if (!m_params.contains(number))
            return hex(255, 2) + hex(0, 16);
        qint64 value = m_params.value(number);
        // The reply carries the value from before the step, so successive readings differ: 1012,
        // then 1013.
        if (number == 12 && m_statusDrifting)
            m_params[number] = value + 1;
        return hex(number, 2) + hex(static_cast<quint64>(value), 16);
    }
    case 'U':
        return hex(static_cast<quint32>(voltage), 8) +
               hex(static_cast<quint64>(running ? voltage / 1000 : 0), 16) +
               hex(static_cast<quint32>(elapsed), 8);
    // Unlike 'U', the middle field follows the voltage also while it ramps down or discharges, not
    // only during a run.
    case 'L':
        return hex(static_cast<quint32>(voltage), 8) +
               hex(static_cast<quint64>(voltage / 500), 16) + hex(static_cast<quint32>(elapsed), 8);
    case 'M':
        // Tan-delta records exist only in the sine mode.
        if (m_modeLetter != 's' || !running)
            return hex(0, 8) + hex(0, 16) + hex(NoTanDelta, 8);
        // The elapsed time is already scaled, so with a time scale above 1 the periods close
        // sooner in real time.
        return sinePeriodRecord(elapsed, magnitude);
    case 'V': {
        // Voltage and time of the last breakdown; none without one. A DC
        // output of positive polarity breaks down at a positive voltage; the
        // negative ones and the alternating modes here at a negative one.
        if (!m_hasFaultValues)
            return hex(0, 8) + hex(0, 8);
        const bool positive = m_modeLetter == '+' || m_modeLetter == 'D';
        return hex(static_cast<quint32>(positive ? 5000000 : -5000000), 8) + hex(1500, 8);
    }
    default:
        return QByteArray();
    }
}

void HVUnitSimulator::handleFrame(const QByteArray &frame, std::vector<Pending> &out)
{
    const auto now = Clock::now();
    // Due changes come first, so that a command meets the current state: a run whose delay has
    // passed is started before a stop is handled.
    advance(now);
    // The shortest frame is '>', a letter and '.', which makes the payload length below at least
    // 0.
    if (frame.size() < 3 || frame.at(0) != '>')
        return;
    const char letter = frame.at(1);
    const QByteArray payload = frame.mid(2, frame.size() - 3);
    if (!wellFormed(letter, payload)) {
        // A malformed frame has been echoed but has no effect and gets no reply; it is kept for
        // refusedRequests().
        m_refused << QString::fromLatin1(frame);
        return;
    }

    if (letter >= 'a' && letter <= 'z') {
        switch (letter) {
        case 'z':
            m_clock = payload;
            m_word &= ~Rebooted;
            break;
        case 'u':
            m_setVoltage = static_cast<long>(unhex(payload));
            break;
        case 'f':
            m_frequency = static_cast<quint32>(unhex(payload));
            break;
        case 't':
            m_testTime = static_cast<int>(unhex(payload));
            break;
        case 'm':
            m_modeLetter = static_cast<int>(unhex(payload));
            break;
        case 'b':
            m_flags = static_cast<int>(unhex(payload));
            break;
        case 'l':
            // Armed: the load detection runs (bit 2) once the HV is on.
            m_hasLoadValues = m_hasFaultValues = false;
            // Flags of an earlier detection must go, or the link could take them for the result of
            // this one.
            m_word &= ~(LoadDetectOk | LoadDetectFailed | LoadValuesToRead);
            if (m_hvOnDelayMs == 0 && !m_detectionBetweenPolls) {
                switchHVOn(now);
            } else {
                m_hvOnPending = true;
                // A negative delay sets a due time that has already come, but advance() ignores it
                // and waits for the release.
                m_hvOnDue = now + std::chrono::milliseconds(std::max(m_hvOnDelayMs, 0));
            }
            break;
        case 'r':
            if (m_runStartDelayMs > 0) {
                m_runPending = true;
                m_runDue = now + std::chrono::milliseconds(m_runStartDelayMs);
            } else {
                startRun(now);
            }
            break;
        case 'o':
            if (m_word & TestRunning) {
                m_voltageAtStop = m_setVoltage;
                m_rampingDown = true;
                m_rampDownStart = now;
            }
            m_word &= ~(TestRunning | NominalReached);
            break;
        case 's':
        case 'x': {
            // The command is echoed as usual while the output stays on.
            if (takeFault(Fault::StopIgnored))
                break;
            // The cable keeps what the output held as it went off.
            const long held = outputMagnitudeLocked(now);
            // The held voltage had to be read before the flags below are cleared, as it is
            // computed from them. An output at 0 starts no discharge.
            m_discharging = (m_dischargeMs > 0 || m_dischargeTauMs > 0) && held > 0;
            m_voltageAtOff = held;
            m_dischargeStart = now;
            m_word &= ~(HVActive | LoadDetectRunning | TestRunning | NominalReached);
            m_loadDetecting = m_rampingDown = m_hvOnPending = m_runPending = false;
            m_hvOnReleased = false;
            break;
        }
        case 'k': {
            // Two digits of number, then sixteen of value; a negative value arrives in two's
            // complement and is restored by the cast.
            const int number = static_cast<int>(unhex(payload.left(2)));
            if (m_params.contains(number) && !m_frozen.contains(number))
                m_params[number] = static_cast<qint64>(unhex(payload.mid(2)));
            // The storing phase also follows a write to an unknown or frozen number, so only
            // reading back reveals that nothing was kept.
            startStoring();
            break;
        }
        case 'q': {
            // The unit keeps gains only from 0.800 to 1.200 (x 10000); it
            // stores the pair or neither.
            const int gainU = static_cast<int>(unhex(payload.left(4)));
            const int gainI = static_cast<int>(unhex(payload.mid(4)));
            const auto inRange = [](int gain) { return gain >= MinGain && gain <= MaxGain; };
            if (inRange(gainU) && inRange(gainI)) {
                m_gainU = gainU;
                m_gainI = gainI;
            }
            // Refused gains go through the same storing phase, and 'Q' then still returns the old
            // pair.
            startStoring();
            break;
        }
        case 'p':
            // Two digits of type, then eight of size. From the next byte on, handleByte() counts
            // that many as image data.
            m_imageRemaining = static_cast<qint64>(unhex(payload.mid(2, 8)));
            break;
        case 'y':
            // Restarting: nothing is heard from the unit for a while.
            m_word = StartupWord;
            m_loadDetecting = m_storing = m_rampingDown = m_hvOnPending = m_runPending = false;
            m_hvOnReleased = false;
            m_hasLoadValues = m_hasFaultValues = false;
            m_modeLetter = 0;
            // The echo of this frame's '.' was queued before the silence began, so it still goes
            // out.
            m_silentUntil = now + std::chrono::milliseconds(m_rebootSilenceMs);
            break;
        default:
            break;
        }
        // Commands get no reply of their own; the echo is all the link receives.
        return;
    }

    // Returns before the detection steps below, so a poll without an answer does not move that
    // sequence on.
    if (m_unanswered.contains(letter) || m_frameReplyWithheld)
        return;
    // A load detection between two polls is over before this one answers.
    if (letter == 'W' && m_detectionBetweenPolls && m_loadDetecting)
        endLoadDetection();
    // Uses up one entry for one reply. A withheld poll also skips the switch-on at the end, which
    // waits for a poll that is answered.
    if (const int withheld = m_withheld.indexOf(letter); withheld >= 0) {
        m_withheld.remove(withheld, 1);
        return;
    }
    QByteArray data = replyData(letter, payload);
    // Collected before the reply faults, so the bits count even if the reply is then damaged.
    // Hidden bits and fixed replies are left out.
    if (letter == 'W' && !m_fixedReplies.contains(letter))
        m_reportedBits |= static_cast<quint32>(unhex(data));
    if (data.isEmpty())
        return;
    // Faults in the data come before the checksum, which therefore matches the altered data; the
    // link must notice the length or the digit itself.
    if (takeFault(Fault::OverlongReply))
        data = QByteArray(200, '0');
    if (takeFault(Fault::WrongDataLength))
        data.append('0');
    if (takeFault(Fault::NonHexData))
        data[data.size() / 2] = 'G';
    quint16 sum = crc(data);
    if (takeFault(Fault::BadCrc))
        sum ^= 0x0101;
    // The checksum covers the data only, not the '<' or the letter.
    QByteArray reply = QByteArray("<") + letter + data + hex(sum, 4) + '.';
    // Puts a reply that breaks off after two digits in front of the complete one.
    if (takeFault(Fault::SecondStart))
        reply = QByteArray("<") + letter + "12" + reply;
    if (takeFault(Fault::JunkBeforeReply))
        reply.prepend(QByteArray("#?", 2));
    if (takeFault(Fault::TrailingBytes))
        reply.append("<W123.");
    int delay = 0;
    takeFault(Fault::SlowReply, &delay);
    for (int i = 0; i < m_replyDelays.size(); ++i) {
        if (m_replyDelays.at(i).first == letter) {
            // Together with a SlowReply fault the longer delay counts, not the sum.
            delay = std::max(delay, m_replyDelays.takeAt(i).second);
            break;
        }
    }
    bool held = false;
    if (const int at = m_toHold.indexOf(letter); at >= 0) {
        m_toHold.remove(at, 1);
        held = true;
        ++m_heldReplies;
    }
    // Queued after the echo of '.', so with equal times the echo leaves first. A slowed echo does
    // not delay the reply.
    out.push_back({now + std::chrono::milliseconds(delay), reply, held});
    // ... and starts once this poll is answered.
    if (letter == 'W' && m_detectionBetweenPolls && m_hvOnPending)
        switchHVOn(now);
}
