#include "DataModelFixture.h"
#include "PhaseSelect.h"
#include "EvaluationModel.h"
#include "SummaryModel.h"
#include "TanDeltaModelData.h"
#include "TestData.h"
#include "ValuesModel.h"

#include <QtTest>

using namespace TanDelta;
using namespace TestControl;

namespace {

void addPeriodic(DataModell &dm, int voltage, quint32 tanDelta)
{
    stPeriodicMeasurementValues record;
    record.voltage = voltage;
    record.tanDelta = tanDelta;
    dm.getTestData()->addPeriodicMeasurementValues(record);
}

} // namespace

// The models over the application's adapter and a real data model.
class tst_ModelData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void adapterReadsTheDataModel()
    {
        DataModelFixture f;
        f.enter(22, {22});
        DataModell &dm = f.dm();
        dm.setPhases(5);
        dm.editSettings().evaluationCriterion(evaluation::IEEE2013).apply();
        dm.editSettings().insulationType(evaluation::PILC).apply();
        QVERIFY(dm.editSettings().voltageFactorList({50, 100, 150}).apply());
        DataModellModelData data(&dm);
        QCOMPARE(data.criterion(), evaluation::IEEE2013);
        QCOMPARE(data.insulationType(), evaluation::PILC);
        QCOMPARE(data.voltageFactorList(), QVector<quint16>({50, 100, 150}));
        QCOMPARE(data.voltageSteps(), int(dm.settingsView()->getVoltageSteps()));
        QCOMPARE(data.selectedPhases() & 0x7, 5);
        QCOMPARE(data.tanDeltaDecimals(), dm.getTanDeltaDecimals());
        QCOMPARE(data.selectedFrequency(), long(dm.settingsView()->getFrequency()));

        // The live phase selection, once there is one.
        PhaseSelect select;
        select.setAsymmetricSelectable(true);
        dm.setPhaseSelect(&select);
        select.selectPhases(IPhaseSelect::L2, true);
        QCOMPARE(data.selectedPhases(), int(IPhaseSelect::L2));
        dm.setPhaseSelect(nullptr);

        // Registered, the models read the same.
        setModelData(&data);
        SummaryModel summary;
        QCOMPARE(summary.columnCount(), 2);
        QCOMPARE(summary.headerData(1, Qt::Horizontal).toString(), QStringLiteral("L3"));
        evaluation::EvaluationModel evaluation(evaluation::None);
        QCOMPARE(evaluation.rowCount(), 2);
        setModelData(nullptr);
    }

    // Records the test data drops at its cap neither repeat nor shift a
    // reading; a reset test data is read from its start.
    void valuesModelAcrossTheCap()
    {
        DataModelFixture f;
        f.enter(22, {22});
        DataModell &dm = f.dm();
        DataModellModelData data(&dm);
        ValuesModel model(&data);
        const int total = TestData::MaxRecords + 25;
        int lastSequence = 0;
        for (int i = 1; i <= total; ++i) {
            addPeriodic(dm, i, 1000);
            if (i % 10000 == 0 || i > TestData::MaxRecords) {
                model.updatePeriodicMeasurementValues();
                QCOMPARE(model.entryAt(3).sequence, i);
                QCOMPARE(model.entryAt(3).voltage, i);
                lastSequence = model.entryAt(3).sequence;
            }
        }
        QCOMPARE(lastSequence, total);
        QCOMPARE(dm.getTestData()->periodicMeasurementValuesCount(), TestData::MaxRecords);

        qint64 next = -1;
        QCOMPARE(data.periodicValuesSince(total - 3, &next).size(), 3);
        QCOMPARE(next, qint64(total));
        QCOMPARE(data.periodicValuesSince(0, &next).size(), TestData::MaxRecords);

        dm.getTestData()->resetTestData();
        addPeriodic(dm, 77, 1000);
        QCOMPARE(data.periodicValuesSince(total, &next).size(), 1);
        QCOMPARE(next, qint64(1));
        model.appStateChanged(eAppState::Idle, eAppState::InitTest);
        model.updatePeriodicMeasurementValues();
        QCOMPARE(model.entryAt(0).sequence, 1);
        QCOMPARE(model.entryAt(0).voltage, 77);
    }
};

QTEST_GUILESS_MAIN(tst_ModelData)
#include "tst_modeldata.moc"
