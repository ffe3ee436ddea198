/*
 * Exercises ExtPortManager against a file tree that imitates the Linux 1-Wire sysfs directory,
 * with one memory unit and one switch on the bus. init() writes the files, makeManager() builds
 * the manager and refreshes its bus list, and then tick() and poll() invoke its detection and
 * line-reading slots by hand. Results are read from the detectedExtPortDevice signal, from the
 * files the manager wrote, and from the log. The memory tests call the read and write methods
 * directly and need no detection. Files that shape the bus must be written before the refresh that
 * is meant to see them.
 */
#include "BoardTestSupport.h"
#include "ExtPortManager.h"
#include "OneWireManager.h"
#include "WaitFor.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The directory in which the Linux 1-Wire driver shows each device as a subdirectory.
const QString kDevices = QStringLiteral("/sys/bus/w1/devices/");
const QString kMaster = kDevices + QStringLiteral("w1_bus_master2/");
// The two hex digits before the hyphen are the family code and the rest is the serial. busDevice()
// relies on this layout.
const QString kEeprom = QStringLiteral("1c-0000001a2b3c");
const QString kSwitch = QStringLiteral("29-000000123456");

// Bitwise CRC-16 (reflected 0xA001), written independently of the table the
// production code uses, so that a wrong table would show.
unsigned crc16Bitwise(unsigned crc, const QByteArray &bytes)
{
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // Bits leave at the low end, and the constant is mixed in only when the bit shifted out
        // was 1. That is the reflected form, which matches sending the low check byte first.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return crc & 0xFFFFu;
}

// A date page as the unit keeps it: length, tag, 26-byte field, end byte,
// check bytes (CRC started at the page number, complemented, low byte first).
QByteArray datePage(int page, const char *tag, const QByteArray &field)
{
    QByteArray record;
    // The length counts what follows it up to the end byte: tag 2 + field 26 + end byte 1 = 29. It
    // covers neither itself nor the two check bytes.
    record.append(char(29));
    record.append(tag);
    // Pads with dashes to 26 bytes but does not cut, so a longer field would push the page past
    // its 32 bytes.
    record.append(field.leftJustified(26, '-'));
    record.append('\0');
    // Starting the CRC at the page number ties the record to its place: the same bytes copied to
    // another page fail the check.
    const unsigned check = crc16Bitwise(static_cast<unsigned>(page), record) ^ 0xFFFFu;
    record.append(static_cast<char>(check & 0xFF));
    record.append(static_cast<char>(check >> 8));
    return record;
}

// The memory of a unit: id, serial number, both dates and a configuration.
QByteArray memoryImage(const QByteArray &id = "VLF-TB-34", const QByteArray &serial = "TB000001234",
                       const QByteArray &production = "201909021200",
                       const QByteArray &maintenance = "202103150830",
                       const QByteArray &configuration = QByteArray("00") + QByteArray("1") +
                                                         QByteArray(22, '\x07'))
{
    // The memory is divided into pages of 32 bytes. Fields start 3 bytes into their page: id at 32
    // + 3 = 35, serial at 64 + 3 = 67, configuration at 192 + 3 = 195. The dates fill pages 3 and
    // 5 whole. Bytes not set below stay 0xFF.
    QByteArray image(256, '\xFF');
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    image.replace(32, 3, "\x09\x00\x00", 3);
    // The last argument also cuts longer text, so exactly 12 bytes replace 12 and the later
    // offsets do not move. The serial number is treated the same way with 11.
    image.replace(35, 12, id.leftJustified(12, '\0', true));
    image.replace(67, 11, serial.leftJustified(11, '\0', true));
    // The page number has to agree with the offset, 96 / 32 = 3 here and 160 / 32 = 5 below, or
    // the check bytes will not match.
    image.replace(96, 32, datePage(3, "DP", production));
    image.replace(160, 32, datePage(5, "DM", maintenance));
    // By default 25 bytes: two version digits, then the 23 bytes that readConfiguration() returns
    // as the configuration.
    image.replace(195, configuration.size(), configuration);
    return image;
}

stOneWireDevice busDevice(const QString &name)
{
    // "1c-0000001a2b3c" becomes family 0x1C and serial "0000001a2b3c". The serial starts at index
    // 3, after the hyphen.
    stOneWireDevice device;
    device.family = static_cast<quint8>(name.left(2).toUShort(nullptr, 16));
    device.serial = name.mid(3);
    return device;
}

} // namespace

// Each test gets a fresh file tree from init() and builds its own manager, usually after adjusting
// the files it is interested in.
class TestExtPortManager : public BoardTestCase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void datePagesAreByteExact_data();
    void datePagesAreByteExact();
    void recordsLongerThanThirtyBytesAreRefused();
    void deviceIdCarriesItsCheckBytes();
    void memoryFields_data();
    void memoryFields();
    void datePageWithBadCheckBytesIsNoDate();
    void unreadableMemoryGivesEmptyResults();

    void unitIsAnnouncedOnceAndReleased();
    void detectionRunsOnItsOwnTimers();
    void twoUnitsAreBothAnnounced();
    void unreadableUnitStaysPendingUntilReadable();
    void shortMemoryStillAttaches();
    void unitWithoutSwitch();

    void lineStatesFromTheLastPoll();
    void drivingLinesStartsFromTheReadLevels();
    void setDateWritesAndRefreshesTheCache();

private:
    void setSlaves(const QStringList &names);
    ExtPortManager *makeManager();
    void refreshBus();
    void tick();
    void poll();
    QByteArray eeprom(const QString &name = kEeprom) const
    {
        // Reads the file itself and not through the manager, so a write is judged by the bytes
        // that reached the memory.
        return m_root->readFile(kDevices + name + QStringLiteral("/eeprom"));
    }

    // Owned here, so that cleanup() can destroy it at a chosen moment even when a test returns
    // early on a failed check.
    std::unique_ptr<ExtPortManager> m_manager;
};

void TestExtPortManager::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, which needs this type registered. Without it
    // value<stExtPortDevice>() would have nothing to return.
    qRegisterMetaType<stExtPortDevice>("stExtPortDevice");
    BoardTestCase::initTestCase();
}

void TestExtPortManager::init()
{
    // The base class goes first, since m_root is used right after it.
    BoardTestCase::init();
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_search"), QByteArray()));
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), memoryImage()));
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/pio"), "\xFF"));
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/state"), "\xFF"));
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/output"), "\x00"));
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/status_control"), "\x00"));
    setSlaves({kSwitch, kEeprom});
}

void TestExtPortManager::cleanup()
{
    // The manager goes before the base class cleans up, so none of its timers can fire on a tree
    // that is being taken down.
    m_manager.reset();
    BoardTestCase::cleanup();
}

void TestExtPortManager::setSlaves(const QStringList &names)
{
    // The count and the name list are separate files and are written together so that they agree.
    // An empty list gives "0" and an empty file.
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slave_count"),
                              QByteArray::number(names.size())));
    QByteArray list;
    for (const QString &name : names)
        list += name.toLatin1() + '\n';
    QVERIFY(m_root->writeFile(kMaster + QStringLiteral("w1_master_slaves"), list));
}

ExtPortManager *TestExtPortManager::makeManager()
{
    m_manager = std::make_unique<ExtPortManager>();
    // These tests do not call setEnabled(), so the bus list is filled by hand. Later changes made
    // with setSlaves() need another refreshBus() to be noticed. The returned pointer stays owned
    // by m_manager.
    refreshBus();
    return m_manager.get();
}

void TestExtPortManager::refreshBus()
{
    // The bus object is found as a QObject child of the manager, so it must remain one for these
    // tests to reach it.
    auto *bus = m_manager->findChild<OneWireManager *>();
    QVERIFY(bus);
    // Called by name through the meta-object system, so renaming the slot breaks this at run time
    // and not at compile time. On the same thread the call is direct and has finished when it
    // returns.
    QVERIFY(QMetaObject::invokeMethod(bus, "updateDeviceList"));
}

void TestExtPortManager::tick()
{
    // Performs one detection step at once. An attach is still announced later, from the event
    // loop, so callers wait for the signal.
    QVERIFY(QMetaObject::invokeMethod(m_manager.get(), "isExtPortDeviceConnected"));
}

void TestExtPortManager::poll()
{
    // Refreshes the cached line states first and the status second. getPIO() and
    // portControlStatus() answer from these two caches.
    QVERIFY(QMetaObject::invokeMethod(m_manager.get(), "checkPIOPortState"));
    QVERIFY(QMetaObject::invokeMethod(m_manager.get(), "getPortControlStatus"));
}

// ---- memory record ------------------------------------------------------------

void TestExtPortManager::datePagesAreByteExact_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("page");

    // 12 digits, 14 dashes and the end byte make 27 bytes. With 3 bytes in front and 2 check bytes
    // behind, the page has its 32.
    const QByteArray field = QByteArray("202103150830") + QByteArray(14, '-') + QByteArray(1, '\0');
    // The page is written out as literal bytes and not built with datePage(), so an error shared
    // by the helper and the manager cannot cancel out. 1D is the length 29, and 44 4D is "DM".
    QTest::newRow("maintenance") << int(MaintenanceDate) << 160
                                 << QByteArray::fromHex("1D444D") + field +
                                            QByteArray::fromHex("C9DC");
    // The date is the same as above, but the check bytes differ because both the tag and the
    // starting page number differ.
    QTest::newRow("production") << int(ProductionDate) << 96
                                << QByteArray::fromHex("1D4450") + field +
                                           QByteArray::fromHex("FCBC");
}

void TestExtPortManager::datePagesAreByteExact()
{
    QFETCH(int, type);
    QFETCH(int, offset);
    QFETCH(QByteArray, page);
    QCOMPARE(page.size(), 32);

    const QByteArray blank(256, '\0');
    // A memory of zeros, so that any byte written outside the page shows up.
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), blank));
    makeManager();
    const QDateTime date(QDate(2021, 3, 15), QTime(8, 30));
    QVERIFY(m_manager->writeDateRecord(busDevice(kEeprom), type == ProductionDate, date));

    const QByteArray image = eeprom();
    QCOMPARE(image.size(), 256);
    QCOMPARE(image.mid(offset, 32).toHex(' '), page.toHex(' '));
    // The memory without the page is 256 - 32 = 224 bytes, all of which must still be zero.
    QCOMPARE(image.left(offset) + image.mid(offset + 32),
             QByteArray(224, '\0')); // nothing else touched
    // A CRC-16 run over data followed by its own complemented check bytes ends at the constant
    // 0xB001, whatever the data. The start value is the page number, for example 160 / 32 = 5.
    QCOMPARE(crc16Bitwise(static_cast<unsigned>(offset / 32), page), 0xB001u);

    const QDateTime back = type == ProductionDate
                                   ? m_manager->readProductionDate(busDevice(kEeprom))
                                   : m_manager->readMaintenanceDate(busDevice(kEeprom));
    QCOMPARE(back, date);
}

void TestExtPortManager::recordsLongerThanThirtyBytesAreRefused()
{
    const QByteArray blank(256, '\0');
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), blank));
    makeManager();

    // 31 bytes and two check bytes would need 33, one more than a page. The refusal must leave
    // both the memory and the caller's record as they were.
    QByteArray record(31, 'x');
    QVERIFY(!m_manager->writeEepromRecord(busDevice(kEeprom), 192, record));
    QCOMPARE(eeprom(), blank);
    QCOMPARE(record.size(), 31);

    // Now 30 + 2 = 32 bytes fill the page exactly, the largest record that is accepted.
    record.chop(1);
    QVERIFY(m_manager->writeEepromRecord(busDevice(kEeprom), 192, record));
    QCOMPARE(record.size(), 32); // the caller's data got its check bytes
    QCOMPARE(eeprom().mid(192, 32), record);
    // The record was written at 192, and 192 / 32 = 6 is the page number its CRC starts from.
    QCOMPARE(crc16Bitwise(6, record), 0xB001u);
}

void TestExtPortManager::deviceIdCarriesItsCheckBytes()
{
    const QByteArray blank(256, '\0');
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), blank));
    makeManager();
    QVERIFY(m_manager->writeDeviceId(busDevice(kEeprom), QStringLiteral("VLF-TB-34-01")));

    const QByteArray image = eeprom();
    // Writing the id starts at 35 and leaves the three bytes before it on page 1 alone, so they
    // are still zero here.
    QCOMPARE(image.left(35), QByteArray(35, '\0'));
    QCOMPARE(image.mid(35, 12), QByteArray("VLF-TB-34-01"));
    // The check covers only the 12 id bytes, but still starts from the page number. Its two bytes
    // follow the id directly, at 35 + 12 = 47 and 48.
    const unsigned check = crc16Bitwise(1, "VLF-TB-34-01") ^ 0xFFFFu; // page 1
    QCOMPARE(static_cast<unsigned char>(image.at(47)), static_cast<unsigned char>(check & 0xFF));
    QCOMPARE(static_cast<unsigned char>(image.at(48)), static_cast<unsigned char>(check >> 8));
    QCOMPARE(image.mid(49), QByteArray(207, '\0'));
    QCOMPARE(m_manager->readDeviceId(busDevice(kEeprom)), QStringLiteral("VLF-TB-34-01"));

    // The limit of 30 bytes holds for the id as well: 31 characters are refused and the earlier id
    // survives.
    QVERIFY(!m_manager->writeDeviceId(busDevice(kEeprom), QString(31, QLatin1Char('i'))));
    QCOMPARE(eeprom(), image);
}

void TestExtPortManager::memoryFields_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QDateTime>("production");
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("configuration");

    const QDateTime production(QDate(2019, 9, 2), QTime(12, 0));
    // The configuration as it is read back, 1 + 22 = 23 bytes. The two version digits in front of
    // it in the memory are not part of it.
    const QByteArray config = QByteArray("1") + QByteArray(22, '\x07');
    QTest::newRow("complete record") << memoryImage() << "VLF-TB-34"
                                     << "TB000001234" << production << 0 << config;
    // No zero byte ends this id, so reading has to stop at the field width and not run on into the
    // bytes behind it.
    QTest::newRow("id fills its 12 bytes") << memoryImage("ABCDEFGHIJKL") << "ABCDEFGHIJKL"
                                           << "TB000001234" << production << 0 << config;
    QTest::newRow("serial without zero byte") << memoryImage("ID", "12345678901") << "ID"
                                              << "12345678901" << production << 0 << config;
    // A zero byte in first place ends the text at once, giving an empty serial number while the
    // other fields still read normally.
    QTest::newRow("serial starting with zero") << memoryImage("ID", QByteArray(1, '\0')) << "ID"
                                               << "" << production << 0 << config;
    QTest::newRow("version 07") << memoryImage("ID", "S", "201909021200", "202103150830",
                                               "07" + config)
                                << "ID"
                                << "S" << production << 7 << config;
    // Each character counts as its distance from '0'. 'A' is 65 and '0' is 48, so the result is 17
    // * 10 + 3 = 173 and not an error.
    QTest::newRow("version digits not tested")
            << memoryImage("ID", "S", "201909021200", "202103150830", "A3" + config) << "ID"
            << "S" << production << (('A' - '0') * 10 + 3) << config;
    // The empty field is padded to 26 dashes. Its check bytes are right, so the invalid date comes
    // from the missing digits.
    QTest::newRow("date of dashes only") << memoryImage("ID", "S", "") << "ID"
                                         << "S" << QDateTime() << 0 << config;
    // Month 13 and day 45 under correct check bytes: passing the check is not enough, the digits
    // must also form a real date.
    QTest::newRow("date not a date") << memoryImage("ID", "S", "201913451299") << "ID"
                                     << "S" << QDateTime() << 0 << config;
}

void TestExtPortManager::memoryFields()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, id);
    QFETCH(QString, serial);
    QFETCH(QDateTime, production);
    QFETCH(int, version);
    QFETCH(QByteArray, configuration);

    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), image));
    makeManager();
    const stOneWireDevice device = busDevice(kEeprom);
    QCOMPARE(m_manager->readDeviceId(device), id);
    QCOMPARE(m_manager->readSerialNumber(device), serial);
    QCOMPARE(m_manager->readProductionDate(device), production);
    // Every row keeps the default maintenance date, so a fault in one field that spills over into
    // page 5 would show here.
    QCOMPARE(m_manager->readMaintenanceDate(device), QDateTime(QDate(2021, 3, 15), QTime(8, 30)));
    const ExtPortManager::stConfiguration read = m_manager->readConfiguration(device);
    QCOMPARE(read.version, version);
    QCOMPARE(read.configuration, configuration);
}

void TestExtPortManager::datePageWithBadCheckBytesIsNoDate()
{
    QByteArray image = memoryImage();
    // Flips one bit in the last byte of page 5, the high check byte, and leaves the date itself
    // intact.
    image[160 + 31] = static_cast<char>(image.at(160 + 31) ^ 0x01); // check byte
    // The digits start 3 bytes into the page, so offset 5 is the third one and 2019 turns into
    // 2099. That is still a real date, so only the check bytes can expose it.
    image[96 + 5] = '9'; // a digit of the production date
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), image));
    makeManager();
    // The whole log is compared below, so entries from building the manager have to go first. The
    // messages follow the order of the two reads.
    m_log.clear();
    QVERIFY(!m_manager->readMaintenanceDate(busDevice(kEeprom)).isValid());
    QVERIFY(!m_manager->readProductionDate(busDevice(kEeprom)).isValid());
    QCOMPARE(m_log.entries(),
             (QStringList {
                     "WARN|ExtPortManager|readDate|Date page 5 of 1c-0000001a2b3c fails its check",
                     "WARN|ExtPortManager|readDate|Date page 3 of 1c-0000001a2b3c fails its "
                     "check"}));
}

void TestExtPortManager::unreadableMemoryGivesEmptyResults()
{
    makeManager();
    const stOneWireDevice gone = busDevice(QStringLiteral("1c-000000ffffff"));
    QByteArray data("kept");
    // On failure the output argument keeps its old content, so the return value is what a caller
    // must look at.
    QVERIFY(!m_manager->readEeprom(gone, 0, 4, data));
    QCOMPARE(data, QByteArray("kept"));
    QCOMPARE(m_manager->readDeviceId(gone), QString());
    // QCOMPARE treats a null and an empty string as equal, so null is tested on its own. It tells
    // an unreadable id from one that is merely empty.
    QVERIFY(m_manager->readDeviceId(gone).isNull());
    QVERIFY(!m_manager->readProductionDate(gone).isValid());
    // -1 marks an unreadable configuration, because 0 is a real version: the default image has it.
    QCOMPARE(m_manager->readConfiguration(gone).version, -1);
    QVERIFY(m_manager->readConfiguration(gone).configuration.isEmpty());
    QVERIFY(!m_manager->writeDateRecord(gone, false, QDateTime::currentDateTime()));
    // A failed write must not leave a new file behind in the tree.
    QVERIFY(!m_root->exists(kDevices + QStringLiteral("1c-000000ffffff/eeprom")));
}

// ---- detection ----------------------------------------------------------------

void TestExtPortManager::unitIsAnnouncedOnceAndReleased()
{
    makeManager();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    tick();
    // The tick only starts the attach. The signal comes from a later read pass and needs the
    // running event loop.
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);

    const stExtPortDevice unit = spy.at(0).at(0).value<stExtPortDevice>();
    // The second argument tells the two cases apart: true for attached, false for removed.
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(unit.family, quint8(0x1C));
    QCOMPARE(unit.oneWireSerial, QStringLiteral("0000001a2b3c"));
    QCOMPARE(unit.deviceId, QStringLiteral("VLF-TB-34"));
    QCOMPARE(unit.serialNumber, QStringLiteral("TB000001234"));
    QCOMPARE(unit.productionDate, QDateTime(QDate(2019, 9, 2), QTime(12, 0)));
    QCOMPARE(unit.maintenanceDate, QDateTime(QDate(2021, 3, 15), QTime(8, 30)));
    QCOMPARE(unit.configVersion, 0);
    QCOMPARE(unit.configuration.size(), 23);
    QVERIFY(unit.reported);

    // All lines released at the attach.
    QCOMPARE(m_root->readFile(kDevices + kSwitch + QStringLiteral("/output")), QByteArray("\xFF"));
    // The memory unit has just two lines, so releasing both sets the two low bits, 0x03. The
    // switch has eight and gets 0xFF.
    QCOMPARE(m_root->readFile(kDevices + kEeprom + QStringLiteral("/pio")), QByteArray("\x03"));

    // Further ticks only watch for the removal.
    tick();
    tick();
    // Longer than the 250 ms between read passes, so a repeated announcement would have arrived by
    // now.
    WaitFor::pass(400);
    QCOMPARE(spy.count(), 1);

    // Only the memory unit leaves the bus. The switch staying behind must not keep the unit
    // attached.
    setSlaves({kSwitch});
    refreshBus();
    tick();
    // No waiting here: the removal is announced within the tick itself, unlike the attach.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    QCOMPARE(spy.at(1).at(0).value<stExtPortDevice>().serialNumber, QStringLiteral("TB000001234"));
    QVERIFY(m_manager->attachedDevices().isEmpty());
}

void TestExtPortManager::detectionRunsOnItsOwnTimers()
{
    // Built without makeManager(), so the bus list too has to come from the manager's own timer.
    m_manager = std::make_unique<ExtPortManager>();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    QVERIFY(m_manager->setEnabled(true));
    // Enabling twice is accepted and must not lead to a second announcement.
    QVERIFY(m_manager->setEnabled(true));
    // Bus list after 1000 ms, detection tick after 1000 ms, announcement 250 ms later.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);

    // Only the files change here, and the manager has to find the removal through its own refresh.
    setSlaves({});
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
}

void TestExtPortManager::twoUnitsAreBothAnnounced()
{
    const QString second = QStringLiteral("1c-0000005e6f70");
    QVERIFY(m_root->writeFile(kDevices + second + QStringLiteral("/eeprom"),
                              memoryImage("VLF-TB-40", "TB000009999")));
    setSlaves({kEeprom, second});
    makeManager();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    tick();
    // The two signals may come from different read passes, so the count is polled. The pause after
    // it would let a surplus third one show up.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    WaitFor::pass(400);
    QCOMPARE(spy.count(), 2);
    QStringList serials {spy.at(0).at(0).value<stExtPortDevice>().serialNumber,
                         spy.at(1).at(0).value<stExtPortDevice>().serialNumber};
    // Sorted because the order in which the units are announced is not part of what is tested.
    serials.sort();
    QCOMPARE(serials, (QStringList {"TB000001234", "TB000009999"}));
}

void TestExtPortManager::unreadableUnitStaysPendingUntilReadable()
{
    // The kernel lists a unit whose memory cannot be read (yet).
    QFile::remove(m_root->path(kDevices + kEeprom + QStringLiteral("/eeprom")));
    makeManager();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    tick();
    WaitFor::pass(800); // a few read passes at 250 ms
    // Another tick while the unit is still pending must neither announce it nor log it again.
    tick();
    QCOMPARE(spy.count(), 0);
    // Exactly one entry after about three passes (800 / 250): the message is given once per
    // pending unit, not once per pass.
    QCOMPARE(m_log.matching(QStringLiteral("No device id")),
             QStringList {"DBG|ExtPortManager|readOneWireDevices|No device id or serial number "
                          "readable from "
                          "1c-0000001a2b3c"});

    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"), memoryImage()));
    // No further tick is needed, since the read passes go on for as long as a unit is pending.
    QVERIFY(spy.wait(5000)); // the next pass (250 ms) attaches it
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
}

void TestExtPortManager::shortMemoryStillAttaches()
{
    // With 120 bytes, the id (35 to 46) and the serial number (67 to 77) are whole. Page 3 ends at
    // byte 127 and is cut, while page 5 and the configuration at 195 are missing altogether.
    QVERIFY(m_root->writeFile(kDevices + kEeprom + QStringLiteral("/eeprom"),
                              memoryImage().left(120)));
    makeManager();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    tick();
    QVERIFY(spy.wait(5000));
    const stExtPortDevice unit = spy.at(0).at(0).value<stExtPortDevice>();
    QCOMPARE(unit.deviceId, QStringLiteral("VLF-TB-34"));
    QVERIFY(!unit.productionDate.isValid());
    QVERIFY(!unit.maintenanceDate.isValid());
    QCOMPARE(unit.configVersion, -1);
    QVERIFY(unit.configuration.isEmpty());
    QCOMPARE(m_log.matching(QStringLiteral("Configuration of ext-port unit")).size(), 1);
    // Three parts lie beyond the cut: both date pages and the configuration. None of them prevents
    // the attach.
    QCOMPARE(m_log.matching(QStringLiteral("unreadable")).size(), 3);
}

void TestExtPortManager::unitWithoutSwitch()
{
    setSlaves({kEeprom});
    makeManager();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    tick();
    QVERIFY(spy.wait(5000));
    // Polled twice on purpose, so that the single log entry expected below shows the message is
    // not repeated.
    poll();
    poll();
    bool active = true;
    QVERIFY(!m_manager->getPIO(0, &active));
    QVERIFY(!m_manager->portControlStatus());
    QCOMPARE(m_log.matching(QStringLiteral("Line states")),
             QStringList {QStringLiteral(
                     "DBG|ExtPortManager|checkPIOPortState|Line states of the switch unreadable")});
    // Releasing failed at the switch, so the PIO lines were not touched.
    QCOMPARE(m_root->readFile(kDevices + kEeprom + QStringLiteral("/pio")), QByteArray("\xFF"));
}

// ---- lines ----------------------------------------------------------------------

void TestExtPortManager::lineStatesFromTheLastPoll()
{
    makeManager();
    bool active = true;
    // A false return means there is no state to give, not that the line is inactive. It is not
    // logged, unlike an invalid number.
    QVERIFY(!m_manager->getPIO(3, &active)); // nothing polled yet
    QVERIFY(m_log.entries().isEmpty());

    // Line 0 low (active), the others high; status bit 7 set.
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/state"), "\xFE"));
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/status_control"), "\x80"));
    poll();
    QVERIFY(m_manager->getPIO(0, &active));
    QVERIFY(active);
    QVERIFY(m_manager->getPIO(1, &active));
    QVERIFY(!active);
    QVERIFY(m_manager->portControlStatus());

    // Answers come from the poll, not from the file.
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/state"), "\xFF"));
    QVERIFY(m_manager->getPIO(0, &active));
    QVERIFY(active);

    // Valid lines are 0 to 7, one for each bit of the state byte.
    QVERIFY(!m_manager->getPIO(8, &active));
    QCOMPARE(m_log.entries(),
             QStringList {QStringLiteral("DBG|ExtPortManager|getPIO|Invalid IO number")});

    // Only bit 7 of the status byte counts, and it is not complemented.
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/status_control"), "\x7F"));
    poll();
    QVERIFY(!m_manager->portControlStatus());

    // Files that vanish give no states.
    QFile::remove(m_root->path(kDevices + kSwitch + QStringLiteral("/state")));
    QFile::remove(m_root->path(kDevices + kSwitch + QStringLiteral("/status_control")));
    // The status file comes back empty, so this covers a file that opens but yields no byte, next
    // to the state file that is gone.
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/status_control"),
                              QByteArray()));
    poll();
    poll();
    // A failed poll discards the earlier states, so getPIO() does not go on answering with the
    // last good byte.
    QVERIFY(!m_manager->getPIO(0, &active));
    QVERIFY(!m_manager->portControlStatus());
    QCOMPARE(m_log.matching(QStringLiteral("Line states")).size(), 1); // once, not at every poll

    // Readable again: a later failure is reported again.
    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/state"), "\xFF"));
    // One successful poll rearms the message, which is why the next failure makes the count 2.
    poll();
    QVERIFY(m_manager->getPIO(0, &active));
    QFile::remove(m_root->path(kDevices + kSwitch + QStringLiteral("/state")));
    poll();
    QCOMPARE(m_log.matching(QStringLiteral("Line states")).size(), 2);
}

void TestExtPortManager::drivingLinesStartsFromTheReadLevels()
{
    makeManager();
    QVERIFY(m_manager->setPIO(3, true));
    QCOMPARE(m_root->readFile(kDevices + kSwitch + QStringLiteral("/output")), QByteArray("\xF7"));

    QVERIFY(m_root->writeFile(kDevices + kSwitch + QStringLiteral("/state"),
                              "\xF3")); // lines 2, 3 active
    QVERIFY(m_manager->setPIO(2, false));
    QCOMPARE(m_root->readFile(kDevices + kSwitch + QStringLiteral("/output")), QByteArray("\xF7"));

    QVERIFY(m_manager->setEepromPIO(0, true));
    QCOMPARE(m_root->readFile(kDevices + kEeprom + QStringLiteral("/pio")), QByteArray("\xFE"));
    // Both line states were refreshed after the write.
    bool active = false;
    QVERIFY(m_manager->getPIO(2, &active));
    QVERIFY(active);

    m_log.clear();
    QVERIFY(!m_manager->setEepromPIO(2, true));
    QVERIFY(m_log.entries().isEmpty());
    QVERIFY(!m_manager->setPIO(8, true));
    QCOMPARE(m_log.entries(),
             QStringList {QStringLiteral("DBG|ExtPortManager|setPIO|Invalid IO number")});
}

void TestExtPortManager::setDateWritesAndRefreshesTheCache()
{
    makeManager();
    QSignalSpy spy(m_manager.get(), &ExtPortManager::detectedExtPortDevice);
    tick();
    QVERIFY(spy.wait(5000));
    const stExtPortDevice unit = spy.at(0).at(0).value<stExtPortDevice>();

    const QDateTime serviced(QDate(2024, 11, 5), QTime(14, 45));
    QVERIFY(m_manager->setDate(unit, MaintenanceDate, serviced));
    QCOMPARE(m_manager->attachedDevices().first().maintenanceDate, serviced);
    QCOMPARE(m_manager->attachedDevices().first().productionDate, unit.productionDate);
    // The digits start 3 bytes into page 5, behind the length and the two tag letters: 160 + 3 =
    // 163.
    QCOMPARE(eeprom().mid(163, 12), QByteArray("202411051445"));

    // Another unit's record: the memory is written, no cached record changes.
    stExtPortDevice other = unit;
    // The bus serial is unchanged, so the write goes to the same memory. Only the unit's own
    // serial number differs, and it decides which cached record is updated.
    other.serialNumber = QStringLiteral("TB000000000");
    const QDateTime made(QDate(2018, 1, 2), QTime(3, 4));
    QVERIFY(m_manager->setDate(other, ProductionDate, made));
    QCOMPARE(eeprom().mid(99, 12), QByteArray("201801020304"));
    // The memory now holds 2018 while the cached record still has the old date, because no
    // attached unit carries the serial TB000000000.
    QCOMPARE(m_manager->attachedDevices().first().productionDate, unit.productionDate);

    // Unplugged: the write fails and the cache keeps the last date.
    QFile::remove(m_root->path(kDevices + kEeprom + QStringLiteral("/eeprom")));
    m_log.clear();
    // The cached date may change only after a successful write, so 2030 must not appear in it.
    QVERIFY(!m_manager->setDate(unit, MaintenanceDate, QDateTime(QDate(2030, 1, 1), QTime(0, 0))));
    QCOMPARE(m_manager->attachedDevices().first().maintenanceDate, serviced);
    QCOMPARE(m_log.matching(QStringLiteral("Unable to write")).size(), 1);
}

// A QCoreApplication supplies the event loop that the manager's timers and the signal waits need,
// without a display.
QTEST_GUILESS_MAIN(TestExtPortManager)
#include "tst_extportmanager.moc"
