/*
 * Keeps three display values in memory, writes each changed one to a settings store and then
 * signals it. loadSettings passes the stored texts through the same setters that later changes
 * use, so values loaded at start-up are announced in the same way. Storage goes through store(),
 * which picks the replacement store or the database, while getValue and setValue map an index onto
 * the named accessors.
 */
#include "DisplaySettings.h"

#include "DatabaseDisplaySettingsStore.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QCoreApplication>

namespace {
const QString kCategory = QStringLiteral("Display");
const QString kDisplayType = QStringLiteral("DisplayType");
const QString kBrightness = QStringLiteral("Brightness");
const QString kBacklight = QStringLiteral("Backlight");
} // namespace

DisplaySettings::DisplaySettings(QObject *parent)
    : QObject(parent)
{ }

void DisplaySettings::setStore(IDisplaySettingsStore *store)
{
    m_pStore = store;
}

IDisplaySettingsStore *DisplaySettings::store() const
{
    static DatabaseDisplaySettingsStore database; // stateless
    return m_pStore ? m_pStore : &database;
}

eDisplayType DisplaySettings::getDisplayType() const
{
    return m_displayType;
}

bool DisplaySettings::isBacklightOn() const
{
    return m_backlight != BacklightOff;
}

short DisplaySettings::getBrightness() const
{
    return m_brightness;
}

void DisplaySettings::storeValue(const QString &feature, int value)
{
    // A failed write is only logged: the member already holds the new value and the signal still
    // goes out, so the setting works until the next start.
    if (!store()->setDefaultValue(kCategory, feature, QString::number(value))) {
        logRecord(LL_Warning, "WARN", QStringLiteral("Display setting %1 not stored").arg(feature),
                  value, "DisplaySettings", "storeValue");
    }
}

QString DisplaySettings::storedText(const QString &feature) const
{
    return store()->getDefaultValue(kCategory, feature);
}

void DisplaySettings::setDisplayType(eDisplayType type)
{
    if (type == m_displayType)
        return;
    // Set before storing and emitting, so a slot that reads the getter sees the new value, and one
    // that sets the same value again ends at the check above.
    m_displayType = type;
    storeValue(kDisplayType, type);
    emit displayTypeChanged(type);
}

void DisplaySettings::setBacklight(int backlight)
{
    if (backlight == m_backlight)
        return;
    m_backlight = backlight;
    storeValue(kBacklight, backlight);
    emit backlightChanged(backlight != BacklightOff);
}

void DisplaySettings::setBrightness(short level)
{
    if (level == m_brightness)
        return;
    m_brightness = level;
    storeValue(kBrightness, level);
    emit brightnessChanged(level);
}

QVariant DisplaySettings::getValue(int index) const
{
    switch (index) {
    case IndexDisplayType:
        return QVariant(static_cast<int>(m_displayType));
    case IndexBrightness:
        return QVariant(static_cast<int>(m_brightness));
    case IndexBacklight:
        return QVariant(isBacklightOn());
    default:
        return QVariant(0);
    }
}

void DisplaySettings::setValue(int index, const QVariant &value)
{
    switch (index) {
    case IndexDisplayType:
        setDisplayType(static_cast<eDisplayType>(value.toInt()));
        break;
    case IndexBrightness:
        setBrightness(static_cast<short>(value.toInt()));
        break;
    case IndexBacklight:
        setBacklight(value.toInt());
        break;
    default:
        break;
    }
}

void DisplaySettings::loadSettings()
{
    // No entry, an empty text or one that is not a decimal number falls back
    // to the default, which the setter then stores.
    bool ok = false;
    int type = storedText(kDisplayType).toInt(&ok, 10);
    if (!ok)
        type = DISPLAYTYPE_UNIFORM;
    setDisplayType(static_cast<eDisplayType>(type));

    // Handles waiting events between the values. Code run from here may call back into this
    // object; the brightness and backlight loaded below then replace what it set.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    // A number beyond the range of short, such as "40000", also fails the conversion and gives
    // DefaultBrightness.
    short level = storedText(kBrightness).toShort(&ok, 10);
    if (!ok)
        level = DefaultBrightness;
    setBrightness(level);

    int backlight = storedText(kBacklight).toInt(&ok, 10);
    if (!ok)
        backlight = BacklightOn;
    // Comes after the brightness because DisplayManager::enableBacklight fades up to the level it
    // finds on the lines, so that level has to be there first.
    setBacklight(backlight);
}
