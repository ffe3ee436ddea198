#pragma once

#include <QByteArray>
#include <QString>

class IKey;
class QDomDocument;

// The XML configuration store: typed access to values addressed by
// "/"-separated paths below a base key (null: the document's root).
//
// Result codes: 0 ok, 2 not found, 3 not convertible, 4 nothing to delete,
// 6 not loaded, 7 not well-formed / read-only flag not set, 8 file not
// readable, 9 file not writable.
//
// Thread safety: every operation of the implementation runs under one lock,
// including the save it triggers; rootKey() and document() hand out handles on
// the live tree that the caller must use from one thread at a time.
class IConfigBase
{
public:
    enum ResultCode {
        RC_Ok = 0,
        RC_NotFound = 2,
        RC_NotConvertible = 3,
        RC_NothingToDelete = 4,
        RC_NotLoaded = 6,
        RC_NotWellFormed = 7,
        RC_NotReadable = 8,
        RC_NotWritable = 9
    };

    enum ValueType {
        VT_Unknown = -1,
        VT_Binary = 1,
        VT_String = 2,
        VT_Long = 3,
        VT_Double = 4,
        VT_Bool = 5
    };

    virtual IKey *rootKey() = 0;
    virtual int getBinary(IKey *key, const QString &path, QByteArray &data) = 0;
    virtual int setReadonly(IKey *key, const QString &path) = 0;
    virtual int clearReadonly(IKey *key, const QString &path) = 0;
    virtual int getString(IKey *key, const QString &path, QString &value,
                          const QString &listName = QString()) = 0;
    virtual int getStringDefault(IKey *key, const QString &path, QString &value,
                                 const QString &listName = QString()) = 0;
    virtual int getStringMigrate(IKey *key, const QString &path, const QString &oldPath,
                                 QString &value, const QString &listName = QString()) = 0;
    virtual int setString(IKey *key, const QString &path, const QString &value,
                          const QString &listName = QString()) = 0;
    virtual int getLong(IKey *key, const QString &path, long &value) = 0;
    virtual int getLongDefault(IKey *key, const QString &path, long &value, long min, long max,
                               unsigned long step) = 0;
    virtual int getLongMigrate(IKey *key, const QString &path, const QString &oldPath,
                               long &value) = 0;
    virtual int setLong(IKey *key, const QString &path, long value, long min = 0, long max = 0,
                        unsigned long step = 0) = 0;
    virtual int getDouble(IKey *key, const QString &path, double &value) = 0;
    virtual int getDoubleDefault(IKey *key, const QString &path, double &value) = 0;
    virtual int getDoubleMigrate(IKey *key, const QString &path, const QString &oldPath,
                                 double &value) = 0;
    virtual int getBool(IKey *key, const QString &path, bool &value) = 0;
    virtual int getBoolDefault(IKey *key, const QString &path, bool &value) = 0;
    virtual int getBoolMigrate(IKey *key, const QString &path, const QString &oldPath,
                               bool &value) = 0;
    virtual int setBool(IKey *key, const QString &path, bool value) = 0;
    virtual int deleteKey(IKey *key, const QString &path) = 0;
    virtual int getValueType(IKey *key, const QString &path, int &type) = 0;
    virtual int save() = 0;
    virtual bool isLoaded() = 0;
    virtual int lastError(QString *text) = 0;
    virtual QString fileName() = 0;
    virtual QDomDocument *document() = 0;
    virtual bool setList(IKey *key, const QString &path, const QString &listName) = 0;
    virtual bool load() = 0;
    virtual ~IConfigBase() = default;

    // Callers that set many values at once open a save group (best through
    // ConfigSaveGroup): the changes made until the matching endSaveGroup()
    // are saved once, at the end of the outermost group, instead of one save
    // per change. The sets inside answer RC_Ok for the save; endSaveGroup()
    // answers the code of that one save (RC_Ok when nothing changed). A store
    // without groups saves at once, as before.
    virtual void beginSaveGroup() { }
    virtual int endSaveGroup() { return RC_Ok; }
};

// Scope guard of a save group: opened by the constructor, closed by finish()
// or at the end of the scope.
class ConfigSaveGroup
{
public:
    explicit ConfigSaveGroup(IConfigBase *config)
        : m_config(config)
    {
        if (m_config)
            m_config->beginSaveGroup();
    }
    ~ConfigSaveGroup() { finish(); }
    ConfigSaveGroup(const ConfigSaveGroup &) = delete;
    ConfigSaveGroup &operator=(const ConfigSaveGroup &) = delete;

    // Closes the group once; the code of its save.
    int finish()
    {
        IConfigBase *config = m_config;
        m_config = nullptr;
        return config ? config->endSaveGroup() : IConfigBase::RC_Ok;
    }

private:
    IConfigBase *m_config;
};
