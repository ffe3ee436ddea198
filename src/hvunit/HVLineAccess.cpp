/*
 * Letting go of the line clears m_held and wakes all waiters, since stops, ticketed requests and a
 * resuming holder share one condition variable and each rechecks its own condition under the
 * mutex.
 */
#include "HVLineAccess.h"

void HVLineAccess::acquire(Kind kind)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (kind == Kind::Stop) {
        ++m_stopsWaiting;
        m_changed.wait(lock, [this] { return !m_held; });
        --m_stopsWaiting;
    } else {
        const std::uint64_t ticket = m_nextTicket++;
        m_changed.wait(lock, [this, ticket] {
            return !m_held && m_stopsWaiting == 0 && m_resuming == 0 && m_serving == ticket;
        });
        // Counted up as the turn starts, not as it ends; the next ticket still waits, because
        // m_held is set before the mutex is let go.
        ++m_serving;
    }
    m_held = true;
    m_sendingStop = kind == Kind::Stop;
}

void HVLineAccess::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

bool HVLineAccess::giveWayToStops()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopsWaiting == 0)
        return false;
    m_held = false;
    // Raised before anyone can take the line: m_serving already names the next ticket, so without
    // it a request could go ahead of this holder.
    ++m_resuming;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_held && m_stopsWaiting == 0; });
    --m_resuming;
    m_held = true;
    m_sendingStop = false;
    return true;
}

bool HVLineAccess::stopWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopsWaiting > 0 && !m_sendingStop;
}

bool HVLineAccess::setSendingStop(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool was = m_sendingStop;
    m_sendingStop = on;
    return was;
}
