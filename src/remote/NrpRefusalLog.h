#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Keeps refusals (connections turned away, wrong control keys) out of the
// service log in bulk: per peer and kind, the first refusal of an interval is
// written at once, the others are counted and written as one row when the
// interval has ended. Whatever a peer does, it adds at most two rows per kind
// and interval; peers beyond MaxPeers share one entry. Not thread-safe: one
// owner thread.
class NrpRefusalLog
{
public:
    static constexpr int MaxPeers = 64;
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;
    using Sink = std::function<void(const QString &row)>;

    // text: the row of one refusal, with %1 for the peer.
    NrpRefusalLog(qint64 intervalMs, Sink sink, Clock clock = Clock());

    // At most rows written at once per interval (0: no limit).
    void setRowLimit(int rows) { m_rowLimit = rows; }

    // Notes one refusal of the peer (an address, without port). True when it
    // was written at once.
    bool note(const QString &peer, const QString &text);
    // Writes the counts of the intervals that have ended (all, when all is
    // set) and forgets them. Returns the milliseconds until the next interval
    // ends, -1 when nothing is pending.
    qint64 flush(bool all = false);

    static QString otherPeers() { return QStringLiteral("(other peers)"); }

private:
    struct Entry
    {
        QString text; // filled with the peer
        qint64 start = 0;
        int suppressed = 0;
    };
    void writeSummary(const Entry &entry) const;
    // Starts a new interval of the row limit when the last one has ended.
    void rollWindow(qint64 now, bool all);

    qint64 m_intervalMs;
    Sink m_sink;
    Clock m_clock;
    QHash<QString, Entry> m_entries; // by peer and text
    int m_rowLimit = 0;
    qint64 m_windowStart = 0;
    int m_windowRows = 0; // written at once since m_windowStart
    int m_leftOut = 0;    // not written at once for the limit
};
