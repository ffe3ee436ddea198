#pragma once

#include "OutsidePicture.h"

#include <QByteArray>
#include <QCache>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QProcess;
class QTimer;

// Draws SVG pictures from outside in a process of its own
// (corvane-picturedraw), never in this one. What a drawing costs follows
// nothing cheap to check: one path of a few hundred segments can take
// seconds, a few kilobytes of text longer, and a thread that runs over can
// neither be stopped nor outlive the program's end safely. A process can.
//
// One drawing process serves the drawings one after another while its owner
// (the help) is open; stop() ends it. It starts with an empty environment,
// no descriptor but its pipes, in a session and process group of its own
// (whatever it starts is ended with it), and confines itself before it
// reads a drawing (memory, processor time, capabilities, no new privileges,
// a system-call filter). Its start-up has kStartMilliseconds. A drawing's
// budget is the drawing process's own processor time, kDrawCpuMilliseconds
// (the process ends itself beyond it), not the time that passes here: a
// busy device that gives the process less of a processor, or a screen
// thread that reads its answer late, costs no picture. Only a process that
// for kStallMilliseconds neither runs nor writes (it waits for something
// that will not come) is given up. One that crashes, answers out of turn or
// meets its memory bound is killed with its group, and the next drawing
// starts another. A drawing process that does not start fails the drawings
// waiting for it; the next draw() tries again.
//
// Drawn pictures, and refusals for what a drawing is (the checks of its
// content), are kept by the drawing's content, within kMaxCacheBytes: a page
// shown again takes them from here without a process. A drawing given up
// for what its process met (the memory bound, the processor time, a crash,
// a stall) is not kept: shown again, it is drawn again.
//
// GUI thread (or any thread with an event loop); nothing here blocks. A
// killed process is reaped when its end comes back as an event; only the
// destructor waits, at most kReapMilliseconds, for one killed just before.
class PictureDrawer : public QObject
{
    Q_OBJECT

public:
    // Processor time of one drawing, spent by the drawing process.
    static constexpr int kDrawCpuMilliseconds = 2000;
    // A drawing process that neither runs nor writes for this long, as seen
    // by the screen's thread on time, is given up.
    static constexpr int kStallMilliseconds = 2000;
    // How often a drawing's process is looked at while it draws.
    static constexpr int kTickMilliseconds = 250;
    static constexpr int kStartMilliseconds = 3000;
    static constexpr int kReapMilliseconds = 5000;
    static constexpr qint64 kMaxDrawBytes = 100LL * 1024 * 1024;
    // Drawing processes at once; the drawings wait their turn.
    static constexpr int kMaxRunning = 1;
    static constexpr qint64 kMaxCacheBytes = 32LL * 1024 * 1024;

    // Between this side and the drawing process, on its standard input and
    // output. The process writes kReady once confined. A request is the
    // drawing's length (4 bytes, big-endian, at most the help's picture
    // bytes) and the drawing; the answer is kPicture, width and height
    // (4 bytes each, big-endian) and the pixels, ARGB32 premultiplied, row by
    // row; or kRefused, the reason's length (2 bytes, big-endian) and the
    // reason in UTF-8; kRefusedEnding as kRefused, after which the process
    // ends (a checked drawing it could not draw, mostly for its memory
    // bound) and reads no further request. Only a kRefused is kept.
    struct Protocol
    {
        static constexpr char kReady = 'R';
        static constexpr char kPicture = 'P';
        static constexpr char kRefused = 'N';
        static constexpr char kRefusedEnding = 'E';
        static constexpr int kMaxReasonBytes = 800;
        // The code of a drawing process that reached its memory bound.
        static constexpr int kExitMemoryBound = 5;
        // The code of one that ended after a checked drawing it could not
        // draw otherwise.
        static constexpr int kExitNotDrawn = 6;
    };

    explicit PictureDrawer(QObject *parent = nullptr);
    // Kills the drawing process and its group.
    ~PictureDrawer() override;

    // The picture of a drawing already drawn, or why it will not be: true
    // when known (image null with the reason for a refusal).
    bool cached(const QByteArray &content, const QSize &size, QImage *image, QString *reason) const;
    // Queues the drawing of checked SVG content at the header's size; drawn()
    // follows once for the key (at once from the cache), unless cancelAll()
    // comes first.
    void draw(const QString &key, const QByteArray &content, const OutsidePicture::Header &header);
    // Forgets every queued drawing and kills the process of the one being
    // drawn, without drawn() for any of them; an idle process stays.
    void cancelAll();
    // cancelAll() and the end of the drawing process (the help closed).
    void stop();
    int pending() const { return m_queue.size() + (m_current ? 1 : 0); }

    // The drawing process's id while one runs, else 0; the processes started
    // so far by this object.
    qint64 processId() const;
    int processesStarted() const { return m_started; }
    // The start-up's budget, kStartMilliseconds unless set (before a start).
    void setStartMilliseconds(int ms) { m_startMilliseconds = ms; }

    // The drawing program: beside this program (a program run from the build
    // tree takes the build tree's); setProgram overrides it (empty restores
    // it). programFor answers for a program in the folder given.
    static QString program();
    static QString programFor(const QString &applicationDir);
    static void setProgram(const QString &path);
    // The one font drawings are drawn with: the device's (set by the help);
    // empty, none.
    static void setFontFile(const QString &path);
    static QString fontFile();

signals:
    // The drawn picture, or a null image and why there is none.
    void drawn(const QString &key, const QImage &image, const QString &reason);

private:
    struct Job;
    struct Known
    {
        QImage image;
        QString reason;
    };
    static QByteArray cacheKey(const QByteArray &content, const QSize &size);
    void startNext();
    void startProcess();
    void readOutput();
    void readErrors();
    void ended();
    void timedOut();
    void answer(const QImage &image, const QString &reason, bool keep);
    void watchDrawing();
    void killProcess();
    void failWaiting(const QString &reason);

    QList<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_current; // sent to the process, its answer awaited
    QProcess *m_process = nullptr;  // child; null while none runs
    qint64 m_pid = 0;               // of m_process, the leader of its group
    QTimer *m_timer = nullptr;      // child
    QByteArray m_output;            // of the answer being read
    QByteArray m_errors;            // the first bytes the process said on standard error
    bool m_ready = false;           // the process wrote its mark
    // The drawing being drawn, as last seen: its process's processor time
    // (clock ticks; -1 unknown), the answer's bytes received, when that was
    // and when anything last moved.
    qint64 m_seenCpu = -1;
    qint64 m_seenBytes = 0;
    QElapsedTimer m_seenAt;
    QElapsedTimer m_movedAt;
    int m_started = 0;
    int m_startMilliseconds = kStartMilliseconds;
    QCache<QByteArray, Known> m_cache;
};
