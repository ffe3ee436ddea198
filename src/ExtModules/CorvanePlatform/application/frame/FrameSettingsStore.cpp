#include "FrameSettingsStore.h"

#include "DBBase.h"
#include "DatabaseSettings.h"

namespace {

class DatabaseSettingsStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        DBBase *db = getDBBase();
        return db ? db->getDefaultValue(category, feature) : QString();
    }

    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        DBBase *db = getDBBase();
        return db && db->setDefaultValue(category, feature, value);
    }

    QString getPassword(const QString &menuType) override
    {
        DBBase *db = getDBBase();
        QString record = db ? db->getPassword(menuType) : QString();
        // A protected menu always has a record: without a database (or a row)
        // the factory one, as the database itself would answer.
        if (record.isEmpty())
            record = DatabaseSettings::factoryDefaults().factoryRecord(menuType);
        return record;
    }

    bool setPassword(const QString &menuType, const QString &record) override
    {
        DBBase *db = getDBBase();
        return db && db->setPassword(menuType, record);
    }
};

} // namespace

IFrameSettingsStore *databaseSettingsStore()
{
    // Stateless: one instance serves every thread.
    static DatabaseSettingsStore store;
    return &store;
}
