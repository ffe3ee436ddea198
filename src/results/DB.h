#pragma once

#include "DBBase.h"
#include "ISingleton.h"
#include "ResultFileInfo.h"
#include "TanDeltaStep.h"

#include <QMap>
#include <QString>
#include <QVector>

// The device's settings database: the platform database plus the tables that
// keep the tan-delta step test per phase (the statistics of each level and four
// metainfo values), and the device's own password records of the protected
// menus.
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

    // Menu type -> password record.
    using MenuRecords = QMap<QString, QString>;

    DB();
    // With the platform's password records given (tests); records are the
    // build's records of the protected menus (a test's stand for another
    // build's).
    explicit DB(const DatabaseSettings &settings, const MenuRecords &records = deviceMenuRecords());
    // The same with another build's service-menu record only.
    DB(const DatabaseSettings &settings, const QString &serviceRecord);
    ~DB() override;

    // The service-menu password record the device is built with.
    static QString deviceServiceMenuRecord();
    // The records of the protected menus the device is built with: a
    // database keeps them in place of any record every device of a build
    // shares (none, the platform's shipped one, a development one).
    static MenuRecords deviceMenuRecords();
    // Whether every device of a build shares the record: empty, a shipped
    // or development record of any menu, or the older form of one.
    static bool isSharedMenuRecord(const QString &record);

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
    void prepareDeviceTables(const MenuRecords &records);
};
