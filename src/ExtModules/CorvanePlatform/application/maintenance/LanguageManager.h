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

    // Whether the bytes (the file) are a translation that TranslationLoader
    // loads; the reason when not. Installing a language package checks with it.
    static bool isUsableTranslation(const QByteArray &content, QString *reason = nullptr);
    static bool isUsableTranslationFile(const QString &path, QString *reason = nullptr);
    // The native name of a language: the first line of "<name>.utf8", read as
    // at most MaxNativeNameBytes bytes of a regular file.
    static QString readNativeName(const QString &path);
    static constexpr int MaxNativeNameBytes = 128;

    // The language at a start, with the log's English texts. Both load under
    // a start marker that the first complete paint of a widget removes. A
    // start that finds the marker of the last one (that start loaded a file
    // and never painted) loads no translation: it runs in the built-in
    // language, returns -1 and names the file in refusedFile for the report.
    // The stored choice goes back to English only when the same file brought
    // MaxFailedStarts starts in a row down; one failure may have been a
    // power cut. Otherwise as changeLanguage.
    int startLanguage(const QString &name, QString *refusedFile);
    static constexpr int MaxFailedStarts = 2;
    // The file that marks a start whose first paint is still to come.
    static QString startMarkerPath();
    // The file that counts failed starts of one translation file between
    // the start that found the failure and the next start with that file.
    static QString failedStartsPath();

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startReached();

    QList<QVariant> m_languages;
    bool m_watchingFirstPaint = false;
    QTranslator *m_translator = nullptr; // owned; installed in the application
    IMaintenanceGUI *m_gui = nullptr;    // not owned
};
