#pragma once

#include "HVIdentification.h"
#include "HVLineAccess.h"
#include "HVLinkResult.h"
#include "HVStateWord.h"
#include "HVTestRecords.h"
#include "HVUnitParamType.h"
#include "HVUnitState.h"
#include "MessageCategories.h"
#include "TSerial.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IHVLinkModel;
class QTimer;

// The device's speaker of the HV unit's serial protocol: request frames, reply
// checks and decoding, tries and time windows, the state-word poll, the
// commands, start-up and identification, parameters and calibration.
// Its callers use typed operations and records; the command letters and the
// raw exchanges stay private to this class.
//
// Lives in "POFThread"; its slots run there. The test sequence, the
// remote-control server and the GUI thread also call its plain operations
// directly: m_line serialises every exchange, gives a stop the line before
// anybody else waiting for it and serves the others in turn. Timer operations
// always run in "POFThread" (requests from other threads are queued there).
//
// Slots and operations that use the line are never re-entered while one of
// them lets "POFThread"'s events run (start-up, parameter waits, reboot wait,
// file transfer): such a call is held back and runs once the waiting
// operation has returned. The link may be destroyed while it waits that way
// (its thread's events include the deletion): the waiting operation then
// returns at once without touching it.
class TPOF : public QObject
{
    Q_OBJECT

public:
    // The link's result codes (HVLinkResult.h), by the names its callers use:
    // TPOF::Ok is HVLinkResult::Ok.
    using Result = HVLinkResult;
    static constexpr Result Ok = Result::Ok;
    static constexpr Result Deferred = Result::Deferred;
    static constexpr Result ComFailed = Result::ComFailed;
    static constexpr Result FormatError = Result::FormatError;
    static constexpr Result NotSupported = Result::NotSupported;
    static constexpr Result StoreFailed = Result::StoreFailed;
    static constexpr Result BusyTooLong = Result::BusyTooLong;
    static constexpr Result ReadBackDiffers = Result::ReadBackDiffers;
    static constexpr Result ReadOnly = Result::ReadOnly;
    static constexpr Result Stopped = Result::Stopped;
    // The state-word bits of a unit that holds or may get HV (HVStateWord).
    static constexpr quint32 HVBits = HVStateWord::HVBits;
    static constexpr Result NoImageFile = Result::NoImageFile;
    static constexpr Result NoResult = Result::NoResult;

    static constexpr int Tries = 3;
    static constexpr int PollPeriodMs = 250;
    static constexpr int LatePollMs = 500;
    static constexpr int ShortWindowMs = 200;
    static constexpr int LongWindowMs = 600;
    static constexpr int RebootWaitMs = 4000;
    static constexpr int UpdateBusyLimitMs = 20000;
    // How long the unit's words must go on showing no HV before the link
    // believes HV off: longer than the unit's HV bit may drop for a moment
    // while it holds HV, which a word or two read then would otherwise pass
    // for HV off. Measured conservatively: from the reply of the first such
    // word to the request of the latest.
    static constexpr int HVOffSettleMs = 400;

    // The link's time windows. The device uses the defaults; a slow host
    // (a loaded test machine) may need longer ones.
    struct Timing
    {
        TSerial::Timing line;
        int shortWindowMs = ShortWindowMs;         // state-word tries outside a test
        int longWindowMs = LongWindowMs;           // ... while no test is active
        int latePollMs = LatePollMs;               // a timed poll later than this is logged
        int rebootWaitMs = RebootWaitMs;           // after the reboot command
        int updateBusyLimitMs = UpdateBusyLimitMs; // storing of an image
        int hvOffSettleMs = HVOffSettleMs;         // see HVOffSettleMs
    };

    // model: the data model's side of the link, not owned, outlives the link.
    explicit TPOF(IHVLinkModel *model, QObject *parent = nullptr);
    ~TPOF() override;

    // Sets the data model's communication-error flag (never while an HV
    // application update runs); returns the value written. readOrder: where
    // the failure stands among the words read (see stHVUnitState::readOrder);
    // 0: now. A failure older than a word already taken is over and changes
    // nothing.
    bool SetComError(bool on, quint64 readOrder = 0);

    // --- commands --------------------------------------------------------
    // 1: "o"; other: "s" then "x". A stop that did not reach the unit (no
    // echo), or after which the next state word still shows HV, a load
    // detection or a run, stays owed: every later try of an exchange sends
    // "s" and "x" first, and the request itself only once the unit has taken
    // them. A
    // soft stop owed that way becomes the full stop. A stop takes the line
    // before every other caller waiting for it, and from a request in
    // progress at once: the request breaks off what it waits for (its
    // reply, a late answer to an earlier request, the next attempt of its
    // frame) and is made again after the stop. A stop itself waits for no
    // late answer: what may confirm it is the poll's business, not when it
    // goes out.
    //
    // Every stop (and every restart of the unit the link sees in a state
    // word) opens a new stop epoch; epoch, when given, receives the one this
    // stop opened. A stop ends the running test for voltageChanged(), as
    // does every other new epoch.
    // Ok once every frame of the stop went out; otherwise the first failure
    // ("x" goes out even when "s" failed, but the stop is owed then).
    Result StopHV(int how, quint64 *epoch = nullptr);
    bool isStopOwed() const { return m_stopOwed; }
    quint64 stopEpoch() const { return m_stopEpoch; }
    // The device's one rule for HV off, as the last state word published it
    // (stHVUnitState::hvOffConfirmed): every word since the first of a run
    // without HV is fresh (none can be a late answer to a request from
    // before), the run has lasted HVOffSettleMs, no stop is owed and the
    // last full stop was answered by such a word asked for after it (where
    // the unit could not hold HV, see hvPossibleSinceOff(), a late answer
    // and a stop need no such care). False while the link is down.
    bool hvOffConfirmed() const { return m_hvOffConfirmed; }
    // Where nothing that can give HV ("l", "r") was about to go out and no
    // word showed HV since HV off was last confirmed, the unit cannot hold
    // HV: an answer that may be late then raises no doubt (it can only show
    // the unit without HV too), and a stop needs no settling to be believed.
    // The state words still must come (a failed poll withdraws the
    // confirmation as always).
    bool hvPossibleSinceOff() const { return m_hvSinceOff; }
    // What a wait for HV off ended with (awaitHVOff).
    enum class HVOffWait {
        Confirmed,   // the link's rule confirms HV off
        HVShown,     // a word showed HV (or a load detection, a run)
        NoFreshWord, // no fresh word without HV within the bound
        Stopped      // a stop came (or the unit restarted) since the caller's epoch
    };
    // Waits, polling at the poll's pace, until the link's rule confirms HV
    // off; fails only on a word with HV or on no fresh word within
    // hvOffWaitBoundMs() (a late answer may hold the confirmation back that
    // long), and logs which. With an epoch: Stopped once it is gone. Called
    // in the link's own thread it lets that thread's events run meanwhile.
    HVOffWait awaitHVOff(const char *purpose, const quint64 *epoch = nullptr);
    // The late-answer window, the settling time and the polls that show it.
    int hvOffWaitBoundMs() const;
    // The program ends: the unit is stopped as by StopHV(0), and from then on
    // the link sends it nothing but stops and state-word polls.
    Result StopHVAtShutdown();
    // The commands of a test's set-up and start take the stop epoch of the
    // set-up's own stop: none of them goes out once another stop or a
    // restart of the unit came (Stopped), checked with the line held before
    // every try, so that no set-up frame ever follows a stop.
    // Both mark the link down when a command failed (not when Stopped).
    Result StartTest(quint64 epoch);
    // Whether a guarded command is still wanted, asked with the line held
    // right before each of its tries (after every wait for the line): a
    // caller whose course may have moved on meanwhile (a test cancelled while
    // its command waited) gets Stopped instead of the command on the line.
    using StillWanted = std::function<bool()>;
    Result StartLoadDetection(quint64 epoch, const StillWanted &stillWanted = StillWanted());
    // A command that can switch the unit's HV on (the run, the load
    // detection) was about to go out in this run, whether or not it arrived.
    bool hasAskedForHV() const { return m_hvAsked; }
    // The unit's temperature in degrees, meaningful only for Ok.
    Result GetTemperature(qint8 &degrees);
    Result ReadIdentification();

    // --- a test's commands and readings --------------------------------------
    // Each gives Ok or the failing exchange's result (ComFailed when a state
    // word poll in between failed); a record is meaningful only for Ok.
    //
    // The set-up: clock, highest voltage, mode, the test-boost ignition
    // pulse type, frequency, test time and control flag with burn code, each
    // followed by a state-word poll so that the data model sees the unit's
    // answer before the next command. Stops at the first failure; Stopped
    // once the unit shows HV (before the first command or in a poll between):
    // it has not taken the set-up's own stop.
    Result WriteTestSetup(const HVTestSetup &setup, quint64 epoch);
    Result SetTestVoltage(qint64 millivolts, quint64 epoch);
    Result SetTestFrequency(qint64 millihertz, quint64 epoch);
    Result ReadMeasurementValues(HVLiveValues &values);
    Result ReadTanDeltaValues(HVTanDeltaValues &values);
    Result ReadLeakageValues(HVLeakageValues &values);
    Result ReadFaultValues(HVFaultValues &values);
    // Measured by the load detection.
    Result ReadEffectiveFrequency(quint32 &millihertz);
    Result ReadEffectiveTestTime(quint32 &milliseconds);
    Result ReadCableCapacitance(quint32 &nanofarads);
    Result ReadCableResistance(qint64 &milliohms);

    // --- parameters and calibration ---------------------------------------
    Result GetHVUnitParameter(eHVUnitParamType type, qint64 &value);
    Result SetHVUnitParameter(eHVUnitParamType type, quint64 value);
    Result SetCalibrationGains(quint32 packedGains); // gain U low 16 bits, gain I high
    QString GetParamName(eHVUnitParamType type) const;

    // --- HV application image ------------------------------------------------
    // The result of the last transfer (Ok stored, ComFailed, BusyTooLong
    // still busy at the store limit, StoreFailed, NoImageFile); NoResult
    // while none is pending. Taking it resets it to NoResult.
    Result TakeUpdateState();
    // FormatError for a size or checksum of 0 or an unknown image type.
    Result SendUpdateHeader(int type, uint size, uint checksum);
    // Ok, ComFailed, BusyTooLong or StoreFailed.
    Result WaitUpdateEnd();
    // How long an updater waits for finishedHVUpdate() after asking for an
    // image of this size: the time on the wire with its retries, the unit's
    // store time and a margin.
    static int updateWaitLimitMs(uint imageSize);

    // --- state ------------------------------------------------------------
    bool isPolling() const { return m_pollEnabled; }
    bool isTestRunning() const { return m_testRunning; }
    bool isUpdateRunning() const { return m_updateRunning; }
    bool hasLongWindow() const { return m_longWindow; }
    qint8 startTemperature() const { return m_startTemperature; }

    // The local time that "z" sends; the system clock unless a test sets one.
    void setClock(std::function<QDateTime()> clock);

    void setTiming(const Timing &timing);
    Timing timing() const;

    // Called in the reader's thread with each state word read, once the line
    // is let go and before the word is judged and published; tests hold a
    // reader there while another one reads on. Null (the default) in the
    // program.
    void setWordReadHook(std::function<void(quint32 word)> hook);

    // --- operations also asked for through queued connections ------------
    // Called in the link's own thread while another of its operations lets
    // that thread's events run, each is held back: it answers Deferred and
    // runs once that operation has returned. A queued call drops the answer,
    // so queued callers connect through a function that returns nothing; the
    // outcome reaches them otherwise: the state word, the parameter cache and
    // the communication-error flag in the data model, sendAppEvent() and
    // showMessageDlg().
    Result GetHVState();
    Result rebootHVUnit();
    Result InitHVUnit();
    // A failed write is shown to the operator (showMessageDlg()).
    Result setHVUnitParamValue(eHVUnitParamType paramType, quint64 value);
    Result refreshHVUnitParams(QList<eHVUnitParamType> params);
    Result refreshHVUnitParams();
    Result GetHVSourceState();

public slots:
    void voltageChanged(long voltage);
    // States as the application's state numbers (see HVLinkStates.h).
    void appStateChanged(int oldState, int newState);
    // Sends an HV application image (header "p", then the file raw) and waits
    // until the unit has stored it; emits finishedHVUpdate() whatever the result.
    void sendHVCUpdate(QString filename, int Type, uint HVFilesize, uint HVCRC);

signals:
    void finishedHVUpdate();
    // HVLinkEvent numbers (HVUnitInitialized, HVInitError).
    void sendAppEvent(int event);
    void showMessageDlg(int category, QString context, QString key, bool cancelButton,
                        bool okButton);

private slots:
    void timedPoll();
    void runDeferred();

private:
    class EventWindow;
    friend class EventWindow;
    // The link's own protocol tests reach the exchanges below through it.
    friend class HVWireAccess;

    // --- exchanges (the command letters stay in this class) ---------------
    // Where a state word stands, taken with the line held (see
    // stHVUnitState::readOrder and loadDetectionsAsked).
    struct ReadMark
    {
        quint64 readOrder = 0;
        quint64 loadDetectionsAsked = 0;
    };
    // A get command: up to three exchanges ("W": three windows). The values
    // and their count are meaningful only for a result of 0. Request values
    // are sent as 2 hex digits for "K", 16 otherwise.
    // stopsAtRequest, when given, receives the count of full stops sent
    // (m_stopsSent) when the request whose reply was taken went out; mark
    // the reply's place in the order of reading. A failure takes its place
    // in that order too, and marks the link down there.
    Result GetValue(char letter, qint64 *values, quint16 capacity, quint16 *count, bool longWindow,
                    const QList<qint64> &requestValues = QList<qint64>(),
                    quint64 *stopsAtRequest = nullptr, ReadMark *mark = nullptr);
    // A set command (no reply beyond the echo), up to three sends. With an
    // epoch: not sent (Stopped) once the stop epoch differs from it, nor
    // once stillWanted (when given) says no.
    Result SetValue(char letter, qint64 first = 0, qint64 second = 0,
                    const quint64 *epoch = nullptr, const StillWanted *stillWanted = nullptr);
    // A text reply ("I" or "N"); the text is NUL-terminated in the buffer.
    Result GetString(char letter, char *buffer, int size);
    bool isCommandSupported(char letter) const;
    // One command with its value taken from the data model; FormatError for
    // a letter it does not take.
    Result SendCommand(char letter);
    // A get command of a fixed number of values.
    Result getValues(char letter, qint64 *values, quint16 expected);

    bool comErrorKnown() const;
    void queuePoll();
    void SetPolling(bool on);
    void armPollTimer(int ms);
    void rearmAfterPoll();
    // These let this thread's events run; false when the link was destroyed
    // meanwhile (the caller must return without touching it).
    [[nodiscard]] bool waitEvents(int ms);
    [[nodiscard]] bool processPending(int maxMs = 0);
    // Holds the call back (see the class comment) and tells so; the call
    // runs later without a caller, so its result goes unread there.
    bool deferIfReentered(std::function<void()> call);
    void recordStartTemperature();
    void logServiceText(const QString &text);
    // Up to three sends: Ok, ComFailed, or Stopped once the stop epoch
    // differs from the given one. With beforeEachTry, each try is prepared
    // as prepareTryLocked says (a try whose owed stop fails sends nothing).
    Result sendWithTries(const QByteArray &request, bool beforeEachTry = false,
                         const quint64 *epoch = nullptr, const StillWanted *stillWanted = nullptr);
    // With m_line held: sends a stop that is owed. False when it could not
    // be sent (the line is still silent).
    bool sendOwedStopLocked();
    // A state-word read failed during a test (the line is lost): a stop is
    // owed and a new stop epoch opens, so that nothing of the test goes out
    // before the stop once the line answers again.
    void oweStopForLostLine();
    // With m_line held, before a request: throws away a reply that came too
    // late for the previous request. False when a stop asked for the line
    // first: the wait goes on after the stop.
    bool letLateReplyGoLocked();
    // With m_line held, after a request frame went out (or failed): its
    // copies beyond the answer taken, if any, may still be answered (see
    // m_unsureAnswers).
    // stateWord: the frame asked for a state word.
    void noteFrameAnswered(bool answered, bool stateWord = false);
    // Uses up one answer that may still come; false when none may.
    bool takeUnsureAnswer();
    // Whether an answer to an earlier request may still come (forgotten
    // once it is kUnsureAnswerWindows reply windows old).
    bool unsureAnswersPending();
    // A full stop ("s", "x") went out: it is unconfirmed until a fresh word
    // without HV, asked for after it, answers.
    void noteStopSent();
    // Judges a good state word by the HV-off rule (see hvOffConfirmed()):
    // confirms the last stop or finds it not taken, and returns what the
    // word publishes. requestedMs: the link clock when the poll began (no
    // later than its request); stopsAtRequest: m_stopsSent then.
    bool judgeHVOff(quint32 word, qint64 requestedMs, quint64 stopsAtRequest);
    // Forgets the run of words without HV (a failed poll, a lost link).
    void breakHVOffRun();
    // A good state word, in the order of reading: judged, handed to the data
    // model and acted on; false when a word read after it was taken already
    // (it is dropped).
    bool publishWord(quint32 word, const ReadMark &mark, qint64 requestedMs,
                     quint64 stopsAtRequest);
    // A command that can give HV is about to go out: HV off is no longer
    // confirmed, and a late answer raises doubt again until it is.
    void noteHVAsked();
    // With m_line held, before each try of a request: lets a waiting stop
    // have the line, sends an owed stop, then lets a late reply go by (giving
    // way again to a stop that comes meanwhile). False when an owed stop
    // could not be sent: the try must not send its request, which would
    // reach the unit before the stop.
    bool prepareTryLocked();
    // With m_line held: one set command; a failure is reported by
    // setValueFailed once the line is let go. request: the frame, for the log.
    Result setValueOnLine(char letter, qint64 first, qint64 second, bool quiet, QByteArray &request,
                          const quint64 *epoch = nullptr, const StillWanted *stillWanted = nullptr);
    // With m_line held: whether a guarded command must not go out.
    bool stoppedSince(const quint64 *epoch, const StillWanted *stillWanted = nullptr) const;
    void setValueFailed(const QByteArray &request, Result code, bool quiet);
    // A state word with HV active, load detection or test running (bits 1,
    // 2, 6) that the device's course does not expect now (outside a test,
    // before the unit was armed, ...): the unit is stopped at once.
    void stopUnexpectedHV(quint32 stateWord);
    // Stops the unit at once from the poll (logging why, when given); the
    // stop is owed until it went out.
    void stopNow(const QString &why);
    // A state word of the regular poll outside a test with bit 14 (the unit
    // restarted and lost its clock): the clock goes out at once.
    void clockAfterRestart(quint32 stateWord);
    [[nodiscard]] bool sendFile(QIODevice *source, qint64 size, bool *alive);

    IHVLinkModel *m_model; // not owned
    // Shared with a file transfer in progress, which may outlive the link.
    std::shared_ptr<TSerial> m_pSerial;
    QTimer *m_pollTimer; // child; started and stopped only in this object's thread

    // Held for every exchange (GetValue, SetValue, GetString, the update
    // header, a stop); never while events run or a signal is emitted to a
    // direct receiver that may call back. Guards m_replyMissing.
    HVLineAccess m_line;

    // Guards m_lastPoll, m_lastPollStart, m_latePollArmed and m_wordReadHook
    // (polls come from several threads).
    mutable QMutex m_pollMutex;
    std::function<void(quint32)> m_wordReadHook;
    QElapsedTimer m_lastPoll; // end of the last successful timed poll; invalid when none
    // Start of that poll: the next one is due a poll period after it.
    QElapsedTimer m_lastPollStart;
    bool m_latePollArmed = true;

    // A stop request that the unit has not taken yet (see StopHV).
    std::atomic<bool> m_stopOwed {false};
    // See hasAskedForHV().
    std::atomic<bool> m_hvAsked {false};
    // A full stop went out and no state word came since to confirm it.
    std::atomic<bool> m_stopUnconfirmed {false};
    // Full stops sent so far: a word asked for before the last of them
    // confirms none.
    std::atomic<quint64> m_stopsSent {0};
    // The HV-off rule's run of fresh words without HV: the link clock at the
    // reply of its first word, -1 while there is none. Guards the judging of
    // one word against another poll's (polls come from several threads).
    QMutex m_hvOffMutex;
    qint64 m_hvOffSinceMs = -1;
    // See hvPossibleSinceOff(); unknown at the program's start (the last run
    // may have left HV on). Written under m_hvOffMutex.
    std::atomic<bool> m_hvSinceOff {true};
    // The last good word showed HV (bits of HVBits).
    std::atomic<bool> m_lastWordHV {false};
    QElapsedTimer m_linkClock; // started at construction
    std::atomic<bool> m_hvOffConfirmed {false};
    // The place of the next word in the order of reading: taken with the
    // line held for every reply to "W" and every failed exchange (and for a
    // failure marked down afterwards, when it is marked).
    std::atomic<quint64> m_readOrder {0};
    // Load detections asked for ("l"), counted with the line held before
    // each goes out.
    std::atomic<quint64> m_loadDetectionsSent {0};
    // Orders what the words read do in the link (the HV-off rule, edges,
    // stops): a word read before the last one taken is dropped. Guards
    // m_lastWordOrder and m_lastWord; never held while the line is waited
    // for or the model is told.
    QMutex m_wordOrderMutex;
    quint64 m_lastWordOrder = 0;
    quint32 m_lastWord = 0;
    // Stops asked for and restarts of the unit seen (see StopHV).
    std::atomic<quint64> m_stopEpoch {0};
    // The program ends: nothing but stops and polls goes out.
    std::atomic<bool> m_finalStop {false};
    // Unexpected HV was reported; logged once until it is gone.
    std::atomic<bool> m_hvOutsideTestLogged {false};
    // A restart of the unit was reported; logged once until the bit is gone.
    std::atomic<bool> m_restartLogged {false};
    // The application is in Starting: the start-up announces the unit (once
    // it is identified), not a poll that finds the line back in its middle.
    std::atomic<bool> m_startingUp {false};
    // The last request was echoed but its reply did not come in time, or it
    // went out in several copies: an answer may still arrive (m_line).
    bool m_replyMissing = false;
    // ... and it is a state word's (m_line).
    bool m_replyMissingStateWord = false;
    // Answers the unit may still give to earlier requests (a reply that timed
    // out, a frame it heard twice): a state word read while any may be on its
    // way does not confirm a stop. Bounded: a unit answers within its reply
    // window, and a dead line's lost requests never are answered.
    static constexpr int kMaxUnsureAnswers = 2;
    // When each of them was noted (m_linkClock), oldest first; each is
    // forgotten this many reply windows after it was noted.
    static constexpr int kUnsureAnswerWindows = 3;
    QMutex m_unsureMutex; // guards m_unsureNoted
    QList<qint64> m_unsureNoted;

    // Polls asked for after commands: one queued call at a time
    // (m_pollQueued), and none at all when a state word was asked for since
    // (m_pollServed: the count of m_pollAsked when the last "W" went out; both
    // change with m_line held). A unit that echoes but does not answer "W"
    // holds the line for every window of a poll: polls queued one per command
    // would run back to back after it, ahead of the test sequence.
    std::atomic<bool> m_pollQueued {false};
    std::atomic<quint64> m_pollAsked {0};
    std::atomic<quint64> m_pollServed {0};

    std::atomic<bool> m_pollEnabled {false};
    std::atomic<bool> m_longWindow {false};
    std::atomic<bool> m_updateRunning {false};
    std::atomic<bool> m_testRunning {false};
    // The stop epoch of the test that runs: its set-up's, when the set-up
    // went through this link since the last Idle, else the one the run began
    // in (NoSetUp until either). A voltage change goes out only while no stop
    // came since, whichever path made the stop (a restart of the unit
    // included) and even when it came while the change waited for the line.
    static constexpr quint64 NoSetUp = ~quint64(0);
    std::atomic<quint64> m_runEpoch {NoSetUp};
    std::atomic<qint8> m_startTemperature {0};
    std::atomic<bool> m_startTemperatureRead {false};
    std::atomic<Result> m_updateState {Result::NoResult};

    // This object's thread only: how deeply its events are being processed
    // inside a link operation, the calls held back meanwhile, and whether a
    // poll is among them.
    int m_eventDepth = 0;
    std::vector<std::function<void()>> m_deferred;
    bool m_pollDeferred = false;
    bool m_initFailing = false;

    std::function<QDateTime()> m_clock;

    // The value of each parameter as the unit last reported it to the data
    // model. The model's change signal brings such a value back to
    // setHVUnitParamValue; the unit holds it already, so it is not written
    // again (read-only parameters would fail and tell the operator so).
    void reportHVUnitParam(eHVUnitParamType type, qint64 value);
    QMutex m_reportedMutex;
    QHash<int, quint64> m_reported;

    std::atomic<int> m_shortWindowMs {ShortWindowMs};
    std::atomic<int> m_longWindowMs {LongWindowMs};
    std::atomic<int> m_latePollMs {LatePollMs};
    std::atomic<int> m_rebootWaitMs {RebootWaitMs};
    std::atomic<int> m_updateBusyLimitMs {UpdateBusyLimitMs};
    std::atomic<int> m_hvOffSettleMs {HVOffSettleMs};
};
