/*
 * Sets up a real data model, reads it back through the adapter, then registers the adapter and
 * builds the summary and evaluation models on it. The adapter is made once and asked again after
 * later changes, so its answers have to come from the data model at the time of each call.
 */
#include "DataModelFixture.h"
#include "PhaseSelect.h"
#include "EvaluationModel.h"
#include "SummaryModel.h"
#include "TanDeltaModelData.h"

#include <QtTest>

using namespace TanDelta;
using namespace TestControl;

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
        // Only the three phase bits are compared; 5 sets bits 0 and 2, which are L1 and L3.
        QCOMPARE(data.selectedPhases() & 0x7, 5);
        QCOMPARE(data.tanDeltaDecimals(), dm.getTanDeltaDecimals());
        QCOMPARE(data.selectedFrequency(), long(dm.settingsView()->getFrequency()));

        // The live phase selection, once there is one.
        PhaseSelect select;
        select.setAsymmetricSelectable(true);
        dm.setPhaseSelect(&select);
        select.selectPhases(IPhaseSelect::L2, true);
        QCOMPARE(data.selectedPhases(), int(IPhaseSelect::L2));
        // With the selector gone the phases set earlier count again, which the two columns below
        // rely on.
        dm.setPhaseSelect(nullptr);

        // Registered, the models read the same.
        setModelData(&data);
        SummaryModel summary;
        QCOMPARE(summary.columnCount(), 2);
        QCOMPARE(summary.headerData(1, Qt::Horizontal).toString(), QStringLiteral("L3"));
        evaluation::EvaluationModel evaluation(evaluation::None);
        QCOMPARE(evaluation.rowCount(), 2);
        // The adapter is a local object, so the registration must end before it goes out of scope.
        setModelData(nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_ModelData)
#include "tst_modeldata.moc"
