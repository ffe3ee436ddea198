/*
 * Turns the keys of the wizard's answers into path and value pairs and writes the permitted ones
 * to the configuration. entries() splits the keys and strips quotes; apply() filters the pairs,
 * asks the configuration for each path's stored type and converts the text to it. Each pair ends
 * in exactly one of three counts: written, not allowed or unusable.
 */
#include "WizardConfiguration.h"

#include "DeviceSecrets.h"
#include "IConfigBase.h"
#include "Logging.h"
#include "LoggingData.h"

namespace WizardConfiguration {

QString stripQuotes(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.at(0);
    if (first != QLatin1Char('\'') && first != QLatin1Char('"'))
        return value;
    // With one character, size() - 2 would be -1, which mid() takes as "up to the end", so this
    // case is settled here.
    if (value.size() < 2)
        return QString();
    return value.mid(1, value.size() - 2);
}

QList<Entry> entries(const QMap<QString, QString> &answers)
{
    QList<Entry> result;
    // The map runs in key order. Keys a=1 and a=2 both give an entry for a, and apply() writes
    // them in that order.
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        const QString &key = it.key();
        if (!key.contains(QLatin1Char('=')))
            continue;
        // A key a/b="5" gives path a/b and value 5; a=b=c gives value b.
        const QStringList parts = key.split(QLatin1Char('='));
        result.append(Entry {parts.at(0), stripQuotes(parts.value(1))});
    }
    return result;
}

namespace {

// On an unknown word flag keeps its old value, so the caller must look at the result first.
bool parseFlag(const QString &text, bool &flag)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1") ||
        word == QLatin1String("yes")) {
        flag = true;
        return true;
    }
    if (word == QLatin1String("false") || word == QLatin1String("0") ||
        word == QLatin1String("no")) {
        flag = false;
        return true;
    }
    return false;
}

void logSkipped(const char *reason, int count)
{
    // The paths and values come from the stick; only the count is logged.
    if (count > 0) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Wizard answers not applied (%1)").arg(QLatin1String(reason)),
                  count, "WizardConfiguration", "apply");
    }
}

} // namespace

int apply(IConfigBase *config, const QList<Entry> &entries, const QSet<QString> &allowedPaths)
{
    if (!config)
        return 0;
    // One save for all answers, at the end.
    ConfigSaveGroup group(config);
    int written = 0;
    int notAllowed = 0;
    int unusable = 0;
    for (const Entry &entry : entries) {
        // A wizard file comes from the stick: it never sets a secret, even
        // where a program lists one among its wizard keys.
        if (!allowedPaths.contains(entry.path) ||
            DeviceSecrets::isDeviceOwnedPath(QLatin1Char('/') +
                                             entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                                     .join(QLatin1Char('/')))) {
            // The device-owned test sees a normalised path, a//b/ as /a/b, while the allowed set
            // is compared with the path as written.
            ++notAllowed;
            continue;
        }
        int type = IConfigBase::VT_Unknown;
        if (config->getValueType(nullptr, entry.path, type) != IConfigBase::RC_Ok) {
            ++unusable;
            continue;
        }
        // This start value stands when the text does not parse or the type has no case below, so
        // both count as unusable.
        int rc = IConfigBase::RC_NotConvertible;
        switch (type) {
        case IConfigBase::VT_Bool: {
            bool flag = false;
            if (parseFlag(entry.value, flag))
                rc = config->setBool(nullptr, entry.path, flag);
            break;
        }
        case IConfigBase::VT_Long: {
            // The store reads long values back as signed 32-bit.
            bool ok = false;
            // toInt() rather than toLong() refuses 2147483648 even where long has 64 bits. Base 10
            // also refuses a text such as 0x10.
            const long number = entry.value.trimmed().toInt(&ok, 10);
            // min == max keeps the stored range
            if (ok)
                rc = config->setLong(nullptr, entry.path, number, 0, 0, 0);
            break;
        }
        case IConfigBase::VT_String:
            // Text is stored as it came, without the trimming that flags and numbers get.
            rc = config->setString(nullptr, entry.path, entry.value);
            break;
        default:
            break;
        }
        if (rc == IConfigBase::RC_Ok)
            ++written;
        else
            ++unusable;
    }
    logSkipped("not a wizard key", notAllowed);
    logSkipped("unknown key or unusable value", unusable);
    return written;
}

} // namespace WizardConfiguration
