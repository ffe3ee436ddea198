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
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 640, 480);
    QVERIFY(GuiTestSupport::showAndExpose(&window));
    USBMountingDlg indicator(&window);
    const QPixmap picture = indicator.pictureLabel()->pixmap(Qt::ReturnByValue);
    QCOMPARE(picture.size(), QSize(96, 48)); // our own picture, not the placeholder
    QCOMPARE(indicator.pictureLabel()->size(), picture.size());
    QCOMPARE(indicator.palette().color(QPalette::Window).alpha(), 0);

    indicator.toggle();
    QVERIFY(indicator.isVisible());
    // (0 + 639) / 2 - 95 / 2 = 272, (0 + 479) / 2 - 47 / 2 = 216
    QCOMPARE(indicator.pos(), QPoint(272, 216));
    indicator.toggle();
    QVERIFY(!indicator.isVisible());
    indicator.toggle();
    QVERIFY(indicator.isVisible());
}

CORVANE_GUI_TEST_MAIN(tst_USBMounting)
#include "tst_usbmounting.moc"
