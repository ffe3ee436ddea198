/*
 * Opens the log viewer on a database that a test has filled and checks what its table shows:
 * order, row heights, wrapping, category pictures, keys, and logs that are empty or cannot be
 * read. A test first creates a Database, which registers itself globally, then adds rows, and only
 * then builds the dialog, whose model reads them. Most tests pass the dialog to runViewer(), which
 * blocks in exec() and calls the test's check from a timer once the table is loaded. The checks
 * therefore run inside the dialog's own event loop, and a failed QVERIFY there leaves only the
 * check, not the test.
 */
#include "DBBase.h"
#include "DatabaseSettings.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "NestedTurns.h"
#include "ScreensTestSupport.h"
#include "TestDeviceRoot.h"
#include "VanuImage.h"
#include "VanuTableView.h"
#include "ViewLogFileDlg.h"

#include <QHeaderView>
#include <QSet>
#include <QSignalSpy>
#include <QSqlTableModel>
#include <QTimer>

#include <memory>

using namespace ScreensTest;

namespace {

// A settings database below a device root of its own, registered for the
// fixture's lifetime.
struct Database
{
    // Registers the database only once it is fully constructed; a viewer built before this would
    // not find it.
    Database()
    {
        root.mkdir(QStringLiteral("/appdata"));
        db.reset(new DBBase(DatabaseSettings::factoryDefaults()));
        setDBBase(db.get());
    }
    ~Database()
    {
        // Unregistered before it is destroyed, so the global pointer never refers to a deleted
        // database.
        setDBBase(nullptr);
        db.reset();
    }
    // Declared before db and so destroyed after it: the folder outlives the database stored in it.
    TestDeviceRoot root;
    std::unique_ptr<DBBase> db;
};

// The base time of the stored entries; tests add seconds to it to fix the order in which rows must
// appear.
const QDateTime kStart(QDate(2026, 5, 4), QTime(10, 20, 30, 400));

// Runs the viewer until its table is filled, then hands it to the check,
// which ends it; exec()'s result.
int runViewer(ViewLogFileDlg &dialog, std::function<void(ViewLogFileDlg *)> check)
{
    // Owned by the dialog, so polling cannot outlive it. Polling is needed because the table is
    // filled some time after exec() has started.
    auto *poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &dialog, check] {
        if (!dialog.isLoaded())
            return;
        // Stopped before the check, which may itself process events; another timeout would run the
        // check a second time.
        poll->stop();
        check(&dialog);
        // A check may already have closed the dialog, for instance with a key. Rejecting only a
        // visible one keeps finished at a single emission.
        if (dialog.isVisible())
            dialog.reject();
    });
    poll->start(5);
    // If the table never loads, exec() still returns but the check has not run. Tests that set a
    // flag at the end of their check notice this.
    QTimer::singleShot(20000, &dialog, &QDialog::reject); // never hangs the run
    return dialog.exec();
}

// The display texts of one column from top to bottom, for the rows the model has loaded so far.
QStringList column(QAbstractItemModel *model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

} // namespace

class tst_LogViewer : public QObject
{
    Q_OBJECT

private slots:
    void messageLogNewestFirst()
    {
        Database database;
        // Stored out of time order; one message shows on two lines of time.
        QVERIFY(database.db->addMessageLogEntry(kStart.addSecs(60), 2, QStringLiteral("second")));
        // Stored as second, third, first, so neither the order of insertion nor its reverse
        // matches the expected third, second, first. Only sorting by time gives that.
        QVERIFY(database.db->addMessageLogEntry(kStart.addSecs(120), 4, QStringLiteral("third")));
        QVERIFY(database.db->addMessageLogEntry(kStart, 3, QStringLiteral("first")));
        RecordingFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        ViewLogFileDlg dialog(&frame, 1);
        dialog.setFixedSize(frame.size());
        QVERIFY(!dialog.tableView()->model()); // attached only once shown

        bool checked = false;
        runViewer(dialog, [&](ViewLogFileDlg *d) {
            VanuTableView *view = d->tableView();
            // QCOMPARE needs both sides to have the same type, hence the cast to the base class.
            QCOMPARE(view->model(), static_cast<QAbstractItemModel *>(d->model()));
            QVERIFY(view->isVisible());
            QCOMPARE(d->model()->columnCount(), 3);
            QCOMPARE(column(d->model(), 2), (QStringList {"third", "second", "first"}));
            QCOMPARE(column(d->model(), 1), (QStringList {"4", "2", "3"}));
            // The newest entry is selected from the start.
            QCOMPARE(view->selectionModel()->selectedRows(),
                     QModelIndexList {d->model()->index(0, 0)});
            QCOMPARE(d->focusWidget(), static_cast<QWidget *>(view));
            // The time under the date, the rows sized to it.
            QVERIFY(view->rowHeight(0) >= 2 * view->fontMetrics().height());
            // The column is narrower than date and time on one line, so the text must have been
            // broken in two.
            QVERIFY(view->columnWidth(0) < view->fontMetrics().horizontalAdvance(
                                                   d->model()->index(0, 0).data().toString()));
            // The waiting notice was raised and is closed again.
            QCOMPARE(frame.messageLines(), QStringList {"9 LogfileManager/LoadingLog "});
            // Reached only when every check above has passed, as a failing one returns from the
            // lambda early.
            checked = true;
        });
        QVERIFY(checked);
        // Polled, since the notice may be deleted only in a later turn of the event loop.
        QTRY_VERIFY(frame.findChildren<InfoMsgDialog *>().isEmpty());
    }

    // Rows of other shapes (a message of two lines, a category without a
    // picture) get their own heights, as sizing every row would give them.
    void rowsSizedToContents()
    {
        Database database;
        QVector<ICoreDatabase::MessageLogRow> rows;
        for (int i = 0; i < 30; ++i) {
            // Mixes the shapes: row 3 gets category 7, row 1 three lines of text, row 17 both (17
            // % 7 = 3, 17 % 4 = 1), and row 0 neither.
            rows.append({kStart.addSecs(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                         short(i % 7 == 3 ? 7 : 1 + i % 5),
                         i % 4 == 1 ? QStringLiteral("two\nlines\nthree") : QStringLiteral("one")});
        }
        QVERIFY(database.db->addMessageLogEntries(rows));
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        ViewLogFileDlg dialog(&frame, 1);
        dialog.setFixedSize(frame.size());
        runViewer(dialog, [](ViewLogFileDlg *d) {
            QHeaderView *header = d->tableView()->verticalHeader();
            QList<int> shown;
            for (int row = 0; row < d->model()->rowCount(); ++row)
                shown << header->sectionSize(row);
            // Overwrites the heights the viewer had set, so those must be collected before this
            // call.
            header->resizeSections(QHeaderView::ResizeToContents);
            QList<int> measured;
            for (int row = 0; row < d->model()->rowCount(); ++row)
                measured << header->sectionSize(row);
            QCOMPARE(shown, measured);
            // With equal heights everywhere the comparison above would prove little; at least two
            // different ones must occur.
            QVERIFY(QSet<int>(shown.begin(), shown.end()).size() >= 2);
        });
    }

    // A message longer than the screen is wide wraps in its column: every
    // word stays inside the screen, the row as high as its lines.
    void longMessageReadableWhole()
    {
        Database database;
        QStringList words;
        for (int i = 0; i < 60; ++i)
            words << QStringLiteral("word%1").arg(i);
        const QString message = words.join(QLatin1Char(' '));
        QVERIFY(database.db->addMessageLogEntry(kStart, 2, message));
        // One second newer, so the short message takes row 0 and the long one row 1.
        QVERIFY(database.db->addMessageLogEntry(kStart.addSecs(1), 4, QStringLiteral("short")));
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        ViewLogFileDlg dialog(&frame, 1);
        dialog.setFixedSize(frame.size());
        bool checked = false;
        runViewer(dialog, [&](ViewLogFileDlg *d) {
            VanuTableView *view = d->tableView();
            // The right edge of the message column in viewport coordinates; beyond the viewport's
            // width, text would be cut off.
            const int right = view->columnViewportPosition(2) + view->columnWidth(2);
            QVERIFY2(right <= view->viewport()->width(),
                     qPrintable(
                             QStringLiteral("%1 > %2").arg(right).arg(view->viewport()->width())));
            const QFontMetrics metrics = view->fontMetrics();
            // Division rounded up: a text 1000 pixels wide in a column of 300 gives (1000 + 299) /
            // 300 = 4 lines.
            const int lines = (metrics.horizontalAdvance(message) + view->columnWidth(2) - 1) /
                              view->columnWidth(2);
            // Makes sure the message is really too long for one line on this screen and font.
            QVERIFY(lines >= 2);
            QVERIFY2(view->rowHeight(1) >= lines * metrics.lineSpacing(),
                     qPrintable(QString::number(view->rowHeight(1))));
            QVERIFY(view->rowHeight(1) > view->rowHeight(0));
            QVERIFY(view->wordWrap());
            checked = true;
        });
        QVERIFY(checked);
    }

    // Only 0 selects the service log; every other number here, negative ones included, falls back
    // to the message log.
    void logSelector_data()
    {
        QTest::addColumn<int>("log");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("columns");
        QTest::newRow("service log") << 0 << "servicelog" << 2;
        QTest::newRow("message log") << 1 << "messagelog" << 3;
        QTest::newRow("any other value") << 2 << "messagelog" << 3;
        QTest::newRow("negative") << -1 << "messagelog" << 3;
    }

    // The dialog is never shown: its model is already filled by the constructor, while the view
    // receives it later. Both tables hold one row with a different text, so reading the wrong
    // table would be noticed.
    void logSelector()
    {
        QFETCH(int, log);
        QFETCH(QString, table);
        QFETCH(int, columns);
        Database database;
        QVERIFY(database.db->addMessageLogEntry(kStart, 2, QStringLiteral("a message")));
        QVERIFY(database.db->addServiceLogEntry(kStart, QStringLiteral("a service entry")));
        TestFrame frame;
        ViewLogFileDlg dialog(&frame, log);
        QCOMPARE(dialog.model()->tableName(), table);
        QCOMPARE(dialog.model()->columnCount(), columns);
        QCOMPARE(dialog.model()->rowCount(), 1);
        // The text is in the last column of either log: column 1 of the service log, column 2 of
        // the message log.
        QCOMPARE(dialog.model()->index(0, columns - 1).data().toString(),
                 log == 0 ? QStringLiteral("a service entry") : QStringLiteral("a message"));
    }

    void categoryDrawnAsPicture()
    {
        Database database;
        QVERIFY(database.db->addMessageLogEntry(kStart, 2, QStringLiteral("an error")));
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        ViewLogFileDlg dialog(&frame, 1);
        dialog.setFixedSize(frame.size());
        runViewer(dialog, [](ViewLogFileDlg *d) {
            VanuTableView *view = d->tableView();
            // Given in viewport coordinates, which is why the viewport is grabbed below and not
            // the view.
            const QRect cell = view->visualRect(d->model()->index(0, 1));
            const QImage shown = view->viewport()->grab(cell).toImage();
            // The error picture centred in the cell, not the number "2".
            const QImage picture = categoryIcon(2).convertToFormat(QImage::Format_ARGB32);
            // Top left corner of the centred picture. In a cell 41 pixels wide, a picture of 16
            // starts at 40 / 2 - 8 = 12.
            const QPoint offset((shown.width() - 1) / 2 - picture.width() / 2,
                                (shown.height() - 1) / 2 - picture.height() / 2);
            int opaque = 0;
            int matching = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor colour = picture.pixelColor(x, y);
                    // Partly transparent pixels are blended with the cell's background and cannot
                    // be compared directly.
                    if (colour.alpha() < 255)
                        continue;
                    ++opaque;
                    matching += shown.pixelColor(offset + QPoint(x, y)) == colour ? 1 : 0;
                }
            }
            // Guards against a missing or nearly empty picture, for which the ratio below would
            // hold with nothing compared.
            QVERIFY(opaque > 50);
            // Nine tenths must match, in whole numbers: of 200 opaque pixels at least 180.
            QVERIFY2(matching * 10 >= opaque * 9,
                     qPrintable(QStringLiteral("%1 of %2").arg(matching).arg(opaque)));
        });
    }

    // Three ways to have nothing to show; the viewer must load, stay empty and close normally in
    // each.
    void emptyOrUnreadableLog_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("empty table") << "empty";
        QTest::newRow("table missing") << "missing";
        QTest::newRow("no database") << "none";
    }

    void emptyOrUnreadableLog()
    {
        QFETCH(QString, fault);
        // For "none" no Database is created, so nothing is registered when the dialog is built.
        std::unique_ptr<Database> database(fault == QLatin1String("none") ? nullptr : new Database);
        // Dropped after the database was set up and before the dialog's model reads the table.
        if (fault == QLatin1String("missing"))
            QVERIFY(database->db->runStatement(QStringLiteral("DROP TABLE messagelog")).ok());
        RecordingFrame frame;
        ViewLogFileDlg dialog(&frame, 1);
        QSignalSpy finished(&dialog, &QDialog::finished);
        runViewer(dialog, [&frame](ViewLogFileDlg *d) {
            QCOMPARE(d->model()->rowCount(), 0);
            QVERIFY(d->tableView()->selectionModel()->selectedRows().isEmpty());
            QCOMPARE(frame.messageLines(), QStringList {"9 LogfileManager/LoadingLog "});
            // The push still closes it: the view reports its (invalid) index.
            QTest::keyClick(d->tableView(), Qt::Key_Return);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(finished.count(), 1);
        QTRY_VERIFY(frame.findChildren<InfoMsgDialog *>().isEmpty());
    }

    // The table is filled from the loop itself: a timer due meanwhile (a
    // key, a dialog of the device) runs before or after the filling, never
    // inside it. (Without the screen's frame, as no notice shows here: a
    // notice's own showing turns the loop once to paint.)
    void filledFromTheLoop()
    {
        Database database;
        QVERIFY(database.db->addMessageLogEntry(kStart, 4, QStringLiteral("a row")));
        QVERIFY(!getCoreGUI());
        QWidget parent;
        NestedTurns turns;
        QTimer ticker;
        // An interval of 0 makes the timer due on every turn of the loop, so a loop run inside the
        // filling would have something to deliver.
        ticker.start(0);
        ViewLogFileDlg dialog(&parent, 1);
        dialog.show();
        // Turns the loop until the table is filled; exec() is not used, so no dialog loop adds to
        // the depth measured.
        QTRY_VERIFY(dialog.isLoaded());
        QCOMPARE(dialog.model()->rowCount(), 1);
        // A depth of 1 means that no turn ran inside another.
        QCOMPARE(turns.deepest(), 1);
    }

    void knobScrollsAndCloses()
    {
        Database database;
        QVector<ICoreDatabase::MessageLogRow> rows;
        for (int i = 0; i < 40; ++i) {
            // The time is passed as text with milliseconds, and a higher i means a newer entry.
            rows.append({kStart.addSecs(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                         short(4), QStringLiteral("row %1").arg(i)});
        }
        QVERIFY(database.db->addMessageLogEntries(rows));
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        ViewLogFileDlg dialog(&frame, 1);
        dialog.setFixedSize(frame.size());
        QSignalSpy finished(&dialog, &QDialog::finished);
        runViewer(dialog, [](ViewLogFileDlg *d) {
            VanuTableView *view = d->tableView();
            QCOMPARE(d->model()->rowCount(), 40);
            // Each Page Up moves one row down the list, towards older entries, so 39 presses lead
            // from row 0 to row 39.
            for (int i = 0; i < 39; ++i)
                QTest::keyClick(view, Qt::Key_PageUp);
            QCOMPARE(view->currentIndex().row(), 39);
            // The entry with i = 0 is the oldest and therefore comes last.
            QCOMPARE(view->currentIndex().siblingAtColumn(2).data().toString(),
                     QStringLiteral("row 0"));
            // The oldest row scrolled into the view.
            QVERIFY(view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
            QTest::keyClick(view, Qt::Key_Return);
            QVERIFY(!d->isVisible());
        });
        // The key closed the dialog, and runViewer() did not reject it again.
        QCOMPARE(finished.count(), 1);
    }
};

CORVANE_GUI_TEST_MAIN(tst_LogViewer)
#include "tst_logviewer.moc"
