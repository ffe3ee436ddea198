// Who keeps the server's one link when another peer connects, as a rule over
// plain values, and who waits for it.

#include "NrpLinkAdmission.h"

#include <QtTest>

namespace {

// The device's side of the control inputs: "none" (no key, switch off),
// "open" (no key, switch on), "key" (a key provisioned), "lost" (the key
// lost by an update, switch on).
NrpControlInputs peerOn(const QString &device, bool loopback)
{
    NrpControlInputs inputs;
    inputs.peerIsLoopback = loopback;
    inputs.keyConfigured = device == QLatin1String("key");
    inputs.networkControl = device == QLatin1String("open") || device == QLatin1String("lost");
    inputs.keyLost = device == QLatin1String("lost");
    return inputs;
}

} // namespace

class TestNrpLinkAdmission : public QObject
{
    Q_OBJECT

private slots:
    void givesWay_data();
    void givesWay();
    void oneWaiterAtATime();
};

void TestNrpLinkAdmission::givesWay_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("idle");
    QTest::addColumn<bool>("holderControls");
    QTest::addColumn<bool>("holderLocal");
    QTest::addColumn<qint64>("holderAgeMs");
    QTest::addColumn<bool>("newcomerLocal");
    QTest::addColumn<qint64>("waitedMs");
    QTest::addColumn<bool>("givesWay");

    // Grace 1000 ms throughout.
    QTest::newRow("key: link past its grace")
            << "key" << true << false << false << qint64(1000) << false << qint64(-1) << true;
    QTest::newRow("key: link within its grace")
            << "key" << true << false << false << qint64(999) << false << qint64(-1) << false;
    QTest::newRow("key: a young link of a reconnecting stranger, the newcomer waited a grace")
            << "key" << true << false << false << qint64(100) << false << qint64(1000) << true;
    QTest::newRow("key: a young link, the newcomer waited less than a grace")
            << "key" << true << false << false << qint64(100) << false << qint64(999) << false;
    QTest::newRow("key: link in control")
            << "key" << true << true << false << qint64(600000) << false << qint64(600000) << false;
    QTest::newRow("key: not idle, the link watches a test")
            << "key" << false << false << false << qint64(600000) << false << qint64(600000)
            << false;
    QTest::newRow("no key: a network link gives way to the device's own client at once")
            << "none" << true << false << false << qint64(0) << true << qint64(-1) << true;
    QTest::newRow("no key: a network newcomer displaces nobody")
            << "none" << true << false << false << qint64(600000) << false << qint64(600000)
            << false;
    QTest::newRow("no key, switch on: a network newcomer may displace a link past its grace")
            << "open" << true << false << true << qint64(1000) << false << qint64(-1) << true;
    QTest::newRow("lost key, switch on: a network link gives way to the device's own client")
            << "lost" << true << false << false << qint64(0) << true << qint64(-1) << true;
    QTest::newRow("lost key, switch on: a network newcomer displaces nobody")
            << "lost" << true << false << true << qint64(600000) << false << qint64(600000)
            << false;
}

void TestNrpLinkAdmission::givesWay()
{
    QFETCH(QString, device);
    QFETCH(bool, idle);
    QFETCH(bool, holderControls);
    QFETCH(bool, holderLocal);
    QFETCH(qint64, holderAgeMs);
    QFETCH(bool, newcomerLocal);
    QFETCH(qint64, waitedMs);
    QFETCH(bool, givesWay);
    NrpSlotInputs inputs;
    inputs.deviceIdle = idle;
    inputs.holderControls = holderControls;
    inputs.holder = peerOn(device, holderLocal);
    inputs.newcomer = peerOn(device, newcomerLocal);
    inputs.holderAgeMs = holderAgeMs;
    inputs.newcomerWaitedMs = waitedMs;
    inputs.graceMs = 1000;
    QCOMPARE(nrpLinkGivesWay(inputs), givesWay);
}

// The first peer refused waits from its first refusal on, through its
// retries; another is remembered only once it has taken the slot or lapsed.
void TestNrpLinkAdmission::oneWaiterAtATime()
{
    const int grace = 1000;
    const QString owner = QStringLiteral("10.0.0.5");
    const QString other = QStringLiteral("10.0.0.9");
    NrpSlotWaiter waiter;
    QCOMPARE(waiter.waitedMs(owner, 0, grace), qint64(-1));

    waiter.refused(owner, 100, grace);
    waiter.refused(other, 150, grace);
    waiter.refused(owner, 900, grace);
    QCOMPARE(waiter.waitedMs(owner, 1100, grace), qint64(1000));
    QCOMPARE(waiter.waitedMs(other, 1100, grace), qint64(-1));

    // Taken the slot: the wait is over; the next refused peer waits anew.
    waiter.admitted(other);
    QCOMPARE(waiter.peer(), owner);
    waiter.admitted(owner);
    QCOMPARE(waiter.waitedMs(owner, 1100, grace), qint64(-1));
    waiter.refused(other, 1200, grace);
    QCOMPARE(waiter.waitedMs(other, 1500, grace), qint64(300));

    // Given up: lapsed after kLapseGraces graces without a try, and one
    // that comes back starts a new wait.
    const qint64 lapse = 1200 + qint64(NrpSlotWaiter::kLapseGraces) * grace;
    QCOMPARE(waiter.waitedMs(other, lapse, grace), qint64(lapse - 1200));
    QCOMPARE(waiter.waitedMs(other, lapse + 1, grace), qint64(-1));
    waiter.refused(owner, lapse + 1, grace);
    QCOMPARE(waiter.waitedMs(owner, lapse + 11, grace), qint64(10));
    waiter.refused(owner, lapse + 11 + 4 * grace, grace);
    QCOMPARE(waiter.waitedMs(owner, lapse + 11 + 4 * grace, grace), qint64(0));
}

QTEST_GUILESS_MAIN(TestNrpLinkAdmission)
#include "tst_nrplinkadmission.moc"
