#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// An HV unit on the far end of a pseudo-terminal. start() opens a pty master,
// links the slave where the device expects "/dev/ttyS2" below a device root,
// and answers in a thread of its own: every request byte is echoed, set
// commands change its state, get commands get a checked reply.
//
// The unit is stateful: a clock command ends the start-up state, load
// detection runs for a while and then reports success, a run ramps the voltage
// up, a soft stop ramps it down, stop ends everything, parameter and gain
// writes keep the unit busy storing for a moment. Faults can be switched on per
// test (see Fault); each applies to the next `count` frames it can affect.
//
// It is as strict as a real unit: a request whose payload does not have the
// letter's exact number of upper-case hex digits is echoed and otherwise
// refused (no reply, no effect); after the reboot command it stays silent for
// a while; it has fault values only after a breakdown and load values only
// after a load detection.
//
// Its output follows the mode set with "m": the minus sign and "d" (DC and
// DAC of negative polarity) and the sheath and decay modes ("t", "p", "Y")
// drive the cable negative, so voltages and currents of "U", "L" and the fault
// voltage of "V" read negative; every other mode reads positive. In the sine
// mode ("s") the unit closes one tan-delta record per period of the frequency
// set with "f": "M" reads the last closed one (RMS voltage, RMS current of the
// cable's capacitance, tan delta), and "no value" before the first has closed.
//
// The checksum and hex encoding are written out here on purpose rather than
// taken from the link's code, so that a fault there cannot hide itself.
class HVUnitSimulator
{
public:
    enum class Fault {
        Silence,         // neither echo nor reply
        SlowReply,       // the reply comes `param` ms late
        NoEcho,          // request bytes are not echoed (the reply still follows)
        CorruptEcho,     // every echo byte differs from the byte sent
        NulBeforeEcho,   // a NUL byte before every echo byte (the link must skip it)
        BadCrc,          // the reply's checksum is wrong
        JunkBeforeReply, // stray bytes before the "<"
        TrailingBytes,   // stray bytes after the "."
        SecondStart,     // "<" + letter + two characters, then the whole reply again
        OverlongReply,   // 200 data characters
        WrongDataLength, // one data character too many, checksum correct
        NonHexData,      // a non-hex data character, checksum correct
        BusyStoring,     // storing after "q"/"k" takes `param` ms
        StoreFails,      // storing ends with bit 12 set
        StopIgnored,     // "s" and "x" are echoed but change nothing (a unit that hung)
        LastEchoLost,    // the frame's "." is heard but its echo is lost on the line
        SlowEcho         // every echo of the frame comes `param` ms late
    };

    // State-word bits the unit itself drives.
    enum StateBit : quint32 {
        Ready = 1u << 0,
        HVActive = 1u << 1,
        LoadDetectRunning = 1u << 2,
        LoadDetectOk = 1u << 3,
        LoadDetectFailed = 1u << 4,
        // The load detection's success flag with values to be read; while a
        // test runs the same bit means overload.
        LoadValuesToRead = 1u << 5,
        TestRunning = 1u << 6,
        BusyStoringBit = 1u << 11,
        StoreFailedBit = 1u << 12,
        Breakdown = 1u << 8,
        Rebooted = 1u << 14,
        NominalReached = 1u << 18
    };
    static constexpr quint32 StartupWord = Ready | Rebooted;

    struct Identity
    {
        int hwMajor = 2;
        int hwMinor = 1;
        int fwMajor = 1;
        int fwMinor = 30;
        QByteArray typeName = "SIM-VLF-44";
        int maxKV = 44;
        int secondKV = 14;
        quint32 minFrequency = 10;  // mHz
        quint32 maxFrequency = 100; // mHz
        int maxTestTime = 90;       // minutes
        // VlfWavor, DC, VlfRect, VlfCosRect, tan delta; feature bit 2.
        quint64 capabilities =
                (1ull << 0) | (1ull << 2) | (1ull << 4) | (1ull << 9) | (1ull << 34) | (1ull << 35);
    };

    HVUnitSimulator();
    ~HVUnitSimulator();

    HVUnitSimulator(const HVUnitSimulator &) = delete;
    HVUnitSimulator &operator=(const HVUnitSimulator &) = delete;

    // Opens the pty and links "<deviceRoot>/dev/ttyS2" to its slave.
    bool start(const QString &deviceRoot);
    void stop();
    QString slavePath() const;

    void setFault(Fault fault, int count = -1, int param = 0);
    void clearFaults();

    void setIdentity(const Identity &identity);
    // Replaces the whole 80-character identification text (for malformed ones).
    void setRawIdentification(const QByteArray &text);
    void setName(const QByteArray &name);
    void setTemperature(int degrees);
    void setParameter(int number, qint64 value);
    qint64 parameter(int number) const;
    // The parameter keeps its value whatever is written.
    void setParameterFrozen(int number);
    // The parameter is unknown to the unit.
    void removeParameter(int number);
    // The gains the unit keeps (x 10000): a "q" with either outside is
    // refused, the unit keeps both it held.
    static constexpr int MinGain = 8000;
    static constexpr int MaxGain = 12000;
    void setGains(int gainU, int gainI);
    // The source status (parameter 12) changes with every reading.
    void setStatusDrifting(bool drifting);
    // Raises or clears any state-word bits by hand.
    void setStateBits(quint32 set, quint32 clear = 0);
    quint32 stateWord() const;
    // The state word back to start-up, as after a power cycle.
    void reboot();
    // The link goes silent (no echo, no reply) until switched back.
    void setSilent(bool silent);
    // The link goes silent now for `ms` and comes back by itself, whatever
    // the caller's thread is doing then. The time of the return (clockMs()).
    qint64 setSilentForMs(int ms);
    // The state words the unit reports ("W") lack these bits from now for
    // `ms`, whatever it does meanwhile (its own state keeps them): a unit
    // whose HV bit drops out of its word for a moment. Timed on the unit's
    // clock, so a busy test thread cannot make the drop longer. The time of
    // its end (clockMs()).
    qint64 dropReportedBitsForMs(quint32 bits, int ms);
    // How long the unit stays silent after the reboot command "y".
    void setRebootSilenceMs(int ms);
    // The reply to the next get request with this letter comes `ms` late
    // (once); further calls queue up for the replies after it.
    void delayNextReply(char letter, int ms);
    // Forgets the delays not used yet.
    void clearReplyDelays();
    // The next get request with this letter is echoed but never answered
    // (once): a reply lost on the line. Further calls withhold the replies
    // after it.
    void withholdNextReply(char letter);
    // The reply to the next get request with this letter waits until
    // releaseHeldReplies(), however long that is (once); a test decides when
    // the line is let go, not a margin of time.
    void holdNextReply(char letter);
    void releaseHeldReplies();
    // A reply is being held back (holdNextReply) and its request was heard.
    bool holdsReply() const;
    // Request frames refused for their format (echoed, never answered).
    QStringList refusedRequests() const;
    // Every n-th request frame from now on is flawed, the flaws taking turns
    // in the order given: a lost last echo (LastEchoLost: the unit hears the
    // frame, the sender does not know) or a reply never given (Silence
    // stands for it here: the frame is echoed and acted on, a get request
    // is not answered). n 0: none.
    void setEveryNthFrameFlawed(int n, const QList<Fault> &flaws);

    void setLoadDetectionMs(int ms);
    // The run starts this long after "r" (0: at once); a stop before then
    // cancels it.
    void setRunStartDelayMs(int ms);

    // What a load detection ends with (state-word bits). "r" starts the run
    // with bits 0, 1, 3 and 6 set and the load detection's flags 2, 4 and 5
    // cleared, whichever outcome it had.
    enum class LoadOutcome {
        Ok,        // bit 3
        Failed,    // bit 4
        NoFlag,    // neither success nor failure bit
        ReadValues // bit 5: success, values to be read
    };
    void setLoadOutcome(LoadOutcome outcome);
    // Test time passes `factor` times faster than real time in the elapsed
    // times of "U", "M" and "L" (ramps keep their real durations).
    void setTimeScale(int factor);
    // The unit switches its HV on this long after "l"; -1: not before
    // releaseHVOn() (the operator's key on the unit).
    void setHVOnDelayMs(int ms);
    // The operator holds the unit's HV-on key down until the unit switches
    // its HV on: at once when it is armed ("l"), else as soon as it is. A
    // stop or a restart of the unit ends the hold.
    void releaseHVOn();
    // A short press of the unit's HV-on key: the HV comes on only when the
    // unit is armed ("l" and no stop since); a real unit ignores the key
    // otherwise. True when the HV came on.
    bool pressHVOnKey();
    // Armed: "l" was taken and no stop or restart since, the HV not yet on.
    bool isArmed() const;
    // A load detection shorter than the time between two polls: once armed,
    // the unit switches its HV on right after it has answered a state-word
    // poll (whatever its HV-on delay or key), and its load detection is over
    // before it answers the next one, however soon that comes. No state word
    // shows the load detection running.
    void setLoadDetectionBetweenPolls(bool on);
    // Every bit that any state-word reply ("W") showed so far.
    quint32 reportedBits() const;
    void setCapacitance(quint32 nF);
    // The tan delta of "M" replies (units of 1e-6); -1: the unit measures
    // one (TypicalTanDelta, a few units apart from period to period).
    void setTanDelta(qint64 value);
    static constexpr quint32 TypicalTanDelta = 2000;
    // The tan delta of a period record that has no value yet.
    static constexpr quint32 NoTanDelta = 1000000000;
    // Every reply to get requests with this letter carries these data
    // characters (the checksum is added as always), whatever the unit would
    // measure; empty: measured again. Lets a test pin a reading to the edges
    // of its fields (sign, widths).
    void setFixedReply(char letter, const QByteArray &data);
    // "F" reports this frequency whatever was set; -1: the one set.
    void setFrequencyOverride(qint64 mHz);
    // Get requests with these letters are echoed but never answered (until
    // changed); the rest of the line keeps working.
    void setUnanswered(const QByteArray &letters);
    // Frames with these letters break off after the "<" is echoed: neither
    // the letter nor the rest is echoed, and the unit does not act on them
    // (until changed); frames with other letters are served as always.
    void setSilentLetters(const QByteArray &letters);
    void setStoreMs(int ms);
    void setRampMs(int ms);
    // After the ramp, "U" and "M"/"L" report a voltage that swings this many
    // thousandths of the set voltage above and below it (a triangle with a
    // period of VoltageRipplePeriodMs), as a live output does; 0, the
    // default, reports the set voltage itself.
    void setVoltageRipple(int permille);
    static constexpr int VoltageRipplePeriodMs = 2000;
    // The cable keeps its charge after the HV is switched off ("s", "x")
    // and loses it evenly over this time, as "U" reads it; 0, the default:
    // the output reads 0 V at once.
    void setDischargeMs(int ms);
    // The cable loses its charge as through its discharge resistor instead:
    // t after the HV went off it holds e^(-t/ms) of what it held then (a
    // reading below 1 V is 0 V); 0, the default: as setDischargeMs says.
    void setDischargeTimeConstantMs(int ms);
    // The voltage at the output now (mV, signed as "U" reads it).
    long outputVoltage() const;

    // Every request frame received (">" to "."), in order.
    QStringList requests() const;
    void clearRequests();
    // Every request frame with the time its last byte arrived, on clockMs(),
    // and whether the unit heard it (not while it was silent).
    struct TimedRequest
    {
        qint64 ms = 0;
        QString frame;
        bool heard = true;
        qint64 startMs = 0; // clockMs() of the frame's first byte (">")
    };
    QList<TimedRequest> timedRequests() const;
    // The frames the unit heard (and acted on) at or after `sinceMs`
    // (clockMs()), in order.
    QStringList heardFramesSince(qint64 sinceMs) const;
    // The time (clockMs()) of the first byte of a frame (">") that the unit
    // received at or after `sinceMs`, heard or not; -1 when none came. A
    // sender waiting for an echo that a silent unit never gave starts its
    // next try with such a byte.
    qint64 firstFrameStartSince(qint64 sinceMs) const;
    // The unit's clock in milliseconds (monotonic, shared by every process on
    // the host).
    static qint64 clockMs();
    // Requests with the given letter; a command frame repeated at once (sent
    // again because its echo came late) counts once.
    int requestCount(char letter) const;
    long setVoltage() const; // mV, as last sent with "u"
    // Every byte received, frames or not (a raw file transfer).
    qint64 receivedBytes() const;
    // The frame being received, from its ">" to its last byte so far; empty
    // between frames.
    QByteArray frameInProgress() const;
    // Bytes of application images received after their "p" header.
    qint64 imageBytes() const;
    // Those bytes themselves, in order.
    QByteArray imageData() const;

private:
    using Clock = std::chrono::steady_clock;

    struct FaultSetting
    {
        int remaining = 0; // -1: until cleared
        int param = 0;
    };
    struct Pending
    {
        Clock::time_point due;
        QByteArray bytes;
        bool held = false; // waits for releaseHeldReplies()
    };

    void run();
    void handleByte(char c, std::vector<Pending> &out);
    void handleFrame(const QByteArray &frame, std::vector<Pending> &out);
    QByteArray replyData(char letter, const QByteArray &payload);
    void advance(Clock::time_point now);
    bool takeFault(Fault fault, int *param = nullptr);
    bool faultActive(Fault fault) const;
    QByteArray identificationText() const;
    void startStoring();
    void startRun(Clock::time_point now);
    // The HV on and its load detection running, from now.
    void switchHVOn(Clock::time_point now);
    // The load detection over, with the outcome set.
    void endLoadDetection();
    bool silentNow(Clock::time_point now) const;
    // -1 while the mode set drives the output negative, else +1.
    int outputSignLocked() const;
    // The output's magnitude now (mV): the run's ramp, the soft stop's ramp
    // down or the cable's discharge.
    long outputMagnitudeLocked(Clock::time_point now) const;
    QByteArray sinePeriodRecord(qint64 elapsed, long magnitude) const;
    static bool wellFormed(char letter, const QByteArray &payload);

    // Guards everything below except the thread and the descriptors.
    mutable QMutex m_mutex;
    QMap<int, FaultSetting> m_faults;
    Identity m_identity;
    QByteArray m_rawIdentification;
    QByteArray m_name = "SIM HV UNIT";
    int m_temperature = 23;
    QMap<int, qint64> m_params;
    QList<int> m_frozen = {10, 12};
    int m_gainU = 10000;
    int m_gainI = 10000;
    bool m_statusDrifting = false;
    quint32 m_word = StartupWord;
    long m_setVoltage = 0;
    quint32 m_frequency = 100;
    int m_testTime = 0;
    int m_modeLetter = 0;
    int m_flags = 0;
    QByteArray m_clock;
    int m_loadDetectionMs = 300;
    int m_storeMs = 100;
    int m_rampMs = 300;
    int m_ripplePermille = 0;
    Clock::time_point m_loadDetectEnd;
    LoadOutcome m_loadOutcome = LoadOutcome::Ok;
    int m_timeScale = 1;
    int m_hvOnDelayMs = 0;
    bool m_hvOnPending = false;
    bool m_hvOnReleased = false;
    Clock::time_point m_hvOnDue;
    bool m_detectionBetweenPolls = false;
    quint32 m_reportedBits = 0;
    quint32 m_capacitance = 1234;
    qint64 m_tanDelta = -1;
    QMap<char, QByteArray> m_fixedReplies;
    qint64 m_frequencyOverride = -1;
    QByteArray m_unanswered;
    QByteArray m_silentLetters;
    Clock::time_point m_storeEnd;
    Clock::time_point m_runStart;
    Clock::time_point m_rampDownStart;
    bool m_loadDetecting = false;
    int m_runStartDelayMs = 0;
    bool m_runPending = false;
    Clock::time_point m_runDue;
    bool m_silent = false;
    int m_rebootSilenceMs = 1500;
    Clock::time_point m_silentUntil;
    quint32 m_droppedBits = 0;
    Clock::time_point m_dropUntil;
    QList<QPair<char, int>> m_replyDelays; // letter, ms; first come first
    QByteArray m_withheld;                 // letters whose next reply never comes, in turn
    int m_flawEvery = 0;                   // setEveryNthFrameFlawed
    QList<Fault> m_flaws;
    int m_flawFrames = 0; // frames counted since
    int m_flawTurn = 0;
    bool m_frameReplyWithheld = false;  // the frame being received (unit's thread)
    QByteArray m_toHold;                // letters whose next reply is held, in turn
    std::atomic<int> m_heldReplies {0}; // replies held now (the unit's thread counts)
    std::atomic<bool> m_releaseHeld {false};
    QStringList m_refused;
    bool m_hasLoadValues = false;  // a load detection ended since the last start-up
    bool m_hasFaultValues = false; // a breakdown was reported since the last load detection
    bool m_storing = false;
    bool m_storeFails = false;
    bool m_rampingDown = false;
    long m_voltageAtStop = 0;
    int m_dischargeMs = 0;
    int m_dischargeTauMs = 0;
    bool m_discharging = false;
    long m_voltageAtOff = 0; // magnitude as the HV went off
    Clock::time_point m_dischargeStart;
    QStringList m_requests;
    QList<qint64> m_requestTimes;  // clockMs() of each of m_requests
    QList<qint64> m_requestStarts; // clockMs() of the first byte of each of m_requests
    QList<bool> m_requestHeard;    // whether each of m_requests was heard
    QList<qint64> m_frameStarts;   // clockMs() of every ">" received
    qint64 m_receivedBytes = 0;
    qint64 m_imageRemaining = 0; // image bytes still expected: taken raw, no echo
    qint64 m_imageBytes = 0;
    QByteArray m_imageData;

    // Frame being received and the fault chosen for it (simulator thread only).
    QByteArray m_frame;
    bool m_inFrame = false;
    bool m_frameSilent = false;
    bool m_frameNoEcho = false;
    bool m_frameCorruptEcho = false;
    bool m_frameNulEcho = false;
    bool m_frameLastEchoLost = false;
    int m_frameEchoDelayMs = 0;

    int m_master = -1;
    int m_slave = -1; // held open so that the master never sees a hang-up
    QString m_slavePath;
    QString m_linkPath;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};
