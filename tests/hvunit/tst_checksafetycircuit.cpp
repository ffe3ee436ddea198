#include "FakeGpioTree.h"
#include "GPIOManager.h"
#include "ISafetyCircuitModel.h"
#include "LogCapture.h"
#include "TCheckSafetyCircuit.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <atomic>
#include <memory>

namespace {

struct RecordingModel : ISafetyCircuitModel
{
    void setSafetyCircuitState(int elementBits) override
    {
        handedOn << elementBits;
        pictures << QString::number(elementBits);
    }
    void setSafetyCircuitUnsettled(int elementBits) override
    {
        pictures << QStringLiteral("~%1").arg(elementBits);
    }
    void setSafetyCircuitDriverEnabled(bool enabled) override { driverReports << enabled; }
    void setSafetyCircuitReadError() override { ++readErrors; }
    void setSafetyCircuitDriverOutput(bool known, bool on) override
    {
        outputReports << (known ? (on ? 1 : 0) : -1);
    }
    QList<int> handedOn; // the settled samples
    // The picture after every sample: "1023" settled, "~1023" not settled.
    QStringList pictures;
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

    // The stop guard reads the chain from a thread of its own while the
    // reader reads it from the GUI thread: neither read disturbs the other.
    void readChainFromTwoThreads()
    {
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model); // configures the lines
        GPIOManager *gpio = m_gpio.get();
        std::atomic<int> wrong {0};
        auto readMany = [gpio, &wrong] {
            for (int i = 0; i < 3000; ++i) {
                if (TCheckSafetyCircuit::readChain(gpio) != 1023)
                    ++wrong;
            }
        };
        QThread *other = QThread::create(readMany);
        other->start();
        readMany();
        QVERIFY(other->wait(60000));
        delete other;
        QCOMPARE(wrong.load(), 0);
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
    // count. Expected: the picture the data model holds after each sample
    // ("~" where the sample did not settle the chain), and how long after the
    // first sample that left the closed chain its picture lost the emergency
    // off (element 1), in the reader's 50 ms periods (-1: never).
    void samplesAreFiltered_data()
    {
        QTest::addColumn<QList<int>>("firstOpen");
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<int>("openAfterMs");
        const QList<int> settle {10, 10, 10};
        const QString settled = QStringLiteral("~0 ~0 1023 ");
        QTest::newRow("steady closed chain: from the third sample on")
                << QList<int> {10, 10, 10, 10, 10} << QStringLiteral("~0 ~0 1023 1023 1023") << -1;
        QTest::newRow("input 0 open: nothing else is read")
                << QList<int> {0, 0, 0} << QStringLiteral("~0 ~0 0") << -1;
        QTest::newRow("input 6 open") << QList<int> {6, 6, 6} << QStringLiteral("~0 ~0 63") << -1;
        QTest::newRow("steady opening: at its third sample")
                << settle + QList<int> {1, 1, 1, 1} << settled + "~1023 ~1023 1 1" << 100;
        QTest::newRow("one odd open sample is filtered")
                << settle + QList<int> {1, 10, 10, 10} << settled + "~1023 ~1023 ~1023 1023" << -1;
        QTest::newRow("one odd open sample every fourth poll (200 ms)")
                << settle + QList<int> {1, 10, 10, 10, 1, 10, 10, 10, 1, 10, 10, 10}
                << settled + "~1023 ~1023 ~1023 1023 ~1023 ~1023 ~1023 1023 ~1023 ~1023 ~1023 1023"
                << -1;
        // Chatter: the chain never settles, and counts as open at the fourth
        // sample that did not settle it, 150 ms after its first open one.
        QTest::newRow("chatter 50 ms open, 50 ms closed")
                << settle + QList<int> {1, 10, 1, 10, 1, 10}
                << settled + "~1023 ~1023 ~1023 ~1 ~1 ~1" << 150;
        QTest::newRow("chatter 100 ms open, 50 ms closed")
                << settle + QList<int> {1, 1, 10, 1, 1, 10}
                << settled + "~1023 ~1023 ~1023 ~1 ~1 ~1" << 150;
        QTest::newRow("chatter 50 ms open, 100 ms closed")
                << settle + QList<int> {1, 10, 10, 1, 10, 10}
                << settled + "~1023 ~1023 ~1023 ~1 ~1 ~1" << 150;
        QTest::newRow("chatter 100 ms open, 100 ms closed")
                << settle + QList<int> {1, 1, 10, 10, 1, 1, 10, 10}
                << settled + "~1023 ~1023 ~1023 ~1 ~1 ~1 ~1 ~1" << 150;
        // What the chattering elements leave closed, from the last settled
        // picture down: the elements before the worst of them.
        QTest::newRow("two elements chatter")
                << settle + QList<int> {9, 10, 6, 10} << settled + "~1023 ~1023 ~1023 ~63" << -1;
        QTest::newRow("HV-on key bounces: it never closes")
                << QList<int> {9, 9, 9, 10, 9, 10, 9, 10}
                << QStringLiteral("~0 ~0 511 ~511 ~511 ~511 ~511 ~511") << -1;
        QTest::newRow("chatter from the first sample")
                << QList<int> {1, 10, 1, 10} << QStringLiteral("~0 ~0 ~0 ~0") << -1;
        QTest::newRow("chatter ends: settles at the third equal sample")
                << settle + QList<int> {1, 10, 1, 10, 10, 10}
                << settled + "~1023 ~1023 ~1023 ~1 ~1 1023" << 150;
    }
    void samplesAreFiltered()
    {
        QFETCH(QList<int>, firstOpen);
        QFETCH(QString, pictures);
        QFETCH(int, openAfterMs);
        RecordingModel model;
        TCheckSafetyCircuit reader(m_gpio.get(), &model);
        QList<int> sampled;
        connect(&reader, &TCheckSafetyCircuit::sampleRead, &reader,
                [&sampled](int bits) { sampled << bits; });
        for (int open : firstOpen) {
            setChain(open);
            QVERIFY(reader.readState());
        }
        QCOMPARE(model.pictures.join(QLatin1Char(' ')), pictures);
        if (!model.handedOn.isEmpty())
            QCOMPARE(reader.acceptedBits(), model.handedOn.last());
        // Every sample is announced as read, settled or not.
        QCOMPARE(sampled.size(), firstOpen.size());
        QCOMPARE(sampled.last(), firstOpen.last() == 10 ? 1023 : (1 << firstOpen.last()) - 1);

        int leftClosed = -1;
        int openAt = -1;
        for (int i = 0; i < firstOpen.size() && openAt < 0; ++i) {
            if (leftClosed < 0 && i > 0 && firstOpen.at(i) != 10 && model.handedOn.contains(1023))
                leftClosed = i;
            const QString picture = model.pictures.at(i);
            if (leftClosed >= 0 &&
                !(picture.mid(picture.startsWith(QLatin1Char('~')) ? 1 : 0).toInt() & 2))
                openAt = i;
        }
        QCOMPARE(openAt < 0 ? -1 : (openAt - leftClosed) * TCheckSafetyCircuit::PollIntervalMs,
                 openAfterMs);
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
