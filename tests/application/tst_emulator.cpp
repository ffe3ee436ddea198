// The demonstration emulator on a data model of its own: its keys, its
// answers to the application states, the level steps of a tan-delta step test
// and a whole demonstration course driven by events.
#include "DataModelFixture.h"
#include "Emulator.h"
#include "ITestResultStore.h"
#include "LogCapture.h"
#include "TestDataGen.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace TestControl;

Q_DECLARE_METATYPE(TanDeltaLevelStep::Action)

namespace {

constexpr int kWaitMs = 30000;
constexpr int F1 = 0x01000030;

class ResultStoreRecorder : public ITestResultStore
{
public:
    QStringList calls;
    bool captureData(const QString &name) override
    {
        calls << QStringLiteral("capture %1").arg(name);
        return true;
    }
    void clearData() override { calls << QStringLiteral("clear"); }
    bool saveData(GlobalFuncs::Path path) override
    {
        calls << QStringLiteral("save %1").arg(int(path));
        return path != GlobalFuncs::PT_MmcMeasurements || cardWritable;
    }
    bool isSdCardMounted() const override { return true; }
    // Nothing this store saves outlives the test.
    bool holdsStoredTest(const QDateTime &) const override { return false; }
    bool cardWritable = true;
};

// One live sample in the data model: the test has something to store.
void measureOnce(DataModell &dm)
{
    stMeasurementValues sample;
    sample.elapsedTime = 100;
    sample.voltage = 1000000;
    dm.addMeasurementValues(sample);
}

class EmulatorStoreRecorder : public IEmulatorStore
{
public:
    QStringList calls;
    QString fileName = QStringLiteral("step");
    bool setTanDeltaMetainfo(int phase, int id, qint64 value) override
    {
        calls << QStringLiteral("meta %1 %2 %3").arg(phase).arg(id).arg(value);
        return true;
    }
    QString tanDeltaFileName() override { return fileName; }
    void setTanDeltaFileName(const QString &name) override
    {
        calls << QStringLiteral("name %1").arg(name);
        fileName = name;
    }
};

QList<int> eventsOf(const QSignalSpy &spy)
{
    QList<int> events;
    for (const QList<QVariant> &args : spy)
        events << int(args.first().value<eAppEvent>());
    return events;
}

} // namespace

class TestEmulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void levelSteps_data()
    {
        QTest::addColumn<int>("valuesInLevel");
        QTest::addColumn<int>("levelIndex");
        QTest::addColumn<int>("valuesPerStep");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("levelCount");
        QTest::addColumn<TanDeltaLevelStep::Action>("action");
        QTest::addColumn<int>("valuesAfter");
        QTest::addColumn<int>("levelAfter");

        using A = TanDeltaLevelStep::Action;
        QTest::newRow("first value") << 0 << 0 << 5 << 3 << 3 << A::Store << 1 << 0;
        QTest::newRow("fifth value") << 4 << 0 << 5 << 3 << 3 << A::Store << 5 << 0;
        QTest::newRow("sixth value moves on") << 5 << 0 << 5 << 3 << 3 << A::NextLevel << 0 << 1;
        QTest::newRow("third level") << 5 << 1 << 5 << 3 << 3 << A::NextLevel << 0 << 2;
        QTest::newRow("last level done") << 5 << 2 << 5 << 3 << 3 << A::EndTest << 0 << 0;
        QTest::newRow("list shorter than the steps")
                << 5 << 1 << 5 << 4 << 2 << A::EndTest << 0 << 0;
        QTest::newRow("empty list") << 5 << 0 << 5 << 3 << 0 << A::EndTest << 0 << 0;
        QTest::newRow("no values per level") << 0 << 0 << 0 << 3 << 3 << A::NextLevel << 0 << 1;
    }

    void levelSteps()
    {
        QFETCH(int, valuesInLevel);
        QFETCH(int, levelIndex);
        QFETCH(int, valuesPerStep);
        QFETCH(int, steps);
        QFETCH(int, levelCount);
        QFETCH(TanDeltaLevelStep::Action, action);
        QFETCH(int, valuesAfter);
        QFETCH(int, levelAfter);
        const TanDeltaLevelStep step =
                nextTanDeltaSample(valuesInLevel, levelIndex, valuesPerStep, steps, levelCount);
        QCOMPARE(step.action, action);
        QCOMPARE(step.valuesInLevel, valuesAfter);
        QCOMPARE(step.levelIndex, levelAfter);
    }

    // A held function key opens the safety circuit from its element on; a
    // release closes from the first element up to the next key still held.
    void safetyContacts()
    {
        DataModelFixture f;
        Emulator emu(f.model.get(), nullptr);
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x3FF);
        emu.keyPressDetected(F1 + 2, true); // F3
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x003);
        emu.keyPressDetected(F1 + 2, false);
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x3FF);

        emu.keyPressDetected(F1 + 4, true); // F5
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x00F);
        emu.keyPressDetected(F1 + 2, true); // F3
        emu.keyPressDetected(F1 + 4, false);
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x003);
        emu.keyPressDetected(F1 + 2, false);
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x3FF);

        emu.keyPressDetected(F1 + 9, true); // F10: the last element alone
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x1FF);
        emu.keyPressDetected(F1 + 9, false);
        QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0x3FF);
    }

    void stateWordKeys()
    {
        DataModelFixture f;
        Emulator emu(f.model.get(), nullptr);
        const quint32 before = f.dm().hvUnitStateHolder()->getHVUnitState().stateWord;
        for (int key : {int('Z'), int('I'), int('a'), 0x01000031 + 20})
            emu.keyPressDetected(key, true);
        QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord, before);

        emu.keyPressDetected('H', true);
        QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord, before | (1u << 17));
        QVERIFY(f.dm().hvUnitStateHolder()->getHVUnitState().bit(17));
        emu.keyPressDetected('H', false); // a release toggles nothing
        QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord, before | (1u << 17));
        emu.keyPressDetected('H', true);
        emu.keyPressDetected('A', true);
        emu.keyPressDetected('3', true);
        QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord,
                 before | (1u << 10) | (1u << 3));
        QVERIFY(f.dm().hvUnitStateHolder()->getHVUnitState().bit(10));
        QVERIFY(!f.dm().hvUnitStateHolder()->getHVUnitState().bit(17));
    }

    // The test boost key works only while idle.
    void testBoostKey()
    {
        DataModelFixture f;
        Emulator emu(f.model.get(), nullptr);
        emu.keyPressDetected('T', true);
        QCOMPARE(f.dm().testBoost()->getTestBoostState().state, int(stTBState::NoTestBoost));
        emu.appStateChanged(eAppState::Starting, eAppState::Idle);
        emu.keyPressDetected('T', true);
        QCOMPARE(f.dm().testBoost()->getTestBoostState().state, int(stTBState::Ready));
        QCOMPARE(f.dm().testBoost()->getTestBoostState().inputBits, 7);
        emu.keyPressDetected('T', true);
        QCOMPARE(f.dm().testBoost()->getTestBoostState().state, int(stTBState::NoTestBoost));
        emu.appStateChanged(eAppState::Idle, eAppState::InitTest);
        emu.keyPressDetected('T', true);
        QCOMPARE(f.dm().testBoost()->getTestBoostState().state, int(stTBState::NoTestBoost));
    }

    void identification()
    {
        DataModelFixture f;
        Emulator emu(f.model.get(), nullptr);
        QSignalSpy events(&emu, &Emulator::sendAppEvent);
        emu.appStateChanged(eAppState::None, eAppState::Starting);
        const stHVIdentification id = f.dm().getSystemInfoVLF()->getHVIdentification();
        QCOMPARE(QByteArray(id.typeName), QByteArray("VLF Wavor 45kV"));
        QCOMPARE(id.maxVoltagePeak, 45000000u);
        QCOMPARE(id.secondVoltagePeak, 14000000LL);
        for (int mode = 0; mode < 64; ++mode)
            QCOMPARE(id.supportsMode(mode),
                     QList<int>({16, 17, 18, 19, 20, 21, 22, 23, 32, 44}).contains(mode));
        QVERIFY(id.features & (1u << 2));
        QVERIFY(f.dm().hvUnitStateHolder()->getHVUnitState().bit(0));
        QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::HVUnitInitialized)});
    }

    // Without a frequency of its own, the identification's stands in; with
    // neither the load detection keeps the period instead of dividing by 0.
    void frequencyFallback_data()
    {
        QTest::addColumn<quint32>("maxFrequency");
        QTest::addColumn<long>("effective");
        QTest::addColumn<double>("period");
        QTest::newRow("identification's frequency") << 50u << 50L << 20.0;
        QTest::newRow("no frequency at all") << 0u << 0L << 7.0;
    }

    void frequencyFallback()
    {
        QFETCH(quint32, maxFrequency);
        QFETCH(long, effective);
        QFETCH(double, period);
        DataModelFixture f;
        f.enter(18, {18}); // DC: no periodic values
        stHVIdentification id = f.dm().getSystemInfoVLF()->getHVIdentification();
        id.maxFrequency = maxFrequency;
        f.dm().setHVIdentification(id);
        f.dm().runValues()->setPeriodDuration(7.0);
        Emulator emu(f.model.get(), nullptr);
        emu.appStateChanged(eAppState::Idle, eAppState::InitTest);
        QCOMPARE(f.dm().settingsView()->getEffectiveFrequency(), effective);
        emu.appStateChanged(eAppState::WaitLoadDetect, eAppState::WaitForEffTestParameters);
        QCOMPARE(f.dm().settingsView()->getPeriodDuration(), period);
        QCOMPARE(f.dm().getCableCapacitance(), 1000);
        QCOMPARE(f.dm().getCableResistance(), 10000000000LL);
    }

    // A tan-delta step test: five values stored per level, the sixth moves to
    // the next level's voltage unstored; past the last level the test ends.
    // (The model keeps the steps and the level list of one length; a list
    // shorter than the steps is in levelSteps.)
    void tanDeltaLevels_data()
    {
        QTest::addColumn<QVector<quint16>>("factors");
        QTest::addColumn<int>("stepUps");
        QTest::addColumn<int>("stored");

        QTest::newRow("three levels") << QVector<quint16> {50, 100, 150} << 2 << 15;
        QTest::newRow("two levels") << QVector<quint16> {50, 100} << 1 << 10;
    }

    void tanDeltaLevels()
    {
        QFETCH(QVector<quint16>, factors);
        QFETCH(int, stepUps);
        QFETCH(int, stored);
        DataModelFixture f;
        f.enter(22, {22});
        f.dm().editSettings().valuesPerVoltageStep(5).apply();
        QVERIFY(f.dm().editSettings().voltageFactorList(factors).apply());
        f.dm().editSettings().voltageSteps(factors.size()).apply();
        QCOMPARE(int(f.dm().settingsView()->getVoltageSteps()), factors.size());
        const QList<long> levels = f.dm().settingsView()->getVoltageLevels();
        QCOMPARE(levels.size(), factors.size());

        Emulator emu(f.model.get(), nullptr);
        QSignalSpy events(&emu, &Emulator::sendAppEvent);
        QSignalSpy stepUp(&emu, &IEmulator::tandDeltaStepUp);
        int sent = 0;
        while (events.isEmpty() && sent < 30) {
            QVERIFY(QMetaObject::invokeMethod(
                    &emu, "updatePeriodicTestData", Q_ARG(ulong, ulong(sent) * 100),
                    Q_ARG(long long, 1000000), Q_ARG(long long, 2), Q_ARG(ulong, 5000)));
            ++sent;
        }
        QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::TestTimeUp)});
        QCOMPARE(sent, 6 * (stepUps + 1));
        QCOMPARE(f.dm().getTestData()->getPeriodicMeasurementValues().size(), stored);
        QList<long> voltages;
        for (const QList<QVariant> &args : stepUp)
            voltages << args.first().value<long>();
        QCOMPARE(voltages, levels.mid(1, stepUps));
    }

    // The history of a step test: the phase's records, the step test's file
    // captured under its name, and the name of the history file kept for the
    // next phase while the series goes on (an ended or finished series keeps
    // none: a new series must not grow its file). A phase that measured
    // nothing (ended before its run) stores nothing; one that did not end
    // normally is stored without the phase's records.
    void stepTestToHistory_data()
    {
        QTest::addColumn<bool>("measured");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("word"); // after the phase's end
        QTest::addColumn<QString>("kept");
        QTest::newRow("phase ended normally, L2 next")
                << true << 1 << 0x42 << "/mmc/history/t1.vlf";
        QTest::newRow("last phase ended normally") << true << 1 << 0x84 << "";
        QTest::newRow("phase cancelled while running") << true << 2 << 0x10 << "";
        QTest::newRow("nothing measured") << false << 2 << 0x10 << "";
    }

    void stepTestToHistory()
    {
        QFETCH(bool, measured);
        QFETCH(int, result);
        QFETCH(int, word);
        QFETCH(QString, kept);
        DataModelFixture f;
        f.enter(22, {22});
        f.dm().setPhases(7);
        ResultStoreRecorder results;
        EmulatorStoreRecorder store;
        Emulator emu(f.model.get(), &results, &store);
        QSignalSpy events(&emu, &Emulator::sendAppEvent);
        emu.appStateChanged(eAppState::TestReadyToRun, eAppState::TestRunning);
        QVERIFY(emu.generator());
        const QDateTime start = f.dm().getTestData()->getTestDateTime(2);
        QVERIFY(start.isValid());
        // The data model moves the series on when the phase's time is up.
        f.dm().tanDeltaPhases()->setTanDeltaStateword(word);
        emu.appStateChanged(eAppState::TestSoftStop, eAppState::TestFinalizing);
        QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), word);
        QVERIFY(!emu.generator());
        // The generator went before its first tick.
        QVERIFY(!f.dm().getTestData()->hasMeasurementValues());
        if (measured)
            f.dm().addMeasurementValues(stMeasurementValues {10, {}, 1000, 5});
        QVERIFY(f.dm().setTestResult(result));
        f.dm().runValues()->setEffectiveFrequency(100);
        f.dm().getTestData()->setCableCapacitance(1000);
        f.dm().getTestData()->setCableResistance(10000000000LL);
        // As the result store reports it: (file name, directory).
        f.dm().getTestData()->setHistoryFileLocation(QStringLiteral("t1.vlf"),
                                                     QStringLiteral("/mmc/history"));
        events.clear();
        store.calls.clear();
        emu.appStateChanged(eAppState::TestFinalizing, eAppState::TransferringToHistory);
        if (!measured) {
            QVERIFY(store.calls.isEmpty());
            QVERIFY(results.calls.isEmpty());
            QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::HistoryReady)});
            return;
        }
        QCOMPARE(store.fileName, kept);
        if (result != 1) {
            QCOMPARE(store.calls, QStringList {QStringLiteral("name ")});
            QCOMPARE(results.calls.size(), 2);
            return;
        }
        QCOMPARE(store.calls.size(), 5);
        QVERIFY(store.calls.at(0).endsWith(QStringLiteral(" 1 100")));
        QVERIFY(store.calls.at(1).endsWith(QStringLiteral(" 2 1000")));
        QVERIFY(store.calls.at(2).endsWith(QStringLiteral(" 3 10000000000")));
        QVERIFY(store.calls.at(3).endsWith(QStringLiteral(" 4 %1").arg(start.toMSecsSinceEpoch())));
        QCOMPARE(store.calls.at(4), QStringLiteral("name ") + kept);
        QCOMPARE(results.calls, (QStringList {QStringLiteral("capture step"),
                                              QStringLiteral("save %1").arg(
                                                      int(GlobalFuncs::PT_MmcMeasurements))}));
        QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::HistoryReady)});
    }

    // The end of a phase, as on the board: one that ended while it ran ends
    // the series; a pending or a finished series stays as it is.
    void stepTestPhaseEnded_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("after");
        QTest::newRow("L2 running") << 0x22 << 0x10;
        QTest::newRow("L2 pending") << 0x42 << 0x42;
        QTest::newRow("finished with L3") << 0x84 << 0x84;
    }

    void stepTestPhaseEnded()
    {
        QFETCH(int, word);
        QFETCH(int, after);
        DataModelFixture f;
        f.enter(22, {22});
        f.dm().setPhases(7);
        f.dm().tanDeltaPhases()->setTanDeltaStateword(word);
        QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), word);
        Emulator emu(f.model.get(), nullptr, nullptr);
        emu.appStateChanged(eAppState::TestSoftStop, eAppState::TestFinalizing);
        QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), after);
    }

    // Other modes keep no step-test records.
    void otherModeToHistory()
    {
        DataModelFixture f;
        f.enter(18, {18});
        ResultStoreRecorder results;
        EmulatorStoreRecorder store;
        Emulator emu(f.model.get(), &results, &store);
        QSignalSpy events(&emu, &Emulator::sendAppEvent);
        measureOnce(f.dm());
        emu.appStateChanged(eAppState::TestFinalizing, eAppState::TransferringToHistory);
        QVERIFY(store.calls.isEmpty());
        QCOMPARE(results.calls, (QStringList {QStringLiteral("capture "),
                                              QStringLiteral("save %1").arg(
                                                      int(GlobalFuncs::PT_MmcMeasurements))}));
        QCOMPARE(eventsOf(events), QList<int> {int(eAppEvent::HistoryReady)});
        results.calls.clear();
        events.clear();
        emu.appStateChanged(eAppState::TransferringToHistory, eAppState::TestFinished);
        QCOMPARE(results.calls,
                 QStringList {QStringLiteral("save %1").arg(int(GlobalFuncs::PT_Measurements))});
        QCOMPARE(eventsOf(events),
                 (QList<int> {int(eAppEvent::ExportData), int(eAppEvent::DataReady)}));
    }

    // The demonstration ends a test as the board does: stored once however
    // often the storing state is announced, never exported after a test a
    // remote client ran (also when it gave control back meanwhile), a store
    // that fails is reported with its cause, and the shutdown stores a test
    // under way as the operator's cancel.
    void endOfTestAsOnTheBoard_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("writable");
        QTest::newRow("panel") << false << true;
        QTest::newRow("remote client") << true << true;
        QTest::newRow("panel, card not writable") << false << false;
    }
    void endOfTestAsOnTheBoard()
    {
        QFETCH(bool, remote);
        QFETCH(bool, writable);
        DataModelFixture f;
        f.enter(16, {16});
        f.toIdle();
        if (remote)
            f.send({eAppEvent::RemoteControlled});
        ResultStoreRecorder results;
        results.cardWritable = writable;
        Emulator emu(f.model.get(), &results);
        QSignalSpy events(&emu, &Emulator::sendAppEvent);
        QSignalSpy failed(&emu, &Emulator::saveToHistoryFailed);
        emu.appStateChanged(eAppState::Idle, eAppState::InitTest);
        measureOnce(f.dm());
        if (remote)
            f.send({eAppEvent::LocalControlled}); // given back while the test ends
        emu.appStateChanged(eAppState::TestFinalizing, eAppState::TransferringToHistory);
        emu.appStateChanged(eAppState::TransferringToHistory, eAppState::TransferringToHistory);
        const QString save = QStringLiteral("save %1");
        QCOMPARE(results.calls.filter(save.arg(int(GlobalFuncs::PT_MmcMeasurements))).size(), 1);
        QCOMPARE(f.dm().getTestStoreOutcome(),
                 int(writable ? teststore::Stored : teststore::WriteFailed));
        QCOMPARE(failed.size(), writable ? 0 : 1);
        if (!writable)
            QCOMPARE(failed.first().first().toInt(), int(teststore::WriteFailed));
        emu.appStateChanged(eAppState::TransferringToHistory, eAppState::TestFinished);
        QCOMPARE(results.calls.filter(save.arg(int(GlobalFuncs::PT_Measurements))).size(),
                 remote ? 0 : 1);
        QCOMPARE(eventsOf(events).contains(int(eAppEvent::ExportData)), !remote);
        QCOMPARE(eventsOf(events).count(int(eAppEvent::HistoryReady)), 1);
    }

    void shutdownStoresATestUnderWay()
    {
        DataModelFixture f;
        f.enter(16, {16});
        f.toWaitHVOn();
        f.send({eAppEvent::HVActive, eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified,
                eAppEvent::TestRun});
        QCOMPARE(f.dm().getAppState(), eAppState::TestRunning);
        ResultStoreRecorder results;
        Emulator emu(f.model.get(), &results);
        emu.appStateChanged(eAppState::Idle, eAppState::InitTest);
        measureOnce(f.dm());
        emu.shutdown();
        QCOMPARE(results.calls, (QStringList {QStringLiteral("capture "),
                                              QStringLiteral("save %1").arg(
                                                      int(GlobalFuncs::PT_MmcMeasurements))}));
        QCOMPARE(f.dm().getTestResult(), int(testresult::CancelledByOperator));
        // Nothing later is acted on.
        emu.appStateChanged(eAppState::TestFinalizing, eAppState::TransferringToHistory);
        QCOMPARE(results.calls.size(), 2);
    }

    // A whole demonstration test, driven only by events between the emulator
    // and the data model: samples on the side of the mode's polarity, periodic
    // records in the VLF modes, the result files and the end at TestFinished.
    void demonstrationCourse_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("polarity"); // -1: the mode's default
        QTest::addColumn<int>("sign");     // of the voltage's peaks
        QTest::addColumn<bool>("periodic");
        QTest::newRow("VLF rectangular") << 16 << -1 << 0 << true;
        QTest::newRow("VLF sine") << 21 << -1 << 0 << true;
        QTest::newRow("DC, default polarity") << 18 << -1 << -1 << false;
        QTest::newRow("DC positive") << 18 << int(eVoltagePolarity::Positive) << 1 << false;
    }

    void demonstrationCourse()
    {
        QFETCH(int, mode);
        QFETCH(int, polarity);
        QFETCH(int, sign);
        QFETCH(bool, periodic);
        DataModelFixture f;
        ResultStoreRecorder results;
        Emulator emu(f.model.get(), &results);
        Emulator::Timing timing;
        timing.tickMs = 1;
        timing.generatorsStartMs = 10;
        timing.loadDetectionMs = 10;
        timing.softStopMs = 10;
        emu.setTiming(timing);
        QList<eAppState> states;
        connect(f.model.get(), &DataModell::appStateChanged, &emu,
                [&](eAppState oldState, eAppState newState) {
                    states << newState;
                    emu.appStateChanged(oldState, newState);
                });
        connect(&emu, &Emulator::sendAppEvent, f.model.get(), &DataModell::receiveAppEvent,
                Qt::QueuedConnection);

        LogCapture::instance().clear();
        f.send({eAppEvent::MainsOn});
        QTRY_COMPARE_WITH_TIMEOUT(f.dm().getAppState(), eAppState::Idle, kWaitMs);
        f.enter(mode, {16, 17, 18, 19, 20, 21, 22, 23, 32, 44});
        if (polarity >= 0)
            f.dm().editSettings().polarity(static_cast<eVoltagePolarity>(polarity)).apply();
        f.dm().setTestTime(1);
        f.send({eAppEvent::StartTest});
        QTRY_VERIFY_WITH_TIMEOUT(states.contains(eAppState::TestFinished), kWaitMs);
        QVERIFY(states.contains(eAppState::TestRunning));
        QVERIFY(!emu.generator());
        // One minute of samples, 100 ms apart, and a record every half period.
        const QVector<stMeasurementValues> samples = f.dm().getTestData()->getMeasurementValues();
        QVERIFY(samples.size() >= 600);
        // The ticks between the end of the test time and the generator's end
        // (the events are queued) still count.
        QVERIFY(samples.last().elapsedTime >= 60000u);
        for (int i = 1; i < samples.size(); ++i)
            QCOMPARE(samples.at(i).elapsedTime, samples.at(i - 1).elapsedTime + 100);
        // DC on one side of zero, current too; the VLF modes swing to both.
        qint64 low = 0;
        qint64 high = 0;
        for (const stMeasurementValues &v : samples) {
            low = std::min<qint64>(low, v.voltage);
            high = std::max<qint64>(high, v.voltage);
            if (sign != 0)
                QVERIFY2(qint64(v.current) * sign > 0, qPrintable(QString::number(v.current)));
        }
        QCOMPARE(high > 0, sign >= 0);
        QCOMPARE(low < 0, sign <= 0);
        QCOMPARE(!f.dm().getTestData()->getPeriodicMeasurementValues().isEmpty(), periodic);
        if (mode == 21) {
            // The sine's RMS current is that of the cable the load detection
            // found: I = 2π f C U, never 0 while the voltage is on.
            const double farads = f.dm().getCableCapacitance() * 1e-9;
            const double hertz = 1000.0 / (f.dm().settingsView()->getPeriodDuration() * 1000.0);
            QVERIFY(farads > 0 && hertz > 0);
            for (const stPeriodicMeasurementValues &p :
                 f.dm().getTestData()->getPeriodicMeasurementValues()) {
                const double expected = 2 * M_PI * hertz * farads * (p.voltage * 1e-3) * 1e9;
                QVERIFY2(p.voltage > 0 && std::fabs(double(p.current) - expected) <= 1.0,
                         qPrintable(QStringLiteral("%1 nA at %2 mV, %3 nA expected")
                                            .arg(p.current)
                                            .arg(p.voltage)
                                            .arg(expected)));
            }
        }
        QVERIFY(results.calls.contains(
                QStringLiteral("save %1").arg(int(GlobalFuncs::PT_MmcMeasurements))));
        // Back in idle the HV unit's state is the emulator's own again.
        f.send({eAppEvent::TestResultConfirmed});
        QTRY_COMPARE_WITH_TIMEOUT(f.dm().getAppState(), eAppState::Idle, kWaitMs);
        QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord, 1u);
        // The run's start and its end are each told once, as a unit tells
        // them: no event that the state it reaches has no row for.
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance()
                         .lines(QStringLiteral("Statemachine"))
                         .filter(QStringLiteral("Unknown combination"))
                         .join(QLatin1Char('|')),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
