/*
 * Switches the application's translation, lists the installed ones and guards a start against a
 * translation that keeps the screen from appearing. startLanguage writes a marker file before
 * loading, and the first paint event, seen by an application-wide event filter, leads to
 * startReached, which deletes it. A marker found at the next start therefore means that the last
 * one did not get that far. A second file carries the failure count across the start in the
 * built-in language that follows. changeLanguage swaps the owned translator.
 */
#include "LanguageManager.h"

#include "DataModelBase.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "IMaintenanceGUI.h"
#include "MaintenanceLog.h"
#include "TranslationLoader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>
#include <QTranslator>

#include <unistd.h>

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
    // A start that ends normally before its first paint (a run without a
    // screen) did not fail on its translation.
    if (m_watchingFirstPaint)
        startReached();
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

// Only ASCII passes, so accented letters are refused as well as slash, dot and hyphen.
// translationFile depends on this: a name cannot lead out of the language directory or add a
// hyphen to those that scanLanguages splits at.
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

bool LanguageManager::isUsableTranslation(const QByteArray &content, QString *reason)
{
    return TranslationLoader::isUsable(content, reason);
}

bool LanguageManager::isUsableTranslationFile(const QString &path, QString *reason)
{
    return TranslationLoader::isUsableFile(path, reason);
}

QString LanguageManager::readNativeName(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    // The file type is checked before opening, because opening a FIFO could block the GUI thread.
    // Unbuffered keeps the read itself to the bound.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    QByteArray line = file.read(MaxNativeNameBytes);
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    // A name cut at the bound may end inside a character: the decoder drops
    // what is incomplete.
    return QString::fromUtf8(line).remove(QChar::ReplacementCharacter).trimmed();
}

QString LanguageManager::startMarkerPath()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Config) + QStringLiteral("/language-start.pending");
}

QString LanguageManager::failedStartsPath()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Config) + QStringLiteral("/language-start.failed");
}

namespace {

// A start note: the translation file and a count of failed starts, one per
// line. A note that does not read as one counts as none.
struct StartNote
{
    QString file;
    int failures = 0;
    bool valid = false;
};

StartNote readStartNote(const QString &path)
{
    StartNote note;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return note;
    // The text "x.qm", "1", each with its line break, splits into three parts, the last one empty.
    // A missing or unreadable count is taken as 0, while an empty first line makes the whole note
    // invalid.
    const QList<QByteArray> lines = file.read(2048).split('\n');
    note.file = QString::fromUtf8(lines.value(0)).trimmed();
    bool ok = false;
    note.failures = lines.size() > 1 ? lines.at(1).trimmed().toInt(&ok) : 0;
    if (!ok || note.failures < 0)
        note.failures = 0;
    note.valid = !note.file.isEmpty();
    return note;
}

// Written and synced before the translation loads: a power cut a moment
// later still finds it.
bool writeStartNote(const QString &path, const QString &translation, int failures)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = translation.toUtf8() + '\n' + QByteArray::number(failures) + '\n';
    // flush hands Qt's buffer to the system first, since fsync can only sync what has arrived
    // there. After a short write the result is false, and startLanguage then does not watch for
    // the first paint.
    const bool written = file.write(text) == text.size() && file.flush();
    ::fsync(file.handle());
    file.close();
    return written;
}

void loadLogTranslation()
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->loadTranslator();
}

void unloadLogTranslation()
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->unloadTranslator();
}

} // namespace

// Example with MaxFailedStarts 2: a first start writes a marker with count 0 and dies. The second
// finds it, notes 1 failure and runs built-in. The third finds no marker, carries the 1 into a new
// one and dies. The fourth counts 2 and, if that file is still the chosen one, stores English.
int LanguageManager::startLanguage(const QString &name, QString *refusedFile)
{
    const QString marker = startMarkerPath();
    const StartNote last = readStartNote(marker);
    // The marker goes before anything else, so the start in the built-in language is not itself
    // counted as failed and the one after it tries the translation again.
    QFile::remove(marker);
    if (last.valid) {
        // The last start loaded this file and never painted: whether the file
        // or a power cut brought it down is not known. This start runs in the
        // built-in language either way; the choice goes only when the same
        // file failed twice in a row.
        const int failures = last.failures + 1;
        if (refusedFile)
            *refusedFile = last.file;
        removeTranslator();
        unloadLogTranslation();
        // If name now leads to another file, the stored choice stays and the count is kept for the
        // file that failed.
        const bool chosen = translationFile(name) == last.file;
        if (failures >= MaxFailedStarts && chosen) {
            QFile::remove(failedStartsPath());
            MaintenanceLog::error("LanguageManager", "startLanguage",
                                  QStringLiteral("%1 starts in a row with %2 ended before their "
                                                 "first paint: the built-in language is chosen")
                                          .arg(failures)
                                          .arg(last.file));
            if (DataModelBase *model = getDataModel())
                model->setCurrentLanguage(QStringLiteral("English"));
        } else {
            writeStartNote(failedStartsPath(), last.file, failures);
            MaintenanceLog::error("LanguageManager", "startLanguage",
                                  QStringLiteral("The last start with %1 ended before its first "
                                                 "paint: this start runs in the built-in language")
                                          .arg(last.file));
        }
        emit languageChanged();
        return -1;
    }

    // Every translation this start loads (the log's English texts and the
    // chosen language) loads under the marker.
    const QString file = translationFile(name);
    if (!file.isEmpty()) {
        const StartNote failed = readStartNote(failedStartsPath());
        const int previous = failed.valid && failed.file == file ? failed.failures : 0;
        if (writeStartNote(marker, file, previous) && !m_watchingFirstPaint) {
            m_watchingFirstPaint = true;
            QCoreApplication::instance()->installEventFilter(this);
        }
    }
    loadLogTranslation();
    return changeLanguage(name);
}

// Sees the events of the whole application while installed, so it takes itself out at the first
// paint. The base class returns false, so the event still reaches its receiver.
bool LanguageManager::eventFilter(QObject *watched, QEvent *event)
{
    // Only widgets are sent paint events.
    if (m_watchingFirstPaint && event->type() == QEvent::Paint) {
        m_watchingFirstPaint = false;
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: the paint under way completes first.
        QTimer::singleShot(0, this, &LanguageManager::startReached);
    }
    return QObject::eventFilter(watched, event);
}

// Runs from the queued timer or from the destructor. Removing the count too means that only
// failures without a good start between them add up. The built-in start after a failure sets no
// watch, so it does not get here and the count survives it.
void LanguageManager::startReached()
{
    QFile::remove(startMarkerPath());
    QFile::remove(failedStartsPath());
}

void LanguageManager::scanLanguages()
{
    QList<QVariant> languages;
    const QDir dir(languageDirectory());
    if (dir.exists()) {
        const QFileInfoList files = dir.entryInfoList(QStringList {QStringLiteral("*-*.qm")},
                                                      QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &info : files) {
            // Example: "tag-x-German.v2.qm" loses its suffix, then everything from the first dot,
            // then everything up to the last hyphen, which leaves "German".
            const QString name = info.completeBaseName()
                                         .section(QLatin1Char('.'), 0, 0)
                                         .section(QLatin1Char('-'), -1);
            // A file whose name part is invalid is still listed, with an empty native name, but
            // changeLanguage refuses it.
            const QString native =
                    isValidLanguageName(name)
                            ? readNativeName(languageDirectory() + name + QStringLiteral(".utf8"))
                            : QString();
            QVariantMap entry;
            entry.insert(QStringLiteral("name"), name);
            entry.insert(QStringLiteral("native"), native);
            entry.insert(QStringLiteral("filename"), info.absoluteFilePath());
            languages << entry;
        }
    }
    // Replaced in place: a pointer handed out by getLanguages stays valid and sees the new list,
    // which is empty when the directory does not exist.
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
    QString reason;
    std::unique_ptr<QTranslator> loaded = TranslationLoader::load(file, &reason);
    if (!loaded) {
        MaintenanceLog::error("LanguageManager", "changeLanguage",
                              QStringLiteral("Cannot load %1: %2").arg(file, reason));
        return -1;
    }
    // Ownership moves from the unique_ptr to m_translator; the application only refers to an
    // installed translator and does not delete it.
    QTranslator *translator = loaded.release();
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
    // Application fonts need a QGuiApplication. Under a plain QCoreApplication the id stays -1 and
    // the call ends in the error branch.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        id = QFontDatabase::addApplicationFont(path);
    if (id == -1) {
        MaintenanceLog::error("LanguageManager", "loadDefaultFont",
                              QStringLiteral("Cannot load %1").arg(path));
        maintenanceGUI(m_gui)->showMessage(MC_Message, QStringLiteral("ErrorMessages"),
                                           QStringLiteral("UnableToLoadDefaultFont"), false, true);
    }
}

// Leaves the model's language as it is and does not emit languageChanged; startLanguage and
// changeLanguage do that themselves. A second call does nothing, because the pointer is cleared.
void LanguageManager::removeTranslator()
{
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
    m_translator = nullptr;
}

// Drops every font added to the application through QFontDatabase, not just the default one, which
// loadDefaultFont can add again.
void LanguageManager::removeFonts()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QFontDatabase::removeAllApplicationFonts();
}
