// Who may take control of the device: the rule over plain values, as a table
// of every peer, key and switch the device can meet.

#include "NrpControlAccess.h"

#include <QHostAddress>
#include <QtTest>

Q_DECLARE_METATYPE(NrpControlVerdict)

class TestNrpControlAccess : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void loopbackAddresses_data();
    void loopbackAddresses();
    void stateTexts();
};

void TestNrpControlAccess::verdict_data()
{
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<QString>("key"); // "none", "proven", "not proven", "lost by an update"
    QTest::addColumn<bool>("network");
    QTest::addColumn<NrpControlVerdict>("expected");
    // Whether the peer could take control by proving what is asked: the
    // slot's judgement of a peer (who may hold the one link).
    QTest::addColumn<bool>("mayTake");

    using V = NrpControlVerdict;
    struct Row
    {
        bool loopback;
        const char *key;
        bool network;
        V expected;
        bool mayTake;
    };
    const Row rows[] = {
            // No key: the device itself only, unless the operator opened it.
            {true, "none", false, V::Granted, true},
            {true, "none", true, V::Granted, true},
            {false, "none", false, V::NetworkClosed, false},
            {false, "none", true, V::Granted, true},
            // A key: whoever proves it, wherever; the switch changes nothing.
            {true, "proven", false, V::Granted, true},
            {true, "proven", true, V::Granted, true},
            {false, "proven", false, V::Granted, true},
            {false, "proven", true, V::Granted, true},
            {true, "not proven", false, V::KeyNotProven, true},
            {true, "not proven", true, V::KeyNotProven, true},
            {false, "not proven", false, V::KeyNotProven, true},
            {false, "not proven", true, V::KeyNotProven, true},
            // A key lost by an update is no key: closed to the network
            // whatever the switch says, until a key is set again.
            {true, "lost by an update", false, V::Granted, true},
            {true, "lost by an update", true, V::Granted, true},
            {false, "lost by an update", false, V::KeyLost, false},
            {false, "lost by an update", true, V::KeyLost, false},
    };
    for (const Row &row : rows) {
        QTest::addRow("%s, key %s, network switch %s", row.loopback ? "loopback" : "network peer",
                      row.key, row.network ? "on" : "off")
                << row.loopback << QString::fromLatin1(row.key) << row.network << row.expected
                << row.mayTake;
    }
}

void TestNrpControlAccess::verdict()
{
    QFETCH(bool, loopback);
    QFETCH(QString, key);
    QFETCH(bool, network);
    QFETCH(NrpControlVerdict, expected);
    QFETCH(bool, mayTake);

    NrpControlInputs inputs;
    inputs.peerIsLoopback = loopback;
    inputs.networkControl = network;
    // What the device holds after an update that lost its key: no key, and
    // no proof a peer could give for it.
    inputs.keyConfigured = key == QLatin1String("proven") || key == QLatin1String("not proven");
    inputs.keyProven = key == QLatin1String("proven");
    inputs.keyLost = key == QLatin1String("lost by an update");
    QCOMPARE(nrpControlVerdict(inputs), expected);
    QCOMPARE(nrpMayTakeControl(inputs), mayTake);
}

void TestNrpControlAccess::loopbackAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("IPv4-mapped 127.0.0.1") << "::ffff:127.0.0.1" << true;
    QTest::newRow("10.0.0.1") << "10.0.0.1" << false;
    QTest::newRow("IPv4-mapped 10.0.0.1") << "::ffff:10.0.0.1" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("fe80::1") << "fe80::1" << false;
    QTest::newRow("none") << "" << false;
}

void TestNrpControlAccess::loopbackAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, loopback);
    QCOMPARE(nrpIsLoopback(QHostAddress(address)), loopback);
}

// The system information tells the three states apart, and says plainly when
// any host may take control.
void TestNrpControlAccess::stateTexts()
{
    const QString closed = nrpControlStateText(false, false);
    const QString open = nrpControlStateText(false, true);
    const QString keyed = nrpControlStateText(true, false);
    QVERIFY(closed != open && open != keyed && closed != keyed);
    QVERIFY(open.contains(QStringLiteral("any host")));
    QVERIFY(!closed.contains(QStringLiteral("any host")));
    QCOMPARE(nrpControlStateText(true, true), keyed);
    // A lost key is told apart, and never said to be open.
    const QString lost = nrpControlStateText(false, true, true);
    QVERIFY(lost != closed && lost != open && lost != keyed);
    QVERIFY(!lost.contains(QStringLiteral("any host")));
    QCOMPARE(nrpControlStateText(false, false, true), lost);
    QCOMPARE(nrpControlStateText(true, true, true), keyed);
}

QTEST_GUILESS_MAIN(TestNrpControlAccess)
#include "tst_nrpcontrolaccess.moc"
