#include "ParamLabel.h"

#include "VanuTextLabel.h"

#include <QFontMetrics>
#include <QVBoxLayout>

ParamLabel::ParamLabel(QWidget *parent)
    : VanuLabel(parent)
{
    setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    // The lines keep off the rounded frame's 2-pixel line at both sides, so
    // that a long mode name fitted to the width does not run into it.
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(2);
    m_top = new VanuTextLabel(this);
    m_bottom = new VanuTextLabel(this);
    for (VanuTextLabel *line : {m_top, m_bottom}) {
        line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        line->setContentsMargins(0, 0, 0, 0);
        line->setMaximumSizeClass(4);
        layout->addWidget(line);
    }
    // The title never shrinks below the size of the screen's small texts: a
    // long name takes two lines instead.
    m_bottom->setMinimumSizeClass(1);
    m_bottom->setWordWrap(true);
}

QString ParamLabel::brokenText(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    QString best = text;
    int bestWidth = metrics.horizontalAdvance(text);
    for (int i = 1; i < text.size() - 1; ++i) {
        const QChar c = text.at(i);
        QString first;
        QString second;
        if (c == QLatin1Char(' ')) {
            first = text.left(i);
            second = text.mid(i + 1);
        } else if (c == QLatin1Char('-')) {
            first = text.left(i + 1);
            second = text.mid(i + 1);
        } else {
            continue;
        }
        const int longer =
                qMax(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
        if (longer < bestWidth) {
            bestWidth = longer;
            best = first + QLatin1Char('\n') + second;
        }
    }
    return best;
}

void ParamLabel::resizeEvent(QResizeEvent *event)
{
    VanuLabel::resizeEvent(event);
    showBottomText();
}

void ParamLabel::showBottomText()
{
    if (m_bottomText.isEmpty())
        return;
    // Measured at the smallest size the line may take: what does not fit
    // there on one line needs two.
    QFont font = m_bottom->font();
    font.setPointSize(qMax(1, m_bottom->minimumPointSize()));
    const QString shown = brokenText(m_bottomText, font, m_bottom->contentsRect().width() - 2);
    setLine(m_bottom, shown);
}

void ParamLabel::setLine(VanuTextLabel *line, const QString &text)
{
    if (text.isEmpty()) {
        line->hide();
        return;
    }
    line->setText(text, true);
    line->show();
}

void ParamLabel::setTopText(const QString &text)
{
    setLine(m_top, text);
}

void ParamLabel::setBottomText(const QString &text)
{
    if (text.isEmpty()) {
        setLine(m_bottom, text);
        return;
    }
    m_bottomText = text;
    showBottomText();
}

QString ParamLabel::topText() const
{
    return m_top->text();
}

QString ParamLabel::bottomText() const
{
    return m_bottom->text().isEmpty() ? QString() : m_bottomText;
}

void ParamLabel::clear()
{
    m_top->setText(QString(), false);
    m_bottom->setText(QString(), false);
    m_bottomText.clear();
}
