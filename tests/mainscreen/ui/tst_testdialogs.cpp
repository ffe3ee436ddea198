// The list dialog and the dialogs that accompany a test, offscreen on a
// 640 x 480 main window stand-in.
#include "GuiTestSupport.h"
#include "TestConfirmDlg.h"
#include "TestPrepareDlg.h"
#include "TestResultDlg.h"
#include "VanuButton.h"
#include "VanuListDlg.h"
#include "VanuListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidgetItem>
#include <QPointer>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>


namespace {

// The dialog's grid: every visible label and button lies inside the dialog,
// overlaps no other and is wide enough for its text.
void checkGrid(QWidget *dialog)
{
    // Pending layout events are delivered first, so the geometry read below is final. The QVERIFY
    // macros in here return only from this helper: a failure is recorded, but the calling test
    // method goes on with its next line.
    QCoreApplication::processEvents();
    QList<QWidget *> items;
    // findChildren goes down through nested widgets. isVisibleTo leaves out children hidden
    // explicitly within the dialog, whether or not the dialog itself is on the screen.
    for (QWidget *w : dialog->findChildren<QWidget *>())
        if (w->isVisibleTo(dialog) &&
            (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
            items << w;
    // Without this an empty list would skip both loops and pass with nothing checked.
    QVERIFY(!items.isEmpty());
    for (int i = 0; i < items.size(); ++i) {
        // A widget's position is relative to its own parent, which may be a nested container, so
        // all rectangles are mapped to dialog coordinates before they are compared.
        const QRect a(items[i]->mapTo(dialog, QPoint(0, 0)), items[i]->size());
        QVERIFY2(dialog->rect().contains(a), qPrintable(items[i]->objectName()));
        // Each line of a multi-line text is measured by itself, because the label breaks at '\n'
        // while horizontalAdvance knows no line breaks. Labels with word wrap are exempt here;
        // their height is what matters, see resultDialogWholeReason.
        if (auto *label = qobject_cast<QLabel *>(items[i]); label && !label->text().isEmpty()) {
            for (const QString &line : label->text().split(QLatin1Char('\n')))
                QVERIFY2(label->wordWrap() || label->contentsRect().width() >=
                                                      label->fontMetrics().horizontalAdvance(line),
                         qPrintable("cut: " + line));
        }
        // Starting at i + 1 compares each pair once and never a widget with itself. Rectangles
        // that merely touch do not intersect; one shared pixel fails.
        for (int j = i + 1; j < items.size(); ++j) {
            const QRect b(items[j]->mapTo(dialog, QPoint(0, 0)), items[j]->size());
            QVERIFY2(!a.intersects(b),
                     qPrintable(QStringLiteral("overlap: %1 / %2")
                                        .arg(items[i]->objectName(), items[j]->objectName())));
        }
    }
}

// The two question texts with their place holder, as a language file gives
// them.
class QuestionTranslator : public QTranslator
{
public:
    // A null string means "not found", and Qt then falls back to the source text. That is why the
    // tests can compare other texts with their plain keys, such as "SystemPreparingMode".
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "ErrorMessages") == 0 && qstrcmp(source, "DutyCycleChangedTo") == 0)
            return QStringLiteral("Duty cycle %1?");
        if (qstrcmp(context, "ErrorMessages") == 0 && qstrcmp(source, "FreqChangedTo") == 0)
            return QStringLiteral("Frequency %1 Hz?");
        return QString();
    }
    // A QTranslator without a loaded file reports itself empty, and installTranslator then returns
    // false, which would fail initTestCase.
    bool isEmpty() const override { return false; }
};

// The result texts as long as a language file makes them: every text of the
// error contexts is a sentence of several lines' width.
class LongTextTranslator : public QTranslator
{
public:
    // Shared with the test, which looks for this ending to prove that the tail of the reason
    // reached the label.
    static constexpr const char *kDetailEnd = "the end of the reason.";
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Qt asks the translator installed last first, so while this one is installed its
        // ErrorMessages texts win over those of QuestionTranslator. Other contexts pass through.
        if (qstrcmp(context, "ErrorMessages") != 0)
            return QString();
        return QString::fromLatin1(source) +
               QStringLiteral(": a reason long enough for two lines, up to ") +
               QLatin1String(kDetailEnd);
    }
    bool isEmpty() const override { return false; }
};

QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Counts the spacer items directly in the layout named "resultBox". A dialog without that layout
// also gives 0, since the loop condition tests the pointer.
int spacings(QWidget *dialog)
{
    auto *box = dialog->findChild<QVBoxLayout *>(QStringLiteral("resultBox"));
    int n = 0;
    for (int i = 0; box && i < box->count(); ++i)
        if (box->itemAt(i)->spacerItem())
            ++n;
    return n;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in order, calling a method once per row of
// its _data namesake. All dialogs share m_main as parent, so its geometry is the frame for every
// position checked here.
class TestDialogs : public QObject
{
    Q_OBJECT

    QWidget m_main;
    // The application keeps only a pointer to an installed translator, so it is a member and lives
    // through all the tests.
    QuestionTranslator m_translator;

private slots:
    void initTestCase()
    {
        // Installed before any dialog is built, so texts looked up in a constructor are already
        // translated.
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
        m_main.setGeometry(0, 0, 640, 480);
        QVERIFY(GuiTestSupport::showAndExpose(&m_main));
    }

    void listDialogRows()
    {
        VanuListDlg dlg(&m_main);
        // An empty list has no current row, which reads as -1.
        QCOMPARE(dlg.currentRow(), -1);
        QCOMPARE(dlg.addItem(QVariant(0), new QListWidgetItem(QStringLiteral("Loading"))), 0);
        QCOMPARE(dlg.currentRow(), 0); // the first row becomes current
        QCOMPARE(dlg.addItem(QVariant(1), new QListWidgetItem(QStringLiteral("Loading"))), 1);
        // A second row with key 1 is accepted; it is the duplicate for the key lookup further
        // down.
        QCOMPARE(dlg.addItem(QVariant(1), new QListWidgetItem(QStringLiteral("Twin"))), 2);
        // Moves the current row off 0, so that a later insertion resetting it to the first row
        // would show.
        dlg.setCurrentRow(1);
        QCOMPARE(dlg.addItem(QStringLiteral("plain")), 3);
        QCOMPARE(dlg.currentRow(), 1); // later rows keep the current one
        // The row numbers come back in the order of the texts: four rows exist, 0 to 3, so the new
        // ones are 4 and 5.
        QCOMPARE(dlg.addItems({QStringLiteral("a"), QStringLiteral("b")}), (QList<int> {4, 5}));
        QCOMPARE(dlg.currentRow(), 1);

        // The first row with the key only; an unknown key changes nothing.
        QVERIFY(dlg.setItemText(QVariant(1), QStringLiteral("Ready")));
        QVERIFY(!dlg.setItemText(QVariant(7), QStringLiteral("never")));
        QStringList texts;
        for (int i = 0; i < dlg.list()->count(); ++i)
            texts << dlg.list()->item(i)->text();
        // Row 0 also read "Loading" but has key 0 and keeps its text, so the lookup goes by key
        // and not by text. "Twin" shares key 1 but comes second and stays too.
        QCOMPARE(texts.mid(0, 3), (QStringList {"Loading", "Ready", "Twin"}));
        // Rows without a key share the invalid key.
        QVERIFY(dlg.setItemText(QVariant(), QStringLiteral("first plain")));
        // Rows 3, 4 and 5 were added without a key. The invalid key finds the first of them, row
        // 3, and row 4 keeps its "a".
        QCOMPARE(dlg.list()->item(3)->text(), QStringLiteral("first plain"));
        QCOMPARE(dlg.list()->item(4)->text(), QStringLiteral("a"));

        QCOMPARE(dlg.list()->iconMode(), 1);
        dlg.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QCOMPARE(dlg.list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // The knob pushed on a row closes the dialog: accepted with that row
    // current, rejected for a row of the reject type.
    void listDialogActivation_data()
    {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<int>("result");
        QTest::newRow("status row") << int(QListWidgetItem::Type) << int(QDialog::Accepted);
        QTest::newRow("reject row") << int(VanuListDlg::RejectItemType) << int(QDialog::Rejected);
        // A type in the user range does not by itself reject; this row must accept like a plain
        // one.
        QTest::newRow("other user type")
                << int(QListWidgetItem::UserType + 3) << int(QDialog::Accepted);
    }

    void listDialogActivation()
    {
        QFETCH(int, itemType);
        QFETCH(int, result);
        VanuListDlg dlg(&m_main);
        dlg.setFixedSize(512, 384);
        dlg.addItems({QStringLiteral("first"), QStringLiteral("second")});
        // The type is given to the constructor because a QListWidgetItem cannot change it later.
        // The null parent leaves the insertion to addItem, which makes this row 2.
        dlg.addItem(QVariant(9), new QListWidgetItem(QStringLiteral("third"), nullptr, itemType));
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        // The spy must exist before the key press, or a signal sent during the key event would be
        // missed.
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.setCurrentRow(2);
        QTest::keyClick(dlg.list(), Qt::Key_Return);
        // Waits for the signal, so the test does not depend on the dialog closing within the key
        // event itself.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toInt(), result);
        // The choice can still be read after the dialog has closed.
        QCOMPARE(dlg.currentRow(), 2);
        QVERIFY(!dlg.isVisible());
    }

    // At a large font the title, the two lines and Cancel need more than
    // the least height: the dialog grows around its centre, nothing is cut.
    void prepareDialogLargeFont()
    {
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPointSize(26);
        // The font is set before the dialog is built, so that its first layout already uses the
        // large size.
        QApplication::setFont(large);
        {
            TestPrepareDlg dlg(&m_main);
            dlg.setTimeoutMs(30000);
            dlg.setState(eAppState::WaitHVFree);
            QVERIFY(GuiTestSupport::showAndExpose(&dlg));
            // A failed check returns at once, so the font is put back before the size checks;
            // otherwise such a failure would leave the later tests at 26 points.
            QApplication::setFont(before);
            QCOMPARE(dlg.width(), 512);
            QVERIFY(dlg.height() > 128);
            QVERIFY(m_main.geometry().contains(dlg.geometry()));
            // The least rectangle covers y 175 to 302, with its centre at 238 in integer
            // arithmetic. A dialog grown to a height of 200, for example, must start at y 139 to
            // keep that centre.
            QCOMPARE(dlg.geometry().center().y(), QRect(63, 175, 512, 128).center().y());
            checkGrid(&dlg);
        }
        QApplication::setFont(before);
    }

    void prepareDialog()
    {
        TestPrepareDlg dlg(&m_main);
        QVERIFY(GuiTestSupport::showAndExpose(&dlg));
        // 512 x 128 at (63, 175) at least, grown around its centre to hold
        // the title, both lines and Cancel.
        const QRect least(63, 175, 512, 128);
        QCOMPARE(dlg.x(), least.x());
        QCOMPARE(dlg.width(), least.width());
        QVERIFY(dlg.height() >= least.height());
        QCOMPARE(dlg.geometry().center().y(), least.center().y());
        QCOMPARE(dlg.title(), QStringLiteral("SystemPreparingMode"));

        // Both spies are set before the first state change, so the final count of 0 for accepted
        // also covers every state passed through below.
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        dlg.setTimeoutMs(30000);
        dlg.setState(eAppState::WaitHVFree);
        QCOMPARE(dlg.statusText(), QStringLiteral("AwaitingHvClearance..."));
        QCOMPARE(dlg.countdownText(), QStringLiteral("30 s"));
        QVERIFY(!dlg.hvOnPicturesVisible());
        dlg.setState(eAppState::WaitConfirmOn);
        QVERIFY(dlg.hvOnPicturesVisible());
        checkGrid(&dlg);
        dlg.setTimeoutMs(1499);
        // 1499 ms reads as 1 s: a second that has merely begun is not counted as a whole one.
        QCOMPARE(dlg.countdownText(), QStringLiteral("1 s"));
        // A state outside the preparation gets a fallback text and hides the pictures again, but
        // the dialog stays open.
        dlg.setState(eAppState::TestRunning);
        QCOMPARE(dlg.statusText(), QStringLiteral("Prepare test: wrong state..."));
        QVERIFY(!dlg.hvOnPicturesVisible());
        QCOMPARE(dlg.countdownText(), QStringLiteral("1 s")); // kept
        dlg.setState(eAppState::InitTest);
        QCOMPARE(dlg.countdownText(), QString()); // a new test clears it
        // The countdown is already empty here; a time of 0 must leave it so and not show "0 s".
        dlg.setTimeoutMs(0);
        QCOMPARE(dlg.countdownText(), QString());
        checkGrid(&dlg);
        // The texts have changed several times by now, and the dialog must not have wandered from
        // its place.
        QCOMPARE(dlg.x(), least.x());
        QCOMPARE(dlg.geometry().center().y(), least.center().y());

        auto *cancel = dlg.findChild<VanuButton *>();
        QVERIFY(cancel);
        cancel->click();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(accepted.count(), 0);
    }

    void confirmDialog_data()
    {
        QTest::addColumn<bool>("dutyCycleForm");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("notCompliant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("dutyCycle");
        // The value is the ratio times 1000 in this form, and both getters return it. In the
        // frequency form the value is in thousandths of a hertz (100 gives 0.10 Hz), and
        // dutyCycle() reads 250.
        QTest::newRow("duty cycle") << true << 333 << false << "Duty cycle 1:2?" << 333 << 333;
        QTest::newRow("frequency") << false << 100 << false << "Frequency 0.10 Hz?" << 100 << 250;
        QTest::newRow("unknown duty cycle")
                << true << 300 << false << "Duty cycle Unknown?" << 300 << 300;
        // The two warnings follow the question on lines of their own, and checkGrid measures each
        // line separately.
        QTest::newRow("not compliant")
                << false << 50 << true
                << "Frequency 0.05 Hz?\nTestNotStandardCompliant\nResultEvaluationNotPossible" << 50
                << 250;
    }

    void confirmDialog()
    {
        QFETCH(bool, dutyCycleForm);
        QFETCH(int, value);
        QFETCH(bool, notCompliant);
        QFETCH(QString, text);
        QFETCH(int, frequency);
        QFETCH(int, dutyCycle);
        // The constructor picks the form: value and parent ask about the duty cycle, while the
        // extra flag in between makes it the frequency question.
        std::unique_ptr<TestConfirmDlg> dlg(
                dutyCycleForm ? new TestConfirmDlg(value, &m_main)
                              : new TestConfirmDlg(value, notCompliant, &m_main));
        QCOMPARE(dlg->text(), text);
        QCOMPARE(dlg->frequency(), frequency);
        QCOMPARE(dlg->dutyCycle(), dutyCycle);
        dlg->setTimeoutTime(1500);
        // 1500 ms reads as 2 s, so the half second is rounded up and not cut off.
        QCOMPARE(dlg->countdownText(), QStringLiteral("2 s"));
        QVERIFY(GuiTestSupport::showAndExpose(dlg.get()));
        checkGrid(dlg.get());
        // The first button holds the focus from the start; it is the one that accepts, as the
        // clicks below show.
        QCOMPARE(QApplication::focusWidget(), dlg->findChildren<VanuButton *>().value(0));

        QSignalSpy accepted(dlg.get(), &QDialog::accepted);
        QSignalSpy rejected(dlg.get(), &QDialog::rejected);
        const QList<VanuButton *> buttons = dlg->findChildren<VanuButton *>();
        QCOMPARE(buttons.size(), 2);
        // One dialog serves both clicks. Rejecting hides it without destroying it, and click()
        // still works on a hidden button as long as that is enabled.
        buttons.at(1)->click();
        QCOMPARE(rejected.count(), 1);
        buttons.at(0)->click();
        QCOMPARE(accepted.count(), 1);
    }

    void resultDialogLines_data()
    {
        QTest::addColumn<int>("result");
        // 64 bits wide, because the 25000000000 used below does not fit a 32-bit int.
        QTest::addColumn<qint64>("resistance");
        QTest::addColumn<int>("capacitance");
        QTest::addColumn<int>("faultTime");
        QTest::addColumn<int>("faultVoltage");
        QTest::addColumn<bool>("showWord");
        QTest::addColumn<bool>("is62kV");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("spacings");

        // The resistance is divided by 10^9 for megohms (25000000000 gives 25.0) and the
        // capacitance by 1000 for microfarads (1500 gives 1.50). A fault time or voltage of -1
        // means there is none, so it gets no line.
        QTest::newRow("overload with cable values")
                << 17 << qint64(25000000000) << 1500 << -1 << -1 << false << false
                << QStringList {QString::fromUtf8("R: 25.0 M\u2126"),
                                QStringLiteral("C: 1.50 \u00B5F")}
                << 0;
        QTest::newRow("overload, cable values 0")
                << 17 << qint64(0) << 0 << -1 << -1 << false << false << QStringList {} << 0;
        // The same cable values as in the first row, but with result 5 they are not shown: the
        // lines depend on the result as well as on the values.
        QTest::newRow("other result, cable values") << 5 << qint64(25000000000) << 1500 << -1 << -1
                                                    << false << false << QStringList {} << 0;
        // 3723456 ms are 1 h (3600000), 2 min (120000) and 3456 ms; the time is cut to whole
        // seconds, giving 01:02:03.
        QTest::newRow("fault time only") << 5 << qint64(0) << 0 << 3723456 << -1 << false << false
                                         << QStringList {"FaulTime: 01:02:03"} << 2;
        // A fault time of 0 is a real time and is shown, unlike a cable value of 0. The voltage is
        // divided by 10^6: 12345678 gives 12.3 kV.
        QTest::newRow("fault time and voltage")
                << 5 << qint64(0) << 0 << 0 << 12345678 << false << false
                << QStringList {"FaulTime: 00:00:00", "FaultVoltage: 12.3 kV"} << 2;
        QTest::newRow("state word") << 10 << qint64(0) << 0 << -1 << -1 << true << false
                                    << QStringList {"Stateword = 0x001a"} << 0;
        QTest::newRow("state word and source status on 62 kV")
                << 24 << qint64(0) << 0 << -1 << -1 << true << true
                << QStringList {"Stateword = 0x001a", "SourceStatus = 0xffff"} << 0;
        QTest::newRow("source status needs the state word")
                << 24 << qint64(0) << 0 << -1 << -1 << false << true << QStringList {} << 0;
    }

    void resultDialogLines()
    {
        QFETCH(int, result);
        QFETCH(qint64, resistance);
        QFETCH(int, capacitance);
        QFETCH(int, faultTime);
        QFETCH(int, faultVoltage);
        QFETCH(bool, showWord);
        QFETCH(bool, is62kV);
        QFETCH(QStringList, lines);
        QFETCH(int, spacings);

        stTestResultInfo info;
        info.result = result;
        info.operatingMode = 16;
        // Set for every row, so missing cable lines come from the result or the zero values and
        // not from this flag.
        info.hasLoadDetection = true;
        info.resistance = resistance;
        info.capacitance = capacitance;
        info.faultTime = faultTime;
        info.faultVoltage = faultVoltage;
        // 26 is 0x1a, shown padded to four hex digits as 0x001a.
        info.stateWord = 26;
        info.showStateWord = showWord;
        info.is62kV = is62kV;
        info.sourceStatus = is62kV ? 65535 : 0;
        // The dialog deletes itself after closing, so it is created on the heap and watched
        // through a QPointer, which turns null at that moment.
        QPointer<TestResultDlg> dlg = new TestResultDlg(&m_main, info);
        QStringList shown;
        // Labels are collected in this fixed order, and only if they exist: a line that does not
        // apply must have no label at all, not an empty one.
        for (const char *name : {"resistance", "capacitance", "faultTime", "faultVoltage",
                                 "stateWord", "sourceStatus"})
            if (dlg->findChild<QLabel *>(QLatin1String(name)))
                shown << labelText(dlg, name);
        QCOMPARE(shown, lines);
        // The leading :: reaches the helper function, which the fetched local variable of the same
        // name hides.
        QCOMPARE(::spacings(dlg), spacings);
        QVERIFY(!labelText(dlg, "result").isEmpty());
        QVERIFY(GuiTestSupport::showAndExpose(dlg));
        checkGrid(dlg);
        QCOMPARE(dlg->focusProxy(), dlg->findChild<VanuButton *>());

        // Ok accepts, and the dialog goes.
        dlg->findChild<VanuButton *>()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 10000);
    }

    // A finished step test says it completed and what its evaluation is, not
    // the plain success text over an evaluation that may ask for action.
    void resultDialogOfAnEvaluatedStepTest()
    {
        stTestResultInfo info;
        info.result = 1;
        info.operatingMode = 22;
        QPointer<TestResultDlg> plain = new TestResultDlg(&m_main, info);
        QCOMPARE(labelText(plain, "result"), QStringLiteral("TestFinishedSuccess"));
        // Deleted by hand, because this dialog is never shown or closed and so never gets to
        // delete itself.
        delete plain;

        // Only the evaluation differs from the first dialog: it replaces the success text with a
        // heading and follows below it unchanged.
        info.evaluation = QStringLiteral("L1: ResultActionRequired\nL2: ResultGood");
        QPointer<TestResultDlg> evaluated = new TestResultDlg(&m_main, info);
        QCOMPARE(labelText(evaluated, "result"),
                 QStringLiteral(
                         "TestCompletedEvaluation\nL1: ResultActionRequired\nL2: ResultGood"));
        delete evaluated;
    }

    // An HV-unit error with a long reason: the dialog grows to hold the
    // whole wrapped text and stays on the screen.
    void resultDialogWholeReason()
    {
        LongTextTranslator translator;
        // Installed before the dialog is built, so that the constructor already receives the long
        // texts.
        QCoreApplication::installTranslator(&translator);
        stTestResultInfo info;
        info.result = 6; // overcurrent in the HV unit, with its possible reason
        info.operatingMode = 23;
        // Fault time, fault voltage and state word are all given, so the long reason has to share
        // the height with the other lines.
        info.faultTime = 1000;
        info.faultVoltage = 10000000;
        info.showStateWord = true;
        info.stateWord = 0x80;
        QPointer<TestResultDlg> dlg = new TestResultDlg(&m_main, info);
        auto *text = dlg->findChild<QLabel *>(QStringLiteral("result"));
        QVERIFY(text);
        QVERIFY2(text->text().endsWith(LongTextTranslator::kDetailEnd), qPrintable(text->text()));
        dlg->showTimed(0);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QCoreApplication::processEvents();
        QVERIFY2(m_main.geometry().contains(dlg->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(dlg->x())
                                    .arg(dlg->y())
                                    .arg(dlg->width())
                                    .arg(dlg->height())));
        // heightForWidth is the height the wrapped text needs at the label's present width;
        // anything less would cut its last lines. checkGrid does not test this.
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 px for %2 px of text")
                                    .arg(text->height())
                                    .arg(text->heightForWidth(text->width()))));
        checkGrid(dlg);
        QCoreApplication::removeTranslator(&translator);
        dlg->accept();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 10000);
    }

    // With a time the dialog accepts itself; without one it stays up.
    void resultDialogTimed()
    {
        stTestResultInfo info;
        info.result = 1;
        // Both dialogs are up together, so the test also shows that closing the timed one leaves
        // the other alone.
        QPointer<TestResultDlg> untimed = new TestResultDlg(&m_main, info);
        untimed->showTimed(0);
        QVERIFY(untimed->isVisible());
        QVERIFY(!untimed->closeTimer()->isActive());

        QPointer<TestResultDlg> timed = new TestResultDlg(&m_main, info);
        // The spy keeps its count after the dialog is gone, so the signal can still be checked if
        // the deletion follows quickly.
        QSignalSpy accepted(timed.data(), &QDialog::accepted);
        timed->showTimed(50);
        QVERIFY(timed->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(timed.isNull(), 10000);
        QVERIFY(untimed && untimed->isVisible());
        // Rejecting leads to the same self-deletion as accepting.
        untimed->reject();
        QTRY_VERIFY_WITH_TIMEOUT(untimed.isNull(), 10000);
    }
};

CORVANE_GUI_TEST_MAIN(TestDialogs)
#include "tst_testdialogs.moc"
