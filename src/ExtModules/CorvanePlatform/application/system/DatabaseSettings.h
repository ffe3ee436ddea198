#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Provisioning settings of the settings database: the factory password record
// of each protected menu. A new or rebuilt database stores them, and they
// answer for a menu whose record is missing. The factory values are settings
// of the build (CORVANE_FACTORY_RECORD_* in database.cmake); the configuration
// may replace each record with "/Settings/PasswordRecords/<menu type>".
//
// Records are opaque "salt:hash" texts made by GlobalFuncs; they are never
// written to a log.
struct DatabaseSettings
{
    // Menu type -> password record.
    QMap<QString, QString> factoryPasswordRecords;
    // How often a database file that could not be used at start-up (locked by
    // another process, unreadable) is tried again, in milliseconds.
    int reopenIntervalMs = 10000;

    // "service_menu", "admin_menu", "qrx_menu": the protected menus, in the
    // order in which their records are stored.
    static QStringList passwordMenuTypes();

    // The records of the build configuration.
    static DatabaseSettings factoryDefaults();
    // The factory defaults, each replaced by the registered configuration's
    // record of that menu when one is set and well-formed.
    static DatabaseSettings fromConfiguration();

    // The configuration path of a menu type's record.
    static QString configurationPath(const QString &menuType);
    // Salt without ":" , one ":", then 40 (older form) or 64 lower-case
    // hexadecimal digits.
    static bool isWellFormedRecord(const QString &record);

    // The factory record of the menu type; empty for a type without one.
    QString factoryRecord(const QString &menuType) const;
};
