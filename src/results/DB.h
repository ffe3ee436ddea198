#pragma once

#include "DBBase.h"
#include "ISingleton.h"
#include "ResultFileInfo.h"
#include "TanDeltaStep.h"

#include <QString>
#include <QVector>

// The device's settings database: the platform database plus the tables that
// keep the tan-delta step test per phase (the statistics of each level and four
// metainfo values), and the device's own service-menu password record.
//
// Created once at start-up in the GUI thread, then called directly from the
// GUI thread, "DMThread" and "TestThread"; every statement runs under the base's
// database mutex, each thread on its own connection.
class DB : public DBBase, public ISingleton<DB>
{
    Q_OBJECT

public:
    static constexpr const char *SummaryTable = "tqa45_tanDeltaSummary";
    static constexpr const char *MetainfoTable = "tqa45_tanDeltaMetainfo";
    static constexpr const char *ObsoleteTable = "tqa45_tandelta";

    // Metainfo ids of a phase (ResultFileInfo.h).
    enum MetainfoId {
        MI_EffectiveFrequency = resultfile::MI_EffectiveFrequency,
        MI_CableCapacitance = resultfile::MI_CableCapacitance,
        MI_CableResistance = resultfile::MI_CableResistance,
        MI_NominalVoltageTime = resultfile::MI_NominalVoltageTime
    };

    DB();
    // With the platform's password records given (tests); serviceRecord is
    // the service-menu default of the build (a test's stands for another
    // build's).
    explicit DB(const DatabaseSettings &settings,
                const QString &serviceRecord = deviceServiceMenuRecord());
    ~DB() override;

    // The service-menu password record the device is built with: the
    // default of a device whose database holds none of its own.
    static QString deviceServiceMenuRecord();

    bool setTanDeltaMetainfo(int phase, int id, qint64 value);
    // Replaces the stored summary of the phase in one transaction, so levels of
    // an earlier, longer summary never read back as measured. An empty summary
    // changes nothing. False when the transaction failed (nothing changed).
    bool setTanDeltaSummary(int phase, const QVector<stTanDeltaStep> &summary);
    // In level order; rows whose columns are not integers are left out.
    QVector<stTanDeltaStep> getTanDeltaSummary(int phase);
    // Empties one of the two tan-delta tables; any other name is refused.
    bool deleteFromTable(const QString &table);
    bool resetTanDeltaMetainfo();
    bool resetTanDeltaSummary();

private:
    void prepareDeviceTables(const QString &serviceRecord);
};
