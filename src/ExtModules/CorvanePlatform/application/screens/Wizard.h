#pragma once

#include "IWizardModel.h"
#include "WizardQuestion.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QString>

class QIODevice;

// Thrown inside Wizard::setAnswer for text that is no answer; never leaves it.
class ConvertAnswerException
{ };
// Thrown by Wizard::indexOf for an id that names no step.
class UnknownStepIdException
{ };

// One undoable change of the wizard.
struct WizardCommand
{
    enum Kind { HistoryControl = 0, ValueCommand = 1, VisibilityCommand = 2, IndexCommand = 3 };

    int kind = HistoryControl;
    int index = 0;
    bool flag = true;
    qint32 value = 0;

    static QString commandName(int kind);
};

namespace wizard {

// Answer lookup by step id.
class ValueMap
{
public:
    virtual ~ValueMap() = default;
    virtual bool isDefined(const QString &id) const = 0;
    virtual WizardOptionalInt value(const QString &id) const = 0;
};

// Answers of a wizard's steps up to a position.
class WizardValueMap : public ValueMap
{
public:
    WizardValueMap(int position, const QList<WizardQuestion> &questions,
                   const QHash<QString, int> &ids)
        : m_position(position)
        , m_questions(questions)
        , m_ids(ids)
    { }
    bool isDefined(const QString &id) const override;
    WizardOptionalInt value(const QString &id) const override;

private:
    int m_position;
    const QList<WizardQuestion> &m_questions;
    const QHash<QString, int> &m_ids;
};

} // namespace wizard

// The configuration wizard's model: the steps of the wizard file, the
// current step, the staged answer, dependencies and group rules, and a
// history of undoable commands. Plain class; GUI thread only. The file is
// read, never written.
class Wizard : public IWizardModel
{
public:
    // Files are read whole into memory: anything larger is refused.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxAttributes = 64;

    Wizard() = default;

    void clear();
    bool load(QIODevice *device) override;
    bool isEmpty() const override { return m_questions.isEmpty(); }
    QMap<QString, QString> answerMap(bool all) const override;

    void reset();
    bool setAnswer(const QString &text);
    bool next();
    bool back();
    int undo(int target);

    int position() const { return m_position; }
    int count() const { return m_questions.size(); }
    bool isValidPosition() const;

    // The current step's data; off a step (also without steps) empty texts,
    // type -1, no interval and no default.
    QString questionText() const;
    QString hintText() const;
    QString answerText() const;
    int questionType() const;
    bool hasInterval() const;
    QPair<qint32, qint32> interval() const;
    bool hasDefault() const;

    int stepsBefore() const;
    int stepsAfter() const;
    bool hasStepsBefore() const { return stepsBefore() > 0; }
    bool hasStepsAfter() const { return stepsAfter() > 0; }

    QMap<QString, QString> answersById(bool all, bool byGroup) const;
    int indexOf(const QString &id) const;
    bool isGroupSatisfiable(const QString &group, int position) const;

    const QList<WizardQuestion> &questions() const { return m_questions; }
    QSet<QString> optionalGroups() const { return m_optionalGroups; }
    QList<int> groupMembers(const QString &group) const;
    const QList<WizardCommand> &history() const { return m_history; }
    WizardOptionalInt stagedAnswer() const { return m_staged; }

private:
    bool readDocument(QIODevice *device);
    bool readGroup(const QDomElement &element);
    bool checkSteps() const;
    const WizardQuestion *current() const;
    bool refuse(int mark);
    void hide(int index);

    int m_position = -1;
    QList<WizardQuestion> m_questions;
    QHash<QString, int> m_ids;
    QMultiHash<QString, int> m_groups;
    QSet<QString> m_optionalGroups;
    WizardOptionalInt m_staged;
    QList<WizardCommand> m_history;
};
