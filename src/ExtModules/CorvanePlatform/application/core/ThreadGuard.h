#pragma once

#include <QObject>
#include <QString>

class QThread;
class QTimer;

// Lives in the thread it guards and proves once a second that the thread's
// event loop still turns (notifyWatchdog()). Also creates, starts and stops the
// system's named threads.
class ThreadGuard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString threadName READ threadName STORED true)

public:
    explicit ThreadGuard(const QString &name);
    ~ThreadGuard() override;

    const QString &threadName() const;

    static ThreadGuard *guardThread(QThread *thread, const QString &name);
    static ThreadGuard *moveToNewThread(QObject *object, const QString &name);
    static void startThread(QObject *object);
    // Ends the event loop of the object's thread and waits for the thread to
    // finish, at most timeoutMs while the caller's events keep flowing. True
    // when the thread has finished (or was not running); a timeout is logged.
    static bool stopThread(QObject *object, int timeoutMs = 10000);

signals:
    void notifyWatchdog();
    void started();

private slots:
    void threadStarted();
    void notifyDebug();

private:
    QString m_threadName;
    QTimer *m_pTimer = nullptr; // child of this guard, lives in the guarded thread
};
