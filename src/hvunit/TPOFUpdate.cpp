// Transfer of an HV application image to the HV unit.
#include "TPOF.h"

#include "IHVLinkModel.h"
#include "OperatingModeIds.h"
#include "HVWireFormat.h"
#include "TSerial.h"

#include "Logging.h"
#include "LoggingData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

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

TPOF::Result TPOF::TakeUpdateState()
{
    return m_updateState.exchange(NoResult);
}

TPOF::Result TPOF::SendUpdateHeader(int type, uint size, uint checksum)
{
    if (size == 0 || checksum == 0 || (type != 1 && type != 2))
        return FormatError;
    const QByteArray request = QByteArray(">p") + HVWire::formatHex(type, 2) +
                               HVWire::formatHex(size, 8) + HVWire::formatHex(checksum, 8) + '.';
    HVLineAccess::Hold line(m_line, HVLineAccess::Kind::Request);
    return sendWithTries(request, true);
}

TPOF::Result TPOF::WaitUpdateEnd()
{
    m_model->changeOperatingMode(OperatingModeIds::OM_NoMode);
    const int busyLimit = m_updateBusyLimitMs;
    QElapsedTimer watch;
    watch.start();
    for (;;) {
        if (!waitEvents(10))
            return ComFailed; // the link was destroyed meanwhile
        if (GetHVState() != Ok) {
            (void)processPending(); // a communication failure either way
            return ComFailed;
        }
        const qint64 elapsed = watch.elapsed();
        if (!processPending())
            return ComFailed;
        if (elapsed >= busyLimit)
            return BusyTooLong;
        if (!m_model->getHVUnitState().bit(HVStateWord::BusyStoring))
            break;
    }
    if (GetHVState() != Ok)
        return ComFailed;
    return m_model->getHVUnitState().bit(HVStateWord::StoreFailed) ? StoreFailed : Ok;
}

void TPOF::sendHVCUpdate(QString filename, int Type, uint HVFilesize, uint HVCRC)
{
    if (deferIfReentered([this, filename, Type, HVFilesize, HVCRC] {
            sendHVCUpdate(filename, Type, HVFilesize, HVCRC);
        }))
        return;
    SetPolling(false); // the state change that ends the update switches it on again
    const auto refuse = [this](const QString &reason, Result state) {
        logRecord(LL_Error, "ERR", QStringLiteral("HV application image refused: %1").arg(reason),
                  -1, "TPOF", "sendHVCUpdate");
        m_updateState.store(state);
        emit finishedHVUpdate();
    };
    if (filename.isEmpty()) {
        // Without a file the unit would wait for an image that never comes.
        refuse(QStringLiteral("no file name"), NoImageFile);
        return;
    }
    if (Type != 1 && Type != 2) {
        refuse(QStringLiteral("unknown image type %1").arg(Type), ComFailed);
        return;
    }
    // A result nobody took blocks the image (the header still goes out, and
    // a stored result is waited for again): updaters take it first.
    const bool sendImage = m_updateState == NoResult;
    // The file is opened before the header goes out and sent from this very
    // descriptor: once announced, the unit takes the next HVFilesize bytes as
    // the image whatever happens to the file on the stick.
    QFile image(filename);
    if (sendImage) {
        QString reason = imageRefusal(filename, HVFilesize);
        if (reason.isEmpty() && !image.open(QIODevice::ReadOnly))
            reason = QStringLiteral("%1 cannot be opened: %2").arg(filename, image.errorString());
        if (!reason.isEmpty()) {
            refuse(reason, ComFailed);
            return;
        }
    }
    if (SendUpdateHeader(Type, HVFilesize, HVCRC) != Ok) {
        m_updateState.store(ComFailed);
        emit finishedHVUpdate();
        return;
    }
    if (sendImage) {
        bool alive = true;
        const bool sent = sendFile(&image, HVFilesize, &alive);
        if (!alive)
            return; // the link was destroyed during the transfer
        if (!sent) {
            logRecord(LL_Error, "ERR",
                      QStringLiteral("HV application image %1 could not be sent whole: %2 bytes "
                                     "announced")
                              .arg(filename)
                              .arg(HVFilesize),
                      -1, "TPOF", "sendHVCUpdate");
            m_updateState.store(ComFailed);
            emit finishedHVUpdate();
            return;
        }
    } else if (m_updateState != Ok) {
        emit finishedHVUpdate();
        return;
    }
    QPointer<TPOF> self(this);
    const Result state = WaitUpdateEnd();
    if (!self)
        return;
    m_updateState.store(state);
    emit finishedHVUpdate();
}
