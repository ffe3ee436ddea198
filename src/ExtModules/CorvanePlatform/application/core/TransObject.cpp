/*
 * Turns a stored key into readable text on request, along two paths. toString() asks the
 * application's installed translators, toLogString() asks the logging controller, and both then
 * pass the result to fillArguments(), so arguments are inserted after translation and are not
 * translated themselves. The type is registered with Qt's meta-type system at load.
 */
#include "TransObject.h"

#include "GlobalInstances.h"
#include "LoggingCtrl.h"

#include <QCoreApplication>

TransObject::TransObject(const QString &context, const QString &sourceText,
                         const QStringList &arguments, const QString &comment)
    : m_context(context)
    , m_sourceText(sourceText)
    , m_comment(comment)
    , m_arguments(arguments)
{ }

bool TransObject::setContext(const QString &context)
{
    m_context = context;
    return m_context == context;
}

bool TransObject::setSourceText(const QString &sourceText)
{
    m_sourceText = sourceText;
    return m_sourceText == sourceText;
}

bool TransObject::setComment(const QString &comment)
{
    m_comment = comment;
    return m_comment == comment;
}

bool TransObject::isEmpty() const
{
    return m_sourceText.isEmpty();
}

bool TransObject::addArgument(const QString &argument)
{
    m_arguments.append(argument);
    return m_arguments.last() == argument;
}

bool TransObject::removeArgument(int index)
{
    // removeAt() requires a valid index, so one outside the list is answered with false and the
    // list stays as it was.
    if (index < 0 || index >= m_arguments.size())
        return false;
    m_arguments.removeAt(index);
    return true;
}

bool TransObject::removeArgument(const QString &value, bool firstOnly)
{
    if (!m_arguments.contains(value))
        return false;
    if (firstOnly)
        m_arguments.removeOne(value);
    else
        m_arguments.removeAll(value);
    return true;
}

QString TransObject::toString() const
{
    // Qt 5 takes keys as UTF-8, the encoding the catalogues are built from.
    const QByteArray context = m_context.toUtf8();
    const QByteArray source = m_sourceText.toUtf8();
    const QByteArray comment = m_comment.toUtf8();
    // Only raw pointers are passed, so the byte arrays above must live until the call returns. An
    // empty comment goes in as null, meaning no disambiguation.
    const QString translated =
            QCoreApplication::translate(context.constData(), source.constData(),
                                        m_comment.isEmpty() ? nullptr : comment.constData());
    return fillArguments(translated, m_arguments);
}

QString TransObject::toLogString() const
{
    LoggingCtrl *ctrl = getLoggingCtrl();
    // Without a logging controller the untranslated key serves as the text, so a log line still
    // gets its arguments.
    const QString translated =
            ctrl ? ctrl->translate(m_context, m_sourceText, m_comment) : m_sourceText;
    return fillArguments(translated, m_arguments);
}

QString TransObject::fillArguments(QString text, const QStringList &arguments)
{
    // With "%2 of %1" and the arguments "a", "b", the first pass gives "%2 of a" and the second "b
    // of a". A marker without an argument stays in the text.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString marker = QLatin1Char('%') + QString::number(i + 1);
        text.replace(marker, arguments.at(i), Qt::CaseSensitive);
    }
    return text;
}

void TransObject::registerMetaType()
{
    // Queued connections look argument types up by name, so these strings must match the spelling
    // in the signal signatures.
    qRegisterMetaType<TransObject>("TransObject");
    qRegisterMetaType<QList<TransObject>>("QList<TransObject>");
}

namespace {
void registerTransObjectAtLoad()
{
    TransObject::registerMetaType();
}
} // namespace
Q_CONSTRUCTOR_FUNCTION(registerTransObjectAtLoad)
