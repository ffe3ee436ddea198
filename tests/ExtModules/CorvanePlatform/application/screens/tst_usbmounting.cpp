/*
 * Toggles the USB mounting indicator over a 640 by 480 window and checks its picture, transparent
 * background, centred position and visibility.
 */
#include "GuiTestSupport.h"
#include "USBMountingDlg.h"

#include <QLabel>

class tst_USBMounting : public QObject
{
    Q_OBJECT
private slots:
    void togglesCentredOnItsParent();
};

void tst_USBMounting::togglesCentredOnItsParent()
{
    // Without a frame the window's geometry is exactly its client area, which the centring sum
    // below relies on.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 640, 480);
    QVERIFY(GuiTestSupport::showAndExpose(&window));
    USBMountingDlg indicator(&window);
    const QPixmap picture = indicator.pictureLabel()->pixmap(Qt::ReturnByValue);
    QCOMPARE(picture.size(), QSize(256, 256)); // our own picture, not the placeholder
    QCOMPARE(indicator.pictureLabel()->size(), picture.size());
    QCOMPARE(indicator.palette().color(QPalette::Window).alpha(), 0);

    indicator.toggle();
    QVERIFY(indicator.isVisible());
    // (0 + 639) / 2 - 255 / 2 = 192, (0 + 479) / 2 - 255 / 2 = 112
    QCOMPARE(indicator.pos(), QPoint(192, 112));
    indicator.toggle();
    QVERIFY(!indicator.isVisible());
    // A third toggle shows that the same object can be shown again after hiding.
    indicator.toggle();
    QVERIFY(indicator.isVisible());
}

CORVANE_GUI_TEST_MAIN(tst_USBMounting)
#include "tst_usbmounting.moc"
