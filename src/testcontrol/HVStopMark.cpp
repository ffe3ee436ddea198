#include "HVStopMark.h"

#include "DevicePath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace HVStopMark {

QString path()
{
    return DevicePath::devicePath(QStringLiteral("/appdata/hvunit-stop-unconfirmed"));
}

bool isSet()
{
    return QFileInfo::exists(path());
}

QString text()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

bool set(const QString &why)
{
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray line = (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) +
                             QLatin1Char(' ') + why + QLatin1Char('\n'))
                                    .toUtf8();
    if (out.write(line) != line.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool clear()
{
    return !isSet() || QFile::remove(path());
}

} // namespace HVStopMark
