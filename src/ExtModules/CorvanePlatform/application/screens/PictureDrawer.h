#pragma once

#include "OutsidePicture.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Draws SVG pictures from outside, each in a process of its own
// (corvane-picturedraw), never in this one. What a drawing costs follows
// nothing cheap to check: one path of a few hundred segments can take
// seconds, a few kilobytes of text longer, and a thread that runs over can
// neither be stopped nor outlive the program's end safely. A process can:
// it is given the drawing on its standard input, limits its own memory once
// started (kMaxDrawBytes beyond what start-up took), and is killed when the
// drawing takes longer than kDrawMilliseconds; its start-up is timed on its
// own, as it costs the same for every picture. The image travels back as raw
// pixels of exactly the size this side read from the drawing's root.
//
// GUI thread (or any thread with an event loop); nothing here blocks.
class PictureDrawer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDrawMilliseconds = 2000;
    static constexpr int kStartMilliseconds = 15000;
    static constexpr qint64 kMaxDrawBytes = 100LL * 1024 * 1024;
    // Drawings at once; the others wait their turn (a page may hold many).
    static constexpr int kMaxRunning = 2;

    explicit PictureDrawer(QObject *parent = nullptr);
    // Kills every drawing still running.
    ~PictureDrawer() override;

    // Queues the drawing of checked SVG content at the header's size; drawn()
    // follows once for the key, unless cancelAll() comes first.
    void draw(const QString &key, const QByteArray &content, const OutsidePicture::Header &header);
    // Forgets every queued drawing and kills the running ones, without
    // drawn() for any of them.
    void cancelAll();
    int pending() const { return m_queue.size() + m_running.size(); }

    // The drawing program: beside this program, else the one of the build
    // tree; setProgram overrides both (empty restores them).
    static QString program();
    static void setProgram(const QString &path);

signals:
    // The drawn picture, or a null image and why there is none.
    void drawn(const QString &key, const QImage &image, const QString &reason);

private:
    struct Job;
    void startNext();
    void start(const std::shared_ptr<Job> &job);
    void readOutput(const std::shared_ptr<Job> &job);
    void ended(const std::shared_ptr<Job> &job);
    void timedOut(const std::shared_ptr<Job> &job);
    void finish(const std::shared_ptr<Job> &job, const QImage &image, const QString &reason);

    QList<std::shared_ptr<Job>> m_queue;
    QList<std::shared_ptr<Job>> m_running;
};
