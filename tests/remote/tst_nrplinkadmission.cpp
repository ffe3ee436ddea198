// Who keeps the server's one link when another peer connects, as a rule over
// plain values.

#include "NrpLinkAdmission.h"

#include <QtTest>

class TestNrpLinkAdmission : public QObject
{
    Q_OBJECT

private slots:
    void givesWay_data();
    void givesWay();
};

void TestNrpLinkAdmission::givesWay_data()
{
    QTest::addColumn<bool>("idle");
    QTest::addColumn<bool>("holderControls");
    QTest::addColumn<bool>("holderBarred");
    QTest::addColumn<qint64>("holderAgeMs");
    QTest::addColumn<bool>("newcomerBarred");
    QTest::addColumn<bool>("givesWay");

    // Grace 2000 ms throughout.
    QTest::newRow("link past its grace, newcomer may take control")
            << true << false << false << qint64(2000) << false << true;
    QTest::newRow("link within its grace")
            << true << false << false << qint64(1999) << false << false;
    QTest::newRow("barred link within its grace")
            << true << false << true << qint64(0) << false << true;
    QTest::newRow("link in control") << true << true << false << qint64(600000) << false << false;
    QTest::newRow("barred newcomer") << true << false << true << qint64(600000) << true << false;
    QTest::newRow("not idle: the link watches a test")
            << false << false << true << qint64(600000) << false << false;
}

void TestNrpLinkAdmission::givesWay()
{
    QFETCH(bool, idle);
    QFETCH(bool, holderControls);
    QFETCH(bool, holderBarred);
    QFETCH(qint64, holderAgeMs);
    QFETCH(bool, newcomerBarred);
    QFETCH(bool, givesWay);
    NrpSlotInputs inputs;
    inputs.deviceIdle = idle;
    inputs.holderControls = holderControls;
    inputs.holderBarred = holderBarred;
    inputs.holderAgeMs = holderAgeMs;
    inputs.graceMs = 2000;
    inputs.newcomerBarred = newcomerBarred;
    QCOMPARE(nrpLinkGivesWay(inputs), givesWay);
}

QTEST_GUILESS_MAIN(TestNrpLinkAdmission)
#include "tst_nrplinkadmission.moc"
