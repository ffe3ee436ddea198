#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class IMaintenanceGUI;
class QTranslator;

// The installed user-interface languages (the ".qm" files in the languages
// directory of the fonts partition), the switch between them, the default
// font, and the unloading of translator and fonts that a fonts or language
// update needs. GUI thread only: translators and application fonts are
// application-wide state and are changed only here.
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    static const char *const FontsDirectory; // "/usr/local/qtopia/lib/fonts"
    static const char *const DefaultFont;    // "DejaVuSansMono-Bold.ttf"

    explicit LanguageManager(bool scanNow = true, QObject *parent = nullptr);
    ~LanguageManager() override;

    // Not owned; null: the registered GUI facade.
    void setGUI(IMaintenanceGUI *gui) { m_gui = gui; }

    // Host paths (resolved under the device root).
    static QString fontsDirectory();
    static QString languageDirectory(); // with a trailing "/"
    // Language names are letters, digits and "_"; any other name builds no path.
    static bool isValidLanguageName(const QString &name);
    // Empty for an invalid name.
    static QString translationFile(const QString &name);

    void scanLanguages();
    void rescanLanguages() { scanLanguages(); }
    const QList<QVariant> *getLanguages() const { return &m_languages; }

    // 0 when the language is now active, -1 when nothing changed.
    int changeLanguage(const QString &name);
    void loadDefaultFont();
    void removeTranslator();
    void removeFonts();

signals:
    void languageChanged();

private:
    QList<QVariant> m_languages;
    QTranslator *m_translator = nullptr; // owned; installed in the application
    IMaintenanceGUI *m_gui = nullptr;    // not owned
};
