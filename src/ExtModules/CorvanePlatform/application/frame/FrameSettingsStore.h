#pragma once

#include "IDisplaySettingsStore.h"

#include <QString>

// What the application frame keeps in the settings database: default values
// (language, display settings) and the password records of the protected
// menus. The registered database answers through databaseSettingsStore();
// tests hand their own store to the data model and the system menu.
class IFrameSettingsStore : public IDisplaySettingsStore
{
public:
    // The stored record of a menu type ("service_menu", "admin_menu",
    // "qrx_menu"); the factory record when none is stored.
    virtual QString getPassword(const QString &menuType) = 0;
    virtual bool setPassword(const QString &menuType, const QString &record) = 0;
};

// The registered settings database as a store; every call looks the database
// up anew in the instance registry. Without a database, reads answer empty
// texts (passwords: the factory record) and writes fail.
IFrameSettingsStore *databaseSettingsStore();
