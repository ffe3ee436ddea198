// Prints figures of the data model in its own thread:
// - the latency of "DMThread"'s event queue while a burst of 1000 state words
//   (from a link thread) and 1000 application events (from a sequence thread)
//   arrives: probes queued between them report how long they waited;
// - the cost of one setHVUnitState call that finds no edge, and of one that
//   finds an edge (stores the state and queues an event to "DMThread").

#include "../BenchSection.h"
#include "../MemorySettingsStore.h"
#include "DataModell.h"
#include "FrameSettingsStore.h"
#include "Statemachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Lives in "DMThread" and notes how long each probe waited in its queue.
class Probe : public QObject
{
public:
    explicit Probe(const QElapsedTimer *clock)
        : m_clock(clock)
    { }

    void post(int index)
    {
        const qint64 sent = m_clock->nsecsElapsed();
        QMetaObject::invokeMethod(
                this, [this, index, sent] { m_waited[index] = m_clock->nsecsElapsed() - sent; },
                Qt::QueuedConnection);
    }
    void resize(int n) { m_waited.assign(std::size_t(n), -1); }
    std::vector<qint64> waited() const { return m_waited; }

private:
    const QElapsedTimer *m_clock;
    std::vector<qint64> m_waited; // written in "DMThread", read after it drained
};

class EventSource : public QObject
{
    Q_OBJECT
signals:
    void sendAppEvent(eAppEvent event);
};

stHVUnitState stateWord(quint32 word)
{
    return stHVUnitState::fromStateWord(word);
}

void drain(QObject *inThread)
{
    QMetaObject::invokeMethod(
            inThread, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MemorySettingsStore store;
    OperatingModes modes;
    DataModell::Dependencies deps;
    deps.store = &store;
    deps.modes = &modes;
    deps.machine = new Statemachine;
    deps.incrementStatistic = [](int, int) {};
    auto *model = new DataModell(deps);

    QThread dmThread;
    dmThread.setObjectName(QStringLiteral("DMThread"));
    model->moveToThread(&dmThread);
    QElapsedTimer clock;
    clock.start();
    Probe probe(&clock);
    probe.moveToThread(&dmThread);
    EventSource source;
    QObject::connect(&source, &EventSource::sendAppEvent, model, &DataModell::receiveAppEvent);
    dmThread.start();

    // --- burst -----------------------------------------------------------------
    constexpr int kBurst = 1000;
    constexpr int kProbeEvery = 10;
    constexpr int kProbes = 2 * kBurst / kProbeEvery;
    probe.resize(kProbes);
    std::atomic<int> probeIndex {0};
    const qint64 burstStart = clock.nsecsElapsed();
    std::thread link([&] {
        for (int i = 0; i < kBurst; ++i) {
            model->setHVUnitState(stateWord(i % 2 ? 0x3u : 0x1u)); // bit 1 toggles: HVActive
            if (i % kProbeEvery == 0)
                probe.post(probeIndex++);
        }
    });
    std::thread sequence([&] {
        for (int i = 0; i < kBurst; ++i) {
            emit source.sendAppEvent(eAppEvent::GotHVFree); // ignored in state None
            if (i % kProbeEvery == 0)
                probe.post(probeIndex++);
        }
    });
    link.join();
    sequence.join();
    drain(model);
    const qint64 burstNs = clock.nsecsElapsed() - burstStart;

    std::vector<qint64> waited = probe.waited();
    waited.erase(std::remove(waited.begin(), waited.end(), qint64(-1)), waited.end());
    std::sort(waited.begin(), waited.end());
    if (!waited.empty()) {
        std::printf("DMThread queue under a burst of %d state words and %d events:\n", kBurst,
                    kBurst);
        std::printf("  probe wait: min %.1f us, median %.1f us, 95%% %.1f us, max %.1f us "
                    "(%zu probes)\n",
                    waited.front() / 1e3, waited[waited.size() / 2] / 1e3,
                    waited[waited.size() * 95 / 100] / 1e3, waited.back() / 1e3, waited.size());
        std::printf("  whole burst drained in %.2f ms\n", burstNs / 1e6);
    }

    // --- cost of one call ----------------------------------------------------------
    // Fewer calls under callgrind: its counts need no repetition.
    const bool valgrind = BenchSection::underValgrind();
    const int kCalls = valgrind ? 2000 : 200000;
    QElapsedTimer timer;
    model->setHVUnitState(stateWord(0x1u));
    timer.start();
    long long noEdgeCalls = 0;
    for (BenchSection section : BenchSection::lengths("setHVUnitStateNoEdge", kCalls))
        for (long long i = 0; i < section.ops(); ++i, ++noEdgeCalls)
            model->setHVUnitState(stateWord(0x1u));
    const qint64 noEdgeNs = timer.nsecsElapsed();
    drain(model);

    // With an edge: the call, and what "DMThread" does with what it queued.
    const int kEdgeCalls = valgrind ? 2000 : 20000;
    timer.restart();
    long long edgeCalls = 0;
    for (BenchSection section : BenchSection::lengths("setHVUnitStateEdge", kEdgeCalls)) {
        for (long long i = 0; i < section.ops(); ++i, ++edgeCalls)
            model->setHVUnitState(stateWord(i % 2 ? 0x1u : 0x3u));
        drain(model);
    }
    const qint64 edgeNs = timer.nsecsElapsed();

    std::printf("setHVUnitState without an edge: %.0f ns per call\n",
                noEdgeNs / double(noEdgeCalls));
    std::printf("setHVUnitState with an edge:    %.0f ns per call (state stored and "
                "announced, half of them queue HVActive)\n",
                edgeNs / double(edgeCalls));

    QMetaObject::invokeMethod(
            model, [model, &app] { model->moveToThread(app.thread()); },
            Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
            &probe, [&probe, &app] { probe.moveToThread(app.thread()); },
            Qt::BlockingQueuedConnection);
    dmThread.quit();
    dmThread.wait();
    QCoreApplication::processEvents();
    delete model;
    return 0;
}

#include "bench_datamodell.moc"
