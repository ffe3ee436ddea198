/*
 * Finds, compares and replaces the device-owned values in a configuration document, and moves them
 * to and from small XML files. walk() defines which element counts for a path; collect(),
 * hasMaskAt() and apply() all go through it, so they agree on duplicates. Values, a map from store
 * path to type and text, is the form passed between the document side and the file side.
 * readValues() checks both the device's file and the card copy by the same rules, while
 * writeFile() writes only the device's file. controlKeyState() works on the live configuration
 * instead and tells whether a control key is in force.
 */
#include "DeviceSecrets.h"

#include "AtomicFile.h"
#include "DevicePath.h"
#include "IConfigBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace DeviceSecrets {

namespace {

const QString kKeyTag = QStringLiteral("key");
const QString kValueTag = QStringLiteral("value");
const QString kName = QStringLiteral("name");
const QString kType = QStringLiteral("type");
const QString kPath = QStringLiteral("path");
const QString kFileRoot = QStringLiteral("secrets");
// The file holds a handful of short values.
constexpr qint64 kMaxFileSize = 64 * 1024;

// Calls visit(path, element) for every value element that the store reaches
// below root (only the first key or value of a name among its siblings).
template<typename Visit>
void walk(const QDomElement &parent, const QString &path, Visit &visit)
{
    // Two sets, because a key and a value may share a name among siblings without hiding each
    // other.
    QSet<QString> keys;
    QSet<QString> values;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.attribute(kName);
        if (name.isEmpty())
            continue;
        // Paths start empty at the root, so value "NRPPort" in key "Settings" is visited as
        // "/Settings/NRPPort". An element without a name is skipped above together with everything
        // below it.
        const QString own = path + QLatin1Char('/') + name;
        if (e.tagName() == kKeyTag) {
            // A repeated key is passed over with its whole subtree; its values are not merged into
            // the first key's.
            if (!keys.contains(name)) {
                keys.insert(name);
                walk(e, own, visit);
            }
        } else if (e.tagName() == kValueTag && !values.contains(name)) {
            values.insert(name);
            visit(own, e);
        }
    }
}

QDomElement childNamed(const QDomElement &parent, const QString &tag, const QString &name)
{
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull();
         e = e.nextSiblingElement(tag)) {
        if (e.attribute(kName) == name)
            return e;
    }
    return QDomElement();
}

void setText(QDomElement element, const QString &text)
{
    // The element is a handle on a shared node, so the caller's document changes although the
    // parameter is passed by value. All children go, not just text, and an empty text leaves the
    // element without a child.
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    if (!text.isEmpty())
        element.appendChild(element.ownerDocument().createTextNode(text));
}

} // namespace

QStringList paths()
{
    return {QStringLiteral("/Settings/PasswordRecords"), controlKeyPath()};
}

QString controlKeyPath()
{
    return QStringLiteral("/Settings/NRPControlKey");
}

QString lostKeyPath()
{
    return QStringLiteral("/Settings/NRPControlKeyLost");
}

QStringList accessPaths()
{
    return {networkControlPath(), listenAddressPath(), portPath()};
}

QString networkControlPath()
{
    return QStringLiteral("/Settings/NRPNetworkControl");
}

QString listenAddressPath()
{
    return QStringLiteral("/Settings/NRPListenAddress");
}

QString portPath()
{
    return QStringLiteral("/Settings/NRPPort");
}

bool isSecretPath(const QString &path)
{
    for (const QString &secret : paths()) {
        // The added "/" keeps siblings out: "/Settings/PasswordRecords/a" is a secret,
        // "/Settings/PasswordRecordsOld" is not.
        if (path == secret || path.startsWith(secret + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool isDeviceOwnedPath(const QString &path)
{
    return isSecretPath(path) || path == lostKeyPath() || accessPaths().contains(path);
}

bool isAcceptableControlKey(const QString &key)
{
    // Blanks around the key do not count towards the length: ten letters between two blanks are
    // twelve characters, yet the key is refused.
    return key.trimmed().size() >= MinControlKeyLength && !isMask(key);
}

bool isMask(const QString &text)
{
    return text.trimmed() == QLatin1String(Mask);
}

Values collect(const QDomElement &root)
{
    Values values;
    const auto visit = [&values](const QString &path, const QDomElement &element) {
        if (!isDeviceOwnedPath(path))
            return;
        const QString text = element.text();
        // A mask is dropped, but an empty text is kept as a value, so the result distinguishes an
        // empty entry from one that is absent.
        if (!isMask(text))
            values.insert(path, Value {element.attribute(kType), text});
    };
    walk(root, QString(), visit);
    return values;
}

bool hasMaskAt(const QDomElement &root, const QString &path)
{
    bool masked = false;
    const auto visit = [&](const QString &at, const QDomElement &element) {
        if (at == path && isMask(element.text()))
            masked = true;
    };
    walk(root, QString(), visit);
    return masked;
}

// Works in three steps: the walk corrects values that exist and notes those to drop, the noted
// ones are then removed, and values not met in the walk are created. Elements outside the
// device-owned paths are left alone. If everything already matches, nothing is touched and the
// answer is false.
bool apply(QDomElement root, const Values &values)
{
    bool changed = false;
    QSet<QString> present;
    QList<QDomElement> stale;
    const auto visit = [&](const QString &path, const QDomElement &element) {
        if (!isDeviceOwnedPath(path))
            return;
        const auto wanted = values.constFind(path);
        if (wanted == values.constEnd()) {
            // Only noted here: removing the element during the walk would cut it off from its
            // siblings, and the walk would end early at that level.
            stale.append(element);
            return;
        }
        present.insert(path);
        QDomElement e = element;
        // The type counts as well as the text; a wanted type that is empty means that the
        // attribute is absent, as when creating a value below.
        if (e.attribute(kType) != wanted->type || e.text() != wanted->text) {
            if (wanted->type.isEmpty())
                e.removeAttribute(kType);
            else
                e.setAttribute(kType, wanted->type);
            setText(e, wanted->text);
            changed = true;
        }
    };
    walk(root, QString(), visit);
    for (QDomElement &element : stale) {
        element.parentNode().removeChild(element);
        changed = true;
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (present.contains(it.key()))
            continue;
        // The last part names the value and those before it the keys. "/Settings/NRPPort" gives
        // "Settings" and "NRPPort", so one key is looked up or created and the value is placed in
        // it.
        const QStringList parts = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        QDomElement parent = root;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            // childNamed() answers the first key of that name, the same one walk() descends into,
            // so a value created here is found by later walks.
            QDomElement next = childNamed(parent, kKeyTag, parts.at(i));
            if (next.isNull()) {
                next = root.ownerDocument().createElement(kKeyTag);
                next.setAttribute(kName, parts.at(i));
                parent.appendChild(next);
            }
            parent = next;
        }
        QDomElement value = root.ownerDocument().createElement(kValueTag);
        value.setAttribute(kName, parts.last());
        if (!it->type.isEmpty())
            value.setAttribute(kType, it->type);
        setText(value, it->text);
        parent.appendChild(value);
        changed = true;
    }
    return changed;
}

QString filePath()
{
    return DevicePath::devicePath(QStringLiteral("/devicedata/secrets")) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".secrets.xml");
}

QString cardCopyPath()
{
    return DevicePath::devicePath(QStringLiteral("/mnt/mmc/secrets")) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".secrets.xml");
}

namespace {

// Tells a file that is absent from one that is present but unusable, so that a caller need not
// take damage for a first start. The output is cleared first, but an entry refused late leaves
// earlier ones in it; use the values only when the answer is Read.
FileState readValues(const QString &path, Values *values)
{
    values->clear();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. The extra test makes such a link
    // Unreadable instead of Missing.
    if (!info.exists() && !info.isSymLink())
        return FileState::Missing;
    QFile file(path);
    if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return FileState::Unreadable;
    // One byte more than the limit is asked for, so an oversized file shows itself without being
    // read whole: 65536 bytes pass, 65537 are refused.
    const QByteArray content = file.read(kMaxFileSize + 1);
    QDomDocument document;
    if (content.size() > kMaxFileSize || !document.setContent(content, false) ||
        document.documentElement().tagName() != kFileRoot)
        return FileState::Unreadable;
    for (QDomElement e = document.documentElement().firstChildElement(kValueTag); !e.isNull();
         e = e.nextSiblingElement(kValueTag)) {
        const QString at = e.attribute(kPath);
        // One foreign path or one mask rejects the whole file; entries are not filtered singly.
        if (!isDeviceOwnedPath(at) || isMask(e.text()))
            return FileState::Unreadable;
        values->insert(at, Value {e.attribute(kType), e.text()});
    }
    return FileState::Read;
}

} // namespace

FileState readFile(Values *values)
{
    return readValues(filePath(), values);
}

FileState readCardCopy(Values *values)
{
    return readValues(cardCopyPath(), values);
}

bool hasCardCopy()
{
    // A dangling link counts as a copy too, so that removeCardCopy() does not report the card as
    // clear while the link is still there.
    const QFileInfo info(cardCopyPath());
    return info.exists() || info.isSymLink();
}

bool removeCardCopy()
{
    const QString path = cardCopyPath();
    const QFileInfo info(path);
    if (!hasCardCopy())
        return true;
    if (!QFile::remove(path))
        return false;
    // The folder only ever held the copy.
    QDir().rmdir(info.absolutePath());
    return true;
}

// Entries already in own win over the card's, even when they are empty. The card's other paths,
// access settings included, are passed over.
QStringList fillFromCardCopy(Values *own, const Values &card)
{
    QStringList taken;
    for (auto it = card.constBegin(); it != card.constEnd(); ++it) {
        if (!isSecretPath(it.key()) && it.key() != lostKeyPath())
            continue;
        if (own->contains(it.key()))
            continue;
        // A key in hand makes the lost note meaningless.
        if (it.key() == lostKeyPath() && own->contains(controlKeyPath()))
            continue;
        // The map is iterated in path order, so the control key comes before the lost flag, whose
        // path is the same with "Lost" added. A key taken from the card therefore already blocks
        // the card's flag.
        own->insert(it.key(), it.value());
        taken << it.key();
    }
    // Covers a lost flag that own brought along: once the card has supplied the key, the flag is
    // dropped from own, and taken must not name it either.
    if (own->contains(controlKeyPath()) && own->remove(lostKeyPath()) > 0)
        taken.removeAll(lostKeyPath());
    return taken;
}

bool writeFile(const Values &values)
{
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    // The owner-only mode is set only on a folder created here; an existing folder keeps its
    // permissions.
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    QDomDocument document;
    QDomElement root = document.createElement(kFileRoot);
    document.appendChild(root);
    // Entries are written in path order, so equal values give the same sequence of elements. Each
    // carries its full path in one attribute instead of nested keys, which is the form
    // readValues() expects.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        QDomElement value = document.createElement(kValueTag);
        value.setAttribute(kPath, it.key());
        if (!it->type.isEmpty())
            value.setAttribute(kType, it->type);
        setText(value, it->text);
        root.appendChild(value);
    }
    return AtomicFile::write(path, document.toByteArray(2), 0600) == AtomicFile::Result::Ok;
}

ControlKeyState controlKeyState(IConfigBase *config)
{
    if (!config)
        return ControlKeyState::None;
    QString key;
    // The key is looked at before the lost flag, so a usable key counts as Provisioned even if the
    // flag is still set. A key that is empty or all blanks falls through to the flag.
    if (config->getString(nullptr, controlKeyPath(), key) == IConfigBase::RC_Ok) {
        // A mask stands where a key was.
        if (isMask(key))
            return ControlKeyState::Lost;
        if (!key.trimmed().isEmpty())
            return ControlKeyState::Provisioned;
    }
    bool lost = false;
    if (config->getBool(nullptr, lostKeyPath(), lost) == IConfigBase::RC_Ok && lost)
        return ControlKeyState::Lost;
    return ControlKeyState::None;
}

bool isControlKeyProvisioned(IConfigBase *config)
{
    return controlKeyState(config) == ControlKeyState::Provisioned;
}

} // namespace DeviceSecrets
