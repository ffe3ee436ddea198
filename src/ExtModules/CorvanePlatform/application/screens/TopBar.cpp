/*
 * Keeps a list of texts per category and composes the visible line from one category at a time.
 * The setters store texts and end in updateMessage(), as does the rotation timer; that method
 * picks the category, decides whether the side widgets fit beside the text, and hands over to
 * setCategoryColor(). The category recorded there in m_shown is shared state: rotation continues
 * from it, and a change of language or side mode composes again through it.
 */
#include "TopBar.h"

#include "DateTime.h"
#include "FontSizes.h"
#include "Logging.h"
#include "PSU.h"
#include "VanuTextLabel.h"

#include <QHBoxLayout>
#include <QTimerEvent>

TopBar::TopBar(QWidget *parent, bool withoutPSU, bool withoutClock, bool rotate)
    : VanuLabel(parent)
    , m_slots(kCategories)
{
    setContentsMargins(2, 2, 2, 2);
    if (rotate)
        m_timer = startTimer(kRotationMs);
    m_layout = new QHBoxLayout(this);
    // The side widgets keep clear of the rounded frame's 2-pixel line.
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(5);
    m_label = new VanuTextLabel(this);
    m_label->setObjectName(QStringLiteral("message"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_label->setMaximumSizeClass(0);
    m_layout->insertWidget(1, m_label, 1);
    if (!withoutClock) {
        auto *clock = new DateTime(this);
        FontSizes::setFont(0, clock);
        setRightWidget(clock);
    }
    if (!withoutPSU) {
        auto *psu = new PSU(this);
        setLeftWidget(psu);
        FontSizes::setFont(0, psu);
    }
}

// The slot is a reference to m_left or m_right, so the assignment here changes the member itself.
// A widget that is replaced loses its parent, so this bar no longer deletes it and the caller has
// to.
void TopBar::setSide(QWidget *&slot, QWidget *widget, int position)
{
    if (slot == widget)
        return;
    if (slot) {
        m_layout->removeWidget(slot);
        slot->setParent(nullptr);
    }
    slot = widget;
    if (widget) {
        // The left widget goes before the label, the right one after it.
        const int index = position == 0 ? 0 : m_layout->indexOf(m_label) + 1;
        m_layout->insertWidget(index, widget, 0);
    }
}

void TopBar::setLeftWidget(QWidget *widget)
{
    setSide(m_left, widget, 0);
}

void TopBar::setRightWidget(QWidget *widget)
{
    setSide(m_right, widget, 2);
}

void TopBar::setMessage(int category, const QList<TransObject> &texts)
{
    if (category < 0 || category >= kCategories) {
        logRecord(LL_Warning, "WARN", QStringLiteral("Message category out of range, ignored"),
                  category, "TopBar", "setMessage");
        return;
    }
    // An empty list leaves the old texts standing, so a category is emptied by storing a list that
    // holds an empty text, as clearMessages() does.
    if (texts.isEmpty())
        return;
    m_slots[category] = texts;
    // The search restarts at category 0, so a new text in category 3 stays unseen while category 1
    // has one.
    updateMessage(false);
}

void TopBar::setMessage(int category, const TransObject &text)
{
    setMessage(category, QList<TransObject> {text});
}

void TopBar::setMessage(const QString &context, const QString &key, int category,
                        const QString &arg1, const QString &arg2, const QString &arg3,
                        const QString &arg4)
{
    setMessage(category, TransObject(context, key, QStringList {arg1, arg2, arg3, arg4}));
}

void TopBar::clearMessages(int first, int last)
{
    // Both ends are included, and the line is composed anew after each category. Numbers outside
    // the valid range are each logged and skipped.
    for (int category = first; category <= last; ++category)
        setMessage(category, TransObject());
}

void TopBar::setSideWidgetMode(int mode)
{
    m_sideWidgetMode = mode;
    if (m_shown != 0 && m_shown < kCategories)
        setMessage(m_shown, m_slots.at(m_shown));
}

void TopBar::languageChanged()
{
    if (m_left)
        m_left->update();
    // The clock translates its own texts.
    if (m_right && m_right->metaObject()->indexOfSlot("languageChanged()") >= 0)
        QMetaObject::invokeMethod(m_right, "languageChanged");
    // Storing the same texts again is a way to have the line rebuilt from them.
    if (m_shown != 0 && m_shown < kCategories)
        setMessage(m_shown, m_slots.at(m_shown));
    VanuLabel::languageChanged();
}

void TopBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer)
        updateMessage(true);
    else
        VanuLabel::timerEvent(event);
}

void TopBar::updateMessage(bool rotate)
{
    m_text = QLatin1String("");
    const int start = rotate ? (m_shown + 1) % kCategories : 0;
    int shown = kCategories - 1;
    bool found = false;
    for (int i = 0; i < kCategories && !found; ++i) {
        // Rotation tries the categories after the shown one and comes back to it last. With 1
        // shown, start is 2, so 2 and 3 are tried, 4 to 11 and 0 are skipped, and the twelfth step
        // returns to 1. That last step is exempt from the 1 to 3 limit, so a shown category 5
        // stays when 1 to 3 are empty.
        const int category = rotate && i == kCategories - 1 ? m_shown : (start + i) % kCategories;
        if (rotate && i < kCategories - 1 && (category < 1 || category > 3))
            continue;
        for (const TransObject &text : m_slots.at(category)) {
            if (!text.isEmpty())
                m_text += QLatin1Char(' ') + text.toString();
        }
        // Each text adds a leading space, so the line is empty only if the category had nothing to
        // show. If no category has text, shown keeps its initial value 11, which gets the white
        // default.
        if (!m_text.isEmpty()) {
            shown = category;
            found = true;
        }
    }

    m_label->hide();
    m_label->setText(m_text);
    bool showSides = true;
    if (m_sideWidgetMode == 1) {
        showSides = false;
    } else if (m_sideWidgetMode == 2) {
        int sideWidth = 0;
        for (QWidget *side : {m_left, m_right}) {
            if (side)
                sideWidth = std::max(sideWidth, side->minimumSizeHint().width());
        }
        const QMargins margins = contentsMargins();
        const int room = width() - m_label->fontMetrics().boundingRect(m_text).width() -
                         2 * m_layout->spacing() - margins.left() - margins.right();
        // The wider side counts twice. With a width of 800, text of 500, spacing 5 and margins of
        // 2, the room is 286: sides of 100 and 140 need 280 and are shown, while 144 would need
        // 288 and hide both.
        showSides = room > 2 * sideWidth;
    }
    // An empty line brings the sides back even in mode 1, which otherwise hides them.
    if (m_text.isEmpty())
        showSides = true;
    for (QWidget *side : {m_right, m_left}) {
        if (side)
            side->setVisible(showSides);
    }
    m_label->show();
    setCategoryColor(shown);
}

void TopBar::setCategoryColor(int category)
{
    m_shown = category;
    switch (category) {
    case 1:
        setBackgroundColor(QColor(0xff, 0x00, 0x00));
        break;
    case 2:
        setBackgroundColor(QColor(0xfa, 0x84, 0x2b));
        break;
    case 3:
        setBackgroundColor(QColor(0xff, 0xbf, 0x00));
        break;
    default:
        setBackgroundColor(QColor(0xff, 0xff, 0xff));
        break;
    }
}
