/*
 * Translates between path names as the board knows them and their place under the folder named by
 * DEVICE_ROOT. All functions take the folder from root(), which strips it to a form without a
 * trailing slash, so the others can append "/" themselves. With no root in force they hand their
 * input back unchanged.
 */
#include "DevicePath.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>

namespace DevicePath {

QString root()
{
    QString value = QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // A root of "/" (or "///", cut down to it above) means no redirection.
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
    // Makes a second call harmless: with root "/home/b", "/USB" becomes "/home/b/USB" and then
    // stays so.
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

QString boardText(const QString &text)
{
    const QString r = root();
    if (r.isEmpty() || !text.contains(r))
        return text;
    // The root followed by "/" or by the end of the path; a sibling folder
    // whose name merely starts like the root stays.
    const QRegularExpression resolved(QRegularExpression::escape(r) +
                                      QStringLiteral(R"((/|(?![\w.+-])))"));
    QString board = text;
    board.replace(resolved, QStringLiteral("/"));
    return board;
}

} // namespace DevicePath
