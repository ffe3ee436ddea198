#pragma once

#include <QString>
#include <QThread>

class QTimer;

// Older kind of supervised thread, kept so that code written against it still
// attaches to the watchdog manager. Its timer is a child of the thread object
// and so lives in the creating thread: the notifications prove that the
// creator's event loop turns, not this thread's. Use ThreadGuard instead.
class GuardedThread : public QThread
{
    Q_OBJECT

public:
    explicit GuardedThread(QObject *parent = nullptr);
    ~GuardedThread() override;

    // Attaches the thread to the watchdog manager under the name and, when
    // start is true, starts it with inherited priority.
    void startGuarded(const QString &name, bool start);

signals:
    void notifyWatchdog();

private slots:
    void threadStarted();

private:
    QTimer *m_pTimer = nullptr; // child of this object, deleted in the destructor
};
