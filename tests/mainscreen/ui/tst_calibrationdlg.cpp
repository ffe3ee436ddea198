#include "CalibrationDlg.h"
#include "GuiTestSupport.h"
#include "HVLinkFixture.h"
#include "HVUnitMetaTypes.h"
#include "TestDeviceRoot.h"
#include "VanuButton.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "VanuWheelEdit.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

using Values = QMap<eHVUnitParamType, quint64>;
using Sent = QList<QPair<int, quint64>>;

// Every parameter not read yet, as the main window hands them over at first.
Values allUnknown()
{
    Values v;
    for (int t = 0; t < HVP_Count; ++t)
        v.insert(eHVUnitParamType(t), CalibrationCodec::NoValue);
    return v;
}

quint64 floatBits(float f)
{
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

VanuWheelEdit *wheel(const CalibrationDlg &dlg, eHVUnitParamType type)
{
    return qobject_cast<VanuWheelEdit *>(dlg.editor(type));
}

VanuLineEdit *text(const CalibrationDlg &dlg, eHVUnitParamType type)
{
    return qobject_cast<VanuLineEdit *>(dlg.editor(type));
}

Sent sent(const QSignalSpy &spy)
{
    Sent out;
    for (const QList<QVariant> &args : spy)
        out << qMakePair(int(args.at(0).value<eHVUnitParamType>()), args.at(1).toULongLong());
    return out;
}

// A knob push on the widget: starts or ends its edit.
void push(QWidget *w)
{
    QTest::keyClick(w, Qt::Key_Return);
}

} // namespace

class tst_CalibrationDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsOnlyWhatTheUnitReported();
    void finishedEditsSendEncodedValues();
    void textThatIsNoNumberSendsNothing();
    void answersUpdateTheRows();
    void highlightFollowsFocus();
    void closeButtonWrapsFocus();
    void grab();
    void writeReachesTheUnit();
};

void tst_CalibrationDlg::initTestCase()
{
    registerHVUnitMetaTypes();
}

void tst_CalibrationDlg::showsOnlyWhatTheUnitReported()
{
    Values values = allUnknown();
    values[HVP_CalibrationGainU] = 10123;
    values[HVP_GainPFC] = 0xF000;
    values[HVP_TanDeltaCalBRe] = floatBits(0.00012345f);
    values.remove(HVP_EarthingCapacity); // not in the map at all: shows 0
    CalibrationDlg dlg(values, nullptr);

    QCOMPARE(dlg.rows().size(), 22);
    QCOMPARE(dlg.findChildren<VanuWheelEdit *>().size(), 18);
    QCOMPARE(dlg.findChildren<VanuLineEdit *>().size(), 4);
    for (const stCalibrationRow &row : dlg.rows()) {
        QWidget *editor = dlg.editor(row.type);
        QVERIFY(editor);
        QCOMPARE(editor->property("calibtype").toInt(), int(row.type));
    }
    QVERIFY(!dlg.editor(HVP_HvSourceStatus));

    QCOMPARE(wheel(dlg, HVP_CalibrationGainU)->valueText(wheel(dlg, HVP_CalibrationGainU)->value()),
             QStringLiteral("1.012"));
    QVERIFY(!wheel(dlg, HVP_CalibrationGainU)->showsDash());
    QCOMPARE(wheel(dlg, HVP_GainPFC)->valueText(wheel(dlg, HVP_GainPFC)->value()),
             QStringLiteral("-1.0000"));
    QCOMPARE(wheel(dlg, HVP_EarthingCapacity)->value(), 0);
    QVERIFY(!wheel(dlg, HVP_EarthingCapacity)->showsDash());
    // Not read yet: a dash, an empty text.
    QVERIFY(wheel(dlg, HVP_CalibrationGainI)->showsDash());
    QVERIFY(wheel(dlg, HVP_OffsetI_HVN)->showsDash());
    QCOMPARE(text(dlg, HVP_TanDeltaCalARe)->text(), QString());
    QCOMPARE(text(dlg, HVP_TanDeltaCalBRe)->text(), QStringLiteral("0.00012345"));
}

void tst_CalibrationDlg::finishedEditsSendEncodedValues()
{
    Values values = allUnknown();
    values[HVP_CalibrationGainU] = 10000;
    values[HVP_ProtectionResistor] = 470;
    CalibrationDlg dlg(values, nullptr);
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    QVERIFY(GuiTestSupport::showAndExpose(&dlg));

    // Gain U one step up by the knob: 1.001 is 10010 to the unit.
    VanuWheelEdit *gain = wheel(dlg, HVP_CalibrationGainU);
    // Knob steps a second apart: no acceleration.
    qint64 now = 0;
    gain->setClock([&now] { return now += 1000; });
    push(gain);
    QTest::keyClick(gain, Qt::Key_PageUp);
    QVERIFY(spy.isEmpty());
    push(gain);
    // A held push (auto-repeat) neither ends nor starts an edit.
    GuiTestSupport::sendAutoRepeat(gain);
    QVERIFY(!gain->isEditing());

    // Gain PFC at -1.0000 and -0.0001; the resistance unchanged.
    VanuWheelEdit *pfc = wheel(dlg, HVP_GainPFC);
    pfc->setValue(-10000);
    push(pfc);
    push(pfc);
    pfc->setValue(-1);
    push(pfc);
    push(pfc);
    VanuWheelEdit *resistor = wheel(dlg, HVP_ProtectionResistor);
    push(resistor);
    push(resistor);
    // R HV output 2.5 GΩ, RErd 5 GΩ.
    VanuWheelEdit *output = wheel(dlg, HVP_CalibrationRHVCable);
    output->setValue(25);
    push(output);
    push(output);
    VanuWheelEdit *earth = wheel(dlg, HVP_EarthingResistance);
    earth->setValue(5);
    push(earth);
    push(earth);

    QCOMPARE(sent(spy), (Sent {{HVP_CalibrationGainU, 10010},
                               {HVP_GainPFC, 0xF000},
                               {HVP_GainPFC, 0},
                               {HVP_ProtectionResistor, 470},
                               {HVP_CalibrationRHVCable, 2500000000000ULL},
                               {HVP_EarthingResistance, 5000000000000ULL}}));
    // The row keeps what the knob set until the unit answers.
    QCOMPARE(gain->value(), 1001);
}

void tst_CalibrationDlg::textThatIsNoNumberSendsNothing()
{
    CalibrationDlg dlg(allUnknown(), nullptr);
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    QVERIFY(GuiTestSupport::showAndExpose(&dlg));

    VanuLineEdit *re = text(dlg, HVP_TanDeltaCalARe);
    re->setFocus();
    // Typed by the keys of its character set: ends with a finished edit.
    QTest::keyClicks(re, QStringLiteral("0.00012345"));
    push(re);
    QCOMPARE(sent(spy), (Sent {{HVP_TanDeltaCalARe, floatBits(0.00012345f)}}));

    spy.clear();
    for (const QString &bad :
         {QStringLiteral("1.2.3"), QStringLiteral("-"), QString(), QStringLiteral("1-2")}) {
        re->setText(bad);
        push(re);
        push(re);
    }
    QVERIFY2(spy.isEmpty(), qPrintable(QString::number(spy.size())));
}

void tst_CalibrationDlg::answersUpdateTheRows()
{
    CalibrationDlg dlg(allUnknown(), nullptr);
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);

    dlg.HVUnitParamChanged(HVP_GainPFC, 32767);
    QCOMPARE(wheel(dlg, HVP_GainPFC)->valueText(wheel(dlg, HVP_GainPFC)->value()),
             QStringLiteral("7.9997"));
    dlg.HVUnitParamChanged(HVP_GainPFC, CalibrationCodec::NoValue);
    QVERIFY(wheel(dlg, HVP_GainPFC)->showsDash());

    dlg.HVUnitParamChanged(HVP_TanDeltaCalBIm, floatBits(-1.5f));
    QCOMPARE(text(dlg, HVP_TanDeltaCalBIm)->text(), QStringLiteral("-1.50000000"));
    dlg.HVUnitParamChanged(HVP_TanDeltaCalBIm, CalibrationCodec::NoValue);
    QCOMPARE(text(dlg, HVP_TanDeltaCalBIm)->text(), QString());

    // Parameters without a row change nothing and send nothing.
    dlg.HVUnitParamChanged(HVP_HvSourceStatus, 0x417);
    dlg.HVUnitParamChanged(HVP_VlfSettings, 8);
    QVERIFY(spy.isEmpty());
}

void tst_CalibrationDlg::highlightFollowsFocus()
{
    CalibrationDlg dlg(allUnknown(), nullptr);
    QVERIFY(GuiTestSupport::showAndExpose(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    // The dialog opens on the first row.
    QTRY_VERIFY(dlg.editor(dlg.rows().first().type)->hasFocus());
    QVERIFY(dlg.highlight(0)->isVisible());
    for (int i = 1; i < dlg.rows().size(); ++i)
        QVERIFY(!dlg.highlight(i)->isVisible());

    QTest::keyClick(dlg.editor(dlg.rows().at(0).type), Qt::Key_Down);
    QVERIFY(dlg.editor(dlg.rows().at(1).type)->hasFocus());
    QVERIFY(!dlg.highlight(0)->isVisible());
    QVERIFY(dlg.highlight(1)->isVisible());

    // A text row highlights as well.
    dlg.editor(HVP_TanDeltaCalAIm)->setFocus();
    QVERIFY(dlg.highlight(19)->isVisible());
    QVERIFY(!dlg.highlight(1)->isVisible());
}

void tst_CalibrationDlg::closeButtonWrapsFocus()
{
    CalibrationDlg dlg(allUnknown(), nullptr);
    QVERIFY(GuiTestSupport::showAndExpose(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QWidget *first = dlg.editor(dlg.rows().first().type);
    QWidget *last = dlg.editor(dlg.rows().last().type);
    QScrollBar *bar = dlg.scrollArea()->verticalScrollBar();

    // Down from the last row reaches the close button; the next step forward
    // returns to the last row, a step back from the button to the first.
    dlg.scrollToBottom();
    QVERIFY(last->hasFocus());
    QVERIFY(bar->value() > 0);
    QTest::keyClick(last, Qt::Key_Down);
    QVERIFY(dlg.closeButton()->hasFocus());
    QTest::keyClick(dlg.closeButton(), Qt::Key_Down);
    QTRY_VERIFY(last->hasFocus());
    QVERIFY(dlg.highlight(dlg.rows().size() - 1)->isVisible());

    QTest::keyClick(last, Qt::Key_Down);
    QVERIFY(dlg.closeButton()->hasFocus());
    QTest::keyClick(dlg.closeButton(), Qt::Key_Up);
    QTRY_VERIFY(first->hasFocus());
    QCOMPARE(bar->value(), 0);
    QVERIFY(dlg.highlight(0)->isVisible());

    // The close button accepts; nothing is written on closing.
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    dlg.closeButton()->setFocus();
    QTest::keyClick(dlg.closeButton(), Qt::Key_Return);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QVERIFY(spy.isEmpty());
}

void tst_CalibrationDlg::grab()
{
    QWidget window;
    window.setFixedSize(640, 480);
    QVERIFY(GuiTestSupport::showAndExpose(&window));
    Values values = allUnknown();
    values[HVP_CalibrationGainU] = 10000;
    values[HVP_EarthingResistance] = 18446744ULL * 1000000000000ULL;
    values[HVP_GainPFC] = 0x8000;
    values[HVP_TanDeltaCalARe] = floatBits(-0.00012345f);
    CalibrationDlg dlg(values, &window);
    dlg.setFixedWidth(512);
    QVERIFY(GuiTestSupport::showAndExpose(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCoreApplication::processEvents();

    const QImage image = GuiTestSupport::screenOf(&dlg);
    QCOMPARE(image.width(), 512);
    QVERIFY(image.height() <= 480);
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    image.save(QStringLiteral(SCREENS_DIR "/calibration.png"));

    // Every row inside the visible width, its label not cut, its editor
    // right of the label; the highlight ends at the editor's right edge.
    QWidget *viewport = dlg.scrollArea()->viewport();
    const QList<QLabel *> labels = dlg.scrollArea()->widget()->findChildren<QLabel *>();
    for (int i = 0; i < dlg.rows().size(); ++i) {
        const stCalibrationRow &row = dlg.rows().at(i);
        QWidget *editor = dlg.editor(row.type);
        const QRect e(editor->mapTo(viewport, QPoint(0, 0)), editor->size());
        QVERIFY2(e.left() >= 0 && e.right() < viewport->width(), qPrintable(row.label));
        QVERIFY2(e.width() >= editor->sizeHint().width(), qPrintable(row.label + " squeezed"));
        QLabel *label = nullptr;
        for (QLabel *l : labels) {
            if (l->text() == row.label)
                label = l;
        }
        QVERIFY2(label, qPrintable(row.label));
        const QRect l(label->mapTo(viewport, QPoint(0, 0)), label->size());
        QVERIFY2(l.right() < e.left(), qPrintable(row.label + " overlaps its editor"));
        QVERIFY2(label->contentsRect().width() >=
                         label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(row.label + " cut"));
        QCOMPARE(dlg.highlight(i)->width(), editor->x() + editor->width());
    }

    // The focused first row is highlighted on the screen, the second is not
    // (a hidden highlight has no place in the layout: the row's band is
    // taken from its label and editor).
    const QColor highlight = dlg.highlight(0)->backgroundColor();
    const auto countHighlight = [&](int row) {
        QWidget *editor = dlg.editor(dlg.rows().at(row).type);
        const QPoint topLeft = editor->mapTo(&dlg, QPoint(0, 0));
        const QRect r(
                QPoint(dlg.scrollArea()->viewport()->mapTo(&dlg, QPoint(0, 0)).x(), topLeft.y()),
                QPoint(topLeft.x() + editor->width() - 1, topLeft.y() + editor->height() - 1));
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (image.rect().contains(x, y) && image.pixelColor(x, y) == highlight)
                    ++n;
            }
        }
        return n;
    };
    QVERIFY(countHighlight(0) > 100);
    QCOMPARE(countHighlight(1), 0);
}

void tst_CalibrationDlg::writeReachesTheUnit()
{
    // The dialog's writes go to the HV-unit link as the main window relays
    // them: queued into "POFThread", onto the simulated unit.
    TestDeviceRoot root;
    HVLinkFixture f(root.root());
    QVERIFY(f.started());
    CalibrationDlg dlg(allUnknown(), nullptr);
    QObject::connect(
            &dlg, &CalibrationDlg::setHVUnitParamValue, f.link,
            [&f](eHVUnitParamType type, quint64 value) {
                static_cast<void>(f.link->setHVUnitParamValue(type, value));
            },
            Qt::QueuedConnection);
    QVERIFY(GuiTestSupport::showAndExpose(&dlg));

    VanuWheelEdit *pfc = wheel(dlg, HVP_GainPFC);
    pfc->setValue(-10000);
    push(pfc);
    push(pfc);
    QTRY_COMPARE_WITH_TIMEOUT(f.unit.parameter(toHVUnitParamNumber(HVP_GainPFC)), qint64(0xF000),
                              20000);

    VanuLineEdit *re = text(dlg, HVP_TanDeltaCalAIm);
    re->setText(QStringLiteral("-0.5"));
    push(re);
    push(re);
    QTRY_COMPARE_WITH_TIMEOUT(f.unit.parameter(toHVUnitParamNumber(HVP_TanDeltaCalAIm)),
                              qint64(floatBits(-0.5f)), 20000);
}

CORVANE_GUI_TEST_MAIN(tst_CalibrationDlg)
#include "tst_calibrationdlg.moc"
