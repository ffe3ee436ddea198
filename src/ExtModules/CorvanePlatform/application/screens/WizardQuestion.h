#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

// An int that may be unset: the flag and the value (0 when unset).
struct WizardOptionalInt
{
    bool isSet = false;
    qint32 value = 0;

    static WizardOptionalInt set(qint32 v) { return WizardOptionalInt {true, v}; }
    bool operator==(const WizardOptionalInt &other) const
    {
        return isSet == other.isSet && value == other.value;
    }
};

// One term of a step's dependency expression, in the order written.
struct WizardDependency
{
    enum Operator { And = 0, Or = 1, None = 2 };

    bool negated = false;
    QString id;
    int op = None;
    bool hasInterval = false;
    qint32 min = std::numeric_limits<qint32>::min();
    qint32 max = std::numeric_limits<qint32>::max();
};

// Parses a dependency expression; valid is false when the text is not a
// sequence of terms from its first to its last character.
QList<WizardDependency> parseDependencies(const QString &text, bool *valid);

// One step of the configuration wizard, as read from the wizard file, with
// the operator's answer and whether it is offered. Copied by value.
class WizardQuestion
{
public:
    enum Type { YesNo = 0, Integer = 1 };

    // The step element read; the null record when it cannot be a step.
    static WizardQuestion fromElement(const QDomElement &element);

    bool isNull() const { return id.isEmpty() && question.isEmpty(); }

    // The answer when answered, else the default, else "0" for a yes/no step,
    // else empty.
    QString answerText() const;
    // 0 when no term names id, 1 when the first term naming it is plain, 2
    // when it is negated.
    int dependsOn(const QString &stepId) const;
    bool inInterval(qint32 value) const;
    // A set value outside the interval is refused and nothing changes.
    bool setAnswer(const WizardOptionalInt &value);
    bool isAnswered() const { return hasAnswer; }

    // The terms read as an or-list of and-clauses; n counts from 1.
    int clauseCount() const;
    QStringList clauseIds(int n) const;

    QString toDebugString() const;

    QString id;
    bool hidden = false;
    bool locked = false;
    int type = YesNo;
    QString question;
    QString hint;
    QString group;
    QString xpath;
    QList<WizardDependency> dependencies;
    bool hasDefault = false;
    qint32 defaultValue = 0;
    bool hasInterval = false;
    qint32 min = std::numeric_limits<qint32>::min();
    qint32 max = std::numeric_limits<qint32>::max();
    bool hasAnswer = false;
    qint32 answer = 0;
    bool visible = false;
};
