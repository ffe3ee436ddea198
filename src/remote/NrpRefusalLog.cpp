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
    rollWindow(now, false);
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
    if (m_rowLimit > 0 && m_windowRows >= m_rowLimit) {
        ++m_leftOut;
        return false;
    }
    if (m_windowRows == 0 && m_leftOut == 0)
        m_windowStart = now;
    ++m_windowRows;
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

void NrpRefusalLog::rollWindow(qint64 now, bool all)
{
    if (!all && now - m_windowStart < m_intervalMs)
        return;
    if (m_leftOut > 0 && m_sink) {
        m_sink(QStringLiteral("%1 further remote events not logged within %2 s")
                       .arg(m_leftOut)
                       .arg((m_intervalMs + 999) / 1000));
    }
    m_leftOut = 0;
    m_windowRows = 0;
    m_windowStart = now;
}

qint64 NrpRefusalLog::flush(bool all)
{
    const qint64 now = m_clock();
    rollWindow(now, all);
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
    if (m_leftOut > 0)
        next = qMin(next, m_windowStart + m_intervalMs - now);
    return m_entries.isEmpty() && m_leftOut == 0 ? -1 : next;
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
