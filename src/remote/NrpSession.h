#pragma once

#include "NrpFrameCodec.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QMutex;
class QObject;
class QTcpSocket;
class QTimer;

// The one client link of the remote server: its socket, the frame codec
// over it, the communication timer that ends a silent link, and what
// belongs to the link alone (control held by the client, the key
// handshake's challenge and wrong keys).
//
// Lives in the server's thread. Decoding, serving and answering run inside
// receive(): one request is answered before the next one is decoded. What a
// request means is the server's business (Hooks::dispatch).
class NrpSession
{
public:
    struct Hooks
    {
        // Serves one request: fills the answer, returns the acknowledge code.
        std::function<quint16(int group, int command, const QByteArray &request,
                              QByteArray &answer)>
                dispatch;
        // The status word of the answer, read after dispatch.
        std::function<quint16()> statusWord;
        // After every answer handed to the codec.
        std::function<void(int group, int command, int ack)> answered;
        // The client ran out of keys: the server closes the link from its
        // event loop.
        std::function<void()> keysExhausted;
    };

    static constexpr int kMaxWrongKeys = 3;

    // control: the server's flag "the client in the slot holds control",
    // shared by every link (only the link in the slot can hold it).
    NrpSession(Hooks hooks, bool logFrames, std::atomic<bool> &control);
    ~NrpSession();
    NrpSession(const NrpSession &) = delete;
    NrpSession &operator=(const NrpSession &) = delete;

    // In the server's thread: the communication timer (a child of `owner`,
    // `timeout` runs on its expiry) and the lock that guards the socket
    // pointer and the codec (owned by the server, which also guards its TCP
    // server with it).
    void initialize(QObject *owner, QMutex *mutex, int comTimeoutMs,
                    const std::function<void()> &timeout);

    // Takes a connected socket as the link; the caller holds the lock.
    // False (nothing taken) when the codec cannot be set up.
    bool open(QTcpSocket *socket, int comTimeoutMs);
    // Reads what the socket holds and serves every complete request in it.
    void receive();
    // Ends the link; the caller holds the lock. Returns the socket (null when
    // it is gone already); *wasOpen tells whether there was a link at all.
    QTcpSocket *detach(bool *wasOpen);
    // After detach(): forgets the peer and the key handshake.
    void forget();
    // No timer restarts from now on (the server is being brought to rest).
    void stop();

    bool hasSocket() const { return !m_socket.isNull(); }
    QTcpSocket *socket() const;
    // The client has closed its end, with nothing left to read.
    bool clientHasHungUp() const;
    QString peer() const { return m_peer; }
    QString peerHost() const { return m_peerHost; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    // How long the link has been open; 0 without a link.
    qint64 linkAgeMs() const;

    // Control of the device, held by the client in the server's slot.
    bool controlled() const { return m_controlled.load(); }
    void setControlled(bool value) { m_controlled.store(value); }
    const std::atomic<bool> &controlFlag() const { return m_controlled; }

    // The server's name for this link (its sockets' signals and timers find
    // the link by it, wherever the link has moved).
    quint64 id() const { return m_id; }
    void setId(quint64 id) { m_id = id; }

    // Key handshake: one challenge outstanding at a time, one try each.
    void setChallenge(const QByteArray &challenge) { m_challenge = challenge; }
    QByteArray takeChallenge();
    bool challenged() const { return !m_challenge.isEmpty(); }
    void countWrongKey() { ++m_wrongKeys; }
    // The server closes the link for wrong keys (its address's count).
    void closeForWrongKeys() { m_closeForKeys = true; }
    bool keysExhausted() const { return m_closeForKeys || m_wrongKeys >= kMaxWrongKeys; }
    // The client proved the key on this link.
    void setProven() { m_proven = true; }
    bool proven() const { return m_proven; }
    // The client read what a client without control may read: on a keyed
    // device it keeps its link without proving the key.
    void setReader() { m_reader = true; }
    bool reader() const { return m_reader; }

    QTimer *comTimer() const { return m_comTimer; }

private:
    static int appCommand(NrpFrameCodec *codec, int group, std::uint16_t command,
                          const std::uint8_t *payload, std::uint16_t length, void *user);
    static int comSend(const std::uint8_t *data, int length, void *user);
    bool nrpInitalization();
    int appCommandExec(int group, int command, const QByteArray &request);
    int sendData(const std::uint8_t *data, int length);

    Hooks m_hooks;
    bool m_logFrames;
    bool m_stopped = false;
    QMutex *m_mutex = nullptr;    // the server's; guards m_socket and m_codec
    QTimer *m_comTimer = nullptr; // child of the server
    QPointer<QTcpSocket> m_socket;
    QString m_peer;
    QString m_peerHost; // address of m_peer without the port
    QHostAddress m_peerAddress;
    QElapsedTimer m_opened;          // started when the link is taken
    std::atomic<bool> &m_controlled; // the server's
    quint64 m_id = 0;
    QByteArray m_challenge; // empty: none outstanding
    int m_wrongKeys = 0;
    bool m_closeForKeys = false;
    bool m_proven = false;
    bool m_reader = false;
    NrpFrameCodec *m_context;         // the codec's memory (large: held on the heap)
    NrpFrameCodec *m_codec = nullptr; // m_context while initialised
};
