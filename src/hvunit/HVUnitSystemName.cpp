#include "HVUnitSystemName.h"

#include "GlobalFuncs.h"
#include "Logging.h"

#include <QRegularExpression>

bool adoptHVUnitTypeAsSystemName(const stHVIdentification &identification)
{
    const int length =
            static_cast<int>(qstrnlen(identification.typeName, sizeof identification.typeName));
    QString name = QString::fromLatin1(identification.typeName, length);
    name.remove(QRegularExpression(QStringLiteral("\\s")));
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    if (!GlobalFuncs::isValidSystemName(name)) {
        // The text itself is not logged: it comes from the line and may hold
        // anything, control characters included.
        LogContext {"HVUnitSystemName", "adoptHVUnitTypeAsSystemName"}.logWarning(
                QStringLiteral("HV-Unit type text not usable as system name, keeping \"%1\"")
                        .arg(GlobalFuncs::getSystemName()));
        return false;
    }
    GlobalFuncs::setSystemName(name);
    return true;
}
