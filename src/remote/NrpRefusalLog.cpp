#include "NrpRefusalLog.h"

#include <QElapsedTimer>
#include <QSet>

#include <limits>
#include <memory>
#include <utility>

NrpRefusalLog::NrpRefusalLog(qint64 intervalMs, Sink sink, Clock clock)
    : m_intervalMs(intervalMs)
    , m_sink(std::move(sink))
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

bool NrpRefusalLog::note(const QString &peer, const QString &text)
{
    const qint64 now = m_clock();
    QString who = peer;
    QString key = who + QLatin1Char('\n') + text;
    if (!m_entries.contains(key)) {
        QSet<QString> peers;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            peers.insert(it.key().section(QLatin1Char('\n'), 0, 0));
        if (!peers.contains(who) && peers.size() >= MaxPeers) {
            who = otherPeers();
            key = who + QLatin1Char('\n') + text;
        }
    }
    auto it = m_entries.find(key);
    if (it != m_entries.end() && now - it->start < m_intervalMs) {
        ++it->suppressed;
        return false;
    }
    if (it != m_entries.end())
        writeSummary(*it);
    Entry entry;
    entry.text = text.arg(who);
    entry.start = now;
    m_entries.insert(key, entry);
    if (m_sink)
        m_sink(entry.text);
    return true;
}

qint64 NrpRefusalLog::flush(bool all)
{
    const qint64 now = m_clock();
    qint64 next = std::numeric_limits<qint64>::max();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const qint64 end = it->start + m_intervalMs;
        if (all || end <= now) {
            writeSummary(*it);
            it = m_entries.erase(it);
        } else {
            next = qMin(next, end - now);
            ++it;
        }
    }
    return m_entries.isEmpty() ? -1 : next;
}

void NrpRefusalLog::writeSummary(const Entry &entry) const
{
    if (entry.suppressed <= 0 || !m_sink)
        return;
    m_sink(QStringLiteral("%1 (%2 more within %3 s)")
                   .arg(entry.text)
                   .arg(entry.suppressed)
                   .arg((m_intervalMs + 999) / 1000));
}
