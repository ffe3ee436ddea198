#include "NrpLinkAdmission.h"

bool nrpLinkGivesWay(const NrpSlotInputs &inputs)
{
    if (!inputs.deviceIdle || inputs.holderControls || !nrpMayTakeControl(inputs.newcomer))
        return false;
    if (!nrpMayTakeControl(inputs.holder))
        return true;
    return inputs.holderAgeMs >= inputs.graceMs || inputs.newcomerWaitedMs >= inputs.graceMs;
}

bool NrpSlotWaiter::lapsed(qint64 nowMs, int graceMs) const
{
    return nowMs - m_lastTry > qint64(kLapseGraces) * qMax(graceMs, 1);
}

void NrpSlotWaiter::refused(const QString &peer, qint64 nowMs, int graceMs)
{
    if (m_peer.isEmpty() || (m_peer != peer && lapsed(nowMs, graceMs))) {
        m_peer = peer;
        m_since = nowMs;
    } else if (m_peer == peer && lapsed(nowMs, graceMs)) {
        // Back after giving up: a new wait.
        m_since = nowMs;
    }
    if (m_peer == peer)
        m_lastTry = nowMs;
}

qint64 NrpSlotWaiter::waitedMs(const QString &peer, qint64 nowMs, int graceMs) const
{
    if (m_peer.isEmpty() || m_peer != peer || lapsed(nowMs, graceMs))
        return -1;
    return nowMs - m_since;
}

void NrpSlotWaiter::admitted(const QString &peer)
{
    if (peer == m_peer)
        m_peer.clear();
}
