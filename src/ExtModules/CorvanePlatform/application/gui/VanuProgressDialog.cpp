/*
 * Shows a text beside an hourglass and above a progress bar that moves in fixed steps. The
 * hourglass turns while the bar is hidden and stops while it is shown. The first setText call
 * fixes the dialog's height, so later texts change only its width.
 */
#include "VanuProgressDialog.h"

#include "HourGlass.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

VanuProgressDialog::VanuProgressDialog(QWidget *parent, const QString &text)
    : VanuDialog(parent, false, true)
{
    m_hourGlass = new HourGlass(this);
    m_text = new QLabel(text, this);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_bar = new QProgressBar(this);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar:horizontal { border: 2px solid gray; "
                                        "padding: 2px; border-radius: 5px; } "
                                        "QProgressBar::chunk:horizontal { background: %1; "
                                        "border-radius: 5px; }")
                                 .arg(QStringLiteral("#5a72ba")));

    m_textColumn = new QVBoxLayout;
    m_textColumn->addWidget(m_text);
    m_textColumn->addWidget(m_bar);
    auto *row = new QHBoxLayout;
    row->addWidget(m_hourGlass, 0);
    row->addLayout(m_textColumn);
    mainLayout()->addLayout(row);
}

VanuProgressDialog::~VanuProgressDialog()
{
    // The hourglass is a child widget and still exists here; the base destructor deletes it
    // afterwards.
    m_hourGlass->setRotationEnabled(false);
}

void VanuProgressDialog::setRange(int minimum, int maximum, int step, int value)
{
    // The range comes first, because QProgressBar ignores a value outside its current range.
    m_bar->setRange(minimum, maximum);
    m_bar->setValue(value);
    m_step = step;
}

void VanuProgressDialog::setProgressBarVisible(bool visible)
{
    m_bar->setVisible(visible);
    m_hourGlass->setRotationEnabled(!visible);
}

void VanuProgressDialog::setText(const QString &text)
{
    m_text->setText(text);
    m_text->adjustSize();
    // Lays out the new text at once, so that adjustSize works with its size.
    mainLayout()->activate();
    adjustSize();
    if (!m_heightFixed) {
        m_heightFixed = true;
        const int margin = m_textColumn->contentsMargins().top();
        // Adds the bar's height, the column's margin and one spare text line: 120 + 24 + 0 + 18
        // would fix 162 pixels.
        setFixedHeight(height() + m_bar->height() + margin + QFontMetrics(font()).lineSpacing());
    }
    // A longer text widens the dialog: it stays centred instead of running
    // off the screen's edge.
    if (isVisible())
        centre();
}

QString VanuProgressDialog::text() const
{
    return m_text->text();
}

void VanuProgressDialog::increment()
{
    // A step beyond the range is ignored, not cut to the limit: at 95 of 100 with step 10 the bar
    // stays at 95.
    m_bar->setValue(m_bar->value() + m_step);
}

void VanuProgressDialog::decrement()
{
    m_bar->setValue(m_bar->value() - m_step);
}
