#include "TCheckSafetyCircuit.h"

#include "GPIOManager.h"
#include "ISafetyCircuitModel.h"
#include "Logging.h"
#include "LoggingData.h"
#include "SystemHelpers.h"

namespace {

constexpr const char *kClass = "TCheckSafetyCircuit";

struct SafetyCircuitPins
{
    int inputs[TCheckSafetyCircuit::ElementCount]; // element n at index n
    int driver;
};

const SafetyCircuitPins safetyCircuitPins = {
        {BoardPins::SafetyCircuitInput0, BoardPins::SafetyCircuitInput1,
         BoardPins::SafetyCircuitInput2, BoardPins::SafetyCircuitInput3,
         BoardPins::SafetyCircuitInput4, BoardPins::SafetyCircuitInput5,
         BoardPins::SafetyCircuitInput6, BoardPins::SafetyCircuitInput7,
         BoardPins::SafetyCircuitInput8, BoardPins::SafetyCircuitInput9},
        BoardPins::SafetyCircuitDriver};

} // namespace

TCheckSafetyCircuit::TCheckSafetyCircuit(GPIOManager *gpio, ISafetyCircuitModel *model,
                                         QObject *parent)
    : QObject(parent)
    , m_pGPIO(gpio)
    , m_model(model)
    , m_pollTimer(this)
{
    if (m_pGPIO && m_model) {
        configurePins();
        m_latch->gpio = m_pGPIO;
        std::shared_ptr<DriverLatch> latch = m_latch;
        StopRequest::onRequestForLife(
                [latch] {
                    std::lock_guard<std::mutex> lock(latch->mutex);
                    latch->latchedOff = true;
                    // The model hears of it from the GUI thread's next poll.
                    if (latch->gpio)
                        latch->gpio->set_pin(safetyCircuitPins.driver, false);
                },
                StopRequest::Stage::Outputs);
    } else {
        m_startError = true;
    }
}

TCheckSafetyCircuit::~TCheckSafetyCircuit()
{
    std::lock_guard<std::mutex> lock(m_latch->mutex);
    m_latch->gpio = nullptr;
}

int TCheckSafetyCircuit::inputPin(int element)
{
    return element >= 0 && element < ElementCount ? safetyCircuitPins.inputs[element] : -1;
}

int TCheckSafetyCircuit::driverPin()
{
    return safetyCircuitPins.driver;
}

bool TCheckSafetyCircuit::configurePins()
{
    for (int pin : safetyCircuitPins.inputs)
        m_pGPIO->cfg_io_pin(pin, IOTYPE_INPUT);
    m_pGPIO->cfg_io_pin(safetyCircuitPins.driver, IOTYPE_OUTPUT);
    return true;
}

bool TCheckSafetyCircuit::start()
{
    if (!m_startError) {
        for (unsigned i = 0; i < RunToAccept && !m_startError; ++i)
            m_startError = !readState();
    }
    if (m_startError) {
        if (m_model)
            m_model->setSafetyCircuitDriverEnabled(false);
        return true;
    }
    connect(&m_pollTimer, &QTimer::timeout, this, &TCheckSafetyCircuit::doCheckSafetyCircuit,
            Qt::UniqueConnection);
    m_pollTimer.start(PollIntervalMs);
    m_model->setSafetyCircuitDriverEnabled(true);
    // The output may still be on from an earlier run: switch it off, so that
    // its state is known before a test may start.
    writeDriver(false);
    return false;
}

void TCheckSafetyCircuit::doCheckSafetyCircuit()
{
    // Switched off by the end of the program: the model and this reader
    // follow the output.
    if (m_latch->latchedOff && (m_driverOn || !m_driverKnown))
        disableDriver();
    if (readState())
        return;
    // What the chain looks like is unknown now, which counts as open; the
    // driver stays off until the inputs read again.
    if (!m_readFailing) {
        m_readFailing = true;
        chainReadFailed(m_filter);
        m_model->setSafetyCircuitReadError();
    }
    disableDriver();
}

bool TCheckSafetyCircuit::writeDriver(bool on)
{
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_latch->mutex);
        ok = !(on && m_latch->latchedOff) && m_pGPIO->set_pin(safetyCircuitPins.driver, on);
    }
    if (!ok && !m_driverWriteFailed)
        logRecord(LL_Warning, "WARN",
                  on ? QStringLiteral("Error switching safety circuit driver on!")
                     : QStringLiteral("Error switching safety circuit driver off!"),
                  -1, kClass, on ? "enableDriver" : "disableDriver");
    m_driverWriteFailed = !ok; // one line per outage
    m_driverKnown = ok;
    m_model->setSafetyCircuitDriverOutput(ok, on);
    return ok;
}

void TCheckSafetyCircuit::checkSafetyCircuit()
{
    for (unsigned i = 0; i < RunToAccept; ++i)
        doCheckSafetyCircuit();
}

void TCheckSafetyCircuit::enableDriver()
{
    // A reader that cannot run, or whose reads fail, never switches the
    // chain on: nothing would watch it.
    if (m_driverOn || m_startError || m_readFailing || m_latch->latchedOff)
        return;
    if (!writeDriver(true))
        return;
    // On from here: the settling wait below turns the event loop, and a
    // switch-off that arrives meanwhile must find the output on.
    m_driverOn = true;
    waitMs(PollIntervalMs);
}

void TCheckSafetyCircuit::disableDriver()
{
    // An output whose last switch failed is written again.
    if (!m_driverOn && m_driverKnown)
        return;
    if (!m_pGPIO || !m_model)
        return;
    writeDriver(false);
    m_driverOn = false;
}

int TCheckSafetyCircuit::readChain(GPIOManager *gpio)
{
    int bits = 0;
    for (int element = 0; element < ElementCount; ++element) {
        const int level = gpio->get_pin(safetyCircuitPins.inputs[element]);
        if (level < 0)
            return -1;
        if (level == 0)
            break; // the chain is open here; what follows is not read
        bits |= 1 << element;
    }
    return bits;
}

bool TCheckSafetyCircuit::readState()
{
    if (!m_pGPIO || !m_model)
        return false;
    const int bits = readChain(m_pGPIO);
    if (bits < 0) {
        if (!m_readErrorLogged)
            logRecord(LL_Warning, "WARN", QStringLiteral("Error reading safety circuit state!"), -1,
                      kClass, "readState");
        m_readErrorLogged = true;
        return false;
    }
    m_readErrorLogged = false;

    const ChainStep step = filterChainSample(m_filter, bits);
    if (step.verdict == ChainVerdict::Settled) {
        m_readFailing = false;
        m_acceptedBits = bits;
        m_model->setSafetyCircuitState(bits);
    } else {
        m_model->setSafetyCircuitUnsettled(step.elements);
    }
    emit sampleRead(bits);
    return true;
}
