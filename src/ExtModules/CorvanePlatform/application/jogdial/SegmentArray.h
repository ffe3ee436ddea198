/*
 * Keeps the slots of one menu together with its active index, default index and picture. Entries
 * are held as SegmentPtr in one vector, and the other calls address them by slot index. The three
 * private slots receive an entry's new picture, visibility or text, and the public signal of the
 * same kind adds the slot index for listeners. SegmentArrayPtr lets other objects refer to a menu
 * without keeping it alive.
 */
#pragma once

#include "ISegment.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

// One jog-dial menu: a fixed number of slots (6, 8 or 12), each empty or
// holding one entry. Relays the signals of its entries under their slot
// index.
class SegmentArray : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SegmentIndex activeSegment READ activeSegment)
    Q_PROPERTY(SegmentIndex defaultSegment READ defaultSegment)
    Q_PROPERTY(QImage menuImage READ menuImage)
    Q_PROPERTY(long id READ id)

public:
    SegmentArray(const QString &path, quint16 slotCount, QObject *parent = nullptr);
    ~SegmentArray() override;

    virtual bool setSegment(SegmentIndex index, ISegment *segment, bool overwrite);
    virtual bool moveSegment(SegmentIndex from, SegmentIndex to, bool overwrite);
    virtual void removeSegment(SegmentIndex index);
    virtual SegmentIndex activeSegment() const;
    virtual SegmentIndex defaultSegment() const;
    virtual QImage menuImage() const;
    virtual void setSegmentState(SegmentIndex index, ToggleStates state, bool emitSignals);
    virtual void setSegmentVisible(SegmentIndex index, bool visible);
    virtual bool isSegmentVisible(SegmentIndex index) const;
    virtual bool isFree(SegmentIndex index) const;
    virtual int priority(SegmentIndex index) const;
    virtual int count() const;

    // Hands out a reference, not a copy: take a copy before calling anything that may change the
    // slots.
    const SegmentPtr &segment(SegmentIndex index) const;
    long id() const;
    QString path() const;
    quint16 slotCount() const;
    SegmentIndex indexOf(ISegment *segment) const;

signals:
    void segmentChanged(SegmentIndex index);
    void activeSegmentChanged(SegmentIndex current, SegmentIndex previous);
    void imageChanged(SegmentIndex index, const QImage &image);
    void visibilityChanged(SegmentIndex index, bool visible);
    void textChanged(SegmentIndex index, const QString &text);
    void languageChanged();

public slots:
    virtual void setActiveSegment(SegmentIndex index);
    virtual void setDefaultSegment(SegmentIndex index);
    virtual void setMenuImage(const QImage &image);

private slots:
    void changedImage(const QImage &image);
    void changedVisibility(bool visible);
    void changedText(const QString &text);

private:
    bool inRange(SegmentIndex index) const;
    void connectSegment(ISegment *segment);

    const QString m_path;
    const long m_id;
    QVector<SegmentPtr> m_slots;
    // Both indices start at -1, which is no position in m_slots, so check them before use as an
    // index.
    SegmentIndex m_activeSegment = -1;
    SegmentIndex m_defaultSegment = -1;
    QImage m_menuImage;
    // Declared after m_slots and therefore initialised after it: an initialiser for m_slots can't
    // read this member yet.
    const quint16 m_slotCount;
    int m_count = 0;
};

// Guarded pointer to a menu; reads as null once the menu is destroyed.
class SegmentArrayPtr : public QPointer<SegmentArray>
{
public:
    SegmentArrayPtr() = default;
    // Not explicit, so a plain SegmentArray pointer converts by itself where a guarded one is
    // expected.
    SegmentArrayPtr(SegmentArray *array)
        : QPointer<SegmentArray>(array)
    { }
    SegmentArrayPtr(const SegmentArrayPtr &) = default;
    SegmentArrayPtr &operator=(const SegmentArrayPtr &) = default;
    virtual ~SegmentArrayPtr() = default;
};
