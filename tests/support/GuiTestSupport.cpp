#include "GuiTestSupport.h"

#include "FontSizes.h"
#include "GuiToolkit.h"
#include "LogCapture.h"
#include "NumberLocale.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> s_paintWarnings {0};
QtMessageHandler s_previousHandler = nullptr;

void failOnPaintWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("QWidget::paintEngine")) ||
        message.contains(QLatin1String("QPainter::begin"))) {
        ++s_paintWarnings;
        std::fprintf(stderr, "FAIL: painting outside a paint event: %s\n", qPrintable(message));
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

} // namespace

namespace GuiTestSupport {

QString hostFontFile()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
}

bool installFont(const QString &deviceRoot)
{
    const QString fonts = deviceRoot + QStringLiteral("/usr/local/qtopia/lib/fonts");
    const QString target = fonts + QStringLiteral("/DejaVuSansMono-Bold.ttf");
    if (QFile::exists(target))
        return true;
    return QDir().mkpath(fonts) && QFile::copy(hostFontFile(), target);
}

bool prepare()
{
    // One device root for the whole program; test cases may set their own.
    static QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "FAIL: no temporary device root\n");
        return false;
    }
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    LogCapture::instance();
    if (!installFont(root.path()) || !GuiToolkit::loadApplicationFont()) {
        std::fprintf(stderr,
                     "FAIL: the bundled font %s is missing; install fonts-dejavu-core "
                     "(scripts/deps.sh does)\n",
                     qPrintable(hostFontFile()));
        return false;
    }
    GuiToolkit::init();
    FontSizes::init(640, 480);
    setDefaultNumberLocale(QLocale::c());
    s_previousHandler = qInstallMessageHandler(&failOnPaintWarnings);
    return true;
}

int paintWarnings()
{
    return s_paintWarnings.load();
}

} // namespace GuiTestSupport
