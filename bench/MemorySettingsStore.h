#pragma once

// The settings database's default values kept in memory, for benchmarks that
// build a data model without a database file. Thread-safe: the data model
// reads and writes it from its own thread.
#include "FrameSettingsStore.h"

#include <QLatin1Char>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

class MemorySettingsStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        QMutexLocker lock(&m_mutex);
        return m_values.value(category + QLatin1Char('/') + feature);
    }
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(category + QLatin1Char('/') + feature, value);
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return false; }

private:
    QMutex m_mutex; // guards m_values
    QMap<QString, QString> m_values;
};
