#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// Why a test may not start; None: it may. The numbers appear in the log.
enum class StartRefusal : int {
    None = 0,
    ReaderNotRunning = 1, // the safety-circuit reader does not run
    ReadFailed = 2,       // its last read failed, or nothing was read yet
    ChainOpen = 3,        // an element that a start needs is open
    DriverUnknown = 4,    // the driver output's state is not known
    NoModeSelected = 5,   // no operating mode is selected (the data model's check)
    ChainUnsettled = 6,   // the chain's last sample did not settle
    HVOffUnconfirmed = 7, // the HV-unit link has not confirmed HV off (the data model's check)
    NotIdle = 8,          // the device is not idle (nor between the phases of a step test)
    CableCharged = 9,     // the cable is not known to be discharged since the last test
    RebootPending = 10    // an install waits for the device's reboot
};

// What the safety circuit looks like to the one check every start passes.
struct SafetyCircuitPicture
{
    bool readerRunning = false;
    bool readOk = false;
    int elements = 0; // bit n set while element n is closed
    // The last sample settled the chain; false while a change or an odd
    // sample is being filtered and while the chain chatters.
    bool settled = false;
    bool driverKnown = false;
    bool driverOn = false;
};

// Whether the elements that must be closed before a test starts are:
// 0 to 4, and 5 ("Testboost") once an operating mode is selected.
bool startElementsClosed(int elements, int operatingMode);
// Whether the elements that must be closed while the unit may hold high
// voltage (from its arming to the end of the soft stop) are: all but the HV
// connector (2) and HV-off (7).
bool hvElementsClosed(int elements);
// Those elements as bits.
constexpr int kHVElements = 0x37B; // 0, 1, 3, 4, 5, 6, 8, 9
// The check that every start of a test passes (panel, action, remote, data
// model, test sequence): the reader runs, its last read succeeded, the chain
// is closed and settled and the driver's state is known. Unknown counts as
// open.
StartRefusal startRefusal(const SafetyCircuitPicture &picture, int operatingMode);
// The log text of a refusal.
QString startRefusalText(StartRefusal refusal);

// Last accepted state of the safety circuit: bit n set while element n of the
// chain is closed (0 InterlockKey, 1 EmergencyOff, 2 HVConnector, 3 FOhm,
// 4 Overtemperature, 5 Testboost, 6 HVClearanceCtrl, 7 HvOff, 8 ExtEmergencyOff,
// 9 HvOn); AllClosed is the whole chain. Written by the safety-circuit reader
// (GUI thread) and the data model, read from every thread.
class SafetyCircuitState : public QObject
{
    Q_OBJECT

public:
    static constexpr int AllClosed = 1023;

    explicit SafetyCircuitState(QObject *parent = nullptr);

    int getSafetyCircuitState() const;
    // The samples accepted so far: the reader writes every accepted one,
    // changed or not, so a count larger than one taken earlier means that
    // the chain was read (and accepted) since. An accepted change needs a
    // few equal samples: while one is pending the count stands still.
    quint64 acceptedSamples() const { return m_acceptedSamples.load(); }
    // The samples the reader took so far, accepted, unsettled or failed: a
    // count larger than one taken earlier means that the reader ran since,
    // whether or not the chain was accepted.
    quint64 samplesRead() const { return m_samplesRead.load(); }
    // Stores the bits; announces them when they changed, and on every write
    // while the reader's driver is not yet enabled (so the first reads after
    // start-up always reach the listeners).
    void setSafetyCircuitState(int elementBits);
    // A sample that did not settle the chain, and the picture it leaves
    // (ISafetyCircuitModel::setSafetyCircuitUnsettled); announced when the
    // bits changed.
    void setSafetyCircuitUnsettled(int elementBits);

    // The element bits kept when the circuit was found open, for the
    // message of the safety result; with ChainUnreadable added where the
    // chain could not be read (its element bits then say nothing).
    static constexpr int ChainUnreadable = 1 << 10;
    int getSafetyCircuitErrorState() const;
    void setSafetyCircuitErrorState(int elementBits);

    // The reader runs (true) or cannot run, or its reads fail (false).
    void setSafetyCircuitDriverEnabled(bool enabled);
    // A read of the inputs failed: the picture becomes "all open" until the
    // next accepted sample, and is announced.
    void setSafetyCircuitReadError();
    // The driver output as last switched; known false after a failed switch.
    void setSafetyCircuitDriverOutput(bool known, bool on);
    bool isSafetyCircuitReadOk() const;
    SafetyCircuitPicture picture() const;

    void setSafetyCircuitOk(bool ok);
    bool isSafetyCircuitOk() const;

signals:
    void safetyCircuitChanged();

private:
    // Guards every field below. Never held while emitting or logging.
    mutable QMutex m_mutex;
    int m_elementBits = 0;
    int m_errorElementBits = 0;
    bool m_driverEnabled = false;
    bool m_safetyCircuitOk = false;
    bool m_readOk = false;  // an accepted sample since the last failed read
    bool m_settled = false; // the last sample read settled the chain
    bool m_driverOutputKnown = false;
    bool m_driverOutputOn = false;
    std::atomic<quint64> m_acceptedSamples {0};
    std::atomic<quint64> m_samplesRead {0};
};
