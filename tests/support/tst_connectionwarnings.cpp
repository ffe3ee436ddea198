// The catcher the start-up tests fail on: it must see each kind of failed
// connection and nothing else, and hand every message on.

#include "ConnectionWarnings.h"

#include <QObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Known to the compiler, never registered with Qt's type system.
struct Unregistered
{
    int value = 0;
};

class Sender : public QObject
{
    Q_OBJECT

signals:
    // A queued delivery must store a copy of the argument, which needs its type known to Qt's type
    // system.
    void sent(Unregistered value);
    void plain(int value);
};

// A message handler is a plain function without captures, so what it records has to live at file
// scope.
QStringList s_handedOn;

void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_handedOn << message;
}

enum class Fault { NullReceiver, NullSender, UnknownSignature, UnknownMethod, NotQueueable, None };

} // namespace

// Lets the enum travel through the test table, in addColumn() and QFETCH.
Q_DECLARE_METATYPE(Fault)

class TstConnectionWarnings : public QObject
{
    Q_OBJECT

private slots:
    void catchesFailedConnections_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("caught");
        QTest::newRow("null receiver") << Fault::NullReceiver << true;
        QTest::newRow("null sender") << Fault::NullSender << true;
        QTest::newRow("unknown signature") << Fault::UnknownSignature << true;
        QTest::newRow("unknown method") << Fault::UnknownMethod << true;
        QTest::newRow("argument not queueable") << Fault::NotQueueable << true;
        QTest::newRow("sound connection") << Fault::None << false;
    }
    void catchesFailedConnections()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, caught);
        // Installed before the catcher exists, so that this is the handler the catcher finds in
        // place and must pass messages on to.
        const QtMessageHandler before = qInstallMessageHandler(&recordingHandler);
        s_handedOn.clear();
        ConnectionWarnings::clear();
        Sender sender;
        QObject receiver;
        // Both lambdas below set the receiver's name, so one entry in this spy means that the
        // queued call was delivered.
        QSignalSpy delivered(&receiver, &QObject::objectNameChanged);
        {
            // The inner scope ends the catcher before the earlier handler is put back, keeping the
            // two replacements nested.
            ConnectionWarnings catcher;
            switch (fault) {
            case Fault::NullReceiver:
                QObject::connect(&sender, &Sender::plain, static_cast<QObject *>(nullptr),
                                 &QObject::deleteLater);
                break;
            case Fault::NullSender:
                QObject::connect(static_cast<Sender *>(nullptr), &Sender::plain, &receiver,
                                 &QObject::deleteLater);
                break;
            case Fault::UnknownSignature:
                // The leading 2 and 1 are the codes that SIGNAL() and SLOT() put before a
                // signature. Connecting by text leaves the lookup to run time, where the unknown
                // signal fails.
                QObject::connect(&sender, "2noSuchSignal()", &receiver, "1deleteLater()");
                break;
            case Fault::UnknownMethod:
                QMetaObject::invokeMethod(&receiver, "noSuchMethod");
                break;
            case Fault::NotQueueable:
                QObject::connect(
                        &sender, &Sender::sent, &receiver,
                        [&receiver](Unregistered) { receiver.setObjectName(QStringLiteral("x")); },
                        Qt::QueuedConnection);
                // Making the connection is not enough here: the argument has to be queued, which
                // happens on emission.
                emit sender.sent(Unregistered());
                QCoreApplication::processEvents();
                break;
            case Fault::None:
                QObject::connect(
                        &sender, &Sender::plain, &receiver,
                        [&receiver](int) { receiver.setObjectName(QStringLiteral("x")); },
                        Qt::QueuedConnection);
                emit sender.plain(1);
                // Waits for the delivery itself, so the row proves a working connection and not
                // merely the absence of a warning.
                QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
                // Gives the catcher a warning it must leave out, and gives the recording handler a
                // message, without which the non-empty check below would fail for this row.
                qWarning("an unrelated warning");
                break;
            }
        }
        qInstallMessageHandler(before);
        // Read after the catcher is gone, so the list must outlive it. For "null receiver" a
        // non-empty list gives true against true; for "sound connection" an empty one gives false
        // against false.
        QCOMPARE(!ConnectionWarnings::caught().isEmpty(), caught);
        // Every message, caught or not, still reached the handler before.
        QVERIFY(!s_handedOn.isEmpty());
        for (const QString &message : ConnectionWarnings::caught())
            QVERIFY(s_handedOn.contains(message));
        // The list is shared between rows, so nothing is left behind for a later reader.
        ConnectionWarnings::clear();
    }
};

// A core application without a GUI is enough: the queued calls need only an event loop.
QTEST_GUILESS_MAIN(TstConnectionWarnings)

#include "tst_connectionwarnings.moc"
