#include "ConfigSettings.h"

#include "ConfigKeyXML.h"
#include "IConfigBase.h"

#include <QVector>

namespace ConfigSettings {

namespace {

constexpr int kBool = IConfigBase::VT_Bool;
constexpr int kLong = IConfigBase::VT_Long;
constexpr int kString = IConfigBase::VT_String;

// Sorted by group. The readers: GlobalFuncs (system name, test equipment),
// CheckAppState (stealth boot), DataModelBase (screenshots, plot colours),
// ConfigSwitches (the device's switches), DeviceHardware (test boost),
// DataModell (the unit's identification, the forcing of operating modes).
const QVector<Setting> kSettings {
        {"/Device/HvGeneratorCharacteristics", kLong, "0"},
        {"/Device/TestBoostArticleNumbers", kString, ""},
        {"/Device/VLFBoosterEmulation", kBool, "false"},
        {"/General/PlottingColors", kString, "Standard"},
        {"/General/ScreenshotFunction", kBool, "false"},
        {"/General/StealthBoot", kBool, "false"},
        {"/General/SystemName", kString, nullptr},
        {"/HV Identification/TanDeltaPercisionE4", kBool, nullptr},
        {"/HV Identification/TanDeltaSupported", kBool, nullptr},
        {"/OperatingModes/", kBool, nullptr},
        {"/Settings/DebugMode", kBool, "false"},
        {"/Settings/DevelCosRectType", kBool, "false"},
        {"/Settings/DevelopmentMode", kBool, "false"},
        {"/Settings/NRPClosePanicLevel", kLong, "1"},
        {"/Settings/OpModeForcer", kBool, "false"},
        {"/Settings/ShowHVStateword", kBool, "false"},
        {"/Settings/ShowRebootHVUnit", kBool, "false"},
        {"/Settings/ShowTanD", kBool, "false"},
        {"/Software/TestEquipmentMode/Enabled", kBool, "false"},
};

bool isGroup(const Setting &setting)
{
    return QLatin1String(setting.path).endsWith(QLatin1Char('/'));
}

QString normalised(const QString &path)
{
    return QLatin1Char('/') +
           path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString typeName(int type)
{
    switch (type) {
    case IConfigBase::VT_Binary:
        return QStringLiteral("binary");
    case IConfigBase::VT_String:
        return QStringLiteral("string");
    case IConfigBase::VT_Long:
        return QStringLiteral("long");
    case IConfigBase::VT_Double:
        return QStringLiteral("double");
    case IConfigBase::VT_Bool:
        return QStringLiteral("bool");
    default:
        return QStringLiteral("no type");
    }
}

// The first child element of the tag with the name, as the store finds it.
QDomElement childNamed(const QDomElement &parent, const QString &tag, const QString &name)
{
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull();
         e = e.nextSiblingElement(tag)) {
        if (e.attribute(QStringLiteral("name")) == name)
            return e;
    }
    return QDomElement();
}

// The key the store reaches through the names below root; null when none.
QDomElement keyAt(const QDomElement &root, const QStringList &names)
{
    QDomElement at = root;
    for (const QString &name : names) {
        if (at.isNull())
            break;
        at = childNamed(at, QStringLiteral("key"), name);
    }
    return at;
}

// The value element the store reaches at path below root; null when none.
QDomElement valueAt(const QDomElement &root, const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QDomElement();
    const QString name = parts.takeLast();
    const QDomElement key = keyAt(root, parts);
    return key.isNull() ? QDomElement() : childNamed(key, QStringLiteral("value"), name);
}

// The paths of the values directly below the key at path (a group setting).
QStringList valuesBelow(const QDomElement &root, const QString &keyPath)
{
    const QStringList parts = keyPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QDomElement key = keyAt(root, parts);
    QStringList paths;
    for (QDomElement e = key.firstChildElement(QStringLiteral("value")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("value"))) {
        const QString name = e.attribute(QStringLiteral("name"));
        const QString path =
                QLatin1Char('/') + parts.join(QLatin1Char('/')) + QLatin1Char('/') + name;
        if (!name.isEmpty() && !paths.contains(path))
            paths << path;
    }
    return paths;
}

// Whether the element is one the store made itself without a value (the
// list and read-only operations): no type and no text.
bool isPlaceholder(const QDomElement &value)
{
    return !value.hasAttribute(QStringLiteral("type")) && value.text().trimmed().isEmpty();
}

// The value as the device reads a setting of its type, in the form the
// store writes it; null when it does not read as that type.
QString readAs(const QDomElement &root, const QString &path, int type)
{
    ConfigKeyXML key(root);
    switch (type) {
    case IConfigBase::VT_Bool: {
        bool flag = false;
        if (key.getBool(path, flag) != IConfigBase::RC_Ok)
            return QString();
        return flag ? QStringLiteral("true") : QStringLiteral("false");
    }
    case IConfigBase::VT_Long: {
        long number = 0;
        if (key.getLong(path, number) != IConfigBase::RC_Ok)
            return QString();
        return QString::number(number);
    }
    default: {
        QString text;
        if (key.getString(path, text) != IConfigBase::RC_Ok)
            return QString();
        return text.isNull() ? QStringLiteral("") : text;
    }
    }
}

} // namespace

const Setting *find(const QString &path)
{
    const QString wanted = normalised(path);
    for (const Setting &setting : kSettings) {
        const QLatin1String own(setting.path);
        if (isGroup(setting)) {
            if (wanted.startsWith(own) && wanted.size() > own.size() &&
                !wanted.midRef(own.size()).contains(QLatin1Char('/')))
                return &setting;
        } else if (wanted == own) {
            return &setting;
        }
    }
    return nullptr;
}

FileCheck checkFile(const QDomElement &root, const QDomElement &live)
{
    FileCheck check;
    ConfigKeyXML key(root);
    for (const Setting &setting : kSettings) {
        const QString own = QString::fromLatin1(setting.path);
        const QStringList paths = isGroup(setting) ? valuesBelow(root, own) : QStringList {own};
        for (const QString &path : paths) {
            const QDomElement value = valueAt(root, path);
            if (value.isNull() || isPlaceholder(value)) {
                // Not carried: the device sets it back to its preset.
                if (!setting.preset || live.isNull())
                    continue;
                const QString held = readAs(live, path, setting.type);
                if (!held.isNull() && held != QLatin1String(setting.preset))
                    check.lacking << path;
                continue;
            }
            const int type = key.typeOf(value);
            if (type != setting.type) {
                check.wrongType << QStringLiteral("%1: %2, read as %3")
                                           .arg(path, typeName(type), typeName(setting.type));
                continue;
            }
            check.read << path;
        }
    }
    return check;
}

} // namespace ConfigSettings
