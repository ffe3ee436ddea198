/*
 * Defines what a menu entry offers to the dial, and the guarded pointer through which entries are
 * reached. The base stores just the toggle state and the translatable flag; pictures, texts and
 * the other flags come from the implementation. Entries can be destroyed while someone still holds
 * a SegmentPtr, so it has to be tested before use.
 */
#pragma once

#include "JogDialTypes.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

// One entry of a jog-dial menu: a picture strip, a translatable text, a
// toggle state and the flags the wheel and the rings read. Abstract; the
// implementation is Segment.
class ISegment : public QObject
{
    Q_OBJECT

public:
    explicit ISegment(QObject *parent = nullptr);
    ~ISegment() override;

    virtual QImage activeImage() const = 0;
    virtual QImage normalImage() const = 0;
    virtual QImage image() const = 0;
    virtual QString displayText() const = 0;
    virtual QString text() const = 0;
    virtual ToggleStates state() const;
    virtual bool isVisible() const = 0;
    virtual bool isEnabled() const = 0;
    virtual int priority() const = 0;
    virtual bool isSelectable() const = 0;
    virtual bool isSelected() const = 0;
    virtual void click() = 0;
    virtual int activeImageOffset() const = 0;
    virtual int normalImageOffset() const = 0;
    // Derived from state(), so an override of state() decides this answer too, unless isToggle()
    // is overridden as well.
    virtual bool isToggle() const;
    virtual void setSelectable(bool selectable) = 0;
    virtual void setSubMenu(const QString &path) = 0;
    virtual QString subMenu() const = 0;
    virtual void setContext(const QString &context) = 0;

signals:
    void imageChanged(const QImage &image);
    void textChanged(const QString &text);
    void visibilityChanged(bool visible);
    void segmentIsEnabled(bool enabled);
    void segmentIsSelected(bool selected);

public slots:
    virtual void setImage(const QImage &image) = 0;
    virtual void setText(const QString &text) = 0;
    virtual void setState(ToggleStates state);
    // Stores the state without telling observers. The base setState goes through here, so an
    // override sees both kinds of change.
    virtual void setStateWithoutEmitSignal(ToggleStates state);
    virtual void setVisible(bool visible) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void languageChanged() = 0;
    void setTranslatable(bool translatable);
    bool isTranslatable() const;

protected:
    virtual int stripOffset() const = 0;
    virtual int frameSize() const = 0;

private:
    bool m_translatable = true;
    // A new entry is no toggle until it is given another state.
    ToggleStates m_state = -1;
};

// Guarded pointer to an entry; reads as null once the entry is destroyed.
class SegmentPtr : public QPointer<ISegment>
{
public:
    SegmentPtr() = default;
    // Not explicit, so a plain ISegment pointer converts where a SegmentPtr is expected.
    SegmentPtr(ISegment *segment)
        : QPointer<ISegment>(segment)
    { }
    SegmentPtr(const SegmentPtr &) = default;
    SegmentPtr &operator=(const SegmentPtr &) = default;
    virtual ~SegmentPtr() = default;
};
