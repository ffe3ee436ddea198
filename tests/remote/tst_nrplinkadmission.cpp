// Who keeps the server's one link when another peer connects, as a rule over
// plain values, and who waits for it.

#include "NrpLinkAdmission.h"
#include "NrpRefusalLog.h"

#include <QtTest>

#include <algorithm>
#include <numeric>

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
    void place_data();
    void place();
    void displace_data();
    void displace();
    void unprovenLinkExpires_data();
    void unprovenLinkExpires();
    void keyGuesser_data();
    void keyGuesser();
    void manyAddressesInTurn();
    void holdBackOfUnprovenLinks();
    void displacedCloseCounts_data();
    void displacedCloseCounts();
    void guardForgetsAndRemembersBounded();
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
    // Keyed: any peer may prove the key, so neither the link's age nor the
    // newcomer's wait decides; the first proof does (nrpPlaceLink).
    QTest::newRow("key: link past its grace, the slot goes by proof")
            << "key" << true << false << false << qint64(1000) << false << qint64(-1) << false;
    QTest::newRow("key: link within its grace")
            << "key" << true << false << false << qint64(999) << false << qint64(-1) << false;
    QTest::newRow("key: the newcomer waited a grace, the slot goes by proof")
            << "key" << true << false << false << qint64(100) << false << qint64(1000) << false;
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

Q_DECLARE_METATYPE(NrpLinkPlace)

void TestNrpLinkAdmission::place_data()
{
    QTest::addColumn<bool>("idle");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("slotTaken");
    QTest::addColumn<bool>("slotControls");
    QTest::addColumn<NrpLinkPlace>("expected");
    using P = NrpLinkPlace;
    QTest::newRow("slot free") << true << true << false << false << P::Slot;
    QTest::newRow("slot free, no key") << true << false << false << false << P::Slot;
    QTest::newRow("not idle") << false << true << false << false << P::Refused;
    // However many contend already: a place is made (nrpLinkToDisplace).
    QTest::newRow("key: a stranger holds the slot")
            << true << true << true << false << P::Contender;
    QTest::newRow("key: the slot holds control") << true << true << true << true << P::Refused;
    QTest::newRow("key: a test runs") << false << true << true << false << P::Refused;
    QTest::newRow("no key: the slot taken") << true << false << true << false << P::Refused;
}

void TestNrpLinkAdmission::place()
{
    QFETCH(bool, idle);
    QFETCH(bool, keyed);
    QFETCH(bool, slotTaken);
    QFETCH(bool, slotControls);
    QFETCH(NrpLinkPlace, expected);
    NrpPlaceInputs inputs;
    inputs.deviceIdle = idle;
    inputs.keyConfigured = keyed;
    inputs.slotTaken = slotTaken;
    inputs.slotControls = slotControls;
    QCOMPARE(nrpPlaceLink(inputs), expected);
}

void TestNrpLinkAdmission::displace_data()
{
    // Each contender: "address/age ms", "!" after it when it holds a
    // challenge. Limit 3 throughout; the newcomer is 10.0.0.9 unless named.
    QTest::addColumn<QStringList>("contenders");
    QTest::addColumn<QString>("newcomer");
    QTest::addColumn<int>("displaced"); // index into contenders; -1 none
    QTest::newRow("room left") << QStringList {QStringLiteral("10.0.0.1/900"),
                                               QStringLiteral("10.0.0.2/50")}
                               << QStringLiteral("10.0.0.9") << -1;
    QTest::newRow("full: the one open longest")
            << QStringList {QStringLiteral("10.0.0.1/300"), QStringLiteral("10.0.0.2/900"),
                            QStringLiteral("10.0.0.3/10")}
            << QStringLiteral("10.0.0.9") << 1;
    QTest::newRow("full: one proving the key goes last")
            << QStringList {QStringLiteral("10.0.0.1/300"), QStringLiteral("10.0.0.2/900!"),
                            QStringLiteral("10.0.0.3/10")}
            << QStringLiteral("10.0.0.9") << 0;
    QTest::newRow("full, every one proving: the one open longest")
            << QStringList {QStringLiteral("10.0.0.1/300!"), QStringLiteral("10.0.0.2/900!"),
                            QStringLiteral("10.0.0.3/10!")}
            << QStringLiteral("10.0.0.9") << 1;
    QTest::newRow("the newcomer's own address, with room left")
            << QStringList {QStringLiteral("10.0.0.1/900"), QStringLiteral("10.0.0.2/50!")}
            << QStringLiteral("10.0.0.2") << 1;
}

void TestNrpLinkAdmission::displace()
{
    QFETCH(QStringList, contenders);
    QFETCH(QString, newcomer);
    QFETCH(int, displaced);
    QVector<NrpUnprovenLink> links;
    for (int i = 0; i < contenders.size(); ++i) {
        QString text = contenders.at(i);
        NrpUnprovenLink link;
        link.id = quint64(100 + i);
        link.challenged = text.endsWith(QLatin1Char('!'));
        text.remove(QLatin1Char('!'));
        link.peer = text.section(QLatin1Char('/'), 0, 0);
        link.ageMs = text.section(QLatin1Char('/'), 1).toLongLong();
        links << link;
    }
    QCOMPARE(nrpLinkToDisplace(links, newcomer, 3), displaced < 0 ? 0 : quint64(100 + displaced));
}

void TestNrpLinkAdmission::unprovenLinkExpires_data()
{
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("proven");
    QTest::addColumn<bool>("controls");
    QTest::addColumn<bool>("inSlot");
    QTest::addColumn<bool>("idle");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<bool>("expired");
    // Window 2000 ms throughout.
    QTest::newRow("slot, unproven, window over")
            << true << false << false << true << true << qint64(2000) << false << true;
    QTest::newRow("slot, unproven, within the window")
            << true << false << false << true << true << qint64(1999) << false << false;
    QTest::newRow("contender, unproven, window over")
            << true << false << false << false << true << qint64(2000) << false << true;
    QTest::newRow("contender, a test runs")
            << true << false << false << false << false << qint64(2000) << false << true;
    QTest::newRow("slot, a test runs: the link stays")
            << true << false << false << true << false << qint64(600000) << false << false;
    QTest::newRow("slot, proven") << true << true << false << true << true << qint64(600000)
                                  << false << false;
    QTest::newRow("slot, in control")
            << true << false << true << true << true << qint64(600000) << false << false;
    QTest::newRow("no key: nothing to prove")
            << false << false << false << true << true << qint64(600000) << false << false;
    QTest::newRow("slot, a reader: the link stays")
            << true << false << false << true << true << qint64(600000) << true << false;
    QTest::newRow("contender, a reader: the link stays")
            << true << false << false << false << true << qint64(600000) << true << false;
}

void TestNrpLinkAdmission::unprovenLinkExpires()
{
    QFETCH(bool, keyed);
    QFETCH(bool, proven);
    QFETCH(bool, controls);
    QFETCH(bool, inSlot);
    QFETCH(bool, idle);
    QFETCH(qint64, ageMs);
    QFETCH(bool, reader);
    QFETCH(bool, expired);
    QCOMPARE(nrpUnprovenLinkExpired(keyed, proven, controls, inSlot, idle, ageMs, 2000, reader),
             expired);
}

void TestNrpLinkAdmission::keyGuesser_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("keysPerLink"); // then the guesser connects again
    QTest::newRow("one address, three keys a link") << 1 << 3;
    QTest::newRow("one address, a new link after every key") << 1 << 1;
    QTest::newRow("one address, two keys a link") << 1 << 2;
    QTest::newRow("four addresses at once") << 4 << 3;
}

// A guesser as fast as the device answers (a key a millisecond), on the
// device's own back-off, for 60 s of an injected clock: fewer than 20 keys
// of an address answered, one episode row each, every bar longer than the
// last, and the owner at another address never refused.
void TestNrpLinkAdmission::keyGuesser()
{
    QFETCH(int, addresses);
    QFETCH(int, keysPerLink);
    NrpKeyGuard guard;
    const QString owner = QStringLiteral("10.0.0.99");
    QVector<int> answered(addresses);
    QVector<int> episodes(addresses);
    QVector<qint64> lastBar(addresses);
    QVector<qint64> busyUntil(addresses);
    for (qint64 now = 0; now < 60000; ++now) {
        QCOMPARE(guard.barredForMs(owner, now), qint64(0));
        for (int a = 0; a < addresses; ++a) {
            const QString peer = QStringLiteral("10.0.0.%1").arg(a + 1);
            if (now < busyUntil[a] || guard.barredForMs(peer, now) > 0)
                continue; // refused at its connection
            int k = 0;
            while (k < keysPerLink) {
                ++answered[a];
                const qint64 bar = guard.wrongKey(peer, now + k);
                ++k;
                if (bar > 0) {
                    ++episodes[a];
                    QVERIFY2(bar > lastBar[a], qPrintable(QString::number(bar)));
                    lastBar[a] = bar;
                    break; // the link is closed
                }
            }
            busyUntil[a] = now + k;
        }
    }
    for (int a = 0; a < addresses; ++a) {
        QVERIFY2(answered[a] < 20, qPrintable(QString::number(answered[a])));
        QVERIFY(episodes[a] >= 3);
        QCOMPARE(guard.episodes(QStringLiteral("10.0.0.%1").arg(a + 1)), episodes[a]);
    }
    QCOMPARE(guard.wrongKeysOverall(),
             qint64(std::accumulate(answered.begin(), answered.end(), 0)));
}

// 300 addresses in turn, each try as fast as the device answers (a
// millisecond of an injected clock), for a minute: the device's budget
// slows them all. Fewer than 20 keys of an address answered, at most 100 in
// all, every row that says an address is refused true at once, and the rows
// the server writes for it (through the refusal log's bound) a few.
void TestNrpLinkAdmission::manyAddressesInTurn()
{
    const int addresses = 300;
    NrpKeyGuard guard;
    qint64 now = 0;
    QStringList rows;
    NrpRefusalLog log(
            60000, [&rows](const QString &row) { rows << row; }, [&now] { return now; });
    log.setRowLimit(6);
    QVector<int> answered(addresses);
    for (int turn = 0; now < 60000; ++turn, ++now) {
        const int a = turn % addresses;
        const QString peer = QStringLiteral("10.3.%1.%2").arg(a / 256).arg(a % 256);
        if (guard.barredForMs(peer, now) > 0)
            continue; // refused at its connection, within its episode's row
        if (!guard.mayChallenge(peer, now)) {
            log.note(peer, QStringLiteral("Remote control refused to %1: challenges paced"));
            continue;
        }
        ++answered[a];
        log.note(peer, QStringLiteral("Remote control refused to %1: wrong key"));
        const qint64 bar = guard.wrongKey(peer, now);
        if (bar > 0) {
            QCOMPARE(guard.barredForMs(peer, now + 1), bar - 1);
            log.note(peer, QStringLiteral("Remote connection of %1 closed for wrong keys; the "
                                          "address is refused for %2 s")
                                   .arg(QStringLiteral("%1"))
                                   .arg(bar / 1000));
        }
    }
    log.flush(true);
    const int most = *std::max_element(answered.begin(), answered.end());
    const int total = std::accumulate(answered.begin(), answered.end(), 0);
    qInfo("Keys answered in 60 s: %d in all, at most %d of an address; %d service-log rows", total,
          most, int(rows.size()));
    QVERIFY2(most < 20, qPrintable(QString::number(most)));
    QVERIFY2(total <= 100, qPrintable(QString::number(total)));
    QCOMPARE(guard.wrongKeysOverall(), qint64(total));
    QVERIFY2(rows.size() <= 13, qPrintable(rows.join(QLatin1Char('\n'))));
}

// Links closed without proof: every third of an address holds it back for a
// time that doubles; while they close from many addresses, every one does.
void TestNrpLinkAdmission::displacedCloseCounts_data()
{
    QTest::addColumn<bool>("sameAddress");
    QTest::addColumn<bool>("challenged");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("counts");
    // Fair chance 1000 ms throughout.
    QTest::newRow("the address's own newcomer replaces its young link")
            << true << false << qint64(5) << true;
    QTest::newRow("the address's own newcomer replaces its challenged link")
            << true << true << qint64(5000) << true;
    QTest::newRow("another address pushes out a link before it could ask")
            << false << false << qint64(30) << false;
    QTest::newRow("another address pushes out a link just within its chance")
            << false << false << qint64(999) << false;
    QTest::newRow("another address pushes out a link that never asked")
            << false << false << qint64(1000) << true;
    QTest::newRow("another address pushes out a link that asked for a challenge")
            << false << true << qint64(60000) << false;
}

// A flood of strangers pushes the owner's link out before its challenge
// comes back on a busy device: that is no close of the owner's own, and
// must not hold the owner's address back.
void TestNrpLinkAdmission::displacedCloseCounts()
{
    QFETCH(bool, sameAddress);
    QFETCH(bool, challenged);
    QFETCH(qint64, ageMs);
    QFETCH(bool, counts);
    QCOMPARE(nrpDisplacedCloseCounts(sameAddress, challenged, ageMs, 1000), counts);
}

void TestNrpLinkAdmission::holdBackOfUnprovenLinks()
{
    NrpKeyGuard guard(NrpKeyGuard::holdBackOptions());
    const QString a = QStringLiteral("10.0.0.1");
    QCOMPARE(guard.strike(a, 0), qint64(0));
    QCOMPARE(guard.strike(a, 100), qint64(0));
    QCOMPARE(guard.strike(a, 200), qint64(1000));
    QCOMPARE(guard.barredForMs(a, 700), qint64(500));
    guard.strike(a, 1300);
    guard.strike(a, 1400);
    QCOMPARE(guard.strike(a, 1500), qint64(2000));
    // A flood: 30 links of 30 addresses closed within 10 s; the next
    // address's first one holds it back.
    NrpKeyGuard flood(NrpKeyGuard::holdBackOptions());
    for (int i = 0; i < 29; ++i)
        QCOMPARE(flood.strike(QStringLiteral("10.1.0.%1").arg(i), 2000 + i), qint64(0));
    QCOMPARE(flood.strike(QStringLiteral("10.2.0.1"), 2100), qint64(1000));
    // Ten quiet seconds later, three again.
    QCOMPARE(flood.strike(QStringLiteral("10.2.0.2"), 12100), qint64(0));
}

// A proof or a quiet hour starts an address afresh; the guard remembers a
// bounded number of addresses and never lets a refused one go for room.
void TestNrpLinkAdmission::guardForgetsAndRemembersBounded()
{
    NrpKeyGuard::Options options;
    options.maxPeers = 2;
    NrpKeyGuard guard(options);
    const QString a = QStringLiteral("10.0.0.1");
    QCOMPARE(guard.wrongKey(a, 0), qint64(0));
    QCOMPARE(guard.wrongKey(a, 1), qint64(0));
    QCOMPARE(guard.wrongKey(a, 2), options.firstBarMs);
    QCOMPARE(guard.barredForMs(a, 3), options.firstBarMs - 1);
    // A right key: afresh, and the next episode starts from the first bar.
    guard.proven(a);
    QCOMPARE(guard.barredForMs(a, 3), qint64(0));
    guard.wrongKey(a, 10);
    guard.wrongKey(a, 11);
    QCOMPARE(guard.wrongKey(a, 12), options.firstBarMs);
    // Quiet for the forget time after its bar: afresh.
    const qint64 later = 12 + options.forgetMs;
    guard.wrongKey(a, later);
    guard.wrongKey(a, later + 1);
    QCOMPARE(guard.wrongKey(a, later + 2), options.firstBarMs);
    // Two addresses refused: a third cannot push either out.
    const QString b = QStringLiteral("10.0.0.2");
    const QString c = QStringLiteral("10.0.0.3");
    guard.wrongKey(b, later + 3);
    guard.wrongKey(b, later + 4);
    QVERIFY(guard.wrongKey(b, later + 5) > 0);
    const qint64 bar = guard.wrongKey(c, later + 6);
    QVERIFY(bar > 0);
    QVERIFY(guard.barredForMs(a, later + 7) > 0);
    QVERIFY(guard.barredForMs(b, later + 7) > 0);
    // What the newcomer was told holds: it is refused for that long, and no
    // newcomer gets a challenge, until one of them has served its time.
    QCOMPARE(guard.barredForMs(c, later + 7), bar - 1);
    QVERIFY(!guard.mayChallenge(QStringLiteral("10.0.0.4"), later + 7));
    // An address that proved the key is no newcomer.
    guard.proven(QStringLiteral("10.0.0.5"));
    QVERIFY(guard.mayChallenge(QStringLiteral("10.0.0.5"), later + 7));
    QVERIFY(guard.mayChallenge(QStringLiteral("10.0.0.4"), later + 6 + bar));
}

QTEST_GUILESS_MAIN(TestNrpLinkAdmission)
#include "tst_nrplinkadmission.moc"
