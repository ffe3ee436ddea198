#include "DeviceCore.h"

#include "DataModell.h"
#include "Statemachine.h"
#include "ThreadPriority.h"
#include "DevicePath.h"
#include "FrameSettingsStore.h"
#include "GlobalInstances.h"
#include "HVStopMark.h"
#include "HVUnitState.h"
#include "ICoreDatabase.h"
#include "ITestResultStore.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"
#include "TTestThread.h"
#include "ThreadGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

const char *const kClass = "DeviceCore";

// Runs work in the context object's thread once busy() answers false there,
// asking again every 5 ms: a slot of the worker that waits in a local event
// loop lets calls posted to its thread through, and the work must not run
// inside it.
void whenIdle(QObject *context, const std::function<bool()> &busy,
              const std::function<void()> &work)
{
    QMetaObject::invokeMethod(
            context,
            [context, busy, work] {
                if (busy && busy()) {
                    QTimer::singleShot(5, context,
                                       [context, busy, work] { whenIdle(context, busy, work); });
                    return;
                }
                work();
            },
            Qt::QueuedConnection);
}

void warn(const QString &text, const char *method)
{
    logRecord(LL_Warning, "WARN", text, -1, kClass, method);
}

// Also in the service log, which the service reads after the fact.
void tellService(LogLevel level, const char *name, const QString &text, const char *method)
{
    logRecord(level, name, text, -1, kClass, method);
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

// Between two rounds of an unconfirmed stop: a unit that answers but keeps
// its HV is not asked as fast as the line allows.
constexpr unsigned long kStopRoundPauseMs = 100;
// Beyond the link's settling time of HV off: the rounds of polls that show it.
constexpr int kHVOffSettleMarginMs = 1000;

// The mark's text when the end of the program is requested; the shutdown
// replaces it with why the stop stayed unconfirmed, a kill leaves it.
const char *const kWhyRequested = "the program ended before the HV unit confirmed its stop";

// Notes in the settings database (category "General") about the mark: a
// stop owed by a shutdown that could not write its mark, and the fault of
// the mark's place last told, so that it is told once.
const char *const kNoteCategory = "General";
const char *const kUnwrittenNote = "HVStopUnconfirmed";
const char *const kFaultNote = "HVStopMarkFault";

QString note(IFrameSettingsStore *store, const char *key)
{
    return store ? store->getDefaultValue(QLatin1String(kNoteCategory), QLatin1String(key))
                 : QString();
}

void setNote(IFrameSettingsStore *store, const char *key, const QString &value)
{
    if (store && note(store, key) != value)
        store->setDefaultValue(QLatin1String(kNoteCategory), QLatin1String(key), value);
}

} // namespace

// A worker object in a named thread of its own, with the guard that shows the
// watchdog that the thread's loop turns.
struct DeviceCore::Worker
{
    QThread *thread = nullptr;
    // Typed where it is made: a thread that did not end within its bound
    // deletes the object later, and the pointer handed out meanwhile is then
    // only compared with null, never cast (a checked cast reads the object).
    QObject *object = nullptr;
    TPOF *link = nullptr;
    TTestThread *test = nullptr;
    ThreadGuard *guard = nullptr;
    // Whether the object is inside one of its slots (see whenIdle); unset:
    // never.
    std::function<bool()> busy;
    // The deletion of the object and the end of the loop are posted to the
    // thread (a later stop only waits again).
    bool stopPosted = false;
    // Connections into the object from other threads, cut before its
    // deletion is posted (see addLinkInputs).
    QList<QMetaObject::Connection> inputs;

    void start(QObject *worker, const QString &name)
    {
        object = worker;
        thread = new QThread;
        thread->setObjectName(name);
        object->moveToThread(thread);
        guard = ThreadGuard::guardThread(thread, name);
        thread->start(QThread::InheritPriority);
    }
};

DeviceCore::DeviceCore(DataModell *model, const Options &options)
    : m_model(model)
    , m_options(options)
    , m_context(std::make_unique<QObject>())
{ }

DeviceCore::~DeviceCore()
{
    if (!m_stopped)
        stop();
    // A link that did not end is kept (never deleted under its thread), but
    // the stop thread no longer uses it once this object is gone.
    m_stopOnRequest.clear();
    QObject::disconnect(m_hvWatch);
    QObject::disconnect(m_owedWatch);
    m_context.reset();
}

TPOF *DeviceCore::startLink()
{
    if (m_link)
        return link();
    auto *pof = new TPOF(m_model->hvLinkModel());
    if (m_options.linkTiming)
        pof->setTiming(*m_options.linkTiming);
    // The end of a test waits on its way to Idle as long as an answer that
    // may be late can hold the link's confirmation of HV off back.
    if (Statemachine *machine = m_model->getStatemachine())
        machine->setHVOffWaitMs(pof->hvOffWaitBoundMs());
    m_link = std::make_unique<Worker>();
    m_link->link = pof;
    m_link->start(pof, QStringLiteral("POFThread"));
    // The link's thread polls the unit and sends the stops of its own: it
    // runs ahead of the screen and the set-up (first thing in its loop).
    QMetaObject::invokeMethod(
            pof, [] { static_cast<void>(ThreadPriority::raiseCurrentThread("POFThread")); },
            Qt::QueuedConnection);
    // A state word with HV, from whichever thread polls: the run owes a
    // stop from then on.
    std::shared_ptr<std::atomic<bool>> seen = m_hvSeen;
    m_hvWatch = QObject::connect(m_model->hvUnitStateHolder(), &HVUnitState::HVStateChanged,
                                 [seen](const stHVUnitState &, const stHVUnitState &now) {
                                     if (!now.comError && (now.stateWord & TPOF::HVBits) != 0)
                                         seen->store(true);
                                 });
    registerStopActions(pof);
    checkMarkAtStart(pof);
    return pof;
}

void DeviceCore::registerStopActions(TPOF *pof)
{
    HVStopMark::prepare();
    if (!isEmulation() && !HVStopMark::canWriteSecond())
        tellService(LL_Error, "ERR",
                    QStringLiteral("The second place of the mark of an unconfirmed HV stop "
                                   "cannot be written: %1")
                            .arg(DevicePath::boardPath(HVStopMark::secondPath())),
                    "startLink");
    DataModell *model = m_model;
    // The end of the program ends the test: what the stop brings about
    // afterwards cannot give it another result.
    m_stopOnRequest.push_back(StopRequest::onRequest([model] { model->fixResultAtProgramEnd(); },
                                                     StopRequest::Stage::Outcome));
    // The mark before the stop: a line that does not answer holds the stop
    // for its whole window, and a kill may come in it. Its sync to storage
    // goes on beside the stop (HVStopMark::setPrepared): the stop waits for
    // no disk.
    m_stopOnRequest.push_back(StopRequest::onRequest(
            [this] {
                if (owesStop() && !HVStopMark::setPrepared(kWhyRequested).mark)
                    m_markWriteFailed = true;
            },
            StopRequest::Stage::Records));
    if (isEmulation()) {
        // The emulator plays the HV unit and the link never opens the line:
        // a stop sent there reaches nothing and would only report a line
        // without a unit. The emulator stops when the program's end reaches
        // it (its shutdown).
        m_stopOnRequest.push_back(StopRequest::onRequest([] {
            logRecord(LL_Info, "INF",
                      QStringLiteral("End of the program requested: demonstration, the emulator "
                                     "plays the HV unit; no stop goes to the line"),
                      -1, kClass, "stopOnRequest");
        }));
        return;
    }
    m_stopOnRequest.push_back(StopRequest::onRequest([this, pof] {
        const bool taken = pof->StopHVAtShutdown() == TPOF::Ok;
        if (taken)
            logRecord(LL_Info, "INF",
                      QStringLiteral("End of the program requested: HV unit stopped"), -1, kClass,
                      "stopOnRequest");
        else if (owesStop())
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("End of the program requested: the HV unit did not take the "
                                     "stop yet"),
                      -1, kClass, "stopOnRequest");
        else
            logRecord(LL_Info, "INF",
                      QStringLiteral("End of the program requested: no HV unit took the stop, and "
                                     "this run owes none"),
                      -1, kClass, "stopOnRequest");
    }));
}

bool DeviceCore::owesStop() const
{
    // The demonstration's unit is the emulator: the HV its words show was
    // never on a line, and nothing there can hold it after the program.
    if (isEmulation())
        return false;
    const TPOF *pof = m_link ? m_link->link : nullptr;
    return m_lastRunOwed || m_hvSeen->load() || (pof && pof->hasAskedForHV());
}

void DeviceCore::checkMarkAtStart(TPOF *pof)
{
    HVStopMark::removeTemporaries();
    IFrameSettingsStore *store = m_model->settingsStore();
    const HVStopMark::Place place = HVStopMark::place();
    const QString unwritten = note(store, kUnwrittenNote);
    const QString told = note(store, kFaultNote);
    const QString text = HVStopMark::text();
    // A mark the unit confirmed at an earlier start but that could not be
    // removed was told then: it owes nothing new.
    const bool keptMark = place == HVStopMark::Place::Marked && !told.isEmpty() &&
                          told == QStringLiteral("kept: ") + text;
    // The second place holds what the application data could not (a
    // shutdown that found it unwritable wrote neither the mark nor the note).
    if ((place == HVStopMark::Place::Marked && !keptMark) || !unwritten.isEmpty() ||
        HVStopMark::isSetInSecondPlace()) {
        stopOwedFromLastRun(pof, true);
        setNote(store, kUnwrittenNote, QString());
        return;
    }
    QString fault;
    if (keptMark)
        fault = told;
    else if (place == HVStopMark::Place::Blocked)
        fault = QStringLiteral("blocked");
    else if (!HVStopMark::canWrite())
        fault = QStringLiteral("unwritable");
    if (fault.isEmpty()) {
        setNote(store, kFaultNote, QString());
        return;
    }
    // What lies there may stand for a stop owed: the unit is stopped first
    // all the same (it costs nothing), but only a new fault is told.
    if (fault != told) {
        m_markFaultNew = true;
        tellService(LL_Error, "ERR",
                    QStringLiteral("The mark of an unconfirmed HV stop cannot be written or "
                                   "removed (%1): %2")
                            .arg(fault, DevicePath::boardPath(HVStopMark::path())),
                    "startLink");
        setNote(store, kFaultNote, fault);
    }
    stopOwedFromLastRun(pof, false);
}

void DeviceCore::stopOwedFromLastRun(TPOF *pof, bool tell)
{
    m_lastRunOwed = true;
    // The unit may confirm the stop only after the wait below: a line that
    // comes back later, a unit that lets its HV go later, the emulator that
    // tells its state once the device runs. The first word with the link's
    // confirmation of HV off clears the mark then, in this thread, once its
    // loop turns (by then the wait below has settled what it could). The
    // link's rule confirms no stop with a word asked for before it.
    m_owedWatch = QObject::connect(
            m_model->hvUnitStateHolder(), &HVUnitState::HVStateChanged, m_context.get(),
            [this](const stHVUnitState &, const stHVUnitState &now) {
                if (!now.comError && now.hvOffConfirmed)
                    owedStopConfirmed();
            },
            Qt::QueuedConnection);
    if (tell) {
        m_owedFromLastRun = true;
        const QString why = HVStopMark::text();
        tellService(
                LL_Warning, "WARN",
                QStringLiteral("The last run ended without the HV unit confirming its stop "
                               "(%1): stopping it first")
                        .arg(why.isEmpty() ? QStringLiteral("its mark could not be written") : why),
                "startLink");
    }
    // From this thread, before the link hears of any application state: a
    // stop the line does not take stays owed and goes out ahead of every
    // later request. While the unit answers without HV the link is given the
    // time its rule needs to confirm HV off; a unit that shows HV or does
    // not answer is left to the owed stop.
    bool confirmed = false;
    if (pof->StopHV(0) == TPOF::Ok) {
        QElapsedTimer settle;
        settle.start();
        const int boundMs = pof->timing().hvOffSettleMs + kHVOffSettleMarginMs;
        while (pof->GetHVState() == TPOF::Ok && !pof->isStopOwed()) {
            confirmed = hvOffReported();
            if (confirmed || unitShowsHV() || settle.elapsed() >= boundMs)
                break;
            QThread::msleep(kStopRoundPauseMs);
        }
    }
    if (confirmed) {
        m_lastRunOwed = false;
        if (tell)
            tellService(LL_Info, "INF",
                        QStringLiteral("The HV unit confirmed the stop owed from the last run"),
                        "startLink");
        clearMark("startLink");
        return;
    }
    warn(QStringLiteral("The HV unit has not confirmed the stop owed from the last run yet"),
         "startLink");
}

void DeviceCore::owedStopConfirmed()
{
    QObject::disconnect(m_owedWatch);
    // Confirmed within the start's wait (the mark went there), or the end of
    // the program has begun: its own stop decides on the mark.
    if (!m_lastRunOwed || m_stopped || m_stopClock.isValid() || StopRequest::woken())
        return;
    m_lastRunOwed = false;
    if (m_owedFromLastRun)
        tellService(LL_Info, "INF",
                    QStringLiteral("The HV unit confirmed the stop owed from the last run"),
                    "owedStopConfirmed");
    clearMark("owedStopConfirmed");
    // An end of the program requested while the mark went: the stop thread
    // may have written this run's own mark (owesStop) just before the clear
    // took it. It goes back.
    if (StopRequest::woken() && owesStop())
        static_cast<void>(HVStopMark::set(QString::fromLatin1(kWhyRequested)));
}

void DeviceCore::clearMark(const char *method)
{
    if (HVStopMark::place() != HVStopMark::Place::Marked) {
        if (HVStopMark::isSetInSecondPlace() && HVStopMark::clear())
            tellService(LL_Info, "INF",
                        QStringLiteral("The HV unit confirmed its stop: the mark of an "
                                       "unconfirmed stop is cleared"),
                        method);
        return;
    }
    const QString text = HVStopMark::text();
    if (HVStopMark::clear()) {
        tellService(LL_Info, "INF",
                    QStringLiteral("The HV unit confirmed its stop: the mark of an "
                                   "unconfirmed stop is cleared"),
                    method);
        return;
    }
    // Told once: the next start knows this mark as confirmed.
    IFrameSettingsStore *store = m_model->settingsStore();
    const QString kept = QStringLiteral("kept: ") + text;
    if (note(store, kFaultNote) == kept)
        return;
    m_markFaultNew = true;
    tellService(LL_Error, "ERR",
                QStringLiteral("The mark of an unconfirmed HV stop cannot be removed: %1")
                        .arg(DevicePath::boardPath(HVStopMark::path())),
                method);
    setNote(store, kFaultNote, kept);
}

bool DeviceCore::hvOffReported() const
{
    const TPOF *pof = link();
    return pof && pof->hvOffConfirmed();
}

bool DeviceCore::unitShowsHV() const
{
    const stHVUnitState hv = m_model->hvUnitStateHolder()->getHVUnitState();
    return hv.comError || (hv.stateWord & TPOF::HVBits) != 0;
}

TTestThread *DeviceCore::startSequence(ITestResultStore *store)
{
    if (m_sequence)
        return sequence();
    m_store = store;
    auto *test = new TTestThread(startLink(), store, m_model);
    m_sequence = std::make_unique<Worker>();
    m_sequence->inputs << QObject::connect(m_model, &DataModell::appStateChanged, test,
                                           &TTestThread::appStateChanged);
    QObject::connect(test, &TTestThread::sendAppEvent, m_model, &DataModell::receiveAppEvent);
    m_sequence->test = test;
    m_sequence->start(test, QStringLiteral("TestThread"));
    m_sequence->busy = [test] { return test->isBusy(); };
    return test;
}

void DeviceCore::addLinkInputs(const QList<QMetaObject::Connection> &connections)
{
    if (m_link)
        m_link->inputs << connections;
}

TPOF *DeviceCore::link() const
{
    return m_link ? m_link->link : nullptr;
}

TTestThread *DeviceCore::sequence() const
{
    return m_sequence ? m_sequence->test : nullptr;
}

ThreadGuard *DeviceCore::linkGuard() const
{
    return m_link ? m_link->guard : nullptr;
}

ThreadGuard *DeviceCore::sequenceGuard() const
{
    return m_sequence ? m_sequence->guard : nullptr;
}

bool DeviceCore::linkRunning() const
{
    return m_link && !m_link->stopPosted && m_link->thread && m_link->thread->isRunning();
}

bool DeviceCore::commandStop()
{
    m_stopClock.start();
    return linkRunning() && link()->StopHVAtShutdown() == TPOF::Ok;
}

bool DeviceCore::endTest(bool lineAnswered)
{
    if (!m_stopClock.isValid())
        m_stopClock.start();
    if (!m_sequence || m_sequence->stopPosted || !m_sequence->thread->isRunning())
        return true;
    auto done = std::make_shared<QSemaphore>();
    TTestThread *test = sequence();
    whenIdle(test, m_sequence->busy, [test, lineAnswered, done] {
        test->shutdown(lineAnswered);
        done->release();
    });
    while (!done->tryAcquire(1, 5)) {
        QCoreApplication::processEvents();
        if (m_stopClock.elapsed() >= m_options.testShutdownMs) {
            warn(QStringLiteral("The test sequence did not end the test within %1 ms!")
                         .arg(m_options.testShutdownMs),
                 "endTest");
            return false;
        }
    }
    return true;
}

void DeviceCore::stop()
{
    m_stopped = true;
    if (m_sequence && stopWorker(*m_sequence, "TestThread")) {
        m_sequence.reset();
        m_store = nullptr;
    }
    // Also with a sequence that did not end: the link sends nothing but
    // stops and polls since commandStop.
    if (m_stopClock.isValid() && !m_stopSettled && m_link)
        settleShutdownStop();
    // The link stays while a test sequence that did not end may still use it.
    if (!m_link || m_sequence)
        return;
    m_stopOnRequest.clear();
    if (stopWorker(*m_link, "POFThread"))
        m_link.reset();
}

void DeviceCore::settleShutdownStop()
{
    m_stopSettled = true;
    const bool owed = linkRunning() && link()->isStopOwed();
    const bool confirmed = linkRunning() && confirmStop();
    if (confirmed) {
        if (owed)
            logRecord(LL_Info, "INF",
                      QStringLiteral("Owed stop sent to the HV unit before the link ends"), -1,
                      kClass, "stop");
        m_lastRunOwed = false;
        clearMark("stop");
        if (m_markWriteFailed)
            tellService(LL_Error, "ERR",
                        QStringLiteral("Unable to write %1 when the end of the program was "
                                       "requested")
                                .arg(DevicePath::boardPath(HVStopMark::path())),
                        "stop");
        return;
    }
    if (!owesStop()) {
        // No unit was asked for HV or showed it, and none owed from the last
        // run: a line that never answered leaves nothing to mark.
        warn(QStringLiteral("No HV unit confirmed the stop; none was owed: no unit was asked "
                            "for HV or showed it"),
             "stop");
        return;
    }
    m_stopUnconfirmed = true;
    warn(owed ? QStringLiteral("The HV unit did not take the owed stop before the link ends!")
              : QStringLiteral("The HV unit did not confirm the stop before the link ends!"),
         "stop");
    const QString why = owed ? QStringLiteral("the line did not take the stop")
                             : QStringLiteral("no state word without HV after the stop");
    tellService(LL_Error, "ERR",
                QStringLiteral("Shutdown without the HV unit confirming its stop (%1): the unit "
                               "may still hold HV")
                        .arg(why),
                "stop");
    const HVStopMark::Kept kept = HVStopMark::set(why);
    if (kept.mark)
        return;
    // The next start hears of it from the mark's second place, from the
    // settings database (when that can be written) and from its own check of
    // the mark's place.
    if (kept.second)
        tellService(LL_Error, "ERR",
                    QStringLiteral("Unable to write %1: the owed stop is kept in %2")
                            .arg(DevicePath::boardPath(HVStopMark::path()),
                                 DevicePath::boardPath(HVStopMark::secondPath())),
                    "stop");
    else
        tellService(LL_Error, "ERR",
                    QStringLiteral("Unable to write %1 or %2: the next start may not know that "
                                   "the HV unit may still hold HV")
                            .arg(DevicePath::boardPath(HVStopMark::path()),
                                 DevicePath::boardPath(HVStopMark::secondPath())),
                    "stop");
    if (HVStopMark::place() != HVStopMark::Place::Marked)
        setNote(m_model->settingsStore(), kUnwrittenNote, why);
}

bool DeviceCore::confirmStop()
{
    TPOF *pof = link();
    qint64 limitMs = m_options.stopConfirmMs;
    bool extended = false;
    for (;;) {
        // A stop the line did not take, or one the unit did not act on, goes
        // out again; the state words then tell, by the link's rule, whether
        // the unit holds HV (a late answer or a word of a moment's drop does
        // not confirm it).
        if (pof->isStopOwed() || unitShowsHV())
            static_cast<void>(pof->StopHVAtShutdown());
        const bool answered = !pof->isStopOwed() && pof->GetHVState() == TPOF::Ok;
        if (answered && hvOffReported())
            return true;
        if (m_stopClock.elapsed() >= limitMs) {
            // A unit that answers without HV when the bound is reached gets,
            // once, the time the link's rule needs to confirm it.
            if (extended || !answered || pof->isStopOwed() || unitShowsHV())
                return false;
            extended = true;
            limitMs = m_stopClock.elapsed() + pof->timing().hvOffSettleMs + kHVOffSettleMarginMs;
        }
        QThread::msleep(kStopRoundPauseMs);
    }
}

bool DeviceCore::stopWorker(Worker &worker, const char *name)
{
    QThread *thread = worker.thread;
    if (!worker.stopPosted) {
        worker.stopPosted = true;
        // Cut here, not by the object's own destructor, which may race with
        // an emission of another thread (see addLinkInputs). A call already
        // queued runs before the deletion or goes with the object.
        for (const QMetaObject::Connection &input : std::as_const(worker.inputs))
            QObject::disconnect(input);
        worker.inputs.clear();
        QObject *object = worker.object;
        ThreadGuard *guard = worker.guard;
        if (!thread->isRunning()) {
            delete object;
            delete guard;
        } else {
            // The object and its guard go inside their thread (a wait of the
            // object's own lets the deletion through and returns at once),
            // then the thread's loops end.
            whenIdle(guard, worker.busy, [object, guard] {
                delete object;
                delete guard;
                // The thread's database connection goes with it, closed by
                // the thread itself.
                if (ICoreDatabase *db = getCoreDatabase())
                    db->releaseThreadConnection();
                QThread::currentThread()->quit();
            });
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (!thread->wait(10)) {
        // Queued signals of the stopping thread still arrive here.
        QCoreApplication::processEvents();
        if (clock.elapsed() >= m_options.threadStopMs) {
            warn(QStringLiteral("Thread %1 did not finish within %2 ms!")
                         .arg(QLatin1String(name))
                         .arg(m_options.threadStopMs),
                 "stop");
            return false;
        }
    }
    delete thread;
    return true;
}
