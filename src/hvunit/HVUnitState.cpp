#include "HVUnitState.h"

#include "HVUnitMetaTypes.h"
#include "Logging.h"
#include "LoggingData.h"

#include <algorithm>

stHVUnitState stHVUnitState::fromStateWord(quint32 word)
{
    stHVUnitState state;
    state.stateWord = word;
    for (int i = 0; i < FlagCount; ++i) {
        const int bitNo = FlagCount - 1 - i;
        if (bitNo != 16)
            state.flag[i] = (word >> bitNo) & 1u;
    }
    return state;
}

bool stHVUnitState::differsInRelevantBits(const stHVUnitState &a, const stHVUnitState &b)
{
    // A confirmation that comes (or goes) with an unchanged word is news:
    // the device leaves its HV-unit error on it.
    if (a.comError != b.comError || a.hvOffConfirmed != b.hvOffConfirmed)
        return true;
    for (int i = 1; i < FlagCount; ++i) {
        if (i == 3)
            continue;
        if (a.flag[i] != b.flag[i])
            return true;
    }
    return false;
}

HVUnitState::HVUnitState(QObject *parent)
    : QObject(parent)
{
    registerHVUnitMetaTypes();
}

void HVUnitState::setHVUnitState(const stHVUnitState &state)
{
    stHVUnitState old;
    {
        QMutexLocker lock(&m_mutex);
        old = m_current;
        // Read before the state stored: the unit has shown something newer.
        if (state.readBefore(old)) {
            logRecord(LL_Debug, "DBG",
                      QStringLiteral("HV Unit Stateword 0x%1 dropped: read before 0x%2")
                              .arg(QString::number(state.stateWord, 16),
                                   QString::number(old.stateWord, 16)),
                      -1, "HVUnitState", "setHVUnitState");
            return;
        }
        // A word that differs only in bits that make no change (16 and 19 to
        // 31; the rise of bit 19 is taken from the word as polled, by the data
        // model) is not stored: the current word stays, and so does what a
        // latch copies from it; nothing is logged or announced. Its place in
        // the order of reading is kept, so that a word read before it,
        // arriving late, is still dropped.
        if (!stHVUnitState::differsInRelevantBits(old, state)) {
            m_current.readOrder = std::max(m_current.readOrder, state.readOrder);
            return;
        }

        // Logged under the lock, so that with more than one writer the lines
        // still follow the order in which the states were stored.
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("HV Unit Stateword changed from 0x%1 to 0x%2")
                          .arg(QString::number(old.stateWord, 16),
                               QString::number(state.stateWord, 16)),
                  -1, "HVUnitState", "setHVUnitState");
        const auto logFlag = [](const char *name, bool before, bool now) {
            if (before != now)
                logRecord(LL_Debug, "DBG",
                          QStringLiteral("HV Unit %1 changed from %2 to %3")
                                  .arg(QLatin1String(name))
                                  .arg(before ? 1 : 0)
                                  .arg(now ? 1 : 0),
                          -1, "HVUnitState", "setHVUnitState");
        };
        logFlag("ComError", old.comError, state.comError);
        logFlag("HV off confirmed", old.hvOffConfirmed, state.hvOffConfirmed);
        m_current = state;
    }
    // Without the lock: a directly connected receiver may call the getters.
    emit HVStateChanged(old, state);
}

stHVUnitState HVUnitState::getHVUnitState() const
{
    QMutexLocker lock(&m_mutex);
    return m_current;
}

stHVUnitState HVUnitState::getLatchedHVUnitState() const
{
    QMutexLocker lock(&m_mutex);
    return m_latched;
}

void HVUnitState::latchHVUnitState()
{
    QMutexLocker lock(&m_mutex);
    m_latched = m_current;
}

void HVUnitState::clearLatchedHVUnitState()
{
    QMutexLocker lock(&m_mutex);
    m_latched = stHVUnitState();
}

void HVUnitState::setHVUnitStateOk(bool ok)
{
    QMutexLocker lock(&m_mutex);
    m_stateOk = ok;
}

bool HVUnitState::isHVUnitStateOk() const
{
    QMutexLocker lock(&m_mutex);
    return m_stateOk;
}
