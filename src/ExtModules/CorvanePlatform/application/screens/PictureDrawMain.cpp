// corvane-picturedraw: draws SVG pictures from outside for PictureDrawer, one
// after another, for as long as the help is open.
//
// Arguments: "--font FILE", the device's font, the only one drawings are
// drawn with (read into memory at start-up). The font database Qt keeps on
// this system asks fontconfig, which left to itself reads the host's font
// configuration, its font folders and caches, and then draws a text with
// whichever host font matches best: here fontconfig is given an empty
// configuration of this process's own before Qt starts it, so the device's
// font, added from memory, is the only font there is. Before any drawing is
// read the process confines itself: every descriptor but the three standard
// ones closed, no capabilities, no new privileges, its memory bounded
// (kMaxDrawBytes beyond what start-up took), no core file, and a system-call
// filter that leaves reading and writing its pipes, memory, the clock and
// its own timers: nothing can be opened, started, sent or signalled. Then it
// writes the mark "R".
//
// Requests and answers: PictureDrawer::Protocol. Each drawing is checked here
// again with the reader's rules, so this program never draws what the reader
// refuses, whoever calls it, and each has its own processor time
// (kDrawCpuMilliseconds; the kernel ends a drawing that spends more, by
// SIGPROF). A drawing that passed the checks and still cannot be drawn ends
// the process after its refusal, named as the memory bound when that is
// what it met: what it left allocated is not worth keeping. On a failure at
// start-up: one line on standard error starting "picture: " and a code other
// than 0.

#include "OutsidePicture.h"
#include "PictureDrawer.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <new>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// In a sanitizer build the allocator answers a request beyond the memory
// bound with nothing, as the plain allocator does; where the sanitizer's own
// mappings meet the bound it ends the process, with the code of the memory
// bound. The drawer has no environment to say so otherwise.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:detect_leaks=0:exitcode=5";
}
#endif

namespace {

using Protocol = PictureDrawer::Protocol;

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

// False at the end of the input (the help closed) or on an error.
bool readAll(char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::read(STDIN_FILENO, data, size_t(size));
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

void answerRefusal(const QString &reason, char kind = Protocol::kRefused)
{
    const QByteArray text = reason.left(Protocol::kMaxReasonBytes / 4).toUtf8();
    char head[3] = {kind, 0, 0};
    qToBigEndian<quint16>(quint16(text.size()), head + 1);
    if (!writeAll(head, sizeof head) || !writeAll(text.constData(), text.size()))
        ::_exit(3);
}

void answerPicture(const QImage &image)
{
    char head[9] = {Protocol::kPicture};
    qToBigEndian<quint32>(quint32(image.width()), head + 1);
    qToBigEndian<quint32>(quint32(image.height()), head + 5);
    if (!writeAll(head, sizeof head))
        ::_exit(3);
    const qint64 line = qint64(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (!writeAll(reinterpret_cast<const char *>(image.constScanLine(y)), line))
            ::_exit(3);
    }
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

// Set when Qt said it ran out of memory (a picture it could not allocate
// comes back null, with a warning and nothing else to tell it by).
std::atomic<bool> s_outOfMemory {false};

// Warnings of the SVG reader about a drawing would only fill the pipe; what
// they say of memory is noted. A fatal "Out of memory" (an allocation that
// failed where Qt takes no answer) ends the process with the code of the
// memory bound, not by abort.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const bool memory = text.contains(QLatin1String("out of memory"), Qt::CaseInsensitive);
    if (memory)
        s_outOfMemory = true;
    if (type == QtFatalMsg && memory)
        ::_exit(PictureDrawer::Protocol::kExitMemoryBound);
}

// An empty font configuration of this process's own, current before Qt's
// font database starts fontconfig (which then takes it, and reads no
// configuration, font folder or cache of the host). Held for the process's
// life.
void useOwnFontConfiguration()
{
    FcConfig *config = FcConfigCreate();
    if (!config || !FcConfigSetCurrent(config))
        fail(QStringLiteral("the drawing program cannot set up its fonts"), 2);
}

// Every descriptor but the standard ones: whatever the caller left open is
// no business of a drawing.
void closeInherited()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const long last = files.rlim_cur == RLIM_INFINITY ? 65536 : long(files.rlim_cur);
    for (long fd = 3; fd < last; ++fd)
        ::close(int(fd));
}

// The device's font from memory: the drawings are drawn with it alone, and
// nothing is read from the font's file once a drawing is read. Without it
// (a device root without the font) the drawings are drawn without text.
void loadFont(const QString &path)
{
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info
    { };
    constexpr qint64 kMaxFontBytes = 32 * 1024 * 1024;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFontBytes) {
        ::close(fd);
        return;
    }
    QByteArray data(int(info.st_size), Qt::Uninitialized);
    qint64 total = 0;
    while (total < data.size()) {
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    const int id = total == data.size() ? QFontDatabase::addApplicationFontFromData(data) : -1;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        QGuiApplication::setFont(QFont(families.first()));
}

// Loads now, while files may still be opened, what the first drawing would
// load on demand: the SVG reader and its library, the font engine.
void warmUp()
{
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                           "<rect width=\"8\" height=\"8\" fill=\"blue\"/>"
                           "<text x=\"0\" y=\"7\" font-size=\"6\">Ag</text></svg>";
    QString reason;
    const OutsidePicture::Header header =
            OutsidePicture::readHeader(svg, OutsidePicture::kHelp, &reason);
    if (!header.isSvg() || OutsidePicture::decode(svg, header, &reason).isNull())
        fail(QStringLiteral("the drawing program cannot draw: %1").arg(reason), 2);
}

void dropCapabilities()
{
    for (int cap = 0; cap <= 63; ++cap)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
#ifdef PR_CAP_AMBIENT
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
#endif
    struct
    {
        quint32 version;
        int pid;
    } header {0x20080522 /* _LINUX_CAPABILITY_VERSION_3 */, 0};
    struct
    {
        quint32 effective, permitted, inheritable;
    } data[2] {};
    if (::syscall(SYS_capset, &header, data) != 0)
        fail(QStringLiteral("the drawing program cannot drop its capabilities"), 2);
}

#if defined(__x86_64__)
constexpr quint32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr quint32 kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr quint32 kArch = AUDIT_ARCH_ARM;
#elif defined(__i386__)
constexpr quint32 kArch = AUDIT_ARCH_I386;
#else
constexpr quint32 kArch = 0; // no filter known: the drawer refuses to draw
#endif

// What a drawing may do once read: its pipes, memory, the clock, the end;
// and set its own limits (prlimit on this process only). Everything else
// fails with EPERM; a call of another architecture ends the process.
bool installFilter()
{
    if (kArch == 0)
        return false;
    const long allowed[] = {
            SYS_read,
            SYS_write,
            SYS_close,
#ifdef SYS_mmap
            SYS_mmap,
#endif
            SYS_munmap,
            SYS_mremap,
            SYS_mprotect,
            SYS_brk,
            SYS_madvise,
            SYS_futex,
            SYS_exit,
            SYS_exit_group,
            SYS_rt_sigreturn,
            SYS_rt_sigprocmask,
            SYS_clock_gettime,
#ifdef SYS_gettimeofday
            SYS_gettimeofday,
#endif
            SYS_getrusage,
            SYS_setitimer,
            SYS_sched_yield,
            SYS_getpid,
            SYS_gettid,
            SYS_restart_syscall,
#ifdef SYS_getrlimit
            SYS_getrlimit,
#endif
            SYS_sigaltstack,
#ifdef SYS_readv
            SYS_readv,
            SYS_writev,
#endif
#ifdef SYS_mmap2
            SYS_mmap2,
#endif
#ifdef SYS_setrlimit
            SYS_setrlimit,
#endif
#ifdef SYS_ugetrlimit
            SYS_ugetrlimit,
#endif
#ifdef SYS_clock_gettime64
            SYS_clock_gettime64,
#endif
#ifdef SYS_getrandom
            SYS_getrandom,
#endif
    };
    const quint32 deny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    std::vector<sock_filter> program {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    // The x32 calls of the same architecture.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, deny));
#endif
    for (const long call : allowed) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    // prlimit64(0, ...): this process's own limits only.
    const quint32 low = offsetof(seccomp_data, args[0]) +
                        (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0 : 4);
    const quint32 high = offsetof(seccomp_data, args[0]) +
                         (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 4 : 0);
    program.insert(program.end(),
                   {
                           BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(SYS_prlimit64), 0, 5),
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
                           BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3),
                           BPF_STMT(BPF_LD | BPF_W | BPF_ABS, high),
                           BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
                           BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                           BPF_STMT(BPF_RET | BPF_K, deny),
                   });
    sock_fprog filter {static_cast<unsigned short>(program.size()), program.data()};
    // Every thread of the process, or none.
#ifdef SYS_seccomp
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0)
        return true;
#endif
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

// The processor time of the next drawing: the profiling timer counts this
// process's own processor time from now, and the kernel ends the drawing
// that spends its share (SIGPROF, whose default ends the process). The
// limit on processor time, in whole seconds and a second beyond, is a bound
// of its own should the timer be stopped.
void limitProcessorTime()
{
    constexpr int ms = PictureDrawer::kDrawCpuMilliseconds;
    const itimerval budget {{0, 0}, {ms / 1000, (ms % 1000) * 1000}};
    if (::setitimer(ITIMER_PROF, &budget, nullptr) != 0)
        ::_exit(3);
    rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
    rlimit cpu {};
    ::getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = spent + (ms + 999) / 1000 + 1;
    if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_cur > cpu.rlim_max)
        cpu.rlim_cur = cpu.rlim_max;
    ::setrlimit(RLIMIT_CPU, &cpu);
}

// The time between drawings (waiting for the next request) is no drawing's.
void stopProcessorTimer()
{
    const itimerval none {};
    ::setitimer(ITIMER_PROF, &none, nullptr);
}

// Whether a drawing that could not be drawn met the memory bound: Qt said so,
// an allocation failed with ENOMEM, or the memory the picture itself needs
// cannot be had now.
bool memoryMet(const QSize &size)
{
    if (s_outOfMemory || errno == ENOMEM)
        return true;
    constexpr qint64 kMargin = 4 * 1024 * 1024;
    void *probe = std::malloc(size_t(qint64(size.width()) * size.height() * 4 + kMargin));
    if (!probe)
        return true;
    std::free(probe);
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Ends with the program that asked for the drawings.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A drawing that spends its processor time is ended by these signals,
    // whatever the caller left ignored or blocked.
    ::signal(SIGPROF, SIG_DFL);
    ::signal(SIGXCPU, SIG_DFL);
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGPROF);
    sigaddset(&ends, SIGXCPU);
    ::sigprocmask(SIG_UNBLOCK, &ends, nullptr);
    closeInherited();
    QString font;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--font") == 0)
            font = QFile::decodeName(argv[i + 1]);
    }
    qInstallMessageHandler(quietMessages);
    // No display, and no font but the device's.
    useOwnFontConfiguration();
    char name[] = "corvane-picturedraw";
    char platformOption[] = "-platform";
    char platform[] = "minimal:enable_fonts";
    char *arguments[] = {name, platformOption, platform, nullptr};
    int count = 3;
    QGuiApplication app(count, arguments);
    loadFont(font);
    warmUp();

    // The limits, before anything from outside is read.
    const qint64 started = dataBytes();
    if (started <= 0)
        fail(QStringLiteral("the drawing program cannot bound its memory"), 2);
    const rlim_t bound = rlim_t(started + PictureDrawer::kMaxDrawBytes);
    const rlimit data {bound, bound};
    const rlimit none {0, 0};
    if (::setrlimit(RLIMIT_DATA, &data) != 0 || ::setrlimit(RLIMIT_CORE, &none) != 0 ||
        ::setrlimit(RLIMIT_FSIZE, &none) != 0)
        fail(QStringLiteral("the drawing program cannot bound itself"), 2);
    limitProcessorTime();
    dropCapabilities();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !installFilter())
        fail(QStringLiteral("the drawing program cannot confine itself"), 2);
    if (!writeAll(&Protocol::kReady, 1))
        ::_exit(3);

    const qint64 maxBytes = OutsidePicture::kHelp.maxBytes;
    for (;;) {
        char head[4];
        if (!readAll(head, sizeof head))
            ::_exit(0);
        const quint32 size = qFromBigEndian<quint32>(head);
        if (size == 0 || size > maxBytes) {
            answerRefusal(QStringLiteral("larger than %1 bytes").arg(maxBytes),
                          Protocol::kRefusedEnding);
            ::_exit(2);
        }
        QByteArray content(int(size), Qt::Uninitialized);
        if (!readAll(content.data(), size))
            ::_exit(2);
        limitProcessorTime();
        bool checked = false;
        bool exhausted = false;
        QString reason;
        QImage image;
        QSize pictureSize;
        s_outOfMemory = false;
        errno = 0;
        try {
            const OutsidePicture::Header header =
                    OutsidePicture::readHeader(content, OutsidePicture::kHelp, &reason);
            if (!header.ok() || !header.isSvg()) {
                if (header.ok())
                    reason = QStringLiteral("not a drawing");
            } else {
                checked = true;
                pictureSize = header.size;
                image = OutsidePicture::decode(content, header, &reason);
                if (!image.isNull())
                    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
        } catch (const std::bad_alloc &) {
            exhausted = true;
        }
        stopProcessorTimer();
        if (!image.isNull()) {
            answerPicture(image);
            continue;
        }
        if (!checked && !exhausted) {
            // Refused by the checks: the drawing's own, whichever process.
            answerRefusal(reason);
            continue;
        }
        // Checked and still not drawn: mostly the memory bound met in the
        // middle of Qt's reader, which then says only "Unable to read image
        // data" or nothing. Either way the process ends after its answer
        // (what the drawing left allocated is not worth keeping) and the
        // next drawing starts a fresh one.
        if (exhausted || memoryMet(pictureSize)) {
            answerRefusal(QStringLiteral("its memory bound of %1 MB reached")
                                  .arg(PictureDrawer::kMaxDrawBytes / (1024 * 1024)),
                          Protocol::kRefusedEnding);
            ::_exit(Protocol::kExitMemoryBound);
        }
        answerRefusal(reason.isEmpty() ? QStringLiteral("not drawn") : reason,
                      Protocol::kRefusedEnding);
        ::_exit(Protocol::kExitNotDrawn);
    }
}
