/*
 * Turns clicks, stored masks and mode changes into one bit mask of selected phases, and works out
 * which phases that makes active. Changes run inside an Operation, which nests on the recursive
 * mutex and holds back signals and outside calls until the outermost one ends. setPhases and
 * selectPhases finish in commit, which publishes the active phases; a click alters the selection
 * alone and waits for setSelectedPhases or frameHided to commit it. m_saved holds the copy to
 * compare with or go back to, and -1 means there is none.
 */
#include "PhaseSelect.h"

#include "DataModelBase.h"
#include "GlobalInstances.h"
#include "ICoreGUI.h"
#include "PhaseState.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace {

constexpr int kSingles = IPhaseSelect::ASYMMETRIC;
constexpr int kPairs = IPhaseSelect::SYMMETRIC;
constexpr int kLowBits = 0x1FF; // the nine rows of the phase dialog

// The bit of a dialog row; none for a row that has no bit.
int rowBit(int row)
{
    // A negative shift count is undefined and 1 << 31 does not fit a positive int, so rows outside
    // 0 to 30 give 0, which phaseSelected treats as a row without a phase.
    return (row >= 0 && row < 31) ? (1 << row) : 0;
}

} // namespace

class PhaseSelect::Operation
{
public:
    explicit Operation(PhaseSelect &select)
        : m_select(select)
    {
        m_select.m_mutex.lock();
        ++m_select.m_operationDepth;
    }
    // A nested operation leaves its announcements in the queue, because the depth has not yet come
    // down to 0. The outermost one takes the whole queue while still locked and runs it after
    // unlocking. An effect that calls back into the selection therefore starts a new outermost
    // operation with an empty queue.
    ~Operation()
    {
        std::vector<std::function<void()>> effects;
        if (--m_select.m_operationDepth == 0)
            effects.swap(m_select.m_queued);
        m_select.m_mutex.unlock();
        for (const std::function<void()> &effect : effects)
            effect();
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    PhaseSelect &m_select;
};

PhaseSelect::PhaseSelect()
    : IPhaseSelect(nullptr)
{ }

void PhaseSelect::announce(std::function<void()> effect)
{
    m_queued.push_back(std::move(effect));
}

PhaseSelect::~PhaseSelect() = default;

bool PhaseSelect::isCoilMode() const
{
    return m_mode == CoilAlways || m_mode == Coil;
}

bool PhaseSelect::isAsymmetricSelectable() const
{
    QMutexLocker locker(&m_mutex);
    // The whole group has to be selectable; a part of it counts as not selectable.
    return (m_selectable & kSingles) == kSingles;
}

void PhaseSelect::setAsymmetricSelectable(bool selectable)
{
    Operation operation(*this);
    if (isAsymmetricSelectable() != selectable)
        setSelectable(kSingles, selectable);
}

bool PhaseSelect::isExternalSelectable() const
{
    QMutexLocker locker(&m_mutex);
    return (m_selectable & EXTERNAL) != 0;
}

void PhaseSelect::setExternalSelectable(bool selectable)
{
    Operation operation(*this);
    if (isExternalSelectable() != selectable)
        setSelectable(EXTERNAL, selectable);
}

bool PhaseSelect::isSymmetricSelectable() const
{
    QMutexLocker locker(&m_mutex);
    return (m_selectable & kPairs) == kPairs;
}

void PhaseSelect::setSymmetricSelectable(bool selectable)
{
    Operation operation(*this);
    if (isSymmetricSelectable() != selectable)
        setSelectable(kPairs, selectable);
}

// Adds or removes a group of selectable phases, then tells the GUI the new mask. The mask is
// captured by value, so the screen gets the state of this change even if another thread alters it
// before delivery.
void PhaseSelect::setSelectable(int mask, bool on)
{
    const int bits = mask & ValidPhases;
    if (bits == 0)
        return;
    if (on) {
        m_selectable |= bits;
    } else {
        // Runs while the bits are still selectable: selectPhases with false empties the nine low
        // bits and commits, so the active phases follow. The coil modes keep their selection, as
        // selectPhases does not filter by m_selectable there either.
        if (!isCoilMode())
            selectPhases(bits, false);
        m_selectable &= ~bits & ValidPhases;
    }
    announce([selectable = m_selectable] {
        if (auto *gui = dynamic_cast<IPhaseSelectGUI *>(getCoreGUI()))
            gui->setSelectablePhases(selectable);
    });
}

IPhaseSelect::Modes PhaseSelect::getMode() const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<Modes>(m_mode);
}

bool PhaseSelect::setMode(Modes mode)
{
    Operation operation(*this);
    if (mode == m_mode)
        return true;
    const Modes old = static_cast<Modes>(m_mode);
    // Set before the selection is adapted, because selectPhases and commit ask isCoilMode and must
    // see the new mode. Listeners also get modeChanged ahead of the updatePhases that follows from
    // it.
    m_mode = mode;
    announce([this, mode, old] { emit modeChanged(mode, old); });

    // Each branch cuts the selection down to what the new mode can hold. Single phases win over
    // pairs here, and without singles the first selected pair stays. Multiple and the coil modes
    // take the selection over unchanged.
    if (mode == SingleOrPair) {
        const int singles = m_selected & kSingles;
        if (singles) {
            selectPhases(singles, true);
        } else {
            for (int pair : {L1L2, L2L3, L3L1}) {
                if (m_selected & pair) {
                    selectPhases(pair, true);
                    break;
                }
            }
        }
    } else if (mode == Off) {
        selectPhases(ValidPhases, false);
    } else if (mode == Single) {
        // The first selected bit in this order survives: L2 and L3 together become L2. With none
        // of them selected nothing is committed.
        for (int bit : {L1, L2, L3, L1L2, L2L3, L3L1}) {
            if (m_selected & bit) {
                selectPhases(bit, true);
                break;
            }
        }
    }
    return true;
}

bool PhaseSelect::isSelectionEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_selectionEnabled;
}

void PhaseSelect::setSelectionEnabled(bool enabled)
{
    Operation operation(*this);
    m_selectionEnabled = enabled;
    announce([this] { emit updateStateTexts(); });
}

void PhaseSelect::setPhases(int mask)
{
    Operation operation(*this);
    // -1 stands for "no mask" and leaves the selection alone; masked like any other value it would
    // select everything.
    if (mask == -1)
        return;
    // In the coil modes the mask replaces the single phases only and the chosen coils stay.
    if (isCoilMode())
        m_selected = (mask & kSingles) | (m_selected & ALLCOILS);
    else
        m_selected = mask & ValidPhases; // a stored mask is taken whole
    announce([this, phases = static_cast<Phases>(m_selected)] { emit updatePhases(phases); });
    commit(false);
}

// Replaces the nine low bits instead of adding to them: with L1 selected, selecting L2 leaves L2
// alone. With on false the nine bits are emptied, whichever of them the mask names.
void PhaseSelect::selectPhases(int mask, bool on)
{
    Operation operation(*this);
    if (mask == -1)
        return;
    const int bits = mask & (isCoilMode() ? ValidPhases : ValidPhasesWithCoil3);
    if (bits == 0)
        return;
    m_selected = (m_selected & ~kLowBits) | (on ? bits : 0);
    // Phases that are not selectable drop out here, while EXTERNAL passes without being
    // selectable. setPhases has no such filter.
    if (!isCoilMode())
        m_selected &= m_selectable | EXTERNAL;
    announce([this, phases = static_cast<Phases>(m_selected)] { emit updatePhases(phases); });
    commit(false);
}

// L1L2 gives L1 and L2; L1L2 with L2L3 gives all three. In the coil modes only the single phases
// count.
int PhaseSelect::activePhasesOf(int selection, bool coilMode)
{
    int active = selection & kSingles;
    if (!coilMode) {
        if (selection & L1L2)
            active |= L1 | L2;
        if (selection & L2L3)
            active |= L2 | L3;
        if (selection & L3L1)
            active |= L3 | L1;
    }
    return active;
}

void PhaseSelect::publishActivePhases(int active)
{
    // The data model is looked up on delivery, outside the lock, so one that is gone by then is
    // simply skipped.
    announce([active] {
        if (!hasDataModel())
            return;
        DataModelBase *model = getDataModel();
        if (PhaseState *state = model ? model->getPhaseState() : nullptr)
            state->setProperty("activePhases", QVariant::fromValue(static_cast<Phases>(active)));
    });
}

// Ends an edit. With restoreAllowed, a selection disabled in the meantime goes back to the saved
// copy, except in CoilAlways, where coils may be clicked while disabled. An unchanged or restored
// selection equals m_saved and is not published; without a saved copy, m_saved is -1 and differs
// from an ordinary mask, so it is published.
void PhaseSelect::commit(bool restoreAllowed)
{
    if (restoreAllowed && !m_selectionEnabled && m_mode != CoilAlways && m_saved != -1) {
        m_selected = m_saved;
        announce([this, phases = static_cast<Phases>(m_saved)] { emit updatePhases(phases); });
    }
    announce([this] { emit updateStateTexts(); });
    if (m_selected != m_saved)
        publishActivePhases(activePhasesOf(m_selected, isCoilMode()));
    // The copy serves one commit. A second commit without a new save can restore nothing.
    m_saved = -1;
}

void PhaseSelect::initPhases(int mask)
{
    Operation operation(*this);
    m_selected = mask;
    m_saved = mask;
    // A coil choice that isCoilSelectable turns down falls back to COILSUM. m_saved keeps the mask
    // as given, so the next commit sees a difference and publishes.
    if (isCoilMode() && !isCoilSelectable(mask & kSingles, (mask & ALLCOILS) >> 6))
        m_selected = (m_selected & kSingles) | COILSUM;
    publishActivePhases(activePhasesOf(mask, isCoilMode()));
    announce([this, phases = static_cast<Phases>(m_selected)] { emit updatePhases(phases); });
}

bool PhaseSelect::isSelected(int mask) const
{
    QMutexLocker locker(&m_mutex);
    if (mask == -1)
        return false;
    // Every bit of the mask must be selected, so an empty mask answers true.
    return (m_selected & mask) == mask;
}

IPhaseSelect::Phases PhaseSelect::getPhases(bool selected) const
{
    QMutexLocker locker(&m_mutex);
    // With selected false the answer is the valid phases that are not selected.
    return static_cast<Phases>(selected ? m_selected : (ValidPhases & ~m_selected));
}

QString PhaseSelect::toString(int mask) const
{
    // The lock covers just the reading of the mode, which decides between coil and pair names; the
    // mask is the caller's own.
    const bool coil = [this] {
        QMutexLocker locker(&m_mutex);
        return isCoilMode();
    }();
    // EXTERNAL hides whatever else the mask contains.
    if (mask & EXTERNAL)
        return QStringLiteral("EXTERNAL");
    QString text;
    if (mask & L1)
        text += QStringLiteral("L1 ");
    if (mask & L2)
        text += QStringLiteral("L2 ");
    if (mask & L3)
        text += QStringLiteral("L3 ");
    if (coil) {
        if (mask & COIL1)
            text += QStringLiteral("COIL1 ");
        if (mask & COIL2)
            text += QStringLiteral("COIL2 ");
        if (mask & COIL3)
            text += QStringLiteral("COIL3 ");
    } else {
        if (mask & L1L2)
            text += QStringLiteral("L1L2 ");
        if (mask & L2L3)
            text += QStringLiteral("L2L3 ");
        if (mask & L3L1)
            text += QStringLiteral("L3L1 ");
    }
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

IPhaseSelect::Phases PhaseSelect::fromString(const QString &text) const
{
    const bool coil = [this] {
        QMutexLocker locker(&m_mutex);
        return isCoilMode();
    }();
    // Splits at anything but letters, digits and underscores, so "L1, L2" reads like "L1 L2".
    // Unknown words, and coil or pair words that do not fit the current mode, add nothing; an
    // empty text gives 0.
    static const QRegularExpression separators(QStringLiteral("\\W+"));
    int phases = 0;
    const QStringList words = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word == QLatin1String("L1"))
            phases |= L1;
        else if (word == QLatin1String("L2"))
            phases |= L2;
        else if (word == QLatin1String("L3"))
            phases |= L3;
        else if (word == QLatin1String("ASYMMETRIC"))
            phases |= ASYMMETRIC;
        else if (word == QLatin1String("EXTERNAL"))
            phases |= EXTERNAL;
        else if (coil && word == QLatin1String("COIL1"))
            phases |= COIL1;
        else if (coil && word == QLatin1String("COIL2"))
            phases |= COIL2;
        else if (coil && word == QLatin1String("COIL3"))
            phases |= COIL3;
        else if (coil && word == QLatin1String("COILSUM"))
            phases |= COILSUM;
        else if (coil && word == QLatin1String("ALLCOILS"))
            phases |= ALLCOILS;
        else if (!coil && word == QLatin1String("L1L2"))
            phases |= L1L2;
        else if (!coil && word == QLatin1String("L2L3"))
            phases |= L2L3;
        else if (!coil && word == QLatin1String("L3L1"))
            phases |= L3L1;
        else if (!coil && word == QLatin1String("SYMMETRIC"))
            phases |= SYMMETRIC;
    }
    return static_cast<Phases>(phases);
}

bool PhaseSelect::isCoilSelectable(int singlePhases, int coil) const
{
    Q_UNUSED(singlePhases)
    Q_UNUSED(coil)
    return false;
}

int PhaseSelect::getLastIndex() const
{
    QMutexLocker locker(&m_mutex);
    // Falls back to row 0 once the last clicked row is no longer selectable.
    return (m_selectable & rowBit(m_lastIndex)) ? m_lastIndex : 0;
}

// Rows 0 to 2 toggle a single phase and keep the coils; the higher rows replace the coil and keep
// the singles. Rows 5 to 8 ask for coil 0 to 3 first, and a refusal returns false, which makes the
// click count as not handled.
bool PhaseSelect::clickCoil(int row, int bit)
{
    if (row >= 0 && row <= 2) {
        m_selected ^= bit;
        return true;
    }
    const int singles = m_selected & kSingles;
    if (row == 3 || row == 4) {
        m_selected = singles | (bit & ALLCOILS);
        return true;
    }
    if (row >= 5 && row <= 8 && isCoilSelectable(singles, row - 5)) {
        m_selected = singles | (bit & ALLCOILS);
        return true;
    }
    return false;
}

void PhaseSelect::phaseSelected(int row)
{
    Operation operation(*this);
    const int bit = rowBit(row);
    bool handled = false;

    if (!m_selectionEnabled) {
        // With the selection disabled, only the coil rows of CoilAlways still react; the single
        // phases stay locked.
        if (m_mode != CoilAlways || row < 3 || row > 8)
            return;
        handled = clickCoil(row, bit);
    } else {
        switch (m_mode) {
        case Single:
            // A second click on the selected row clears it, as does a row without a valid phase.
            if (!(bit & ValidPhases) || (m_selected & bit))
                m_selected = 0;
            else
                m_selected = bit;
            handled = true;
            break;
        case Multiple:
            if (bit & ValidPhases) {
                m_selected ^= bit;
                handled = true;
            }
            break;
        case SingleOrPair:
            // Singles and EXTERNAL add up, while a pair stands alone: L1 then L2 gives both, a
            // click on L1L2 leaves just the pair, and L3 after that leaves just L3.
            if (m_selected & bit) {
                m_selected &= ~bit;
                handled = true;
            } else if (bit & kPairs) {
                m_selected = bit;
                handled = true;
            } else if (bit & (kSingles | EXTERNAL)) {
                m_selected = (m_selected | bit) & ~kPairs;
                handled = true;
            }
            break;
        case CoilAlways:
        case Coil:
            handled = clickCoil(row, bit);
            break;
        case Off:
            m_selected = 0;
            handled = true;
            break;
        default:
            break;
        }
    }

    // An ignored click changes neither the last index nor the display.
    if (!handled)
        return;
    m_lastIndex = row;
    announce([this, phases = static_cast<Phases>(m_selected)] { emit updatePhases(phases); });
}

void PhaseSelect::saveSelectedPhases()
{
    Operation operation(*this);
    // The state that a later commit compares with, and returns to if the selection is disabled by
    // then.
    m_saved = m_selected;
    announce([this] { emit updateStateTexts(); });
}

void PhaseSelect::frameShown()
{
    Operation operation(*this);
    saveSelectedPhases();
    announce([this] { emit updateStateTexts(); });
}

void PhaseSelect::setSelectedPhases()
{
    Operation operation(*this);
    commit(true);
}

void PhaseSelect::frameHided()
{
    Operation operation(*this);
    // Closing the frame commits like setSelectedPhases, so clicks still pending take effect here.
    commit(true);
    announce([this] { emit updateStateTexts(); });
}
