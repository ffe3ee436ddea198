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
    if (m_pGPIO && m_model)
        configurePins();
    else
        m_startError = true;
}

TCheckSafetyCircuit::~TCheckSafetyCircuit() = default;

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
    return false;
}

void TCheckSafetyCircuit::doCheckSafetyCircuit()
{
    if (!readState())
        disableDriver();
}

void TCheckSafetyCircuit::checkSafetyCircuit()
{
    for (unsigned i = 0; i < RunToAccept; ++i)
        doCheckSafetyCircuit();
}

void TCheckSafetyCircuit::enableDriver()
{
    // A reader that cannot run never switches the chain on: nothing would
    // watch it.
    if (m_driverOn || m_startError)
        return;
    if (!m_pGPIO->set_pin(safetyCircuitPins.driver, true)) {
        logRecord(LL_Warning, "WARN", QStringLiteral("Error switching safety circuit driver on!"),
                  -1, kClass, "enableDriver");
        return;
    }
    waitMs(PollIntervalMs);
    m_driverOn = true;
}

void TCheckSafetyCircuit::disableDriver()
{
    if (!m_driverOn)
        return;
    if (!m_pGPIO->set_pin(safetyCircuitPins.driver, false))
        logRecord(LL_Warning, "WARN", QStringLiteral("Error switching safety circuit driver off!"),
                  -1, kClass, "disableDriver");
    m_driverOn = false;
}

bool TCheckSafetyCircuit::readState()
{
    if (!m_pGPIO || !m_model)
        return false;
    int bits = 0;
    for (int element = 0; element < ElementCount; ++element) {
        const int level = m_pGPIO->get_pin(safetyCircuitPins.inputs[element]);
        if (level < 0) {
            if (!m_readErrorLogged)
                logRecord(LL_Warning, "WARN", QStringLiteral("Error reading safety circuit state!"),
                          -1, kClass, "readState");
            m_readErrorLogged = true;
            return false;
        }
        if (level == 0)
            break; // the chain is open here; what follows is not read
        bits |= 1 << element;
    }
    m_readErrorLogged = false;

    if (m_sampleCount > 0 && bits == m_lastSample) {
        if (m_runCount < RunToAccept)
            ++m_runCount;
    } else {
        m_runCount = 1;
    }
    m_lastSample = bits;
    if (m_sampleCount < RunToAccept)
        ++m_sampleCount;
    if (m_runCount >= RunToAccept) {
        m_acceptedBits = bits;
        m_model->setSafetyCircuitState(bits);
    }
    return true;
}
