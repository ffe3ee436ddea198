/*
 * Supplies one password record per protected menu, starting from those compiled in and letting the
 * configuration replace them singly. fromConfiguration() begins with factoryDefaults() and then
 * looks up each menu type under its own path. A configured record is taken only if it has the
 * expected form; otherwise the compiled one stays. The table kFactoryRecords drives both the list
 * of types and the defaults, so a menu added there is covered by all steps.
 */
#include "DatabaseSettings.h"

#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "LoggingCtrl.h"

#include <QRegularExpression>

namespace {

// The records come from the build configuration (database.cmake), which
// checks their form.
#if !defined(CORVANE_FACTORY_RECORD_SERVICE_MENU) || \
        !defined(CORVANE_FACTORY_RECORD_ADMIN_MENU) || !defined(CORVANE_FACTORY_RECORD_QRX_MENU)
#error "The factory password records are provisioning settings of the build (see database.cmake)"
#endif

struct FactoryRecord
{
    const char *menuType;
    const char *record;
};

// Factory password records of the protected menus, in storing order.
const FactoryRecord kFactoryRecords[] = {
        {"service_menu", CORVANE_FACTORY_RECORD_SERVICE_MENU},
        {"admin_menu", CORVANE_FACTORY_RECORD_ADMIN_MENU},
        {"qrx_menu", CORVANE_FACTORY_RECORD_QRX_MENU},
};

// Without a logging controller the note is dropped, so settings can be read before logging exists.
void logSettingsNote(const QString &text)
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->log(LL_Debug, "DBG", text.toLocal8Bit().constData(), -1, "DatabaseSettings",
                  "fromConfiguration");
}

} // namespace

QStringList DatabaseSettings::passwordMenuTypes()
{
    QStringList types;
    for (const FactoryRecord &entry : kFactoryRecords)
        types << QString::fromLatin1(entry.menuType);
    return types;
}

DatabaseSettings DatabaseSettings::factoryDefaults()
{
    DatabaseSettings settings;
    for (const FactoryRecord &entry : kFactoryRecords)
        settings.factoryPasswordRecords.insert(QString::fromLatin1(entry.menuType),
                                               QString::fromLatin1(entry.record));
    return settings;
}

// Without a configuration object the compiled records are returned unchanged.
DatabaseSettings DatabaseSettings::fromConfiguration()
{
    DatabaseSettings settings = factoryDefaults();
    IConfigBase *config = getConfig();
    if (!config)
        return settings;
    for (const QString &type : passwordMenuTypes()) {
        QString record;
        // An absent or empty entry is passed over without a note and keeps the compiled record.
        if (config->getString(nullptr, configurationPath(type), record) != IConfigBase::RC_Ok ||
            record.isEmpty())
            continue;
        // Only the menu type is named: a record must not reach the log.
        if (!isWellFormedRecord(record)) {
            logSettingsNote(QStringLiteral("Ignoring the malformed factory password record of %1 "
                                           "in the configuration")
                                    .arg(type));
            continue;
        }
        settings.factoryPasswordRecords.insert(type, record);
        logSettingsNote(QStringLiteral("Factory password record of %1 taken from the configuration")
                                .arg(type));
    }
    return settings;
}

QString DatabaseSettings::configurationPath(const QString &menuType)
{
    return QStringLiteral("/Settings/PasswordRecords/") + menuType;
}

// Accepts a non-empty part without a colon, one colon, then exactly 40 or 64 lowercase hex digits.
// Uppercase digits or a second colon make the record malformed.
bool DatabaseSettings::isWellFormedRecord(const QString &record)
{
    static const QRegularExpression pattern(QStringLiteral("^[^:]+:([0-9a-f]{40}|[0-9a-f]{64})$"));
    return pattern.match(record).hasMatch();
}

// An unknown menu type gives an empty string, not an error.
QString DatabaseSettings::factoryRecord(const QString &menuType) const
{
    return factoryPasswordRecords.value(menuType);
}
