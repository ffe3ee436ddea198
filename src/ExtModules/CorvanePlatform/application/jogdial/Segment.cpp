/*
 * Keeps one entry's text, flags and picture strip, and cuts the active and normal frames out of
 * the strip at offsets that follow the toggle state. Whatever reads the picture goes through
 * readyImage, which first runs a pending make function. Setters report changes by signal, and
 * click turns a push into a toggle, a selection or a menu change.
 */
#include "Segment.h"

#include <QCoreApplication>
#include <QMetaMethod>

Segment::Segment(QObject *parent, int priority)
    : ISegment(parent)
    , m_priority(priority)
{ }

const QImage &Segment::readyImage() const
{
    if (m_makeImage) {
        const std::function<QImage(const QImage &)> make = std::move(m_makeImage);
        // Cleared before make runs, so the conversion happens once even if the picture is read
        // again meanwhile.
        m_makeImage = nullptr;
        m_image = make(m_image);
    }
    return m_image;
}

QImage Segment::activeImage() const
{
    return readyImage().copy(activeImageOffset(), 0, frameSize(), frameSize());
}

QImage Segment::normalImage() const
{
    return readyImage().copy(normalImageOffset(), 0, frameSize(), frameSize());
}

QImage Segment::image() const
{
    return readyImage();
}

QString Segment::displayText() const
{
    return m_displayText;
}

QString Segment::text() const
{
    return m_text;
}

bool Segment::isVisible() const
{
    return m_visible;
}

bool Segment::isEnabled() const
{
    return m_enabled;
}

int Segment::priority() const
{
    return m_priority;
}

bool Segment::isSelectable() const
{
    return m_selectable;
}

bool Segment::isSelected() const
{
    return m_selected;
}

// One click may do all three steps, in this order, so the new state is in place before a menu
// change is asked for. A null submenu means the entry opens none.
void Segment::click()
{
    if (!m_enabled)
        return;
    if (isToggle())
        setState(state() == 1 ? 0 : 1);
    if (m_selectable) {
        m_selected = !m_selected;
        emit segmentIsSelected(m_selected);
    }
    if (!m_subMenu.isNull())
        emit updateMenu(m_subMenu);
}

// For frames 48 high, the active frame starts at 0 and the normal one at 49; for a toggle's second
// option they start at 97 and 146.
int Segment::activeImageOffset() const
{
    return stripOffset();
}

int Segment::normalImageOffset() const
{
    return stripOffset() + frameSize() + 1;
}

void Segment::setSelectable(bool selectable)
{
    m_selectable = selectable;
}

void Segment::setSubMenu(const QString &path)
{
    m_subMenu = path;
}

QString Segment::subMenu() const
{
    return m_subMenu;
}

void Segment::setContext(const QString &context)
{
    m_context = context;
}

// Contexts and texts are UTF-8, like every source text of this system.
QString Segment::translatedText() const
{
    const QByteArray context = m_context.toUtf8();
    const QByteArray text = m_text.toUtf8();
    return QCoreApplication::translate(context.constData(), text.constData());
}

void Segment::setImage(const QImage &image)
{
    // A conversion still waiting belongs to the old picture and would otherwise be applied to the
    // new one.
    m_makeImage = nullptr;
    m_image = image;
    // At height 48 a plain strip is 97 wide, below the limit of 144, and gets -1; a toggle strip
    // is 194 wide and starts at 1.
    setState(image.width() > 3 * image.height() ? 1 : -1);
    emit imageChanged(m_image);
}

void Segment::setImageMadeOnUse(const QImage &image, std::function<QImage(const QImage &)> make)
{
    if (!make) {
        setImage(image);
        return;
    }
    m_image = image;
    m_makeImage = std::move(make);
    // A toggle's state change reports the picture, which makes it at once.
    setState(image.width() > 3 * image.height() ? 1 : -1);
    // The signal carries the finished picture, so a listener forces the conversion now; without
    // one it waits.
    if (isSignalConnected(QMetaMethod::fromSignal(&ISegment::imageChanged)))
        emit imageChanged(readyImage());
}

void Segment::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    languageChanged();
}

// A hidden entry is disabled too and emits nothing until it is shown again.
void Segment::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    setEnabled(visible);
    m_visible = visible;
    if (visible) {
        blockSignals(false);
        emit visibilityChanged(true);
    } else {
        // Has to go out before signals are blocked, or the menu would not learn that the entry is
        // gone.
        emit visibilityChanged(false);
        blockSignals(true);
    }
}

void Segment::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit segmentIsEnabled(enabled);
}

void Segment::languageChanged()
{
    // setText comes through here too, so the shown text follows both a new text and a new
    // language.
    m_displayText = isTranslatable() ? translatedText() : m_text;
    emit textChanged(m_displayText);
}

int Segment::stripOffset() const
{
    return state() == 0 ? 2 * frameSize() + 1 : 0;
}

int Segment::frameSize() const
{
    return readyImage().height();
}
