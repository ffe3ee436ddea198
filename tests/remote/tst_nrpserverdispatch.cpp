// The command table as the server applies it, over a real loopback
// connection: a request of the wrong length is refused before its handler
// looks at anything, and a refusal still does what the refused command owes
// (an update announcement is forgotten).

#include "NrpCommandTable.h"
#include "NrpServerRig.h"

#include <QtTest>

namespace {

// Requests one byte off what the entry takes; none for the entries that take
// any request.
QList<QByteArray> misfits(const NrpCommandEntry &entry)
{
    switch (entry.shape) {
    case NrpRequestShape::Empty:
        return {QByteArray(1, '\x01')};
    case NrpRequestShape::Exactly:
        return {QByteArray(entry.size - 1, '\x01'), QByteArray(entry.size + 1, '\x01')};
    case NrpRequestShape::NotEmpty:
        return {QByteArray()};
    case NrpRequestShape::Any:
        break;
    }
    return {};
}

} // namespace

class TestNrpServerDispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
    }
    void wrongLengthRefusedFirst();
    void refusedAnnouncementIsForgotten_data();
    void refusedAnnouncementIsForgotten();
};

// Every command, also those that need a running test, answers SIZE_ERROR
// with an empty answer and leaves the device as it was: no action, no
// event besides the control's own, nothing pending in the status word.
void TestNrpServerDispatch::wrongLengthRefusedFirst()
{
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));

    std::size_t count = 0;
    const NrpCommandEntry *table = nrpCommandTable(&count);
    int sent = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const NrpCommandEntry &entry = table[i];
        for (const QByteArray &request : misfits(entry)) {
            const NrpAnswer answer = client.call(entry.group, entry.command, request);
            const QString what = QStringLiteral("%1 with %2 bytes: ack %3, %4 answer bytes")
                                         .arg(nrpCommandName(entry.group, entry.command))
                                         .arg(request.size())
                                         .arg(answer.ack)
                                         .arg(answer.payload.size());
            QVERIFY2(answer.ack == 2 && answer.payload.isEmpty(), qPrintable(what));
            QCOMPARE(answer.status, 0x8001);
            ++sent;
        }
    }
    QVERIFY(sent > 0);
    QCoreApplication::processEvents();
    QCOMPARE(rig.handler.actions, QStringList());
    QList<eAppEvent> others = rig.events;
    others.removeAll(eAppEvent::RemoteControlled);
    QCOMPARE(others, QList<eAppEvent>());
}

void TestNrpServerDispatch::refusedAnnouncementIsForgotten_data()
{
    QTest::addColumn<bool>("inControl");
    QTest::addColumn<QByteArray>("refusedRequest");
    QTest::addColumn<int>("refusedAck");

    QTest::newRow("wrong length") << true << hex("10 00 00 00 00 00 00 00 06 00 01") << 2;
    QTest::newRow("control given back") << false << hex("10 00 00 00 00 00 00 00 06 00 01 00") << 4;
}

// A client announces an update, then sends a second announcement that is
// refused: the first no longer holds, so no chunk is taken for it.
void TestNrpServerDispatch::refusedAnnouncementIsForgotten()
{
    QFETCH(bool, inControl);
    QFETCH(QByteArray, refusedRequest);
    QFETCH(int, refusedAck);

    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    const QByteArray announcement = hex("10 00 00 00 00 00 00 00 06 00 01 00");
    QCOMPARE(client.call(3, 8, announcement).ack, 0);

    if (!inControl) {
        QCOMPARE(client.call(1, 8).ack, 0);
        QVERIFY(client.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
    }
    QCOMPARE(client.call(3, 8, refusedRequest).ack, refusedAck);
    if (!inControl)
        QVERIFY(rig.takeControl(client));
    QCOMPARE(client.call(3, 9, hex("00 01 02")).ack, 4);
}

QTEST_GUILESS_MAIN(TestNrpServerDispatch)
#include "tst_nrpserverdispatch.moc"
