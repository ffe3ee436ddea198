/*
 * Answers configuration calls with constants. No method reads its arguments, writes through an
 * output parameter or keeps state, so calls may come in any order and repeat with the same result.
 * None of them calls another: a double that overrides setString() alone still gets RC_NotFound
 * from getString().
 */
#pragma once

#include "IConfigBase.h"

// A configuration store that holds nothing: reads answer "not found", writes
// "not writable". Test doubles derive from it and override only what the code
// under test uses.
class ConfigStoreStub : public IConfigBase
{
public:
    // The null key can be handed back to the methods below, which ignore it; an override that uses
    // its key has to expect null.
    IKey *rootKey() override { return nullptr; }
    int getBinary(IKey *, const QString &, QByteArray &) override { return RC_NotFound; }
    int setReadonly(IKey *, const QString &) override { return RC_NotFound; }
    int clearReadonly(IKey *, const QString &) override { return RC_NotFound; }
    int getString(IKey *, const QString &, QString &, const QString &) override
    {
        return RC_NotFound;
    }
    // The Default and Migrate variants leave the output alone too: a QString holding "a" before
    // the call still holds "a" after RC_NotFound.
    int getStringDefault(IKey *, const QString &, QString &, const QString &) override
    {
        return RC_NotFound;
    }
    int getStringMigrate(IKey *, const QString &, const QString &, QString &,
                         const QString &) override
    {
        return RC_NotFound;
    }
    int setString(IKey *, const QString &, const QString &, const QString &) override
    {
        return RC_NotWritable;
    }
    int getLong(IKey *, const QString &, long &) override { return RC_NotFound; }
    int getLongDefault(IKey *, const QString &, long &, long, long, unsigned long) override
    {
        return RC_NotFound;
    }
    int getLongMigrate(IKey *, const QString &, const QString &, long &) override
    {
        return RC_NotFound;
    }
    int setLong(IKey *, const QString &, long, long, long, unsigned long) override
    {
        return RC_NotWritable;
    }
    int getDouble(IKey *, const QString &, double &) override { return RC_NotFound; }
    int getDoubleDefault(IKey *, const QString &, double &) override { return RC_NotFound; }
    int getDoubleMigrate(IKey *, const QString &, const QString &, double &) override
    {
        return RC_NotFound;
    }
    int getBool(IKey *, const QString &, bool &) override { return RC_NotFound; }
    int getBoolDefault(IKey *, const QString &, bool &) override { return RC_NotFound; }
    int getBoolMigrate(IKey *, const QString &, const QString &, bool &) override
    {
        return RC_NotFound;
    }
    int setBool(IKey *, const QString &, bool) override { return RC_NotWritable; }
    int deleteKey(IKey *, const QString &) override { return RC_NothingToDelete; }
    int getValueType(IKey *, const QString &, int &) override { return RC_NotFound; }
    // Succeeds although setters were refused, so code that checks only save() carries on along its
    // normal path.
    int save() override { return RC_Ok; }
    bool isLoaded() override { return true; }
    int lastError(QString *) override { return RC_Ok; }
    QString fileName() override { return QString(); }
    // Code that walks the DOM tree needs an override here, even though isLoaded() and load()
    // report true.
    QDomDocument *document() override { return nullptr; }
    bool setList(IKey *, const QString &, const QString &) override { return false; }
    bool load() override { return true; }
};
