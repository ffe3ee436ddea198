#pragma once

#include "IKey.h"

#include <QDomElement>
#include <QHash>

// A handle on one element of the configuration document. Paths below the key
// name keys with every part but the last, and a value with the last; empty
// parts are skipped. The document owns the nodes: deleting a key object never
// changes the tree, and several key objects may stand for one element.
//
// A key whose element is null stands for no element; every operation then
// fails (2 for reads and writes, 4 for deleteKey, false, null or an empty
// list elsewhere).
//
// No lock of its own: a key works on the store's document and must be used
// within one store operation, or by one thread while no other thread uses the
// store (see ConfigAccessXML::lockDocument).
class ConfigKeyXML : public IKey
{
public:
    // Elements nest at most this deep, the document element counting as the
    // first level: files deeper than this are not loaded, and keys and values
    // are not created below it.
    static constexpr int kMaxDepth = 32;

    // Value elements by their path below a key ("General/SystemName"): a
    // lookup verifies what it finds (names and parents up to the key), so
    // entries made stale by changes to the tree are walked again, not used.
    using ValueIndex = QHash<QString, QDomElement>;

    ConfigKeyXML() = default;
    explicit ConfigKeyXML(const QDomElement &element, ValueIndex *index = nullptr);
    ~ConfigKeyXML() override = default;

    // The element this key stands for (null when none).
    QDomElement element() const { return m_element; }

    // Whether a write through this key changed the document since the key was
    // made: a write of the value already stored leaves the file alone.
    bool hasChanged() const { return m_changed; }
    void clearChanged() { m_changed = false; }

    // Whether XML 1.0 can carry the text at all (not even a character
    // reference can carry control characters, U+FFFE/U+FFFF or a lone
    // surrogate).
    static bool isStorableInXml(const QString &text);
    // The bytes of a stored binary text; false for anything but padded Base64
    // (blanks and line breaks aside).
    static bool decodeStoredBase64(const QString &text, QByteArray &data);

    // Whether the value element reads back as its own type the way the store
    // reads it (a signed 32-bit "long", a finite "double", a "bool" of "true"
    // or "false", canonical Base64 for "binary"), within its declared min and
    // max, with a step that is an unsigned 32-bit number. An element without
    // type and text (made by the list or read-only operations) passes; one
    // with text but no known type does not. problem, when given, says why.
    static bool checkStoredValue(const QDomElement &value, QString *problem = nullptr);

    int getBinary(const QString &path, QByteArray &data) override;
    int setBinary(const QString &path, const QByteArray &data) override;
    int getValueType(const QString &path, int &type) override;
    int getString(const QString &path, QString &text) override;
    int setString(const QString &path, const QString &text) override;
    int getLong(const QString &path, long &value) override;
    int setLong(const QString &path, long value, long min, long max, unsigned long step) override;
    int getDouble(const QString &path, double &value) override;
    int setDouble(const QString &path, double value) override;
    int getBool(const QString &path, bool &value) override;
    int setBool(const QString &path, bool value) override;
    QStringList valueNames() override;
    QStringList keyNames() override;
    IKey *openKey(const QString &path) override;
    IKey *createKey(const QString &path) override;
    int deleteKey(const QString &path) override;
    bool createValue(const QString &path) override;
    int deleteValue(const QString &path) override;
    bool alwaysTrue() override;
    void setText(QDomElement &element, const QString &text) override;
    bool setList(const QString &path, const QString &listName) override;
    int typeOf(const QDomElement &value) override;
    bool getRange(const QDomElement &value, QString &min, QString &max) override;
    QStringList getList(const QDomElement &value) override;
    bool getStep(const QDomElement &value, QString &step) override;
    bool isReadonly(const QString &path) override;
    bool setReadonly(const QString &path, bool readonly) override;

private:
    bool standsForElement() const { return !m_element.isNull(); }

    static QStringList splitPath(const QString &path);
    static QDomElement findChildElement(const QDomElement &parent, const QString &tag,
                                        const QString &name);
    static QDomElement findChildKey(const QDomElement &parent, const QString &name);
    static QDomElement findChildValue(const QDomElement &parent, const QString &name);
    static QStringList childNames(const QDomElement &parent, const QString &tag);

    // The value element at the path, or a null element.
    QDomElement findValueElement(const QString &path) const;
    QDomElement walkToValue(const QStringList &parts) const;
    // Whether value still stands at the index path below this key.
    bool standsAt(const QDomElement &value, const QString &indexPath) const;
    // The value element at the path, created with its keys when missing; null
    // when it cannot be reached.
    QDomElement findOrCreateValue(const QString &path);
    // Stores type and text; 2 when the value cannot be reached or created.
    int writeValue(const QString &path, const QString &type, const QString &text,
                   QDomElement *written = nullptr);
    bool setAttributeOf(const QString &path, const QString &attribute, const QString &text);
    // Sets the attribute when its text differs; records the change.
    void updateAttribute(QDomElement &element, const QString &attribute, const QString &text);
    // Whether the path's names can be stored and the elements it would create
    // stay within kMaxDepth (a value adds one level below its key).
    bool canCreate(const QStringList &parts) const;

    QDomElement m_element;
    ValueIndex *m_index = nullptr; // the store's, for keys it makes at the root
    bool m_changed = false;
};
