#pragma once

#include "SafetyChainFilter.h"
#include "StopRequest.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class GPIOManager;
class ISafetyCircuitModel;

// Reads the safety circuit (a series chain of ten elements, one GPIO input
// each, 1 while the element is closed) every 50 ms and switches the chain's
// driver output. Every sample goes through SafetyChainFilter: a settled one
// is handed to the data model (while the chain is steady, every sample is
// handed on again), a single odd one leaves the picture as it was, and a
// chain that does not settle is handed on as open. Lives in the GUI thread.
//
// A requested end of the program switches the driver off from the stop
// thread at once (StopRequest), whatever the GUI thread is busy with, and
// from then on nothing switches it on again.
class TCheckSafetyCircuit : public QObject
{
    Q_OBJECT

public:
    static constexpr int ElementCount = 10;
    static constexpr int PollIntervalMs = 50;
    // Consecutive equal samples before one is handed on.
    static constexpr unsigned RunToAccept = SafetyChainFilter::SettleSamples;

    // Neither pointer is owned; without a GPIO manager or a model the reader
    // never runs.
    TCheckSafetyCircuit(GPIOManager *gpio, ISafetyCircuitModel *model, QObject *parent = nullptr);
    ~TCheckSafetyCircuit() override;

    // Reads the chain three times, starts the 50 ms poll and switches the
    // driver output off (its state is then known); true when the reader
    // cannot run (the data model then hears that the driver is disabled).
    bool start();
    // Reads the chain three times in a row (after a state change that the
    // current application state does not accept).
    void checkSafetyCircuit();
    void enableDriver();
    void disableDriver();
    bool isDriverEnabled() const { return m_driverOn; }
    // The end of the program switched the driver off for good.
    bool isDriverLatchedOff() const { return m_latch->latchedOff; }

    // One sample; false only on a GPIO read error.
    bool readState();
    // The chain's element bits as the inputs read now (reading stops at the
    // first open element), -1 on a read error. Safe from any thread.
    static int readChain(GPIOManager *gpio);
    bool configurePins();

    int acceptedBits() const { return m_acceptedBits; }
    bool isPolling() const { return m_pollTimer.isActive(); }

    // GPIO numbers of the chain's inputs in chain order, and of the driver.
    static int inputPin(int element);
    static int driverPin();

signals:
    // Every sample read, settled or not, after the data model had its part:
    // for whoever follows the chain sample by sample.
    void sampleRead(int elementBits);

private slots:
    void doCheckSafetyCircuit();

private:
    GPIOManager *m_pGPIO;         // not owned
    ISafetyCircuitModel *m_model; // not owned
    SafetyChainFilter m_filter;
    QTimer m_pollTimer;
    bool m_driverOn = false;
    int m_acceptedBits = 0;
    bool m_startError = false;
    bool m_readErrorLogged = false; // one line per outage
    // The polled reads fail: the data model holds the chain as open, and
    // the driver is not switched on until a sample is accepted again.
    bool m_readFailing = false;
    bool m_driverKnown = false; // the last write of the driver output succeeded
    bool m_driverWriteFailed = false;

    // What the stop thread's switch-off shares with this reader; outlives
    // it (the stop thread keeps it for the rest of the process).
    struct DriverLatch
    {
        // Guards gpio and every write of the driver output: the stop
        // thread's switch-off never lands between the GUI thread's check of
        // latchedOff and its write, nor after this reader has gone.
        std::mutex mutex;
        GPIOManager *gpio = nullptr; // not owned; null once the reader has gone
        std::atomic<bool> latchedOff {false};
    };
    std::shared_ptr<DriverLatch> m_latch = std::make_shared<DriverLatch>();

    // Writes the output and reports it to the data model; false on failure
    // (also for "on" once the output is latched off).
    bool writeDriver(bool on);
};
