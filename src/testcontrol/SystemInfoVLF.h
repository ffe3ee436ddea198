#pragma once

#include "HVIdentification.h"
#include "HVUnitParamType.h"
#include "SystemInfo.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

// The device's system information: the platform's firmware versions plus what
// the device knows of its HV unit (identification, item number, a cache of
// HV-unit parameter values) and the version of the HV unit's application
// (update component "vlfwavapp", update type 10).
//
// Written by the HV-unit link's thread and the data model's thread, read from
// the GUI, the test sequence and the link: every field is guarded by m_mutex
// and handed out as a copy; signals are emitted after the lock is released.
class SystemInfoVLF : public QObject, public SystemInfo
{
    Q_OBJECT

public:
    static constexpr quint64 NotRead = ~quint64(0);
    static constexpr int HVApplicationUpdateType = 10;

    SystemInfoVLF();
    ~SystemInfoVLF() override;

    QString getVersion(const QString &component, int detail) override;
    QString getVersionByType(int code, int detail) override;

    stHVIdentification getHVIdentification() const;
    void setHVIdentification(const stHVIdentification &identification);
    QString getItemNumber() const;
    void setItemNumber(const QString &itemNumber);

    // NotRead when the type is not cached.
    quint64 getHVUnitParam(eHVUnitParamType type) const;
    void setHVUnitParam(eHVUnitParamType type, quint64 value);

    QString getHVApplicationVersion() const;
    // Empty while the HV source version (parameter 22) has not been read.
    QString getHVSourceVersion() const;

    // Delay between the end of the tan-delta calibration mode and the new
    // read of the calibration values; tests shorten it.
    void setRefreshDelayMs(int ms);

signals:
    void HVIdentificationChanged();
    void HVUnitParamChanged(eHVUnitParamType type, quint64 value);
    void refreshHVUnitParams(QList<eHVUnitParamType> types);

private slots:
    void delayHVUnitParamsRefresh();

private:
    // Guards every field below.
    mutable QMutex m_mutex;
    stHVIdentification m_identification;
    QString m_itemNumber = QStringLiteral("?");
    QHash<int, quint64> m_params;
    int m_refreshDelayMs = 500;
};
