/*
 * Checks how a measurement history model lists its entries, first through row counts and
 * rowsInserted signals, then through roles, grouping and a queued signal. Small builders make
 * folder and measurement entries, and each test feeds them to a model of its own, so no state
 * passes between tests. Inserted entries become rows in batches of ten, so a test that needs more
 * calls fetchMore() or lets the model fetch. The model's second constructor argument decides where
 * entries go: 0 appends, 1 puts them in front, and 7 takes none.
 */
#include "MeasurementHistoryModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using Entry = MeasurementHistoryModel::stMeasurementHistoryEntry;

namespace {

// The number goes into the name, date, mode, voltage, comment and path, so a role or column that
// reads the wrong field gives a text that does not match.
Entry measurement(int n)
{
    Entry e;
    e.type = 1;
    e.name = QStringLiteral("test%1.xml").arg(n);
    e.dateTime = QStringLiteral("dt%1").arg(n);
    e.testMode = QStringLiteral("mode%1").arg(n);
    e.voltage = QStringLiteral("%1.0 kV").arg(n);
    e.comment = QStringLiteral("comment%1").arg(n);
    e.path = QStringLiteral("/appdata/results/%1").arg(n);
    e.phases = QStringLiteral("L1 L2");
    return e;
}

// Type 0 marks a folder, against 1 for a measurement; indexListFrom() is expected to end a group
// at such an entry.
Entry folder(const QString &name)
{
    Entry e;
    e.type = 0;
    e.name = name;
    e.path = QStringLiteral("/appdata/results/") + name;
    return e;
}

// Numbers run on from first: measurements(3, 100) gives test100.xml to test102.xml, which can be
// told from entries numbered from 0.
QList<Entry> measurements(int count, int first = 0)
{
    QList<Entry> list;
    for (int i = 0; i < count; ++i)
        list << measurement(first + i);
    return list;
}

// Sees fetched rows only, as rowCount() leaves out entries still waiting. The lists compared in
// prependMode() hold at most five entries, within one batch of ten.
QStringList names(const MeasurementHistoryModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.entryAt(model.index(row, 0)).name;
    return result;
}

} // namespace

// QtTest runs the private slots in turn; indexListFrom_data() is no test of its own but supplies
// the rows for indexListFrom().
class tst_MeasurementHistoryModel : public QObject
{
    Q_OBJECT

private slots:
    void fetchesInBatches()
    {
        // No model tester here: it fetches everything while it checks.
        MeasurementHistoryModel model(nullptr, 0);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 4);
        QVERIFY(!model.canFetchMore(QModelIndex()));

        model.insertEntries({});
        QCOMPARE(model.rowCount(), 0);

        // Set up after the empty insertion, so the count below covers only the batches of the 25
        // entries.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.insertEntries(measurements(25));
        QCOMPARE(model.rowCount(), 10);
        QVERIFY(model.canFetchMore(QModelIndex()));
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 20);
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 25);
        QVERIFY(!model.canFetchMore(QModelIndex()));
        // With nothing left, a further fetch must add no row and send no signal: the count below
        // stays at 3 for the batches of 10, 10 and 5.
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 25);
        QCOMPARE(inserted.count(), 3);
        // The signal carries parent, first row and last row; the third batch covers rows 20 to 24.
        QCOMPARE(inserted.at(2).at(1).toInt(), 20);
        QCOMPARE(inserted.at(2).at(2).toInt(), 24);

        // Added while rows are fetched: no rows until the next batch.
        model.insertEntries(measurements(3, 100));
        QCOMPARE(model.rowCount(), 25);
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 28);
        QCOMPARE(model.entryAt(model.index(27, 0)).name, QStringLiteral("test102.xml"));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        // Asked as well as rowCount(), which would also be 0 for entries held but not yet fetched.
        QCOMPARE(model.entryCount(), 0);
    }

    void passesModelTester()
    {
        MeasurementHistoryModel model(nullptr, 0);
        // Attached while the model is still empty, so that it follows every later change; in this
        // mode a broken model rule fails the test instead of only being logged.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.insertEntries(measurements(25));
        model.addEntry(measurement(30));
        // Loops because the tester may already have fetched some or all of the 25 + 1 entries.
        while (model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 26);
        model.clear();
        model.insertEntries({folder(QStringLiteral("..")), measurement(1)});
        QCOMPARE(model.rowCount(), 2);
    }

    void roles()
    {
        MeasurementHistoryModel model(nullptr, 0);
        model.insertEntries({folder(QStringLiteral("01.02.2026")), measurement(7)});
        const QModelIndex f0 = model.index(0, 0);
        const QModelIndex f1 = model.index(0, 1);
        const QModelIndex m2 = model.index(1, 2);

        QCOMPARE(model.data(f0, Qt::DisplayRole).toString(), QStringLiteral("01.02.2026"));
        QCOMPARE(model.data(f0, Qt::DecorationRole).userType(), int(QMetaType::QIcon));
        QCOMPARE(model.data(f0, MeasurementHistoryModel::TypeRole), QVariant(0));
        QCOMPARE(model.data(f0, MeasurementHistoryModel::PathRole).toString(),
                 QStringLiteral("/appdata/results/01.02.2026"));
        // A folder's text stands in column 0; column 1 answers with an invalid variant, not an
        // empty string.
        QVERIFY(!model.data(f1, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(f0, MeasurementHistoryModel::TestModeRole).isValid());

        // A measurement has no type role: the history dialog tells folders by
        // an answer equal to 0 only.
        QVERIFY(!model.data(m2, MeasurementHistoryModel::TypeRole).isValid());
        QCOMPARE(model.data(m2, Qt::DisplayRole).toString(), QStringLiteral("7.0 kV"));
        QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("dt7"));
        QCOMPARE(model.data(model.index(1, 3), Qt::DisplayRole).toString(),
                 QStringLiteral("comment7"));
        QCOMPARE(model.data(m2, MeasurementHistoryModel::PathRole).toString(),
                 QStringLiteral("/appdata/results/7"));
        QCOMPARE(model.data(m2, MeasurementHistoryModel::TestModeRole).toString(),
                 QStringLiteral("mode7"));
        QCOMPARE(model.data(m2, MeasurementHistoryModel::PhasesRole).toString(),
                 QStringLiteral("L1 L2"));
        QVERIFY(!model.data(m2, Qt::DecorationRole).isValid());
        // Columns run from 0 to 3, so 4 is the first one past the end.
        QVERIFY(!model.displayData(measurement(1), 4).isValid());

        // The table is flat: a valid index used as parent has neither rows nor columns.
        QCOMPARE(model.rowCount(f0), 0);
        QCOMPARE(model.columnCount(f0), 0);
        // Row 5 lies past the two rows, and entryAt() then answers with an entry whose name is
        // empty.
        QCOMPARE(model.entryAt(model.index(5, 0)).name, QString());
    }

    void prependMode()
    {
        MeasurementHistoryModel model(nullptr, 1);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.insertEntries({folder(QStringLiteral("A")), folder(QStringLiteral("B")),
                             folder(QStringLiteral("C"))});
        // Each entry goes in front of the one before it, so a list comes out reversed.
        QCOMPARE(names(model), (QStringList {"C", "B", "A"}));

        // Entries put in front of fetched rows are announced, so views and
        // the tester stay in step.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.insertEntries({folder(QStringLiteral("D")), folder(QStringLiteral("E"))});
        QCOMPARE(names(model), (QStringList {"E", "D", "C", "B", "A"}));
        // Both entries are announced by one signal for rows 0 to 1, not by one signal each.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);

        MeasurementHistoryModel unknown(nullptr, 7);
        unknown.insertEntries(measurements(3));
        // Counts entries rather than rows, to show that none was taken, not merely that none was
        // fetched.
        QCOMPARE(unknown.entryCount(), 0);
    }

    void indexListFrom_data()
    {
        QTest::addColumn<bool>("dayListing");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        // A day listing: ".." and 25 measurements, only the first batch
        // fetched: every row gives all 25 (the rest is fetched first).
        QTest::newRow("day, folder row") << true << 0 << 1 << 25;
        QTest::newRow("day, fetched measurement") << true << 4 << 1 << 25;
        // Row 0 is a measurement: the group starts at row 0.
        QTest::newRow("no folder above") << false << 2 << 0 << 25;
    }

    void indexListFrom()
    {
        QFETCH(bool, dayListing);
        QFETCH(int, row);
        QFETCH(int, first);
        QFETCH(int, count);
        MeasurementHistoryModel model(nullptr, 0);
        QList<Entry> list;
        if (dayListing)
            list << folder(QStringLiteral(".."));
        list << measurements(25);
        model.insertEntries(list);
        // Most of the group must still be unfetched here, or the call below would not show that it
        // fetches the rest.
        QCOMPARE(model.rowCount(), 10);

        const QModelIndexList indexes = model.indexListFrom(model.index(row, 2));
        QCOMPARE(indexes.size(), count);
        QCOMPARE(indexes.first().row(), first);
        // For a day listing this is 1 + 25 - 1 = 25, the last of 26 rows.
        QCOMPARE(indexes.last().row(), first + count - 1);
        QCOMPARE(indexes.first().column(), 2);
        QCOMPARE(model.rowCount(), list.size());
    }

    void indexListStopsAtNextFolder()
    {
        MeasurementHistoryModel model(nullptr, 0);
        model.insertEntries({folder(QStringLiteral("a")), measurement(1), measurement(2),
                             folder(QStringLiteral("b")), measurement(3)});
        // Starting at row 2, the group reaches back to row 1, below folder "a", and ends before
        // folder "b" at row 3.
        const QModelIndexList indexes = model.indexListFrom(model.index(2, 0));
        QCOMPARE(indexes.size(), 2);
        QCOMPARE(indexes.at(0).row(), 1);
        QCOMPARE(indexes.at(1).row(), 2);
        QCOMPARE(model.indexListFrom(model.index(3, 0)).size(), 1);
    }

    void entryTravelsByValue()
    {
        // A queued connection copies its arguments by their registered type; an unregistered entry
        // could not be delivered.
        QVERIFY(QMetaType::type("MeasurementHistoryModel::stMeasurementHistoryEntry") != 0);
        MeasurementHistoryModel model(nullptr, 0);
        Entry received;
        QObject receiver;
        connect(
                &model, &MeasurementHistoryModel::entrySelected, &receiver,
                [&received](const Entry &entry) { received = entry; }, Qt::QueuedConnection);
        emit model.entrySelected(measurement(4));
        // Still empty, since the queued call waits for the event loop, which the next check runs.
        // By then the emitted temporary is gone, so the values come from Qt's copy.
        QCOMPARE(received.path, QString());
        QTRY_COMPARE_WITH_TIMEOUT(received.path, QStringLiteral("/appdata/results/4"), 10000);
        QCOMPARE(received.phases, QStringLiteral("L1 L2"));
    }
};

QTEST_GUILESS_MAIN(tst_MeasurementHistoryModel)
#include "tst_measurementhistorymodel.moc"
