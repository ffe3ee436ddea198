/*
 * An abstract handle for reading and editing one part of the XML configuration. Values and subkeys
 * are addressed by path, while a second group of methods works on a QDomElement that the caller
 * already holds. The typed getters return a result code and hand the value back through a
 * reference argument, so the code has to be checked before the value is used. openKey() and
 * createKey() answer further handles, which lets a caller walk down the tree.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Only references to QDomElement appear below, so its full definition is not needed here.
class QDomElement;

// One key of the configuration tree with everything below it. Key objects are
// handles: deleting one never changes the document. Result codes are those of
// IConfigBase.
class IKey
{
public:
    virtual ~IKey() = default;

    virtual int getBinary(const QString &path, QByteArray &data) = 0;
    virtual int setBinary(const QString &path, const QByteArray &data) = 0;
    virtual int getValueType(const QString &path, int &type) = 0;
    virtual int getString(const QString &path, QString &text) = 0;
    virtual int setString(const QString &path, const QString &text) = 0;
    virtual int getLong(const QString &path, long &value) = 0;
    // No defaults here, unlike IConfigBase::setLong(), where min, max and step default to 0.
    virtual int setLong(const QString &path, long value, long min, long max,
                        unsigned long step) = 0;
    virtual int getDouble(const QString &path, double &value) = 0;
    virtual int setDouble(const QString &path, double value) = 0;
    virtual int getBool(const QString &path, bool &value) = 0;
    virtual int setBool(const QString &path, bool value) = 0;
    virtual QStringList valueNames() = 0;
    virtual QStringList keyNames() = 0;
    virtual IKey *openKey(const QString &path) = 0;
    virtual IKey *createKey(const QString &path) = 0;
    virtual int deleteKey(const QString &path) = 0;
    virtual bool createValue(const QString &path) = 0;
    virtual int deleteValue(const QString &path) = 0;
    virtual bool alwaysTrue() = 0;
    virtual void setText(QDomElement &element, const QString &text) = 0;
    virtual bool setList(const QString &path, const QString &listName) = 0;
    virtual int typeOf(const QDomElement &value) = 0;
    // The limits come back as text, as does the step from getStep().
    virtual bool getRange(const QDomElement &value, QString &min, QString &max) = 0;
    virtual QStringList getList(const QDomElement &value) = 0;
    virtual bool getStep(const QDomElement &value, QString &step) = 0;
    virtual bool isReadonly(const QString &path) = 0;
    virtual bool setReadonly(const QString &path, bool readonly) = 0;
};
