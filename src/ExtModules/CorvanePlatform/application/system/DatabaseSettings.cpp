#include "DatabaseSettings.h"

#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "LoggingCtrl.h"

#include <QRegularExpression>

namespace {

struct FactoryRecord
{
    const char* menuType;
    const char* record;
};

// Factory password records of the protected menus, in storing order.
const FactoryRecord kFactoryRecords[] = {
    {"service_menu", "Hq8mZpLr2TnBv6Xc:a0c3f5e7b9d1a2c4e6f8b0d3a5c7e9f1b2d4a6c8"},
    {"admin_menu", "Ju3kYsNw7QgDx5Rm:c1e3a5b7d9f0c2e4a6b8d0f1c3e5a7b9d2f4c6e8"},
    {"qrx_menu", "Pv6tLhXe9KcWz2Ua:e2a4c6f8b0d2e4a1c3f5b7d9e0a2c4f6b8d1e3a5"},
};

void logSettingsNote(const QString& text)
{
    if (LoggingCtrl* ctrl = getLoggingCtrl())
        ctrl->log(8, "DBG", text.toLocal8Bit().constData(), -1, "DatabaseSettings", "fromConfiguration");
}

} // namespace

QStringList DatabaseSettings::passwordMenuTypes()
{
    QStringList types;
    for (const FactoryRecord& entry : kFactoryRecords)
        types << QString::fromLatin1(entry.menuType);
    return types;
}

DatabaseSettings DatabaseSettings::factoryDefaults()
{
    DatabaseSettings settings;
    for (const FactoryRecord& entry : kFactoryRecords)
        settings.factoryPasswordRecords.insert(QString::fromLatin1(entry.menuType), QString::fromLatin1(entry.record));
    return settings;
}

DatabaseSettings DatabaseSettings::fromConfiguration()
{
    DatabaseSettings settings = factoryDefaults();
    IConfigBase* config = getConfig();
    if (!config)
        return settings;
    for (const QString& type : passwordMenuTypes()) {
        QString record;
        if (config->getString(nullptr, configurationPath(type), record) != IConfigBase::RC_Ok || record.isEmpty())
            continue;
        // Only the menu type is named: a record must not reach the log.
        if (!isWellFormedRecord(record)) {
            logSettingsNote(QStringLiteral("Ignoring the malformed factory password record of %1 in the configuration")
                                .arg(type));
            continue;
        }
        settings.factoryPasswordRecords.insert(type, record);
        logSettingsNote(QStringLiteral("Factory password record of %1 taken from the configuration").arg(type));
    }
    return settings;
}

QString DatabaseSettings::configurationPath(const QString& menuType)
{
    return QStringLiteral("/Settings/PasswordRecords/") + menuType;
}

bool DatabaseSettings::isWellFormedRecord(const QString& record)
{
    static const QRegularExpression pattern(QStringLiteral("^[^:]+:[0-9a-f]{40}$"));
    return pattern.match(record).hasMatch();
}

QString DatabaseSettings::factoryRecord(const QString& menuType) const
{
    return factoryPasswordRecords.value(menuType);
}
