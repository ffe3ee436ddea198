// Transfer of an HV application image to the HV unit.
#include "TPOF.h"

#include "IHVLinkModel.h"
#include "HVWireFormat.h"
#include "TSerial.h"

#include "Logging.h"
#include "LoggingData.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

enum UpdateState {
    NoResult = 13,
    Stored = 0,
    ComFailure = 15,
    BusyTooLongState = 16,
    StoreError = 17,
    NoFileName = 20
};

// Why an image file cannot be sent as announced; empty when it can. The HV
// unit waits for exactly the announced number of bytes after the header, so
// the file is checked before the header goes out.
QString imageRefusal(const QString &path, uint announcedSize)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (!info.exists() || !info.isFile())
        return QStringLiteral("%1 is not a file").arg(path);
    if (!info.isReadable())
        return QStringLiteral("%1 is not readable").arg(path);
    if (info.size() != qint64(announcedSize))
        return QStringLiteral("%1 has %2 bytes, %3 announced")
                .arg(path)
                .arg(info.size())
                .arg(announcedSize);
    return QString();
}

} // namespace

int TPOF::updateWaitLimitMs(uint imageSize)
{
    // The line carries about 11.5 kB/s; the file send may take half as long
    // again through its retries, then the unit stores for up to 20 s.
    const qint64 wireMs = qint64(imageSize) * 1000 / 11520;
    return int(qMin<qint64>(wireMs * 3 / 2 + 20000 + 10000, 24 * 3600 * 1000));
}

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
    SetPolling(false); // the state change that ends the update switches it on again
    if (filename.isEmpty()) {
        // Without a file the unit would wait for an image that never comes.
        logRecord(LL_Error, "ERR", QStringLiteral("HV application image refused: no file name"), -1,
                  "TPOF", "sendHVCUpdate");
        m_updateState = NoFileName;
        emit finishedHVUpdate();
        return;
    }
    if (Type != 1 && Type != 2)
        m_updateState = NoFileName; // the header is refused below: 15
    const QString refusal =
            m_updateState == NoResult ? imageRefusal(filename, HVFilesize) : QString();
    if (!refusal.isEmpty()) {
        logRecord(LL_Error, "ERR", QStringLiteral("HV application image refused: %1").arg(refusal),
                  -1, "TPOF", "sendHVCUpdate");
        m_updateState = ComFailure;
    } else if (!SendUpdateHeader(Type, HVFilesize, HVCRC)) {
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
