// Runs a configuration file from a stick through the import's checks and,
// when they take it, through the configuration store as the reload after the
// install and every later start read it: a file the import takes must be one
// the store loads, or the device would set its new configuration aside and
// run on defaults. Nothing may crash.

#include "ConfigAccessXML.h"
#include "ConfigfileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *s_root = nullptr;

QString configFolder()
{
    return s_root->filePath(QStringLiteral("appdata/config"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    static QTemporaryDir root;
    s_root = &root;
    qputenv("DEVICE_ROOT", root.path().toLocal8Bit());
    // The store's warning on a file it cannot take is expected here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    ConfigfileManager manager;
    QString reason;
    if (!manager.validateImportContent(content, &reason))
        return 0;
    QDir(configFolder()).removeRecursively();
    QDir().mkpath(configFolder());
    QFile file(configFolder() + QStringLiteral("/TQA45.cfg.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        std::abort();
    file.close();
    ConfigAccessXML store;
    if (!store.isLoaded())
        std::abort();
    return 0;
}
