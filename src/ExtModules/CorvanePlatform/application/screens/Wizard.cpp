/*
 * Runs a questionnaire read from XML. load() flattens the document into a list of steps in
 * document order, and next() and back() move a position over it, from -1 (not started) to the
 * list's size (finished). setAnswer() only stages a value; next() stores it, hides the steps it
 * rules out and looks for the next open one. Each change to a step goes into m_history behind a
 * HistoryControl marker, and undo() replays that log backwards for back(), for reset() and for a
 * next() that is refused half-way.
 */
#include "Wizard.h"

#include "OutsideXml.h"

#include <QDomDocument>
#include <QIODevice>
#include <QXmlStreamReader>
#include <QtDebug>

#include <algorithm>

namespace {

// Checks what the DOM parser would take without limits: entity and notation
// declarations, the nesting depth, the attributes of one element. Empty when
// the content may be parsed; otherwise the reason. Content that is not
// well-formed is left to the parser, which reports it with line and column.
OutsideXmlProblem limitsViolation(const QByteArray &content)
{
    OutsideXmlBounds bounds;
    bounds.maxBytes = Wizard::kMaxFileSize;
    bounds.maxDepth = Wizard::kMaxDepth;
    bounds.maxAttributes = Wizard::kMaxAttributes;
    const OutsideXmlProblem problem = checkOutsideXml(content, bounds);
    return problem.wellFormed ? problem : OutsideXmlProblem();
}

// Offset of the first byte that breaks UTF-8, or -1.
int firstInvalidUtf8(const QByteArray &content)
{
    const int size = content.size();
    for (int i = 0; i < size;) {
        const auto byte = static_cast<unsigned char>(content.at(i));
        int length = 0;
        // The smallest code that needs this many bytes; a lower result is an overlong form. 0xC0
        // 0xAF decodes to 0x2F, below 0x80, and is rejected.
        quint32 minimum = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xe0) == 0xc0) {
            length = 2;
            minimum = 0x80;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3;
            minimum = 0x800;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4;
            minimum = 0x10000;
        } else {
            return i;
        }
        // A sequence cut off by the end of the content is reported at its lead byte.
        if (i + length > size)
            return i;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. E2 82 AC starts with 2, then becomes 0x82 and finally 0x20AC.
        quint32 code = byte & (0xff >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(content.at(i + k));
            if ((next & 0xc0) != 0x80)
                return i;
            code = (code << 6) | (next & 0x3f);
        }
        // Besides overlong forms this refuses codes past the Unicode range and the surrogates,
        // such as ED A0 80, which decodes to 0xD800.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return i;
        i += length;
    }
    return -1;
}

// A document in UTF-8 (declared, or by default without a byte-order mark)
// whose bytes are not UTF-8: the parser would quietly replace them.
bool wronglyEncoded(const QByteArray &content, int *line, int *column)
{
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff"))
        return false;
    // Reads just far enough to learn the declared encoding. Without a declaration it stays empty
    // and the bytes are checked as UTF-8; another declared encoding is left to the parser.
    QXmlStreamReader reader(content);
    while (!reader.atEnd() && reader.tokenType() != QXmlStreamReader::StartDocument &&
           reader.tokenType() != QXmlStreamReader::StartElement)
        reader.readNext();
    const QString encoding = reader.documentEncoding().toString().toLower();
    if (!encoding.isEmpty() && encoding != QLatin1String("utf-8") &&
        encoding != QLatin1String("utf8"))
        return false;
    const int offset = firstInvalidUtf8(content);
    if (offset < 0)
        return false;
    const int lineStart = content.lastIndexOf('\n', offset) + 1;
    *line = content.left(offset).count('\n') + 1;
    *column = offset - lineStart + 1;
    return true;
}

} // namespace

QString WizardCommand::commandName(int kind)
{
    switch (kind) {
    case HistoryControl:
        return QStringLiteral("HistoryControl");
    case ValueCommand:
        return QStringLiteral("ValueCommand");
    case VisibilityCommand:
        return QStringLiteral("VisibilityCommand");
    case IndexCommand:
        return QStringLiteral("IndexCommand");
    default:
        return QStringLiteral("UNKNOWN COMMAND!");
    }
}

namespace wizard {

// True for a known step at or before the position, whether or not it has been answered.
bool WizardValueMap::isDefined(const QString &id) const
{
    const auto it = m_ids.constFind(id);
    return it != m_ids.constEnd() && it.value() <= m_position;
}

// Only an unknown id gives an unset result; the position and the step's hasAnswer are not
// consulted here.
WizardOptionalInt WizardValueMap::value(const QString &id) const
{
    const auto it = m_ids.constFind(id);
    if (it == m_ids.constEnd())
        return WizardOptionalInt();
    return WizardOptionalInt::set(m_questions.at(it.value()).answer);
}

} // namespace wizard

void Wizard::clear()
{
    m_questions.clear();
    m_ids.clear();
    m_groups.clear();
    m_optionalGroups.clear();
    m_history.clear();
    m_staged = WizardOptionalInt();
    m_position = -1;
}

// All or nothing: the old questionnaire is dropped first, and a failure at any point clears what
// was read so far. The device must already be open for reading.
bool Wizard::load(QIODevice *device)
{
    clear();
    if (!device || !device->isReadable()) {
        qWarning() << "Wizard load error:"
                   << "the file cannot be read";
        return false;
    }
    if (!readDocument(device) || !checkSteps()) {
        clear();
        return false;
    }
    return true;
}

bool Wizard::readDocument(QIODevice *device)
{
    // One byte more than allowed is asked for, so an oversized file shows without being read
    // whole: exactly kMaxFileSize bytes pass, one more fails.
    const QByteArray content = device->read(kMaxFileSize + 1);
    if (content.size() > kMaxFileSize) {
        qWarning() << "Wizard load error:"
                   << QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileSize);
        return false;
    }
    const OutsideXmlProblem violation = limitsViolation(content);
    if (!violation.ok()) {
        qWarning() << "Wizard load error:" << violation.reason << violation.line
                   << violation.column;
        return false;
    }

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (wronglyEncoded(content, &line, &column)) {
        qWarning() << "Error reading XML Document!" << QStringLiteral("invalid UTF-8 sequence")
                   << line << column;
        return false;
    }
    if (!document.setContent(content, false, &message, &line, &column)) {
        qWarning() << "Error reading XML Document!" << message << line << column;
        return false;
    }

    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("wizard")) {
        qCritical() << "The DOM is not an Wizard XML!" << root.tagName();
        return false;
    }
    if (root.hasAttribute(QStringLiteral("version")) &&
        root.attribute(QStringLiteral("version")) != QLatin1String("1.1")) {
        qCritical() << "The DOM is not an Wizard version 1.1 structure!";
        return false;
    }
    for (QDomElement child = root.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("step")) {
            const WizardQuestion step = WizardQuestion::fromElement(child);
            if (step.isNull())
                return false;
            m_questions.append(step);
        } else if (child.tagName() == QLatin1String("group")) {
            if (!readGroup(child))
                return false;
        } else {
            qWarning() << "Unknown element:" << child.tagName();
        }
    }

    // Indexed only now, when the positions in the list are final. A repeated id would replace the
    // earlier entry here, but checkSteps() then makes load() fail.
    for (int p = 0; p < m_questions.size(); ++p) {
        const WizardQuestion &step = m_questions.at(p);
        m_ids.insert(step.id, p);
        if (!step.group.isEmpty())
            m_groups.insert(step.group, p);
    }
    return true;
}

// Members go into the same flat list as ungrouped steps, each carrying the group's id and hidden
// flag. One unusable step fails the whole load.
bool Wizard::readGroup(const QDomElement &element)
{
    if (!element.hasAttribute(QStringLiteral("id")))
        return false;
    const QString id = element.attribute(QStringLiteral("id"));
    if (element.attribute(QStringLiteral("optional"), QStringLiteral("false")) ==
        QLatin1String("true"))
        m_optionalGroups.insert(id);
    const bool hidden = element.attribute(QStringLiteral("hidden"), QStringLiteral("false")) ==
                        QLatin1String("true");
    for (QDomElement child = element.firstChildElement(QStringLiteral("step")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("step"))) {
        WizardQuestion step = WizardQuestion::fromElement(child);
        if (step.isNull())
            return false;
        step.group = id;
        step.hidden = hidden;
        m_questions.append(step);
    }
    return true;
}

// One pass suffices, because a dependency may point forward: if A depends on a later B, B waits in
// unresolved and is removed when its own step comes up. What remains at the end names no step.
bool Wizard::checkSteps() const
{
    QSet<QString> seen;
    QSet<QString> unresolved;
    for (const WizardQuestion &step : m_questions) {
        if (seen.contains(step.id)) {
            qWarning() << "Step ID:" << step.id << "is not unique!";
            return false;
        }
        seen.insert(step.id);
        unresolved.remove(step.id);
        for (const WizardDependency &dependency : step.dependencies) {
            if (!seen.contains(dependency.id))
                unresolved.insert(dependency.id);
        }
    }
    if (unresolved.isEmpty())
        return true;
    qWarning() << "Unresolved dependecies:" << unresolved.size();
    for (const QString &id : qAsConst(unresolved))
        qWarning() << "\tDependency ID:" << id;
    return false;
}

// Keyed by xpath; steps without one are left out, and of two steps with the same xpath the later
// one wins.
QMap<QString, QString> Wizard::answerMap(bool all) const
{
    QMap<QString, QString> answers;
    for (const WizardQuestion &step : m_questions) {
        if ((all || step.hasAnswer) && !step.xpath.isEmpty())
            answers.insert(step.xpath, step.answerText());
    }
    return answers;
}

// Undoing the whole history returns answers and visibility to their state after loading; unlike
// clear(), the steps themselves stay.
void Wizard::reset()
{
    undo(0);
    m_staged = WizardOptionalInt();
    m_position = -1;
}

bool Wizard::isValidPosition() const
{
    return m_position >= 0 && m_position < m_questions.size();
}

const WizardQuestion *Wizard::current() const
{
    return isValidPosition() ? &m_questions.at(m_position) : nullptr;
}

// Stages an answer for the current step without changing the step. Empty text withdraws the staged
// value and succeeds. Text that does not convert leaves m_staged as it was; a number outside the
// interval is staged but returns false, and next() will not store it.
bool Wizard::setAnswer(const QString &text)
{
    const WizardQuestion *step = current();
    if (!step)
        return false;
    const QString answer = text.trimmed().toLower();
    if (answer.isEmpty()) {
        m_staged = WizardOptionalInt();
        return true;
    }
    try {
        if (step->type != WizardQuestion::YesNo) {
            bool ok = false;
            const int value = answer.toInt(&ok, 10);
            // Decimal digits with an optional sign, nothing else.
            if (!ok || answer.contains(QLatin1Char(' ')))
                throw ConvertAnswerException();
            m_staged = WizardOptionalInt::set(value);
        } else if (answer == QLatin1String("true") || answer == QLatin1String("1")) {
            m_staged = WizardOptionalInt::set(1);
        } else if (answer == QLatin1String("false") || answer == QLatin1String("0")) {
            // A no is staged as no answer at all, which for a group member means passing it over
            // in next().
            m_staged = WizardOptionalInt();
        } else {
            throw ConvertAnswerException();
        }
    } catch (const ConvertAnswerException &) {
        return false;
    }
    return m_staged.isSet ? step->inInterval(m_staged.value) : true;
}

// Takes back everything logged since mark. The caller must have logged at least one command after
// it, since undo() pops one before it compares sizes.
bool Wizard::refuse(int mark)
{
    undo(mark);
    return false;
}

// The previous visibility is logged even for a step already hidden, so undoing several hides in
// reverse order ends at the right state.
void Wizard::hide(int index)
{
    WizardQuestion &step = m_questions[index];
    m_history.append(WizardCommand {WizardCommand::VisibilityCommand, index, step.visible,
                                    step.visible ? 1 : 0});
    step.visible = false;
}

// Sorted because callers rely on document order, which values() does not promise.
QList<int> Wizard::groupMembers(const QString &group) const
{
    QList<int> members = m_groups.values(group);
    std::sort(members.begin(), members.end());
    return members;
}

// Stores the staged answer and moves on. The staged value is used up even when the move is
// refused, so it must be set again before another try. A refusal leaves steps, history and
// position as they were.
bool Wizard::next()
{
    const WizardOptionalInt taken = m_staged;
    m_staged = WizardOptionalInt();
    if (m_position < 0) {
        m_position = 0;
        return true;
    }
    if (m_position >= m_questions.size())
        return false;

    const int position = m_position;
    if (m_questions.at(position).group.isEmpty() && !taken.isSet)
        return false;

    const int mark = m_history.size();
    m_history.append(WizardCommand {WizardCommand::HistoryControl, position, true, 0});

    {
        WizardQuestion &step = m_questions[position];
        const bool changes =
                taken.isSet ? (!step.hasAnswer || step.answer != taken.value) : step.hasAnswer;
        if (changes) {
            // The old answer is captured before it is overwritten, but logged only once the new
            // one has been accepted.
            const WizardCommand command {WizardCommand::ValueCommand, position, step.hasAnswer,
                                         step.answer};
            // A value outside the step's range is never stored.
            if (!step.setAnswer(taken))
                return refuse(mark);
            m_history.append(command);
        }
    }

    const WizardQuestion step = m_questions.at(position);
    for (int i = 0; i < m_questions.size(); ++i) {
        if (i == position)
            continue;
        // A dependency of kind 1 fails when this step has no answer, one of kind 2 when it has
        // one.
        const int d = m_questions.at(i).dependsOn(step.id);
        const bool defeated = (d == 1 && !step.hasAnswer) || (d == 2 && step.hasAnswer);
        if (!defeated)
            continue;
        // An earlier step has already been passed and cannot be hidden any more, so the answer
        // contradicts it.
        if (i < position)
            return refuse(mark);
        hide(i);
    }

    // At most one member may be answered. With members at 4, 5 and 6, an answer at 5 hides 6; no
    // answer at 5 moves on, as 6 is still open; no answer at 6 leaves nothing open and is refused
    // unless the group is optional.
    if (!step.group.isEmpty()) {
        int answered = 0;
        int open = 0;
        for (const int k : groupMembers(step.group)) {
            const WizardQuestion &member = m_questions.at(k);
            if (k <= position) {
                if (member.visible && member.hasAnswer)
                    ++answered;
            } else if (taken.isSet) {
                hide(k);
            } else if (member.visible && !member.hasAnswer) {
                ++open;
            }
        }
        if (answered > 1)
            return refuse(mark);
        if (!step.hasAnswer && open == 0 && !m_optionalGroups.contains(step.group))
            return refuse(mark);
    }

    for (int p = position + 1; p < m_questions.size(); ++p) {
        const WizardQuestion &candidate = m_questions.at(p);
        if (candidate.visible && !candidate.hasAnswer) {
            m_position = p;
            return true;
        }
    }
    // The end also returns false, but the answer is kept; the position past the last step tells it
    // from a refusal.
    m_position = m_questions.size();
    return false;
}

bool Wizard::back()
{
    const int r = undo(-1);
    if (r >= 0)
        m_position = r;
    m_staged = WizardOptionalInt();
    return r >= 0;
}

// Pops commands until the history has target entries; a negative target means up to and including
// the latest marker. Returns the step index of the last command popped, which for back() is the
// step that was left, or 0 when the history is empty.
int Wizard::undo(int target)
{
    if (m_history.isEmpty())
        return 0;
    int index = 0;
    do {
        const WizardCommand command = m_history.takeLast();
        index = command.index;
        switch (command.kind) {
        case WizardCommand::HistoryControl:
            // The marker is already popped, so this size ends the loop at once. With five entries
            // and the latest marker third, three are popped and two stay.
            if (target < 0)
                target = m_history.size();
            break;
        case WizardCommand::ValueCommand: {
            WizardQuestion &step = m_questions[command.index];
            step.hasAnswer = command.flag;
            step.answer = command.value;
            break;
        }
        case WizardCommand::VisibilityCommand:
            m_questions[command.index].visible = command.flag;
            break;
        case WizardCommand::IndexCommand:
            qWarning() << "UNDEFINED COMMAND INDEX_COMMAND";
            break;
        default:
            break;
        }
    } while (!m_history.isEmpty() && m_history.size() != target);
    return index;
}

QString Wizard::questionText() const
{
    const WizardQuestion *step = current();
    return step ? step->question : QString();
}

QString Wizard::hintText() const
{
    const WizardQuestion *step = current();
    return step ? step->hint : QString();
}

QString Wizard::answerText() const
{
    const WizardQuestion *step = current();
    return step ? step->answerText() : QString();
}

int Wizard::questionType() const
{
    const WizardQuestion *step = current();
    return step ? step->type : -1;
}

bool Wizard::hasInterval() const
{
    const WizardQuestion *step = current();
    return step && step->hasInterval;
}

// Without a current step the full qint32 range is returned.
QPair<qint32, qint32> Wizard::interval() const
{
    const WizardQuestion *step = current();
    if (!step)
        return qMakePair(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    return qMakePair(step->min, step->max);
}

bool Wizard::hasDefault() const
{
    const WizardQuestion *step = current();
    return step && step->hasDefault;
}

// Counts visible steps up to the current one, less that one: at position 3 with step 1 hidden, 3 -
// 1 = 2. The finished position counts as the last step; -1 means not started or no steps.
int Wizard::stepsBefore() const
{
    if (m_position < 0 || m_questions.isEmpty())
        return -1;
    const int last = std::min(m_position, int(m_questions.size()) - 1);
    int visible = 0;
    for (int p = 0; p <= last; ++p)
        visible += m_questions.at(p).visible ? 1 : 0;
    return visible - 1;
}

// The mirror of stepsBefore(): before the start it counts from the first step, and -1 means
// finished or no steps.
int Wizard::stepsAfter() const
{
    if (m_position >= m_questions.size() || m_questions.isEmpty())
        return -1;
    int visible = 0;
    for (int p = std::max(m_position, 0); p < m_questions.size(); ++p)
        visible += m_questions.at(p).visible ? 1 : 0;
    return visible - 1;
}

// Keys are the step's id, or "group/id" for a member. With byGroup a group maps to the id of its
// first member answered with 1; every member reaching this point writes that same entry again,
// which changes nothing.
QMap<QString, QString> Wizard::answersById(bool all, bool byGroup) const
{
    QMap<QString, QString> answers;
    for (const WizardQuestion &step : m_questions) {
        if (!all && !step.hasAnswer)
            continue;
        if (byGroup && !step.group.isEmpty()) {
            QString chosen;
            for (const int k : groupMembers(step.group)) {
                const WizardQuestion &member = m_questions.at(k);
                if (member.hasAnswer && member.answer == 1) {
                    chosen = member.id;
                    break;
                }
            }
            if (chosen.isEmpty())
                answers.insert(QString(), QString());
            else
                answers.insert(step.group, chosen);
        } else {
            const QString key =
                    step.group.isEmpty() ? step.id : step.group + QLatin1Char('/') + step.id;
            answers.insert(key, step.answerText());
        }
    }
    return answers;
}

// Throws on an unknown id instead of returning a marker value, so callers must know the id or
// catch.
int Wizard::indexOf(const QString &id) const
{
    const auto it = m_ids.constFind(id);
    if (it == m_ids.constEnd())
        throw UnknownStepIdException();
    return it.value();
}

// True when exactly one visible member is answered, or none is and one after position is still
// open. Unanswered members at or before position count as passed over; an empty group name is
// always satisfied.
bool Wizard::isGroupSatisfiable(const QString &group, int position) const
{
    if (group.isEmpty())
        return true;
    int answered = 0;
    int open = 0;
    for (const int k : groupMembers(group)) {
        const WizardQuestion &member = m_questions.at(k);
        if (!member.visible)
            continue;
        if (member.hasAnswer)
            ++answered;
        else if (k > position)
            ++open;
    }
    return answered > 0 ? answered == 1 : open > 0;
}
