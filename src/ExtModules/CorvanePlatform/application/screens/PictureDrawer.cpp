#include "PictureDrawer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstring>

namespace {

QString s_program; // GUI thread: set by tests before any drawing

// What the drawing process writes before it draws: start-up is over and its
// limits are set.
constexpr char kReadyMark = 'R';

} // namespace

struct PictureDrawer::Job
{
    QString key;
    QByteArray content;
    QSize size;
    QProcess *process = nullptr; // child of the drawer until finished
    QTimer *timer = nullptr;     // child of the drawer until finished
    QByteArray pixels;
    bool ready = false;
    bool timedOut = false;
    bool done = false;

    qint64 expected() const { return 1 + qint64(size.width()) * size.height() * 4; }
};

PictureDrawer::PictureDrawer(QObject *parent)
    : QObject(parent)
{ }

PictureDrawer::~PictureDrawer()
{
    cancelAll();
    // Drawings given up earlier were killed and wait only to be reaped.
    const QList<QProcess *> killed =
            findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess *process : killed) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

QString PictureDrawer::program()
{
    if (!s_program.isEmpty())
        return s_program;
    const QString beside =
            QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-picturedraw");
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef CORVANE_PICTUREDRAW
    return QStringLiteral(CORVANE_PICTUREDRAW);
#else
    return beside;
#endif
}

void PictureDrawer::setProgram(const QString &path)
{
    s_program = path;
}

void PictureDrawer::draw(const QString &key, const QByteArray &content,
                         const OutsidePicture::Header &header)
{
    auto job = std::make_shared<Job>();
    job->key = key;
    job->content = content;
    job->size = header.size;
    if (!header.isSvg() || !header.size.isValid()) {
        QTimer::singleShot(0, this, [this, job] {
            finish(job, QImage(), QStringLiteral("not a checked drawing"));
        });
        m_running.append(job);
        return;
    }
    m_queue.append(job);
    startNext();
}

void PictureDrawer::cancelAll()
{
    m_queue.clear();
    const QList<std::shared_ptr<Job>> running = m_running;
    m_running.clear();
    for (const std::shared_ptr<Job> &job : running) {
        job->done = true;
        delete job->timer;
        job->timer = nullptr;
        if (job->process) {
            job->process->disconnect(this);
            job->process->kill();
            // Killed: the wait only reaps it.
            job->process->waitForFinished(1000);
            delete job->process;
            job->process = nullptr;
        }
    }
}

void PictureDrawer::startNext()
{
    while (!m_queue.isEmpty() && m_running.size() < kMaxRunning) {
        const std::shared_ptr<Job> job = m_queue.takeFirst();
        m_running.append(job);
        start(job);
    }
}

void PictureDrawer::start(const std::shared_ptr<Job> &job)
{
    job->process = new QProcess(this);
    job->timer = new QTimer(this);
    job->timer->setSingleShot(true);
    connect(job->timer, &QTimer::timeout, this, [this, job] { timedOut(job); });
    connect(job->process, &QProcess::readyReadStandardOutput, this,
            [this, job] { readOutput(job); });
    connect(job->process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, job] { ended(job); });
    connect(job->process, &QProcess::errorOccurred, this, [this, job](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish(job, QImage(), QStringLiteral("the drawing program did not start"));
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The drawing process shows nothing: it must never open the display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    job->process->setProcessEnvironment(environment);
    job->process->setProgram(program());
    job->timer->start(kStartMilliseconds);
    job->process->start(QIODevice::ReadWrite);
    if (job->done)
        return;
    job->process->write(job->content);
    job->process->closeWriteChannel();
    job->content.clear();
}

void PictureDrawer::readOutput(const std::shared_ptr<Job> &job)
{
    if (job->done)
        return;
    // Never more than the picture's pixels: a longer answer is no picture.
    const QByteArray chunk = job->process->read(job->expected() - job->pixels.size() + 1);
    job->pixels += chunk;
    if (!job->ready && !job->pixels.isEmpty()) {
        if (job->pixels.at(0) != kReadyMark) {
            finish(job, QImage(), QStringLiteral("the drawing program answered no picture"));
            return;
        }
        job->ready = true;
        job->timer->start(kDrawMilliseconds);
    }
    if (job->pixels.size() > job->expected())
        finish(job, QImage(), QStringLiteral("the drawing program answered too much"));
}

void PictureDrawer::ended(const std::shared_ptr<Job> &job)
{
    if (job->done)
        return;
    readOutput(job);
    if (job->done)
        return;
    QProcess *process = job->process;
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
        job->pixels.size() == job->expected()) {
        QImage image(job->size, QImage::Format_ARGB32_Premultiplied);
        const int line = job->size.width() * 4;
        for (int y = 0; y < job->size.height(); ++y)
            std::memcpy(image.scanLine(y), job->pixels.constData() + 1 + qint64(y) * line,
                        size_t(line));
        finish(job, image, QString());
        return;
    }
    // The drawing process states why it drew nothing in one line of its
    // own; one that ended without it ran out of its memory (or failed).
    const QByteArray said = process->readAllStandardError().left(300);
    if (said.startsWith("picture: ")) {
        finish(job, QImage(), QString::fromUtf8(said.mid(9, 200)).trimmed());
        return;
    }
    finish(job, QImage(),
           QStringLiteral("the drawing ended without a picture (its memory bound of %1 MB "
                          "reached, or a fault)")
                   .arg(kMaxDrawBytes / (1024 * 1024)));
}

void PictureDrawer::timedOut(const std::shared_ptr<Job> &job)
{
    if (job->done)
        return;
    job->timedOut = true;
    finish(job, QImage(),
           job->ready ? QStringLiteral("took longer than %1 ms to draw").arg(kDrawMilliseconds)
                      : QStringLiteral("the drawing program did not start within %1 ms")
                                .arg(kStartMilliseconds));
}

void PictureDrawer::finish(const std::shared_ptr<Job> &job, const QImage &image,
                           const QString &reason)
{
    if (job->done)
        return;
    job->done = true;
    m_running.removeOne(job);
    if (job->timer) {
        job->timer->stop();
        job->timer->deleteLater();
        job->timer = nullptr;
    }
    if (QProcess *process = job->process) {
        job->process = nullptr;
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            // Gone once the kernel has reaped it; nothing waits for that.
            connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                    &QObject::deleteLater);
            process->kill();
        }
    }
    emit drawn(job->key, image, reason);
    startNext();
}
