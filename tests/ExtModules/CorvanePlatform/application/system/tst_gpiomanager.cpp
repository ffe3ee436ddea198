/*
 * Checks GPIOManager against a fake file tree and a fake ioctl, so no real GPIO line is touched.
 * Creating a manager selects a back end from the entries present in m_root: the sysfs export file
 * wins, then /dev/gpio, and with neither a null driver refuses every call. Each test therefore
 * prepares its tree, and the fake ioctl where one is used, before it constructs the manager. Sysfs
 * results are read back from the line files or from recorders on export and unexport; device
 * results come from the recorded ioctl calls. The announcements and failures collected in m_log
 * are compared too.
 */
#include "BoardTestSupport.h"
#include "GPIOManager.h"
#include "GPIOdev.h"

#include <QtTest>

#include <memory>

// Qt Test runs each private slot as a test and calls a slot once per row of the slot with the same
// name plus _data. The two helpers are not slots, so they are not run as tests.
class TestGPIOManager : public BoardTestCase
{
    Q_OBJECT

private slots:
    void backEndFollowsWhatTheKernelOffers_data();
    void backEndFollowsWhatTheKernelOffers();

    void sysfsExportsOnceAndRewritesTheDirection();
    void sysfsDrivesAndReadsTheValueFile();
    void sysfsRefusesLinesNeverConfigured();
    void sysfsInputLineCannotBeDriven();
    void sysfsMissingValueFileFailsTheLine();
    void sysfsUnexportsInConfigurationOrder();

    void deviceRequests_data();
    void deviceRequests();
    void deviceReadReturnsTheDriverValue();
    void deviceRejectsUnknownDirection();
    void deviceFailuresAreLogged();
    void unopenableDeviceStaysInUse();

private:
    void makeSysfsLine(int pin) const;
    QByteArray lineFile(int pin, const char *attribute) const;
};

// The kernel creates a line's directory on export; the stand-in has it ready.
void TestGPIOManager::makeSysfsLine(int pin) const
{
    const QString dir = QStringLiteral("/sys/class/gpio/gpio%1/").arg(pin);
    QVERIFY(m_root->writeFile(dir + QStringLiteral("direction"), "in"));
    // The value file starts empty, so whatever a test later finds in it was written by the manager
    // or by the test itself.
    QVERIFY(m_root->writeFile(dir + QStringLiteral("value"), QByteArray()));
}

// Returns the raw bytes without trimming, so a stray line end in what the manager wrote would fail
// the comparison.
QByteArray TestGPIOManager::lineFile(int pin, const char *attribute) const
{
    return m_root->readFile(
            QStringLiteral("/sys/class/gpio/gpio%1/%2").arg(pin).arg(QLatin1String(attribute)));
}

void TestGPIOManager::backEndFollowsWhatTheKernelOffers_data()
{
    // The rows cover all four combinations of the two entries. The "both" row fixes the
    // precedence: with export and /dev/gpio present, sysfs is announced.
    QTest::addColumn<bool>("sysfs");
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("announced");
    QTest::newRow("nothing") << false << false
                             << QStringLiteral("ERR|GPIONull|GPIONull|No GPIO Driver found!");
    QTest::newRow("device only") << false << true
                                 << QStringLiteral("METHOD|GPIOdev|GPIOdev|Using dev GPIO");
    QTest::newRow("both") << true << true
                          << QStringLiteral("METHOD|GPIOsys|GPIOsys|Using sysfs GPIO");
    QTest::newRow("sysfs only") << true << false
                                << QStringLiteral("METHOD|GPIOsys|GPIOsys|Using sysfs GPIO");
}

void TestGPIOManager::backEndFollowsWhatTheKernelOffers()
{
    QFETCH(bool, sysfs);
    QFETCH(bool, device);
    QFETCH(QString, announced);

    if (sysfs)
        QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/export"), QByteArray()));
    if (device)
        QVERIFY(m_root->writeFile(QStringLiteral("/dev/gpio"), QByteArray()));
    // Installed before the manager exists, so that a request made during construction would be
    // recorded as well.
    m_ioctl = std::make_unique<FakeIoctl>();

    {
        // The inner scope destroys the manager before the ioctl calls are counted, so its
        // destructor is covered by that check too.
        GPIOManager gpio;
        // Comparing the whole list also proves that construction logs exactly one line.
        QCOMPARE(m_log.entries(), QStringList {announced});
        if (!sysfs && !device) {
            QCOMPARE(gpio.get_pin(97), -1);
            QVERIFY(!gpio.set_pin(97, true));
            QVERIFY(!gpio.cfg_io_pin(97, IOTYPE_OUTPUT));
            QCOMPARE(m_log.entries().size(), 1); // no further line per call
        }
    }
    if (sysfs)
        QCOMPARE(m_ioctl->calls().size(), 0); // the device is never used
}

void TestGPIOManager::sysfsExportsOnceAndRewritesTheDirection()
{
    makeSysfsLine(97);
    FifoRecorder exported(m_root->path(QStringLiteral("/sys/class/gpio/export")));
    QVERIFY(exported.isValid());
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/unexport"), QByteArray()));
    {
        GPIOManager gpio;
        QVERIFY(gpio.cfg_io_pin(97, IOTYPE_OUTPUT));
        QCOMPARE(lineFile(97, "direction"), QByteArray("out"));
        QVERIFY(gpio.cfg_io_pin(97, IOTYPE_INPUT));
        QCOMPARE(lineFile(97, "direction"), QByteArray("in"));
        // An unknown direction configures an output.
        QVERIFY(gpio.cfg_io_pin(97, static_cast<eIOType>(2)));
        QCOMPARE(lineFile(97, "direction"), QByteArray("out"));
    }
    // Three configurations of the same line leave a single "97": the later ones rewrite the
    // direction but do not export again.
    QCOMPARE(exported.finish(), QByteArray("97"));
}

void TestGPIOManager::sysfsDrivesAndReadsTheValueFile()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/export"), QByteArray()));
    makeSysfsLine(54);
    GPIOManager gpio;
    QVERIFY(gpio.cfg_io_pin(54, IOTYPE_OUTPUT));

    QVERIFY(gpio.set_pin(54, true));
    QCOMPARE(lineFile(54, "value"), QByteArray("1"));
    // The read leaves the file position after the first character, which is why the next write
    // lands behind the "1" and gives "10".
    QCOMPARE(gpio.get_pin(54), 1);
    // One character per write, no seek before it, no line end.
    QVERIFY(gpio.set_pin(54, false));
    QCOMPARE(lineFile(54, "value"), QByteArray("10"));

    // A read seeks back and takes the first character as the level.
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/gpio54/value"), "0\n"));
    QCOMPARE(gpio.get_pin(54), 0);
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/gpio54/value"), "1\n"));
    QCOMPARE(gpio.get_pin(54), 1);
    // A character that is neither 0 nor 1 reads as low, not as an error; only a read that yields
    // nothing gives -1.
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/gpio54/value"), "x"));
    QCOMPARE(gpio.get_pin(54), 0);

    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/gpio54/value"), QByteArray()));
    // ignoreMessage() must come before the call that warns. It also acts as a check, because Qt
    // Test fails the test if the announced message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "gpio read error");
    QCOMPARE(gpio.get_pin(54), -1);
}

void TestGPIOManager::sysfsRefusesLinesNeverConfigured()
{
    makeSysfsLine(53);
    FifoRecorder exported(m_root->path(QStringLiteral("/sys/class/gpio/export")));
    {
        GPIOManager gpio;
        // A line that was never configured has no entry, and the lookup fails before any file is
        // involved. This warning differs from the one for a line whose value file could not be
        // opened.
        QTest::ignoreMessage(QtWarningMsg, "gpio idx not found");
        QCOMPARE(gpio.get_pin(53), -1);
        QTest::ignoreMessage(QtWarningMsg, "gpio idx not found");
        QVERIFY(!gpio.set_pin(53, true));
    }
    QCOMPARE(exported.finish(), QByteArray()); // reading or driving exports nothing
    QCOMPARE(lineFile(53, "value"), QByteArray());
}

void TestGPIOManager::sysfsInputLineCannotBeDriven()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/export"), QByteArray()));
    makeSysfsLine(49);
    GPIOManager gpio;
    QVERIFY(gpio.cfg_io_pin(49, IOTYPE_INPUT));
    // Configuring an input succeeds, and the refusal comes only when the line is driven. The value
    // file stays empty, yet the same line can still be read below.
    QTest::ignoreMessage(QtWarningMsg, "gpio write error");
    QVERIFY(!gpio.set_pin(49, true));
    QCOMPARE(lineFile(49, "value"), QByteArray());
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/gpio49/value"), "1"));
    QCOMPARE(gpio.get_pin(49), 1);
}

void TestGPIOManager::sysfsMissingValueFileFailsTheLine()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/class/gpio/export"), QByteArray()));
    GPIOManager gpio;
    QVERIFY(!gpio.cfg_io_pin(110, IOTYPE_OUTPUT)); // no gpio110 directory
    QTest::ignoreMessage(QtWarningMsg, "gpio value_fd < 0");
    QCOMPARE(gpio.get_pin(110), -1);
    QTest::ignoreMessage(QtWarningMsg, "gpio write error");
    QVERIFY(!gpio.set_pin(110, true));
    QVERIFY(!m_root->exists(QStringLiteral("/sys/class/gpio/gpio110/value"))); // nothing created

    // Configured again once the line is there.
    makeSysfsLine(110);
    // The earlier failure is not final. Configuring the same pin again picks up the value file
    // that now exists.
    QVERIFY(gpio.cfg_io_pin(110, IOTYPE_OUTPUT));
    QVERIFY(gpio.set_pin(110, true));
}

void TestGPIOManager::sysfsUnexportsInConfigurationOrder()
{
    for (int pin : {97, 54, 53})
        makeSysfsLine(pin);
    FifoRecorder exported(m_root->path(QStringLiteral("/sys/class/gpio/export")));
    FifoRecorder unexported(m_root->path(QStringLiteral("/sys/class/gpio/unexport")));
    QVERIFY(exported.isValid() && unexported.isValid());

    auto *gpio = new GPIOManager;
    QVERIFY(gpio->cfg_io_pin(97, IOTYPE_OUTPUT));
    QVERIFY(gpio->cfg_io_pin(54, IOTYPE_OUTPUT));
    QVERIFY(gpio->cfg_io_pin(97, IOTYPE_OUTPUT));
    QVERIFY(gpio->cfg_io_pin(53, IOTYPE_INPUT));
    QCOMPARE(exported.finish(), QByteArray("975453"));

    // Unexporting happens in the destructor, so the manager lives on the heap and is deleted
    // before the recorder is finished. The order is that of first configuration: 97, 54, 53.
    delete gpio;
    QCOMPARE(unexported.finish(), QByteArray("975453"));
}

void TestGPIOManager::deviceRequests_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<unsigned long>("request");
    QTest::newRow("make input") << QStringLiteral("input") << 3UL;
    QTest::newRow("make output") << QStringLiteral("output") << 4UL;
    // Driving has one request number per level, 0 for high and 1 for low. The level is thus
    // carried by the request, and the value in the record stays 0 even when driving high.
    QTest::newRow("drive high") << QStringLiteral("high") << 0UL;
    QTest::newRow("drive low") << QStringLiteral("low") << 1UL;
    QTest::newRow("read") << QStringLiteral("read") << 2UL;
}

void TestGPIOManager::deviceRequests()
{
    QFETCH(QString, operation);
    QFETCH(unsigned long, request);

    QVERIFY(m_root->writeFile(QStringLiteral("/dev/gpio"), QByteArray()));
    m_ioctl = std::make_unique<FakeIoctl>();
    GPIOManager gpio;
    if (operation == QLatin1String("input"))
        QVERIFY(gpio.cfg_io_pin(111, IOTYPE_INPUT));
    else if (operation == QLatin1String("output"))
        QVERIFY(gpio.cfg_io_pin(111, IOTYPE_OUTPUT));
    else if (operation == QLatin1String("high"))
        QVERIFY(gpio.set_pin(111, true));
    else if (operation == QLatin1String("low"))
        QVERIFY(gpio.set_pin(111, false));
    else
        QCOMPARE(gpio.get_pin(111), 0);

    const QList<IoctlCall> calls = m_ioctl->calls();
    // One operation makes exactly one request; in particular, driving or reading does not
    // configure the direction first.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().request, request);
    QVERIFY(calls.first().fd >= 0);
    // The 8-byte record, little-endian: pin 111, value 0.
    QCOMPARE(calls.first().argument, QByteArray::fromHex("6f00000000000000"));
}

void TestGPIOManager::deviceReadReturnsTheDriverValue()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/dev/gpio"), QByteArray()));
    m_ioctl = std::make_unique<FakeIoctl>();
    int level = 1;
    // Captures level by reference, so changing the variable later changes what the fake driver
    // answers without installing a new function.
    m_ioctl->setAnswer([&level](int, unsigned long request, void *argument) {
        if (request == GPIOdev::RequestRead)
            static_cast<GPIOdev::Record *>(argument)->value = level;
        return 0;
    });
    GPIOManager gpio;
    QCOMPARE(gpio.get_pin(58), 1);
    level = 5; // passed on as the driver left it
    QCOMPARE(gpio.get_pin(58), 5);
}

void TestGPIOManager::deviceRejectsUnknownDirection()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/dev/gpio"), QByteArray()));
    m_ioctl = std::make_unique<FakeIoctl>();
    GPIOManager gpio;
    // Drops the "Using dev GPIO" line from construction, so that only the warning remains to
    // compare.
    m_log.clear();
    // The same value 2 that the sysfs back end takes as an output is refused here, before any
    // request is sent.
    QVERIFY(!gpio.cfg_io_pin(105, static_cast<eIOType>(2)));
    QCOMPARE(m_ioctl->calls().size(), 0);
    QCOMPARE(m_log.entries(),
             QStringList {QStringLiteral("WARN|GPIOdev|cfg_io_pin|Unknown eIOType 2")});
}

void TestGPIOManager::deviceFailuresAreLogged()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/dev/gpio"), QByteArray()));
    m_ioctl = std::make_unique<FakeIoctl>();
    m_ioctl->setAnswer([](int, unsigned long, void *) { return -1; });
    GPIOManager gpio;
    m_log.clear();
    QCOMPARE(gpio.get_pin(46), -1);
    QVERIFY(!gpio.set_pin(46, true));
    QVERIFY(!gpio.cfg_io_pin(46, IOTYPE_INPUT));
    // The lines appear in call order and name the method that failed. The same -1 is returned as
    // it is by get_pin() and turned into false by the other two.
    QCOMPARE(m_log.entries(),
             (QStringList {QStringLiteral("DBG|GPIOdev|get_pin|ioctl() returns -1"),
                           QStringLiteral("DBG|GPIOdev|set_pin|ioctl() returns -1"),
                           QStringLiteral("DBG|GPIOdev|cfg_io_pin|ioctl() returns -1")}));
}

void TestGPIOManager::unopenableDeviceStaysInUse()
{
    // A directory where the driver's node should be cannot be opened.
    QVERIFY(m_root->mkdir(QStringLiteral("/dev/gpio")));
    GPIOManager gpio; // the kernel answers: no handle, every request fails
    QCOMPARE(m_log.entries(),
             QStringList {QStringLiteral("FATAL|GPIOdev|GPIOdev|Unable to open GPIO device!")});
    QCOMPARE(gpio.get_pin(52), -1);
    QVERIFY(!gpio.set_pin(52, false));
    // One line for the read and one for the write. The null driver's message must be absent, since
    // a device that exists but cannot be opened does not cause a fallback.
    QCOMPARE(m_log.matching(QStringLiteral("ioctl() returns -1")).size(), 2);
    QCOMPARE(m_log.matching(QStringLiteral("No GPIO Driver")).size(), 0);
}

// Runs without a GUI application. The moc file has to be included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGPIOManager)
#include "tst_gpiomanager.moc"
