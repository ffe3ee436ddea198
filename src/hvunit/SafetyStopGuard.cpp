#include "SafetyStopGuard.h"

#include "Logging.h"
#include "LoggingData.h"
#include "ThreadPriority.h"

#include <QThread>

#include <chrono>

namespace {

const char *const kClass = "SafetyStopGuard";

// A stop that hangs in the link is bounded by the link's own tries; this is
// the bound beyond that.
constexpr unsigned long kEndWaitMs = 10000;

} // namespace

SafetyStopGuard::SafetyStopGuard(ReadChain read, Record record, Stop stop, int pollIntervalMs)
{
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = QThread::create([shared, read = std::move(read), record = std::move(record),
                                stop = std::move(stop), pollIntervalMs] {
        // Qt's priorities change nothing for ordinary threads on Linux.
        static_cast<void>(ThreadPriority::raiseCurrentThread("SafetyGuardThread"));
        run(shared, read, record, stop, pollIntervalMs);
    });
    m_thread->setObjectName(QStringLiteral("SafetyGuardThread"));
    m_thread->start(QThread::TimeCriticalPriority);
}

SafetyStopGuard::~SafetyStopGuard()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->quit = true;
    }
    m_shared->wake.notify_all();
    if (m_thread->wait(kEndWaitMs)) {
        delete m_thread;
        return;
    }
    // What the thread uses is its own (shared state, copies of the
    // functions): it may end later, and deletes itself then.
    logRecord(LL_Error, "ERR",
              QStringLiteral("Safety guard thread did not end within %1 ms").arg(kEndWaitMs), -1,
              kClass, "~SafetyStopGuard");
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void SafetyStopGuard::guard(int requiredElements)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (requiredElements == m_shared->required)
            return;
        if (requiredElements == 0)
            m_shared->stopSent = false;
        m_shared->required = requiredElements;
    }
    // The next sample decides at once on the new set.
    m_shared->wake.notify_all();
}

unsigned SafetyStopGuard::samples() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->samples;
}

unsigned SafetyStopGuard::stops() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->stops;
}

void SafetyStopGuard::run(const std::shared_ptr<Shared> &shared, const ReadChain &read,
                          const Record &record, const Stop &stop, int pollIntervalMs)
{
    SafetyChainFilter filter;
    // A read failed since the chain last settled: the picture is unknown,
    // not a chain seen open.
    bool unknown = false;
    // The set guarded at the last sample, and how many more samples a set
    // just begun may wait for the filter to settle (see below).
    int lastRequired = 0;
    unsigned settleGrace = 0;
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (!shared->quit) {
        lock.unlock();
        const int sample = read();
        int picture = 0; // a failed read: unknown, which is open
        if (sample < 0) {
            chainReadFailed(filter);
            unknown = true;
        } else {
            const ChainStep step = filterChainSample(filter, sample);
            picture = step.elements;
            if (step.verdict == ChainVerdict::Settled)
                unknown = false;
        }
        lock.lock();
        ++shared->samples;
        const int required = shared->required;
        // A set begun while the filter is still settling (the chain chattered
        // a moment ago, and the reader settled on closed samples the guard's
        // own run has not yet counted) waits for the samples that settle it,
        // as long as every one of them reads the set closed; a sample that
        // reads it open, or none at all, stops at once.
        if (required != lastRequired) {
            lastRequired = required;
            settleGrace = required != 0 ? SafetyChainFilter::SettleSamples - 1 : 0;
        }
        const bool lacking = required != 0 && (picture & required) != required;
        if (!lacking) {
            settleGrace = 0;
        } else if (settleGrace > 0 && sample >= 0 && (sample & required) == required) {
            --settleGrace;
        } else if (!shared->stopSent && !shared->quit) {
            shared->stopSent = true;
            ++shared->stops;
            lock.unlock();
            SafetyStopCause cause;
            cause.elements = picture;
            cause.unreadable = unknown;
            cause.required = required;
            // The cause first: the unit's answer to the stop may be read
            // (and judged) the moment the stop has gone out.
            record(cause);
            const bool taken = stop();
            const QString what =
                    unknown ? QStringLiteral("Safety circuit unreadable")
                            : QStringLiteral("Safety circuit open (elements 0x%1 of 0x%2 closed)")
                                      .arg(picture & required, 0, 16)
                                      .arg(required, 0, 16);
            logRecord(LL_Warning, "WARN",
                      what + (taken ? QStringLiteral(": HV unit stopped")
                                    : QStringLiteral(": the link did not take the stop, it "
                                                     "stays owed")),
                      -1, kClass, "run");
            lock.lock();
            continue;
        }
        // A new guarded set is judged at once, on the next sample.
        shared->wake.wait_for(lock, std::chrono::milliseconds(pollIntervalMs),
                              [&] { return shared->quit || shared->required != required; });
    }
}
