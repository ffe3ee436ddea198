/*
 * Turns a step element of the wizard file into a WizardQuestion record and answers questions about
 * it. fromElement reads the fields and leaves the dependency text to parseDependencies, which cuts
 * it into terms in written order. The clause methods later read that flat list as and-clauses
 * separated by "|". The answer is kept beside the default and the interval, and setAnswer checks
 * it against the interval before storing it.
 */
#include "WizardQuestion.h"

#include <QRegularExpression>
#include <QtDebug>

namespace {

// Text that is no decimal number, or one that does not fit 32 bits, counts as 0.
qint32 numberOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// The element's own text, all of it, untrimmed.
QString childText(const QDomElement &parent, const QString &tag)
{
    // A missing child gives a null element, whose text is empty.
    return parent.firstChildElement(tag).text();
}

} // namespace

// Reads one term at a time, each starting where the previous one ended. "a&!b[1;5]|c" gives a with
// And, a negated b with the range 1 to 5 and Or, and c with None. Empty text is valid and gives no
// terms.
QList<WizardDependency> parseDependencies(const QString &text, bool *valid)
{
    static const QRegularExpression term(
            QStringLiteral("([!]?)([^[&|!)]+)(\\[(-?\\d+)?;(-?\\d+)?\\])?(([&|]?))"));
    QList<WizardDependency> terms;
    *valid = true;
    int offset = 0;
    while (offset < text.size()) {
        // The match is tied to the offset, so unreadable text cannot be skipped to reach a later
        // term. In "a[x;2]" the first match takes only "a"; the next one fails at "[" and the
        // whole expression is refused.
        const QRegularExpressionMatch match =
                term.match(text, offset, QRegularExpression::NormalMatch,
                           QRegularExpression::AnchoredMatchOption);
        if (!match.hasMatch() || match.capturedStart() != offset || match.capturedLength() == 0) {
            *valid = false;
            return {};
        }
        WizardDependency dependency;
        dependency.negated = match.captured(1) == QLatin1String("!");
        dependency.id = match.captured(2);
        const QString op = match.captured(6);
        dependency.op = op == QLatin1String("&")   ? WizardDependency::And
                        : op == QLatin1String("|") ? WizardDependency::Or
                                                   : WizardDependency::None;
        // The start is -1 when the term has no brackets. "[;]" does count as an interval, with
        // both ends left at the 32-bit limits.
        if (match.capturedStart(3) >= 0) {
            dependency.hasInterval = true;
            // A range end that does not fit 32 bits cannot be compared: the
            // expression is refused rather than silently clipped.
            bool ok = true;
            // An end left out keeps its limit: "[;5]" accepts everything up to 5. "[3000000000;]"
            // does not fit and is refused.
            if (!match.captured(4).isEmpty())
                dependency.min = match.captured(4).toInt(&ok, 10);
            if (ok && !match.captured(5).isEmpty())
                dependency.max = match.captured(5).toInt(&ok, 10);
            if (!ok) {
                *valid = false;
                return {};
            }
        }
        terms.append(dependency);
        offset = match.capturedEnd();
    }
    return terms;
}

// Returns a null record for another tag or a missing id. A step without a question keeps its id
// but stays invisible; visible is set only at the very end, once everything has been read.
WizardQuestion WizardQuestion::fromElement(const QDomElement &element)
{
    WizardQuestion step;
    if (element.tagName() != QLatin1String("step") || !element.hasAttribute(QStringLiteral("id")))
        return step;
    step.id = element.attribute(QStringLiteral("id"));
    const QDomElement question = element.firstChildElement(QStringLiteral("question"));
    if (question.isNull())
        return step; // a step that is never offered
    step.question = question.text();
    // Only the exact text "true" locks a step, and below, any type other than "integer" makes it a
    // yes/no step.
    step.locked = element.attribute(QStringLiteral("locked"), QStringLiteral("false")) ==
                  QLatin1String("true");
    step.type =
            element.attribute(QStringLiteral("type")) == QLatin1String("integer") ? Integer : YesNo;
    step.xpath = childText(element, QStringLiteral("xpath"));
    step.hint = childText(element, QStringLiteral("hint"));

    const QDomElement defaultElement = element.firstChildElement(QStringLiteral("default"));
    if (!defaultElement.isNull()) {
        // The element's presence makes the default, not its content: an empty one gives a default
        // of 0.
        step.hasDefault = true;
        step.defaultValue = numberOrZero(defaultElement.text());
    }
    const QDomElement interval = element.firstChildElement(QStringLiteral("interval"));
    if (!interval.isNull()) {
        step.hasInterval = true;
        // An end that is not given stays at its 32-bit limit.
        if (interval.hasAttribute(QStringLiteral("min")))
            step.min = numberOrZero(interval.attribute(QStringLiteral("min")));
        if (interval.hasAttribute(QStringLiteral("max")))
            step.max = numberOrZero(interval.attribute(QStringLiteral("max")));
    }
    const QDomElement dependencies = element.firstChildElement(QStringLiteral("dependencies"));
    if (!dependencies.isNull()) {
        bool valid = false;
        step.dependencies = parseDependencies(dependencies.text(), &valid);
        // A step whose conditions cannot be read is dropped as a whole; returning the half-filled
        // record would lose its dependencies unnoticed.
        if (!valid) {
            qCritical() << "Failed to parse dependencies!";
            return WizardQuestion();
        }
    }
    step.visible = true;
    return step;
}

QString WizardQuestion::answerText() const
{
    // The flag decides, not the value: an answer of 0 on a step with default 5 gives "0".
    if (hasAnswer)
        return QString::number(answer);
    if (hasDefault)
        return QString::number(defaultValue);
    if (type == YesNo)
        return QStringLiteral("0");
    return QString();
}

int WizardQuestion::dependsOn(const QString &stepId) const
{
    for (const WizardDependency &dependency : dependencies) {
        if (dependency.id == stepId)
            return dependency.negated ? 2 : 1;
    }
    return 0;
}

// Both ends belong to the range. With min above max no value is accepted.
bool WizardQuestion::inInterval(qint32 value) const
{
    return !hasInterval || (min <= value && value <= max);
}

bool WizardQuestion::setAnswer(const WizardOptionalInt &value)
{
    // An unset value is never refused; it removes the answer and puts the stored number back to 0.
    if (value.isSet && !inInterval(value.value))
        return false;
    hasAnswer = value.isSet;
    answer = value.isSet ? value.value : 0;
    return true;
}

// Counts one clause plus one for each Or, so a step without terms still has one, with no ids.
// "a&b|c" has two.
int WizardQuestion::clauseCount() const
{
    int count = 1;
    for (const WizardDependency &dependency : dependencies) {
        if (dependency.op == WizardDependency::Or)
            ++count;
    }
    return count;
}

QStringList WizardQuestion::clauseIds(int n) const
{
    QStringList ids;
    int clause = 1;
    for (const WizardDependency &dependency : dependencies) {
        // The operator belongs to the term before it, so the id is taken before the counter moves
        // on: in "a&b|c" clause 1 gives a and b, clause 2 gives c. An n outside the count gives an
        // empty list.
        if (clause == n)
            ids << dependency.id;
        if (dependency.op == WizardDependency::Or)
            ++clause;
    }
    return ids;
}

QString WizardQuestion::toDebugString() const
{
    // All texts go in through a single arg call, so a "%1" inside a question or hint is not
    // replaced by a later argument.
    QString text =
            QStringLiteral("id:%1 gen:%2 lock: %3 type:%4 '%5' '%6'")
                    .arg(id, QString::number(hidden ? 1 : 0), QString::number(locked ? 1 : 0),
                         QString::number(type), question, hint);
    text += hasDefault ? QStringLiteral(" defval:%1").arg(defaultValue)
                       : QStringLiteral(" defval:none");
    text += hasInterval ? QStringLiteral(" interval:%1:%2").arg(min).arg(max)
                        : QStringLiteral(" interval:none");
    if (!group.isEmpty())
        text += QStringLiteral(" group:") + group;
    return text;
}
