#include "LanguageManager.h"

#include "DataModelBase.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "IMaintenanceGUI.h"
#include "MaintenanceLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>
#include <QTranslator>

const char *const LanguageManager::FontsDirectory = "/usr/local/qtopia/lib/fonts";
const char *const LanguageManager::DefaultFont = "DejaVuSansMono-Bold.ttf";

LanguageManager::LanguageManager(bool scanNow, QObject *parent)
    : QObject(parent)
{
    if (scanNow)
        scanLanguages();
}

LanguageManager::~LanguageManager()
{
    removeTranslator();
}

QString LanguageManager::fontsDirectory()
{
    return DevicePath::devicePath(QString::fromLatin1(FontsDirectory));
}

QString LanguageManager::languageDirectory()
{
    return QStringLiteral("%1/languages/").arg(fontsDirectory());
}

bool LanguageManager::isValidLanguageName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QString LanguageManager::translationFile(const QString &name)
{
    if (!isValidLanguageName(name))
        return QString();
    const QString prefix = QStringLiteral("%1-").arg(GlobalFuncs::productTag());
    return QStringLiteral("%1%2%3.qm").arg(languageDirectory(), prefix, name);
}

void LanguageManager::scanLanguages()
{
    QList<QVariant> languages;
    const QDir dir(languageDirectory());
    if (dir.exists()) {
        const QFileInfoList files = dir.entryInfoList(QStringList {QStringLiteral("*-*.qm")},
                                                      QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &info : files) {
            const QString name = info.completeBaseName()
                                         .section(QLatin1Char('.'), 0, 0)
                                         .section(QLatin1Char('-'), -1);
            QString native;
            QFile nativeFile(languageDirectory() + QLatin1Char('/') + name +
                             QStringLiteral(".utf8"));
            if (isValidLanguageName(name) && nativeFile.open(QIODevice::ReadOnly)) {
                QTextStream stream(&nativeFile);
                stream.setCodec("UTF-8");
                native = stream.readLine();
            }
            QVariantMap entry;
            entry.insert(QStringLiteral("name"), name);
            entry.insert(QStringLiteral("native"), native);
            entry.insert(QStringLiteral("filename"), info.absoluteFilePath());
            languages << entry;
        }
    }
    m_languages = languages;
}

int LanguageManager::changeLanguage(const QString &name)
{
    if (name.isEmpty())
        return -1;
    if (!isValidLanguageName(name)) {
        MaintenanceLog::error("LanguageManager", "changeLanguage",
                              QStringLiteral("Language name refused: only letters, digits and "
                                             "\"_\" are allowed"));
        return -1;
    }
    MaintenanceLog::info("LanguageManager", "changeLanguage",
                         QStringLiteral("Change Language to %1").arg(name));
    const QString file = translationFile(name);
    MaintenanceLog::debug("LanguageManager", "changeLanguage",
                          QStringLiteral("languageFile = %1").arg(file));

    // The new translation is loaded before the old one is given up, so a
    // file that does not load leaves the current language in place.
    auto *translator = new QTranslator;
    if (!translator->load(file)) {
        delete translator;
        MaintenanceLog::error("LanguageManager", "changeLanguage",
                              QStringLiteral("Cannot load %1").arg(file));
        return -1;
    }
    removeTranslator();
    QCoreApplication::installTranslator(translator);
    m_translator = translator;
    if (DataModelBase *model = getDataModel())
        model->setCurrentLanguage(name);
    emit languageChanged();
    return 0;
}

void LanguageManager::loadDefaultFont()
{
    const QString path = QDir::toNativeSeparators(fontsDirectory() + QLatin1Char('/') +
                                                  QString::fromLatin1(DefaultFont));
    int id = -1;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        id = QFontDatabase::addApplicationFont(path);
    if (id == -1) {
        MaintenanceLog::error("LanguageManager", "loadDefaultFont",
                              QStringLiteral("Cannot load %1").arg(path));
        maintenanceGUI(m_gui)->showMessage(IMaintenanceGUI::CatMessage,
                                           QStringLiteral("ErrorMessages"),
                                           QStringLiteral("UnableToLoadDefaultFont"), false, true);
    }
}

void LanguageManager::removeTranslator()
{
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
    m_translator = nullptr;
}

void LanguageManager::removeFonts()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QFontDatabase::removeAllApplicationFonts();
}
