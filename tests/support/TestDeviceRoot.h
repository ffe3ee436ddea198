#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary device root for one test case: sets DEVICE_ROOT for its
// lifetime and restores the previous value afterwards. Paths are given as the
// board names them ("/appdata/config/...").
class TestDeviceRoot
{
public:
    // Whose root it is. A root for device programs in child processes leaves
    // this process's DEVICE_ROOT alone (a device may run here on a root of
    // its own meanwhile); the child is handed root() as its DEVICE_ROOT.
    enum class Scope { ThisProcess, ChildProcesses };

    explicit TestDeviceRoot(Scope scope = Scope::ThisProcess);
    ~TestDeviceRoot();

    TestDeviceRoot(const TestDeviceRoot &) = delete;
    TestDeviceRoot &operator=(const TestDeviceRoot &) = delete;

    bool isValid() const;
    QString root() const;
    // The host path of a board path.
    QString path(const QString &boardPath) const;

    bool mkdir(const QString &boardPath) const;
    bool writeFile(const QString &boardPath, const QByteArray &content) const;
    QByteArray readFile(const QString &boardPath) const;
    bool exists(const QString &boardPath) const;
    // An executable shell script at the board path (for example a stand-in of
    // a tool under /usr/sbin).
    bool writeScript(const QString &boardPath, const QByteArray &body) const;

private:
    QTemporaryDir m_dir;
    bool m_setsEnvironment = true;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
