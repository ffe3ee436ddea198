#include "LanguageManager.h"

#include "DataModelBase.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "IMaintenanceGUI.h"
#include "MaintenanceLog.h"
#include "OutsideXml.h"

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

#include <cstring>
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
        QFile::remove(startMarkerPath());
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

namespace {

quint32 read32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 read16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// One message of the messages block, starting at offset: tagged fields up to
// the end tag, each within the block.
bool messageFits(const uchar *data, quint32 size, quint32 offset)
{
    enum {
        End = 1,
        SourceText16,
        Translation,
        Context16,
        Obsolete1,
        SourceText,
        Context,
        Comment,
        Obsolete2
    };
    quint32 at = offset;
    for (;;) {
        if (at >= size)
            return false;
        const uchar tag = data[at++];
        switch (tag) {
        case End:
            return true;
        case Obsolete1:
            if (size - at < 4)
                return false;
            at += 4;
            break;
        case Translation:
        case SourceText16:
        case Context16:
        case SourceText:
        case Context:
        case Comment: {
            if (size - at < 4)
                return false;
            const quint32 length = read32(data + at);
            at += 4;
            if (tag == Translation && length == 0xffffffffu)
                break; // a null translation
            if (length > size - at || (tag == Translation && length % 2 != 0))
                return false;
            at += length;
            break;
        }
        case Obsolete2:
            break;
        default:
            return false;
        }
    }
}

// The contexts block: a table of chains of length-prefixed names.
bool contextsFit(const uchar *data, quint32 size)
{
    if (size < 2)
        return false;
    const quint32 tableSize = read16(data);
    const quint32 chains = 2 + 2 * tableSize;
    if (tableSize == 0 || chains > size)
        return false;
    for (quint32 i = 0; i < tableSize; ++i) {
        const quint32 slot = read16(data + 2 + 2 * i);
        if (slot == 0)
            continue;
        quint32 at = chains + 2 * slot;
        for (;;) {
            if (at >= size)
                return false;
            const quint32 length = data[at++];
            if (length == 0)
                break;
            if (length > size - at)
                return false;
            at += length;
        }
    }
    return true;
}

} // namespace

bool LanguageManager::isUsableTranslation(const QByteArray &content, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    static const uchar magic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                    0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    const auto *data = reinterpret_cast<const uchar *>(content.constData());
    const quint32 size = quint32(content.size());
    if (content.size() > MaxTranslationSize)
        return refuse(QStringLiteral("larger than %1 bytes").arg(MaxTranslationSize));
    if (size < 16 || memcmp(data, magic, 16) != 0)
        return refuse(QStringLiteral("no translation file"));
    enum { Contexts = 0x2f, Hashes = 0x42, Messages = 0x69 };
    const uchar *hashes = nullptr;
    const uchar *messages = nullptr;
    quint32 hashesSize = 0;
    quint32 messagesSize = 0;
    quint32 at = 16;
    while (at < size) {
        if (size - at < 5)
            return refuse(QStringLiteral("block header cut off at %1").arg(at));
        const uchar tag = data[at];
        const quint32 length = read32(data + at + 1);
        at += 5;
        if (length > size - at)
            return refuse(QStringLiteral("block at %1 runs past the end").arg(at - 5));
        const uchar *block = data + at;
        switch (tag) {
        case Contexts:
            if (!contextsFit(block, length))
                return refuse(QStringLiteral("damaged context table"));
            break;
        case Hashes:
            hashes = block;
            hashesSize = length;
            break;
        case Messages:
            messages = block;
            messagesSize = length;
            break;
        default: // numerus rules, dependencies, language: not looked up by offset
            break;
        }
        at += length;
    }
    if (hashesSize % 8 != 0)
        return refuse(QStringLiteral("damaged hash table"));
    for (quint32 i = 0; i < hashesSize; i += 8) {
        if (!messages || !messageFits(messages, messagesSize, read32(hashes + i + 4)))
            return refuse(QStringLiteral("message %1 outside the messages").arg(i / 8));
    }
    return true;
}

bool LanguageManager::isUsableTranslationFile(const QString &path, QString *reason)
{
    QByteArray content;
    QString why;
    if (!readOutsideFile(path, MaxTranslationSize, &content, &why)) {
        if (reason)
            *reason = why;
        return false;
    }
    return isUsableTranslation(content, reason);
}

QString LanguageManager::readNativeName(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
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

int LanguageManager::startLanguage(const QString &name, QString *refusedFile)
{
    const QString marker = startMarkerPath();
    QFile pending(marker);
    if (pending.open(QIODevice::ReadOnly)) {
        const QString file = QString::fromUtf8(pending.read(1024)).trimmed();
        pending.close();
        QFile::remove(marker);
        MaintenanceLog::error("LanguageManager", "startLanguage",
                              QStringLiteral("The last start with %1 ended before its first "
                                             "paint: starting in the built-in language")
                                      .arg(file));
        if (refusedFile)
            *refusedFile = file;
        removeTranslator();
        if (DataModelBase *model = getDataModel())
            model->setCurrentLanguage(QStringLiteral("English"));
        emit languageChanged();
        return -1;
    }
    const QString file = translationFile(name);
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        QDir().mkpath(QFileInfo(marker).absolutePath());
        QFile write(marker);
        if (write.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            write.write(file.toUtf8());
            write.flush();
            ::fsync(write.handle());
            write.close();
            if (!m_watchingFirstPaint) {
                m_watchingFirstPaint = true;
                QCoreApplication::instance()->installEventFilter(this);
            }
        }
    }
    return changeLanguage(name);
}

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

void LanguageManager::startReached()
{
    QFile::remove(startMarkerPath());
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

    // The translator trusts the offsets in the file: a damaged one crashed
    // at the first lookup, at every start.
    QString reason;
    if (!isUsableTranslationFile(file, &reason)) {
        MaintenanceLog::error("LanguageManager", "changeLanguage",
                              QStringLiteral("Cannot load %1: %2").arg(file, reason));
        return -1;
    }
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
