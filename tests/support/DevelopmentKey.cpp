#include "SigningKey.h"

#include <QFile>

// The path differs per build folder: it is compiled here alone, so the
// compiler cache keeps serving every other test file to every clone.
const SigningKey &SigningKey::development()
{
    static const SigningKey key([] {
        QFile file(QStringLiteral(CORVANE_DEVELOPMENT_SIGNING_KEY));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    return key;
}
