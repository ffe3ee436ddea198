#include "VanuDialog.h"

#include "FontSizes.h"
#include "IToolkitGUI.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

VanuDialog::VanuDialog(QWidget *parent, bool deleteOnClose, bool centre)
    : QDialog(parent, Qt::FramelessWindowHint)
    , m_centre(centre)
{
    if (deleteOnClose)
        setAttribute(Qt::WA_DeleteOnClose);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_titleLabel->hide();
    FontSizes::setFont(1, m_titleLabel);

    m_mainLayout = new QVBoxLayout;
    m_mainLayout->addWidget(m_titleLabel, 0, Qt::AlignTop);

    setBackgroundColor(QStringLiteral("#FFFF80"));
    if (parent)
        setMaximumWidth(parent->width());
    setLayout(m_mainLayout);
}

void VanuDialog::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
    m_titleLabel->show();
}

QString VanuDialog::title() const
{
    return m_titleLabel->text();
}

void VanuDialog::setBackgroundColor(const QString &colorName)
{
    QColor colour;
    colour.setNamedColor(colorName);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(colour));
    setPalette(pal);
}

QPoint VanuDialog::centredPosition(const QRect &area, const QSize &size)
{
    return QPoint((area.left() + area.right()) / 2 - (size.width() - 1) / 2,
                  (area.top() + area.bottom()) / 2 - (size.height() - 1) / 2);
}

void VanuDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().windowText(), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(palette().window());
    QPainterPath path;
    path.addRect(1, 1, width() - 2, height() - 2);
    p.drawPath(path);
}

void VanuDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
}

void VanuDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centre();
}

void VanuDialog::centre()
{
    if (!m_centre)
        return;
    if (IToolkitGUI *gui = toolkitGUI("VanuDialog", "showEvent")) {
        move(centredPosition(gui->mainWindowRect(), size()));
    } else if (QWidget *parent = parentWidget()) {
        // Without a main window the dialog centres on its parent's window.
        move(centredPosition(parent->window()->geometry(), size()));
    }
}
