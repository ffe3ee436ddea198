/*
 * Shows a borderless-looking picture, sized to its pixmap, over the parent window. Each toggle()
 * flips the visibility, and each time it is shown showEvent() returns the focus to the parent and
 * centres the dialog again, so it follows a parent that has moved.
 */
#include "USBMountingDlg.h"

#include "VanuImage.h"

#include <QLabel>
#include <QPalette>

USBMountingDlg::USBMountingDlg(QWidget *parent)
    : QDialog(parent)
    , m_picture(new QLabel(this))
{
    setObjectName(QStringLiteral("USBMountingDlg"));
    const QPixmap pixmap =
            VanuImage(QStringLiteral("USBMounting.png"), VanuImage::PlatformBundle, true)
                    .toPixmap();
    m_picture->setPixmap(pixmap);
    m_picture->resize(pixmap.size());
    resize(pixmap.size());
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::transparent, Qt::SolidPattern));
    setPalette(palette);
}

void USBMountingDlg::toggle()
{
    setVisible(!isVisible());
}

void USBMountingDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // The keys stay with the window underneath.
    parent->setFocus(Qt::OtherFocusReason);
    const QRect outer = parent->geometry();
    const QRect own = geometry();
    // QRect's right() is left plus width minus 1. For a parent at 0 with width 800 and a picture
    // 101 wide, x is 799 / 2 - 100 / 2 = 349.
    move((outer.left() + outer.right()) / 2 - (own.right() - own.left()) / 2,
         (outer.top() + outer.bottom()) / 2 - (own.bottom() - own.top()) / 2);
}
