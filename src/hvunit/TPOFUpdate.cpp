// Transfer of an HV application image to the HV unit.
#include "TPOF.h"

#include "IHVLinkModel.h"
#include "HVWireFormat.h"
#include "TSerial.h"

#include <QElapsedTimer>

namespace {

enum UpdateState {
    NoResult = 13,
    Stored = 0,
    ComFailure = 15,
    BusyTooLongState = 16,
    StoreError = 17,
    NoFileName = 20
};

} // namespace

int TPOF::TakeUpdateState()
{
    return m_updateState.exchange(NoResult);
}

bool TPOF::SendUpdateHeader(int type, uint size, uint checksum)
{
    if (size == 0 || checksum == 0 || (type != 1 && type != 2))
        return false;
    const QByteArray request = QByteArray(">p") + HVWire::formatHex(type, 2) +
                               HVWire::formatHex(size, 8) + HVWire::formatHex(checksum, 8) + '.';
    QMutexLocker lock(&m_mutex);
    return sendWithTries(request);
}

int TPOF::WaitUpdateEnd()
{
    m_model->changeOperatingMode(0);
    QElapsedTimer watch;
    watch.start();
    for (;;) {
        waitEvents(10);
        if (!GetHVState()) {
            processPending();
            return ComFailure;
        }
        const qint64 elapsed = watch.elapsed();
        processPending();
        if (elapsed > 19999)
            return BusyTooLongState;
        if (!m_model->getHVUnitState().bit(11))
            break;
    }
    if (!GetHVState())
        return ComFailure;
    return m_model->getHVUnitState().bit(12) ? StoreError : Stored;
}

void TPOF::sendHVCUpdate(QString filename, int Type, uint HVFilesize, uint HVCRC)
{
    if (deferIfReentered([this, filename, Type, HVFilesize, HVCRC] {
            sendHVCUpdate(filename, Type, HVFilesize, HVCRC);
        }))
        return;
    if (filename.isEmpty() || (Type != 1 && Type != 2))
        m_updateState = NoFileName;
    SetPolling(false); // the state change that ends the update switches it on again
    if (!SendUpdateHeader(Type, HVFilesize, HVCRC)) {
        m_updateState = ComFailure;
    } else if (m_updateState == NoResult) {
        if (!sendFile(filename, HVFilesize)) {
            m_updateState = ComFailure;
        } else {
            m_updateState = Stored;
            m_updateState = WaitUpdateEnd();
        }
    } else if (m_updateState == Stored) {
        m_updateState = WaitUpdateEnd();
    }
    emit finishedHVUpdate();
}
