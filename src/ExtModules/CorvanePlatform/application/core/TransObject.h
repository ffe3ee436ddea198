#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// A user-visible text translated late: it travels as context, key, comment
// and arguments and becomes a string only where it is shown (in the
// operator's language) or logged (in English). A plain value, passed by value
// through queued signals, alone or in a QList.
class TransObject
{
public:
    TransObject() = default;
    // Arguments come before the comment, unlike the member order.
    TransObject(const QString &context, const QString &sourceText,
                const QStringList &arguments = QStringList(), const QString &comment = QString());

    const QString &context() const { return m_context; }
    const QString &sourceText() const { return m_sourceText; }
    const QString &comment() const { return m_comment; }
    const QStringList &arguments() const { return m_arguments; }

    bool setContext(const QString &context);
    bool setSourceText(const QString &sourceText);
    bool setComment(const QString &comment);

    // Only the key counts: an object without one shows nothing.
    bool isEmpty() const;

    bool addArgument(const QString &argument);
    bool removeArgument(int index);
    // Removes the first or every argument equal to value (case-sensitive).
    bool removeArgument(const QString &value, bool firstOnly);

    QString toString() const;
    QString toLogString() const;

    // Replaces "%1", "%2", ... in order, one marker after the other on the
    // growing text: "%1" is replaced before "%10", and markers brought in by
    // an earlier argument are replaced by later ones.
    static QString fillArguments(QString text, const QStringList &arguments);

    // Registers "TransObject" and "QList<TransObject>" for queued signals;
    // also done when the program loads.
    static void registerMetaType();

private:
    QString m_context;
    QString m_sourceText;
    QString m_comment;
    QStringList m_arguments;
};

Q_DECLARE_METATYPE(TransObject)
