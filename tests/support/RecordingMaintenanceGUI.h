/*
 * Turns GUI calls into plain text that a test can compare, without opening a window or waiting for
 * a user. Messages and progress dialogs draw their handles from one counter, and a handle stays in
 * the open set until it is closed. Both kinds of question take their replies from one shared
 * queue. The list of waiting dialogs is worked out from the event lines together with the open
 * set, so the wording of those lines matters to the code here as well as to the tests.
 */
#pragma once

// A recording stand-in of the GUI facade as the maintenance managers see it:
// every call becomes one line of events, questions are answered from a
// script, and the stick request runs a hook (for example to mount a stick).

#include "IMaintenanceGUI.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class RecordingMaintenanceGUI : public IMaintenanceGUI
{
public:
    // Context "Usb", source text "Copy" and arguments "3" and "7" give "Usb/Copy(3|7)"; without
    // arguments the brackets are left out.
    static QString describe(const TransObject &text)
    {
        QString line = text.context() + QLatin1Char('/') + text.sourceText();
        if (!text.arguments().isEmpty())
            line += QLatin1Char('(') + text.arguments().join(QLatin1Char('|')) + QLatin1Char(')');
        return line;
    }

    DialogHandle showMessage(int category, const QList<TransObject> &texts, bool cancelButton,
                             bool okButton) override
    {
        QStringList parts;
        for (const TransObject &t : texts)
            parts << describe(t);
        // Incremented before use, so the first handle is 1 and 0 is never handed out.
        const DialogHandle handle = ++m_next;
        shown << parts.join(QLatin1Char('+'));
        // The handle must stay last, after a '#', because openWaiting() reads it back from there.
        // A category 9 message with only a cancel button gives "message 9 Usb/Copy cancel #1".
        events << QStringLiteral("message %1 %2%3%4 #%5")
                          .arg(category)
                          .arg(parts.join(QLatin1Char('+')))
                          .arg(cancelButton ? QStringLiteral(" cancel") : QString())
                          .arg(okButton ? QStringLiteral(" ok") : QString())
                          .arg(handle);
        open.insert(handle);
        return handle;
    }
    void closeDialog(DialogHandle handle) override
    {
        events << QStringLiteral("close #%1").arg(handle);
        open.remove(handle);
    }
    Answer ask(int category, const TransObject &text, bool, bool) override
    {
        events << QStringLiteral("ask %1 %2").arg(category).arg(describe(text));
        // Replies are used up in order; once the queue is empty, every further question gets
        // defaultAnswer.
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    Answer askOpeningOnCancel(int category, const TransObject &text) override
    {
        events << QStringLiteral("ask on cancel %1 %2").arg(category).arg(describe(text));
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    bool askInsertUsb() override
    {
        events << QStringLiteral("insertUsb");
        // Runs before insertUsbResult is read, so the hook can still set the result of this very
        // request.
        if (onInsertUsb)
            onInsertUsb();
        return insertUsbResult;
    }
    DialogHandle showProgress(const QString &text, int minimum, int maximum, int step,
                              int value) override
    {
        const DialogHandle handle = ++m_next;
        events << QStringLiteral("progress %1..%2 step %3 at %4 #%5")
                          .arg(minimum)
                          .arg(maximum)
                          .arg(step)
                          .arg(value)
                          .arg(handle);
        progressTexts << text;
        open.insert(handle);
        return handle;
    }
    void setProgressText(DialogHandle handle, const QString &text) override
    {
        events << QStringLiteral("progressText #%1").arg(handle);
        // The event line carries only the handle; the text goes here, after the one showProgress()
        // stored.
        progressTexts << text;
    }
    void incrementProgress(DialogHandle handle) override
    {
        events << QStringLiteral("increment #%1").arg(handle);
    }
    void paintNow(DialogHandle handle) override
    {
        events << QStringLiteral("paint #%1").arg(handle);
    }

    // The (context/key) texts of the messages shown, in order.
    QStringList messages() const { return shown; }
    // The waiting messages and progress dialogs still open.
    QStringList openWaiting() const
    {
        QStringList result;
        for (const QString &e : events) {
            // Takes what follows the last '#', so a '#' inside a message text does no harm.
            const DialogHandle handle = e.section(QLatin1Char('#'), -1).toULongLong();
            // The space after "progress" keeps "progressText" lines out.
            const bool waiting = e.startsWith(QLatin1String("message 9 ")) ||
                                 e.startsWith(QLatin1String("progress "));
            if (waiting && open.contains(handle))
                result << e;
        }
        return result;
    }
    // Leaves open dialogs, queued answers and the handle counter alone. Dialogs opened earlier
    // drop out of openWaiting(), as their lines are gone, though their handles remain in the open
    // set.
    void clear()
    {
        shown.clear();
        events.clear();
        progressTexts.clear();
    }

    QStringList events;
    QStringList shown; // the texts of each message, "context/key(arguments)" joined by "+"
    QStringList progressTexts;
    QSet<DialogHandle> open;
    QList<Answer> answers;
    Answer defaultAnswer = Answer::Accepted;
    bool insertUsbResult = false;
    std::function<void()> onInsertUsb;

private:
    DialogHandle m_next = 0;
};
