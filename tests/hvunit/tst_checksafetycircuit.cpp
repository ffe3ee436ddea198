#include "FakeGpioTree.h"
#include "GPIOManager.h"
#include "ISafetyCircuitModel.h"
#include "LogCapture.h"
#include "TCheckSafetyCircuit.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <memory>

namespace {

struct RecordingModel : ISafetyCircuitModel
{
    void setSafetyCircuitState(int elementBits) override { handedOn << elementBits; }
    void setSafetyCircuitDriverEnabled(bool enabled) override { driverReports << enabled; }
    void setSafetyCircuitReadError() override { ++readErrors; }
    void setSafetyCircuitDriverOutput(bool known, bool on) override
    {
        outputReports << (known ? (on ? 1 : 0) : -1);
    }
    QList<int> handedOn;
    QList<bool> driverReports;
    int readErrors = 0;
    QList<int> outputReports; // 1 on, 0 off, -1 unknown
};

} // namespace

class TestCheckSafetyCircuit : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_root = std::make_unique<TestDeviceRoot>();
        m_tree = std::make_unique<FakeGpioTree>(*m_root);
        QVERIFY(m_tree->isValid());
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            QVERIFY(m_tree->addLine(TCheckSafetyCircuit::inputPin(element)));
        QVERIFY(m_tree->addLine(TCheckSafetyCircuit::driverPin()));
        setChain(TCheckSafetyCircuit::ElementCount);
        m_gpio = std::make_unique<GPIOManager>();
        LogCapture::instance().clear();
    }
    void cleanup()
    {
        m_gpio.reset();
        m_tree.reset();
        m_root.reset();
    }

    void pinsAreConfigured()
    {
        // The manager leaves every line as it finds it until configured.
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            QVERIFY(m_tree->addLine(TCheckSafetyCircuit::inputPin(element)));
        QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/gpio110/direction"), "in"));
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        const QList<int> expected {49, 50, 46, 51, 53, 111, 54, 105, 52, 58};
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element) {
            QCOMPARE(TCheckSafetyCircuit::inputPin(element), expected.at(element));
            QCOMPARE(m_tree->direction(expected.at(element)), QByteArray("in"));
        }
        QCOMPARE(m_tree->direction(110), QByteArray("out"));
        QCOMPARE(m_tree->written(110), QByteArray()); // construction does not drive it
    }

    // Each sample is given as the position of the chain's first open element
    // (10: closed); every input after the open one reads high, which must not
    // count. Expected: the values handed to the data model, in order.
    void samplesAreFiltered_data()
    {
        QTest::addColumn<QList<int>>("firstOpen");
        QTest::addColumn<QList<int>>("handedOn");
        QTest::newRow("steady closed chain: from the third sample on")
                << QList<int> {10, 10, 10, 10, 10} << QList<int> {1023, 1023, 1023};
        QTest::newRow("first two differ: no early acceptance")
                << QList<int> {0, 10, 10, 10} << QList<int> {1023};
        QTest::newRow("input 0 open: nothing else is read")
                << QList<int> {0, 0, 0} << QList<int> {0};
        QTest::newRow("input 6 open") << QList<int> {6, 6, 6} << QList<int> {63};
        QTest::newRow("one odd sample is never handed on")
                << QList<int> {10, 10, 10, 9, 10, 10, 10} << QList<int> {1023, 1023};
        QTest::newRow("alternating samples are never handed on")
                << QList<int> {10, 9, 10, 9, 10, 9, 10, 9} << QList<int> {};
        QTest::newRow("steady change at its third sample")
                << QList<int> {10, 10, 10, 9, 9, 9, 9} << QList<int> {1023, 511, 511};
    }
    void samplesAreFiltered()
    {
        QFETCH(QList<int>, firstOpen);
        QFETCH(QList<int>, handedOn);
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        for (int open : firstOpen) {
            setChain(open);
            QVERIFY(reader.readState());
        }
        QCOMPARE(model.handedOn, handedOn);
        if (!handedOn.isEmpty())
            QCOMPARE(reader.acceptedBits(), handedOn.last());
    }

    void driverIsSwitchedOnceEachWay()
    {
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        QVERIFY(!reader.start());
        QCOMPARE(model.driverReports, QList<bool> {true});
        // Start switches the output off: it may still be on from an earlier
        // run, and its state must be known before a test starts.
        QCOMPARE(m_tree->written(110), QByteArray("0"));
        reader.disableDriver();
        QCOMPARE(m_tree->written(110), QByteArray("0"));
        reader.enableDriver();
        reader.enableDriver();
        QVERIFY(reader.isDriverEnabled());
        QCOMPARE(m_tree->written(110), QByteArray("01"));
        reader.disableDriver();
        reader.disableDriver();
        QVERIFY(!reader.isDriverEnabled());
        QCOMPARE(m_tree->written(110), QByteArray("010"));
        QCOMPARE(model.outputReports, (QList<int> {0, 1, 0}));
    }

    // The switch-on waits for the chain to settle and turns the event loop
    // meanwhile: a test that ends in that moment switches the output off,
    // and a second switch-on does not write it again.
    void switchOffDuringTheSettlingWaitHolds()
    {
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        QVERIFY(!reader.start());
        QTimer::singleShot(0, &reader, [&reader] {
            reader.enableDriver();
            reader.disableDriver();
        });
        reader.enableDriver();
        QVERIFY(!reader.isDriverEnabled());
        QCOMPARE(m_tree->written(110), QByteArray("010"));
    }

    void pollingHandsOnAChangeAndKeepsRunning()
    {
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        QVERIFY(!reader.start());
        QVERIFY(reader.isPolling());
        QCOMPARE(model.handedOn, QList<int> {1023}); // the third read of start
        setChain(6);
        QTRY_VERIFY(model.handedOn.contains(63));
        QCOMPARE(reader.acceptedBits(), 63);
    }

    // A failed read switches the driver off, hands nothing on and leaves the
    // filter as it was; the line appears once per outage.
    void readErrorSwitchesTheDriverOff()
    {
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        setChain(9);
        QVERIFY(reader.readState());
        QVERIFY(reader.readState());
        reader.enableDriver();
        QVERIFY(m_tree->breakLine(TCheckSafetyCircuit::inputPin(3)));
        QTest::ignoreMessage(QtWarningMsg, "gpio read error");
        QTest::ignoreMessage(QtWarningMsg, "gpio read error");
        reader.checkSafetyCircuit(); // three failing reads
        QVERIFY(!reader.isDriverEnabled());
        QCOMPARE(m_tree->written(110), QByteArray("10"));
        QVERIFY(model.handedOn.isEmpty());
        // The data model hears it once, and that the driver is off.
        QCOMPARE(model.readErrors, 1);
        QCOMPARE(model.outputReports.last(), 0);
        // While the reads fail the driver is not switched on again.
        reader.enableDriver();
        QVERIFY(!reader.isDriverEnabled());
        QCOMPARE(m_tree->written(110), QByteArray("10"));
        QCOMPARE(
                LogCapture::instance().entries().filter(QStringLiteral("readState")),
                QStringList {QStringLiteral(
                        "WARN|TCheckSafetyCircuit|readState|Error reading safety circuit state!")});

        setChain(9);
        QVERIFY(reader.readState()); // third equal sample, the outage in between
        QCOMPARE(model.handedOn, QList<int> {511});
        reader.enableDriver(); // the inputs read again
        QVERIFY(reader.isDriverEnabled());
        QVERIFY(m_tree->breakLine(TCheckSafetyCircuit::inputPin(0)));
        QTest::ignoreMessage(QtWarningMsg, "gpio read error");
        QVERIFY(!reader.readState());
        QCOMPARE(LogCapture::instance().count(QStringLiteral("Error reading safety circuit")), 2);
    }

    // A reader that cannot run reports the driver disabled, never polls and
    // never switches the chain on.
    void readerThatCannotRunStaysOff_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("no GPIO driver") << 0;
        QTest::newRow("no GPIO manager") << 1;
        QTest::newRow("read error at start") << 2;
    }
    void readerThatCannotRunStaysOff()
    {
        QFETCH(int, how);
        RecordingModel model;
        GPIOManager nullGpio(nullptr, QSharedPointer<GPIOAccess>());
        GPIOManager *gpio = how == 0 ? &nullGpio : how == 1 ? nullptr : m_gpio.get();
        if (how == 2) {
            QVERIFY(m_tree->breakLine(TCheckSafetyCircuit::inputPin(0)));
            QTest::ignoreMessage(QtWarningMsg, "gpio read error");
        }
        TCheckSafetyCircuit reader(gpio, &model);
        QVERIFY(reader.start());
        QCOMPARE(model.driverReports, QList<bool> {false});
        QVERIFY(!reader.isPolling());
        reader.enableDriver();
        QVERIFY(!reader.isDriverEnabled());
        QCOMPARE(m_tree->written(110), QByteArray());
        QVERIFY(model.handedOn.isEmpty());
        if (how != 1)
            QVERIFY(LogCapture::instance().contains(
                    QStringLiteral("Error reading safety circuit state!")));
    }

private:
    void setChain(int firstOpen)
    {
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            QVERIFY(m_tree->setInput(TCheckSafetyCircuit::inputPin(element), element != firstOpen));
    }

    std::unique_ptr<TestDeviceRoot> m_root;
    std::unique_ptr<FakeGpioTree> m_tree;
    std::unique_ptr<GPIOManager> m_gpio;
};

QTEST_GUILESS_MAIN(TestCheckSafetyCircuit)
#include "tst_checksafetycircuit.moc"
