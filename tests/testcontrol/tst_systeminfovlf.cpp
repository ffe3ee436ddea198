/*
 * Checks how SystemInfoVLF keeps one identification record and a cache of unit parameters by type.
 * Values go in through two setters and come back as version texts, raw numbers or change signals.
 * The version tests store packed numbers and read text, the cache test counts signals, and the
 * calibration test follows a mode switch through to the delayed refresh signal. The last test
 * writes records in one thread while another reads them.
 */
#include "SystemInfoVLF.h"
#include "TestControlSupport.h"
#include "TestDeviceRoot.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>

using namespace TestControl;

class TestSystemInfoVLF : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }
    // countLines() is compared with exact counts, so lines left by an earlier test would spoil
    // them.
    void init() { LogCapture::instance().clear(); }

    void defaults();
    void versions_data();
    void versions();
    void otherComponentsGoToThePlatform();
    void parameterCacheSignalsOnlyKnownTypes();
    void calibrationModeOffRefreshesTheCalibrationValues();
    void readersSeeWholeRecords();

private:
    TestDeviceRoot m_root;
};

void TestSystemInfoVLF::defaults()
{
    SystemInfoVLF info;
    const stHVIdentification id = info.getHVIdentification();
    QCOMPARE(id.maxVoltage, 10000000u);
    QCOMPARE(id.maxVoltagePeak, 14142135u); // 10 kV times 1.4142135, rounded
    QCOMPARE(id.maxFrequency, 100u);
    QCOMPARE(id.minFrequency, 10u);
    QCOMPARE(id.maxTestTime, quint16(90));
    QCOMPARE(id.valid, quint8(0));
    QCOMPARE(info.getItemNumber(), QStringLiteral("?"));
    for (eHVUnitParamType type :
         {HVP_HvSourceVersion, HVP_TBIgnitionPulseType, HVP_HvSourceStatus, HVP_CalibrationDummyA})
        QCOMPARE(info.getHVUnitParam(type), SystemInfoVLF::NotRead);
    // HVP_HvSourceVersion has a pre-set entry and this type has none, yet both read NotRead; the
    // difference shows in whether the first setHVUnitParam() signals.
    QCOMPARE(info.getHVUnitParam(HVP_TanDeltaCalARe), SystemInfoVLF::NotRead);
}

void TestSystemInfoVLF::versions_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<qint64>("sourceParam"); // -1: not read
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("source");

    // The source version is packed as major times 256 plus minor: 258 = 0x0102 gives 1.02. A minor
    // below 10 is padded to two digits, while 123 is printed in full.
    QTest::newRow("padded minor") << 2 << 3 << qint64(258) << "2.03"
                                  << "1.02";
    QTest::newRow("three-digit minor") << 2 << 123 << qint64(0x0A0B) << "2.123"
                                       << "10.11";
    QTest::newRow("source not read") << 1 << 5 << qint64(-1) << "1.05"
                                     << "";
}

void TestSystemInfoVLF::versions()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(qint64, sourceParam);
    QFETCH(QString, application);
    QFETCH(QString, source);

    SystemInfoVLF info;
    stHVIdentification id;
    id.fwVersionMajor = quint16(major);
    id.fwVersionMinor = quint16(minor);
    QSignalSpy changed(&info, &SystemInfoVLF::HVIdentificationChanged);
    info.setHVIdentification(id);
    QCOMPARE(changed.count(), 1);
    // With -1 nothing is stored, so the parameter stays at NotRead and the source version comes
    // out as an empty string.
    if (sourceParam >= 0)
        info.setHVUnitParam(HVP_HvSourceVersion, quint64(sourceParam));

    QCOMPARE(info.getHVApplicationVersion(), application);
    QCOMPARE(info.getHVSourceVersion(), source);
    QCOMPARE(info.getVersion(QStringLiteral("vlfwavapp"), 0), application);
    QCOMPARE(info.getVersionByType(SystemInfoVLF::HVApplicationUpdateType, 0), application);
}

void TestSystemInfoVLF::otherComponentsGoToThePlatform()
{
    SystemInfoVLF info;
    SystemInfo platform;
    QCOMPARE(info.getVersion(QStringLiteral("nonsense"), 0),
             platform.getVersion(QStringLiteral("nonsense"), 0));
    QCOMPARE(info.getVersionByType(3, 0), platform.getVersionByType(3, 0));
    // Pins the text itself; the comparison above would also hold if both sides were empty.
    QCOMPARE(info.getVersionByType(3, 0), QStringLiteral("0.00"));
}

void TestSystemInfoVLF::parameterCacheSignalsOnlyKnownTypes()
{
    SystemInfoVLF info;
    QSignalSpy changed(&info, &SystemInfoVLF::HVUnitParamChanged);

    info.setHVUnitParam(HVP_TanDeltaCalARe, 5); // first value of a new type: no signal
    QCOMPARE(info.getHVUnitParam(HVP_TanDeltaCalARe), quint64(5));
    QCOMPARE(changed.count(), 0);
    info.setHVUnitParam(HVP_TanDeltaCalARe, 6);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<eHVUnitParamType>(), HVP_TanDeltaCalARe);
    QCOMPARE(changed.at(0).at(1).value<quint64>(), quint64(6));
    info.setHVUnitParam(HVP_TanDeltaCalARe, 6); // unchanged: nothing
    QCOMPARE(changed.count(), 1);

    // The entry holds NotRead from the start, so 258 counts as a change.
    info.setHVUnitParam(HVP_HvSourceVersion, 258); // pre-set type: signals at once
    QCOMPARE(changed.count(), 2);
}

void TestSystemInfoVLF::calibrationModeOffRefreshesTheCalibrationValues()
{
    SystemInfoVLF info;
    info.setRefreshDelayMs(0);
    for (eHVUnitParamType type :
         {HVP_TanDeltaCalARe, HVP_TanDeltaCalAIm, HVP_TanDeltaCalBRe, HVP_TanDeltaCalBIm})
        info.setHVUnitParam(type, 7);
    QSignalSpy refresh(&info, &SystemInfoVLF::refreshHVUnitParams);

    // 8 turns the mode on and 0 turns it off again; the step back to off is what starts the
    // refresh. The four values stored as 7 must read NotRead afterwards.
    info.setHVUnitParam(HVP_VlfSettings, 8);
    QCOMPARE(countLines(QStringLiteral("TanDeltaCalib Mode ON"), QStringLiteral("SystemInfoVLF")),
             1);
    info.setHVUnitParam(HVP_VlfSettings, 0);
    QCOMPARE(countLines(QStringLiteral("TanDeltaCalib Mode OFF"), QStringLiteral("SystemInfoVLF")),
             1);
    // wait() looks for an emission that arrives while it runs, so the refresh has to come through
    // the event loop after the setter has returned. Emitted inside the setter, it would make this
    // wait time out.
    QVERIFY(refresh.wait());
    QCOMPARE(refresh.count(), 1);
    const QList<eHVUnitParamType> types = refresh.at(0).at(0).value<QList<eHVUnitParamType>>();
    QCOMPARE(types, (QList<eHVUnitParamType> {HVP_TanDeltaCalARe, HVP_TanDeltaCalAIm,
                                              HVP_TanDeltaCalBRe, HVP_TanDeltaCalBIm}));
    for (eHVUnitParamType type : types)
        QCOMPARE(info.getHVUnitParam(type), SystemInfoVLF::NotRead);
}

// A reader in another thread never sees half of one record and half of the
// next (each record is consistent in itself).
void TestSystemInfoVLF::readersSeeWholeRecords()
{
    SystemInfoVLF info;
    stHVIdentification first;
    // The default of 10000000 would break the rule maxVoltage = fwVersionMajor * 1000 and count as
    // torn before the first write.
    first.maxVoltage = 0;
    info.setHVIdentification(first);
    std::atomic<bool> stop {false};
    std::atomic<int> torn {0};
    std::thread reader([&] {
        while (!stop.load()) {
            const stHVIdentification id = info.getHVIdentification();
            if (id.fwVersionMajor != id.fwVersionMinor ||
                id.maxVoltage != id.fwVersionMajor * 1000u)
                ++torn;
        }
    });
    // For i = 7 the record is 7, 7, 7000; a mix with the next one, such as 8, 7, 7000, fails the
    // reader's test.
    for (quint16 i = 1; i < 5000; ++i) {
        stHVIdentification id;
        id.fwVersionMajor = i;
        id.fwVersionMinor = i;
        id.maxVoltage = i * 1000u;
        info.setHVIdentification(id);
    }
    // The reader loops until this is set, so it has to come before join(). The result is compared
    // after join() because QCOMPARE returns on failure, and destroying a joinable std::thread ends
    // the program.
    stop.store(true);
    reader.join();
    QCOMPARE(torn.load(), 0);
}

// Needs no GUI, but the QCoreApplication made here gives refresh.wait() its event loop.
QTEST_GUILESS_MAIN(TestSystemInfoVLF)
#include "tst_systeminfovlf.moc"
