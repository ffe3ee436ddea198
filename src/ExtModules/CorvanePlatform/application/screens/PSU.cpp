/*
 * Shows a picture beside two lines of text in a grid, and works out its own size from them.
 * setMode() changes the picture and m_generator, setPSUValues() the texts, and both feed
 * minimumSizeHint(), which measures the child labels because the outer label has no text of its
 * own.
 */
#include "PSU.h"

#include "FontSizes.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QGridLayout>

PSU::PSU(QWidget *parent)
    : QLabel(parent)
    , m_picture(new QLabel(this))
    , m_voltage(new QLabel(this))
    , m_current(new QLabel(this))
    , m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setVerticalSpacing(0);
    for (QLabel *label : {m_picture, m_voltage, m_current})
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FontSizes::setFont(0, m_voltage);
    FontSizes::setFont(0, m_current);
    // The picture spans both rows, so the voltage and the current stand one above the other beside
    // it.
    m_layout->addWidget(m_picture, 0, 0, 2, 1);
    m_layout->addWidget(m_voltage, 0, 1);
    m_layout->addWidget(m_current, 1, 1);
    setMode(Mains);
    setPSUValues(0, 0);
}

void PSU::setMode(int mode)
{
    // Toggle is turned into one of the two real modes first, so the code below handles only those.
    if (mode == Toggle)
        mode = m_generator ? Mains : Generator;
    VanuImage picture;
    if (mode == Mains) {
        picture = VanuImage(QStringLiteral("Powersupply.png"), VanuImage::PlatformBundle, true);
        m_generator = 0;
    } else if (mode == Generator) {
        picture = VanuImage(QStringLiteral("Generator.png"), VanuImage::PlatformBundle, true);
        m_generator = 1;
    }
    const QPixmap pixmap = picture.toPixmap();
    m_picture->setPixmap(pixmap);
    // The fixed size resizes the label at once, so minimumSizeHint() can read the picture's width
    // without waiting for the layout.
    m_picture->setFixedSize(pixmap.size());
}

void PSU::setPSUValues(double voltage, double current)
{
    // 9.5 gives "9.5", while 12.4 gives "12" padded with a space to three characters. The limit is
    // tested before rounding, so 9.96 shows as "10.0".
    const QString currentValue = current < 10 ? QStringLiteral("%1").arg(current, 1, 'f', 1)
                                              : QStringLiteral("%1").arg(current, 3, 'f', 0);
    m_current->setText(currentValue + QLatin1Char(' ') +
                       QCoreApplication::translate("Units", "A", "unit for current"));
    m_voltage->setText(QStringLiteral("%1").arg(voltage, 3, 'f', 0) + QLatin1Char(' ') +
                       QCoreApplication::translate("Units", "V", "unit for voltage"));
    // The size hints depend on the texts, so the surrounding layout has to ask for them again.
    updateGeometry();
}

QString PSU::voltageText() const
{
    return m_voltage->text();
}

QString PSU::currentText() const
{
    return m_current->text();
}

QSize PSU::minimumSizeHint() const
{
    // A value's room is the wider of its ink and its advance: the ink alone
    // is a few pixels short of what the label draws, and the value was cut.
    const auto room = [](const QLabel *label) {
        const QFontMetrics metrics = label->fontMetrics();
        return std::max(metrics.boundingRect(label->text()).width(),
                        metrics.horizontalAdvance(label->text()));
    };
    const int textWidth = std::max(room(m_voltage), room(m_current));
    // A negative spacing, which Qt uses for "not set", counts as none and must not shrink the
    // width.
    const int spacing = std::max(m_layout->horizontalSpacing(), 0);
    // With a spacing of 6, two columns, a text of 40 and a picture of 30 pixels, the width is 6 +
    // 40 + 30 = 76.
    const int width = spacing * (m_layout->columnCount() - 1) + textWidth + m_picture->width();
    const int height =
            std::max(m_current->minimumSizeHint().height() + m_voltage->minimumSizeHint().height(),
                     m_picture->minimumSizeHint().height());
    return QSize(width, height);
}

QSize PSU::sizeHint() const
{
    return minimumSizeHint();
}

void PSU::resizeEvent(QResizeEvent *event)
{
    // QLabel's own handling is for its text, which this label does not show.
    QWidget::resizeEvent(event);
}
