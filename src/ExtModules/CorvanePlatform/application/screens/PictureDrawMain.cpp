// corvane-picturedraw: draws one SVG picture from outside for PictureDrawer.
//
// Standard input: the drawing (at most the help's picture bytes). Standard
// output: the mark "R" once start-up is over and the limits are set, then the
// picture's pixels, ARGB32 premultiplied, row by row, at the size of the
// drawing's root element. On any failure: nothing after the mark, one line
// on standard error starting "picture: ", a code other than 0 (a process
// that ends otherwise, its memory bound reached, says nothing of its own). The drawing is checked
// here again with the reader's rules, so this program never draws what the reader refuses, whoever
// calls it.

#include "OutsidePicture.h"
#include "PictureDrawer.h"

#include <QGuiApplication>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool writeAll(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Ends the process with the reason on standard error, without the exit
// handlers of the libraries (whose messages would follow the reason).
[[noreturn]] void fail(const QString &reason, int code)
{
    const QByteArray line = "picture: " + reason.left(200).toUtf8() + '\n';
    if (::write(STDERR_FILENO, line.constData(), size_t(line.size())) < 0) {
        // Nowhere left to say it: the code alone tells.
    }
    ::_exit(code);
}

// The data segment this process has taken so far (heap and private
// mappings), in bytes; 0 when unknown.
qint64 dataBytes()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 0;
    char line[256];
    qint64 kb = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmData:", 7) == 0) {
            kb = std::strtoll(line + 7, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kb * 1024;
}

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char *argv[])
{
    // Ends with the program that asked for the drawing.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Warnings of the SVG reader about the drawing would flood the pipe that
    // carries the reason.
    qInstallMessageHandler(discardMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const qint64 maxBytes = OutsidePicture::kHelp.maxBytes;
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QStringLiteral("cannot read the drawing"), 2);
        if (n == 0)
            break;
        content.append(buffer, int(n));
        if (content.size() > maxBytes)
            fail(QStringLiteral("larger than %1 bytes").arg(maxBytes), 2);
    }
    QString reason;
    const OutsidePicture::Header header =
            OutsidePicture::readHeader(content, OutsidePicture::kHelp, &reason);
    if (!header.ok() || !header.isSvg())
        fail(header.ok() ? QStringLiteral("not a drawing") : reason, 2);

    // Memory beyond start-up, and processor time as a second bound should
    // the caller be unable to kill this process.
    const qint64 started = dataBytes();
    if (started > 0) {
        const rlim_t bound = rlim_t(started + PictureDrawer::kMaxDrawBytes);
        const rlimit data {bound, bound};
        ::setrlimit(RLIMIT_DATA, &data);
    }
    const rlimit cpu {5, 6};
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (!writeAll("R", 1))
        ::_exit(3);

    QImage image = OutsidePicture::decode(content, header, &reason);
    if (image.isNull())
        fail(reason, 4);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qint64 line = qint64(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (!writeAll(reinterpret_cast<const char *>(image.constScanLine(y)), line))
            ::_exit(3);
    }
    // Nothing to tidy: the process ends here, without the exit handlers of
    // the libraries (and their messages on the pipes).
    ::_exit(0);
}
