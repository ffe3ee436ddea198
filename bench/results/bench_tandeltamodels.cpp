// Cost of the tan-delta models' updates while a long step test runs: one
// ValuesModel update (one new periodic record) and one SummaryModel
// updateTable (two finished phases read from the settings database, the
// running one from the test data) with 0, 30000 and 60000 periodic records
// already stored. Both must stay flat. Prints figures only.
#include "../MemorySettingsStore.h"
#include "../BenchSection.h"
#include "DB.h"
#include "DBTanDeltaStore.h"
#include "DataModell.h"
#include "DatabaseSettings.h"
#include "FrameSettingsStore.h"
#include "ITanDeltaStore.h"
#include "Statemachine.h"
#include "SummaryModel.h"
#include "TanDeltaModelData.h"
#include "TestData.h"
#include "TestSettings.h"
#include "ValuesModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

void addPeriodic(DataModell &dm, int i)
{
    stPeriodicMeasurementValues record;
    record.voltage = 5000000 + i;
    record.tanDelta = 1000 + quint32(i % 500);
    dm.getTestData()->addPeriodicMeasurementValues(record);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("DEVICE_ROOT", root.path().toLocal8Bit());
    QDir(root.path()).mkpath(QStringLiteral("appdata"));
    DB db(DatabaseSettings::factoryDefaults());
    DBTanDeltaStore tanDelta(&db);
    QVector<stTanDeltaStep> levels;
    for (int i = 0; i < 6; ++i)
        levels.append({qint64(5000000 * (i + 1)), quint32(1000 + 100 * i), 40});
    db.setTanDeltaSummary(0, levels);
    db.setTanDeltaSummary(1, levels);

    MemorySettingsStore store;
    OperatingModes modes;
    DataModell::Dependencies deps;
    deps.store = &store;
    deps.modes = &modes;
    deps.machine = new Statemachine;
    deps.tanDeltaStore = &tanDelta;
    deps.incrementStatistic = [](int, int) {};
    DataModell dm(deps);
    // A unit with the step test, the step test selected.
    stHVIdentification id;
    std::strncpy(id.typeName, "VLF40", sizeof id.typeName - 1);
    id.maxVoltage = 40000000;
    id.maxVoltagePeak = 14142135;
    id.minFrequency = 10;
    id.maxFrequency = 100;
    id.valid = 1;
    id.supportedModes = quint64(1) << OperatingModes::OM_TanDeltaStepTest;
    dm.setHVIdentification(id);
    dm.changeOperatingMode(OperatingModes::OM_TanDeltaStepTest);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    dm.setPhases(7);
    dm.editSettings().voltageFactorList({50, 100, 150, 200, 250, 300}).voltageSteps(6).apply();
    dm.tanDeltaPhases()->setTanDeltaStateword(0x24); // measuring L3, L1 and L2 done

    TanDelta::DataModellModelData data(&dm);
    TanDelta::setModelData(&data);
    TanDelta::ValuesModel values(&data);
    // As the main window feeds it: each new record reaches it with the
    // test data's announcement.
    QObject::connect(&dm, &DataModell::updatePeriodicMeasurementValues, &values,
                     &TanDelta::ValuesModel::updatePeriodicMeasurementValues);
    TanDelta::SummaryModel summary;
    std::printf("summary: %d rows x %d columns, %d levels of L1 stored\n", summary.rowCount(),
                summary.columnCount(), data.tanDeltaValues(0).size());

    const int rounds = BenchSection::underValgrind() ? 20 : 200;
    int stored = 0;
    for (int held : {0, 30000, 60000}) {
        while (stored < held)
            addPeriodic(dm, stored++);

        QElapsedTimer timer;
        timer.start();
        const int from = stored;
        const QByteArray valuesName = "values-update@" + QByteArray::number(held);
        for (BenchSection s : BenchSection::lengths(valuesName.constData(), rounds)) {
            for (long long i = 0; i < s.ops(); ++i)
                addPeriodic(dm, stored++);
        }
        const double valuesUs = timer.nsecsElapsed() / 1000.0 / (stored - from);
        timer.restart();
        long long updates = 0;
        const QByteArray summaryName = "summary-update@" + QByteArray::number(held);
        for (BenchSection s : BenchSection::lengths(summaryName.constData(), rounds))
            for (long long i = 0; i < s.ops(); ++i, ++updates)
                summary.updateTable();
        const double summaryUs = timer.nsecsElapsed() / 1000.0 / double(updates);
        std::printf("%6d records held: ValuesModel update (with one new record) %8.1f us, "
                    "SummaryModel::updateTable %8.1f us\n",
                    held, valuesUs, summaryUs);
    }
    TanDelta::setModelData(nullptr);
    db.closeDatabase();
    return 0;
}
