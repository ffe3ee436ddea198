#include "ParamLabel.h"

#include "VanuTextLabel.h"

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
    m_bottom->setMinimumPointSize(10);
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
    setLine(m_bottom, text);
}

QString ParamLabel::topText() const
{
    return m_top->text();
}

QString ParamLabel::bottomText() const
{
    return m_bottom->text();
}

void ParamLabel::clear()
{
    m_top->setText(QString(), false);
    m_bottom->setText(QString(), false);
}
