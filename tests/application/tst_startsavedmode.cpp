// The demonstration device started with a stick in and the mode chosen at the
// previous run kept in its settings: the start-up restores the mode, whose
// set-up opens the phase selection (a queued mode change), and exports the
// system log to the stick once the screen is up. The operator has the
// panel's keys only (PageUp the knob, Return its push, the side's arrow to
// close the selection) and takes a moment over the phase selection: it is
// answered only after the checker's first polls once the screen was painted
// in Idle, when the export is due. Every dialog the start-up opens opens
// from the event loop itself, never inside another dialog's wait (a nested
// turn of the loop); the export's notices never stand over a dialog that
// waits for the operator; and once the start-up settled, the knob and the
// push act on the screen shown.
//
// The application is the QApplication, so this program has its own main.

#include "CheckAppState.h"
#include "DemoDevice.h"
#include "ErrorMsgDialog.h"
#include "InfoMsgDialog.h"
#include "KeyOperator.h"
#include "KeyboardFocus.h"
#include "MainWindow.h"
#include "NestedTurns.h"
#include "PhaseSelectDlg.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <memory>

using namespace DemoDevice;

namespace {

// The mode of the previous run: VlfRect, as the device keeps it.
const char *const kSavedMode = "VlfRect";
const char *const kSavedModeKept = "16|VlfRect";

// From the program's start (its static objects are made before main).
const QElapsedTimer &sinceStart()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}
[[maybe_unused]] const int s_started = (sinceStart(), 0);

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

QWidget *shownNotice()
{
    return GuiTestSupport::frontNotice<InfoMsgDialog, ErrorMsgDialog>();
}

QString exportingText()
{
    return QCoreApplication::translate("LogfileManager", "ExportingLogToDir")
            .section(QLatin1Char('%'), 0, 0)
            .trimmed();
}

QString exportedText()
{
    return QCoreApplication::translate("LogfileManager", "SystemLogSuccessfullyExported");
}

// One dialog as it opened: what it is, how deep in handlers (NestedTurns)
// and which other dialog that waits for the operator (not a notice) stood
// open then.
struct Opening
{
    QString what;
    int depth = 0;
    QString over;       // empty: none
    bool byKey = false; // the answer to the operator's key (the next row of a list)
};

// Watches the start-up from before the event loop first turns: every
// top-level dialog that opens, the main window's first paint in Idle and the
// checker's polls after it. Installed before the nested-turn counter, it sees
// each event once.
class StartWatch : public QObject
{
public:
    explicit StartWatch(const NestedTurns &turns)
        : m_turns(turns)
    { }

    QList<Opening> openings;
    bool idlePainted = false;
    qint64 idlePaintMs = -1;
    int pollsAfterIdlePaint = 0;
    QPointer<QObject> pollTimer;
    bool keyPressed = false; // the operator's key is being handled

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !idlePainted && watched == window() &&
            env().app->appState() == eAppState::Idle) {
            idlePainted = true;
            idlePaintMs = sinceStart().elapsed();
        }
        if (event->type() == QEvent::Timer && idlePainted && pollTimer && watched == pollTimer)
            ++pollsAfterIdlePaint;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
            Opening opening;
            opening.what = QString::fromLatin1(dialog->metaObject()->className());
            if (auto *info = qobject_cast<InfoMsgDialog *>(dialog))
                opening.what += QStringLiteral("(\"%1\")").arg(info->text());
            if (auto *list = qobject_cast<ErrorMsgDialog *>(dialog)) {
                QStringList rows;
                for (int i = 0; i < list->list()->count(); ++i)
                    rows << list->list()->item(i)->text();
                opening.what += QStringLiteral("(\"%1\")").arg(rows.join(QLatin1String("\", \"")));
            }
            opening.depth = m_turns.depth();
            opening.byKey = keyPressed;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top != dialog && top->isVisible() && top->isModal() &&
                    qobject_cast<QDialog *>(top) && !KeyboardFocus::isNotice(top))
                    opening.over = QString::fromLatin1(top->metaObject()->className());
            }
            openings << opening;
        }
        return false;
    }

private:
    const NestedTurns &m_turns;
};

} // namespace

class TstStartSavedMode : public QObject
{
    Q_OBJECT

    // A key of the panel, on the window the operator looks at, at once: a
    // key held back while the loop turns (a dialog's whole wait may run in
    // such a turn) would land on whatever has the keyboard then, and the
    // knob's push on the main window starts a test.
    bool press(QWidget *onWindow, int key)
    {
        m_watch->keyPressed = true;
        const bool taken = GuiTestSupport::pressKeyOn(onWindow, key);
        m_watch->keyPressed = false;
        return taken;
    }

    std::unique_ptr<StartWatch> m_watch;
    std::unique_ptr<NestedTurns> m_turns;
    // What the operator did at the phase selection.
    bool m_selectionHadKnob = false;
    bool m_knobMovedSelection = false;
    bool m_pushMarkedPhase = false;
    bool m_selectionClosed = false;
    bool m_exportAcknowledged = false;
    // The operator gave up and closed a selection that never took the knob
    // or the steps: the wait for the start-up fails instead of hanging in
    // the selection's own wait.
    bool m_gaveUp = false;
    // The test's operator: one turn every 10 ms while on.
    bool m_operatorOn = false;
    std::function<void()> m_operatorTurn;
    QStringList m_acknowledged;
    qint64 m_selectionKnobMs = -1;
    int m_step = 0;
    int m_phaseRow = -1;
    bool m_marked = false;

private slots:
    void initTestCase()
    {
        // Before the event loop turns for the first time.
        m_turns = std::make_unique<NestedTurns>();
        m_watch = std::make_unique<StartWatch>(*m_turns);
        m_watch->pollTimer = env().app->checkAppState()->findChild<QTimer *>();
        QVERIFY(m_watch->pollTimer);
        qApp->removeEventFilter(m_turns.get());
        qApp->installEventFilter(m_watch.get());
        qApp->installEventFilter(m_turns.get());

        // The operator, from a timer: it runs inside any dialog's wait too.
        // A notice that offers its Ok takes a push; the phase selection,
        // once the export is due, a knob step, a push on the phase it lands
        // on and its side's arrow.
        // Each turn of the hand is a timer of its own, set before the turn's
        // work: a key's press turns the loop (focus settling), the device's
        // queued phase selection may open in that turn, and the next turn
        // then still comes inside the selection's wait (a repeating timer
        // never fires inside its own slot).
        m_operatorOn = true;
        m_operatorTurn = [this] {
            if (!m_operatorOn)
                return;
            QTimer::singleShot(10, this, [this] { m_operatorTurn(); });
            QWidget *front = GuiTestSupport::keyboardWindow();
            if (front && front == shownNotice()) {
                auto *info = qobject_cast<InfoMsgDialog *>(front);
                if (!info || (info->okButton() && info->okButton()->isVisible())) {
                    auto *list = qobject_cast<ErrorMsgDialog *>(front);
                    const QString text = info ? info->text()
                                         : list && list->list()->currentItem()
                                                 ? list->list()->currentItem()->text()
                                                 : QStringLiteral("message list");
                    if (!press(front, Qt::Key_Return))
                        return;
                    m_acknowledged << text;
                    if (text == exportedText())
                        m_exportAcknowledged = true;
                }
                return;
            }
            PhaseSelectDlg *phases = window()->phaseSelectDlg();
            if (phases && phases->isVisible() && m_step < 2 &&
                sinceStart().elapsed() > 2 * kWaitMs) {
                m_gaveUp = true;
                phases->reject();
                return;
            }
            QWidget *focus = QApplication::focusWidget();
            if (!phases || !phases->isVisible() || front != phases || !focus ||
                focus->window() != phases)
                return;
            if (!m_selectionHadKnob) {
                m_selectionHadKnob = true;
                m_selectionKnobMs = sinceStart().elapsed();
            }
            if (m_watch->pollsAfterIdlePaint < 2)
                return;
            QListWidget *list = phases->list();
            if (m_step == 0) {
                // The knob: one step on to a phase that can be chosen.
                const int before = list->currentRow();
                for (int i = 0; i < list->count(); ++i) {
                    press(phases, Qt::Key_PageUp);
                    auto *row = static_cast<PhaseListItem *>(list->currentItem());
                    if (row && row->isSelectable())
                        break;
                }
                m_knobMovedSelection = list->currentRow() != before;
                m_phaseRow = list->currentRow();
                auto *row = static_cast<PhaseListItem *>(list->item(m_phaseRow));
                m_marked = row && row->isMarked();
                // The push toggles its mark.
                press(phases, Qt::Key_Return);
                m_step = 1;
            } else if (m_step == 1) {
                auto *row = static_cast<PhaseListItem *>(list->item(m_phaseRow));
                if (!row || row->isMarked() == m_marked)
                    return;
                m_pushMarkedPhase = true;
                press(phases, phases->side() == SideDialog::Left ? Qt::Key_Left : Qt::Key_Right);
                m_step = 2;
            }
        };
        QTimer::singleShot(10, this, [this] { m_operatorTurn(); });

        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        // The start-up settles: the saved mode restored and its set-up done
        // through the phase selection, the export ended and acknowledged,
        // no notice left, the main window with the keyboard.
        CheckAppState *checker = env().app->checkAppState();
        const bool settled = WaitFor::until(
                "the start-up settled",
                [&] {
                    PhaseSelectDlg *phases = window()->phaseSelectDlg();
                    m_selectionClosed = m_pushMarkedPhase && phases && !phases->isVisible();
                    return m_selectionClosed && m_exportAcknowledged && !shownNotice() &&
                           env().app->appState() == eAppState::Idle &&
                           !checker->isStartExportPending() &&
                           int(dm()->getOperatingMode()) != OperatingModes::OM_NoMode &&
                           window()->isModeReady() && !window()->isSetupRunning() &&
                           GuiTestSupport::keyboardWindow() == window();
                },
                kWaitMs);
        m_operatorOn = false;
        QStringList opened;
        for (const Opening &o : m_watch->openings)
            opened << QStringLiteral("%1 at %2%3%4")
                              .arg(o.what)
                              .arg(o.depth)
                              .arg(o.over.isEmpty() ? QString() : QStringLiteral(" over ") + o.over)
                              .arg(o.byKey ? QStringLiteral(" by a key") : QString());
        const QByteArray seen =
                (QStringLiteral("opened: ") + opened.join(QStringLiteral("; ")) +
                 QStringLiteral("; acknowledged: ") + m_acknowledged.join(QStringLiteral(" | ")))
                        .toUtf8();
        QVERIFY2(!m_gaveUp,
                 (QByteArray("the phase selection was closed unanswered; ") + seen).constData());
        QVERIFY2(m_selectionHadKnob, seen.constData());
        QVERIFY2(m_knobMovedSelection, "the knob did not move in the phase selection");
        QVERIFY2(m_pushMarkedPhase, "the push did not mark the phase");
        QVERIFY2(settled, seen.constData());
        QCOMPARE(dm()->settingsView()->getOperatingModes()->getName(int(dm()->getOperatingMode())),
                 QString::fromLatin1(kSavedMode));

        // Every dialog the device opened by itself opened from the loop
        // itself, the phase selection among them; the export's notices over
        // no other dialog. A dialog's answer to a key is the operator's
        // doing; the message list shows what is reported when it is
        // reported, also over a dialog that waits (a fault cannot wait).
        int selections = 0;
        int exportNotices = 0;
        for (const Opening &o : m_watch->openings) {
            const bool messageList = o.what.startsWith(QLatin1String("ErrorMsgDialog"));
            QVERIFY2(o.byKey || messageList || o.depth <= 1,
                     qPrintable(o.what + QStringLiteral(" opened inside another's wait; ") +
                                QString::fromUtf8(seen)));
            if (o.what == QLatin1String("PhaseSelectDlg"))
                ++selections;
            if (o.what.contains(exportingText()) || o.what.contains(exportedText())) {
                ++exportNotices;
                QVERIFY2(o.over.isEmpty(),
                         qPrintable(o.what + QStringLiteral(" stood over ") + o.over));
            }
        }
        QVERIFY2(selections >= 1, seen.constData());
        QVERIFY2(exportNotices >= 2, seen.constData());
        qInfo("First Idle paint %lld ms after the start; the phase selection had the knob at "
              "%lld ms; the start-up settled at %lld ms",
              m_watch->idlePaintMs, m_selectionKnobMs, sinceStart().elapsed());
    }

    // The settled screen takes the knob and the push: the knob moves the
    // mode's menu, and a push on the test time opens its editor, a second
    // push closes it again.
    void keysActOnTheSettledScreen()
    {
        JogDial *dial = window()->jogDial();
        dial->setPressWindow(600000);
        dial->setKnobTickInterval(5);
        KeyOperator op(dial, kWaitMs);
        QVERIFY(op.waitFor([&] { return op.entries().contains(QStringLiteral("TestTime")); }));
        QVERIFY(op.step(+1));
        QVERIFY(op.turnTo(QStringLiteral("TestTime")));
        op.push();
        QVERIFY(op.waitFor([&] { return op.isEditing(); }));
        qInfo("The panel's keys acted on the settled screen %lld ms after the start",
              sinceStart().elapsed());
        op.push();
        QVERIFY(op.waitFor([&] { return !op.isEditing(); }));
    }

    void cleanupTestCase()
    {
        qApp->removeEventFilter(m_watch.get());
        m_turns.reset();
        m_watch.reset();
    }
};

int main(int argc, char **argv)
{
    Board board;
    board.usbStick = true;
    board.savedMode = QString::fromLatin1(kSavedModeKept);
    return DemoDevice::run<TstStartSavedMode>(argc, argv, "startsavedmode-screens", board);
}

#include "tst_startsavedmode.moc"
