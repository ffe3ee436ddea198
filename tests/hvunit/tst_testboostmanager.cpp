/*
 * Checks how the test boost managers turn port inputs, unit data and mode changes into model
 * state, port writes, log lines and signals. A test hands a fake port and a fake model to the
 * manager, sets the port's inputs and calls the manager's slots and polls directly. The outcome is
 * read back from the fakes, from signal spies and from the captured log. No event loop is turned
 * here, so a test decides by its own calls how many polls a count has seen. The log capture is
 * shared by the tests and is emptied before each one; the rest is built anew.
 */
#include "LogCapture.h"
#include "TestBoostManager.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Port whose input lines are plain flags and whose writes are recorded in call order, so a test
// can compare the exact sequence. The line number indexes inputs unchecked and must stay below 8.
struct FakePort : ITestBoostPort
{
    bool getPIO(unsigned line, bool *active) override
    {
        // A failed read leaves *active as the caller had it, so the result counts only when true
        // is returned.
        if (failReads)
            return false;
        *active = inputs[line];
        return true;
    }
    bool portControlStatus() const override { return control; }
    bool setEepromPIO(unsigned line, bool active) override
    {
        writes << QStringLiteral("%1=%2").arg(line).arg(active ? 1 : 0);
        return writeOk;
    }
    bool setMaintenanceDate(const stExtPortDevice &device, const QDateTime &date) override
    {
        dateWrites << qMakePair(device.deviceId, date);
        return writeOk;
    }
    // Input 0 is the ready line and inputs 1 to 3 carry bits 0 to 2. With bits 5, inputs 1 and 3
    // are high and input 2 is low. Higher bits are dropped.
    void setAll(bool ready, int bits)
    {
        inputs[0] = ready;
        inputs[1] = bits & 1;
        inputs[2] = bits & 2;
        inputs[3] = bits & 4;
    }
    bool inputs[8] = {};
    bool control = true;
    // Makes all lines fail alike; a single failing line cannot be set up.
    bool failReads = false;
    bool writeOk = true;
    QStringList writes;
    QList<QPair<QString, QDateTime>> dateWrites;
};

// Model that keeps the last state and info it was given. Tests also write its fields directly to
// stage a situation, which does not raise stateWrites; only a call of the setter does.
struct FakeModel : ITestBoostModel
{
    stTBState getTestBoostState() const override { return state; }
    void setTestBoostState(const stTBState &s, bool) override
    {
        state = s;
        ++stateWrites;
    }
    stTestBoostInfo getTestBoostInfo() const override { return info; }
    void setTestBoostInfo(const stTestBoostInfo &i) override { info = i; }
    bool isTestBoostMode(int m) const override
    {
        // 60 stands for whatever mode is current: with mode 17 it is judged as 17 and gives true,
        // with mode 1 it gives false. Other values are judged as they are.
        m = m == 60 ? mode : m;
        return m == 17 || m == 19;
    }
    bool isRemoteControlled() const override { return remote; }
    int currentOperatingMode() const override { return mode; }
    stTBState state;
    stTestBoostInfo info;
    int stateWrites = 0;
    int mode = 17;
    bool remote = false;
};

// The order matters, as the position selects the model: the first is expected with 40000000 as its
// maximum voltage, the second and third with 60000000. The emulated unit takes the second.
const QStringList kArticles {QStringLiteral("ART-MODEL-01"), QStringLiteral("ART-MODEL-02"),
                             QStringLiteral("ART-M03")};

// Serial number and dates are fixed, so a test can call this again with the same id and compare
// against the result instead of keeping the device.
stExtPortDevice unit(const QString &id, int version = 0, const QByteArray &config = "1")
{
    stExtPortDevice device;
    device.deviceId = id;
    device.serialNumber = QStringLiteral("12345678901");
    device.productionDate = QDateTime(QDate(2020, 1, 2), QTime(3, 4));
    device.maintenanceDate = QDateTime(QDate(2021, 5, 6), QTime(7, 8));
    device.configVersion = version;
    device.configuration = config;
    return device;
}

// Log entries have four fields split by '|': level, class, method, message. Class and method are
// cut out, leaving for example "DBG|text". The last section runs to the end of the entry, so a '|'
// inside a message is kept.
QStringList managerLines()
{
    QStringList lines;
    for (const QString &entry : LogCapture::instance().entries())
        if (entry.contains(QStringLiteral("TestBoostManagerExtPort")))
            lines << entry.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|') +
                             entry.section(QLatin1Char('|'), 3);
    return lines;
}

} // namespace

// Each test creates its fakes before the manager that gets pointers to them. Locals are destroyed
// in reverse order, so the manager goes first; keep that order in new tests.
class TestTestBoostManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row too, so a row that compares the whole list of lines
    // sees only its own.
    void init() { LogCapture::instance().clear(); }

    // The maximum voltage follows the article number alone. The ignition type follows the
    // configuration byte: "1" gives 1, "0" gives 0, and another byte or none gives -1 and not
    // known. With version 2 the byte "1" is not used: the type is 0 and not known.
    void attachReportsIdentityAndLimits_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("maxVoltage");
        QTest::addColumn<int>("ignition");
        QTest::addColumn<bool>("known");
        QTest::newRow("first model, type 1")
                << kArticles[0] << 0 << QByteArray("1") << 40000000 << 1 << true;
        QTest::newRow("second model, type 0")
                << kArticles[1] << 0 << QByteArray("0") << 60000000 << 0 << true;
        QTest::newRow("third model, odd byte")
                << kArticles[2] << 0 << QByteArray("7") << 60000000 << -1 << false;
        QTest::newRow("no configuration bytes")
                << kArticles[2] << 0 << QByteArray() << 60000000 << -1 << false;
        QTest::newRow("unknown version")
                << kArticles[0] << 2 << QByteArray("1") << 40000000 << 0 << false;
    }
    void attachReportsIdentityAndLimits()
    {
        QFETCH(QString, id);
        QFETCH(int, version);
        QFETCH(QByteArray, config);
        QFETCH(int, maxVoltage);
        QFETCH(int, ignition);
        QFETCH(bool, known);
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        // Must be announced before the attach that logs it. Qt Test also fails the test if the
        // announced message never comes, so it is done only for the row with an unknown version.
        if (version != 0)
            QTest::ignoreMessage(QtWarningMsg, "Unknown config version 2(dec) of 1Wire-Device");
        manager.detectedExtPortDevice(unit(id, version, config), true);
        QCOMPARE(port.writes, (QStringList {"0=1", "1=0"}));
        QVERIFY(manager.isPolling());
        QCOMPARE(model.info.id, id);
        QCOMPARE(model.info.serialNumber, QStringLiteral("12345678901"));
        QCOMPARE(model.info.maintenanceDate, unit(id).maintenanceDate);
        QCOMPARE(model.info.maxVoltage, maxVoltage);
        QCOMPARE(model.info.ignitionPulseType, ignition);
        QCOMPARE(model.info.ignitionPulseTypeKnown, known);

        // A state other than the default is put in first; otherwise a removal that resets nothing
        // could pass unnoticed.
        model.state = {2, 7};
        manager.detectedExtPortDevice(unit(id), false);
        QVERIFY(!manager.isPolling());
        QCOMPARE(model.state, stTBState());
    }

    // Article numbers come from the configuration only: without them every
    // unit is unknown.
    void unknownUnitIsReportedAndNotPolled_data()
    {
        QTest::addColumn<QStringList>("articles");
        QTest::addColumn<QString>("id");
        QTest::newRow("not in the table") << kArticles << QStringLiteral("OTHER-DEVICE");
        QTest::newRow("nothing configured") << QStringList() << kArticles[0];
        // Only one article is configured, so the other models have none. An empty id must not be
        // taken for one of those.
        QTest::newRow("empty id, empty row") << QStringList {kArticles[0]} << QString();
    }
    void unknownUnitIsReportedAndNotPolled()
    {
        QFETCH(QStringList, articles);
        QFETCH(QString, id);
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(articles));
        QSignalSpy messages(&manager, &TestBoostManager::showMessageDlg);
        manager.detectedExtPortDevice(unit(id), true);
        QVERIFY(!manager.isPolling());
        QVERIFY(port.writes.isEmpty());
        // The setter must not have been called at all; comparing the state alone would not show a
        // write of equal values.
        QCOMPARE(model.stateWrites, 0);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toInt(), 2);
        QCOMPARE(messages.at(0).at(2).toString(), QStringLiteral("UnknownTestBoostDevice"));
        QCOMPARE(managerLines(),
                 QStringList {QStringLiteral("DBG|Unknown device-id (%1) !!").arg(id)});
        manager.detectedExtPortDevice(unit(id), false); // removal of an unknown unit: nothing
        QCOMPARE(messages.count(), 1);
        QCOMPARE(model.stateWrites, 0);
    }

    // State 2 needs both input 0 high and port control on; if either is off the state is 1. The
    // input bits are reported in both cases, such as 5 with state 1.
    void pollReportsStateAndInputs_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("state");
        QTest::newRow("ready, all inputs") << true << true << 7 << 2;
        QTest::newRow("input 0 low") << false << true << 5 << 1;
        QTest::newRow("port control off") << true << false << 3 << 1;
    }
    void pollReportsStateAndInputs()
    {
        QFETCH(bool, ready);
        QFETCH(bool, control);
        QFETCH(int, bits);
        QFETCH(int, state);
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        port.setAll(ready, bits);
        port.control = control;
        manager.checkTestBoostState();
        QCOMPARE(model.state.state, state);
        QCOMPARE(model.state.inputBits, bits);
    }

    // Failing reads during a test in a test-boost mode, then one complete poll.
    void communicationCountsDuringATest()
    {
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        QSignalSpy errors(&manager, &TestBoostManager::testBoostError);
        port.setAll(true, 7);
        manager.appStateChanged(11, 12);
        port.failReads = true;
        for (int i = 0; i < 10; ++i)
            manager.checkTestBoostState();
        port.failReads = false;
        manager.checkTestBoostState();
        const QString ready = QStringLiteral("DBG|Unable to check Testboost ready state");
        QStringList expected;
        // A poll judges the errors counted so far before its own read fails. Poll 4 therefore
        // reports 3 errors, and polls 9 and 10 report failures after 8 and 9.
        for (int poll = 1; poll <= 10; ++poll) {
            if (poll == 4)
                expected << QStringLiteral("MEAS|No connection after 3 communication errors!");
            if (poll >= 9)
                expected << QStringLiteral("ERR|Failed after %1 communication errors!")
                                    .arg(poll - 1);
            expected << ready;
        }
        // The eleventh poll succeeds but still judges the 10 errors before it, so it logs one more
        // failure and then the recovery.
        expected << QStringLiteral("ERR|Failed after 10 communication errors!")
                 << QStringLiteral("MEAS|Recovered after 10 communication errors!");
        QStringList got = managerLines().filter(QRegularExpression("errors!|ready state"));
        QCOMPARE(got, expected);
        // One signal for each "Failed" line, after 8, 9 and 10 errors. The warning after 3 errors
        // and the recovery emit none.
        QCOMPARE(errors.count(), 3);
        QCOMPARE(errors.at(2).at(0).toInt(), 1);
        QCOMPARE(manager.communicationErrors(), qint16(0));

        // Outside a test-boost test nothing is judged.
        LogCapture::instance().clear();
        // The application state stays as it was and only the mode changes to 1, which the model
        // does not count as a test boost mode. The same run of failed polls must then give neither
        // lines nor signals.
        errors.clear();
        model.mode = 1;
        port.failReads = true;
        for (int i = 0; i < 10; ++i)
            manager.checkTestBoostState();
        port.failReads = false;
        manager.checkTestBoostState();
        QVERIFY(managerLines().filter(QStringLiteral("errors!")).isEmpty());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(manager.communicationErrors(), qint16(0));
    }

    void powerAndInputCountsDuringATest_data()
    {
        // Each row spoils one condition only, so that a single counter runs: input 0 low with all
        // bits set, or input 0 high with bits 5, where input 2 is low.
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("code");
        QTest::newRow("no power") << false << 7 << "power"
                                  << "No powersupply" << 2;
        QTest::newRow("bad inputs") << true << 5 << "stateword"
                                    << "Bad state" << 3;
    }
    void powerAndInputCountsDuringATest()
    {
        QFETCH(bool, ready);
        QFETCH(int, bits);
        QFETCH(QString, kind);
        QFETCH(QString, warning);
        QFETCH(int, code);
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        QSignalSpy errors(&manager, &TestBoostManager::testBoostError);
        manager.appStateChanged(12, 13);
        port.setAll(ready, bits);
        // Nine bad polls are just enough for one failure report, with the warning already given at
        // 4. Unlike communication errors, 8 are not yet reported as failed, so one poll more or
        // less here changes the expected lines.
        for (int i = 0; i < 9; ++i)
            manager.checkTestBoostState();
        port.setAll(true, 7);
        manager.checkTestBoostState();
        // Keeps only the lines of this row's counter; a line from another counter would not match
        // the kind before "errors!".
        const QRegularExpression ours(QStringLiteral(" %1 errors!").arg(kind));
        QCOMPARE(managerLines().filter(ours),
                 (QStringList {QStringLiteral("MEAS|%1 after 4 %2 errors!").arg(warning, kind),
                               QStringLiteral("ERR|Failed after 9 %1 errors!").arg(kind),
                               QStringLiteral("MEAS|Recovered after 9 %1 errors!").arg(kind)}));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), code);
    }

    void stateChangesInSuccessivePollsAreLogged()
    {
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        port.setAll(false, 0);
        for (int i = 0; i < 4; ++i)
            manager.checkTestBoostState(); // {1, 0}, then three steady polls
        port.setAll(true, 7);
        manager.checkTestBoostState(); // change after a steady run: not logged
        // This change directly follows another one, which is what gets it logged. In the line the
        // state is the upper digit and the inputs the lower: state 2 with inputs 7 is 0x027, with
        // inputs 3 it is 0x023.
        port.setAll(true, 3);
        manager.checkTestBoostState();
        QCOMPARE(managerLines().filter(QStringLiteral("stateCounter")),
                 QStringList {
                         QStringLiteral("DBG|stateCounter: 0 oldState: 0x027 newState: 0x023!")});
    }

    void modeLineFollowsTheOperatingMode()
    {
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        QTest::ignoreMessage(QtWarningMsg, "Unknown config version 2(dec) of 1Wire-Device");
        manager.detectedExtPortDevice(unit(kArticles[0], 2), true);
        // Drops the two writes of the attach, so that the lists below hold only what the mode
        // changes write.
        port.writes.clear();
        // The state is staged in the model, not on the port, whose inputs are all low here. A poll
        // in between would overwrite it.
        model.state = {2, 7};
        manager.operatingModeChanged(19);
        QCOMPARE(port.writes, QStringList {"1=0"});
        QCOMPARE(managerLines().filter(QStringLiteral("DAC")),
                 QStringList {QStringLiteral("ERR|Mode DAC not supported!")});
        port.writes.clear();
        manager.operatingModeChanged(17); // all inputs and a supported mode: line kept
        model.state = {2, 6};
        manager.operatingModeChanged(17);
        manager.operatingModeChanged(1);
        model.remote = true;
        model.mode = 1;
        manager.operatingModeChanged(1);
        model.state = {1, 7};
        manager.operatingModeChanged(17); // not ready: nothing
        QCOMPARE(port.writes, (QStringList {"1=1", "1=0", "1=1"}));
    }

    void maintenanceDate()
    {
        FakePort port;
        FakeModel model;
        TestBoostManagerExtPort manager(&port, &model, knownTestBoostDevices(kArticles));
        manager.detectedExtPortDevice(unit(kArticles[1]), true);
        // Created after the attach, so the message indexes below count from the first date update.
        QSignalSpy messages(&manager, &TestBoostManager::showMessageDlg);
        const QDateTime date(QDate(2026, 12, 1), QTime(9, 0));
        // Only the maintenance date can be changed: another kind of date is dropped without a port
        // write and without a message.
        manager.updateTBDate(ProductionDate, date);
        QVERIFY(port.dateWrites.isEmpty());
        QCOMPARE(messages.count(), 0);

        manager.updateTBDate(MaintenanceDate, date);
        QCOMPARE(port.dateWrites.size(), 1);
        QCOMPARE(port.dateWrites.at(0).first, kArticles[1]);
        QCOMPARE(model.info.maintenanceDate, date);
        QCOMPARE(messages.at(0).at(2).toString(), QStringLiteral("MaintDateSuccessfullySet"));
        QCOMPARE(messages.at(0).at(0).toInt(), 4);

        port.writeOk = false;
        // A different date is used so that the check can tell the kept one from the refused one.
        // The model takes a date only after the port has accepted it; the user gets a message
        // either way.
        manager.updateTBDate(MaintenanceDate, date.addDays(5));
        QCOMPARE(model.info.maintenanceDate, date);
        QCOMPARE(messages.at(1).at(2).toString(), QStringLiteral("UnableToSetMaintDate"));
        QCOMPARE(messages.at(1).at(0).toInt(), 2);
    }

    // The constructor alone publishes state and unit data: there is no port, and neither an attach
    // nor a poll is needed. State 2 with inputs 7 is what a real unit reports with everything in
    // order.
    void emulatedUnitIsReadyWithSecondModel()
    {
        FakeModel model;
        TestBoostManagerVirtual manager(&model, knownTestBoostDevices(kArticles));
        QCOMPARE(model.state, (stTBState {2, 7}));
        QCOMPARE(model.info.id, kArticles[1]);
        QCOMPARE(model.info.serialNumber, QStringLiteral("00000000000"));
        QCOMPARE(model.info.maxVoltage, 60000000);
        QCOMPARE(model.info.minCableCapacitance, 130);
        QCOMPARE(model.info.ignitionPulseType, 1);
        QVERIFY(model.info.ignitionPulseTypeKnown);
        QCOMPARE(model.info.maintenanceDate,
                 QDateTime(QDate(2019, 9, 2), QTime(12, 0), Qt::LocalTime));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTestBoostManager)
#include "tst_testboostmanager.moc"
