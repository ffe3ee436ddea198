// The counting of refusals, driven by a clock of the test's own.

#include "NrpRefusalLog.h"

#include <QtTest>

class TestNrpRefusalLog : public QObject
{
    Q_OBJECT

    struct Rig
    {
        qint64 now = 0;
        QStringList rows;
        NrpRefusalLog log {60000, [this](const QString &row) { rows << row; },
                           [this] { return now; }};
    };

private slots:
    // One row at once, the rest counted into one row at the interval's end;
    // peers and kinds apart.
    void firstAtOnceRestCounted()
    {
        Rig rig;
        QVERIFY(rig.log.note(QStringLiteral("10.0.0.1"), QStringLiteral("refused %1")));
        for (int i = 0; i < 99; ++i)
            QVERIFY(!rig.log.note(QStringLiteral("10.0.0.1"), QStringLiteral("refused %1")));
        QVERIFY(rig.log.note(QStringLiteral("10.0.0.2"), QStringLiteral("refused %1")));
        QVERIFY(rig.log.note(QStringLiteral("10.0.0.1"), QStringLiteral("wrong key %1")));
        QCOMPARE(rig.rows, (QStringList {QStringLiteral("refused 10.0.0.1"),
                                         QStringLiteral("refused 10.0.0.2"),
                                         QStringLiteral("wrong key 10.0.0.1")}));

        rig.now = 30000;
        QCOMPARE(rig.log.flush(), qint64(30000));
        QCOMPARE(rig.rows.size(), 3);
        rig.now = 60000;
        QCOMPARE(rig.log.flush(), qint64(-1));
        QCOMPARE(rig.rows.mid(3),
                 QStringList {QStringLiteral("refused 10.0.0.1 (99 more within 60 s)")});

        // The next interval starts with a row at once again.
        QVERIFY(rig.log.note(QStringLiteral("10.0.0.1"), QStringLiteral("refused %1")));
        QCOMPARE(rig.rows.last(), QStringLiteral("refused 10.0.0.1"));
    }

    // A note after the interval writes the old count before its own row.
    void noteAfterTheIntervalWritesTheCount()
    {
        Rig rig;
        rig.log.note(QStringLiteral("p"), QStringLiteral("x %1"));
        rig.log.note(QStringLiteral("p"), QStringLiteral("x %1"));
        rig.now = 60000;
        QVERIFY(rig.log.note(QStringLiteral("p"), QStringLiteral("x %1")));
        QCOMPARE(rig.rows,
                 (QStringList {QStringLiteral("x p"), QStringLiteral("x p (1 more within 60 s)"),
                               QStringLiteral("x p")}));
        rig.log.flush(true);
        QCOMPARE(rig.rows.size(), 3); // nothing counted since
    }

    // Many peers cannot grow the table or the log without bound.
    void peersBeyondTheTableShareOneEntry()
    {
        Rig rig;
        for (int i = 0; i < NrpRefusalLog::MaxPeers + 200; ++i)
            rig.log.note(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256),
                         QStringLiteral("refused %1"));
        QCOMPARE(rig.rows.size(), NrpRefusalLog::MaxPeers + 1);
        QCOMPARE(rig.rows.last(), QStringLiteral("refused ") + NrpRefusalLog::otherPeers());
        rig.log.flush(true);
        QCOMPARE(rig.rows.last(), QStringLiteral("refused %1 (199 more within 60 s)")
                                          .arg(NrpRefusalLog::otherPeers()));
    }

    // With a row limit, rows written at once stay within it per interval
    // however many peers and kinds there are; the rest is one counted row.
    void rowLimitHoldsForEveryPeerTogether()
    {
        Rig rig;
        rig.log.setRowLimit(5);
        for (int i = 0; i < 40; ++i)
            rig.log.note(QStringLiteral("10.2.0.%1").arg(i), QStringLiteral("granted to %1"));
        QCOMPARE(rig.rows.size(), 5);
        QCOMPARE(rig.rows.last(), QStringLiteral("granted to 10.2.0.4"));

        rig.now = 60000;
        rig.log.flush();
        QCOMPARE(rig.rows.mid(5),
                 QStringList {QStringLiteral("35 further remote events not logged within 60 s")});
        // A new interval writes at once again.
        QVERIFY(rig.log.note(QStringLiteral("10.2.0.9"), QStringLiteral("granted to %1")));
        QCOMPARE(rig.rows.last(), QStringLiteral("granted to 10.2.0.9"));
    }
};

QTEST_GUILESS_MAIN(TestNrpRefusalLog)
#include "tst_nrprefusallog.moc"
