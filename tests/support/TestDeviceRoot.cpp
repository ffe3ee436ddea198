/*
 * Backs a test's device root with a temporary directory and maps board paths to host paths below
 * it. The file helpers all resolve their argument through path(), so they work inside that
 * directory. The constructor records DEVICE_ROOT before replacing it, and the destructor puts the
 * recorded state back.
 */
#include "TestDeviceRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestDeviceRoot::TestDeviceRoot(Scope scope)
    : m_dir(QDir::tempPath() + QStringLiteral("/corvane-root-XXXXXX"))
    , m_setsEnvironment(scope == Scope::ThisProcess)
{
    // For a look afterwards at what a failing run left (logs, result files).
    if (qEnvironmentVariableIsSet("CORVANE_KEEP_ROOT"))
        m_dir.setAutoRemove(false);
    if (!m_setsEnvironment)
        return;
    // An unset variable and one set to nothing both read back as an empty array, so the flag is
    // kept to let the destructor tell them apart.
    m_hadPrevious = qEnvironmentVariableIsSet("DEVICE_ROOT");
    m_previous = qgetenv("DEVICE_ROOT");
    if (m_dir.isValid())
        qputenv("DEVICE_ROOT", QFile::encodeName(m_dir.path()));
}

TestDeviceRoot::~TestDeviceRoot()
{
    if (!m_setsEnvironment)
        return;
    if (m_hadPrevious)
        qputenv("DEVICE_ROOT", m_previous);
    else
        qunsetenv("DEVICE_ROOT");
}

bool TestDeviceRoot::isValid() const
{
    return m_dir.isValid();
}

QString TestDeviceRoot::root() const
{
    return m_dir.path();
}

QString TestDeviceRoot::path(const QString &boardPath) const
{
    // Joined without a separator, so the board path must begin with a slash: "/dev/x" is appended
    // to the directory's path as it stands.
    return m_dir.path() + boardPath;
}

bool TestDeviceRoot::mkdir(const QString &boardPath) const
{
    return QDir().mkpath(path(boardPath));
}

bool TestDeviceRoot::writeFile(const QString &boardPath, const QByteArray &content) const
{
    const QString host = path(boardPath);
    // Opening a file for writing does not create missing parent directories.
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile file(host);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray TestDeviceRoot::readFile(const QString &boardPath) const
{
    QFile file(path(boardPath));
    // A missing file and an empty one give the same empty result; exists() tells those two apart.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TestDeviceRoot::exists(const QString &boardPath) const
{
    return QFileInfo::exists(path(boardPath));
}

bool TestDeviceRoot::writeScript(const QString &boardPath, const QByteArray &body) const
{
    if (!writeFile(boardPath, QByteArrayLiteral("#!/bin/sh\n") + body))
        return false;
    return QFile::setPermissions(path(boardPath),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
}
