/*
 * Masks the secrets in an XML configuration, or swaps in the device's own values before one is
 * installed. Both operations parse the bytes into a DOM, let collect() flatten it into a list of
 * elements with their store paths, test each path and edit the tree through the listed handles.
 * DeviceSecrets supplies the path lists and puts the device's values back. Content in which
 * nothing changed is handed back byte for byte instead of being serialized again.
 */
#include "SecretConfigValues.h"

#include <QDomDocument>
#include <QList>
#include <QPair>

namespace SecretConfigValues {

QStringList paths()
{
    return DeviceSecrets::paths();
}

bool isSecret(const QString &valuePath)
{
    // The tests cover the path itself, the same path below extra leading keys, and a value inside
    // a secret key. With a secret "/a/b", the paths "/a/b", "/x/a/b" and "/a/b/c" match; "/a/bc"
    // does not, because the slash is appended before the search.
    for (const QString &secret : paths()) {
        if (valuePath == secret || valuePath.endsWith(secret) ||
            valuePath.contains(secret + QLatin1Char('/')))
            return true;
    }
    return false;
}

namespace {

const QString kValueTag = QStringLiteral("value");
const QString kNameAttribute = QStringLiteral("name");

using Elements = QList<QPair<QString, QDomElement>>;

// Every element below the root with its store path, in document order
// (a name that occurs twice is listed twice).
void collect(const QDomElement &parent, const QString &path, Elements *elements)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // From an empty start path, a key "net" holding a value "port" gives "/net" and then
        // "/net/port". The root's own name is not part of any path.
        const QString own = path + QLatin1Char('/') + e.attribute(kNameAttribute);
        elements->append(qMakePair(own, e));
        if (e.tagName() != kValueTag)
            collect(e, own, elements);
    }
}

bool isSecretValue(const QString &path, const QDomElement &element)
{
    return element.tagName() == kValueTag && isSecret(path);
}

// A value the device alone sets: a secret, the lost-key note or an access
// setting, wherever the file puts it (also below an extra top-level key).
bool isDeviceOwnedValue(const QString &path, const QDomElement &element)
{
    if (isSecretValue(path, element))
        return true;
    if (element.tagName() != kValueTag)
        return false;
    QStringList owned = DeviceSecrets::accessPaths();
    owned << DeviceSecrets::lostKeyPath();
    for (const QString &own : qAsConst(owned)) {
        if (path == own || path.endsWith(own))
            return true;
    }
    return false;
}

void setText(QDomElement element, const QString &text)
{
    // QDomElement is a handle, so the copy passed in edits the document itself. All children go,
    // since leftover markup or further text nodes would still count as part of the value.
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(text));
}

} // namespace

bool maskSecrets(const QByteArray &content, QByteArray *masked)
{
    QDomDocument document;
    if (!document.setContent(content, false))
        return false;
    Elements elements;
    collect(document.documentElement(), QString(), &elements);
    bool any = false;
    for (const auto &entry : qAsConst(elements)) {
        if (isSecretValue(entry.first, entry.second)) {
            setText(entry.second, QString::fromLatin1(Mask));
            any = true;
        }
    }
    *masked = any ? document.toByteArray(2) : content;
    return true;
}

QByteArray keepDeviceSecrets(const QByteArray &incoming, DeviceSecrets::Values *own, bool *foreign,
                             QStringList *accessKept)
{
    // Both outputs are reset before the parse, so the early return leaves no stale result in them.
    if (foreign)
        *foreign = false;
    if (accessKept)
        accessKept->clear();
    QDomDocument target;
    if (!target.setContent(incoming, false))
        return incoming;
    Elements elements;
    collect(target.documentElement(), QString(), &elements);
    const QString keyPath = DeviceSecrets::controlKeyPath();
    const QString lostPath = DeviceSecrets::lostKeyPath();
    bool changed = false;
    bool keyMasked = false;
    // The list holds handles of its own, so removing elements from the tree does not disturb this
    // walk.
    for (const auto &entry : qAsConst(elements)) {
        QDomElement element = entry.second;
        if (!isDeviceOwnedValue(entry.first, element))
            continue;
        if (entry.first.endsWith(keyPath) && DeviceSecrets::isMask(element.text()))
            keyMasked = true;
        if (foreign && isSecretValue(entry.first, element) &&
            !DeviceSecrets::isMask(element.text()) &&
            own->value(entry.first).text != element.text())
            *foreign = true;
        // Surrounding white space does not count as a difference, and a setting that occurs twice
        // is reported once.
        if (accessKept) {
            for (const QString &access : DeviceSecrets::accessPaths()) {
                if ((entry.first == access || entry.first.endsWith(access)) &&
                    !accessKept->contains(access) &&
                    own->value(access).text.trimmed() != element.text().trimmed())
                    accessKept->append(access);
            }
        }
        if (!element.parentNode().isNull()) {
            element.parentNode().removeChild(element);
            changed = true;
        }
    }
    // Runs after the loop, when the whole file has been seen, and before apply(), which has to
    // find the flag in own.
    if (keyMasked && !own->contains(keyPath))
        own->insert(lostPath,
                    DeviceSecrets::Value {QStringLiteral("bool"), QStringLiteral("true")});
    // apply() stands left of the || so that it runs even when elements were already removed.
    changed = DeviceSecrets::apply(target.documentElement(), *own) || changed;
    return changed ? target.toByteArray(2) : incoming;
}

} // namespace SecretConfigValues
