// A three-phase tan-delta step test on the demonstration device, driven by
// its keys only, as an operator drives it: PageUp and PageDown turn the knob,
// Return pushes it, the arrows close the side menus. The step test is chosen
// from the menus, its phases, standard, insulation, voltage and levels set by
// the knob; "StartMode" and the phase questions run the three phases to
// their end; the result, the transfer, the summary and the page after the
// test follow, with a new insulation and a new standard there before the way
// back. The emulator's fast tick makes the whole course take seconds. The
// screens are kept as PNGs for review.
//
// The application is the QApplication, so this program has its own main.

#include "ChartLabel.h"
#include "DBBase.h"
#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingData.h"
#include "DemoDevice.h"
#include "EvaluationModel.h"
#include "InfoMsgDialog.h"
#include "KeyOperator.h"
#include "LateAnswers.h"
#include "MainWindow.h"
#include "TestStateScreens.h"
#include "QuestionGuard.h"
#include "TanDeltaDlg.h"
#include "TestChart.h"
#include "VanuButton.h"
#include "VanuListDlg.h"
#include "WaitFor.h"

#include <QAbstractItemModel>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace DemoDevice;
using namespace TanDelta::evaluation;

namespace {

constexpr int kTestFolder = 2;
constexpr int kStepTest = 22;
constexpr int kLevels = 3;
constexpr int kValuesPerLevel = 6;

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

JogDial *dial()
{
    return window()->jogDial();
}

QString modePage(const QString &page)
{
    return QStringLiteral("/Test/TanDeltaStepTest/") + page + QLatin1Char('/');
}

// The visible message dialogs whose text holds the key.
QList<InfoMsgDialog *> shownMessages(const QString &key = QString())
{
    QList<InfoMsgDialog *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *message = qobject_cast<InfoMsgDialog *>(widget);
        if (message && message->isVisible() && message->text().contains(key))
            shown << message;
    }
    return shown;
}

// Keeps the screen (the window given, else the main window) once what
// changed last has been painted; a dialog shown again may still hold the
// picture of its last showing until then.
void keepPainted(const QString &name, QWidget *shown = nullptr)
{
    if (shown && !QTest::qWaitForWindowExposed(shown, kWaitMs))
        qWarning("%s never showed", qPrintable(name));
    keepScreen(name, shown);
}

QString firstMessageText()
{
    const QList<InfoMsgDialog *> shown = shownMessages();
    return shown.isEmpty() ? QString() : shown.first()->text();
}

// The dialog's Ok button, or null.
VanuButton *okOf(QWidget *dialog)
{
    const QString text = QCoreApplication::translate("Dialog", "Ok");
    for (VanuButton *button : dialog->findChildren<VanuButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// What the summary showed: its title, the header of each column and the
// texts of its cells, column by column.
struct SummaryShown
{
    QString title;
    QStringList columns;
    QStringList rows;
    QList<QStringList> cells;
};

SummaryShown readSummary(TanDeltaDlg *dialog)
{
    SummaryShown shown;
    shown.title = dialog->title();
    auto *view = dialog->findChild<QTableView *>();
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    for (int c = 0; model && c < model->columnCount(); ++c) {
        shown.columns << model->headerData(c, Qt::Horizontal).toString();
        QStringList cells;
        for (int r = 0; r < model->rowCount(); ++r)
            cells << model->index(r, c).data().toString().trimmed();
        shown.cells << cells;
    }
    for (int r = 0; model && r < model->rowCount(); ++r)
        shown.rows << model->headerData(r, Qt::Vertical).toString();
    return shown;
}

// A tan-delta text of the summary (units of 1e-3) as 1e-6, and half a unit
// of its last digit.
bool parseTanDelta(const QString &text, double *value, double *halfDigit)
{
    bool ok = false;
    *value = text.toDouble(&ok) * 1000.0;
    const int point = text.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : text.size() - point - 1;
    *halfDigit = 0.5 * std::pow(10.0, 3 - decimals);
    return ok;
}

// The phase of each capture of a result file on the card ("<day>/<name>"),
// in capture order; empty when the file cannot be read.
QList<int> capturedPhases(const QString &file)
{
    TestChart::VLF::TestData record;
    if (!TestChart::readFile(env().root->path(QStringLiteral("/mnt/mmc/measurements/")) + file,
                             &record))
        return {};
    QList<int> phases;
    const int captures = record.info(resultfile::TestKey, resultfile::TI_CaptureCount).toInt();
    for (int c = resultfile::FirstCaptureKey; c < resultfile::FirstCaptureKey + captures; ++c)
        phases << record.info(c, resultfile::CI_Phases).toInt();
    return phases;
}

// The card's files added since `before`.
QStringList addedFiles(const QStringList &before)
{
    QStringList added = cardFiles();
    for (const QString &file : before)
        added.removeAll(file);
    return added;
}

// The summary files on the stick, as absolute paths.
QStringList stickSummaries()
{
    QStringList files;
    QDirIterator it(env().root->path(QStringLiteral("/USB")), {QStringLiteral("*-summary.csv")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// A CSV file as rows of fields (the summary's fields hold no comma, quote or
// line break), without its byte-order mark.
QList<QStringList> csvRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char(','));
    return rows;
}

// The operator puts a stick in: the board's USB driver binds it and the
// system mounts it at /USB.
bool insertStick()
{
    TestDeviceRoot *root = env().root;
    if (!root->mkdir(QStringLiteral("/sys/bus/usb/drivers/usb-storage/1-1:1.0")) ||
        !root->writeFile(QStringLiteral("/proc/mounts"),
                         root->readFile(QStringLiteral("/proc/mounts")) +
                                 "/dev/sda1 /USB vfat rw 0 0\n"))
        return false;
    return WAIT_FOR(dm()->getUSBState() == USB_Mounted, kWaitMs);
}

// The row of the criterion in the standard's list.
int criterionRow(eEvalCriterions criterion)
{
    return int(TanDelta::evaluation::availableCriterions().indexOf(criterion));
}

} // namespace

class TstKeyDrivenTd : public QObject
{
    Q_OBJECT

    std::unique_ptr<KeyOperator> op;
    QList<int> phasesAsked; // the phase of each question answered, in order
    QStringList filesBefore;
    SummaryShown afterTest; // the summary that followed the test
    int summariesShown = 0;
    // The questions' guard runs on this clock; a question answered by a push
    // in its first second counts here, and one that opened with another
    // button than Cancel framed is named in questionFaults.
    std::shared_ptr<qint64> guardClock = std::make_shared<qint64>(0);
    int earlyPushesTaken = 0;
    QStringList questionFaults;
    QList<QPointer<QTimer>> hands;

    // The operator answers a dialog with its Ok (the one given, else its
    // Ok button): the dialog is the active
    // window, as the device's window system makes every dialog it shows
    // (the offscreen one here does not always), the knob turns the focus to
    // Ok and pushes. False when the dialog has no Ok or it never gets the
    // focus.
    bool pushOk(QWidget *dialog, QWidget *ok = nullptr)
    {
        if (!ok)
            ok = okOf(dialog);
        if (!ok || !QTest::qWaitForWindowExposed(dialog, kWaitMs))
            return false;
        if (!dialog->isActiveWindow())
            QApplication::setActiveWindow(dialog);
        return op->pushButton(ok);
    }

    // The operator's hand for the phase questions: each one that comes up
    // during the run is kept as a screen and answered by the knob. It opens
    // with Cancel framed; a blind push at once, and the push after the knob
    // turned to the answer, both in its first second (by the guard's clock,
    // which the test moves), are no answer; the push after that second is.
    void answerPhaseQuestions(bool ok = true)
    {
        auto *hand = new QTimer(this);
        connect(hand, &QTimer::timeout, this, [this, ok] {
            const QList<InfoMsgDialog *> questions = shownMessages(QStringLiteral("ConnectPhase"));
            for (InfoMsgDialog *question : questions) {
                if (question->property("answered").toBool())
                    continue;
                question->setProperty("answered", true);
                phasesAsked << dm()->tanDeltaPhases()->getTanDeltaNextPhase();
                keepPainted(QStringLiteral("td-05-phase-%1").arg(phasesAsked.size()), question);
                QWidget *button = ok ? okOf(question) : question->cancelButton();
                const QPointer<InfoMsgDialog> open(question);
                if (!button || !QTest::qWaitForWindowExposed(question, kWaitMs)) {
                    qWarning("No button to push on %s", qPrintable(question->text()));
                    continue;
                }
                if (!question->isActiveWindow())
                    QApplication::setActiveWindow(question);
                const int phase = phasesAsked.last();
                if (!op->waitFor([&] { return open && open->isActiveWindow(); }) ||
                    QApplication::focusWidget() != open->cancelButton()) {
                    const auto *framed =
                            qobject_cast<const QPushButton *>(QApplication::focusWidget());
                    questionFaults
                            << QStringLiteral("L%1 opened on %2")
                                       .arg(phase + 1)
                                       .arg(framed ? framed->text() : QStringLiteral("no button"));
                }
                // Pushed blind, as a learnt count of pushes would.
                op->push();
                if (!open || !open->isVisible()) {
                    ++earlyPushesTaken;
                    questionFaults << QStringLiteral("L%1 took a push at once").arg(phase + 1);
                    continue;
                }
                if (!op->turnToWidget(button)) {
                    qWarning("The knob does not reach the button on %s",
                             qPrintable(question->text()));
                    continue;
                }
                op->push();
                if (!open || !open->isVisible())
                    ++earlyPushesTaken;
                *guardClock += QuestionGuard::kPushHoldMs;
                if (open && open->isVisible())
                    op->push();
            }
        });
        hand->start(20);
        hands << hand;
    }

    // Arms the answer to the modal list that a push opens: the knob turned
    // to the row, then pushed.
    KeyOperator::AnswerState chooseInList(int row, std::function<void()> then = nullptr)
    {
        return op->whenModal<VanuListDlg>([this, row, then](VanuListDlg *list) {
            QListWidget *rows = list->list();
            for (int i = 0; i < rows->count() && rows->currentRow() != row; ++i)
                op->key(rows->currentRow() < row ? Qt::Key_PageUp : Qt::Key_PageDown);
            if (rows->currentRow() != row) {
                qWarning("The list %s does not reach row %d", qPrintable(list->title()), row);
                list->reject();
                return;
            }
            keepPainted(QStringLiteral("td-list-%1-%2").arg(list->title()).arg(row), list);
            if (then)
                then();
            op->push();
        });
    }

    // Arms the answer to the level list: its row count kept, Ok pushed.
    KeyOperator::AnswerState levelListThenOk(int *rows, const QString &screen)
    {
        return op->whenModal<TanDeltaDlg>([this, rows, screen](TanDeltaDlg *dialog) {
            auto *view = dialog->findChild<QTableView *>();
            *rows = view && view->model() ? view->model()->rowCount() : -1;
            keepPainted(screen, dialog);
            if (!pushOk(dialog))
                dialog->reject(); // the check of the rows fails then
        });
    }

    // Arms the answer to the summary: its content kept, Ok pushed by the knob.
    KeyOperator::AnswerState readSummaryThenOk(SummaryShown *shown, const QString &screen)
    {
        return op->whenModal<TanDeltaDlg>([this, shown, screen](TanDeltaDlg *dialog) {
            ++summariesShown;
            *shown = readSummary(dialog);
            keepPainted(screen, dialog);
            if (!pushOk(dialog))
                dialog->reject(); // the check of the content fails then
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        // A push is a push however slowly the machine turns the events.
        dial()->setPressWindow(600000);
        const std::shared_ptr<qint64> clock = guardClock;
        QuestionGuard::setClock([clock] { return *clock; });
        dial()->setKnobTickInterval(5);
        op = std::make_unique<KeyOperator>(dial(), kWaitMs);
        // What the start-up reports is acknowledged as the operator does.
        QVERIFY(op->acknowledgeMessages());
        QTRY_VERIFY_WITH_TIMEOUT(op->entries().contains(QStringLiteral("Test")), kWaitMs);
        filesBefore = cardFiles();
    }

    void cleanupTestCase() { op.reset(); }

    void chooseAndSetUp();
    void threePhasesToTheSummary();
    void newInsulationAndStandardAfterTheTest();
    void summaryExportedWithEveryPhase();
    void backFromThePageAfterTheTest();
    void phaseCancelledBeforeItsRunTakenUpAgain();
    void phaseCancelledWhileRunningEndsTheSeries();
};

void TstKeyDrivenTd::chooseAndSetUp()
{
    keepPainted(QStringLiteral("td-01-idle"));
    // The data model's thread is held, as a busy board holds it, while the
    // knob goes into "Test" and turns to the step test: the folder's answer
    // comes after the turn, and the push still selects what the wheel shows.
    ModeAnswers answers(dm());
    {
        EventLoopHold held(dm(), kWaitMs);
        QVERIFY(held.isHeld());
        QVERIFY(op->choose(QStringLiteral("Test")));
        QVERIFY(op->waitForPage(QStringLiteral("/Test/")));
        QVERIFY(op->turnTo(QStringLiteral("TanDeltaStepTest")));
    }
    QVERIFY(op->waitFor([&] { return answers.modes().contains(kTestFolder); }));
    QCOMPARE(op->entries().value(dial()->activeSegment()), QStringLiteral("TanDeltaStepTest"));

    // Choosing the mode opens the phase selection, then the standard and
    // the insulation lists (PE/XLPE first), one after the other, each
    // modally.
    KeyOperator::AnswerState insulationAnswer;
    const KeyOperator::AnswerState standardAnswer =
            chooseInList(criterionRow(IEEE2013),
                         [this, &insulationAnswer] { insulationAnswer = chooseInList(0); });
    const KeyOperator::AnswerState phases = op->whenPhaseSelection({0, 1, 2});
    op->push();
    QVERIFY(op->waitFor([&] { return answers.last() != kTestFolder; }));
    QCOMPARE(answers.last(), kStepTest);
    QVERIFY(op->waitFor(
            [&] { return phases->seen && insulationAnswer && insulationAnswer->seen; }));
    QVERIFY(standardAnswer->seen);
    QCOMPARE(dm()->settingsView()->getPhases() & 7, 7);
    QCOMPARE(int(dm()->settingsView()->getEvaluationCriterion()), int(IEEE2013));
    QCOMPARE(int(dm()->settingsView()->getInsulationType()), int(PE_XLPE));

    // The set-up goes on with the voltage on the knob; its push shows the
    // voltage levels.
    QVERIFY(op->waitFor(
            [] { return window()->isModeReady() && dial()->mode() == JogDial::ValueChange; }));
    keepPainted(QStringLiteral("td-02-voltage"));
    const int shownBefore = op->dial()->value();
    const int shown = op->turnValue(2);
    QVERIFY2(shown > shownBefore, "the knob does not raise the voltage");
    int levelRows = -1;
    const KeyOperator::AnswerState levelList =
            levelListThenOk(&levelRows, QStringLiteral("td-03-levels"));
    op->push();
    QVERIFY(op->waitFor([&] { return levelList->seen && !window()->isSetupRunning(); }));
    QVERIFY(levelRows > 0);
    QCOMPARE(levelRows, dm()->settingsView()->getVoltageLevels().size());
    // The knob shows the RMS voltage of the mode; the data model keeps peak.
    QCOMPARE(qRound64(dm()->settingsView()->getVoltage() * M_SQRT1_2),
             qint64(shown) * dial()->scale());
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));

    // The levels and the values per level on the set-up page.
    QVERIFY(op->choose(QStringLiteral("TestParameters")));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre/Setup"))));
    keepPainted(QStringLiteral("td-04-setup"));
    // A new level count shows the levels again.
    QVERIFY(op->choose(QStringLiteral("NumberOfLevels")));
    const KeyOperator::AnswerState newLevels =
            levelListThenOk(&levelRows, QStringLiteral("td-04-levels-again"));
    QVERIFY(op->enterValue(kLevels));
    QVERIFY(op->waitFor([&] { return newLevels->seen && dial()->mode() == JogDial::MenuChoice; }));
    QCOMPARE(levelRows, dm()->settingsView()->getVoltageLevels().size());
    QVERIFY(op->choose(QStringLiteral("ValuesPerLevel")));
    QVERIFY(op->enterValue(kValuesPerLevel));
    QVERIFY(op->waitFor([] { return dial()->mode() == JogDial::MenuChoice; }));
    QCOMPARE(int(dm()->settingsView()->getVoltageSteps()), kLevels);
    QCOMPARE(int(dm()->settingsView()->getValuesPerVoltageStep()), kValuesPerLevel);
    // The standard's levels are among the active ones: no settings message.
    QVERIFY2(shownMessages().isEmpty(), qPrintable(firstMessageText()));
    QVERIFY(op->choose(QStringLiteral("Back")));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));
    // Entering the step test (its frequency not known yet) asked the chart
    // for no span it cannot take: the operator's log has no such line. Every
    // row logged so far is in the log once a marker logged now is.
    const QByteArray marker = "the step test is set up";
    logRecord(LL_Warning, "WARN", QString::fromLatin1(marker), -1, "TstKeyDrivenTd",
              "chooseAndSetUp");
    QByteArray rows;
    QVERIFY(op->waitFor([&] {
        rows.clear();
        getDBBase()->exportMessageLog(rows);
        return rows.contains(marker);
    }));
    QVERIFY2(!rows.contains("Time span must be positive"), rows.right(2000).constData());
}

void TstKeyDrivenTd::threePhasesToTheSummary()
{
    QVERIFY(op->entries().contains(QStringLiteral("StartMode")));
    answerPhaseQuestions();
    QVERIFY(op->choose(QStringLiteral("StartMode")));

    // Each phase runs its levels to the end; the next one is asked for.
    QVERIFY(op->waitFor([] { return dm()->getAppState() == eAppState::TestRunning; }));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Run"))));
    QVERIFY(op->waitFor([] { return dm()->getTestData()->hasMeasurementValues(); }));
    keepPainted(QStringLiteral("td-06-running"));
    // Each phase in its own wait: a loaded machine runs them slowly.
    for (int asked = 1; asked < 3; ++asked)
        QVERIFY2(op->waitFor([&] { return phasesAsked.size() > asked; }),
                 qPrintable(QStringLiteral("phase %1 not asked for").arg(asked + 1)));
    QVERIFY(op->waitFor([] { return dynamic_cast<TestResultDlg *>(resultScreen()); }));
    QCOMPARE(phasesAsked, (QList<int> {0, 1, 2}));
    QCOMPARE(earlyPushesTaken, 0);
    QVERIFY2(questionFaults.isEmpty(), qPrintable(questionFaults.join(QStringLiteral("; "))));
    QVERIFY(dm()->tanDeltaPhases()->isTanDeltaFinished());
    QCOMPARE(dm()->getTestResult(), 1);

    // Result Ok, then the transfer's Ok, which brings the summary.
    QWidget *result = resultScreen();
    keepPainted(QStringLiteral("td-07-result"), result);
    keepPainted(QStringLiteral("td-07-result-main"));
    QVERIFY(pushOk(result));
    QVERIFY(op->waitFor([] { return dynamic_cast<TransferTestDataDlg *>(resultScreen()); }));
    QWidget *transfer = resultScreen();
    keepPainted(QStringLiteral("td-08-transfer"), transfer);
    const KeyOperator::AnswerState summary =
            readSummaryThenOk(&afterTest, QStringLiteral("td-09-summary"));
    QVERIFY(pushOk(transfer, window()->stateScreens()->transferDlg()->okButton()));
    QVERIFY(op->waitFor([&] { return summary->seen; }));

    // The summary: one column per phase, a mean and a deviation per level,
    // every mean from the run of its phase and level.
    QVERIFY2(afterTest.title.endsWith(QStringLiteral(" (E-3) / ") + QChar(0x03C3) +
                                      QStringLiteral(" (E-3)")),
             qPrintable(afterTest.title));
    QCOMPARE(afterTest.columns, (QStringList {"L1", "L2", "L3"}));
    QVERIFY2(afterTest.rows.size() >= 2 * kLevels, qPrintable(afterTest.rows.join('|')));
    for (int phase = 0; phase < 3; ++phase) {
        const QVector<stTanDeltaStep> steps = dm()->tanDeltaPhases()->getTanDeltaValues(phase);
        QCOMPARE(steps.size(), kLevels);
        for (int level = 0; level < kLevels; ++level) {
            const stTanDeltaStep &step = steps.at(level);
            // The demonstration's tan delta: RMS voltage / 50..60 + 0.05.
            QVERIFY2(step.mean >= step.voltage / 60 + 50000 - 1 &&
                             step.mean <= step.voltage / 50 + 50000 + 1,
                     qPrintable(QStringLiteral("L%1 level %2: %3 at %4 mV")
                                        .arg(phase + 1)
                                        .arg(level + 1)
                                        .arg(step.mean)
                                        .arg(step.voltage)));
            if (level > 0)
                QVERIFY(step.voltage > steps.at(level - 1).voltage);
            double shown = 0;
            double halfDigit = 0;
            const QString text = afterTest.cells.at(phase).value(2 * level);
            QVERIFY2(parseTanDelta(text, &shown, &halfDigit), qPrintable(text));
            QVERIFY2(qAbs(shown - step.mean) <= halfDigit + 1e-6,
                     qPrintable(QStringLiteral("L%1 level %2 shows %3 for %4")
                                        .arg(phase + 1)
                                        .arg(level + 1)
                                        .arg(text)
                                        .arg(step.mean)));
            QVERIFY(!afterTest.cells.at(phase).value(2 * level + 1).isEmpty());
        }
    }

    // The page after the test, with the evaluation on the chart row.
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Post"))));
    for (const char *entry :
         {"Summary", "SelectInsulationType", "SelectStandard", "ExportTanDeltaSummary"})
        QVERIFY2(op->entries().contains(QLatin1String(entry)), entry);
    QVERIFY(window()->findChild<ChartLabel *>()->isTableVisible());
    keepPainted(QStringLiteral("td-10-post"));

    // The result file of the step test on the card: one for the three
    // phases, a capture of each.
    const QStringList added = addedFiles(filesBefore);
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().contains(QStringLiteral("TanDeltaStepTest")), qPrintable(added.first()));
    QCOMPARE(capturedPhases(added.first()), (QList<int> {0, 1, 2}));
    QVERIFY2(shownMessages().isEmpty(), qPrintable(firstMessageText()));
}

void TstKeyDrivenTd::newInsulationAndStandardAfterTheTest()
{
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Post"))));
    QSignalSpy requests(window(), &MainWindow::transferTanDeltaSummary);
    const DmSignalLog<bool> answers(&DataModell::finishedTransferTanDeltaSummary,
                                    [](bool ok) { return ok; });

    // The summary again from its entry: the same table.
    SummaryShown again;
    const KeyOperator::AnswerState summary =
            readSummaryThenOk(&again, QStringLiteral("td-11-summary-again"));
    QVERIFY(op->choose(QStringLiteral("Summary")));
    QVERIFY(op->waitFor([&] { return summary->seen; }));
    QCOMPARE(again.columns, afterTest.columns);
    QCOMPARE(again.cells, afterTest.cells);

    // A new insulation and a new standard: each starts a summary transfer,
    // whose answer closes its waiting message.
    const struct
    {
        const char *entry;
        int row;
        std::function<bool()> stored;
    } changes[] = {
            {"SelectInsulationType",
             int(TanDelta::evaluation::availableInsulationTypes().indexOf(PILC)),
             [] { return dm()->settingsView()->getInsulationType() == PILC; }},
            {"SelectStandard", criterionRow(IEEE2001),
             [] { return dm()->settingsView()->getEvaluationCriterion() == IEEE2001; }},
    };
    int transfers = 0;
    ChartLabel *chart = window()->findChild<ChartLabel *>();
    for (const auto &change : changes) {
        const QAbstractItemModel *evaluationBefore = chart->evaluationModel();
        const KeyOperator::AnswerState list = chooseInList(change.row);
        QVERIFY(op->choose(QLatin1String(change.entry)));
        QVERIFY2(op->waitFor([&] { return list->seen; }), change.entry);
        QVERIFY2(op->waitFor(change.stored), change.entry);
        ++transfers;
        QVERIFY2(op->waitFor([&] {
            return requests.size() == transfers && answers.size() == transfers;
        }),
                 qPrintable(QStringLiteral("%1: %2 requests, %3 answers")
                                    .arg(change.entry)
                                    .arg(requests.size())
                                    .arg(answers.size())));
        QVERIFY2(op->waitFor([] { return shownMessages().isEmpty(); }),
                 qPrintable(firstMessageText()));
        QCOMPARE(op->page(), modePage(QStringLiteral("Post")));
        // The evaluation on the chart row is made anew for the new setting.
        QVERIFY2(op->waitFor([&] { return chart->evaluationModel() != evaluationBefore; }),
                 change.entry);
        QVERIFY(chart->isTableVisible());
    }
    keepPainted(QStringLiteral("td-12-post-changed"));
    QVERIFY(dm()->tanDeltaPhases()->isTanDeltaFinished());
}

// The summary goes to the stick from the page after the test: the same
// table as on the screen, a column for each of the three phases.
void TstKeyDrivenTd::summaryExportedWithEveryPhase()
{
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Post"))));
    const QStringList before = stickSummaries();
    const DmSignalLog<bool> answers(&DataModell::finishedTransferTanDeltaSummary,
                                    [](bool ok) { return ok; });
    QVERIFY(insertStick());
    QVERIFY(op->choose(QStringLiteral("ExportTanDeltaSummary")));
    QVERIFY(op->waitFor([&] { return answers.size() == 1; }));
    QVERIFY(answers.values().first());
    // The operator acknowledges the report with the knob.
    QVERIFY(op->waitFor(
            [] { return !shownMessages(QStringLiteral("ResultsSavedToUSB")).isEmpty(); }));
    InfoMsgDialog *report = shownMessages(QStringLiteral("ResultsSavedToUSB")).first();
    QVERIFY(pushOk(report));
    QVERIFY(op->waitFor([] { return shownMessages().isEmpty(); }));

    QStringList written = stickSummaries();
    for (const QString &file : before)
        written.removeAll(file);
    QCOMPARE(written.size(), 1);
    const QList<QStringList> rows = csvRows(written.first());
    QVERIFY2(rows.size() >= 2 + 2 * kLevels, qPrintable(written.first()));
    QCOMPARE(rows.at(1), (QStringList {QString(), "L1", "L2", "L3"}));
    for (int row = 0; row < 2 * kLevels; ++row) {
        const QStringList fields = rows.at(2 + row);
        QCOMPARE(fields.size(), 4);
        for (int phase = 0; phase < 3; ++phase)
            QCOMPARE(fields.at(1 + phase), afterTest.cells.at(phase).at(row));
    }
}

void TstKeyDrivenTd::backFromThePageAfterTheTest()
{
    QVERIFY(op->choose(QStringLiteral("Back")));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(!dm()->getTestData()->hasMeasurementValues());
    QVERIFY(!dm()->tanDeltaPhases()->isTanDeltaFinished());
    QVERIFY(!window()->findChild<ChartLabel *>()->isTableVisible());
    QVERIFY2(shownMessages().isEmpty(), qPrintable(firstMessageText()));
    keepPainted(QStringLiteral("td-13-idle"));
}

// A phase ended before its run (the operator cancels while L2 is made
// ready) leaves it waiting; the next start takes it up and the series goes on
// in its own file: one file with a capture of each phase, and the summary
// and its export with all three.
void TstKeyDrivenTd::phaseCancelledBeforeItsRunTakenUpAgain()
{
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));
    const QStringList before = cardFiles();
    const QStringList summariesBefore = stickSummaries();
    for (const QPointer<QTimer> &hand : qAsConst(hands))
        delete hand.data();
    hands.clear();
    phasesAsked.clear();
    answerPhaseQuestions();

    // L2 is cancelled as the unit is told to switch HV on, as the prepare
    // dialog's Cancel does.
    bool cancelled = false;
    const QMetaObject::Connection cancel = connect(
            env().app, &Application::postAppStateChanged, this, [&](eAppState, eAppState to) {
                if (to == eAppState::WaitHVOn && !cancelled &&
                    dm()->tanDeltaPhases()->isTanDeltaPhasePending() &&
                    dm()->tanDeltaPhases()->getTanDeltaNextPhase() == 1) {
                    cancelled = true;
                    emit window()->sendAppEvent(eAppEvent::TestCanceledUser);
                }
            });
    QVERIFY(op->choose(QStringLiteral("StartMode")));
    QVERIFY(op->waitFor([&] { return cancelled; }));
    disconnect(cancel);
    QVERIFY(confirmResultAtTheDevice());
    QVERIFY(dm()->tanDeltaPhases()->isTanDeltaPhasePending());
    QCOMPARE(dm()->tanDeltaPhases()->getTanDeltaNextPhase(), 1);
    QCOMPARE(phasesAsked, (QList<int> {0, 1}));

    // Started again: L2 and L3 run; the result, the transfer and the summary
    // follow.
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));
    QVERIFY(op->choose(QStringLiteral("StartMode")));
    // Each phase in its own wait, as for a whole series: the demonstration's
    // test time goes by the screen thread's ticks, and a loaded machine runs
    // the two phases past one wait's bound. L3 is asked for once L2 ran.
    QVERIFY2(op->waitFor([&] { return phasesAsked.size() > 3; }), "L3 not asked for");
    QVERIFY(op->waitFor([] { return dynamic_cast<TestResultDlg *>(resultScreen()); }));
    QCOMPARE(phasesAsked, (QList<int> {0, 1, 1, 2}));
    // Also the question after the stop opened on Cancel and held its pushes.
    QCOMPARE(earlyPushesTaken, 0);
    QVERIFY2(questionFaults.isEmpty(), qPrintable(questionFaults.join(QStringLiteral("; "))));
    QVERIFY(dm()->tanDeltaPhases()->isTanDeltaFinished());
    QVERIFY(pushOk(resultScreen()));
    QVERIFY(op->waitFor([] { return dynamic_cast<TransferTestDataDlg *>(resultScreen()); }));
    SummaryShown shown;
    const KeyOperator::AnswerState summary =
            readSummaryThenOk(&shown, QStringLiteral("td-14-summary-after-restart"));
    QVERIFY(pushOk(resultScreen(), window()->stateScreens()->transferDlg()->okButton()));
    QVERIFY(op->waitFor([&] { return summary->seen; }));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Post"))));

    const QStringList added = addedFiles(before);
    QCOMPARE(added.size(), 1);
    QCOMPARE(capturedPhases(added.first()), (QList<int> {0, 1, 2}));
    QCOMPARE(shown.columns, (QStringList {"L1", "L2", "L3"}));
    for (int phase = 0; phase < 3; ++phase) {
        for (int level = 0; level < kLevels; ++level)
            QVERIFY2(!shown.cells.at(phase).value(2 * level).isEmpty(),
                     qPrintable(QStringLiteral("L%1 level %2").arg(phase + 1).arg(level + 1)));
    }

    // Its export holds the same three columns.
    const DmSignalLog<bool> answers(&DataModell::finishedTransferTanDeltaSummary,
                                    [](bool ok) { return ok; });
    QVERIFY(op->choose(QStringLiteral("ExportTanDeltaSummary")));
    QVERIFY(op->waitFor([&] { return answers.size() == 1; }));
    QVERIFY(op->waitFor(
            [] { return !shownMessages(QStringLiteral("ResultsSavedToUSB")).isEmpty(); }));
    QVERIFY(pushOk(shownMessages(QStringLiteral("ResultsSavedToUSB")).first()));
    QStringList written = stickSummaries();
    for (const QString &file : summariesBefore)
        written.removeAll(file);
    QCOMPARE(written.size(), 1);
    const QList<QStringList> rows = csvRows(written.first());
    QVERIFY(rows.size() >= 2 + 2 * kLevels);
    QCOMPARE(rows.at(1), (QStringList {QString(), "L1", "L2", "L3"}));
    for (int row = 0; row < 2 * kLevels; ++row)
        for (int phase = 0; phase < 3; ++phase)
            QCOMPARE(rows.at(2 + row).value(1 + phase), shown.cells.at(phase).at(row));

    QVERIFY(op->choose(QStringLiteral("Back")));
    QVERIFY(waitState(eAppState::Idle));
}

// A phase cancelled while it runs ends the series: the file of the phases
// before keeps them alone, the cancelled phase is a file of its own, and the
// next start begins a new series with L1 in a new file.
void TstKeyDrivenTd::phaseCancelledWhileRunningEndsTheSeries()
{
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));
    const QStringList before = cardFiles();
    phasesAsked.clear();
    QVERIFY(op->choose(QStringLiteral("StartMode")));
    QVERIFY(op->waitFor([] {
        return dm()->getAppState() == eAppState::TestRunning &&
               dm()->settingsView()->getCurrentPhase() == 1 &&
               dm()->getTestData()->hasMeasurementValues();
    }));
    // The operator switches HV off on the run page.
    QVERIFY(op->choose(QStringLiteral("HvOff")));
    QVERIFY(confirmResultAtTheDevice());
    QCOMPARE(phasesAsked, (QList<int> {0, 1}));
    const QStringList ended = addedFiles(before);
    QCOMPARE(ended.size(), 2);
    QCOMPARE(capturedPhases(ended.at(0)), QList<int> {0});
    QCOMPARE(capturedPhases(ended.at(1)), QList<int> {1});

    // A new series: L1 asked for first, and its file is new.
    const QStringList series = cardFiles();
    QVERIFY(op->waitForPage(modePage(QStringLiteral("Pre"))));
    QVERIFY(op->choose(QStringLiteral("StartMode")));
    QVERIFY(op->waitFor([] {
        return dm()->getAppState() == eAppState::TestRunning &&
               dm()->settingsView()->getCurrentPhase() == 0 &&
               dm()->getTestData()->hasMeasurementValues();
    }));
    QCOMPARE(phasesAsked, (QList<int> {0, 1, 0}));
    QCOMPARE(earlyPushesTaken, 0);
    QVERIFY2(questionFaults.isEmpty(), qPrintable(questionFaults.join(QStringLiteral("; "))));
    QVERIFY(op->choose(QStringLiteral("HvOff")));
    QVERIFY(confirmResultAtTheDevice());
    const QStringList added = addedFiles(series);
    QCOMPARE(added.size(), 1);
    QCOMPARE(capturedPhases(added.first()), QList<int> {0});
    // Set up within a second of the cancelled phase or not, that phase's
    // file is still its own.
    QCOMPARE(capturedPhases(ended.at(1)), QList<int> {1});
}

int main(int argc, char **argv)
{
    return DemoDevice::run<TstKeyDrivenTd>(argc, argv, "keydriventd-screens");
}

#include "tst_keydriventd.moc"
