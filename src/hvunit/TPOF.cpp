#include "TPOF.h"

#include "HVLinkStates.h"
#include "HVUnitMetaTypes.h"
#include "HVWireFormat.h"
#include "IHVLinkModel.h"
#include "Logging.h"
#include "SystemHelpers.h"
#include "TSerial.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

const char *const kClass = "TPOF";
const int kReplyBufferSize = 128;

bool isStopLetter(char letter)
{
    return letter == 's' || letter == 'x' || letter == 'o';
}

} // namespace

// Marks a stretch in which a link operation lets this object's thread process
// events; slots reached meanwhile are held back (see deferIfReentered). The
// link may be deleted by one of those events: alive() tells.
class TPOF::EventWindow
{
public:
    explicit EventWindow(TPOF *link)
        : m_link(link)
        , m_counted(QThread::currentThread() == link->thread())
    {
        if (m_counted)
            ++link->m_eventDepth;
    }
    ~EventWindow()
    {
        TPOF *link = m_link.data();
        if (link && m_counted && --link->m_eventDepth == 0 &&
            (!link->m_deferred.empty() || link->m_pollDeferred))
            QMetaObject::invokeMethod(link, &TPOF::runDeferred, Qt::QueuedConnection);
    }
    EventWindow(const EventWindow &) = delete;
    EventWindow &operator=(const EventWindow &) = delete;

    bool alive() const { return !m_link.isNull(); }

private:
    QPointer<TPOF> m_link;
    bool m_counted;
};

TPOF::TPOF(IHVLinkModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_pSerial(std::make_shared<TSerial>())
    , m_pollTimer(new QTimer(this))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    registerHVUnitMetaTypes();
    // The line breaks off its waits for a stop that waits for it (m_line).
    m_pSerial->setGiveWay([this] { return m_line.stopWaiting(); });
    m_pollTimer->setSingleShot(true);
    // A coarse timer may fire 5 % early or late: the poll keeps its period.
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    m_linkClock.start();
    connect(m_pollTimer, &QTimer::timeout, this, &TPOF::timedPoll, Qt::QueuedConnection);
}

TPOF::~TPOF()
{
    // A file transfer still running below a waiting operation ends at its
    // next event pass; the line closes when it lets go of it.
    m_pSerial->abortTransfers();
    m_pSerial->setGiveWay({});
}

void TPOF::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void TPOF::setTiming(const Timing &timing)
{
    m_pSerial->setTiming(timing.line);
    m_shortWindowMs = qMax(1, timing.shortWindowMs);
    m_longWindowMs = qMax(1, timing.longWindowMs);
    m_latePollMs = qMax(1, timing.latePollMs);
    m_rebootWaitMs = qMax(0, timing.rebootWaitMs);
    m_updateBusyLimitMs = qMax(1, timing.updateBusyLimitMs);
    m_hvOffSettleMs = qMax(0, timing.hvOffSettleMs);
}

void TPOF::setWordReadHook(std::function<void(quint32)> hook)
{
    QMutexLocker lock(&m_pollMutex);
    m_wordReadHook = std::move(hook);
}

TPOF::Timing TPOF::timing() const
{
    Timing t;
    t.line = m_pSerial->timing();
    t.shortWindowMs = m_shortWindowMs;
    t.longWindowMs = m_longWindowMs;
    t.latePollMs = m_latePollMs;
    t.rebootWaitMs = m_rebootWaitMs;
    t.updateBusyLimitMs = m_updateBusyLimitMs;
    t.hvOffSettleMs = m_hvOffSettleMs;
    return t;
}

bool TPOF::comErrorKnown() const
{
    return m_model->getHVUnitState().comError;
}

bool TPOF::SetComError(bool on, quint64 readOrder)
{
    const bool comError = m_updateRunning ? false : on;
    const quint64 order = readOrder != 0 ? readOrder : ++m_readOrder;
    {
        QMutexLocker lock(&m_wordOrderMutex);
        // A word read after the failure has shown the line up since.
        if (order < m_lastWordOrder)
            return m_model->getHVUnitState().comError;
        m_lastWordOrder = order;
        // Whatever the unit did while the line was down is not known.
        if (on)
            breakHVOffRun();
    }
    m_model->setHVUnitComError(comError, order);
    m_pSerial->setComErrorKnown(comError);
    return comError;
}

bool TPOF::isCommandSupported(char letter) const
{
    const stHVIdentification id = m_model->getHVIdentification();
    if (id.fwVersionMajor == 0)
        return true; // not identified yet
    const auto atLeast = [&id](int major, int minor) {
        return id.fwVersionMajor > major ||
               (id.fwVersionMajor == major && id.fwVersionMinor >= minor);
    };
    switch (letter) {
    case 'K':
    case 'k':
    case 'y':
        return atLeast(1, 17);
    case 'L':
        return atLeast(1, 26);
    default:
        return true;
    }
}

void TPOF::queuePoll()
{
    ++m_pollAsked;
    if (m_pollQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
            this,
            [this] {
                m_pollQueued = false;
                // A state word read since the request (anybody's poll) answers it.
                if (m_pollServed.load() < m_pollAsked.load())
                    timedPoll();
            },
            Qt::QueuedConnection);
}

TPOF::Result TPOF::GetValue(char letter, qint64 *values, quint16 capacity, quint16 *count,
                            bool longWindow, const QList<qint64> &requestValues,
                            quint64 *stopsAtRequest, ReadMark *mark)
{
    HVLineAccess::Hold line(m_line, HVLineAccess::Kind::Request);
    if (!count) {
        line.release();
        SetComError(true);
        return FormatError;
    }
    if (!isCommandSupported(letter)) {
        line.release();
        SetComError(true);
        return NotSupported;
    }
    const HVWire::ReplyLayout layout = HVWire::replyLayout(letter);
    if (letter != 'I' && letter != 'N' && layout.dataChars < 0) {
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Unknown Command Code: %1").arg(static_cast<int>(letter)), -1,
                  kClass, "GetValue");
        return FormatError;
    }
    if (layout.dataChars < 0 || !values || capacity < layout.valueCount)
        return FormatError;

    QByteArray request(">");
    request.append(letter);
    for (qint64 v : requestValues)
        request.append(HVWire::formatHex(static_cast<quint64>(v), letter == 'K' ? 2 : 16));
    request.append('.');
    if (request.size() > 64)
        return FormatError;

    bool quiet = comErrorKnown();
    m_pSerial->setComErrorKnown(quiet);
    char reply[kReplyBufferSize];
    Result code = ComFailed;
    int tries = 0;
    bool timedOut = false;
    // One exchange: the request and, once it went out whole, its reply. A
    // request echoed without a reply in time may still be answered late; the
    // next request first lets that reply go by. A stop waiting for the line
    // goes out before it, and an owed stop that cannot go out keeps the
    // request off the line. An exchange broken off for a stop (GaveWay) is
    // made again after it and does not count as a try: the stop is no fault
    // of the line.
    const auto exchange = [&](int budgetMs) {
        if (!prepareTryLocked())
            return 0;
        if (letter == 'W')
            m_pollServed = m_pollAsked.load();
        if (stopsAtRequest)
            *stopsAtRequest = m_stopsSent.load();
        if (mark)
            mark->loadDetectionsAsked = m_loadDetectionsSent.load();
        int got = m_pSerial->SendString(request.constData(), request.size(), budgetMs);
        bool answered = false;
        if (got == request.size()) {
            got = m_pSerial->ReceiveString(reply, kReplyBufferSize);
            answered = got != TSerial::NoEcho && got != TSerial::GaveWay;
            timedOut = timedOut || !answered;
        } else if (got > 0) {
            got = 0;
        }
        noteFrameAnswered(answered, letter == 'W');
        return got;
    };
    while (tries < Tries) {
        int got = 0;
        if (letter != 'W') {
            do {
                got = exchange(0);
                if (got != TSerial::GaveWay)
                    ++tries;
            } while (got <= 0 && tries < Tries);
        } else {
            ++tries;
            const int window = longWindow ? m_longWindowMs : m_shortWindowMs;
            QElapsedTimer windowTime;
            windowTime.start();
            do {
                const int remaining = qMax<qint64>(0, window - windowTime.elapsed());
                got = exchange(remaining);
                // The window is the unit's to answer in, not the stop's.
                if (got == TSerial::GaveWay)
                    windowTime.restart();
            } while (got <= 0 && windowTime.elapsed() < window);
        }

        if (got <= 0) {
            if (!quiet)
                logRecord(LL_Debug, "DBG",
                          QStringLiteral("(%1,%2,_) Received Bytes == %3")
                                  .arg(QString::fromLatin1(request))
                                  .arg(request.size())
                                  .arg(got),
                          -1, kClass, "GetValue");
            quiet = true; // one line per exchange
            code = ComFailed;
            continue;
        }
        if (!HVWire::checkReply(letter, reply, got)) {
            if (!quiet)
                logRecord(LL_Debug, "DBG", QStringLiteral("Error: Filtering response"), -1, kClass,
                          "GetValue");
            code = ComFailed;
            continue;
        }
        const int decoded = HVWire::decodeReply(letter, reply + 1, got - 5, values, capacity);
        if (decoded < 0) {
            if (!quiet)
                logRecord(LL_Debug, "DBG", QStringLiteral("Error: Parsing response"), -1, kClass,
                          "GetValue");
            code = FormatError;
            continue;
        }
        // A parameter reply names its parameter (or FF: unknown to the
        // unit): another one's is the late answer to an earlier request.
        constexpr qint64 kUnknownParameter = 0xFF;
        if (letter == 'K' && !requestValues.isEmpty() && values[0] != kUnknownParameter &&
            values[0] != (requestValues.at(0) & 0xFF)) {
            if (!quiet)
                logRecord(LL_Debug, "DBG", QStringLiteral("Error: Reply to another request"), -1,
                          kClass, "GetValue");
            code = ComFailed;
            continue;
        }
        // The reply that timed out may still come after the one just taken.
        if (timedOut) {
            m_replyMissing = true;
            m_replyMissingStateWord = letter == 'W';
        }
        *count = static_cast<quint16>(decoded);
        if (mark)
            mark->readOrder = ++m_readOrder;
        if (letter != 'W')
            queuePoll();
        return Ok;
    }
    // The failure stands after every word read before it.
    const quint64 failedAt = ++m_readOrder;
    line.release();
    if (SetComError(true, failedAt) && letter == 'W')
        oweStopForLostLine();
    return code;
}

void TPOF::oweStopForLostLine()
{
    // A test that loses the line (its state word no longer comes) ends, and
    // what it asked of the unit before (a set-up, the arming, the run) may
    // still stand there: a stop is owed, the first frame the unit hears once
    // the line answers again, and the new epoch lets nothing of the test go
    // out after it (a set-up that was waiting for the line, say). The
    // supervision ends the test on the flag; its stop would wait behind that
    // set-up in the test's thread.
    if (!m_model->isTestActive() || m_stopOwed.exchange(true))
        return;
    ++m_stopEpoch;
    logRecord(LL_Warning, "WARN",
              QStringLiteral("Line to the HV-Unit lost during a test: a stop is owed"), -1, kClass,
              "GetHVState");
}

void TPOF::noteFrameAnswered(bool answered, bool stateWord)
{
    // Every whole copy of the frame may be answered; one answer was taken.
    const int count = m_pSerial->lastFrameCopies() - (answered ? 1 : 0);
    if (count <= 0)
        return;
    // The next request first lets one late answer go by; whatever answer is
    // read while any may still be on its way might be one of them.
    m_replyMissing = true;
    m_replyMissingStateWord = stateWord;
    // Only a state word's answer can pass for a state word (a reply names
    // its letter): a late answer of another request casts no doubt on one.
    if (!stateWord)
        return;
    QMutexLocker lock(&m_unsureMutex);
    for (int i = 0; i < count; ++i)
        m_unsureNoted.push_back(m_linkClock.elapsed());
    while (m_unsureNoted.size() > kMaxUnsureAnswers)
        m_unsureNoted.pop_front();
}

bool TPOF::unsureAnswersPending()
{
    // An answer this much later than its request no longer comes: one that
    // never does (a request the unit refused) holds back no HV off for good.
    // Each is forgotten on its own: a later one does not keep an earlier
    // one alive.
    const int expiryMs = kUnsureAnswerWindows * m_pSerial->timing().replyTimeoutMs;
    QMutexLocker lock(&m_unsureMutex);
    while (!m_unsureNoted.isEmpty() && m_linkClock.elapsed() - m_unsureNoted.front() >= expiryMs)
        m_unsureNoted.pop_front();
    return !m_unsureNoted.isEmpty();
}

bool TPOF::takeUnsureAnswer()
{
    // The answer that came is taken for the newest frame's: the unit
    // answers a frame it heard twice at once, an answer beyond its reply
    // window is rarer; the older ones keep their own time.
    QMutexLocker lock(&m_unsureMutex);
    if (m_unsureNoted.isEmpty())
        return false;
    m_unsureNoted.pop_back();
    return true;
}

void TPOF::noteStopSent()
{
    ++m_stopsSent;
    m_stopUnconfirmed = true;
}

void TPOF::breakHVOffRun()
{
    QMutexLocker lock(&m_hvOffMutex);
    m_hvOffSinceMs = -1;
    m_hvOffConfirmed = false;
}

void TPOF::noteHVAsked()
{
    QMutexLocker lock(&m_hvOffMutex);
    m_hvSinceOff = true;
    m_hvOffSinceMs = -1;
    m_hvOffConfirmed = false;
}

bool TPOF::judgeHVOff(quint32 word, qint64 requestedMs, quint64 stopsAtRequest)
{
    QMutexLocker lock(&m_hvOffMutex);
    m_lastWordHV = (word & HVBits) != 0;
    if (word & HVBits) {
        m_hvOffSinceMs = -1;
        m_hvSinceOff = true;
        // A stop stays owed until the unit confirms it: a state word after
        // it that still shows HV, a load detection or a run sends it again.
        if (m_stopUnconfirmed.exchange(false)) {
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("HV-Unit did not take the stop (state word 0x%1); sending it "
                                     "again")
                              .arg(word, 0, 16),
                      -1, kClass, "GetHVState");
            // What began after the stop the unit did not take (a test's
            // set-up after its own stop) ends here: it relied on a stop that
            // is not done.
            ++m_stopEpoch;
            m_stopOwed = true;
        }
        m_hvOffConfirmed = false;
        return false;
    }
    // A unit that cannot hold HV (nothing that gives HV went out and no word
    // showed HV since HV off was last confirmed) answers without HV whether
    // the answer is late or not: no doubt, and its stops need no settling.
    const bool hvPossible = m_hvSinceOff;
    // Otherwise a word without HV read while a late answer to an earlier
    // request may still be on its way may be that answer: it tells nothing
    // of the unit now, and the run starts again after it. While a stop is
    // unconfirmed each such word uses one of them up, and the next word
    // decides.
    if (hvPossible && unsureAnswersPending()) {
        if (m_stopUnconfirmed)
            takeUnsureAnswer();
        m_hvOffSinceMs = -1;
    } else {
        if (m_hvOffSinceMs < 0)
            m_hvOffSinceMs = m_linkClock.elapsed();
        // Only a word asked for after the last stop confirms it.
        if (stopsAtRequest == m_stopsSent.load())
            m_stopUnconfirmed = false;
    }
    const bool settled = m_hvOffSinceMs >= 0 && requestedMs - m_hvOffSinceMs >= m_hvOffSettleMs;
    const bool confirmed = !m_stopOwed && settled && (!hvPossible || !m_stopUnconfirmed);
    if (confirmed)
        m_hvSinceOff = false;
    m_hvOffConfirmed = confirmed;
    return confirmed;
}

int TPOF::hvOffWaitBoundMs() const
{
    // The exchange under way when the doubt began may take a reply window
    // before it is noted.
    return (kUnsureAnswerWindows + 1) * m_pSerial->timing().replyTimeoutMs + m_hvOffSettleMs +
           4 * PollPeriodMs;
}

TPOF::HVOffWait TPOF::awaitHVOff(const char *purpose, const quint64 *epoch)
{
    const bool ownThread = QThread::currentThread() == thread();
    QElapsedTimer waited;
    waited.start();
    const int boundMs = hvOffWaitBoundMs();
    for (;;) {
        if (epoch && m_stopEpoch != *epoch)
            return HVOffWait::Stopped;
        if (m_hvOffConfirmed)
            return HVOffWait::Confirmed;
        if (m_lastWordHV && !comErrorKnown()) {
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("%1: HV off not confirmed, the HV-Unit shows HV (state "
                                     "word 0x%2)")
                              .arg(QLatin1String(purpose))
                              .arg(m_model->getHVUnitState().stateWord, 0, 16),
                      -1, kClass, "awaitHVOff");
            return HVOffWait::HVShown;
        }
        if (waited.elapsed() >= boundMs) {
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("%1: HV off not confirmed, no fresh state word without HV "
                                     "within %2 ms")
                              .arg(QLatin1String(purpose))
                              .arg(boundMs),
                      -1, kClass, "awaitHVOff");
            return HVOffWait::NoFreshWord;
        }
        // The next word at the poll's pace: what a late answer holds back
        // passes with time, not with how often the unit is asked.
        const int pauseMs = int(qMin<qint64>(PollPeriodMs, boundMs - waited.elapsed()));
        if (ownThread) {
            if (!waitEvents(pauseMs))
                return HVOffWait::NoFreshWord; // the link is gone: touch nothing
        } else {
            QThread::msleep(static_cast<unsigned long>(qMax(0, pauseMs)));
        }
        // A failed poll is no fresh word; the bound decides.
        static_cast<void>(GetHVState());
    }
}

bool TPOF::sendOwedStopLocked()
{
    if (!m_stopOwed)
        return true;
    HVLineAccess::StopTurn turn(m_line);
    // One attempt for "s": while the line is silent this costs one echo
    // wait, and the request that follows fails as it would anyway.
    // Plain characters, no object with a destructor: a link thread that
    // outlived the program's end (its stop still owed, the thread not ended
    // within its bound) may be here while the program's statics are torn
    // down.
    static constexpr char kStop[] = ">s.";
    constexpr int kStopSize = int(sizeof kStop) - 1;
    if (m_pSerial->SendString(kStop, kStopSize, 0) != kStopSize ||
        sendWithTries(QByteArray::fromRawData(">x.", 3)) != Ok)
        return false;
    m_stopOwed = false;
    noteStopSent();
    logRecord(LL_Info, "INF", QStringLiteral("Owed stop sent to the HV-Unit"), -1, kClass,
              "StopHV");
    return true;
}

bool TPOF::letLateReplyGoLocked()
{
    if (!m_replyMissing)
        return true;
    // Bounded: a unit that refuses a request never answers it, and the
    // line's echo check catches what comes later than this.
    constexpr int kLateReplyWaitMs = 500;
    bool gaveWay = false;
    const int discarded = m_pSerial->DiscardLateReply(
            qMin(m_pSerial->timing().replyTimeoutMs, kLateReplyWaitMs), &gaveWay);
    // A stop does not wait for a late answer: it has none of its own to
    // confuse with it. The wait goes on after the stop.
    if (gaveWay)
        return false;
    m_replyMissing = false;
    if (discarded > 0 && m_replyMissingStateWord)
        takeUnsureAnswer();
    return true;
}

bool TPOF::prepareTryLocked()
{
    for (;;) {
        m_line.giveWayToStops();
        // The stop first: it goes out as soon as the line is had, and only
        // the request after it waits for what may still come.
        if (!sendOwedStopLocked())
            return false;
        if (letLateReplyGoLocked())
            return true;
    }
}

void TPOF::stopUnexpectedHV(quint32 stateWord)
{
    const quint32 unexpected = stateWord & HVBits & ~m_model->allowedHVBits();
    if (!unexpected || m_updateRunning) {
        if (!(stateWord & HVBits))
            m_hvOutsideTestLogged = false;
        return;
    }
    if (!m_hvOutsideTestLogged.exchange(true))
        logRecord(LL_Error, "ERR",
                  QStringLiteral("HV-Unit reports HV active where none is expected (state word "
                                 "0x%1); stopping it")
                          .arg(stateWord, 0, 16),
                  -1, kClass, "GetHVState");
    stopNow(QString());
}

void TPOF::stopNow(const QString &why)
{
    if (!why.isEmpty())
        logRecord(LL_Error, "ERR", why, -1, kClass, "GetHVState");
    // No polls are queued for this stop: the next regular poll tells whether
    // the unit took it, and sends it again if not.
    HVLineAccess::Hold line(m_line, HVLineAccess::Kind::Stop);
    ++m_stopEpoch;
    m_stopOwed = true;
    sendOwedStopLocked();
}

void TPOF::clockAfterRestart(quint32 stateWord)
{
    // During a test the bit is left for the supervision, which ends the test
    // with its own result; once the test is over (its result still on the
    // screen, or the device idle) the unit is brought back at once, whichever
    // way the device goes on. The clock is all the unit loses: its
    // parameters are stored.
    if (!HVStateWord(stateWord).has(HVStateWord::Restarted)) {
        m_restartLogged = false;
        return;
    }
    // Only the regular poll of a unit that was brought up (not during the
    // start-up, which sends the clock itself, nor during an update).
    if (!m_pollEnabled || m_model->isTestActive() || m_updateRunning)
        return;
    if (!m_restartLogged.exchange(true))
        logRecord(LL_Info, "INF", QStringLiteral("HV-Unit restarted, sending its clock"), -1,
                  kClass, "GetHVState");
    // A clock that did not go out goes again with the next poll that still
    // shows the restart.
    static_cast<void>(SendCommand('z'));
}

TPOF::Result TPOF::sendWithTries(const QByteArray &request, bool beforeEachTry,
                                 const quint64 *epoch, const StillWanted *stillWanted)
{
    // A frame broken off for a stop is made again after it and is no try:
    // the stop is no fault of the line (bounded all the same).
    constexpr int kMaxGiveWays = 100;
    int gaveWay = 0;
    for (int i = 0; i < Tries; ++i) {
        if (beforeEachTry && !prepareTryLocked())
            continue;
        // A stop that took the line between two tries ends a guarded
        // request, and the stop at the program's end every command (one
        // broken off for it is not made again after it).
        if (stoppedSince(epoch, stillWanted) || (beforeEachTry && m_finalStop))
            return Stopped;
        const int sent = m_pSerial->SendString(request.constData(), request.size(), 0);
        if (sent == request.size())
            return Ok;
        if (sent == TSerial::GaveWay && ++gaveWay <= kMaxGiveWays) {
            m_line.giveWayToStops();
            --i;
        }
    }
    return ComFailed;
}

bool TPOF::stoppedSince(const quint64 *epoch, const StillWanted *stillWanted) const
{
    return (epoch && m_stopEpoch != *epoch) || (stillWanted && *stillWanted && !(*stillWanted)());
}

TPOF::Result TPOF::SetValue(char letter, qint64 first, qint64 second, const quint64 *epoch,
                            const StillWanted *stillWanted)
{
    HVLineAccess::Hold line(m_line, isStopLetter(letter) ? HVLineAccess::Kind::Stop
                                                         : HVLineAccess::Kind::Request);
    const bool quiet = comErrorKnown();
    QByteArray request;
    const Result code = setValueOnLine(letter, first, second, quiet, request, epoch, stillWanted);
    line.release();
    if (code == Stopped) {
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("%1 not sent: the HV-Unit was stopped")
                          .arg(QString::fromLatin1(request)),
                  -1, kClass, "SetValue");
        return code;
    }
    if (code != Ok)
        setValueFailed(request, code, quiet);
    return code;
}

TPOF::Result TPOF::setValueOnLine(char letter, qint64 first, qint64 second, bool quiet,
                                  QByteArray &request, const quint64 *epoch,
                                  const StillWanted *stillWanted)
{
    request = QByteArray(">");
    request.append(letter);
    if (!isCommandSupported(letter))
        return NotSupported;
    // After the stop at the program's end only what keeps the unit safe goes
    // out; a guarded command not after a stop since its set-up began.
    if ((m_finalStop && !isStopLetter(letter)) || stoppedSince(epoch, stillWanted))
        return Stopped;
    m_pSerial->setComErrorKnown(quiet);
    // A stop does not wait for a late answer to an earlier request (it has
    // none to confuse with it); every other command lets it go by before
    // each of its tries.
    QByteArray payload;
    if (!HVWire::setPayload(letter, first, second, m_model->getPolarity(),
                            m_model->getCosRectType(), payload))
        return FormatError;
    request.append(payload);
    request.append('.');
    // Counted before it may reach the unit: every word asked for from here
    // on may show the load detection it starts.
    if (letter == 'l')
        ++m_loadDetectionsSent;
    // From here on the unit may hear it, whatever the line answers.
    if (letter == 'l' || letter == 'r')
        noteHVAsked();
    // A stop command goes out as it is, even while an earlier one is owed;
    // any other command only after the owed stop.
    const Result sent = sendWithTries(request, !isStopLetter(letter), epoch, stillWanted);
    if (sent != Ok)
        return sent;
    if (letter != 'y')
        queuePoll();
    return Ok;
}

void TPOF::setValueFailed(const QByteArray &request, Result code, bool quiet)
{
    SetComError(true);
    // A dead line is reported once, when the flag is first set.
    if (code == NotSupported || quiet)
        return;
    logRecord(LL_Debug, "DBG",
              QStringLiteral("(%1,%2,_), return: %3")
                      .arg(QString::fromLatin1(request))
                      .arg(request.size())
                      .arg(int(code)),
              -1, kClass, "SetValue");
}

TPOF::Result TPOF::GetString(char letter, char *buffer, int size)
{
    HVLineAccess::Hold line(m_line, HVLineAccess::Kind::Request);
    int expected = 0;
    if (!buffer)
        return FormatError;
    if (letter == 'I' && size > 80)
        expected = 85;
    else if (letter == 'N' && size > 25)
        expected = 30;
    else
        return FormatError;

    m_pSerial->setComErrorKnown(comErrorKnown());
    const char request[] = {'>', letter, '.'};
    char reply[kReplyBufferSize];
    for (int tries = 0; tries < Tries; ++tries) {
        if (!prepareTryLocked())
            continue;
        const int sent = m_pSerial->SendString(request, 3, 0);
        if (sent != 3) {
            noteFrameAnswered(false);
            if (sent == TSerial::GaveWay)
                --tries; // made again after the stop
            continue;
        }
        const int got = m_pSerial->ReceiveString(reply, kReplyBufferSize);
        noteFrameAnswered(got != TSerial::NoEcho && got != TSerial::GaveWay);
        if (got == TSerial::GaveWay) {
            --tries; // made again after the stop
            continue;
        }
        if (got != expected || !HVWire::checkReply(letter, reply, got))
            continue;
        const int dataChars = qMin(expected - 5, size - 1);
        memcpy(buffer, reply + 1, static_cast<size_t>(dataChars));
        buffer[dataChars] = '\0';
        queuePoll();
        return Ok;
    }
    return ComFailed;
}

// --- state-word poll -------------------------------------------------------

TPOF::Result TPOF::GetHVState()
{
    if (deferIfReentered([this] { static_cast<void>(GetHVState()); }))
        return Deferred;
    QElapsedTimer started;
    started.start();
    {
        QMutexLocker lock(&m_pollMutex);
        const int limit = m_latePollMs;
        if (m_lastPoll.isValid() && m_pollEnabled && m_latePollArmed &&
            m_lastPoll.elapsed() > limit) {
            logRecord(LL_Error, "ERR",
                      QStringLiteral("Time to get HV State word was %1 ms and exceeded %2 ms")
                              .arg(m_lastPoll.elapsed())
                              .arg(limit),
                      -1, kClass, "GetHVState");
            m_latePollArmed = false;
        }
    }

    const qint64 requestedMs = m_linkClock.elapsed();
    qint64 values[2] = {};
    quint16 count = 0;
    quint64 stopsAtRequest = 0;
    ReadMark mark;
    // A failure marks the link down in its place among the words read.
    const Result code =
            GetValue('W', values, 2, &count, m_longWindow, QList<qint64>(), &stopsAtRequest, &mark);
    if (code != Ok) {
        if (m_pollEnabled)
            rearmAfterPoll();
        return code;
    }
    const quint32 word = static_cast<quint32>(values[0]);
    std::function<void(quint32)> hook;
    {
        QMutexLocker lock(&m_pollMutex);
        hook = m_wordReadHook;
    }
    if (hook)
        hook(word);

    if (publishWord(word, mark, requestedMs, stopsAtRequest) && m_pollEnabled) {
        QMutexLocker lock(&m_pollMutex);
        m_lastPoll.start();
        m_lastPollStart = started;
    }
    if (m_pollEnabled)
        rearmAfterPoll();
    return Ok;
}

bool TPOF::publishWord(quint32 word, const ReadMark &mark, qint64 requestedMs,
                       quint64 stopsAtRequest)
{
    // Several threads poll, and each lets the line go before it gets here: a
    // word read before the last one taken would undo what that one told (an
    // edge seen twice, a load detection that ended running again). It is
    // dropped; the newer word has said more.
    stHVUnitState state = stHVUnitState::fromStateWord(word);
    state.readOrder = mark.readOrder;
    state.loadDetectionsAsked = mark.loadDetectionsAsked;
    quint32 rising = 0;
    {
        QMutexLocker order(&m_wordOrderMutex);
        if (mark.readOrder < m_lastWordOrder) {
            logRecord(LL_Debug, "DBG",
                      QStringLiteral("State word 0x%1 dropped: a later one was read before it "
                                     "was published")
                              .arg(word, 0, 16),
                      -1, kClass, "GetHVState");
            return false;
        }
        m_lastWordOrder = mark.readOrder;
        rising = HVStateWord(word).risenSince(HVStateWord(m_lastWord));
        m_lastWord = word;
        // A unit that restarted has forgotten a set-up in progress: what is
        // left of it must not reach the fresh unit.
        if (rising & HVStateWord::mask(HVStateWord::Restarted))
            ++m_stopEpoch;
        state.hvOffConfirmed = judgeHVOff(word, requestedMs, stopsAtRequest);
    }

    const bool wasDown = m_model->getHVUnitState().comError;
    if (wasDown) {
        if (!m_updateRunning)
            logRecord(LL_Info, "INF", QStringLiteral("Communication with HV-Unit is up again"), -1,
                      kClass, "GetHVState");
        QMutexLocker lock(&m_pollMutex);
        m_latePollArmed = true;
    }
    // The model keeps the order too: this word may still reach it after a
    // later failure or word, which it then drops.
    m_model->setHVUnitState(state);
    m_pSerial->setComErrorKnown(false);
    // After the word is stored: the device leaves its error for Idle only on
    // a word that shows the unit without HV. During the start-up the unit is
    // not known yet (its identification may be the next read): announced
    // now, the device would go to Idle without it, and the start-up's own
    // announcement would come too late.
    if (wasDown && !m_startingUp)
        emit sendAppEvent(HVLinkEvent::HVUnitInitialized);
    if (const quint32 halting = rising & m_model->haltingEdges())
        stopNow(QStringLiteral("HV-Unit reports a fault (state word 0x%1, new bits 0x%2); "
                               "stopping it")
                        .arg(word, 0, 16)
                        .arg(halting, 0, 16));
    stopUnexpectedHV(word);
    clockAfterRestart(word);
    return true;
}

void TPOF::rearmAfterPoll()
{
    qint64 sinceLast = PollPeriodMs;
    {
        QMutexLocker lock(&m_pollMutex);
        if (m_lastPollStart.isValid())
            sinceLast = m_lastPollStart.elapsed();
    }
    const bool down = m_model->getHVUnitState().comError;
    armPollTimer(static_cast<int>(qMax<qint64>(PollPeriodMs - sinceLast, down ? PollPeriodMs : 0)));
}

void TPOF::armPollTimer(int ms)
{
    if (QThread::currentThread() == thread()) {
        if (m_pollEnabled)
            m_pollTimer->start(ms);
        return;
    }
    QMetaObject::invokeMethod(
            this,
            [this, ms] {
                if (m_pollEnabled)
                    m_pollTimer->start(ms);
            },
            Qt::QueuedConnection);
}

void TPOF::SetPolling(bool on)
{
    if (m_pollEnabled == on)
        return;
    m_pollEnabled = on;
    if (on) {
        armPollTimer(PollPeriodMs);
        return;
    }
    {
        QMutexLocker lock(&m_pollMutex);
        m_lastPoll.invalidate();
        m_lastPollStart.invalidate();
    }
    if (QThread::currentThread() == thread())
        m_pollTimer->stop();
    else
        QMetaObject::invokeMethod(m_pollTimer, &QTimer::stop, Qt::QueuedConnection);
}

void TPOF::timedPoll()
{
    if (m_eventDepth > 0) {
        m_pollDeferred = true;
        return;
    }
    // A failed poll marks the link down and arms the next one.
    static_cast<void>(GetHVState());
}

// --- re-entrance -------------------------------------------------------------

bool TPOF::deferIfReentered(std::function<void()> call)
{
    if (QThread::currentThread() != thread() || m_eventDepth == 0)
        return false;
    m_deferred.push_back(std::move(call));
    return true;
}

void TPOF::runDeferred()
{
    if (m_eventDepth > 0)
        return; // the window's end queues another run
    std::vector<std::function<void()>> calls;
    calls.swap(m_deferred);
    const bool poll = m_pollDeferred;
    m_pollDeferred = false;
    // A call that lets events run may see the link deleted.
    QPointer<TPOF> self(this);
    for (auto &call : calls) {
        call();
        if (!self)
            return;
    }
    if (poll)
        timedPoll();
}

bool TPOF::waitEvents(int ms)
{
    EventWindow window(this);
    waitMs(ms);
    return window.alive();
}

bool TPOF::sendFile(QIODevice *source, qint64 size, bool *alive)
{
    // The line lets this thread's events run every 100 bytes; it stays with
    // this transfer should the link be deleted meanwhile.
    const std::shared_ptr<TSerial> serial = m_pSerial;
    EventWindow window(this);
    const bool sent = serial->SendFile(source, size);
    *alive = window.alive();
    return sent;
}

bool TPOF::processPending(int maxMs)
{
    EventWindow window(this);
    if (maxMs > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
    else
        QCoreApplication::processEvents();
    return window.alive();
}
