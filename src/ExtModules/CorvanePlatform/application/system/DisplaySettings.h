#pragma once

#include "DisplayType.h"

#include <QObject>
#include <QVariant>

class IDisplaySettingsStore;

// The operator's three display settings: background style, brightness level
// and backlight switch. Each change is stored as a default value of the
// settings database (category "Display") and announced with a signal; equal
// values change nothing. Lives with the platform data model; no lock, called
// in the GUI thread.
class DisplaySettings : public QObject
{
    Q_OBJECT

public:
    enum SettingIndex { IndexDisplayType = 0, IndexBrightness = 1, IndexBacklight = 2 };

    // Stored backlight values; any value but BacklightOff counts as on.
    static constexpr int BacklightOff = 1;
    static constexpr int BacklightOn = 2;
    static constexpr short DefaultBrightness = 7;

    explicit DisplaySettings(QObject *parent = nullptr);

    eDisplayType getDisplayType() const;
    bool isBacklightOn() const;
    short getBrightness() const;

    void setDisplayType(eDisplayType type);
    void setBacklight(int backlight);
    void setBrightness(short level);

    // 0 display type (int), 1 brightness (int), 2 backlight on (bool); the
    // int 0 for any other index.
    QVariant getValue(int index) const;
    void setValue(int index, const QVariant &value);

    // Applies the stored values, or the defaults where none is stored (and so
    // stores the defaults on a first start).
    void loadSettings();

    // The store to use instead of the registered settings database (not
    // owned; null returns to the database).
    void setStore(IDisplaySettingsStore *store);

signals:
    void displayTypeChanged(eDisplayType type);
    void backlightChanged(bool on);
    void brightnessChanged(short level);

private:
    IDisplaySettingsStore *store() const;
    void storeValue(const QString &feature, int value);
    QString storedText(const QString &feature) const;

    eDisplayType m_displayType = DISPLAYTYPE_NONE;
    int m_backlight = 0;
    short m_brightness = -1;
    IDisplaySettingsStore *m_pStore = nullptr; // not owned
};
