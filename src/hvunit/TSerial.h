#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

// The one serial line to the HV unit ("/dev/ttyS2", resolved under the device
// root): 115200 baud, 8N1, raw. It knows nothing of commands: it sends a request
// frame byte by byte and checks that every byte comes back as an echo, reads one
// reply frame delimited by "<" and ".", sends a file raw, and closes and re-opens
// the port after a communication error.
//
// Results are plain codes: n >= 0 characters sent or received, or one of the
// negative codes below. Called by the HV-unit link from several threads; the
// frame mutex keeps frames of different callers apart on the line.
class TSerial
{
public:
    enum Result {
        NoEcho = -10,       // no echo, or no complete reply, within the time limit
        BadEcho = -20,      // wrong echo, failed write, select failure, incomplete frame
        BufferFull = -30,   // the reply did not fit into the caller's buffer
        BadArguments = -40, // null buffer or length not above 0
        GaveWay = -50       // broke off a wait so that a stop can have the line (setGiveWay)
    };

    static constexpr const char *DevicePathName = "/dev/ttyS2";
    static constexpr int EchoTimeoutMs = 10;
    static constexpr int ReplyTimeoutMs = 1000;
    static constexpr int ReopenPauseMs = 60;

    // The line's time windows. The device uses the defaults; a slow host
    // (a loaded test machine) may need longer ones.
    struct Timing
    {
        int echoTimeoutMs = EchoTimeoutMs;   // per echoed byte
        int replyTimeoutMs = ReplyTimeoutMs; // per reply frame
        int reopenPauseMs = ReopenPauseMs;   // before a re-open after an error
    };

    TSerial();
    ~TSerial();

    TSerial(const TSerial &) = delete;
    TSerial &operator=(const TSerial &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Sends length bytes with an echo check per byte. Failed attempts are
    // repeated from the first byte, after a re-open, while less than budgetMs
    // have passed (0: one attempt). The length on success, else the code of the
    // last attempt; GaveWay when a stop asked for the line before the frame
    // went out whole (it is broken off between two bytes) or before a
    // further attempt.
    int SendString(const char *data, int length, int budgetMs);
    // How many whole copies of the last frame SendString wrote (0 when none
    // went out whole): a copy whose last echo failed may still have reached
    // the far end, which then answers every copy it heard.
    int lastFrameCopies() const { return m_lastFrameCopies; }

    // Reads one reply frame: the characters between "<" and "." (both
    // excluded, no NUL written). At most size - 1 characters can be returned.
    // GaveWay when a stop asked for the line before the reply began: the
    // reply may still come, late.
    int ReceiveString(char *buffer, int size);

    // Reads and throws away what arrives until a whole reply frame has gone
    // by or maxMs have passed: a reply that came too late for its request
    // must not be taken as the next request's answer. Returns the number of
    // bytes thrown away. gaveWay (when given) tells whether the wait was
    // broken off for a stop before a reply began: the late reply may still
    // come.
    int DiscardLateReply(int maxMs, bool *gaveWay = nullptr);

    // Asked while the line waits (for a reply, a late reply, the pause of a
    // re-open, the next attempt of a frame): true when a stop waits for the
    // line. The wait then ends early, never in the middle of a frame going
    // out or coming in. Set once, before the line is used.
    void setGiveWay(std::function<bool()> asked) { m_giveWay = std::move(asked); }

    // Sends the file raw (no echo check); true when exactly expectedSize bytes
    // went out and the transmitter drained. Lets the calling thread's events
    // (not user input, not socket notifiers) run every 100 bytes: callers
    // must expect re-entrance.
    bool SendFile(const QString &path, qint64 expectedSize);
    // The same from an open source. Exactly expectedSize bytes go out whatever
    // the source holds (a short or failing source is filled up with 0xFF);
    // true only when the source gave exactly that many.
    bool SendFile(QIODevice *source, qint64 expectedSize);

    // Tells the line whether the link already knows that the HV unit does not
    // answer, so that the per-frame diagnostic line is not repeated.
    void setComErrorKnown(bool known) { m_comErrorKnown = known; }

    void setTiming(const Timing &timing);
    Timing timing() const;

    // Ends a running SendFile at its next event pass (its owner is going
    // away); later transfers are refused.
    void abortTransfers() { m_aborted = true; }

private:
    bool OpenPort();
    int ClosePort();
    void ReopenPort();
    bool giveWayAsked() const { return m_giveWay && m_giveWay(); }
    bool WriteByte(char c);
    int ReadEcho(char expected);

    // Guards the whole of SendString, ReceiveString and SendFile, so frames of
    // different callers never interleave. Taken before m_byteMutex.
    QMutex m_frameMutex;
    // Guards each WriteByte and ReadEcho (always inside m_frameMutex).
    QMutex m_byteMutex;
    int m_fd = -1;
    bool m_bOpen = false;
    // A failed re-open is logged once until the port opens again.
    bool m_reopenFailureLogged = false;
    std::atomic<bool> m_comErrorKnown {false};
    std::atomic<bool> m_aborted {false};
    std::atomic<int> m_echoTimeoutMs {EchoTimeoutMs};
    std::atomic<int> m_replyTimeoutMs {ReplyTimeoutMs};
    std::atomic<int> m_reopenPauseMs {ReopenPauseMs};
    std::atomic<int> m_lastFrameCopies {0};
    std::function<bool()> m_giveWay; // set before use, then only read
};
