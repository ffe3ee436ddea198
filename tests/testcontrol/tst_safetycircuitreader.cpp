#include "DataModelFixture.h"
#include "FakeGpioTree.h"
#include "GPIOManager.h"
#include "TCheckSafetyCircuit.h"
#include "TestDeviceRoot.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace TestControl;

// The reader's lines in a GPIO tree: every element's input and the driver.
class ChainLines
{
public:
    explicit ChainLines(TestDeviceRoot &root)
        : m_tree(root)
    {
        m_valid = m_tree.isValid() && m_tree.addLine(TCheckSafetyCircuit::driverPin());
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            m_valid = m_valid && m_tree.addLine(TCheckSafetyCircuit::inputPin(element));
    }
    bool isValid() const { return m_valid; }
    // Elements before firstOpen closed, the rest open (ElementCount or more:
    // all closed).
    bool set(int firstOpen)
    {
        bool ok = true;
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            ok = m_tree.setInput(TCheckSafetyCircuit::inputPin(element), element != firstOpen) &&
                 ok;
        return ok;
    }

private:
    FakeGpioTree m_tree;
    bool m_valid = false;
};

// The safety-circuit reader on a sysfs GPIO tree, handing its samples to the
// real data model: what reaches the state machine as events.
class TestSafetyCircuitReader : public QObject
{
    Q_OBJECT

private slots:
    void closingElementsRaiseTheirEvents()
    {
        TestDeviceRoot root;
        ChainLines lines(root);
        QVERIFY(lines.isValid());
        const auto setChain = [&lines](int firstOpen) { QVERIFY(lines.set(firstOpen)); };
        setChain(6);
        GPIOManager gpio;
        DataModelFixture f;
        TCheckSafetyCircuit reader(&gpio, &f.dm());
        QSignalSpy sent(f.model.get(), &DataModell::sendAppEvent);

        reader.checkSafetyCircuit();
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 63);
        // The clearance closes for one sample only: no event.
        setChain(7);
        QVERIFY(reader.readState());
        setChain(6);
        reader.checkSafetyCircuit();
        QCOMPARE(sent.count(), 0);

        const QList<QPair<int, QList<eAppEvent>>> steps {
                {7, {eAppEvent::GotHVFree}},
                {8, {}},
                {9, {eAppEvent::ExtEmergOffClosed}},
                {10, {eAppEvent::HVOn}},
        };
        for (const auto &step : steps) {
            sent.clear();
            setChain(step.first);
            reader.checkSafetyCircuit();
            QList<eAppEvent> got;
            for (const QList<QVariant> &args : sent)
                got << args.at(0).value<eAppEvent>();
            QCOMPARE(got, step.second);
        }
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 1023);

        // The running poll brings an opened and closed clearance back as an
        // event of its own.
        QVERIFY(!reader.start());
        sent.clear();
        setChain(6);
        QTRY_COMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 63);
        setChain(10);
        QTRY_VERIFY(sent.count() >= 3);
        QList<eAppEvent> got;
        for (const QList<QVariant> &args : sent)
            got << args.at(0).value<eAppEvent>();
        QCOMPARE(got.mid(0, 3), (QList<eAppEvent> {eAppEvent::GotHVFree,
                                                   eAppEvent::ExtEmergOffClosed, eAppEvent::HVOn}));
    }

    // A chattering emergency-off while the operator's HV-on is pressed: the
    // closed samples among the open ones never close an element in the data
    // model's picture (no HVOn, no start), a sample that may be odd leaves the
    // picture but refuses a start, and the chain that gives no settled sample
    // counts as open. Once it settles closed its elements close as usual.
    void chatteringChainCountsAsOpen()
    {
        TestDeviceRoot root;
        ChainLines lines(root);
        QVERIFY(lines.isValid());
        const auto setChain = [&lines](int firstOpen) { QVERIFY(lines.set(firstOpen)); };
        setChain(9);
        GPIOManager gpio;
        DataModelFixture f;
        f.ensureMode();
        TCheckSafetyCircuit reader(&gpio, &f.dm());
        reader.checkSafetyCircuit();
        SafetyCircuitState *chain = f.dm().safetyCircuitHolder();
        QCOMPARE(chain->getSafetyCircuitState(), 511);
        QCOMPARE(f.dm().testStartRefusal(), StartRefusal::None);
        QSignalSpy sent(f.model.get(), &DataModell::sendAppEvent);
        QSignalSpy changed(f.model.get(), &DataModell::safetyCircuitChanged);

        // A single odd open sample every fourth one is no chatter: the
        // supervision never hears of it (a running test goes on).
        for (int firstOpen : {1, 9, 9, 9, 1, 9, 9, 9, 1, 9, 9, 9}) {
            setChain(firstOpen);
            QVERIFY(reader.readState());
            QCOMPARE(chain->getSafetyCircuitState(), 511);
        }
        QCOMPARE(changed.count(), 0);

        // Open, closed, open: what one odd sample and a change explain.
        for (int firstOpen : {1, 10, 1}) {
            setChain(firstOpen);
            QVERIFY(reader.readState());
            QCOMPARE(chain->getSafetyCircuitState(), 511);
            QCOMPARE(f.dm().testStartRefusal(), StartRefusal::ChainUnsettled);
        }
        QCOMPARE(changed.count(), 0);
        // Closed again: the fourth sample without a settled one.
        setChain(10);
        QVERIFY(reader.readState());
        QCOMPARE(chain->getSafetyCircuitState(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.dm().testStartRefusal(), StartRefusal::ChainOpen);
        for (int firstOpen : {1, 10, 1, 10, 1, 1, 10}) {
            setChain(firstOpen);
            QVERIFY(reader.readState());
            QCOMPARE(chain->getSafetyCircuitState(), 1);
        }
        QCOMPARE(sent.count(), 0);

        setChain(10);
        QVERIFY(reader.readState());
        QVERIFY(reader.readState());
        QCOMPARE(chain->getSafetyCircuitState(), 1023);
        QCOMPARE(f.dm().testStartRefusal(), StartRefusal::None);
        QList<eAppEvent> got;
        for (const QList<QVariant> &args : sent)
            got << args.at(0).value<eAppEvent>();
        QCOMPARE(got, (QList<eAppEvent> {eAppEvent::GotHVFree, eAppEvent::ExtEmergOffClosed,
                                         eAppEvent::HVOn}));
    }

    // Unknown is open: a failed read makes the data model's chain open, says
    // that the reader does not read, keeps the driver off and refuses a
    // start, until the inputs read again.
    void readErrorOpensTheChainInTheDataModel()
    {
        TestDeviceRoot root;
        FakeGpioTree tree(root);
        QVERIFY(tree.isValid());
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element) {
            QVERIFY(tree.addLine(TCheckSafetyCircuit::inputPin(element)));
            QVERIFY(tree.setInput(TCheckSafetyCircuit::inputPin(element), true));
        }
        QVERIFY(tree.addLine(TCheckSafetyCircuit::driverPin()));
        GPIOManager gpio;
        DataModelFixture f;
        f.ensureMode();
        TCheckSafetyCircuit reader(&gpio, &f.dm());
        QVERIFY(!reader.start());
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 1023);
        QCOMPARE(f.dm().testStartRefusal(), StartRefusal::None);
        reader.enableDriver();
        QVERIFY(reader.isDriverEnabled());

        QSignalSpy changed(f.model.get(), &DataModell::safetyCircuitChanged);
        QVERIFY(tree.breakLine(TCheckSafetyCircuit::inputPin(2)));
        QTRY_COMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0);
        QVERIFY(changed.count() >= 1);
        QVERIFY(!reader.isDriverEnabled());
        QCOMPARE(tree.written(110).right(1), QByteArray("0"));
        QCOMPARE(f.dm().testStartRefusal(), StartRefusal::ReadFailed);
        QVERIFY(!f.dm().safetyCircuitHolder()->isSafetyCircuitReadOk());
        reader.enableDriver(); // an application state change
        QVERIFY(!reader.isDriverEnabled());
        f.toIdle();
        QSignalSpy refused(f.model.get(), &DataModell::testStartRefused);
        f.send({eAppEvent::StartTest});
        QCOMPARE(f.dm().getAppState(), eAppState::Idle);
        QCOMPARE(refused.count(), 1);

        // The line reads again, with the clearance open: until that settles
        // the chain is still unknown, which is open, and not the picture from
        // before the outage.
        QVERIFY(tree.setInput(TCheckSafetyCircuit::inputPin(2), true));
        QVERIFY(tree.setInput(TCheckSafetyCircuit::inputPin(6), false));
        QVERIFY(reader.readState());
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0);
        QTRY_COMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 63);
        QVERIFY(tree.setInput(TCheckSafetyCircuit::inputPin(6), true));
        QTRY_COMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 1023);
        QCOMPARE(f.dm().testStartRefusal(), StartRefusal::None);
        reader.enableDriver();
        QVERIFY(reader.isDriverEnabled());
    }
};

QTEST_GUILESS_MAIN(TestSafetyCircuitReader)
#include "tst_safetycircuitreader.moc"
