#pragma once

#include "HVStateWord.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>

// The HV unit's state as last polled: the raw 32-bit state word and its
// decoded bits. flag[i] holds state-word bit 19 - i, so flag[0] is bit 19 and
// flag[19] is bit 0; bit 16 (flag[3]) is never decoded. Bits 20 to 31 live only
// in stateWord. A plain value: copied whole through queued signals.
struct stHVUnitState
{
    static constexpr int FlagCount = 20;

    bool comError = false;
    quint32 stateWord = 0;
    bool flag[FlagCount] = {};
    // The link's judgement that the unit holds no HV: this word and those
    // before it show none, none of them can be an answer from before a stop
    // or a moment's drop of the HV bit, and no stop is owed or unconfirmed.
    // Set only by the link (or what stands in for the unit); whatever
    // decides on HV off reads this and never the bits alone.
    bool hvOffConfirmed = false;
    // Where the word stands in the link's order of reading: a number taken
    // with the line held when its reply was taken (or when the exchange that
    // found the line dead failed), so a higher number was read later. A
    // record with a lower number than the one published is older than it and
    // is dropped. 0: not numbered (not from the link), never dropped.
    quint64 readOrder = 0;
    // How many load detections ("l") the link had sent when it asked for
    // this word: a word ends a load detection only when asked for after it.
    quint64 loadDetectionsAsked = 0;

    // The decoded flag of state-word bit n (0..19); false for any other n.
    bool bit(int n) const { return n >= 0 && n < FlagCount ? flag[FlagCount - 1 - n] : false; }
    HVStateWord word() const { return HVStateWord(stateWord); }
    // Older in the link's order of reading than the other record.
    bool readBefore(const stHVUnitState &other) const
    {
        return readOrder != 0 && readOrder < other.readOrder;
    }

    // A record decoded from a good state-word reply (comError false).
    static stHVUnitState fromStateWord(quint32 word);

    // True when the two records differ in what counts as a change of the HV
    // unit's state: comError, the link's HV-off confirmation and the bits 18,
    // 17 and 15..0. The raw word, bit 19 and the never-decoded bit 16 take no
    // part.
    static bool differsInRelevantBits(const stHVUnitState &a, const stHVUnitState &b);
};

Q_DECLARE_METATYPE(stHVUnitState)

// Last known state of the HV unit, written by the HV-unit link's poll and read
// by the data model, the test sequence and the screens from their own threads.
// No Qt parent: it is embedded in the data model and stays in the thread that
// created it; HVStateChanged is emitted in the writer's thread and reaches
// receivers elsewhere queued.
class HVUnitState : public QObject
{
    Q_OBJECT

public:
    explicit HVUnitState(QObject *parent = nullptr);

    // Stores, logs and announces the state when it differs from the current
    // one in a relevant bit (see stHVUnitState::differsInRelevantBits). One
    // that does not is not stored: the current word stays, bits 16 and 19 to
    // 31 included; only its place in the order of reading is taken. A state
    // read before the current one (stHVUnitState::readBefore) is dropped.
    void setHVUnitState(const stHVUnitState &state);
    stHVUnitState getHVUnitState() const;

    stHVUnitState getLatchedHVUnitState() const;
    void latchHVUnitState();
    void clearLatchedHVUnitState();

    void setHVUnitStateOk(bool ok);
    bool isHVUnitStateOk() const;

signals:
    void HVStateChanged(stHVUnitState oldState, stHVUnitState newState);

private:
    // Guards m_current, m_stateOk and m_latched. Never held while emitting, so a
    // directly connected receiver may call the getters.
    mutable QMutex m_mutex;
    stHVUnitState m_current;
    bool m_stateOk = true;
    stHVUnitState m_latched;
};
