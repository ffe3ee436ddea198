/*
 * Holds a menu's entries in a fixed row of slots and passes their signals on with the slot index
 * added, so that listeners need not know the entries themselves. The index is looked up from the
 * sender at each signal, which lets entries move without being reconnected. An entry placed here
 * belongs to the menu, which disposes of it on removal, replacement or its own destruction.
 * Language changes go the other way, from the menu's signal to each entry.
 */
#include "SegmentArray.h"

namespace {

// Menus are registered by id: every menu of the process gets its own.
long nextMenuId()
{
    static long counter = 0; // GUI thread only
    return ++counter;
}

} // namespace

SegmentArray::SegmentArray(const QString &path, quint16 slotCount, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_id(nextMenuId())
    , m_slots(slotCount)
    , m_slotCount(slotCount)
{
    registerJogDialTypes();
}

SegmentArray::~SegmentArray()
{
    // Deletion is deferred so that an entry whose signal is still being handled can finish first.
    for (SegmentPtr &slot : m_slots) {
        if (slot)
            slot->deleteLater();
    }
}

bool SegmentArray::inRange(SegmentIndex index) const
{
    return index >= 0 && index < m_slotCount;
}

// Returns false for a null entry, a bad index or an occupied slot without overwrite; the menu has
// then not taken the entry over.
bool SegmentArray::setSegment(SegmentIndex index, ISegment *segment, bool overwrite)
{
    if (!segment || !inRange(index))
        return false;
    if (m_slots[index]) {
        if (!overwrite)
            return false;
        if (m_slots[index] == segment)
            return true; // already there: nothing to replace
        // Lowers the count, which the increment below restores: replacing one of 5 entries goes to
        // 4 and back to 5.
        removeSegment(index);
    }
    connectSegment(segment);
    m_slots[index] = segment;
    ++m_count;
    emit segmentChanged(index);
    return true;
}

// Moving an empty slot is allowed and leaves the target empty as well. The count changes only if
// an entry at the target is displaced.
bool SegmentArray::moveSegment(SegmentIndex from, SegmentIndex to, bool overwrite)
{
    if (!inRange(from) || !inRange(to))
        return false;
    if (m_slots[to]) {
        if (!overwrite)
            return false;
        // Without this check the removal below would dispose of the very entry being moved.
        if (from == to)
            return true; // the entry stays where it is
        removeSegment(to);
    }
    m_slots[to] = m_slots[from];
    m_slots[from] = nullptr;
    emit segmentChanged(to);
    emit segmentChanged(from);
    return true;
}

// Empties the slot without emitting segmentChanged, so callers have to refresh the display
// themselves.
void SegmentArray::removeSegment(SegmentIndex index)
{
    if (!inRange(index) || !m_slots[index])
        return;
    ISegment *segment = m_slots[index];
    // The entry lives on until the event loop deletes it, so both directions are cut now: it
    // reports nothing more here and gets no more language changes.
    disconnect(segment, nullptr, this, nullptr);
    disconnect(this, &SegmentArray::languageChanged, segment, nullptr);
    segment->deleteLater();
    m_slots[index] = nullptr;
    --m_count;
}

SegmentIndex SegmentArray::activeSegment() const
{
    return m_activeSegment;
}

SegmentIndex SegmentArray::defaultSegment() const
{
    return m_defaultSegment;
}

QImage SegmentArray::menuImage() const
{
    return m_menuImage;
}

void SegmentArray::setSegmentState(SegmentIndex index, ToggleStates state, bool emitSignals)
{
    if (!inRange(index) || !m_slots[index])
        return;
    if (emitSignals)
        m_slots[index]->setState(state);
    else
        m_slots[index]->setStateWithoutEmitSignal(state);
    // Sent for a silent change too; emitSignals only governs the entry's own signals.
    emit segmentChanged(index);
}

void SegmentArray::setSegmentVisible(SegmentIndex index, bool visible)
{
    if (inRange(index) && m_slots[index])
        m_slots[index]->setVisible(visible);
}

bool SegmentArray::isSegmentVisible(SegmentIndex index) const
{
    return inRange(index) && m_slots[index] && m_slots[index]->isVisible();
}

bool SegmentArray::isFree(SegmentIndex index) const
{
    return inRange(index) && !m_slots[index];
}

int SegmentArray::priority(SegmentIndex index) const
{
    if (!inRange(index) || !m_slots[index])
        return -1;
    return m_slots[index]->priority();
}

int SegmentArray::count() const
{
    return m_count;
}

const SegmentPtr &SegmentArray::segment(SegmentIndex index) const
{
    // The result is a reference, so a bad index needs a lasting null to refer to. For a valid
    // index it refers to the slot itself and turns null when the entry is removed.
    static const SegmentPtr none;
    return inRange(index) ? m_slots[index] : none;
}

long SegmentArray::id() const
{
    return m_id;
}

QString SegmentArray::path() const
{
    return m_path;
}

quint16 SegmentArray::slotCount() const
{
    return m_slotCount;
}

SegmentIndex SegmentArray::indexOf(ISegment *segment) const
{
    if (!segment)
        return -1;
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] == segment)
            return i;
    }
    return -1;
}

// Emits even if the index stays the same. An index outside 0 to 11 is ignored and the old one
// kept.
void SegmentArray::setActiveSegment(SegmentIndex index)
{
    if (index < 0 || index > 11)
        return;
    const SegmentIndex previous = m_activeSegment;
    m_activeSegment = index;
    emit activeSegmentChanged(index, previous);
}

// Unlike the active slot, -1 is accepted here and means no default.
void SegmentArray::setDefaultSegment(SegmentIndex index)
{
    if (index < -1 || index > 11)
        return;
    m_defaultSegment = index;
}

void SegmentArray::setMenuImage(const QImage &image)
{
    m_menuImage = image;
}

void SegmentArray::changedImage(const QImage &image)
{
    // Called directly instead of through a signal, sender() is null, the lookup gives -1 and
    // nothing is passed on. The two slots below work the same way.
    const SegmentIndex index = indexOf(qobject_cast<ISegment *>(sender()));
    if (index != -1)
        emit imageChanged(index, image);
}

void SegmentArray::changedVisibility(bool visible)
{
    const SegmentIndex index = indexOf(qobject_cast<ISegment *>(sender()));
    if (index != -1)
        emit visibilityChanged(index, visible);
}

void SegmentArray::changedText(const QString &text)
{
    const SegmentIndex index = indexOf(qobject_cast<ISegment *>(sender()));
    if (index != -1)
        emit textChanged(index, text);
}

// Unique connections keep an entry that is connected twice from having each signal passed on
// twice.
void SegmentArray::connectSegment(ISegment *segment)
{
    connect(segment, &ISegment::imageChanged, this, &SegmentArray::changedImage,
            Qt::UniqueConnection);
    connect(segment, &ISegment::visibilityChanged, this, &SegmentArray::changedVisibility,
            Qt::UniqueConnection);
    connect(segment, &ISegment::textChanged, this, &SegmentArray::changedText,
            Qt::UniqueConnection);
    connect(this, &SegmentArray::languageChanged, segment, &ISegment::languageChanged,
            Qt::UniqueConnection);
}
