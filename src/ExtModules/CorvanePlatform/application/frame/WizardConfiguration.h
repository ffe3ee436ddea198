#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class IConfigBase;

// The wizard's answers as configuration values. A step's key has the form
// path "=" value (the value may be quoted); the wizard file comes from the USB
// stick, so its values reach the configuration only for the paths the device
// allows.
namespace WizardConfiguration {

struct Entry
{
    QString path;
    QString value;

    bool operator==(const Entry &other) const { return path == other.path && value == other.value; }
};

// The (path, value) pairs of the keys that hold "=": the path is the text
// before the first "=", the value the text after it up to a second "=".
// Keys without "=" are skipped; the answer texts themselves are not used.
QList<Entry> entries(const QMap<QString, QString> &answers);

// A value that begins with a single or a double quote loses its first and its
// last character; a lone quote gives the empty text.
QString stripQuotes(const QString &value);

// Writes the entries whose path is allowed and already exists in the
// configuration, converted to the stored value's type (bool, long or
// string). Returns the number of values written.
int apply(IConfigBase *config, const QList<Entry> &entries, const QSet<QString> &allowedPaths);

} // namespace WizardConfiguration
