#include "DevicePath.h"

#include <QByteArray>
#include <QDir>

namespace DevicePath {

QString root()
{
    QString value = QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    if (value == QLatin1String("/"))
        return QString();
    return value;
}

bool hasRoot()
{
    return !root().isEmpty();
}

QString devicePath(const QString &absolutePath)
{
    const QString r = root();
    if (r.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    if (absolutePath == r || absolutePath.startsWith(r + QLatin1Char('/')))
        return absolutePath; // already resolved
    return r + absolutePath;
}

QString boardPath(const QString &resolvedPath)
{
    const QString r = root();
    if (r.isEmpty())
        return resolvedPath;
    if (resolvedPath == r)
        return QStringLiteral("/");
    if (resolvedPath.startsWith(r + QLatin1Char('/')))
        return resolvedPath.mid(r.size());
    return resolvedPath;
}

} // namespace DevicePath
