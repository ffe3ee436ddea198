// The history of the demonstration device, by the knob only: two tests
// finished on two days (the first test's day folder is moved back a day
// before the second runs), then the history opened with the down arrow, the
// knob moved between the days, a day opened, a test opened, copied to the
// stick and the menus left again. Every key goes to the widget that has the
// keyboard (QApplication::focusWidget()).
//
// The application is the QApplication, so this program has its own main.

#include "DemoDevice.h"
#include "ErrorMsgDialog.h"
#include "HistoryDlg.h"
#include "HistoryEntrySelectedDlg.h"
#include "InfoMsgDialog.h"
#include "KeyOperator.h"
#include "MainWindow.h"
#include "TestStateScreens.h"
#include "MeasurementHistoryDlg.h"
#include "PhaseSelectDlg.h"
#include "VanuListView.h"
#include "VanuTableView.h"
#include "WaitFor.h"

#include <QDate>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QRegularExpression>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace DemoDevice;

namespace {

constexpr int kVlfRect = 16;

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

QWidget *shownNotice()
{
    return GuiTestSupport::frontNotice<InfoMsgDialog, ErrorMsgDialog>();
}

QStringList filesBelow(const QString &boardPath)
{
    const QString base = env().root->path(boardPath);
    QStringList files;
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(base).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The export's waiting notice: its text up to the folder it names.
QString exportingText()
{
    return QCoreApplication::translate("LogfileManager", "ExportingLogToDir")
            .section(QLatin1Char('%'), 0, 0)
            .trimmed();
}

// Whether the export's waiting notice is shown.
bool exportingShown()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *notice = qobject_cast<InfoMsgDialog *>(top);
        if (notice && notice->isVisible() && notice->text().contains(exportingText()))
            return true;
    }
    return false;
}

// Watches the start-up from before the event loop first turns: the main
// window's first paint in Idle and the first show of the export's waiting
// notice.
class StartWatch : public QObject
{
public:
    bool idlePainted = false;
    bool exportShown = false;
    bool exportAfterIdlePaint = false;
    QElapsedTimer sinceIdlePaint;
    QElapsedTimer sinceExport;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !idlePainted && watched == window() &&
            env().app->appState() == eAppState::Idle) {
            idlePainted = true;
            sinceIdlePaint.start();
        }
        if (event->type() == QEvent::Show && !exportShown) {
            auto *notice = qobject_cast<InfoMsgDialog *>(watched);
            if (notice && notice->text().contains(exportingText())) {
                exportShown = true;
                sinceExport.start();
                exportAfterIdlePaint = idlePainted;
            }
        }
        return false;
    }
};

} // namespace

class TstKeyHistory : public QObject
{
    Q_OBJECT

    std::unique_ptr<KeyOperator> m_op;

    // A VlfRect test of one minute on L1, chosen (unless it is the mode in
    // force), started and confirmed by the knob; back in Idle with its file
    // on the card.
    void runTestByKeys(bool chooseMode)
    {
        KeyOperator &op = *m_op;
        const int filesBefore = cardFiles().size();
        if (chooseMode)
            setUpByKeys();
        QVERIFY2(op.waitFor([&] { return op.entries().contains(QStringLiteral("StartMode")); }),
                 qPrintable(op.page() + QLatin1Char(' ') + op.entries().join(QLatin1Char('|'))));
        startAndConfirm(filesBefore);
    }

    void setUpByKeys()
    {
        KeyOperator &op = *m_op;
        QVERIFY(op.waitFor([&] { return op.entries().contains(QStringLiteral("Test")); }));
        QVERIFY(op.choose(QStringLiteral("Test")));
        QVERIFY(op.waitForPage(QStringLiteral("/Test/")));
        QVERIFY(op.choose(QStringLiteral("VlfTest")));
        QVERIFY(op.waitForPage(QStringLiteral("/Test/VlfTest/")));
        const KeyOperator::AnswerState phases = op.whenPhaseSelection({0});
        QVERIFY(op.choose(QStringLiteral("VlfRect")));
        QVERIFY(op.waitFor([&] { return phases->seen || phases->expired; }));
        QVERIFY(phases->seen);
        QTRY_COMPARE_WITH_TIMEOUT(int(dm()->getOperatingMode()), kVlfRect, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(window()->isModeReady(), kWaitMs);
        QVERIFY(op.waitFor([&] { return op.isEditing(); }));
        op.turnValue(5);
        op.push();
        QTRY_VERIFY_WITH_TIMEOUT(!window()->isSetupRunning(), kWaitMs);
        QVERIFY(op.waitFor([&] { return !op.isEditing(); }));
        QVERIFY(op.choose(QStringLiteral("TestTime")));
        QVERIFY(op.enterValue(1));
        QTRY_COMPARE_WITH_TIMEOUT(int(dm()->settingsView()->getTestTimeMinutes()), 1, kWaitMs);
        QVERIFY(op.waitFor([&] { return !op.isEditing(); }));
    }

    void startAndConfirm(int filesBefore)
    {
        KeyOperator &op = *m_op;
        QVERIFY(op.choose(QStringLiteral("StartMode")));
        QVERIFY(waitState(eAppState::TestRunning));
        // A minute of test; the file goes to the stick at once after it, and
        // the result waits for the operator.
        QTRY_VERIFY_WITH_TIMEOUT(window()->stateScreens()->resultDlg() &&
                                         window()->stateScreens()->resultDlg()->isVisible(),
                                 3 * kWaitMs);
        QVERIFY(op.pushButton(
                window()->stateScreens()->resultDlg()->findChildren<VanuButton *>().value(0)));
        QTRY_VERIFY_WITH_TIMEOUT(window()->stateScreens()->transferDlg() &&
                                         window()->stateScreens()->transferDlg()->isVisible(),
                                 kWaitMs);
        QVERIFY(op.pushButton(window()->stateScreens()->transferDlg()->okButton()));
        QVERIFY(waitState(eAppState::Idle));
        QTRY_COMPARE_WITH_TIMEOUT(cardFiles().size(), filesBefore + 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::keyboardWindow() == window(), kWaitMs);
    }

private slots:
    void initTestCase()
    {
        // Before the event loop turns for the first time.
        StartWatch watch;
        qApp->installEventFilter(&watch);
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        JogDial *dial = window()->jogDial();
        dial->setPressWindow(600000);
        dial->setKnobTickInterval(5);
        m_op = std::make_unique<KeyOperator>(dial, kWaitMs);
        // The stick's export is no part of the start-up: it begins once the
        // screen was painted in Idle.
        QTRY_VERIFY_WITH_TIMEOUT(watch.exportShown, kWaitMs);
        qApp->removeEventFilter(&watch);
        QVERIFY2(watch.exportAfterIdlePaint, "the export began before the first Idle paint");
        // A dialog that opens in the middle of the export (the phase
        // selection, as a queued mode change opens it) holds nothing up:
        // the export ends and says so while the selection is still open,
        // and once its notice is acknowledged the selection has the knob.
        QPointer<PhaseSelectDlg> phases = window()->phaseSelectDlg();
        QVERIFY(phases);
        const QString exportedText =
                QCoreApplication::translate("LogfileManager", "SystemLogSuccessfullyExported");
        // The operator's part runs inside the selection's own wait: a timer
        // there answers the notice and then the selection, each once it has
        // the keyboard, or gives up (closing the selection) when one never
        // comes.
        bool noticeWhileOpen = false;
        qint64 exportMs = -1;
        bool selectionHadKnob = false;
        bool selectionEnded = false;
        qint64 reachedMs = -1;
        QElapsedTimer waited;
        waited.start();
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            const auto stop = [&] {
                poll->stop();
                poll->deleteLater();
            };
            if (!phases || selectionEnded) {
                stop();
                return;
            }
            if (waited.elapsed() > kWaitMs) {
                stop();
                phases->reject();
                return;
            }
            if (!phases->isVisible())
                return;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *notice = qobject_cast<InfoMsgDialog *>(top);
                if (notice && notice->isVisible() && notice->text() == exportedText &&
                    !noticeWhileOpen) {
                    noticeWhileOpen = true;
                    exportMs = watch.sinceExport.elapsed();
                }
            }
            // The export's notice, and whatever else the start-up reported,
            // stand in front: a push acknowledges each that takes one.
            QWidget *front = GuiTestSupport::keyboardWindow();
            if (front && front == shownNotice()) {
                auto *info = qobject_cast<InfoMsgDialog *>(front);
                if (!info || (info->okButton() && info->okButton()->isVisible()))
                    GuiTestSupport::pressKeyOn(front, Qt::Key_Return);
                return;
            }
            if (!noticeWhileOpen)
                return;
            // The selection has the keyboard once a control of it has the
            // focus; its side's arrow closes it.
            QWidget *focus = QApplication::focusWidget();
            if (front == phases && focus && focus->window() == phases) {
                if (!selectionHadKnob) {
                    selectionHadKnob = true;
                    reachedMs = watch.sinceIdlePaint.elapsed();
                }
                GuiTestSupport::pressKeyOn(
                        phases, phases->side() == SideDialog::Left ? Qt::Key_Left : Qt::Key_Right);
            }
        });
        poll->start(10);
        QTimer::singleShot(0, phases, [phases, &selectionEnded] {
            phases->exec();
            selectionEnded = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(selectionEnded, 2 * kWaitMs);
        QVERIFY2(noticeWhileOpen,
                 qPrintable(QStringLiteral("the export's end was not told while the selection was "
                                           "open (%1 ms after it began; its waiting notice %2)")
                                    .arg(watch.sinceExport.elapsed())
                                    .arg(exportingShown() ? "still up" : "gone")));
        qInfo("The export ended %lld ms after it began", exportMs);
        QVERIFY2(selectionHadKnob, "the selection never had the knob");
        qInfo("The knob reached the phase selection %lld ms after the first Idle paint", reachedMs);
        // Whatever else the start-up reported is acknowledged, a push each.
        const QString exported =
                QCoreApplication::translate("LogfileManager", "SystemLogSuccessfullyExported");
        // (The export's own notice was acknowledged above.)
        bool exportAcknowledged = true;
        bool pushRefused = false;
        // Every notice's text as it was pushed away, for the failure's message.
        QStringList seen;
        (void)WaitFor::until(
                "every start-up notice acknowledged, the export's among them",
                [&] {
                    if (exportAcknowledged && !shownNotice() &&
                        GuiTestSupport::keyboardWindow() == window())
                        return true;
                    QWidget *notice = shownNotice();
                    if (notice && GuiTestSupport::keyboardWindow() == notice) {
                        // One notice, or several come together in one list.
                        auto *info = qobject_cast<InfoMsgDialog *>(notice);
                        QStringList texts;
                        if (info)
                            texts << info->text();
                        else if (auto *list = qobject_cast<ErrorMsgDialog *>(notice)) {
                            for (int i = 0; i < list->list()->count(); ++i)
                                texts << list->list()->item(i)->text();
                        }
                        if (texts.contains(exported))
                            exportAcknowledged = true;
                        if (!info || (info->okButton() && info->okButton()->isVisible())) {
                            seen << texts.join(QLatin1String(" + "));
                            pushRefused = !GuiTestSupport::pressKey(Qt::Key_Return);
                        }
                    }
                    return pushRefused;
                },
                kWaitMs, [] { QTest::qWait(20); });
        QVERIFY2(!pushRefused, "a push on a start-up notice was refused");
        // What was on the screen then: every visible window, the one with the
        // keyboard marked.
        QStringList windows;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QString name = QString::fromLatin1(top->metaObject()->className());
            if (auto *info = qobject_cast<InfoMsgDialog *>(top))
                name += QStringLiteral("(\"%1\"%2)")
                                .arg(info->text(), info->okButton() && info->okButton()->isVisible()
                                                           ? QStringLiteral(", OK")
                                                           : QString());
            windows << name + (top == GuiTestSupport::keyboardWindow() ? QStringLiteral("*")
                                                                       : QString());
        }
        QVERIFY2(exportAcknowledged,
                 qPrintable(QStringLiteral("the system log's export was never reported; seen: ") +
                            seen.join(QLatin1String(" | ")) + QStringLiteral("; windows: ") +
                            windows.join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::keyboardWindow() == window(), kWaitMs);
    }

    void cleanupTestCase() { m_op.reset(); }

    void twoDaysByTheKnob()
    {
        runTestByKeys(true);
        QVERIFY(!QTest::currentTestFailed());
        // The first test was yesterday: its day folder moves back a day.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        const QString yesterday =
                QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
        QDir card(env().root->path(QStringLiteral("/mnt/mmc/measurements")));
        QVERIFY(card.rename(today, yesterday));
        runTestByKeys(false);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(cardFiles().size(), 2);
        // The file names carry the day of the test: the folder tells them apart.
        const QString second =
                cardFiles()
                        .filter(QRegularExpression(QLatin1Char('^') + today + QLatin1Char('/')))
                        .value(0);
        QVERIFY(!second.isEmpty());
        // Its transfer put it on the stick already: that copy goes, so the
        // one from the history is seen to arrive.
        const QString name = QFileInfo(second).fileName();
        auto onStick = [&name] {
            const QStringList files = filesBelow(QStringLiteral("/USB"));
            return files.filter(name);
        };
        for (const QString &file : onStick())
            QVERIFY(QFile::remove(env().root->path(QStringLiteral("/USB/")) + file));
        QVERIFY(onStick().isEmpty());

        KeyOperator &op = *m_op;
        QStringList copied;
        bool walked = false;
        const KeyOperator::AnswerState history =
                op.whenModal<MeasurementHistoryDlg>([&](MeasurementHistoryDlg *dialog) {
                    VanuTableView *view = dialog->view();
                    QAbstractItemModel *rows = view->model();
                    // The days, newest first; the knob moves between them.
                    QVERIFY(op.waitFor([&] { return rows->rowCount() == 2; }));
                    QVERIFY(op.waitFor([&] { return QApplication::focusWidget() == view; }));
                    QCOMPARE(view->currentIndex().row(), 0);
                    op.key(Qt::Key_PageUp);
                    QCOMPARE(view->currentIndex().row(), 1);
                    op.key(Qt::Key_PageDown);
                    QCOMPARE(view->currentIndex().row(), 0);
                    const QString day = rows->index(0, 0).data().toString();
                    QVERIFY2(day == QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                             qPrintable(day));
                    // The day opens: ".." and its test.
                    op.push();
                    QVERIFY(op.waitFor([&] {
                        return rows->rowCount() == 2 &&
                               rows->index(0, 0).data().toString() == QLatin1String("..");
                    }));
                    QVERIFY(op.waitFor([&] { return QApplication::focusWidget() == view; }));
                    op.key(Qt::Key_PageUp);
                    QCOMPARE(view->currentIndex().row(), 1);
                    // The test opens its actions; Copy to USB has the knob.
                    const KeyOperator::AnswerState entry =
                            op.whenModal<HistoryEntrySelectedDlg>([&](HistoryEntrySelectedDlg *e) {
                                QVERIFY(op.waitFor([&] {
                                    return QApplication::focusWidget() == e->copyButton();
                                }));
                                const KeyOperator::AnswerState done =
                                        op.whenModal<InfoMsgDialog>([&](InfoMsgDialog *notice) {
                                            QVERIFY(op.waitFor([&] {
                                                return GuiTestSupport::keyboardWindow() == notice;
                                            }));
                                            qInfo("Copy: %s", qPrintable(notice->text()));
                                            op.push();
                                        });
                                op.push();
                                QVERIFY(op.waitFor([&] { return done->seen || done->expired; }));
                                QVERIFY(done->seen);
                                // Back on the actions, the knob to Cancel.
                                QVERIFY(op.waitFor(
                                        [&] { return GuiTestSupport::keyboardWindow() == e; }));
                                QVERIFY(op.pushButton(e->cancelButton()));
                            });
                    op.push();
                    QVERIFY(op.waitFor([&] { return entry->seen || entry->expired; }));
                    QVERIFY(entry->seen);
                    // Back in the day's list, which still has the knob; up
                    // through ".", and the down arrow closes the menu.
                    QVERIFY(op.waitFor([&] { return GuiTestSupport::keyboardWindow() == dialog; }));
                    QVERIFY(op.waitFor([&] { return QApplication::focusWidget() == view; }));
                    op.key(Qt::Key_PageDown);
                    op.push();
                    QVERIFY(op.waitFor([&] {
                        return rows->rowCount() == 2 &&
                               rows->index(0, 0).data().toString() != QLatin1String("..");
                    }));
                    walked = true;
                    op.key(Qt::Key_Down);
                });
        op.key(Qt::Key_Down);
        QVERIFY(op.waitFor([&] { return history->seen || history->expired; }));
        QVERIFY(history->seen);
        QVERIFY(walked);
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::keyboardWindow() == window(), kWaitMs);
        // The test of today on the stick, under its day.
        copied = onStick();
        QVERIFY2(copied.size() == 1,
                 qPrintable(name + QStringLiteral(" not once on the stick: ") +
                            filesBelow(QStringLiteral("/USB")).join(QLatin1String(", "))));
        QVERIFY2(copied.first().endsWith(second), qPrintable(copied.first()));
    }
};

int main(int argc, char **argv)
{
    Board board;
    board.usbStick = true;
    return DemoDevice::run<TstKeyHistory>(argc, argv, "keyhistory-screens", board);
}

#include "tst_keyhistory.moc"
