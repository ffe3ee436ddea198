#include "VanuParamLabel.h"

#include "FontSizes.h"
#include "OpModeFunctions.h"
#include "VanuImage.h"
#include "VanuTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// Operating-mode function ids of parameter ids 0 to 7.
constexpr int kFunctionOfParameter[8] = {2, 4, 5, 3, 7, 16, 13, 12};

// Platform icons of parameter ids 8 to 25.
const char *const kIconOfParameter[18] = {
        "currentnom.png",     "timerend.png",    "capacity.png",       "resistor.png",
        "voltage_target.png", "voltage_nom.png", "trace.png",          "voltage_rms.png",
        "voltage_peak.png",   "currentrms.png",  "currentleak.png",    "voltageU0.png",
        "voltageAct.png",     "numlevels.png",   "numberofvalues.png", "delta.png",
        "voltage_ref.png",    "burn.png"};

constexpr int KeepImage = 26;
constexpr int TextOnly = 27;

// The left half of an icon, centred on a square of its corner colour.
QImage halfIconOnSquare(const QImage &icon)
{
    const int h = icon.height();
    if (h <= 0)
        return icon;
    const QImage half = icon.copy(0, 0, h / 2, h);
    QImage square(h, h, icon.format());
    // By colour: the icon may be premultiplied, and pixel() is not.
    square.fill(QColor::fromRgba(half.pixel(0, 0)));
    QPainter p(&square);
    p.drawImage(square.width() / 2 - half.width() / 2, square.height() / 2 - half.height() / 2,
                half);
    return square;
}

} // namespace

VanuParamLabelBase::VanuParamLabelBase(int parameterId, QWidget *parent)
    : QWidget(parent)
    , m_image(VanuImage(QStringLiteral("noimage.png"), 1, false))
{
    auto *layout = new QHBoxLayout();
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_icon = new QLabel(this);
    m_text = new VanuTextLabel(this);
    m_text->setMaximumSizeClass(3);
    // A value such as "-62.0 kV" beside its icon in a cell of the main
    // screen's parameter rows does not fit at the smallest class while a
    // test runs: it may shrink to two thirds of that size, never be cut.
    m_text->setMinimumPointSize(FontSizes::pointSize(0) * 2 / 3);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setParameterId(parameterId);
    layout->addWidget(m_icon, 0);
    layout->addWidget(m_text, 1);
    setLayout(layout);
}

QImage VanuParamLabelBase::imageFor(int id, const QImage &current)
{
    if (id >= 0 && id < 8) {
        const QImage &icon = OpModeFunctions::getFunctionIcon(kFunctionOfParameter[id]);
        return id == 6 ? halfIconOnSquare(icon) : icon;
    }
    if (id >= 8 && id <= 25)
        return VanuImage(QString::fromLatin1(kIconOfParameter[id - 8]), 1, false);
    if (id == KeepImage)
        return current;
    if (id == TextOnly)
        return QImage();
    return VanuImage(QStringLiteral("noimage.png"), 1, false);
}

void VanuParamLabelBase::setParameterId(int id)
{
    m_id = id;
    m_image = imageFor(id, m_image);
    if (m_image.isNull())
        m_icon->setPixmap(QPixmap());
    else
        m_icon->setPixmap(
                QPixmap::fromImage(m_image.copy(0, 0, m_image.height(), m_image.height())));
    m_icon->hide();
}

void VanuParamLabelBase::setText(const QString &text, bool fit)
{
    if (m_id != TextOnly)
        m_icon->show();
    m_text->setText(text, fit);
}

QString VanuParamLabelBase::text() const
{
    return m_text->text();
}

void VanuParamLabelBase::clearText()
{
    m_text->setText(QString(), false);
}

void VanuParamLabelBase::clear()
{
    m_icon->hide();
    m_text->setText(QString(), false);
}

void VanuParamLabelBase::setTextColor(const QColor &colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::WindowText, colour);
    setPalette(pal);
}

void VanuParamLabelBase::setWordWrap(bool on)
{
    m_text->setWordWrap(on);
}

VanuParamLabel::VanuParamLabel(int parameterId)
    : VanuLabel(nullptr)
{
    auto *layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    m_base = new VanuParamLabelBase(parameterId, this);
    layout->addWidget(m_base, 0);
    setLayout(layout);
}

void VanuParamLabel::setParameterId(int id)
{
    m_base->setParameterId(id);
}

void VanuParamLabel::clear()
{
    m_base->clear();
}

void VanuParamLabel::setText(const QString &text)
{
    m_base->setText(text, true);
}

void VanuParamLabel::setWordWrap(bool on)
{
    m_base->setWordWrap(on);
}
