#pragma once

// A remote-control client for the tests: frames made by hand (never by the
// server's codec), a QTcpSocket in the test's thread that keeps the test's
// event loop turning while it waits, and an action handler that records what
// the server asks of it.
//
// Request frame: header (little-endian 16 bits: command in bits 0-7, group in
// bits 8-14, bit 15 clear), payload length (16 bits), payload.
// Answer frame: header with bit 15 set, acknowledge (16), status word (16),
// payload length (16), payload.

#include "ActionHandlerSignals.h"
#include "TestDeviceRoot.h"
#include "UpdatePackage.h"
#include "WaitFor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QtEndian>

#include <functional>

struct NrpAnswer
{
    int group = -1;
    int command = -1;
    int ack = -1;
    int status = -1;
    QByteArray payload;
    QByteArray raw; // the whole frame as received
};

class NrpTestClient
{
public:
    static QByteArray le16(int value)
    {
        QByteArray bytes(2, '\0');
        qToLittleEndian(quint16(value), bytes.data());
        return bytes;
    }
    static QByteArray le32(qint64 value)
    {
        QByteArray bytes(4, '\0');
        qToLittleEndian(quint32(value), bytes.data());
        return bytes;
    }
    static QByteArray request(int group, int command, const QByteArray &payload = QByteArray())
    {
        return le16((group << 8) | command) + le16(payload.size()) + payload;
    }
    // TEST_SETUP (3, 0): voltage (mV), frequency (mHz), test time (minutes),
    // protocol mode, burn-current limiter; 13 bytes.
    static QByteArray testSetup(qint32 voltage, quint32 frequency, quint16 minutes, quint16 mode,
                                quint8 burnLimiter = 0)
    {
        return le32(voltage) + le32(frequency) + le16(minutes) + le16(mode) +
               QByteArray(1, char(burnLimiter));
    }
    // A file record of INIT_FILE_EXPORT (3, 29), after its type byte:
    // length-prefixed name and directory, time, value, flag, length-prefixed
    // data (empty).
    static QByteArray fileRecord(const QByteArray &name, const QByteArray &directory,
                                 quint32 time = 0, quint8 flag = 0)
    {
        return le32(name.size()) + name + le32(directory.size()) + directory + le32(time) +
               le32(0) + QByteArray(1, char(flag)) + le32(0);
    }
    // The state code of a status word (its bits 0-13).
    static int stateCode(int status) { return status < 0 ? -1 : status & 0x3FFF; }

    ~NrpTestClient() { m_socket.abort(); }

    bool connectTo(quint16 port, int timeoutMs = 10000)
    {
        return connectTo(QHostAddress(QHostAddress::LocalHost), port, timeoutMs);
    }
    // Only addresses of the test's own (loopback, or inside a network
    // namespace the test made).
    bool connectTo(const QHostAddress &host, quint16 port, int timeoutMs = 10000)
    {
        m_socket.connectToHost(host, port);
        // A refused connection is the caller's to report (some are tried again).
        return receiveUntil(
                "the client connected",
                [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs,
                WaitFor::Report::Quiet);
    }
    // From a second address of the device's own (127.0.0.2, say: every
    // 127.0.0.0/8 address is on the loopback interface) to 127.0.0.1.
    bool connectFrom(const QHostAddress &local, quint16 port, int timeoutMs = 10000)
    {
        if (!m_socket.bind(local))
            return false;
        return connectTo(QHostAddress(QHostAddress::LocalHost), port, timeoutMs);
    }
    void abort() { m_socket.abort(); }

    // Connects and asks STATE until the server answers: a server refuses a
    // client until its own view of the state is idle again, which may come a
    // moment after the data model's. Each attempt gets attemptMs; a refused
    // one ends unconnected and is tried again.
    bool connectAnswered(quint16 port, int timeoutMs, int attemptMs)
    {
        return WaitFor::until(
                "a connection that the server answers",
                [this, port, attemptMs] {
                    if (connectTo(port, attemptMs) && call(1, 6, QByteArray(), attemptMs).ack == 0)
                        return true;
                    m_socket.abort();
                    return false;
                },
                timeoutMs, [] { QTest::qWait(20); });
    }

    bool send(const QByteArray &bytes)
    {
        if (m_socket.write(bytes) != bytes.size())
            return false;
        m_socket.flush();
        return true;
    }

    // The next complete answer frame; false when none came in time.
    bool takeAnswer(NrpAnswer *answer, int timeoutMs = 10000)
    {
        // No answer is itself an answer to some requests: the caller reports it.
        if (!receiveUntil(
                    "an answer frame", [this] { return frameLength() > 0; }, timeoutMs,
                    WaitFor::Report::Quiet))
            return false;
        const int length = frameLength();
        const QByteArray frame = m_buffer.left(length);
        m_buffer.remove(0, length);
        const quint16 header = qFromLittleEndian<quint16>(frame.constData());
        answer->group = (header >> 8) & 0x7F;
        answer->command = header & 0xFF;
        answer->ack = qFromLittleEndian<quint16>(frame.constData() + 2);
        answer->status = qFromLittleEndian<quint16>(frame.constData() + 4);
        answer->payload = frame.mid(8);
        answer->raw = frame;
        return true;
    }

    NrpAnswer call(int group, int command, const QByteArray &payload = QByteArray(),
                   int timeoutMs = 10000)
    {
        NrpAnswer answer;
        if (send(request(group, command, payload)))
            takeAnswer(&answer, timeoutMs);
        return answer;
    }

    // All bytes received so far (for byte-level comparisons), consumed.
    QByteArray takeBytes(int count, int timeoutMs = 10000)
    {
        (void)receiveUntil(
                "the bytes asked for", [this, count] { return m_buffer.size() >= count; },
                timeoutMs, WaitFor::Report::Quiet);
        const QByteArray bytes = m_buffer.left(count);
        m_buffer.remove(0, bytes.size());
        return bytes;
    }

    // Asks STATE until the status word shows the state code; the answers
    // keep the link alive meanwhile.
    bool waitStateCode(int code, int timeoutMs = 20000)
    {
        return receiveUntil(
                QByteArray("state code " + QByteArray::number(code)).constData(),
                [this, code] { return stateCode(call(1, 6).status) == code; }, timeoutMs);
    }

    // Waits for the export that INIT_EXPORT or INIT_FILE_EXPORT started and
    // fetches it whole (GET_EXPORTSTATE, GET_EXPORT_FILESIZE, SEND_EXPORT);
    // a null array when it failed or never became ready.
    QByteArray fetchExport(int timeoutMs = 20000)
    {
        const QByteArray running = le16(1);
        if (!receiveUntil(
                    "the export no longer running",
                    [this, &running] { return call(2, 0).payload != running; }, timeoutMs))
            return QByteArray();
        if (call(2, 0).payload != le16(2))
            return QByteArray();
        const NrpAnswer size = call(2, 2);
        if (size.ack != 0 || size.payload.size() != 4)
            return QByteArray();
        const quint32 total = qFromLittleEndian<quint32>(size.payload.constData());
        QByteArray bytes;
        while (quint32(bytes.size()) < total) {
            const NrpAnswer chunk = call(2, 3);
            if (chunk.ack != 0 || chunk.payload.isEmpty())
                return QByteArray();
            bytes += chunk.payload;
        }
        return bytes;
    }

    bool waitClosed(int timeoutMs = 10000)
    {
        return receiveUntil(
                "the connection closed",
                [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                timeoutMs);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket &socket() { return m_socket; }
    int pendingBytes() const { return m_buffer.size(); }

    // Keeps the socket and the caller's events flowing while it waits for the
    // condition; one that runs out names the line that asked for it.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs,
                 const char *file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return receiveUntil(WaitFor::writtenAt(file, line).constData(), condition, timeoutMs);
    }

    // Lets the time pass with the socket and the caller's events flowing:
    // for what must not follow meanwhile.
    void receiveFor(int ms)
    {
        WaitFor::pass(ms, [this] {
            pump();
            receiveStep();
        });
    }

private:
    void pump() { m_buffer += m_socket.readAll(); }
    // The bounded wait with the socket read between the looks (a thread
    // without an event loop of its own receives too).
    bool receiveUntil(const char *what, const std::function<bool()> &condition, int timeoutMs,
                      WaitFor::Report report = WaitFor::Report::OnTimeout)
    {
        return WaitFor::until(
                what,
                [this, &condition] {
                    pump();
                    return condition();
                },
                timeoutMs, [this] { receiveStep(); }, report);
    }
    void receiveStep()
    {
        m_socket.waitForReadyRead(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Length of the first complete answer frame in the buffer, or 0.
    int frameLength() const
    {
        if (m_buffer.size() < 8)
            return 0;
        const int length = 8 + qFromLittleEndian<quint16>(m_buffer.constData() + 6);
        return m_buffer.size() >= length ? length : 0;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Stands in for the device's action handler: records the actions and updates
// it is given and, when asked to, turns the test actions into the events the
// device's handler would send.
class RecordingActionHandler : public ActionHandlerSignals
{
    Q_OBJECT

public:
    QStringList actions;
    QList<QPair<QString, int>> updates; // (file, type)
    QStringList updateVersions;
    // Called with the event a test action stands for ("StartMode" -> StartTest ...).
    std::function<void(const QString &action)> onAction;
    // Called with every package handed on, as the device's handler takes it.
    std::function<void(const updatePackage &package)> onUpdate;

    // The server's requests arrive as the device's handler takes them.
    RecordingActionHandler()
    {
        connect(this, &ActionHandlerSignals::actionRequested, this,
                &RecordingActionHandler::handleAction);
        connect(this, &ActionHandlerSignals::updateRequested, this,
                &RecordingActionHandler::performUpdate);
    }

public slots:
    void handleAction(const QString &menu, const QString &action)
    {
        actions << menu + action;
        if (onAction)
            onAction(action);
    }
    void performUpdate(const updatePackage &package)
    {
        updates << qMakePair(package.file, package.type);
        updateVersions << package.newVersion;
        if (onUpdate)
            onUpdate(package);
    }
};

// Stand-ins of the programs the server runs when a link is lost ("ifconfig",
// "reboot"): each appends its command line to "/programs.log" below the
// device root.
struct NrpProgramStandIns
{
    static void install(const TestDeviceRoot &root)
    {
        const QByteArray recorder = "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> "
                                    "\"$DEVICE_ROOT/programs.log\"\n";
        root.writeScript(QStringLiteral("/sbin/ifconfig"), recorder);
        root.writeScript(QStringLiteral("/sbin/reboot"), recorder);
    }
    static QString programs(const TestDeviceRoot &root)
    {
        return QString::fromLocal8Bit(root.readFile(QStringLiteral("/programs.log")));
    }
};
