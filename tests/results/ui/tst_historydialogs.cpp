/*
 * Drives the history dialogs with knob keys and button clicks and checks what they show, what they
 * emit and what then happens to the files. Tests of the whole path use Fixture: a key on the list
 * opens the entry dialog, its buttons lead to the delete or comment dialog, and the resulting
 * signals reach a real store that changes the card or the stick. The other tests build a dialog
 * directly on a small model and look at its labels and signals alone. Since the dialogs run
 * modally, a handler for the next dialog has to be registered before the key or click that opens
 * it.
 */
#include "GuiTestSupport.h"
#include "HistoryAddCommentDlg.h"
#include "HistoryEntryDeleteDgl.h"
#include "HistoryEntrySelectedDlg.h"
#include "HistoryStoreFixture.h"
#include "MeasurementHistoryDlg.h"
#include "ResultsUiTestSupport.h"
#include "ScreensTestSupport.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"
#include "VanuTableView.h"
#include "WaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>

using namespace ResultsUiTest;
using ScreensTest::whenModal;
using Entry = MeasurementHistoryModel::stMeasurementHistoryEntry;

namespace {

// Serves both as the name of the day's directory and as the date inside the file names that
// fillDay makes.
const QString kDay = QStringLiteral("20261214");
const QString kOtherDay = QStringLiteral("20261213");

// The paths carried by a list of history indexes.
QStringList pathsOf(const QModelIndexList &indexes)
{
    QStringList paths;
    for (const QModelIndex &index : indexes)
        paths << HistoryRows::pathOf(index);
    return paths;
}

// The paths of every list a signal carries, read when it is emitted (the
// store lists anew right after, and the rows then hold other tests).
template<typename Sender>
struct PathRecorder
{
    // Qt calls slots in the order they were connected, so a recorder has to be created before
    // Fixture::connectStore to see the rows ahead of the store.
    PathRecorder(Sender *sender, void (Sender::*signal)(QModelIndexList))
    {
        // With context as the receiver, the connection ends when the recorder is destroyed, so the
        // captured this is not used after that.
        QObject::connect(sender, signal, &context, [this](const QModelIndexList &indexes) {
            ++lists;
            paths << pathsOf(indexes);
        });
    }
    QObject context;
    // Counts emissions separately from paths, because a signal carrying an empty list would leave
    // paths unchanged.
    int lists = 0;
    QStringList paths;
};

// A day listing without files: ".." and `tests` stored tests.
void fillDay(MeasurementHistoryModel &model, int tests)
{
    // The ".." entry takes row 0, so test i stands in row i + 1 and has the comment "comment i".
    // The tests below count their rows from 1 for this reason.
    Entry up;
    up.name = QStringLiteral("..");
    up.path = QStringLiteral("/mnt/mmc/measurements");
    QList<Entry> rows {up};
    for (int i = 0; i < tests; ++i) {
        Entry entry;
        entry.type = 1;
        entry.dateTime = QStringLiteral("09:%1:07").arg(i, 2, 10, QLatin1Char('0'));
        entry.testMode = QStringLiteral("VLF");
        entry.voltage = QStringLiteral("12.0 kV");
        entry.comment = QStringLiteral("comment %1").arg(i);
        entry.path = QStringLiteral("/mnt/mmc/measurements/%1/00000012345-%1-09%207-VLF.vlf")
                             .arg(kDay)
                             .arg(i, 2, 10, QLatin1Char('0'));
        rows << entry;
    }
    model.insertEntries(rows);
}

// The history side menu of the device on a real result store, wired as the
// main window wires it, shown in a 640 x 480 frame.
struct Fixture
{
    Fixture()
    {
        // The dialog fills the bottom of the frame: it starts at 280 and is 200 high, which ends
        // at 480.
        frame.setGeometry(0, 0, 640, 480);
        frame.show();
        dialog = std::make_unique<MeasurementHistoryDlg>(&store.history, &frame);
        dialog->setGeometry(0, 280, 640, 200);
    }

    // Connected when the test's own recorders are: they read the rows before
    // the store lists anew.
    void connectStore()
    {
        // The receiver is the chart, so these connections end with either the dialog or the store.
        // Calling this twice would connect the signals twice, and one click would then act two
        // times.
        TTestChart *chart = &store.chart;
        QObject::connect(dialog.get(), &HistoryDlg::updateHistoryData, chart,
                         &TTestChart::updateHistoryData);
        QObject::connect(dialog.get(), &MeasurementHistoryDlg::deleteMeasurements, chart,
                         &TTestChart::deleteMeasurements);
        QObject::connect(dialog.get(), &MeasurementHistoryDlg::copyMeasurements, chart,
                         &TTestChart::copyMeasurements);
        QObject::connect(dialog.get(), &MeasurementHistoryDlg::changeMeasurementComment, chart,
                         &TTestChart::changeMeasurementComment);
        QObject::connect(dialog.get(), &MeasurementHistoryDlg::copyAllMeasurementsRequested, chart,
                         &TTestChart::copyAllMeasurements);
        QObject::connect(dialog.get(), &MeasurementHistoryDlg::deleteAllMeasurementsRequested,
                         chart, &TTestChart::deleteAllMeasurements);
    }

    // Three tests on kDay, one on kOtherDay; the history shown.
    void storeAndShow()
    {
        // After this, day.at(i) is the test of minute i + 1 with the comment "c" followed by i +
        // 1, so day.at(1) is "c2". The day list runs from oldest to newest, while the history
        // shows the newest first.
        connectStore();
        for (int minute : {1, 2, 3})
            day << store.storeTest(minute, QStringLiteral("c%1").arg(minute));
        other = store.storeTest(4, QStringLiteral("c4"), 1);
        // storeTest returns an empty string when saving fails, so a missing file is noticed here
        // and not as a puzzling row count later.
        QVERIFY(!day.contains(QString()) && !other.isEmpty());
        QVERIFY(GuiTestSupport::showAndExpose(dialog.get()));
    }

    // Finds the row now showing path, loading further batches as it goes, or returns -1. The
    // result holds until the store lists anew, so callers look it up again instead of keeping it.
    int rowOf(const QString &path)
    {
        for (int row = 0;; ++row) {
            // The model may hold back rows until asked. With 10 rows loaded, row 10 triggers a
            // fetch; if the count is still 10 and nothing more can be fetched, the search ends
            // with -1.
            while (row >= store.history.rowCount() && store.history.canFetchMore(QModelIndex()))
                store.history.fetchMore(QModelIndex());
            if (row >= store.history.rowCount())
                return -1;
            if (HistoryRows::pathOf(store.history.index(row, 0)) == path)
                return row;
        }
    }
    void activate(const QString &path)
    {
        // The path may be a day's directory or a result file, depending on the level the list is
        // showing.
        const int row = rowOf(path);
        QVERIFY2(row >= 0, qPrintable(path));
        // The knob, through the widget that has the keyboard.
        QVERIFY(GuiTestSupport::turnToRow(dialog->view(), row));
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
    }
    // Opens the day, then the test at `path`; `act` runs on its entry dialog.
    void chooseTest(const QString &path, std::function<void(HistoryEntrySelectedDlg *)> act)
    {
        // A day's row carries the directory path, so the directory of the file is the row to open
        // first. Only then does the list hold the row of the test itself.
        activate(QFileInfo(path).absolutePath());
        bool ran = false;
        // Registered before activate, because opening the entry dialog enters its modal loop and
        // activate does not return until that loop has ended.
        whenModal<HistoryEntrySelectedDlg>(&guard, [&](HistoryEntrySelectedDlg *entry) {
            ran = true;
            act(entry);
            // An act that leaves the dialog open would keep the modal loop running, so it is
            // cancelled here. Actions that already closed it, such as delete, skip this.
            if (entry->isVisible())
                entry->cancelButton()->click();
        });
        activate(path);
        QVERIFY(ran);
        // The entry dialog is released through the event loop, so its pointer is cleared at once
        // but the child object may take a moment to vanish. The timed check below turns the loop
        // while it waits.
        QVERIFY(!dialog->entryDialog());
        // Not kept once finished.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChildren<HistoryEntrySelectedDlg *>().isEmpty(),
                                 10000);
    }

    // Members are destroyed from the bottom up. The dialog goes before frame, its parent, which
    // therefore does not delete it a second time, and before store, whose history it was built on.
    HistoryStore store;
    QObject guard;
    QWidget frame {nullptr, Qt::FramelessWindowHint};
    std::unique_ptr<MeasurementHistoryDlg> dialog;
    QStringList day;
    QString other;
};

QStringList cardFiles()
{
    return filesBelow(cardRoot());
}

// The path relative to the card. A copy keeps the same relative path on the stick, so the tests
// compare this value with filesBelow(stickRoot()) as well.
QString onCard(const QString &path)
{
    return QDir(cardRoot()).relativeFilePath(path);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row. The tests share no members; those that need a
// store build their own Fixture.
class tst_HistoryDialogs : public QObject
{
    Q_OBJECT
private slots:
    void entryDialogShowsTheChosenTest();
    void entryDialogWithoutSelection();
    void actionsChangeTheFiles_data();
    void actionsChangeTheFiles();
    void commentThenCopy();
    void keysDuringACopy();
    void commentEditor_data();
    void commentEditor();
    void commentNeedsOneEntry();
    void deleteChoices_data();
    void deleteChoices();
    void dateLine_data();
    void dateLine();
};

// Opens the middle test of the day and checks the labels, the starting focus, the knob's order and
// the layout of its entry dialog.
void tst_HistoryDialogs::entryDialogShowsTheChosenTest()
{
    Fixture f;
    f.storeAndShow();
    const QString chosen = f.day.at(1);
    f.chooseTest(chosen, [&](HistoryEntrySelectedDlg *entry) {
        QCOMPARE(entry->parentWidget(), f.dialog.get());
        // The list column holds just the time, so the expected label is the date of the day
        // followed by the row's own text.
        const QModelIndex row = f.store.history.index(f.rowOf(chosen), 0);
        QCOMPARE(entry->dateLabel()->text(), QStringLiteral("14.12.2026 ") + row.data().toString());
        QVERIFY(entry->modeLabel()->text().endsWith(QStringLiteral(" 12.0 kV")));
        QCOMPARE(entry->commentLabel()->text(), QStringLiteral("c2"));
        QCOMPARE(entry->focusWidget(), entry->copyButton());
        // The knob's "next" walks the buttons as they are read, from
        // Cancel round to the top; "back" the other way.
        const QList<QWidget *> order {entry->copyAllButton(), entry->deleteButton(),
                                      entry->commentButton(), entry->cancelButton(),
                                      entry->copyButton()};
        // Focus starts on Copy. Five steps visit Copy all, Delete, Comment and Cancel and come
        // back to Copy, which proves that the ring is closed.
        for (QWidget *expected : order) {
            QVERIFY(GuiTestSupport::pressKey(Qt::Key_PageUp));
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // One step back from Copy wraps round to Cancel; the step forward after it restores the
        // focus to Copy before the picture is taken.
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_PageDown));
        QCOMPARE(QApplication::focusWidget(), entry->cancelButton());
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_PageUp));
        checkLayout(entry, QStringLiteral("history-entry"), QSize(512, 384));
    });
    // Back in the list, the chosen test still selected.
    QCOMPARE(f.dialog->selectedRows().value(0).row(), f.rowOf(chosen));
}

// The entry dialog has to follow the activated row and not the selection, which is empty here.
void tst_HistoryDialogs::entryDialogWithoutSelection()
{
    Fixture f;
    f.storeAndShow();
    f.activate(QFileInfo(f.day.first()).absolutePath());
    f.dialog->view()->clearSelection();
    QVERIFY(f.dialog->selectedRows().isEmpty());
    QString shown;
    whenModal<HistoryEntrySelectedDlg>(&f.guard, [&](HistoryEntrySelectedDlg *entry) {
        shown = entry->commentLabel()->text();
        entry->cancelButton()->click();
    });
    // The signal is emitted directly, since a key press would need a current row. Column 2 shows
    // that activation outside the first column still finds the test. The emit returns once the
    // dialog is closed, so shown is filled by then; it stays empty if no dialog opened.
    emit f.dialog->view()->activated(f.store.history.index(f.rowOf(f.day.at(2)), 2));
    QCOMPARE(shown, QStringLiteral("c3"));
}

// cardGone names the files that must leave the card, copied those that must reach the stick. "0"
// to "2" are indexes into Fixture::day and "other" is the test of the other day.
void tst_HistoryDialogs::actionsChangeTheFiles_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("cardGone"); // indexes into day, or "other"
    QTest::addColumn<QStringList>("copied");
    QTest::newRow("copy") << "copy" << QStringList() << QStringList {"1"};
    QTest::newRow("copy all") << "copy all" << QStringList()
                              << QStringList {"0", "1", "2", "other"};
    QTest::newRow("delete this") << "delete this" << QStringList {"1"} << QStringList();
    QTest::newRow("delete day") << "delete day" << QStringList {"0", "1", "2"} << QStringList();
    QTest::newRow("delete all") << "delete all" << QStringList {"0", "1", "2", "other"}
                                << QStringList();
    // This action matches none of the delete names in the test, so it ends in the branch that
    // presses Cancel; nothing may change.
    QTest::newRow("delete cancelled") << "delete cancel" << QStringList() << QStringList();
}

void tst_HistoryDialogs::actionsChangeTheFiles()
{
    QFETCH(QString, action);
    QFETCH(QStringList, cardGone);
    QFETCH(QStringList, copied);
    Fixture f;
    // Both recorders stand before storeAndShow, which connects the store. Created later, they
    // would read the paths after the store had replaced the rows.
    PathRecorder<MeasurementHistoryDlg> deleted(f.dialog.get(),
                                                &MeasurementHistoryDlg::deleteMeasurements);
    PathRecorder<MeasurementHistoryDlg> copiedRows(f.dialog.get(),
                                                   &MeasurementHistoryDlg::copyMeasurements);
    f.storeAndShow();
    const auto file = [&f](const QString &which) {
        return which == QLatin1String("other") ? f.other : f.day.at(which.toInt());
    };
    // Taken after the four tests are stored and before any action, so the later difference is due
    // to the action alone.
    QStringList before = cardFiles();
    // Plain spies are enough for these, because just the number of emissions is checked and no row
    // has to be read in time.
    QSignalSpy deleteAll(f.dialog.get(), &MeasurementHistoryDlg::deleteAllMeasurementsRequested);
    QSignalSpy copyAll(f.dialog.get(), &MeasurementHistoryDlg::copyAllMeasurementsRequested);
    QSignalSpy copyEnds(&f.store.chart, &TTestChart::measurementsCopied);

    f.chooseTest(f.day.at(1), [&](HistoryEntrySelectedDlg *entry) {
        if (action == QLatin1String("copy")) {
            entry->copyButton()->click();
        } else if (action == QLatin1String("copy all")) {
            entry->copyAllButton()->click();
        } else {
            // The delete dialog opens inside the click on the Delete button further down, so its
            // handler must be waiting beforehand.
            whenModal<HistoryEntryDeleteDgl>(&f.guard, [&](HistoryEntryDeleteDgl *ask) {
                QCOMPARE(ask->parentWidget(), entry);
                // Cancel has the focus at the start, so a stray push of the knob deletes nothing.
                QCOMPARE(ask->focusWidget(), ask->cancelButton());
                checkLayout(ask, QStringLiteral("history-delete"), QSize(512, 384));
                if (action == QLatin1String("delete this"))
                    ask->deleteThisButton()->click();
                else if (action == QLatin1String("delete day"))
                    ask->deleteDayButton()->click();
                else if (action == QLatin1String("delete all"))
                    ask->deleteAllButton()->click();
                else
                    ask->cancelButton()->click();
            });
            // Returns after the delete dialog has closed. The entry dialog is then gone for each
            // choice, Cancel included.
            entry->deleteButton()->click();
            // The entry dialog ends with the delete dialog.
            QVERIFY(!entry->isVisible());
        }
    });
    // A copy ends by itself, in its own time.
    QTRY_COMPARE_WITH_TIMEOUT(copyEnds.size(), copied.isEmpty() ? 0 : 1, 20000);

    // Removing names leaves the sorted order intact, so the list can be compared with a fresh
    // listing as it is.
    for (const QString &gone : cardGone)
        before.removeOne(onCard(file(gone)));
    QCOMPARE(cardFiles(), before);
    QStringList onStick;
    for (const QString &which : copied)
        onStick << onCard(file(which));
    // For "copy all" the other day's file is appended last, yet its earlier date sorts it to the
    // front.
    onStick.sort();
    QCOMPARE(filesBelow(stickRoot()), onStick);

    // What left the dialog: explicit lists, never an empty one for "all".
    QCOMPARE(copyAll.count(), action == QLatin1String("copy all") ? 1 : 0);
    QCOMPARE(deleteAll.count(), action == QLatin1String("delete all") ? 1 : 0);
    QCOMPARE(copiedRows.paths,
             action == QLatin1String("copy") ? QStringList {f.day.at(1)} : QStringList());
    // Stays empty for "delete all", which has a signal of its own, and for the copies and the
    // cancelled delete. For the day the rows come in list order, minutes 3, 2 and 1, hence indexes
    // 2, 1 and 0.
    QStringList expectedDeleted;
    if (action == QLatin1String("delete this"))
        expectedDeleted = QStringList {f.day.at(1)};
    else if (action == QLatin1String("delete day"))
        expectedDeleted = QStringList {f.day.at(2), f.day.at(1), f.day.at(0)}; // newest first
    QCOMPARE(deleted.paths, expectedDeleted);
    // The day gone, the menu shows the days again.
    const bool dayGone = cardGone.contains(QStringLiteral("0")) && cardGone.contains("2");
    // With "delete this" two tests of the day remain, so the title still names the day; "delete
    // day" and "delete all" leave none.
    QCOMPARE(f.dialog->title(),
             dayGone ? QStringLiteral("History") : QStringLiteral("History -> 14.12.2026"));
    // After an action one row stays selected as long as there is a row at all, so the knob has a
    // place to go on from.
    QCOMPARE(f.dialog->selectedRows().size(), f.store.history.rowCount() > 0 ? 1 : 0);
    // One emission carries the whole list, even for a day of three tests; where no paths are
    // expected, no list may be emitted either.
    QCOMPARE(deleted.lists, expectedDeleted.isEmpty() ? 0 : 1);
}

// Changes a comment with the knob and then copies from the same entry dialog, although the store
// has replaced the rows in between.
void tst_HistoryDialogs::commentThenCopy()
{
    Fixture f;
    f.storeAndShow();
    const QString chosen = f.day.at(0);
    QSignalSpy comments(f.dialog.get(), &MeasurementHistoryDlg::changeMeasurementComment);
    QSignalSpy copyEnds(&f.store.chart, &TTestChart::measurementsCopied);
    f.chooseTest(chosen, [&](HistoryEntrySelectedDlg *entry) {
        // Waits for the editor that the click on the Comment button opens. While it is up, the
        // entry dialog is hidden, and afterwards it returns as a modal dialog.
        whenModal<HistoryAddCommentDlg>(&f.guard, [&](HistoryAddCommentDlg *edit) {
            QVERIFY(!entry->isVisible());
            VanuLineEdit *editor = edit->editor();
            QCOMPARE(editor->text(), QStringLiteral("c1"));
            QCOMPARE(edit->focusWidget(), editor);
            // The knob: push, one step up on the second cell, push.
            for (int key : {Qt::Key_PageUp, Qt::Key_Return, Qt::Key_PageUp, Qt::Key_Return})
                QVERIFY(GuiTestSupport::pressKey(key));
            checkLayout(edit, QStringLiteral("history-comment"), edit->size());
            edit->okButton()->click();
        });
        entry->commentButton()->click();
        QVERIFY(entry->isVisible());
        QVERIFY(entry->isModal());
        QCOMPARE(entry->commentLabel()->text(), QStringLiteral("c2"));
        // The store listed the day anew: the entry still acts on its test.
        entry->copyButton()->click();
    });
    QTRY_COMPARE_WITH_TIMEOUT(copyEnds.size(), 1, 20000);
    QCOMPARE(comments.count(), 1);
    // The signal carries the path as text and not as an index, so it can be read here although the
    // rows have been replaced since.
    QCOMPARE(comments.first().at(0).toString(), chosen);
    QCOMPARE(comments.first().at(1).toString(), QStringLiteral("c2"));
    // Reads the entry back from the file, which shows that the comment was stored and not just
    // displayed. The file is still found under its old path.
    TestChart::HistoryEntry row;
    QVERIFY(TestChart::Read::measurementEntry(QFileInfo(chosen), &row));
    QCOMPARE(row.comment, QStringLiteral("c2"));
    QCOMPARE(filesBelow(stickRoot()), QStringList {onCard(chosen)});
}

// The copy runs in a thread of its own, and the screen's loop is never
// turned inside it: while it runs, the knob works the entry dialog (its keys
// are not eaten), and a second copy pushed meanwhile is refused with a
// message the operator sees; the first copy ends as it began.
void tst_HistoryDialogs::keysDuringACopy()
{
    Fixture f;
    f.storeAndShow();
    const QString chosen = f.day.at(0);
    // The two semaphores hold the copy at a known point: the copy thread raises started when it
    // arrives and then blocks on release until the test lets it go.
    QSemaphore started;
    QSemaphore release;
    // A failing check must not leave the copy held (the store waits for it).
    const std::shared_ptr<void> letGo(nullptr, [&](void *) { release.release(100); });
    // Wraps the real file copy, so that the file still reaches the stick once the thread is
    // released.
    f.store.chart.setCopyFile([&](const QString &source, const QString &stick) {
        started.release();
        release.acquire();
        return TTestChart::copyMeasurementFile(source, stick);
    });
    QSignalSpy copyEnds(&f.store.chart, &TTestChart::measurementsCopied);
    f.chooseTest(chosen, [&](HistoryEntrySelectedDlg *entry) {
        // The key goes to the widget with the focus, so Copy must have it before the push.
        QVERIFY(WAIT_FOR(QApplication::focusWidget() == entry->copyButton(), 20000));
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
        // Once this permit is taken, the copy is known to have begun and to be waiting in the
        // function above. What follows is thus tested during a copy, independent of timing.
        QVERIFY(WAIT_FOR(started.tryAcquire(), 20000));
        QVERIFY(f.store.chart.isCopying());
        // Pushed again on Copy: refused, and the operator is told.
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
        // The refusal is recorded by the time the key press returns; no waiting is needed.
        QCOMPARE(f.store.gui.calls.filter(QStringLiteral("History/HistoryBusy")).size(), 1);
        // The knob's next moves on in the dialog.
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_PageUp));
        QCOMPARE(QApplication::focusWidget(), entry->copyAllButton());
        // The copy is still held, so neither the refused push nor the knob step may have reported
        // an end.
        QCOMPARE(copyEnds.size(), 0);
        // One permit is enough for the single file. The end is awaited with the entry dialog still
        // open, as it would be for the operator.
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(copyEnds.size(), 1, 20000);
    });
    // Checked again after the dialog has closed: the refused push must not report an end of its
    // own.
    QCOMPARE(copyEnds.size(), 1);
    QVERIFY(copyEnds.at(0).at(0).toBool());
    // One progress dialog for two pushes shows that the second was refused before any progress was
    // displayed.
    QCOMPARE(f.store.gui.calls.filter(QStringLiteral("progress")).size(), 1);
    QCOMPARE(f.store.gui.calls.last(),
             QStringLiteral("message 4 History/DataSuccessfullyExported"));
    QCOMPARE(filesBelow(stickRoot()), QStringList {onCard(chosen)});
}

// comment is the text the editor opens with, typed the keys sent to it and sent the text expected
// from OK.
void tst_HistoryDialogs::commentEditor_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    // With nothing typed, a comment made of blanks is sent as an empty one.
    QTest::newRow("blanks only") << "   " << QString() << QString();
    // Typing replaces the old text from its first cell, so "old" becomes "new" and not "oldnew".
    QTest::newRow("typed over") << "old"
                                << "new"
                                << "new";
    // Signs the editor does not accept are dropped without leaving a gap: "a/b.c" gives "abc".
    QTest::newRow("no slash or dot") << ""
                                     << "a/b.c"
                                     << "abc";
    QTest::newRow("signs of the set") << ""
                                      << "#1+2=3"
                                      << "#1+2=3";
}

void tst_HistoryDialogs::commentEditor()
{
    QFETCH(QString, comment);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QWidget parent;
    HistoryAddCommentDlg edit(comment, &parent);
    QCOMPARE(edit.title(), QStringLiteral("PleaseTypeComment"));
    QSignalSpy changed(&edit, qOverload<QString>(&HistoryAddCommentDlg::commentChanged));
    QTest::keyClicks(edit.editor(), typed);
    // The same dialog runs twice. Both Cancel and OK end it with Accepted, so a caller can tell
    // them apart only by commentChanged. The typed text survives the cancelled run and is sent by
    // the second.
    QCOMPARE(runModal(edit, [&] { edit.cancelButton()->click(); }), int(QDialog::Accepted));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(runModal(edit, [&] { edit.okButton()->click(); }), int(QDialog::Accepted));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), sent);
}

// With two rows given, the Comment button must do nothing: no editor, no signal, and the entry
// dialog stays open.
void tst_HistoryDialogs::commentNeedsOneEntry()
{
    MeasurementHistoryModel model(nullptr, MeasurementHistoryModel::AppendEntries);
    fillDay(model, 3);
    QObject guard;
    bool opened = false;
    // Should an editor open after all, this records it and closes it, so the test fails on opened
    // and does not hang.
    whenModal<HistoryAddCommentDlg>(&guard, [&](HistoryAddCommentDlg *edit) {
        opened = true;
        edit->cancelButton()->click();
    });
    // Rows 1 and 2 are the first two tests; row 0 is "..".
    HistoryEntrySelectedDlg entry({model.index(1, 0), model.index(2, 0)}, nullptr);
    QSignalSpy comments(&entry, &HistoryEntrySelectedDlg::changeMeasurementComment);
    QCOMPARE(runModal(entry,
                      [&] {
                          entry.commentButton()->click();
                          QVERIFY(entry.isVisible());
                          entry.cancelButton()->click();
                      }),
             int(QDialog::Accepted));
    QVERIFY(!opened);
    QCOMPARE(comments.count(), 0);

    // Copying several rows hands all of them on.
    PathRecorder<HistoryEntrySelectedDlg> copied(&entry,
                                                 &HistoryEntrySelectedDlg::copyMeasurements);
    // The dialog has already finished, but its button still emits. Both paths must arrive, in the
    // order the rows were given.
    entry.copyButton()->click();
    QCOMPARE(copied.paths, (QStringList {HistoryRows::pathOf(model.index(1, 0)),
                                         HistoryRows::pathOf(model.index(2, 0))}));
}

// given are the rows the dialog is opened with, emitted the rows it must ask to delete, and all
// tells whether the separate signal for everything is expected.
void tst_HistoryDialogs::deleteChoices_data()
{
    QTest::addColumn<int>("tests");
    QTest::addColumn<QList<int>>("given");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("emitted"); // rows; empty: nothing
    QTest::addColumn<bool>("all");
    QTest::newRow("cancel") << 4 << QList<int> {2} << "cancel" << QList<int>() << false;
    // "This" returns exactly the given rows, gaps included: row 2 is not added.
    QTest::newRow("this, three rows")
            << 4 << QList<int> {1, 3, 4} << "this" << QList<int> {1, 3, 4} << false;
    // "Day" widens a single row to the whole day in both directions, and leaves out row 0, the
    // ".." entry.
    QTest::newRow("day from the middle")
            << 4 << QList<int> {3} << "day" << QList<int> {1, 2, 3, 4} << false;
    QList<int> all25;
    for (int row = 1; row <= 25; ++row)
        all25 << row;
    // The model loads the rest of the day before answering.
    QTest::newRow("day beyond the first batch") << 25 << QList<int> {2} << "day" << all25 << false;
    // Deleting everything is a signal without rows, so no list may be emitted along with it.
    QTest::newRow("all") << 4 << QList<int> {2} << "all" << QList<int>() << true;
}

void tst_HistoryDialogs::deleteChoices()
{
    QFETCH(int, tests);
    QFETCH(QList<int>, given);
    QFETCH(QString, button);
    QFETCH(QList<int>, emitted);
    QFETCH(bool, all);
    MeasurementHistoryModel model(nullptr, MeasurementHistoryModel::AppendEntries);
    fillDay(model, tests);
    QModelIndexList indexes;
    for (int row : given)
        indexes << model.index(row, 0);
    HistoryEntryDeleteDgl ask(indexes, nullptr);
    QCOMPARE(ask.size(), QSize(512, 384));
    QCOMPARE(ask.title(), QStringLiteral("HistoryActions"));
    // The labels describe the first given row. Row 3, for example, shows "comment 2", since the
    // comments count from 0 and the rows from 1.
    QCOMPARE(ask.commentLabel()->text(), QStringLiteral("comment %1").arg(given.first() - 1));
    QCOMPARE(ask.modeLabel()->text(), QStringLiteral("VLF 12.0 kV"));
    QSignalSpy deleted(&ask, &HistoryEntryDeleteDgl::deleteMeasurements);
    QSignalSpy everything(&ask, &HistoryEntryDeleteDgl::deleteAllMeasurementsRequested);
    // A button name that is not one of the first three selects "delete all", so a new row in the
    // table needs one of these spellings.
    VanuButton *pressed = button == QLatin1String("cancel") ? ask.cancelButton()
                          : button == QLatin1String("this") ? ask.deleteThisButton()
                          : button == QLatin1String("day")  ? ask.deleteDayButton()
                                                            : ask.deleteAllButton();
    // Each choice, Cancel included, ends with Accepted; what was chosen shows in the two signals
    // alone.
    QCOMPARE(runModal(ask,
                      [&] {
                          QVERIFY(GuiTestSupport::turnToWidget(pressed));
                          QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
                      }),
             int(QDialog::Accepted));
    QCOMPARE(everything.count(), all ? 1 : 0);
    QCOMPARE(deleted.count(), emitted.isEmpty() ? 0 : 1);
    if (!emitted.isEmpty()) {
        QList<int> rows;
        // Reading the indexes after the dialog has ended works here because no store is connected
        // that would replace the rows of the model.
        for (const QModelIndex &index : deleted.first().first().value<QModelIndexList>())
            rows << index.row();
        QCOMPARE(rows, emitted);
    }
}

// The date is taken from the file name and the time from the entry, whose text is "T" in these
// rows. A name that does not fit the pattern gives an empty line, without even the time.
void tst_HistoryDialogs::dateLine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::newRow("result file") << "/m/20261214/00000012345-20261214-090507-VLFWavor.vlf"
                                 << "14.12.2026 T";
    QTest::newRow("csv") << "/m/20261214/00000012345-20261214-090507123.csv"
                         << "14.12.2026 T";
    // Directory and name disagree here on purpose: 20261214 against 20260301. The name wins and
    // gives 01.03.2026; the number at the end does no harm.
    QTest::newRow("csv numbered") << "/m/20261214/00000012345-20260301-090507123-2.csv"
                                  << "01.03.2026 T";
    QTest::newRow("renamed") << "/m/20261214/feeder7.vlf"
                             << "";
    // The serial has 5 digits where the accepted names above have 11, which is enough to refuse
    // the name although its date is readable.
    QTest::newRow("short serial") << "/m/20261214/12345-20261214-090507-VLF.vlf"
                                  << "";
    QTest::newRow("no time") << "/m/20261214/00000012345-20261214.vlf"
                             << "";
}

void tst_HistoryDialogs::dateLine()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    MeasurementHistoryModel model(nullptr, MeasurementHistoryModel::AppendEntries);
    Entry entry;
    entry.type = 1;
    entry.dateTime = QStringLiteral("T");
    entry.testMode = QStringLiteral("DC");
    entry.voltage = QStringLiteral("1.0 kV");
    entry.comment = QStringLiteral("x");
    entry.path = path;
    // The sole entry, without "..", so the test is in row 0 here.
    model.addEntry(entry);
    QCOMPARE(HistoryRows::dateLine(model.index(0, 0)), line);
    // Both dialogs must show the same line as the helper, also when it is empty.
    HistoryEntryDeleteDgl ask({model.index(0, 0)}, nullptr);
    QCOMPARE(ask.dateLabel()->text(), line);
    HistoryEntrySelectedDlg actions({model.index(0, 0)}, nullptr);
    QCOMPARE(actions.dateLabel()->text(), line);
    QCOMPARE(actions.modeLabel()->text(), QStringLiteral("DC 1.0 kV"));
}

// The test class is declared in a source file and uses Q_OBJECT, so the moc output has to be
// included below, after the class.
CORVANE_GUI_TEST_MAIN(tst_HistoryDialogs)
#include "tst_historydialogs.moc"
