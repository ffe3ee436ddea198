/*
 * Supplies application-wide helpers: directory names, the marker for a configuration backup
 * already taken, the system name, the data model's thread and password records. Paths on the USB
 * stick depend on the system name, so getPath() goes through getSystemName(), which reads the
 * configuration and falls back to the product tag. Replacing the data model stops the old model's
 * thread before the new one is installed and started. Password records exist in three forms told
 * apart by their layout, and checkPassword() rebuilds the matching form from the salts in the
 * record and compares the two texts.
 */
#include "GlobalFuncs.h"

#include "AtomicFile.h"
#include "DevicePath.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "ICoreDataModel.h"
#include "Logging.h"
#include "LoggingData.h"
#include "ThreadGuard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <openssl/evp.h>

namespace {

const char *const kSystemNamePath = "/General/SystemName";
const char *const kTestEquipmentPath = "/Software/TestEquipmentMode/Enabled";
const int kMaxSystemNameLength = 32;

// Salt alphabet: a to z, A to Z, 0 to 9.
const char kSaltAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const int kSaltAlphabetSize = 62;
const int kSaltLength = 16;
const unsigned long kDataModelStopMs = 10000; // bound of the wait for the old model's thread

// The name is appended as it stands, so it has to be a plain directory name; getSystemName()
// ensures that for the configured one.
QString stickBase(const QString &name)
{
    return DevicePath::devicePath(QStringLiteral("/USB")) + QLatin1Char('/') + name;
}

// Compares every byte whatever the first difference, so that the time a
// check takes tells nothing about how much of a record matched.
bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR and judged after the loop, so there is no early exit. Only
    // unequal lengths end the comparison at once.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace

GlobalFuncs::GlobalFuncs()
    : QObject(nullptr)
{ }

QString GlobalFuncs::productTag()
{
    return QStringLiteral("tqa45");
}

QString GlobalFuncs::getApplicPath(int type)
{
    switch (type) {
    case AP_Application: {
        const QByteArray env = qgetenv("ApplicPath");
        // What counts is whether the variable is set: set but empty, it yields an empty path, not
        // the application directory.
        if (qEnvironmentVariableIsSet("ApplicPath"))
            return QString::fromLocal8Bit(env);
        return QCoreApplication::applicationDirPath();
    }
    case AP_Temp:
        return DevicePath::devicePath(QStringLiteral("/tmp"));
    case AP_Logfiles:
        return DevicePath::devicePath(QStringLiteral("/appdata") + QStringLiteral("/logfiles"));
    default:
        return QStringLiteral("./");
    }
}

// Card and configuration paths are settled first, without asking for the system name; all others
// lie on the stick below it, or below the product tag if defaultName is true. For updates, a
// missing own directory leads to one further call with defaultName true, which cannot recurse
// again.
QString GlobalFuncs::getPath(Path path, bool defaultName)
{
    if (path == PT_MmcMeasurements)
        return DevicePath::devicePath(QStringLiteral("/mnt/mmc") + QStringLiteral("/measurements"));
    if (path == PT_Config)
        return DevicePath::devicePath(QStringLiteral("/appdata") + QStringLiteral("/config"));

    const QString base = defaultName ? stickBase(productTag()) : stickBase(getSystemName());
    QString result;
    switch (path) {
    case PT_Updates:
        result = base + QStringLiteral("/updates");
        break;
    case PT_Logfiles:
        result = base + QStringLiteral("/logfiles");
        break;
    case PT_Reports:
        result = base + QStringLiteral("/reports");
        break;
    case PT_Screenshots:
        result = base + QStringLiteral("/screenshots");
        break;
    case PT_Measurements:
        result = base + QStringLiteral("/measurements");
        break;
    case PT_SystemDir:
    default:
        result = base;
        break;
    }

    // A stick prepared for another device (or by the service tool) carries
    // its updates under the product tag.
    if (path == PT_Updates && !defaultName && !QFileInfo(result).isDir())
        return getPath(PT_Updates, true);
    return result;
}

QString GlobalFuncs::configBackupFileName()
{
    return QCoreApplication::applicationName() + QStringLiteral("_backup.cfg.xml");
}

QString GlobalFuncs::configBackupDirectory()
{
    return getPath(PT_Updates, true);
}

// Lists the places in order of preference, the product tag's directory first. The own path is the
// same one if the device bears the product tag as its name or has no updates directory of its own
// on the stick, so it is added only when it differs.
QStringList GlobalFuncs::configBackupCandidates()
{
    const QString name = QLatin1Char('/') + configBackupFileName();
    QStringList files {configBackupDirectory() + name};
    const QString own = getPath(PT_Updates) + name;
    if (!files.contains(own))
        files << own;
    return files;
}

QString GlobalFuncs::findConfigBackup()
{
    for (const QString &file : configBackupCandidates()) {
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

namespace {

// 64 hexadecimal digits and a line feed, 65 bytes in all. isConfigBackupTaken() reads up to 128,
// so extra text after a correct digest also makes the comparison fail.
QByteArray backupDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + '\n';
}

} // namespace

QString GlobalFuncs::configBackupMarkPath()
{
    return getPath(PT_Config) + QLatin1Char('/') + configBackupFileName() +
           QStringLiteral(".taken");
}

bool GlobalFuncs::isConfigBackupTaken(const QByteArray &content)
{
    QFile mark(configBackupMarkPath());
    // A digest and its line end; whatever else stands there is no mark.
    return mark.open(QIODevice::ReadOnly) && mark.read(128) == backupDigest(content);
}

// The mark holds the digest of the content, not a name or time, so a backup with different content
// under the same file name does not count as taken.
bool GlobalFuncs::markConfigBackupTaken(const QByteArray &content)
{
    return AtomicFile::write(configBackupMarkPath(), backupDigest(content)) ==
           AtomicFile::Result::Ok;
}

void GlobalFuncs::clearConfigBackupMark()
{
    QFile::remove(configBackupMarkPath());
}

bool GlobalFuncs::ensureDirectories()
{
    QDir().mkpath(DevicePath::devicePath(QStringLiteral("/appdata")));
    const QString config = getPath(PT_Config);
    if (!QFileInfo(config).isDir())
        QDir().mkpath(config);
    const QString usb = DevicePath::devicePath(QStringLiteral("/USB"));
    if (!QFileInfo(usb).isDir())
        QDir().mkpath(usb);
    return true;
}

// Accepts 1 to 32 characters from the ASCII letters, digits, "-" and "_". Without "." and "/" a
// name can be neither ".." nor a path of several parts.
bool GlobalFuncs::isValidSystemName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxSystemNameLength)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QString GlobalFuncs::getSystemName()
{
    QString name = productTag();
    IConfigBase *config = getConfig();
    if (!config)
        return name;

    config->getStringDefault(nullptr, QString::fromLatin1(kSystemNamePath), name, QString());
    if (!isValidSystemName(name)) {
        // The name becomes a directory on the USB stick; a hand-edited or
        // damaged value must not lead anywhere else.
        LogContext {"GlobalFuncs", "getSystemName"}.logWarning(
                QStringLiteral("Stored system name rejected, using \"%1\"").arg(productTag()));
        return productTag();
    }
    return name;
}

// The caller's string is changed as well: on return it holds the name in its accepted form. "My
// Unit/1" becomes "MyUnit1", while "Unit#1" still fails the check after the removals and becomes
// the product tag.
void GlobalFuncs::setSystemName(QString &name)
{
    const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    name.remove(whiteSpace);
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    if (name.isEmpty())
        name = productTag();
    if (!isValidSystemName(name)) {
        // The name is not logged: it comes from the HV unit and may hold
        // anything, control characters included.
        LogContext {"GlobalFuncs", "setSystemName"}.logWarning(
                QStringLiteral("System name with unsupported characters rejected, using \"%1\"")
                        .arg(productTag()));
        name = productTag();
    }

    // Skips the write when nothing would change. As getSystemName() answers the product tag for a
    // rejected stored name, setting the tag in that state also returns here, and the stored value
    // stays.
    if (name == getSystemName())
        return;
    IConfigBase *config = getConfig();
    if (!config)
        return;
    const QString path = QString::fromLatin1(kSystemNamePath);
    config->setString(nullptr, path, name, QString());
    config->setReadonly(nullptr, path);
}

QString GlobalFuncs::getMonthName(int month)
{
    // The macro only marks the names for the translation tools; the lookup happens at each call,
    // so the result follows the translators installed at that time. Months count from 0: 0 is
    // January, 11 is December, and anything else gives an empty string.
    static const char *const names[12] = {
            QT_TRANSLATE_NOOP("DateTime", "January"),   QT_TRANSLATE_NOOP("DateTime", "February"),
            QT_TRANSLATE_NOOP("DateTime", "March"),     QT_TRANSLATE_NOOP("DateTime", "April"),
            QT_TRANSLATE_NOOP("DateTime", "May"),       QT_TRANSLATE_NOOP("DateTime", "June"),
            QT_TRANSLATE_NOOP("DateTime", "July"),      QT_TRANSLATE_NOOP("DateTime", "August"),
            QT_TRANSLATE_NOOP("DateTime", "September"), QT_TRANSLATE_NOOP("DateTime", "October"),
            QT_TRANSLATE_NOOP("DateTime", "November"),  QT_TRANSLATE_NOOP("DateTime", "December"),
    };
    if (month < 0 || month > 11)
        return QString();
    return QCoreApplication::translate("DateTime", names[month]);
}

// The order is: wind down the old guard's thread, register the new model, then move it to a thread
// of its own and start that. Passing null, or a model without an object, stops the old thread and
// leaves no guard registered.
void GlobalFuncs::setDataModel(ICoreDataModel *model)
{
    if (hasDataModel()) {
        if (QObject *oldGuard = getDataModelThreadGuard()) {
            // Fetched before the deletion is posted, because the guard may be gone at any time
            // after that, and the thread is still needed for the exit and the wait.
            QThread *oldThread = oldGuard->thread();
            // Posted before the exit so that the guard's thread still finds
            // the deletion in its queue when it winds down.
            oldGuard->deleteLater();
            if (oldThread)
                oldThread->exit(0);
            // Cleared before the wait, so that nobody picks up a guard that is about to be
            // deleted. The wait is left out when the call comes from the old thread itself, which
            // cannot wait for its own end.
            setDataModelThreadGuard(nullptr);
            // The old model's thread has ended before the new model takes
            // over (bounded: a hung thread is reported, not waited for).
            if (oldThread && oldThread != QThread::currentThread() &&
                !oldThread->wait(kDataModelStopMs)) {
                logRecord(LL_Warning, "WARN",
                          QStringLiteral("Thread %1 did not finish within %2 ms!")
                                  .arg(oldThread->objectName())
                                  .arg(kDataModelStopMs),
                          -1, "GlobalFuncs", "setDataModel");
            }
        }
    }

    setCoreDataModel(model);
    if (!model || !model->dataModelObject())
        return;

    ThreadGuard *guard =
            ThreadGuard::moveToNewThread(model->dataModelObject(), QStringLiteral("DMThread"));
    // The guard is registered before its thread starts, so code running in the new thread already
    // finds it.
    setDataModelThreadGuard(guard);
    if (guard)
        ThreadGuard::startThread(guard);
}

bool GlobalFuncs::isTestEquipmentMode()
{
    IConfigBase *config = getConfig();
    if (!config)
        return false;
    bool enabled = false;
    // A setting that cannot be read counts as switched off.
    if (config->getBool(nullptr, QString::fromLatin1(kTestEquipmentPath), enabled) !=
        IConfigBase::RC_Ok)
        return false;
    return enabled;
}

QString GlobalFuncs::generateSalt()
{
    // The system generator (the kernel's entropy source): a salt from a
    // seeded per-thread generator would repeat across devices and restarts.
    QRandomGenerator *random = QRandomGenerator::system();
    QString salt;
    salt.reserve(kSaltLength);
    // bounded(62) gives 0 to 61, so the terminating zero of the alphabet is not picked. Sixteen
    // characters out of 62 make about 95 bits.
    for (int i = 0; i < kSaltLength; ++i)
        salt.append(QLatin1Char(kSaltAlphabet[random->bounded(kSaltAlphabetSize)]));
    return salt;
}

namespace {

// An empty salt asks for a fresh one. A given salt is kept except for ":", which separates salt
// and digest in a record: "a:b" is used as "a#b".
QString recordSalt(const QString &salt)
{
    QString used = salt.isEmpty() ? GlobalFuncs::generateSalt() : salt;
    used.replace(QLatin1Char(':'), QLatin1Char('#'));
    return used;
}

// PBKDF2-HMAC-SHA256, 32 bytes as 64 lower-case digits; empty on failure.
QString deriveKey(const QByteArray &secret, const QString &salt)
{
    const QByteArray saltBytes = salt.toUtf8();
    QByteArray key(32, '\0');
    // OpenSSL answers 1 on success. The iteration count is not stored in the records, so changing
    // PasswordIterations would make existing derived records stop matching their passwords.
    if (PKCS5_PBKDF2_HMAC(secret.constData(), secret.size(),
                          reinterpret_cast<const unsigned char *>(saltBytes.constData()),
                          saltBytes.size(), GlobalFuncs::PasswordIterations, EVP_sha256(),
                          key.size(), reinterpret_cast<unsigned char *>(key.data())) != 1)
        return QString();
    return QString::fromLatin1(key.toHex());
}

const QRegularExpression &wrappedFormat()
{
    // The groups are the outer salt, the legacy salt and 64 digits. The outer salt has no ".", so
    // the first one divides them: "ab.c.d" before the colon means outer salt "ab" and legacy salt
    // "c.d".
    static const QRegularExpression format(
            QStringLiteral("\\A([^:.]+)\\.([^:]+):([0-9a-f]{64})\\z"));
    return format;
}

} // namespace

// The result is salt, ":" and 64 digits. With every "." in the salt turned into "#", the record
// cannot be taken for a wrapped one.
QString GlobalFuncs::makePasswordRecord(const QString &password, const QString &salt)
{
    // "." separates the salts of a wrapped record.
    const QString usedSalt = recordSalt(salt).replace(QLatin1Char('.'), QLatin1Char('#'));
    const QString key = deriveKey(password.toUtf8(), usedSalt);
    // An empty key: no record that any password would match.
    return key.isEmpty() ? QString() : usedSalt + QLatin1Char(':') + key;
}

// Strengthens a stored legacy record without knowing the password: the key is derived from its
// SHA-1 digits, which are then left out of the result. The legacy salt has to stay in the record,
// since checkPassword() needs it to recompute those digits.
QString GlobalFuncs::wrapLegacyPasswordRecord(const QString &legacyRecord, const QString &salt)
{
    if (!isLegacyPasswordRecord(legacyRecord))
        return QString();
    const QString outer = recordSalt(salt).replace(QLatin1Char('.'), QLatin1Char('#'));
    // The format check above allows exactly one colon, so everything after it is the 40-digit
    // digest.
    const int colon = legacyRecord.indexOf(QLatin1Char(':'));
    const QString key = deriveKey(legacyRecord.mid(colon + 1).toLatin1(), outer);
    if (key.isEmpty())
        return QString();
    return outer + QLatin1Char('.') + legacyRecord.left(colon) + QLatin1Char(':') + key;
}

bool GlobalFuncs::isWrappedPasswordRecord(const QString &record)
{
    return wrappedFormat().match(record).hasMatch();
}

bool GlobalFuncs::wrapsLegacyPasswordRecord(const QString &wrapped, const QString &legacyRecord)
{
    const QRegularExpressionMatch match = wrappedFormat().match(wrapped);
    // Comparing the legacy salt first spares the costly derivation for records that cannot belong
    // together.
    if (!match.hasMatch() || !isLegacyPasswordRecord(legacyRecord) ||
        !legacyRecord.startsWith(match.captured(2) + QLatin1Char(':')))
        return false;
    // Wrapping again with the outer salt found in the record gives the same text if, and only if,
    // the digests agree, short of a hash collision.
    const QString expected = wrapLegacyPasswordRecord(legacyRecord, match.captured(1));
    return !expected.isEmpty() && equalConstantTime(expected.toUtf8(), wrapped.toUtf8());
}

// The digest covers salt, ":" and password together. Dots in the salt are kept here, unlike in the
// newer form, so wrappedFormat() has to allow them in its second group.
QString GlobalFuncs::makeLegacyPasswordRecord(const QString &password, const QString &salt)
{
    const QString usedSalt = recordSalt(salt);
    const QString input = usedSalt + QLatin1Char(':') + password;
    const QByteArray digest =
            QCryptographicHash::hash(input.toUtf8(), QCryptographicHash::Sha1).toHex();
    return usedSalt + QLatin1Char(':') + QString::fromLatin1(digest);
}

bool GlobalFuncs::isLegacyPasswordRecord(const QString &record)
{
    // Forty digits are the length of a SHA-1 digest; the derived forms have 64, so a record cannot
    // match both formats.
    static const QRegularExpression format(QStringLiteral("\\A[^:]+:[0-9a-f]{40}\\z"));
    return format.match(record).hasMatch();
}

// This first pattern only filters out texts without a salt and a digest part. It is looser than
// the three record forms: a digest of the wrong length or in upper case gets past it but fails the
// comparison at the end, because the rebuilt record has 40 or 64 lower-case digits.
bool GlobalFuncs::checkPassword(const QString &password, const QString &record)
{
    const QRegularExpression format(QStringLiteral("\\A([^:]+):([a-zA-Z0-9]+)\\z"));
    const QRegularExpressionMatch match = format.match(record);
    if (!match.hasMatch())
        return false;
    const QString salt = match.captured(1);
    QString expected;
    // The forms are tried from the most specific to the general one. A plain record must come
    // last, since its branch would also accept a wrapped record, turn the "." into "#" and so
    // refuse the right password.
    if (isLegacyPasswordRecord(record)) {
        expected = makeLegacyPasswordRecord(password, salt);
    } else if (const QRegularExpressionMatch wrapped = wrappedFormat().match(record);
               wrapped.hasMatch()) {
        // Repeats the history of the record: first the legacy record from password and inner salt,
        // then the wrapping with the outer salt.
        expected = wrapLegacyPasswordRecord(makeLegacyPasswordRecord(password, wrapped.captured(2)),
                                            wrapped.captured(1));
    } else {
        expected = makePasswordRecord(password, salt);
    }
    // The whole records are compared, salts included. An empty expectation means that the
    // derivation failed, and no password is accepted then.
    return !expected.isEmpty() && equalConstantTime(expected.toUtf8(), record.toUtf8());
}
