#include "VanuButton.h"

#include "KnobKeys.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

struct Preset
{
    const char *context;
    const char *key;
    const char *picture;
};

// QT_TRANSLATE_NOOP keeps the keys visible to lupdate.
const Preset kPresets[] = {
        {"Dialog", QT_TRANSLATE_NOOP("Dialog", "Ok"), "Yes.png"},
        {"Dialog", QT_TRANSLATE_NOOP("Dialog", "Cancel"), "abort.png"},
        {"Dialog", QT_TRANSLATE_NOOP("Dialog", "Yes"), "Yes.png"},
        {"Dialog", QT_TRANSLATE_NOOP("Dialog", "No"), "No.png"},
        {"Dialog", QT_TRANSLATE_NOOP("Dialog", "Close"), "return.png"},
        {"Menu", QT_TRANSLATE_NOOP("Menu", "Back"), "back.png"},
        {"Dialog", QT_TRANSLATE_NOOP("Dialog", "Next"), "next.png"},
};

constexpr int kPresetCount = int(sizeof(kPresets) / sizeof(kPresets[0]));

// One icon per preset (and one for the placeholder) for the whole run: the
// pictures are compiled in, and an icon drawn at a button's size is kept in
// Qt's pixmap cache under that icon's own key, so a new icon per button
// would add cache entries with every dialog. GUI thread only; released with
// the application.
QIcon presetIcon(int type)
{
    static QIcon *icons = nullptr;
    if (!icons) {
        icons = new QIcon[kPresetCount + 1];
        qAddPostRoutine([] {
            delete[] icons;
            icons = nullptr;
        });
    }
    QIcon &icon = icons[type >= 0 && type < kPresetCount ? type : kPresetCount];
    if (icon.isNull())
        icon = type >= 0 && type < kPresetCount
                       ? VanuImage(QString::fromLatin1(kPresets[type].picture),
                                   VanuImage::PlatformBundle, true)
                                 .toIcon()
                       : VanuImage().toIcon();
    return icon;
}

} // namespace

VanuButton::VanuButton(int type, QWidget *parent)
    : QPushButton(parent)
    , m_type(type)
{
    setAutoDefault(false);
    if (type >= 0 && type < kPresetCount) {
        const Preset &preset = kPresets[type];
        setText(QCoreApplication::translate(preset.context, preset.key));
    }
    setIcon(presetIcon(type));
}

VanuButton::VanuButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setAutoDefault(false);
}

QRect VanuButton::iconRect() const
{
    if (icon().isNull())
        return QRect();
    const QSize size = iconSize();
    return QRect(10, (height() - 1) / 2 - size.height() / 2, size.width(), size.height());
}

namespace {

// The frame's line runs 2 pixels inside the button's edges.
constexpr int kFrameInset = 2;
// The picture's left edge, and the gap from it to the caption's area.
constexpr int kIconInset = 10;

} // namespace

QSize VanuButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (!icon().isNull())
        hint.rwidth() += iconSize().width();
    // The caption is centred in the area right of the picture: both its
    // sides keep the margin when that area is the caption and two margins
    // wider (plus the frame's inset on the right).
    const int pictureEnd = icon().isNull() ? kFrameInset : 2 * kIconInset + iconSize().width();
    const int captionWidth = QFontMetrics(font()).horizontalAdvance(text());
    const int needed = pictureEnd + captionWidth + 2 * CaptionMargin + kFrameInset + 1;
    hint.setWidth(qMax(hint.width(), needed));
    return hint;
}

QRect VanuButton::captionRect() const
{
    const QFontMetrics metrics(font());
    const QRect iconArea = iconRect();
    const int a = iconArea.isEmpty() ? 0 : 2 * kIconInset + iconArea.width();
    const int textWidth = metrics.horizontalAdvance(text());
    const int x = (a + width() - 1) / 2 - textWidth / 2;
    const int baseline = (height() - 1) / 2 + metrics.height() / 4;
    return QRect(x, baseline - metrics.ascent(), textWidth, metrics.height());
}

void VanuButton::keyPressEvent(QKeyEvent *event)
{
    if (KnobKeys::isRepeatedPush(event))
        return; // swallowed: a held knob presses nothing
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit clicked(false);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        emit focusPrevious();
        focusNextPrevChild(false);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        emit focusNext();
        focusNextPrevChild(true);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (KnobKeys::step(event) > 0)
            emit focusNext();
        else
            emit focusPrevious();
        focusNextPrevChild(KnobKeys::step(event) > 0);
        break;
    default:
        event->ignore();
        break;
    }
}

void VanuButton::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    update();
}

void VanuButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    update();
}

void VanuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    p.setPen(QPen(focused ? Qt::red : Qt::black, focused ? 3 : 1, Qt::SolidLine, Qt::SquareCap,
                  Qt::BevelJoin));
    p.setBrush(isChecked() ? QColor(223, 255, 223) : QColor(Qt::white));
    QPainterPath path;
    path.addRoundedRect(2, 1, width() - 4, height() - 2, 5, 5, Qt::AbsoluteSize);
    p.drawPath(path);

    const QRect iconArea = iconRect();
    if (!iconArea.isEmpty())
        p.drawPixmap(iconArea.topLeft(), icon().pixmap(iconArea.size(), QIcon::Normal, QIcon::Off));

    p.setPen(QPen(Qt::black, 1));
    const QRect caption = captionRect();
    p.drawText(caption.x(), caption.y() + QFontMetrics(font()).ascent(), text());
}
