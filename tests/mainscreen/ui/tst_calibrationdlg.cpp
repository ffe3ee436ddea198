#include "CalibrationDlg.h"
#include "GuiTestSupport.h"
#include "HVLinkFixture.h"
#include "HVUnitMetaTypes.h"
#include "InfoMsgDialog.h"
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
#include <QTranslator>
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

// A value for every row, as after a full read of the unit.
Values allKnown()
{
    Values v = allUnknown();
    for (eHVUnitParamType t :
         {HVP_CalibrationGainU, HVP_CalibrationGainI, HVP_CalibrationLoadDetection})
        v[t] = 10000;
    v[HVP_ProtectionResistor] = 470;
    v[HVP_EarthingCapacity] = 100;
    v[HVP_EarthingResistance] = 5000000000000ULL;
    v[HVP_CalibrationCHVCable] = 1000;
    v[HVP_CalibrationRHVCable] = 1000000000000ULL;
    for (int t = HVP_GainPFC; t <= HVP_OffsetI_HVN; ++t)
        v[eHVUnitParamType(t)] = 4096;
    v[HVP_HvGeneratorCharacteristics] = 1;
    for (int t = HVP_TanDeltaCalARe; t <= HVP_TanDeltaCalBIm; ++t)
        v[eHVUnitParamType(t)] = floatBits(0.5f);
    return v;
}

// The widgets of the list that its view shows cut: every row, its
// highlight and the close button is in view whole or not at all.
QStringList cutInView(const CalibrationDlg &dlg)
{
    QWidget *viewport = dlg.scrollArea()->viewport();
    QStringList cut;
    for (QWidget *w : dlg.scrollArea()->widget()->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        const QRect shown = r.intersected(viewport->rect());
        if (!shown.isEmpty() && shown != r) {
            const auto *label = qobject_cast<QLabel *>(w);
            cut << QStringLiteral("%1 %2 %3 of %4 px shown")
                            .arg(QString::fromLatin1(w->metaObject()->className()),
                                 label ? label->text() : w->property("calibtype").toString())
                            .arg(shown.height())
                            .arg(r.height());
        }
    }
    return cut;
}

// What a row shows: its value, or "-" for none.
QString shownText(const CalibrationDlg &dlg, eHVUnitParamType type)
{
    if (auto *w = qobject_cast<VanuWheelEdit *>(dlg.editor(type)))
        return w->showsDash() ? QStringLiteral("-") : w->valueText(w->value());
    if (auto *t = qobject_cast<VanuLineEdit *>(dlg.editor(type)))
        return t->text();
    return QString();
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

// The write question with its arguments (the language files are not loaded
// here): "Write <label> <value>?".
class QuestionTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "Calibration") == 0 && qstrcmp(source, "ReallyWriteParameter") == 0)
            return QStringLiteral("Write %1 %2?");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

// Answers the next write question by keys: notes its text and whether it
// opened with the knob on No, then turns to Yes and pushes, or pushes No.
struct Answerer
{
    QObject guard;
    QStringList asked;
    bool openedOnNo = true;

    void answer(bool yes)
    {
        GuiTestSupport::whenModal<InfoMsgDialog>(&guard, [this, yes](InfoMsgDialog *question) {
            asked << question->text();
            if (!QTest::qWaitFor([question] {
                    return QApplication::focusWidget() &&
                           QApplication::focusWidget()->window() == question;
                }))
                qWarning("The question has no keyboard");
            openedOnNo = openedOnNo && QApplication::focusWidget() == question->cancelButton();
            if (yes)
                GuiTestSupport::turnToWidget(question->okButton());
            GuiTestSupport::pressKey(Qt::Key_Return);
        });
    }
};

// The dialog on the screen with the keyboard, as the main window runs it.
bool showActive(CalibrationDlg &dlg)
{
    if (!GuiTestSupport::showAndExpose(&dlg))
        return false;
    dlg.activateWindow();
    return QTest::qWaitForWindowActive(&dlg);
}

} // namespace

class tst_CalibrationDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsOnlyWhatTheUnitReported();
    void confirmedChangeSendsEncodedValue_data();
    void confirmedChangeSendsEncodedValue();
    void nothingSentUnlessChangedAndConfirmed();
    void textRowAsksWhenLeft();
    void answersUpdateTheRows();
    void highlightFollowsFocus();
    void knobGoesRoundThroughClose_data();
    void knobGoesRoundThroughClose();
    void grab();
    void byKeysAgainstTheUnit();
};

void tst_CalibrationDlg::initTestCase()
{
    registerHVUnitMetaTypes();
    static QuestionTranslator translator;
    QCoreApplication::installTranslator(&translator);
}

void tst_CalibrationDlg::showsOnlyWhatTheUnitReported()
{
    Values values = allUnknown();
    values[HVP_CalibrationGainU] = 10123;
    values[HVP_GainPFC] = 0xF000;
    values[HVP_TanDeltaCalBRe] = floatBits(0.00012345f);
    values.remove(HVP_EarthingCapacity); // not in the map at all: not read either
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
    QVERIFY(wheel(dlg, HVP_EarthingCapacity)->showsDash());
    // Not read yet: a dash, in the text rows as well.
    QVERIFY(wheel(dlg, HVP_CalibrationGainI)->showsDash());
    QVERIFY(wheel(dlg, HVP_OffsetI_HVN)->showsDash());
    QCOMPARE(text(dlg, HVP_TanDeltaCalARe)->text(), QStringLiteral("-"));
    QCOMPARE(text(dlg, HVP_TanDeltaCalBRe)->text(), QStringLiteral("0.00012345"));
}

void tst_CalibrationDlg::confirmedChangeSendsEncodedValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("unit"); // the unit's value when the dialog opens
    QTest::addColumn<int>("steps");    // knob steps (negative: back); 0: set
    QTest::addColumn<int>("edited");   // the editor's value after the edit
    QTest::addColumn<quint64>("written");
    QTest::addColumn<QString>("asked"); // the question's value
    QTest::newRow("gain U 1.000 to 1.001") << int(HVP_CalibrationGainU) << quint64(10000) << 1
                                           << 1001 << quint64(10010) << "1.001";
    // 2.4416 is 10001/4096: one step is the unit's next value, 10002/4096.
    QTest::newRow("gain PFC one step up from 2.4416")
            << int(HVP_GainPFC) << quint64(10001) << 1 << 24418 << quint64(10002) << "2.4418";
    QTest::newRow("gain PFC one step down from 2.4416")
            << int(HVP_GainPFC) << quint64(10001) << -1 << 24414 << quint64(10000) << "2.4414";
    QTest::newRow("offset one step down from 0")
            << int(HVP_OffsetU_HVN) << quint64(0) << -1 << -2 << quint64(0xFFFF) << "-0.0002";
    QTest::newRow("gain PFC -1.0000")
            << int(HVP_GainPFC) << quint64(0) << 0 << -10000 << quint64(0xF000) << "-1.0000";
    // Set past the knob: the question names what the unit will hold.
    QTest::newRow("gain PFC -0.0001 is written as 0")
            << int(HVP_GainPFC) << quint64(4096) << 0 << -1 << quint64(0) << "0.0000";
    QTest::newRow("protection resistor 470 ohm")
            << int(HVP_ProtectionResistor) << quint64(100) << 0 << 470 << quint64(470) << "470";
    QTest::newRow("R HV output 2.5 Gohm")
            << int(HVP_CalibrationRHVCable) << quint64(1000000000000ULL) << 0 << 25
            << quint64(2500000000000ULL) << "2.5";
    QTest::newRow("RErd 5 Gohm") << int(HVP_EarthingResistance) << quint64(1000000000000ULL) << 0
                                 << 5 << quint64(5000000000000ULL) << "5";
}

void tst_CalibrationDlg::confirmedChangeSendsEncodedValue()
{
    QFETCH(int, type);
    QFETCH(quint64, unit);
    QFETCH(int, steps);
    QFETCH(int, edited);
    QFETCH(quint64, written);
    QFETCH(QString, asked);
    Values values = allUnknown();
    values[eHVUnitParamType(type)] = unit;
    CalibrationDlg dlg(values, nullptr);
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    QVERIFY(showActive(dlg));
    VanuWheelEdit *row = wheel(dlg, eHVUnitParamType(type));
    QVERIFY(GuiTestSupport::turnToWidget(row));
    // Knob steps a second apart: no acceleration.
    qint64 now = 0;
    row->setClock([&now] { return now += 1000; });

    Answerer answerer;
    answerer.answer(true);
    GuiTestSupport::pressKey(Qt::Key_Return);
    QVERIFY(row->isEditing());
    // The edit starts from the unit's value; the knob moves it.
    for (int i = 0; i < qAbs(steps); ++i)
        GuiTestSupport::pressKey(steps > 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
    if (steps == 0)
        row->setValue(edited);
    QCOMPARE(row->valueText(row->value()), row->valueText(edited));
    QVERIFY(spy.isEmpty());
    GuiTestSupport::pressKey(Qt::Key_Return);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(sent(spy), (Sent {{type, written}}));
    QCOMPARE(answerer.asked.size(), 1);
    QVERIFY2(answerer.asked.first().endsWith(QLatin1Char(' ') + asked + QLatin1Char('?')),
             qPrintable(answerer.asked.first()));
    QVERIFY(answerer.openedOnNo);
    // The row keeps what the knob set until the unit answers; the same value
    // is not sent twice.
    QCOMPARE(row->value(), edited);
    push(row);
    push(row);
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 1);
    QVERIFY(!dlg.question());
    // The unit's answer is what the question named.
    dlg.HVUnitParamChanged(eHVUnitParamType(type), written);
    QCOMPARE(shownText(dlg, eHVUnitParamType(type)), asked);
}

void tst_CalibrationDlg::nothingSentUnlessChangedAndConfirmed()
{
    Values values = allUnknown();
    // 1.012 as shown; the last digit is not the editor's.
    values[HVP_CalibrationGainU] = 10123;
    values[HVP_CalibrationGainI] = 9990;
    CalibrationDlg dlg(values, nullptr);
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    QVERIFY(showActive(dlg));
    VanuWheelEdit *gainU = wheel(dlg, HVP_CalibrationGainU);
    VanuWheelEdit *gainI = wheel(dlg, HVP_CalibrationGainI);
    VanuWheelEdit *ld = wheel(dlg, HVP_CalibrationLoadDetection);
    QTRY_VERIFY(gainU->hasFocus());
    // Knob steps a second apart: no acceleration.
    qint64 now = 0;
    for (VanuWheelEdit *w : {gainU, gainI})
        w->setClock([&now] { return now += 1000; });

    // Opened to look and closed again: no question, nothing sent.
    GuiTestSupport::pressKey(Qt::Key_Return);
    QVERIFY(gainU->isEditing());
    QCOMPARE(gainU->valueText(gainU->value()), QStringLiteral("1.012"));
    GuiTestSupport::pressKey(Qt::Key_Return);
    // Moved and moved back: unchanged as well.
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    GuiTestSupport::pressKey(Qt::Key_PageDown);
    GuiTestSupport::pressKey(Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(!dlg.question());

    // A value not read is passed by and cannot be opened: no edit from an
    // invented start.
    QVERIFY(GuiTestSupport::turnToWidget(gainI));
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    QTRY_VERIFY(dlg.closeButton()->hasFocus());
    QVERIFY(ld->showsDash());
    QTest::mouseClick(ld, Qt::LeftButton);
    QVERIFY(!ld->isEditing());

    // Changed and answered No: nothing sent, the unit's value shown again.
    Answerer no;
    no.answer(false);
    QVERIFY(GuiTestSupport::turnToWidget(gainI));
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    GuiTestSupport::pressKey(Qt::Key_Return);
    QTRY_COMPARE(no.asked.size(), 1);
    QTRY_VERIFY(!dlg.question());
    QVERIFY(no.openedOnNo);
    QCOMPARE(gainI->valueText(gainI->value()), QStringLiteral("0.999"));

    // Changed, then the edit ended by the keyboard going elsewhere: dropped.
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    QVERIFY(gainI->isEditing());
    gainU->setFocus();
    QVERIFY(!gainI->isEditing());
    QCoreApplication::processEvents();
    QVERIFY(!dlg.question());
    QCOMPARE(gainI->valueText(gainI->value()), QStringLiteral("0.999"));
    QVERIFY(spy.isEmpty());
}

void tst_CalibrationDlg::textRowAsksWhenLeft()
{
    Values values = allUnknown();
    values[HVP_TanDeltaCalARe] = floatBits(0.5f);
    values[HVP_TanDeltaCalAIm] = floatBits(-0.25f);
    CalibrationDlg dlg(values, nullptr);
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    QVERIFY(showActive(dlg));
    VanuLineEdit *re = text(dlg, HVP_TanDeltaCalARe);
    VanuLineEdit *im = text(dlg, HVP_TanDeltaCalAIm);
    QVERIFY(GuiTestSupport::turnToWidget(re));

    // Cells edited one by one send nothing; leaving the row asks once.
    Answerer answerer;
    answerer.answer(true);
    re->setText(QString());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0.00012345"));
    QCoreApplication::processEvents();
    QVERIFY(spy.isEmpty());
    QVERIFY(!dlg.question());
    // The push on the last cell passes the knob on to the next row.
    GuiTestSupport::pressKey(Qt::Key_Return);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(sent(spy), (Sent {{HVP_TanDeltaCalARe, floatBits(0.00012345f)}}));
    QVERIFY(answerer.openedOnNo);
    QCOMPARE(answerer.asked, QStringList {QStringLiteral("Write 1 tanD Re 0.00012345?")});

    // A text that is no number goes back to the unit's value unasked; so
    // does one left unchanged.
    spy.clear();
    QTRY_VERIFY(im->hasFocus());
    for (const QString &bad :
         {QStringLiteral("1.2.3"), QStringLiteral("-"), QString(), QStringLiteral(" -0.25")}) {
        im->setText(bad);
        GuiTestSupport::pressKey(Qt::Key_Up);
        QCoreApplication::processEvents();
        QVERIFY2(!dlg.question(), qPrintable(bad));
        QCOMPARE(im->text(), QStringLiteral("-0.25000000"));
        QVERIFY(GuiTestSupport::turnToWidget(im));
    }
    QVERIFY2(spy.isEmpty(), qPrintable(QString::number(spy.size())));

    // The knob rolls the blank before the unit's 0 to a minus: "-0" is the
    // unit's 0, nothing to ask.
    dlg.HVUnitParamChanged(HVP_TanDeltaCalBRe, 0);
    VanuLineEdit *zero = text(dlg, HVP_TanDeltaCalBRe);
    QVERIFY(GuiTestSupport::turnToWidget(zero));
    QCOMPARE(zero->cursorCell(), 1);
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    GuiTestSupport::pressKey(Qt::Key_Return);
    QCOMPARE(zero->text(), QStringLiteral("-0.00000000"));
    GuiTestSupport::pressKey(Qt::Key_Up);
    QCoreApplication::processEvents();
    QVERIFY(!dlg.question());
    QCOMPARE(zero->text(), QStringLiteral("0.00000000"));
    QVERIFY(spy.isEmpty());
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
    QCOMPARE(text(dlg, HVP_TanDeltaCalBIm)->text(), QStringLiteral("-"));

    // Parameters without a row change nothing and send nothing.
    dlg.HVUnitParamChanged(HVP_HvSourceStatus, 0x417);
    dlg.HVUnitParamChanged(HVP_VlfSettings, 8);
    QVERIFY(spy.isEmpty());
}

void tst_CalibrationDlg::highlightFollowsFocus()
{
    CalibrationDlg dlg(allKnown(), nullptr);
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

void tst_CalibrationDlg::knobGoesRoundThroughClose_data()
{
    QTest::addColumn<QList<int>>("unreported");
    QTest::newRow("every value read") << QList<int> {};
    // The first and the last row among them: the knob's ends move inwards.
    QTest::newRow("values not read")
            << QList<int> {HVP_CalibrationGainU, HVP_EarthingCapacity, HVP_GainI_HVN,
                           HVP_TanDeltaCalAIm, HVP_TanDeltaCalBIm};
    // Rows above the knob's first stop come into view with it, not only
    // the one just above it.
    QTest::newRow("upper rows not read") << QList<int> {HVP_CalibrationGainU, HVP_CalibrationGainI,
                                                        HVP_CalibrationLoadDetection};
}

void tst_CalibrationDlg::knobGoesRoundThroughClose()
{
    QFETCH(QList<int>, unreported);
    Values values = allKnown();
    QList<QWidget *> reachable;
    QList<QWidget *> passed;
    for (int t : unreported)
        values[eHVUnitParamType(t)] = CalibrationCodec::NoValue;
    CalibrationDlg dlg(values, nullptr);
    dlg.setFixedWidth(512);
    int firstRow = -1;
    for (int i = 0; i < dlg.rows().size(); ++i) {
        const eHVUnitParamType type = dlg.rows().at(i).type;
        (unreported.contains(type) ? passed : reachable) << dlg.editor(type);
        if (firstRow < 0 && !unreported.contains(type))
            firstRow = i;
    }
    for (int t : unreported)
        QCOMPARE(shownText(dlg, eHVUnitParamType(t)), QStringLiteral("-"));
    QSet<QWidget *> focused;
    connect(qApp, &QApplication::focusChanged, &dlg,
            [&focused](QWidget *, QWidget *now) { focused << now; });
    QVERIFY(showActive(dlg));
    QScrollBar *bar = dlg.scrollArea()->verticalScrollBar();
    QTRY_VERIFY(reachable.first()->hasFocus());
    QVERIFY2(cutInView(dlg).isEmpty(), qPrintable(cutInView(dlg).join(QLatin1String(", "))));
    // Knob steps until the keyboard leaves the control (a text row takes one
    // step per cell); it must land on `to`, every row in view whole.
    const auto stepTo = [&](int key, QWidget *to) {
        QWidget *from = QApplication::focusWidget();
        for (int i = 0; i < 12 && QApplication::focusWidget() == from; ++i)
            GuiTestSupport::pressKey(key);
        if (!QTest::qWaitFor([to] { return to->hasFocus(); })) {
            qWarning("The knob is on %s, not on row %s",
                     qPrintable(QApplication::focusWidget()->property("calibtype").toString()),
                     qPrintable(to->property("calibtype").toString()));
            return false;
        }
        const QStringList cut = cutInView(dlg);
        if (!cut.isEmpty())
            qWarning("Cut: %s", qPrintable(cut.join(QLatin1String(", "))));
        return cut.isEmpty();
    };

    // Forward through every row with a value to Close, and on round to the
    // first; every row on the way whole in view.
    for (int i = 1; i < reachable.size(); ++i)
        QVERIFY(stepTo(Qt::Key_PageUp, reachable.at(i)));
    QVERIFY(stepTo(Qt::Key_PageUp, dlg.closeButton()));
    QVERIFY(bar->value() > 0);
    QVERIFY(stepTo(Qt::Key_PageUp, reachable.first()));
    QTRY_COMPARE(bar->value(), 0);
    QVERIFY(dlg.highlight(firstRow)->isVisible());
    for (QWidget *row : passed)
        QVERIFY2(!focused.contains(row), qPrintable(row->property("calibtype").toString()));

    // Back from the first row to Close, and on back to the last row.
    QVERIFY(stepTo(Qt::Key_PageDown, dlg.closeButton()));
    QVERIFY(stepTo(Qt::Key_PageDown, reachable.last()));

    // The close button accepts; nothing is written on closing.
    QSignalSpy spy(&dlg, &CalibrationDlg::setHVUnitParamValue);
    QVERIFY(stepTo(Qt::Key_PageUp, dlg.closeButton()));
    GuiTestSupport::pressKey(Qt::Key_Return);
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

    // The end of the list, as the knob's step back from the first row
    // shows it: the close button and the rows above it whole.
    GuiTestSupport::pressKey(Qt::Key_PageDown);
    QTRY_VERIFY(dlg.closeButton()->hasFocus());
    QCoreApplication::processEvents();
    GuiTestSupport::screenOf(&dlg).save(QStringLiteral(SCREENS_DIR "/calibration-end.png"));
    const QStringList cut = cutInView(dlg);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String(", "))));
}

void tst_CalibrationDlg::byKeysAgainstTheUnit()
{
    // The unit's values read as the device reads them at Idle, the dialog
    // built from them as the main window builds it, its writes queued into
    // "POFThread" onto the simulated unit.
    TestDeviceRoot root;
    HVLinkFixture f(root.root());
    QVERIFY(f.started());
    f.unit.setGains(10120, 9990);
    f.unit.setParameter(toHVUnitParamNumber(HVP_ProtectionResistor), 470);
    f.unit.setParameter(toHVUnitParamNumber(HVP_GainPFC), 0xF000);
    f.unit.setParameter(toHVUnitParamNumber(HVP_GainU_HVP), 10001);
    f.unit.removeParameter(toHVUnitParamNumber(HVP_EarthingCapacity));
    bool refreshed = false;
    f.inLinkThread([&] { refreshed = f.link->refreshHVUnitParams() == HVLinkResult::Ok; });
    QVERIFY(refreshed);
    const QMap<eHVUnitParamType, qint64> cache = f.model.params();
    const Values values = CalibrationCodec::calibrationStartValues(
            [&cache](eHVUnitParamType t) { return cache.value(t, -1); });
    CalibrationDlg dlg(values, nullptr);
    QObject::connect(
            &dlg, &CalibrationDlg::setHVUnitParamValue, f.link,
            [&f](eHVUnitParamType type, quint64 value) {
                static_cast<void>(f.link->setHVUnitParamValue(type, value));
            },
            Qt::QueuedConnection);
    QVERIFY(showActive(dlg));

    const auto shown = [&dlg](eHVUnitParamType type) {
        VanuWheelEdit *w = wheel(dlg, type);
        return w->showsDash() ? QStringLiteral("-") : w->valueText(w->value());
    };
    QCOMPARE(shown(HVP_CalibrationGainU), QStringLiteral("1.012"));
    QCOMPARE(shown(HVP_CalibrationGainI), QStringLiteral("0.999"));
    QCOMPARE(shown(HVP_ProtectionResistor), QStringLiteral("470"));
    QCOMPARE(shown(HVP_GainPFC), QStringLiteral("-1.0000"));
    // The unit does not know it: no value.
    QCOMPARE(shown(HVP_EarthingCapacity), QStringLiteral("-"));

    // Gain U opened and left unchanged: nothing goes to the unit.
    const qint64 since = HVUnitSimulator::clockMs();
    VanuWheelEdit *gainU = wheel(dlg, HVP_CalibrationGainU);
    QTRY_VERIFY(gainU->hasFocus());
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(!dlg.question());

    // The resistor one unit up, confirmed: exactly one write frame.
    VanuWheelEdit *resistor = wheel(dlg, HVP_ProtectionResistor);
    QVERIFY(GuiTestSupport::turnToWidget(resistor));
    qint64 now = 0;
    resistor->setClock([&now] { return now += 1000; });
    Answerer answerer;
    answerer.answer(true);
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    GuiTestSupport::pressKey(Qt::Key_Return);
    const int number = toHVUnitParamNumber(HVP_ProtectionResistor);
    QTRY_COMPARE_WITH_TIMEOUT(f.unit.parameter(number), qint64(471), 20000);
    QVERIFY(answerer.openedOnNo);
    const auto writes = [&f, since] {
        QStringList out;
        for (const QString &frame : f.unit.heardFramesSince(since)) {
            if (frame.startsWith(QLatin1String(">k")) || frame.startsWith(QLatin1String(">q")))
                out << frame;
        }
        return out;
    };
    QCOMPARE(writes(),
             QStringList {QStringLiteral(">k04") +
                          QStringLiteral("%1.").arg(471, 16, 16, QLatin1Char('0')).toUpper()});
    QVERIFY(f.messages().isEmpty());

    // The knob passes the value the unit does not know.
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    QTRY_VERIFY(wheel(dlg, HVP_EarthingResistance)->hasFocus());

    // A gain kept in steps of 1/4096, one knob step up from 2.4416: the
    // unit's next value is asked for and written, and comes back as asked.
    VanuWheelEdit *gainHvp = wheel(dlg, HVP_GainU_HVP);
    QCOMPARE(shown(HVP_GainU_HVP), QStringLiteral("2.4416"));
    QVERIFY(GuiTestSupport::turnToWidget(gainHvp));
    gainHvp->setClock([&now] { return now += 1000; });
    answerer.answer(true);
    GuiTestSupport::pressKey(Qt::Key_Return);
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    GuiTestSupport::pressKey(Qt::Key_Return);
    const int hvpNumber = toHVUnitParamNumber(HVP_GainU_HVP);
    QTRY_COMPARE_WITH_TIMEOUT(f.unit.parameter(hvpNumber), qint64(10002), 20000);
    QCOMPARE(answerer.asked.last(), QStringLiteral("Write Gain U HVP 2.4418?"));
    // What the unit holds now, as a refresh hands it on.
    dlg.HVUnitParamChanged(HVP_GainU_HVP, quint64(f.unit.parameter(hvpNumber)));
    QCOMPARE(shown(HVP_GainU_HVP), QStringLiteral("2.4418"));
    QVERIFY(f.messages().isEmpty());

    // Gain I confirmed beyond what the unit keeps: refused, the unit's value
    // comes back into the row.
    VanuWheelEdit *gainI = wheel(dlg, HVP_CalibrationGainI);
    for (int steps = 0; steps < 12 && !gainI->hasFocus(); ++steps)
        GuiTestSupport::pressKey(Qt::Key_PageDown); // back up the list
    QVERIFY(gainI->hasFocus());
    answerer.answer(true);
    GuiTestSupport::pressKey(Qt::Key_Return);
    gainI->setValue(1201);
    GuiTestSupport::pressKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
            f.messages().contains(QStringLiteral("%1 ParameterOutOfRange").arg(MC_Error)), 20000);
    QCOMPARE(f.unit.requestCount('q'), 1);
    // What the unit holds, as the data model hands it on.
    dlg.HVUnitParamChanged(HVP_CalibrationGainI,
                           quint64(f.model.getHVUnitParam(HVP_CalibrationGainI)));
    QCOMPARE(shown(HVP_CalibrationGainI), QStringLiteral("0.999"));
    QCOMPARE(f.unit.parameter(number), qint64(471));
}

CORVANE_GUI_TEST_MAIN(tst_CalibrationDlg)
#include "tst_calibrationdlg.moc"
