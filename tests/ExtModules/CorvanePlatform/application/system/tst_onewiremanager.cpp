/*
 * Checks OneWireManager against a fake sysfs tree with the directories of a bus master and its
 * slaves. The constructor switches the search on, updateDeviceList() reads the slave count and
 * then the slave list, and getDeviceList() hands out the result. The tests write those files,
 * trigger an update themselves and compare the list and the log lines. Further tests read and
 * write a slave's rw file, whose directory name is rebuilt from the device record, and the last
 * one reads the list from several threads while it is rebuilt.
 */
#include "BoardTestSupport.h"
#include "OneWireManager.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
// Matches the bus number 2 passed to the constructor in most tests. The trailing slash lets the
// tests append a file name directly.
const QString kMaster = QStringLiteral("/sys/bus/w1/devices/w1_bus_master2/");

// Builds a record by hand, so that the name and rw tests do not depend on the list parser.
stOneWireDevice slave(quint8 family, const QString &serial)
{
    stOneWireDevice device;
    device.family = family;
    device.serial = serial;
    return device;
}
} // namespace

class TestOneWireManager : public BoardTestCase
{
    Q_OBJECT

private slots:
    void init();

    void slaveNamesRebuildFromTheRecord_data();
    void slaveNamesRebuildFromTheRecord();
    void constructionSwitchesTheSearchOn();
    void searchSwitch();
    void missingBusMasterIsReported();
    void slaveListFromSysfs_data();
    void slaveListFromSysfs();
    void unreadableListFilesEmptyTheList_data();
    void unreadableListFilesEmptyTheList();
    void readDataAppends();
    void writeData();
    void listCopiesAreSafeWhileTheListIsRebuilt();

private:
    void update(OneWireManager &bus)
    {
        // Calls the method by name through the meta-object system, so it must stay a slot or an
        // invokable method. The manager lives in the calling thread, which makes this a direct
        // call: the list is rebuilt when it returns.
        QVERIFY(QMetaObject::invokeMethod(&bus, "updateDeviceList"));
    }
};

void TestOneWireManager::init()
{
    // This init() replaces the base class's version as the slot Qt Test runs before each test and
    // data row, so the base part has to be called explicitly, and before m_root is used.
    BoardTestCase::init();
    // The constructor writes to this file. Without it every manager would log an open error, and
    // the tests that expect an empty log would fail.
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_search"), QByteArray()));
}

void TestOneWireManager::slaveNamesRebuildFromTheRecord_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    // The name is the family as two lowercase hex digits, a dash and the serial unchanged: 0x1C
    // gives "1c", and 0x01 keeps its leading zero as "01".
    QTest::newRow("switch") << 0x29 << "000000123456"
                            << "29-000000123456";
    QTest::newRow("eeprom") << 0x1C << "0000001a2b3c"
                            << "1c-0000001a2b3c";
    QTest::newRow("serial chip") << 0x01 << "00000a000001"
                                 << "01-00000a000001";
}

void TestOneWireManager::slaveNamesRebuildFromTheRecord()
{
    QFETCH(int, family);
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QCOMPARE(slave(static_cast<quint8>(family), serial).slaveName(), name);
    // The hash of a record equals the hash of its name.
    QCOMPARE(qHash(slave(static_cast<quint8>(family), serial)), qHash(name));
}

void TestOneWireManager::constructionSwitchesTheSearchOn()
{
    OneWireManager bus(nullptr, 2);
    // Here -1 is the text that switches the search on; searchSwitch() shows 0 as the text for off.
    QCOMPARE(m_root->readFile(kMaster + QStringLiteral("w1_master_search")), QByteArray("-1"));
    QVERIFY(bus.getDeviceList().isEmpty()); // the first list comes with the first poll
}

void TestOneWireManager::searchSwitch()
{
    FifoRecorder search(m_root->path(kMaster + QStringLiteral("w1_master_search")));
    QVERIFY(search.isValid());
    {
        OneWireManager bus(nullptr, 2);
        QVERIFY(bus.enableSearch(false));
        QVERIFY(bus.enableSearch(true));
    }
    // Each switch one write without a line end; nothing written at the end.
    QCOMPARE(search.finish(), QByteArray("-10-1"));
    QVERIFY(m_log.entries().isEmpty());
}

void TestOneWireManager::missingBusMasterIsReported()
{
    OneWireManager bus(nullptr, 7); // no w1_bus_master7
    // The constructor already tries to switch the search on, so the error is logged before any
    // explicit call.
    QCOMPARE(m_log.entries(),
             QStringList {QStringLiteral("METHOD|OneWireManager|enableSearch|open file error")});
    QVERIFY(!bus.enableSearch(true));
    // Opening must not create the file, or a missing bus master would look present afterwards.
    QVERIFY(!m_root->exists(QStringLiteral("/sys/bus/w1/devices/w1_bus_master7/w1_master_search")));
    QCOMPARE(bus.getSlaveCount(), -1);
}

void TestOneWireManager::slaveListFromSysfs_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("slaves");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("two slaves") << QByteArray("2\n")
                                << QByteArray("29-000000123456\n1c-0000001a2b3c\n")
                                << QStringList {"29-000000123456", "1c-0000001a2b3c"};
    // A list line is present on purpose: the empty result shows that the count alone ended the
    // update.
    QTest::newRow("count 0 leaves the list unread")
            << QByteArray("0\n") << QByteArray("1c-0000001a2b3c\n") << QStringList();
    // Only the first character of the count is used, and it does not limit the number of entries:
    // "12" reads as 1, yet all three lines are taken.
    QTest::newRow("count 12 reads as 1, every line taken")
            << QByteArray("12\n")
            << QByteArray("1c-000000000001\n1c-000000000002\n1c-000000000003\n")
            << QStringList {"1c-000000000001", "1c-000000000002", "1c-000000000003"};
    // Neither the line without a dash nor the one with two dashes becomes an entry, while the
    // valid line after them is still taken.
    QTest::newRow("malformed lines skipped")
            << QByteArray("3\n") << QByteArray("not found.\n1c-00-0001\n29-000000123456\n")
            << QStringList {"29-000000123456"};
    QTest::newRow("family not hexadecimal gives 0")
            << QByteArray("1\n") << QByteArray("zz-000000000009\n")
            << QStringList {"00-000000000009"};
    // The second line lacks its line end and is dropped, although the count says 2.
    QTest::newRow("last line without line end not taken")
            << QByteArray("2\n") << QByteArray("1c-000000000001\n1c-00000000000")
            << QStringList {"1c-000000000001"};
    // Only a leading 0 says "none"; any other first byte lets the list decide.
    QTest::newRow("count not a digit") << QByteArray("x") << QByteArray("1c-000000000001\n")
                                       << QStringList {"1c-000000000001"};
}

void TestOneWireManager::slaveListFromSysfs()
{
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, slaves);
    QFETCH(QStringList, names);

    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slave_count"), count));
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slaves"), slaves));
    OneWireManager bus(nullptr, 2);
    update(bus);
    QStringList found;
    const QList<stOneWireDevice> devices = bus.getDeviceList();
    for (const stOneWireDevice &device : devices)
        found << device.slaveName();
    QCOMPARE(found, names);
    // Skipped lines, odd counts and a bad family leave no trace in the log.
    QVERIFY(m_log.entries().isEmpty());
}

void TestOneWireManager::unreadableListFilesEmptyTheList_data()
{
    QTest::addColumn<bool>("countFile");
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<bool>("slavesFile");
    QTest::addColumn<QByteArray>("slaves");
    QTest::addColumn<QString>("logged");

    // In the two rows with a bad count the slaves file does hold a line, so the empty list shows
    // that it was not used as a fallback.
    QTest::newRow("no count file") << false << QByteArray() << true << QByteArray("1c-1\n")
                                   << "METHOD|OneWireManager|getSlaveCount|open file error";
    QTest::newRow("empty count file") << true << QByteArray() << true << QByteArray("1c-1\n")
                                      << "METHOD|OneWireManager|getSlaveCount|read error";
    QTest::newRow("no slaves file")
            << true << QByteArray("1") << false << QByteArray()
            << "DBG|OneWireManager|updateDeviceList|Unable to determine number of slaves!";
    QTest::newRow("empty slaves file") << true << QByteArray("1") << true << QByteArray()
                                       << "METHOD|OneWireManager|updateDeviceList|getline error";
}

void TestOneWireManager::unreadableListFilesEmptyTheList()
{
    QFETCH(bool, countFile);
    QFETCH(QByteArray, count);
    QFETCH(bool, slavesFile);
    QFETCH(QByteArray, slaves);
    QFETCH(QString, logged);

    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slave_count"), "1"));
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slaves"), "1c-0000001a2b3c\n"));
    OneWireManager bus(nullptr, 2);
    update(bus);
    // The list must hold an entry first; otherwise its being empty at the end would prove nothing
    // about the second update.
    QCOMPARE(bus.getDeviceList().size(), 1);

    // Both files are removed and only those the row asks for are written again, so a row can tell
    // a missing file from an empty one.
    QFile::remove(m_root->path(kMaster + QStringLiteral("w1_master_slave_count")));
    QFile::remove(m_root->path(kMaster + QStringLiteral("w1_master_slaves")));
    if (countFile)
        QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slave_count"), count));
    if (slavesFile)
        QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slaves"), slaves));
    update(bus);
    QVERIFY(bus.getDeviceList().isEmpty());
    // Exactly one line in total, so the successful first update logged nothing and the failing one
    // reports its cause once.
    QCOMPARE(m_log.entries(), QStringList {logged});
}

void TestOneWireManager::readDataAppends()
{
    const stOneWireDevice device = slave(0x29, QStringLiteral("000000123456"));
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/bus/w1/devices/29-000000123456/rw"), "ABCDEF"));
    OneWireManager bus(nullptr, 2);
    m_log.clear();

    QByteArray data("xy");
    QVERIFY(bus.readData(device, data, 4));
    // The bytes are added behind what the buffer already holds: "xy" plus four bytes gives
    // "xyABCD".
    QCOMPARE(data, QByteArray("xyABCD"));
    QCOMPARE(m_log.entries(), (QStringList {"METHOD|OneWireManager|readData|BEGIN",
                                            "METHOD|OneWireManager|readData|END"}));

    m_log.clear();
    // Ten bytes are asked of a six-byte file. A short read counts as a failure and leaves the
    // buffer as it was, without the partial data.
    QVERIFY(!bus.readData(device, data, 10)); // short read
    QCOMPARE(data, QByteArray("xyABCD"));
    QCOMPARE(m_log.entries().last(), QStringLiteral("METHOD|OneWireManager|readData|read error"));

    m_log.clear();
    QVERIFY(!bus.readData(slave(0x29, QStringLiteral("gone")), data, 1));
    QCOMPARE(data, QByteArray("xyABCD"));
    QCOMPARE(m_log.entries().last(),
             QStringLiteral("METHOD|OneWireManager|readData|open file error"));
}

void TestOneWireManager::writeData()
{
    const stOneWireDevice device = slave(0x29, QStringLiteral("000000123456"));
    QVERIFY(m_root->writeFile(QStringLiteral("/sys/bus/w1/devices/29-000000123456/rw"), "......"));
    OneWireManager bus(nullptr, 2);
    m_log.clear();
    // Two bytes go over the first two of six dots, so four dots must remain behind them.
    QVERIFY(bus.writeData(device, QByteArray("\xF0\x0F", 2)));
    QCOMPARE(m_root->readFile(QStringLiteral("/sys/bus/w1/devices/29-000000123456/rw")),
             QByteArray("\xF0\x0F....", 6)); // written in place, nothing truncated
    QVERIFY(m_log.entries().isEmpty());

    // No directory exists for this name. The write fails, logs the full path it tried and creates
    // nothing.
    QVERIFY(!bus.writeData(slave(0x29, QStringLiteral("gone")), QByteArray("x")));
    QCOMPARE(m_log.entries(), QStringList {QStringLiteral(
                                      "METHOD|OneWireManager|writeData|Unable to open generic R/W "
                                      "file /sys/bus/w1/devices/29-gone/rw")});
    QVERIFY(!m_root->exists(QStringLiteral("/sys/bus/w1/devices/29-gone/rw")));
}

void TestOneWireManager::listCopiesAreSafeWhileTheListIsRebuilt()
{
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slave_count"), "2"));
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slaves"),
                              "29-000000123456\n1c-0000001a2b3c\n"));
    OneWireManager bus(nullptr, 2);
    update(bus);

    std::atomic<bool> stop {false};
    // The readers only count; the comparison is made in the test thread after they have ended. The
    // counter is atomic because four threads may raise it.
    std::atomic<int> torn {0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The file always lists two slaves, so a copy with one entry could only come from
                // a half-built list.
                const QList<stOneWireDevice> copy = bus.getDeviceList();
                // Every copy is a whole list: before the first rebuild
                // finished, empty while a rebuild runs, else both slaves.
                if (copy.size() == 1)
                    ++torn;
            }
        });
    }
    // A failing check inside update() returns from that helper only, so the joins below are still
    // reached. Leaving this function with running threads would terminate the program.
    for (int i = 0; i < 200; ++i)
        update(bus);
    stop = true;
    // The threads hold references to bus, stop and torn, so they must end before these go out of
    // scope.
    for (std::thread &reader : readers)
        reader.join();
    QCOMPARE(torn.load(), 0);
    QCOMPARE(bus.getDeviceList().size(), 2);
}

QTEST_GUILESS_MAIN(TestOneWireManager)
#include "tst_onewiremanager.moc"
