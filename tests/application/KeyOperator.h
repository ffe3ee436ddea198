#pragma once

// The operator at the front panel, as key events only: PageUp and PageDown
// turn the knob one step, Return pushes it, the arrow keys open and close the
// side menus. Every key goes where the device would send it: to the widget
// with the focus (inside the modal dialog when one is open), else to the
// active window.
//
// A push that opens a modal dialog does not return until the dialog closes,
// so its answer is armed before the push: whenModal() polls
// activeModalWidget() from a timer and answers the first dialog of the given
// class once, with keys, from inside the dialog's own event loop.
//
// The knob's speed-up reads the dial's clock: the operator installs a clock
// that moves a second between two reads, a steady hand that turns a value
// editor by exactly one step per key.
//
// Header-only; needs a QApplication and the dial of the main window.

#include "ErrorMsgDialog.h"
#include "JogDial.h"
#include "PhaseSelectDlg.h"
#include "Segment.h"
#include "SegmentArray.h"
#include "Value.h"
#include "VanuListView.h"
#include "Wheel.h"
#include "WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

class KeyOperator : public QObject
{
public:
    // Generous: a loaded two-core machine with the address checker.
    static constexpr int kDefaultWaitMs = 60000;

    // The state of one armed answer.
    struct Answer
    {
        bool seen = false;    // the dialog showed and the answer ran
        bool expired = false; // no such dialog showed within the wait
    };
    using AnswerState = std::shared_ptr<const Answer>;

    explicit KeyOperator(JogDial *dial, int waitMs = kDefaultWaitMs)
        : m_dial(dial)
        , m_waitMs(waitMs)
    {
        auto clock = std::make_shared<qint64>(0);
        dial->setClock([clock] { return *clock += 1000; });
    }

    JogDial *dial() const { return m_dial; }
    int waitMs() const { return m_waitMs; }

    // Where a key goes: the widget that has the keyboard, as the panel's
    // window system delivers keys. Nothing here activates a window or picks
    // a widget: who has the keyboard is what the device decides. Null (with
    // a warning) when no widget has it.
    QWidget *keyTarget() const
    {
        QCoreApplication::processEvents();
        waitFor([] { return QApplication::focusWidget() != nullptr; });
        if (!QApplication::focusWidget())
            qWarning("No widget has the keyboard");
        return QApplication::focusWidget();
    }

    // One key press and release at the key target.
    void key(int key) const
    {
        if (QWidget *to = keyTarget())
            QTest::keyClick(to, Qt::Key(key));
    }

    void push() const { key(Qt::Key_Return); }

    // ---- the dial's menu --------------------------------------------------------

    QString page() const { return m_dial->currentMenuPath(); }

    // The texts of the current page by slot; blank for an empty or hidden slot.
    QStringList entries() const
    {
        QStringList texts;
        const SegmentArray *menu = m_dial->findMenu(m_dial->currentMenuPath());
        for (int i = 0; menu && i < menu->slotCount(); ++i) {
            const SegmentPtr &segment = menu->segment(i);
            texts << (segment && menu->isSegmentVisible(i) ? segment->text() : QString());
        }
        return texts;
    }

    // One knob step on the menu (+1 forward, -1 back): it lands with the
    // dial's next tick. False when the wheel did not move.
    bool step(int direction)
    {
        const int before = m_dial->activeSegment();
        QWidget *target = keyTarget();
        // The move is seen by its signal: a menu rebuilt in the same turn of
        // the event loop (a state change, the link) can put the wheel back on
        // its default slot before the slot is read again.
        QSignalSpy moved(m_dial->wheel(), &Wheel::activeSegmentChanged);
        key(direction > 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
        if (waitFor([this, before, &moved] {
                return !moved.isEmpty() || m_dial->activeSegment() != before;
            }))
            return true;
        const QWidget *focus = QApplication::focusWidget();
        const QWidget *modal = QApplication::activeModalWidget();
        qWarning("Knob step %d from slot %d did not move the wheel: key to %s \"%s\", focus %s, "
                 "modal %s, dial mode %d",
                 direction, before, target ? target->metaObject()->className() : "none",
                 target ? qPrintable(target->objectName()) : "",
                 focus ? focus->metaObject()->className() : "none",
                 modal ? modal->metaObject()->className() : "none", int(m_dial->mode()));
        return false;
    }

    // Turns the knob to the entry with the text on the current page, the
    // shorter way round; false (with the page's entries in a warning) when the
    // page has no such entry or the wheel never stops on it.
    bool turnTo(const QString &text)
    {
        const QStringList shown = entries();
        const int slot = shown.indexOf(text);
        if (slot < 0) {
            qWarning("No entry \"%s\" on %s: %s", qPrintable(text), qPrintable(page()),
                     qPrintable(shown.join(QLatin1Char('|'))));
            return false;
        }
        const int n = shown.size();
        const int forward = ((slot - m_dial->activeSegment()) % n + n) % n;
        const int direction = forward <= n / 2 ? 1 : -1;
        for (int turns = 0; m_dial->activeSegment() != slot && turns < 2 * n; ++turns) {
            if (!step(direction))
                return false;
        }
        return m_dial->activeSegment() == slot;
    }

    // Turns to the entry and pushes.
    bool choose(const QString &text)
    {
        if (!turnTo(text))
            return false;
        push();
        return true;
    }

    bool waitForPage(const QString &path)
    {
        if (waitFor([this, path] { return page() == path; }))
            return true;
        qWarning("Page %s, not %s: %s", qPrintable(page()), qPrintable(path),
                 qPrintable(entries().join(QLatin1Char('|'))));
        return false;
    }

    // ---- the dial's value editor -------------------------------------------------

    bool isEditing() const { return m_dial->mode() == JogDial::ValueChange; }

    // What a push hands on from the value editor (the shown value in the
    // editor's scale).
    int selectedValue() const { return m_dial->valueEditor()->model()->selectedValue(); }

    // Turns the value editor by steps knob steps (negative: back) and
    // returns the value it shows then.
    int turnValue(int steps)
    {
        for (int i = 0; i < qAbs(steps); ++i)
            key(steps > 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
        return m_dial->value();
    }

    // Turns the value editor until it shows value and pushes; false when the
    // editor is not open or the value is not on its grid within maxSteps.
    bool enterValue(int value, int maxSteps = 2000)
    {
        if (!waitFor([this] { return isEditing(); }))
            return false;
        for (int i = 0; m_dial->value() != value && i < maxSteps; ++i) {
            const int before = m_dial->value();
            key(value > before ? Qt::Key_PageUp : Qt::Key_PageDown);
            if (m_dial->value() == before)
                break; // at a limit
            if ((before < value) != (m_dial->value() < value) && m_dial->value() != value)
                break; // stepped over it: not on the grid
        }
        if (m_dial->value() != value) {
            qWarning("The editor shows %d, not %d (%d..%d)", m_dial->value(), value,
                     m_dial->minimum(), m_dial->maximum());
            return false;
        }
        push();
        return true;
    }

    // ---- dialogs -------------------------------------------------------------------

    // Turns the knob inside a dialog (PageUp moves the focus on) until the
    // widget has the focus; false when it never gets it.
    bool turnToWidget(QWidget *widget, int maxSteps = 20)
    {
        for (int i = 0; i < maxSteps && keyTarget() != widget; ++i)
            key(Qt::Key_PageUp);
        return keyTarget() == widget;
    }

    // Turns to the button, once it is offered (shown and enabled), and
    // pushes it.
    bool pushButton(QWidget *button)
    {
        QPointer<QWidget> guard(button);
        if (!waitFor([guard] { return !guard || (guard->isVisible() && guard->isEnabled()); }) ||
            !guard || !turnToWidget(button))
            return false;
        push();
        return true;
    }

    // Arms the answer to the next modal dialog of class T: once it shows (it
    // is activeModalWidget()), answer runs once with it; nothing runs when
    // none shows within the wait. Arm it before the key that opens it.
    template<typename T>
    AnswerState whenModal(std::function<void(T *)> answer)
    {
        auto state = std::make_shared<Answer>();
        auto *timer = new QTimer(this);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        const int waitMs = m_waitMs;
        connect(timer, &QTimer::timeout, timer, [timer, waited, state, answer, waitMs] {
            auto *dialog = dynamic_cast<T *>(QApplication::activeModalWidget());
            const bool shown = dialog && dialog->isVisible();
            if (!shown && waited->elapsed() <= waitMs)
                return;
            timer->stop();
            timer->deleteLater();
            if (!shown) {
                state->expired = true;
                return;
            }
            state->seen = true;
            answer(dialog);
        });
        timer->start(10);
        return state;
    }

    // Acknowledges the messages of the message list that is open (a push
    // answers its current row) until none is left; their texts are added to
    // texts. False when the list does not close.
    bool acknowledgeMessages(QStringList *texts = nullptr)
    {
        auto shownList = [] {
            return dynamic_cast<ErrorMsgDialog *>(QApplication::activeModalWidget());
        };
        for (int pushes = 0; ErrorMsgDialog *dialog = shownList(); ++pushes) {
            auto *list = dialog->findChild<QListWidget *>();
            if (!list || !list->currentItem() || pushes > 100)
                return false;
            // The list takes the keyboard once it is in front.
            if (!waitFor([dialog] {
                    QWidget *focus = QApplication::focusWidget();
                    return focus && focus->window() == dialog;
                }))
                return false;
            QListWidgetItem *row = list->currentItem();
            if (texts)
                *texts << row->text();
            const int before = list->count();
            push();
            if (!waitFor([&] { return shownList() != dialog || list->count() < before; }))
                return false;
        }
        return true;
    }

    // Arms the answer to the phase selection: the rows given (phase bit
    // numbers: 0..2 a phase against N, 4..6 a pair) marked, every other one
    // unmarked, pushing only where a row's mark must change (a push toggles),
    // then the arrow of its side that closes it. first, when given, runs
    // as the dialog shows (to keep its screen, say).
    AnswerState whenPhaseSelection(const QList<int> &rows,
                                   std::function<void(PhaseSelectDlg *)> first = {})
    {
        return whenModal<PhaseSelectDlg>([this, rows, first](PhaseSelectDlg *dialog) {
            QPointer<PhaseSelectDlg> guard(dialog);
            if (first)
                first(dialog);
            QListWidget *list = dialog->list();
            for (int r = 0; r < list->count() && guard; ++r) {
                auto *row = static_cast<PhaseListItem *>(list->item(r));
                if (!row->isSelectable() || row->isMarked() == rows.contains(r))
                    continue;
                const bool wanted = !row->isMarked();
                for (int i = 0; i < list->count() && list->currentRow() != r; ++i)
                    key(list->currentRow() < r ? Qt::Key_PageUp : Qt::Key_PageDown);
                if (list->currentRow() != r) {
                    qWarning("The phase list does not reach row %d", r);
                    return;
                }
                push();
                // The mark follows the phase selection's announcement.
                if (!waitFor([guard, row, wanted] { return !guard || row->isMarked() == wanted; }))
                    qWarning("Row %d of the phase list was not %s", r,
                             wanted ? "marked" : "unmarked");
            }
            if (guard)
                key(dialog->side() == SideDialog::Left ? Qt::Key_Left : Qt::Key_Right);
        });
    }

    // Waits (turning the event loop) until the condition holds, for the
    // operator's own bound unless given; one that runs out names the line
    // that asked for it.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = -1,
                 const char *file = __builtin_FILE(), int line = __builtin_LINE()) const
    {
        return WaitFor::until(WaitFor::writtenAt(file, line).constData(), condition,
                              timeoutMs < 0 ? m_waitMs : timeoutMs);
    }

private:
    QPointer<JogDial> m_dial;
    const int m_waitMs;
};
