/*
 * Three stores keep their data in Qt maps, each behind a mutex of its own, so code under test may
 * call them from several threads while the test looks on. Calls through the interfaces are counted
 * where a test may want to know about writes, saves or resets; the put() helpers fill in values
 * without touching those counters. The free functions build an identification record, drain the
 * event loop and search the captured log.
 */
#pragma once

// Stand-ins for the neighbours of the data model in its tests: the settings
// database's default values, the configuration store, the tan-delta result
// store, and helpers for identification records and log lines.

#include "ConfigStoreStub.h"
#include "FrameSettingsStore.h"
#include "HVIdentification.h"
#include "ITanDeltaStore.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <initializer_list>

namespace TestControl {

// The settings database's default values, in memory; thread-safe.
class MemorySettingsStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        QMutexLocker lock(&mutex);
        // An unknown pair gives a null QString, which isEmpty() does not tell from a stored empty
        // one.
        return defaults.value(qMakePair(category, feature));
    }
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        QMutexLocker lock(&mutex);
        // Counts every call, also one that stores the value already there.
        ++writes;
        defaults.insert(qMakePair(category, feature), value);
        return true;
    }
    // Passwords are not kept: reading gives a null string and setting reports failure.
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return false; }

    QString value(const QString &category, const QString &feature)
    {
        // Takes no lock here, because getDefaultValue() takes it and a QMutex locked twice by the
        // same thread would block forever.
        return getDefaultValue(category, feature);
    }
    void put(const QString &category, const QString &feature, const QString &value)
    {
        QMutexLocker lock(&mutex);
        // Leaves writes alone, so writeCount() shows only what came through setDefaultValue().
        defaults.insert(qMakePair(category, feature), value);
    }
    int writeCount()
    {
        QMutexLocker lock(&mutex);
        return writes;
    }

    QMutex mutex; // guards defaults and writes
    QMap<QPair<QString, QString>, QString> defaults;
    int writes = 0;
};

// A configuration store in memory with what the data model uses: bools and
// longs read with default or migration, writes, deletes (a path deletes the
// values below it too), read-only marks and saves.
class MemoryConfig : public ConfigStoreStub
{
public:
    int getBoolDefault(IKey *, const QString &path, bool &value) override
    {
        QMutexLocker lock(&mutex);
        // On a first read the caller's value is the default: it is stored and left unchanged in
        // the argument. Later reads return the stored value, whatever the caller passes in.
        if (!values.contains(path)) {
            values.insert(path, value);
            ++saves; // a default written saves the file
            return RC_Ok;
        }
        value = values.value(path).toBool();
        return RC_Ok;
    }
    int getBoolMigrate(IKey *, const QString &path, const QString &oldPath, bool &value) override
    {
        QMutexLocker lock(&mutex);
        // A value at the new path wins, and the old path is then neither read nor removed.
        if (values.contains(path)) {
            value = values.value(path).toBool();
            return RC_Ok;
        }
        // take() removes the old entry while reading it, so the value moves instead of being
        // copied. If neither path exists, the caller's value is stored at the new one.
        if (values.contains(oldPath))
            value = values.take(oldPath).toBool();
        values.insert(path, value);
        ++saves;
        return RC_Ok;
    }
    int setBool(IKey *, const QString &path, bool value) override
    {
        QMutexLocker lock(&mutex);
        values.insert(path, value);
        ++saves;
        return RC_Ok;
    }
    // The three unnamed arguments are ignored, so a value is stored and returned without any
    // limiting.
    int getLongDefault(IKey *, const QString &path, long &value, long, long, unsigned long) override
    {
        QMutexLocker lock(&mutex);
        if (!values.contains(path)) {
            // QVariant has no constructor for long, and the call would be ambiguous without the
            // cast.
            values.insert(path, qlonglong(value));
            ++saves;
            return RC_Ok;
        }
        value = long(values.value(path).toLongLong());
        return RC_Ok;
    }
    int setLong(IKey *, const QString &path, long value, long, long, unsigned long) override
    {
        QMutexLocker lock(&mutex);
        values.insert(path, qlonglong(value));
        ++saves;
        return RC_Ok;
    }
    int getString(IKey *, const QString &path, QString &value, const QString &) override
    {
        QMutexLocker lock(&mutex);
        // On a missing path the caller's string stays as it was; only the return code tells.
        if (!values.contains(path))
            return RC_NotFound;
        value = values.value(path).toString();
        return RC_Ok;
    }
    int getStringDefault(IKey *key, const QString &path, QString &value,
                         const QString &fallback) override
    {
        // Locks nothing itself, since getString() locks the same mutex.
        getString(key, path, value, fallback);
        return RC_Ok;
    }
    int setString(IKey *, const QString &path, const QString &value, const QString &) override
    {
        QMutexLocker lock(&mutex);
        values.insert(path, value);
        ++saves;
        return RC_Ok;
    }
    int deleteKey(IKey *, const QString &path) override
    {
        QMutexLocker lock(&mutex);
        bool any = false;
        // keys() returns a list of its own, so removing entries inside the loop does not disturb
        // the iteration.
        for (const QString &key : values.keys()) {
            // The added slash keeps the match to whole path parts: deleting "a/b" also removes
            // "a/b/c" but not "a/bc".
            if (key == path || key.startsWith(path + QLatin1Char('/'))) {
                values.remove(key);
                readonly.remove(key);
                any = true;
            }
        }
        // Counted even when nothing matched and RC_NothingToDelete is returned.
        ++saves;
        return any ? RC_Ok : RC_NothingToDelete;
    }
    int setReadonly(IKey *, const QString &path) override
    {
        QMutexLocker lock(&mutex);
        // The marks live in a set apart from the values, so a path can be marked before it has
        // one. The setters do not consult the set.
        readonly.insert(path);
        return RC_Ok;
    }
    int save() override
    {
        QMutexLocker lock(&mutex);
        ++explicitSaves;
        return RC_Ok;
    }

    QVariant value(const QString &path)
    {
        QMutexLocker lock(&mutex);
        // A missing path gives an invalid QVariant; has() tells it apart from a stored value.
        return values.value(path);
    }
    bool has(const QString &path)
    {
        QMutexLocker lock(&mutex);
        return values.contains(path);
    }
    void put(const QString &path, const QVariant &value)
    {
        QMutexLocker lock(&mutex);
        values.insert(path, value);
    }

    QMutex mutex; // guards every member below
    QMap<QString, QVariant> values;
    QSet<QString> readonly;
    int saves = 0;         // writes, each of which saves the file
    int explicitSaves = 0; // calls of save()
};

// The device database's tan-delta tables, in memory.
class MemoryTanDeltaStore : public ITanDeltaStore
{
public:
    void setTanDeltaSummary(int phase, const QVector<stTanDeltaStep> &levels) override
    {
        QMutexLocker lock(&mutex);
        // Replaces the whole list of the phase; nothing is merged with earlier levels.
        summary.insert(phase, levels);
    }
    QVector<stTanDeltaStep> getTanDeltaSummary(int phase) override
    {
        QMutexLocker lock(&mutex);
        return summary.value(phase);
    }
    void resetTanDeltaSummary() override
    {
        QMutexLocker lock(&mutex);
        summary.clear();
        // Counts the calls, including those that find the table already empty.
        ++summaryResets;
    }
    void resetTanDeltaMetainfo() override
    {
        QMutexLocker lock(&mutex);
        metainfo.clear();
        ++metainfoResets;
    }
    void setTanDeltaMetainfo(int phase, int id, qint64 value) override
    {
        QMutexLocker lock(&mutex);
        metainfo[phase][id] = value;
    }

    QMutex mutex; // guards every member below
    QMap<int, QVector<stTanDeltaStep>> summary;
    QMap<int, QMap<int, qint64>> metainfo; // phase -> id -> value
    int summaryResets = 0;
    int metainfoResets = 0;
};

// An identification listing the given modes.
inline stHVIdentification identification(std::initializer_list<int> modes,
                                         quint32 maxVoltagePeak = 14142135, quint8 features = 0)
{
    stHVIdentification id;
    std::strncpy(id.typeName, "VLF40", sizeof id.typeName - 1);
    id.maxVoltage = 40000000;
    id.maxVoltagePeak = maxVoltagePeak;
    id.minFrequency = 10;
    id.maxFrequency = 100;
    id.valid = 1;
    // Each mode sets the bit of its own number, so modes 1 and 3 add 2 and 8. The 64-bit one lets
    // numbers from 32 to 63 work, where shifting a plain int would overflow.
    for (int mode : modes)
        id.supportedModes |= quint64(1) << mode;
    id.features = features;
    return id;
}

// Lets posted events and zero-time timers (the loading of a mode's defaults)
// run.
inline void runPending()
{
    // An event handler may post further events or start another zero-time timer, so one pass might
    // not reach the end of such a chain. Three passes bound the work; nothing here waits for
    // timers with a real delay or for other threads.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Log lines of the class since the last clear(), in the capture's format.
inline QStringList logLines(const QString &className = QString())
{
    LogCapture::instance().sync();
    return LogCapture::instance().lines(className);
}

// Counts lines, not occurrences: a line holding the fragment twice adds one. An empty fragment
// matches every line.
inline int countLines(const QString &fragment, const QString &className = QString())
{
    int n = 0;
    for (const QString &line : logLines(className)) {
        if (line.contains(fragment))
            ++n;
    }
    return n;
}

} // namespace TestControl
