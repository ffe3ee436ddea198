#include "GlobalFuncs.h"
#include "GuiTestSupport.h"
#include "HistoryDlg.h"
#include "TestDeviceRoot.h"
#include "VanuTableView.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

namespace {

using Entry = MeasurementHistoryModel::stMeasurementHistoryEntry;

// Stands in for the measurement store: answers every listing request by
// refilling the model from a table of day folders and their tests, as the
// store does inside the emission.
class Lister : public QObject
{
public:
    explicit Lister(MeasurementHistoryModel *model)
        : m_model(model)
    { }

    static QString root() { return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements); }
    QString folderPath(const QString &day) const { return root() + QLatin1Char('/') + day; }

    void list(const QString &folder)
    {
        requests << folder;
        m_model->clear();
        QList<Entry> rows;
        if (folder.isEmpty() || folder == root()) {
            for (const QString &day : days) {
                Entry entry;
                entry.type = 0;
                entry.name = day;
                entry.path = folderPath(day);
                rows << entry;
            }
        } else {
            Entry up;
            up.type = 0;
            up.name = QStringLiteral("..");
            up.path = root();
            rows << up;
            const QString day = folder.mid(root().size() + 1);
            for (int i = 0; i < testsPerDay; ++i) {
                Entry entry;
                entry.type = 1;
                entry.name = QStringLiteral("%1-%2.vlf").arg(day).arg(i);
                entry.dateTime = QStringLiteral("test %1").arg(i);
                entry.testMode = QStringLiteral("VLF");
                entry.path = folder + QLatin1Char('/') + entry.name;
                rows << entry;
            }
        }
        // A store reading a large folder hands its first rows over early.
        if (firstBatch > 0 && rows.size() > firstBatch) {
            m_model->insertEntries(rows.mid(0, firstBatch));
            if (betweenBatches)
                betweenBatches();
            rows = rows.mid(firstBatch);
        }
        m_model->insertEntries(rows);
    }

    QStringList days;
    int testsPerDay = 3;
    int firstBatch = 0; // all at once
    std::function<void()> betweenBatches;
    QStringList requests;

private:
    MeasurementHistoryModel *m_model;
};

// "yyyyMMdd" of the day `n` days after 1 December 2026.
QString dayName(int n)
{
    return QDate(2026, 12, 1).addDays(n).toString(QStringLiteral("yyyyMMdd"));
}

// The history in a 640 x 480 frame, placed along its bottom as the frame
// does before showing it.
struct Fixture
{
    explicit Fixture(int dayCount = 30)
    {
        for (int i = 0; i < dayCount; ++i)
            lister.days << dayName(i);
        frame.setGeometry(0, 0, 640, 480);
        frame.show();
        dialog = std::make_unique<HistoryDlg>(&model, &frame);
        QObject::connect(dialog.get(), &HistoryDlg::updateHistoryData, &lister, &Lister::list);
        dialog->setGeometry(kPlace);
    }

    int selectedRow() const
    {
        const QModelIndexList rows = dialog->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    // Loads the listing up to `row`, turns the knob to it and pushes, all
    // through the widget that has the keyboard.
    void activate(int row)
    {
        while (model.rowCount() <= row && model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
        QVERIFY(row < model.rowCount());
        QVERIFY(GuiTestSupport::turnToRow(dialog->view(), row));
        QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
    }

    static constexpr QRect kPlace {0, 100, 640, 200};
    TestDeviceRoot root;
    QWidget frame {nullptr, Qt::FramelessWindowHint};
    MeasurementHistoryModel model {nullptr, MeasurementHistoryModel::AppendEntries};
    Lister lister {&model};
    std::unique_ptr<HistoryDlg> dialog;
};

// Translates the history's title only.
class Translator : public QTranslator
{
public:
    explicit Translator(const QString &title)
        : m_title(title)
    { }
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "Menu") == 0 && qstrcmp(source, "History") == 0)
            return m_title;
        return QString();
    }

private:
    QString m_title;
};

} // namespace

class tst_HistoryDlg : public QObject
{
    Q_OBJECT
private slots:
    void showingListsTheDaysInPlace();
    void openingADayAndGoingBack_data();
    void openingADayAndGoingBack();
    void choosingATestReportsIt();
    void goingBackWithoutRememberedRow();
    void rememberedRowGone();
    void invalidIndexIgnored();
    void breadcrumb_data();
    void breadcrumb();
    void titleFollowsTheLanguage();
    void emptyHistory();
    void closedWhileShowing();
    void firstRowsShowBeforeTheListingEnds();
    void pushWhileADayIsReadWaitsForItsEnd_data();
    void pushWhileADayIsReadWaitsForItsEnd();
};

void tst_HistoryDlg::showingListsTheDaysInPlace()
{
    Fixture f;
    QCOMPARE(f.dialog->side(), int(SideDialog::Bottom));
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    QCOMPARE(f.lister.requests, QStringList {QString()});
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
    QCOMPARE(f.selectedRow(), 0);
    QCOMPARE(f.model.rowCount(), MeasurementHistoryModel::kBatchSize);
    QVERIFY(f.dialog->view()->isVisible());
    // The owner's placement stands: the side dialog's own would move it to
    // the frame's bottom edge.
    QCOMPARE(f.dialog->geometry(), Fixture::kPlace);

    // Closed inside a day: the next showing starts at the top level again.
    f.activate(4);
    QCOMPARE(f.dialog->title(), QStringLiteral("History -> 05.12.2026"));
    QSignalSpy accepted(f.dialog.get(), &QDialog::accepted);
    QVERIFY(GuiTestSupport::pressKey(Qt::Key_Down));
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!f.dialog->isVisible());
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    QCOMPARE(f.lister.requests.last(), QString());
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
    QCOMPARE(f.model.data(f.model.index(0, 0), Qt::DisplayRole).toString(), dayName(0));
    QCOMPARE(f.selectedRow(), 0);
    QCOMPARE(f.dialog->geometry(), Fixture::kPlace);
    for (int key : {Qt::Key_Up, Qt::Key_Escape}) {
        QVERIFY(GuiTestSupport::pressKey(key));
        QVERIFY(!f.dialog->isVisible());
        QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    }
    QCOMPARE(accepted.count(), 3);
}

void tst_HistoryDlg::openingADayAndGoingBack_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("first batch") << 7;
    QTest::newRow("third batch") << 25;
    QTest::newRow("last row") << 29;
    QTest::newRow("row 0") << 0;
}

void tst_HistoryDlg::openingADayAndGoingBack()
{
    QFETCH(int, row);
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    f.activate(row);
    QCOMPARE(f.lister.requests.last(), f.lister.folderPath(dayName(row)));
    QCOMPARE(f.dialog->title(),
             QStringLiteral("History -> %1")
                     .arg(QDate(2026, 12, 1).addDays(row).toString(QStringLiteral("dd.MM.yyyy"))));
    QCOMPARE(f.model.rowCount(), 1 + f.lister.testsPerDay);
    QCOMPARE(f.selectedRow(), 0);
    QVERIFY(f.dialog->view()->isVisible());
    // Columns sized to what they show, the last one left to stretch.
    QVERIFY(f.dialog->view()->columnWidth(0) > 0);

    f.activate(0); // ".."
    QCOMPARE(f.lister.requests.last(), Lister::root());
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
    QVERIFY(f.model.rowCount() > row);
    QCOMPARE(f.selectedRow(), row);
    QCOMPARE(f.dialog->view()->currentIndex().row(), row);
    QVERIFY(f.dialog->view()->isVisible());
}

void tst_HistoryDlg::choosingATestReportsIt()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    f.activate(12);
    QSignalSpy clicked(f.dialog.get(), &HistoryDlg::entryClicked);
    QSignalSpy relayed(&f.model, &MeasurementHistoryModel::entrySelected);
    const int requests = f.lister.requests.size();
    const QString title = f.dialog->title();

    f.activate(2);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(relayed.count(), 1);
    const Entry entry = clicked.first().first().value<Entry>();
    QCOMPARE(entry.type, 1);
    QCOMPARE(entry.name, QStringLiteral("%1-1.vlf").arg(dayName(12)));
    QCOMPARE(entry.path, f.lister.folderPath(dayName(12)) + QStringLiteral("/") + entry.name);
    QCOMPARE(relayed.first().first().value<Entry>().path, entry.path);
    // Nothing else moves: no listing, same title, and ".." still returns to
    // the day that was opened.
    QCOMPARE(f.lister.requests.size(), requests);
    QCOMPARE(f.dialog->title(), title);
    QCOMPARE(f.selectedRow(), 2);
    f.activate(0);
    QCOMPARE(f.selectedRow(), 12);
}

void tst_HistoryDlg::goingBackWithoutRememberedRow()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    // The store lists a day on its own (a refresh after a delete, say).
    f.lister.list(f.lister.folderPath(dayName(3)));
    f.dialog->view()->selectRow(0);
    f.activate(0);
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
    QCOMPARE(f.selectedRow(), 0);
    // Nothing fetched beyond the first batch.
    QCOMPARE(f.model.rowCount(), MeasurementHistoryModel::kBatchSize);
}

void tst_HistoryDlg::rememberedRowGone()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    f.activate(25);
    f.lister.days = f.lister.days.mid(0, 5);
    f.activate(0);
    QCOMPARE(f.model.rowCount(), 5);
    QCOMPARE(f.selectedRow(), 0);
}

void tst_HistoryDlg::invalidIndexIgnored()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    QSignalSpy clicked(f.dialog.get(), &HistoryDlg::entryClicked);
    const int requests = f.lister.requests.size();
    emit f.dialog->view()->activated(QModelIndex());
    MeasurementHistoryModel other(nullptr, MeasurementHistoryModel::AppendEntries);
    Entry entry;
    entry.type = 1;
    other.addEntry(entry);
    emit f.dialog->view()->activated(other.index(0, 0));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(f.lister.requests.size(), requests);
    QCOMPARE(f.selectedRow(), 0);
}

void tst_HistoryDlg::breadcrumb_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("title");
    QTest::newRow("day") << "20261214"
                         << "History -> 14.12.2026";
    QTest::newRow("leap day") << "20240229"
                              << "History -> 29.02.2024";
    QTest::newRow("other name") << "archive"
                                << "History -> archive";
    QTest::newRow("not a date") << "20261399"
                                << "History -> 20261399";
    QTest::newRow("nine digits") << "202612141"
                                 << "History -> 202612141";
    QTest::newRow("short") << "2026"
                           << "History -> 2026";
}

void tst_HistoryDlg::breadcrumb()
{
    QFETCH(QString, day);
    QFETCH(QString, title);
    Fixture f(0);
    f.lister.days = QStringList {day};
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    f.activate(0);
    QCOMPARE(f.dialog->title(), title);
    f.activate(0);
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
}

void tst_HistoryDlg::titleFollowsTheLanguage()
{
    Fixture f;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    Translator german(QStringLiteral("Verlauf"));
    QVERIFY(QCoreApplication::installTranslator(&german));
    f.dialog->languageChanged();
    QCOMPARE(f.dialog->title(), QStringLiteral("Verlauf"));
    f.activate(13);
    QCOMPARE(f.dialog->title(), QStringLiteral("Verlauf -> 14.12.2026"));

    // Changed again inside the day: the breadcrumb keeps the date.
    QCoreApplication::removeTranslator(&german);
    f.dialog->languageChanged();
    QCOMPARE(f.dialog->title(), QStringLiteral("History -> 14.12.2026"));
    f.activate(0);
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
}

void tst_HistoryDlg::emptyHistory()
{
    Fixture f(0);
    QSignalSpy clicked(f.dialog.get(), &HistoryDlg::entryClicked);
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    QCOMPARE(f.model.rowCount(), 0);
    QVERIFY(f.dialog->selectedRows().isEmpty());
    QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(f.lister.requests, QStringList {QString()});
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));

    // A day without tests holds ".." alone.
    f.lister.days = QStringList {dayName(0)};
    f.lister.testsPerDay = 0;
    f.dialog->hide();
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    f.activate(0);
    QCOMPARE(f.model.rowCount(), 1);
    QCOMPARE(f.selectedRow(), 0);
    f.activate(0);
    QCOMPARE(f.selectedRow(), 0);
    QCOMPARE(f.dialog->title(), QStringLiteral("History"));
}


// The frame closes the visible side menu on remote control or a state
// change; when that arrives while the menu is still being shown (here from
// the listing request), exec() must still return with the close.
void tst_HistoryDlg::closedWhileShowing()
{
    Fixture f;
    QObject::connect(f.dialog.get(), &HistoryDlg::updateHistoryData, f.dialog.get(),
                     [&f] { f.dialog->accept(); });
    bool rescued = false;
    QTimer::singleShot(20000, f.dialog.get(), [&] {
        rescued = true;
        f.dialog->reject();
    });
    QCOMPARE(f.dialog->exec(), int(QDialog::Accepted));
    QVERIFY(!rescued);
    QVERIFY(!f.dialog->isVisible());
}

// A store that fills the table in batches: the view comes up with the first
// rows while the rest are still to come; going back up through ".." waits for
// the whole listing, which holds the remembered row.
void tst_HistoryDlg::firstRowsShowBeforeTheListingEnds()
{
    Fixture f;
    f.lister.testsPerDay = 40;
    f.lister.firstBatch = 3;
    QList<bool> shownBetween;
    f.lister.betweenBatches = [&] {
        shownBetween << !f.dialog->view()->isHidden();
        if (!f.dialog->view()->isHidden())
            QCOMPARE(f.selectedRow(), 0);
    };
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    f.activate(4);
    QCOMPARE(f.lister.requests.last(), f.lister.folderPath(dayName(4)));
    QCOMPARE(shownBetween, (QList<bool> {true, true}));
    QCOMPARE(f.selectedRow(), 0);
    QVERIFY(f.dialog->view()->isVisible());

    f.activate(0); // ".."
    QCOMPARE(shownBetween, (QList<bool> {true, true, false}));
    QCOMPARE(f.selectedRow(), 4);
    QVERIFY(f.dialog->view()->isVisible());
}

// The operator turns to a row of the first ones shown and pushes while the
// store still reads the day: the push is carried out on that row once the
// listing has ended, not inside the store's wait (where the store is busy and
// refuses what the row's dialog asks of it).
void tst_HistoryDlg::pushWhileADayIsReadWaitsForItsEnd_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("a test") << 2;
    QTest::newRow("back up") << 0;
}

void tst_HistoryDlg::pushWhileADayIsReadWaitsForItsEnd()
{
    QFETCH(int, row);
    Fixture f;
    f.lister.testsPerDay = 40;
    f.lister.firstBatch = 3;
    QVERIFY(GuiTestSupport::showAndExpose(f.dialog.get()));
    QSignalSpy clicked(f.dialog.get(), &HistoryDlg::entryClicked);
    int requestsWhileRead = -1;
    int clickedWhileRead = -1;
    bool pushed = false;
    f.lister.betweenBatches = [&] {
        if (pushed)
            return;
        pushed = true;
        const int requests = f.lister.requests.size();
        if (GuiTestSupport::turnToRow(f.dialog->view(), row))
            GuiTestSupport::pressKey(Qt::Key_Return);
        requestsWhileRead = f.lister.requests.size() - requests;
        clickedWhileRead = clicked.count();
    };
    f.activate(4);
    QCOMPARE(requestsWhileRead, 0);
    QCOMPARE(clickedWhileRead, 0);
    if (row == 0) {
        QTRY_COMPARE(f.lister.requests.size(), 3);
        QCOMPARE(f.lister.requests.last(), Lister::root());
        QCOMPARE(f.selectedRow(), 4);
        QCOMPARE(clicked.count(), 0);
        return;
    }
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().value<Entry>().name,
             QStringLiteral("%1-%2.vlf").arg(dayName(4)).arg(row - 1));
    QCOMPARE(f.selectedRow(), row);
    QCOMPARE(f.lister.requests.size(), 2);
}

CORVANE_GUI_TEST_MAIN(tst_HistoryDlg)
#include "tst_historydlg.moc"
