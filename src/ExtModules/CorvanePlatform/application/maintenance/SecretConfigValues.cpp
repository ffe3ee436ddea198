#include "SecretConfigValues.h"

namespace SecretConfigValues {

QStringList paths()
{
    return {QStringLiteral("/Settings/PasswordRecords"), QStringLiteral("/Settings/NRPControlKey")};
}

bool isSecret(const QString &valuePath)
{
    for (const QString &secret : paths()) {
        if (valuePath == secret || valuePath.endsWith(secret) ||
            valuePath.contains(secret + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace SecretConfigValues
