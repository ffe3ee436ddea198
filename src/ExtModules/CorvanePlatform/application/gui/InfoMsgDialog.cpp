/*
 * Builds a complete message dialog in its constructor: the texts are joined and logged, then
 * picture, text and the requested buttons are created and laid out. The buttons end the dialog
 * through QDialog's accept and reject, so its result carries the answer.
 */
#include "InfoMsgDialog.h"

#include "FontSizes.h"
#include "KeyboardFocus.h"
#include "MessageTexts.h"
#include "VanuButton.h"
#include "VanuImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

InfoMsgDialog::InfoMsgDialog(QWidget *parent, MessageCategories category,
                             const QList<TransObject> &texts, bool cancelButton, bool okButton)
    : VanuDialog(parent, false, true)
{
    // The join yields two forms: one for the log, one for the label.
    const MessageTexts joined = joinMessageTexts(texts, true);
    logMessageCategory(category, joined.logged, "InfoMsgDialog", "InfoMsgDialog");
    FontSizes::setFont(1, this);
    // Lets KeyboardFocus stack this dialog in front of those not marked, even ones that show
    // later.
    KeyboardFocus::setNotice(this);

    auto *picture = new QLabel(this);
    picture->setPixmap(categoryIcon(category).toPixmap());

    m_text = new QLabel(joined.shown, this);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    const bool question = category == MC_Question;
    if (okButton) {
        m_ok = new VanuButton(question ? VanuButton::BT_Yes : VanuButton::BT_Ok, this);
        connect(m_ok, &VanuButton::clicked, this, &QDialog::accept);
    }
    if (cancelButton) {
        m_cancel = new VanuButton(question ? VanuButton::BT_No : VanuButton::BT_Cancel, this);
        connect(m_cancel, &VanuButton::clicked, this, &QDialog::reject);
    }
    if (m_ok || m_cancel) {
        // Ok or Yes gets the focus when present, so a push confirms by default. With a single
        // button the dialog also passes its own focus on to it; with two, no proxy ties the focus
        // to either.
        VanuButton *first = m_ok ? m_ok : m_cancel;
        first->setFocus();
        if (!(m_ok && m_cancel))
            setFocusProxy(first);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    if (m_ok && m_cancel) {
        buttons->addWidget(m_ok);
        buttons->addWidget(m_cancel);
    } else if (VanuButton *only = m_ok ? m_ok : m_cancel) {
        // A lone button is inset by 40 pixels on both sides instead of filling the row.
        buttons->addSpacing(40);
        buttons->addWidget(only);
        buttons->addSpacing(40);
    }
    auto *column = new QVBoxLayout;
    // The text keeps clear of the notice's frame above and on the right
    // (the picture stands on its left).
    column->setContentsMargins(0, 6, 10, 0);
    // The stretch goes to the text alone, so spare height goes there and not to the button row.
    column->addWidget(m_text, 132);
    column->addLayout(buttons);
    auto *row = new QHBoxLayout;
    row->addWidget(picture);
    row->addLayout(column);
    mainLayout()->addLayout(row);
    // Comes last, since the size is computed from the finished layout.
    adjustSize();
}

QString InfoMsgDialog::text() const
{
    return m_text->text();
}
