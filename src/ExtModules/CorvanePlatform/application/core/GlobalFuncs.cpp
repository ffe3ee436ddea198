#include "GlobalFuncs.h"

#include "DevicePath.h"

#include <QCoreApplication>
#include <QDir>

// NOTE: paths only for now; the remaining functions follow.

GlobalFuncs::GlobalFuncs()
    : QObject(nullptr)
{
}

QString GlobalFuncs::productTag()
{
    return QStringLiteral("tqa45");
}

QString GlobalFuncs::getApplicPath(int type)
{
    switch (type) {
    case AP_Application: {
        const QByteArray env = qgetenv("ApplicPath");
        if (qEnvironmentVariableIsSet("ApplicPath"))
            return QString::fromLocal8Bit(env);
        return QCoreApplication::applicationDirPath();
    }
    case AP_Temp:
        return DevicePath::devicePath(QStringLiteral("/tmp"));
    case AP_Logfiles:
        return DevicePath::devicePath(QStringLiteral("/appdata") + QStringLiteral("/logfiles"));
    default:
        return QStringLiteral("./");
    }
}
