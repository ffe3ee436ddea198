#include "VanuDialog.h"

#include "FontSizes.h"
#include "GlobalInstances.h"
#include "IToolkitGUI.h"
#include "KeyboardFocus.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

VanuDialog::VanuDialog(QWidget *parent, bool deleteOnClose, bool centre)
    : QDialog(parent, Qt::FramelessWindowHint)
    , m_centre(centre)
{
    if (deleteOnClose)
        setAttribute(Qt::WA_DeleteOnClose);
    // Every dialog takes the keyboard when it shows and gives it back.
    KeyboardFocus::instance();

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

QRect VanuDialog::fittedGeometry(const QRect &area, const QRect &wanted, int heightForWidth,
                                 bool centre)
{
    QSize size = wanted.size().boundedTo(area.size());
    if (heightForWidth > size.height())
        size.setHeight(qMin(heightForWidth, area.height()));
    QRect fitted(wanted.topLeft(), size);
    if (centre) {
        fitted.moveTopLeft(centredPosition(area, size));
    } else {
        fitted.moveLeft(qBound(area.left(), fitted.left(), area.right() - size.width() + 1));
        fitted.moveTop(qBound(area.top(), fitted.top(), area.bottom() - size.height() + 1));
    }
    return fitted;
}

QRect VanuDialog::panelArea() const
{
    QRect screenArea;
    if (const QScreen *shownOn = screen())
        screenArea = shownOn->geometry();
    QRect panel;
    // A centred dialog without a main window says so once per show (and
    // centres on its parent's window).
    IToolkitGUI *gui = m_centre || getCoreGUI() ? toolkitGUI("VanuDialog", "showEvent") : nullptr;
    if (gui)
        panel = gui->mainWindowRect();
    else if (const QWidget *parent = parentWidget())
        panel = parent->window()->geometry();
    if (panel.isValid() && screenArea.isValid())
        return panel.intersected(screenArea);
    return panel.isValid() ? panel : screenArea;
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

void VanuDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A hidden window keeps its paint buffer, a 32-bit copy of its whole
    // area (1.2 MB for the panel), until it is destroyed. Most dialogs show
    // once in a long while, so the buffer goes once the hide has run its
    // course (the keyboard handed on, a modal loop left).
    if (isWindow())
        QMetaObject::invokeMethod(this, &VanuDialog::releaseWindow, Qt::QueuedConnection);
}

void VanuDialog::releaseWindow()
{
    if (!isWindow() || isVisible() || !testAttribute(Qt::WA_WState_Created))
        return;
    // A window of its own that is still open (a notice over a hidden dialog)
    // would go with it.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (const QWidget *child : children) {
        if (child->isWindow() && child->isVisible())
            return;
    }
    destroy();
}

QRect VanuDialog::placementArea() const
{
    const QRect panel = panelArea();
    if (!m_preferredArea || !panel.isValid())
        return panel;
    const QRect preferred = m_preferredArea().intersected(panel);
    if (!preferred.isValid())
        return panel;
    // The contents at the preferred area's width, wrapped where they wrap.
    const QLayout *own = layout();
    const int width = qMin(preferred.width(), qMax(this->width(), sizeHint().width()));
    int needed = qMax(minimumHeight(), own ? own->totalMinimumSize().height() : 0);
    if (own && own->hasHeightForWidth())
        needed = qMax(needed, own->totalHeightForWidth(width));
    return needed <= preferred.height() ? preferred : panel;
}

void VanuDialog::centre()
{
    const QRect area = placementArea();
    if (!area.isValid())
        return;
    if (m_fillsPanel) {
        setGeometry(area);
        return;
    }
    // The contents may need more height than the window got at their
    // preferred width (wrapped texts): a window is not sized by its
    // layout's height for width by itself.
    QRect wanted(pos(), size().boundedTo(area.size()));
    const QLayout *own = layout();
    const bool wraps = own && own->hasHeightForWidth();
    int needed = wraps ? own->totalHeightForWidth(wanted.width()) : 0;
    if (needed > wanted.height() && wanted.width() < area.width()) {
        // Wider first: the panel has more room across than down.
        wanted.setWidth(area.width());
        needed = own->totalHeightForWidth(wanted.width());
    }
    // A dialog not centred keeps its place unless it leaves the panel.
    const bool keepPlace = !m_centre && area.contains(geometry());
    if (keepPlace && needed <= height())
        return;
    const QRect fitted = fittedGeometry(area, keepPlace ? geometry() : wanted, needed, m_centre);
    if (fitted.size() != size())
        resize(fitted.size());
    move(fitted.topLeft());
}
