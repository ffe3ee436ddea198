#include "SecretConfigValues.h"

#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QPair>

namespace SecretConfigValues {

QStringList paths()
{
    return {QStringLiteral("/Settings/PasswordRecords"), QStringLiteral("/Settings/NRPControlKey")};
}

bool isSecret(const QString &valuePath)
{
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
        const QString own = path + QLatin1Char('/') + e.attribute(kNameAttribute);
        elements->append(qMakePair(own, e));
        if (e.tagName() != kValueTag)
            collect(e, own, elements);
    }
}

// The first element of every path.
QMap<QString, QDomElement> byPath(const Elements &elements)
{
    QMap<QString, QDomElement> map;
    for (const auto &entry : elements) {
        if (!map.contains(entry.first))
            map.insert(entry.first, entry.second);
    }
    return map;
}

bool isSecretValue(const QString &path, const QDomElement &element)
{
    return element.tagName() == kValueTag && isSecret(path);
}

void setText(QDomElement element, const QString &text)
{
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(text));
}

QString parentPath(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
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

QByteArray keepDeviceSecrets(const QByteArray &incoming, const QByteArray &live)
{
    QDomDocument target;
    QDomDocument own;
    if (!target.setContent(incoming, false) || !own.setContent(live, false))
        return incoming;
    Elements incomingElements;
    collect(target.documentElement(), QString(), &incomingElements);
    QMap<QString, QDomElement> wanted = byPath(incomingElements);
    Elements ownElements;
    collect(own.documentElement(), QString(), &ownElements);
    const QMap<QString, QDomElement> kept = byPath(ownElements);

    bool changed = false;
    // Masked or missing secrets take the device's value.
    for (const auto &entry : qAsConst(ownElements)) {
        const QString &path = entry.first;
        const QDomElement source = entry.second;
        if (kept.value(path) != source)
            continue; // a second value of the same name: the store reads the first
        if (!isSecretValue(path, source))
            continue;
        const QDomElement present = wanted.value(path);
        if (!present.isNull()) {
            if (present.text() == QLatin1String(Mask)) {
                setText(present, source.text());
                changed = true;
            }
            continue;
        }
        // Create the keys above it as the live file has them.
        QStringList missing;
        QString parent = parentPath(path);
        while (!parent.isEmpty() && !wanted.contains(parent)) {
            missing.prepend(parent);
            parent = parentPath(parent);
        }
        QDomElement anchor = parent.isEmpty() ? target.documentElement() : wanted.value(parent);
        if (anchor.tagName() == kValueTag)
            continue; // the incoming file has a value where the device has a key
        for (const QString &keyPath : qAsConst(missing)) {
            const QDomElement model = kept.value(keyPath);
            QDomElement key = target.createElement(model.tagName());
            key.setAttribute(kNameAttribute, model.attribute(kNameAttribute));
            anchor.appendChild(key);
            wanted.insert(keyPath, key);
            anchor = key;
        }
        const QDomElement copy = target.importNode(source, true).toElement();
        anchor.appendChild(copy);
        wanted.insert(path, copy);
        changed = true;
    }
    // A mask that the device cannot fill is left out: it is no value.
    for (const auto &entry : qAsConst(incomingElements)) {
        QDomElement element = entry.second;
        if (isSecretValue(entry.first, element) && element.text() == QLatin1String(Mask) &&
            !element.parentNode().isNull()) {
            element.parentNode().removeChild(element);
            changed = true;
        }
    }
    return changed ? target.toByteArray(2) : incoming;
}

} // namespace SecretConfigValues
