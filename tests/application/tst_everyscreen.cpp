// Every dialog and screen of the demonstration device at 640 x 480, in
// English, each opened as the device opens it (the system-menu actions, the
// arrow keys of the side menus, the GUI object's messages, the history's own
// dialogs by the knob from the main screen through two stored tests) or, for
// the screens of a test, built on the main window. For each:
// - the keyboard is on the dialog in front, inside it; also after a notice
//   raised over it is acknowledged;
// - the knob's "next" (PageUp, or the push on an editor of parts) visits the
//   controls in reading order, round to the first;
// - no text is wider than its widget, none holds the device root or a raw
//   translation key, no font is below a readable size.
// Keys go to the widget that has the keyboard (QApplication::focusWidget()).
//
// The application is the QApplication, so this program has its own main.

#include "CalibrationDlg.h"
#include "DBBase.h"
#include "GlobalInstances.h"
#include "DateEdit.h"
#include "DemoDevice.h"
#include "EditConfigDlg.h"
#include "ErrorMsgDialog.h"
#include "FirmwareInfoDlg.h"
#include "FirmwareUpdateDlg.h"
#include "HardwareInfoDlg.h"
#include "HelpDlg.h"
#include "HistoryAddCommentDlg.h"
#include "HistoryDlg.h"
#include "HistoryEntryDeleteDgl.h"
#include "HistoryEntrySelectedDlg.h"
#include "ImportConfigFileDlg.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "KeyboardFocus.h"
#include "MainWindow.h"
#include "PasswordDlg.h"
#include "PhaseSelectDlg.h"
#include "QuickSelectDlg.h"
#include "ResultsTestSupport.h"
#include "SelectLanguageDlg.h"
#include "SerialInputDlg.h"
#include "SetDateTimeDlg.h"
#include "SetDisplayDlg.h"
#include "SideDialog.h"
#include "SystemFunctions.h"
#include "TanDeltaDlg.h"
#include "TestConfirmDlg.h"
#include "TestChart.h"
#include "TestPrepareDlg.h"
#include "TimeEdit.h"
#include "VanuButton.h"
#include "VanuHelpBrowser.h"
#include "VanuLineEdit.h"
#include "VanuListDlg.h"
#include "VanuListView.h"
#include "VanuTableView.h"
#include "VanuWheelEdit.h"
#include "ViewLogFileDlg.h"
#include "VoltageSequenceDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace DemoDevice;

namespace {

constexpr int kRowWaitMs = 30000;
// The smallest size class is 12 points, 16 pixels on the panel; a text
// fitted down below 12 pixels is no longer read from arm's length.
constexpr int kReadablePixels = 12;

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char(' ') + widget->objectName();
    if (auto *notice = qobject_cast<const InfoMsgDialog *>(widget))
        text += QStringLiteral(" \"%1\"").arg(notice->text());
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QStringLiteral(" \"%1\"").arg(button->text());
    return text;
}

// A text as the widget shows it: rich text as its plain letters.
QString plain(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// A translation key shown as it is: one word of two or more capitalised
// parts ("DataSuccessfullyExported", "HvGeneratorCharacteristics:").
bool isRawKey(const QString &text)
{
    static const QRegularExpression key(
            QStringLiteral("^[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]+)+[!:.]*$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString &line) { return key.match(line.trimmed()).hasMatch(); });
}

void checkText(const QWidget *widget, const QString &what, const QString &text,
               QStringList *problems)
{
    const QString root = QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    if (!root.isEmpty() && text.contains(root))
        *problems << QStringLiteral("%1 shows the device root: \"%2\"").arg(what, text);
    if (isRawKey(text))
        *problems << QStringLiteral("%1 shows a raw key: \"%2\"").arg(what, text);
    Q_UNUSED(widget)
}

// A button's caption keeps clear of its frame's line (2 px inside its
// edges) and of its picture, as the operator reads it: a caption that
// touches either looks cut.
QStringList captionProblems(const VanuButton *button)
{
    constexpr int kClearPixels = 6;
    const QRect caption = button->captionRect();
    const QRect picture = button->iconRect();
    const int left = caption.left() - (picture.isEmpty() ? 2 : picture.right() + 1);
    const int right = button->width() - 3 - caption.right();
    if (left >= kClearPixels && right >= kClearPixels)
        return {};
    return {QStringLiteral("%1: the caption lies %2 px from the %3 on its left, %4 px from the "
                           "frame on its right")
                    .arg(describe(button))
                    .arg(left)
                    .arg(picture.isEmpty() ? QStringLiteral("frame") : QStringLiteral("picture"))
                    .arg(right)};
}

// Texts, widths and fonts of every visible widget of the window.
QStringList textProblems(QWidget *top)
{
    QStringList problems;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || widget->window() != top)
            continue;
        QString text;
        bool wrap = false;
        int room = widget->contentsRect().width();
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = plain(label->text());
            wrap = label->wordWrap();
            room -= 2 * label->margin() + qMax(0, label->indent());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = button->text();
            room -= button->iconSize().width() * (button->icon().isNull() ? 0 : 1);
            if (auto *vanu = qobject_cast<VanuButton *>(widget); vanu && !text.isEmpty())
                problems << captionProblems(vanu);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            // A log shows its file's lines as they were written.
            if (qobject_cast<ViewLogFileDlg *>(top))
                continue;
            const QAbstractItemModel *model = view->model();
            for (int r = 0; model && r < qMin(model->rowCount(), 50); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QString cell = model->index(r, c).data().toString();
                    checkText(view, describe(view) + QStringLiteral(" row %1").arg(r), cell,
                              &problems);
                }
            }
            continue;
        }
        if (text.trimmed().isEmpty())
            continue;
        const QString what = describe(widget);
        checkText(widget, what, text, &problems);
        const int pixels = QFontInfo(widget->font()).pixelSize();
        if (pixels < kReadablePixels)
            problems << QStringLiteral("%1 \"%2\" in %3 px").arg(what, text).arg(pixels);
        const QFontMetrics metrics(widget->font());
        const QStringList pieces = wrap ? text.split(QRegularExpression(QStringLiteral("\\s+")))
                                        : text.split(QLatin1Char('\n'));
        for (const QString &piece : pieces) {
            const int width = metrics.horizontalAdvance(piece);
            if (width > room)
                problems << QStringLiteral("%1: \"%2\" is %3 px wide in %4 px")
                                    .arg(what, piece)
                                    .arg(width)
                                    .arg(room);
        }
    }
    return problems;
}

// The controls the knob can reach, in reading order: rows from top to
// bottom (widgets whose middles lie within each other's height share a row),
// each row from left to right.
QList<QWidget *> readingOrder(QWidget *top)
{
    QList<QWidget *> controls;
    for (QWidget *widget : top->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->isEnabled() && widget->window() == top &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            controls << widget;
    }
    auto rect = [top](QWidget *w) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); };
    std::stable_sort(controls.begin(), controls.end(), [&](QWidget *a, QWidget *b) {
        return rect(a).center().y() < rect(b).center().y();
    });
    QList<QList<QWidget *>> rows;
    for (QWidget *control : controls) {
        const QRect r = rect(control);
        if (!rows.isEmpty()) {
            const QRect first = rect(rows.last().first());
            if (qAbs(first.center().y() - r.center().y()) < qMin(first.height(), r.height()) / 2) {
                rows.last() << control;
                continue;
            }
        }
        rows << QList<QWidget *> {control};
    }
    QList<QWidget *> order;
    for (QList<QWidget *> &row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [&](QWidget *a, QWidget *b) { return rect(a).x() < rect(b).x(); });
        order << row;
    }
    return order;
}

// The knob's "next" from the control with the keyboard round to it again.
QStringList walkProblems(QWidget *top)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || start->window() != top)
        return {QStringLiteral("no control of the dialog has the keyboard")};
    // In a list the knob moves the rows, forward (PageUp) to the next one;
    // the list is the dialog's one control.
    if (auto *view = qobject_cast<QAbstractItemView *>(start)) {
        const int rows = view->model() ? view->model()->rowCount() : 0;
        const int before = view->currentIndex().row();
        if (rows < 2 || before < 0 || before == rows - 1)
            return {};
        GuiTestSupport::pressKey(Qt::Key_PageUp);
        const int after = view->currentIndex().row();
        GuiTestSupport::pressKey(Qt::Key_PageDown);
        const int back = view->currentIndex().row();
        if (after <= before || back != before)
            return {QStringLiteral("the knob's next moves the list from row %1 to %2, back to %3")
                            .arg(before)
                            .arg(after)
                            .arg(back)};
        return {};
    }
    const QList<QWidget *> order = readingOrder(top);
    if (order.size() < 2)
        return {};
    const int first = order.indexOf(start);
    if (first < 0)
        return {QStringLiteral("the keyboard is on %1, which the knob cannot reach")
                        .arg(describe(start))};
    QList<QWidget *> expected = order.mid(first) + order.mid(0, first);
    QList<QWidget *> visited {start};
    for (int steps = 0; steps < 400; ++steps) {
        QWidget *at = QApplication::focusWidget();
        // An editor of parts moves on with the push; the knob changes its part.
        const bool parts = qobject_cast<DateEdit *>(at) || qobject_cast<TimeEdit *>(at);
        if (!GuiTestSupport::pressKey(parts ? Qt::Key_Return : Qt::Key_PageUp))
            return {QStringLiteral("the keyboard left the dialog")};
        QWidget *now = QApplication::focusWidget();
        if (!now || now->window() != top)
            return {QStringLiteral("the keyboard left the dialog for %1").arg(describe(now))};
        if (now == at)
            continue; // a cell or a part further inside the same control
        if (now == start)
            break;
        visited << now;
        if (visited.size() > expected.size())
            break;
    }
    if (visited == expected)
        return {};
    QStringList seen;
    QStringList wanted;
    for (QWidget *w : visited)
        seen << describe(w);
    for (QWidget *w : expected)
        wanted << describe(w);
    return {QStringLiteral("the knob's next walks %1, reading order is %2")
                    .arg(seen.join(QLatin1String(", ")), wanted.join(QLatin1String(", ")))};
}

bool focusInside(QWidget *top)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && focus->window() == top;
}

QWidget *visibleNotice()
{
    return GuiTestSupport::frontNotice<InfoMsgDialog, ErrorMsgDialog>();
}

// A dialog whose opening has run its course: on the screen, with no notice
// of its own still in front of it.
bool openedFully(QWidget *dialog)
{
    const QWindow *handle = dialog->windowHandle();
    if (!handle || !handle->isExposed())
        return false;
    QWidget *notice = visibleNotice();
    if (notice && notice != dialog)
        return false;
    // The keyboard handed to it: a dialog that fills itself from the loop
    // (a log under its waiting notice) gives a control the keyboard once
    // filled. One that never does is looked at when the row's wait is over,
    // and says so.
    return focusInside(dialog);
}

// The whole check of one dialog in front.
QStringList inspect(QWidget *dialog, bool isNotice)
{
    QStringList problems;
    if (!QTest::qWaitFor([dialog] { return GuiTestSupport::keyboardWindow() == dialog; },
                         kRowWaitMs))
        problems << QStringLiteral("the keyboard is on %1, not on the dialog")
                            .arg(describe(GuiTestSupport::keyboardWindow()));
    if (!QTest::qWaitFor([dialog] { return focusInside(dialog); }, kRowWaitMs))
        problems << QStringLiteral("no widget of the dialog has the keyboard (%1 has)")
                            .arg(describe(QApplication::focusWidget()));
    problems << textProblems(dialog);
    if (!problems.isEmpty())
        return problems;
    problems << walkProblems(dialog);
    if (isNotice)
        return problems;

    // A notice over it; acknowledged, the keyboard is back on the dialog.
    QWidget *before = QApplication::focusWidget();
    IGUI::instance()->showMessageDlg(MC_Message, QStringLiteral("LogfileManager"),
                                     QStringLiteral("SystemLogSuccessfullyExported"), false, true);
    QPointer<QWidget> notice;
    if (!QTest::qWaitFor(
                [&] {
                    notice = visibleNotice();
                    return notice && GuiTestSupport::keyboardWindow() == notice;
                },
                kRowWaitMs))
        return problems << QStringLiteral("the notice over the dialog has no keyboard");
    GuiTestSupport::pressKey(Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !notice || !notice->isVisible(); }, kRowWaitMs))
        return problems << QStringLiteral("the notice did not close");
    if (!QTest::qWaitFor(
                [dialog, before] {
                    return GuiTestSupport::keyboardWindow() == dialog &&
                           QApplication::focusWidget() == before;
                },
                kRowWaitMs))
        problems << QStringLiteral("after the notice the keyboard is on %1 in %2")
                            .arg(describe(QApplication::focusWidget()),
                                 describe(GuiTestSupport::keyboardWindow()));
    return problems;
}

// One screen of the table: what opens it, how it is known once open, and
// what is checked on it besides the common checks (its problems).
struct Screen
{
    std::function<void()> open;
    std::function<bool(QWidget *)> is;
    std::function<QStringList(QWidget *)> check = {};
};

// A start the device refuses says why, and nothing starts: on a device whose
// mode or phases are not chosen yet the start from the menu shows its reason.
QStringList startRefusalProblems(QWidget *w)
{
    auto *errors = qobject_cast<ErrorMsgDialog *>(w);
    if (!errors)
        return {QStringLiteral("the refusal is not in the message list: ") + describe(w)};
    QStringList shown;
    for (int i = 0; i < errors->list()->count(); ++i)
        shown << errors->list()->item(i)->text();
    QStringList problems;
    if (env().app->appState() != eAppState::Idle)
        problems << QStringLiteral("the state left Idle: %1").arg(int(env().app->appState()));
    for (const char *key :
         {"StartRefusedNoMode", "StartRefusedSetUpRunning", "StartRefusedNoPhase"}) {
        if (shown.contains(QCoreApplication::translate("InfoMessages", key)))
            return problems;
    }
    return problems << QStringLiteral("no reason shown: ") + shown.join(QLatin1String(" | "));
}

// The help's knob turns as every list does: forward (PageUp) to the next
// link down the page, back to the one before.
QStringList helpKnobProblems(QWidget *w)
{
    auto *help = static_cast<HelpDlg *>(w);
    const QTextBrowser *text = help->browser()->textBrowser();
    // The demonstration's help, where the run command puts it: on the stick,
    // which is there only for this look (a stick changes what the history's
    // copy does). Down shows its start page.
    QFile file(QStringLiteral(DEMO_HELP_FILE));
    if (!file.open(QIODevice::ReadOnly) ||
        !env().root->writeFile(QStringLiteral("/USB/help/help.xml"), file.readAll()))
        return {QStringLiteral("no help file for the stick")};
    GuiTestSupport::pressKey(Qt::Key_Down);
    QStringList selected;
    for (int key : {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageDown}) {
        GuiTestSupport::pressKey(key);
        selected << text->textCursor().selectedText();
    }
    QDir(env().root->path(QStringLiteral("/USB"))).removeRecursively();
    const QStringList expected {QStringLiteral("The front panel"), QStringLiteral("Running a test"),
                                QStringLiteral("The front panel")};
    if (selected == expected)
        return {};
    return {QStringLiteral("the knob selects %1, not %2")
                    .arg(selected.join(QLatin1String(" | ")), expected.join(QLatin1String(" | ")))};
}

// The calibration's rows: a row without a value shows a dash and the knob
// passes it by; at the end of the list (the knob's step back from the first
// row) the close button and every row in view are whole.
QStringList calibrationProblems(QWidget *w)
{
    auto *calibration = static_cast<CalibrationDlg *>(w);
    QStringList problems;
    for (const stCalibrationRow &row : calibration->rows()) {
        QWidget *editor = calibration->editor(row.type);
        QString shown;
        if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor))
            shown = wheel->showsDash() ? QStringLiteral("-") : wheel->valueText(wheel->value());
        else if (auto *text = qobject_cast<VanuLineEdit *>(editor))
            shown = text->text();
        const bool reachable = editor->focusPolicy() & Qt::TabFocus;
        if (shown.isEmpty() || reachable == (shown == QLatin1String("-")))
            problems << QStringLiteral("row %1 shows \"%2\" and the knob %3 it")
                                .arg(row.label, shown,
                                     reachable ? QStringLiteral("stops on")
                                               : QStringLiteral("passes"));
    }
    QWidget *start = QApplication::focusWidget();
    if (start == calibration->closeButton())
        GuiTestSupport::pressKey(Qt::Key_PageUp);
    GuiTestSupport::pressKey(Qt::Key_PageDown);
    if (!QTest::qWaitFor([calibration] { return calibration->closeButton()->hasFocus(); }))
        return problems << QStringLiteral("the knob's step back from the first row is on %1")
                                   .arg(describe(QApplication::focusWidget()));
    QCoreApplication::processEvents();
    DemoDevice::keepScreen(QStringLiteral("calibration-end"), calibration);
    const QWidget *viewport = calibration->scrollArea()->viewport();
    for (QWidget *part : calibration->scrollArea()->widget()->findChildren<QWidget *>()) {
        if (!part->isVisible())
            continue;
        const QRect r(part->mapTo(viewport, QPoint(0, 0)), part->size());
        const QRect inView = r.intersected(viewport->rect());
        if (!inView.isEmpty() && inView != r)
            problems << QStringLiteral("at the end of the list %1 shows %2 of %3 px")
                                .arg(describe(part))
                                .arg(inView.height())
                                .arg(r.height());
    }
    // Forward from the close button to the knob's first stop: the rows the
    // knob passes by above it (no value reported) come into view with it.
    GuiTestSupport::pressKey(Qt::Key_PageUp);
    QCoreApplication::processEvents();
    const int top = calibration->scrollArea()->verticalScrollBar()->value();
    if (top != 0)
        problems << QStringLiteral("at the knob's first stop the list starts %1 px below its "
                                   "first row")
                            .arg(top);
    DemoDevice::keepScreen(QStringLiteral("calibration-first-stop"), calibration);
    return problems;
}
// A dialog's texts keep clear of the panel's edges: a text that runs up to
// the frame at the window's edge is read with difficulty. Measured on the
// text as laid out (wrapped where its label wraps), not on the label.
QStringList edgeProblems(QWidget *w)
{
    constexpr int kClearPixels = 16;
    QStringList problems;
    DemoDevice::keepScreen(QStringLiteral("edges-") + QString::fromLatin1(QTest::currentDataTag()),
                           w);
    const QRect panel(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    for (const QLabel *label : w->findChildren<QLabel *>()) {
        if (!label->isVisible() || plain(label->text()).trimmed().isEmpty())
            continue;
        const QRect contents = label->contentsRect();
        const QRect text = label->fontMetrics().boundingRect(
                contents, int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                plain(label->text()));
        const QRect r(label->mapToGlobal(text.topLeft()), text.size());
        const int left = r.left() - panel.left();
        const int right = panel.right() - r.right();
        if (left < kClearPixels || right < kClearPixels)
            problems << QStringLiteral("%1 lies %2 px from the panel's left edge, %3 px from its "
                                       "right edge")
                                .arg(describe(label))
                                .arg(left)
                                .arg(right);
    }
    return problems;
}

// A notice's text keeps clear of the notice's own frame on every side: a
// text that runs to the edge reads as cut.
QStringList noticeTextProblems(QWidget *w)
{
    constexpr int kClearPixels = 14;
    QStringList problems;
    DemoDevice::keepScreen(QStringLiteral("notice-") + QString::fromLatin1(QTest::currentDataTag()),
                           w);
    for (const QLabel *label : w->findChildren<QLabel *>()) {
        if (!label->isVisible() || plain(label->text()).trimmed().isEmpty())
            continue;
        const QRect contents = label->contentsRect();
        const QRect text = label->fontMetrics().boundingRect(
                contents, int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                plain(label->text()));
        const QRect r(label->mapTo(w, text.topLeft()), text.size());
        const int left = r.left();
        const int right = w->width() - 1 - r.right();
        const int top = r.top();
        if (left < kClearPixels || right < kClearPixels || top < kClearPixels)
            problems << QStringLiteral("%1 lies %2 px from the notice's left edge, %3 px from its "
                                       "right edge, %4 px from its top")
                                .arg(describe(label))
                                .arg(left)
                                .arg(right)
                                .arg(top);
    }
    return problems;
}

// Every row of a list that shows stands whole inside the list: no row is cut
// by the list's edge or the dialog's frame while the rows fit.
QStringList listRowProblems(QWidget *w)
{
    QStringList problems;
    DemoDevice::keepScreen(QStringLiteral("rows-") + QString::fromLatin1(QTest::currentDataTag()),
                           w);
    for (const QAbstractItemView *view : w->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!view->isVisible() || !model)
            continue;
        const QRect port = view->viewport()->rect();
        const QRect inDialog(view->viewport()->mapTo(w, QPoint(0, 0)), port.size());
        for (int r = 0; r < model->rowCount(); ++r) {
            const QRect row = view->visualRect(model->index(r, 0));
            if (!row.isValid() || !row.intersects(port))
                continue;
            const QRect shown(view->viewport()->mapTo(w, row.topLeft()), row.size());
            if (!port.contains(row) || !w->rect().adjusted(2, 2, -2, -2).contains(shown))
                problems << QStringLiteral("%1 row %2 (%3,%4 %5x%6) is cut: the list shows "
                                           "%7,%8 %9x%10")
                                    .arg(describe(view))
                                    .arg(r)
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())
                                    .arg(inDialog.x())
                                    .arg(inDialog.y())
                                    .arg(inDialog.width())
                                    .arg(inDialog.height());
        }
    }
    return problems;
}

// The help without a help file says which file it looked for.
QStringList noHelpFileProblems(QWidget *w)
{
    const QString shown = static_cast<HelpDlg *>(w)->browser()->textBrowser()->toPlainText();
    if (shown.contains(QStringLiteral("help.xml")) && !shown.startsWith(QLatin1Char(' ')))
        return {};
    return {QStringLiteral("the help without a file says \"%1\"").arg(shown)};
}

// The rows of a list of notices stand one below the other, each higher than
// its text wraps, so that no text stands on a frame's line and none seems
// covered by the next row.
QStringList noticeRowProblems(QWidget *w)
{
    const QListWidget *list = static_cast<ErrorMsgDialog *>(w)->list();
    DemoDevice::keepScreen(
            QStringLiteral("notices-") + QString::fromLatin1(QTest::currentDataTag()), w);
    QStringList problems;
    if (list->count() < 2)
        return {QStringLiteral("%1 rows, not the two notices").arg(list->count())};
    for (int i = 0; i < list->count(); ++i) {
        const QRect row = list->visualItemRect(list->item(i));
        const QRect text = list->fontMetrics().boundingRect(
                QRect(0, 0, row.width() - list->iconSize().width(), 10000), Qt::TextWordWrap,
                list->item(i)->text());
        constexpr int kClearPixels = 4;
        if (row.height() < text.height() + kClearPixels)
            problems << QStringLiteral("row %1 is %2 px high for %3 px of text")
                                .arg(i)
                                .arg(row.height())
                                .arg(text.height());
        if (i > 0 && row.intersects(list->visualItemRect(list->item(i - 1))))
            problems << QStringLiteral("row %1 covers row %2").arg(i).arg(i - 1);
    }
    return problems;
}

using ScreenMaker = Screen (*)();

template<typename T>
bool isA(QWidget *w)
{
    return dynamic_cast<T *>(w) != nullptr;
}

void action(SystemFunctions::eSysFunc function)
{
    const QString name = dm()->getSystemFunctions()->getName(function);
    window()->handleAction(QStringLiteral("/System/") + name);
}

// A dialog built on the main window and run modally, as the main screen
// runs its own.
template<typename T>
void runOnWindow(std::function<T *(QWidget *)> make)
{
    QPointer<T> dialog = make(window());
    dialog->exec();
    delete dialog;
}

// One knob action on the way to a screen: once a window for which `at`
// holds has opened with the keyboard, `act` runs on it (keys through the
// widget with the keyboard).
struct Step
{
    std::function<bool(QWidget *)> at;
    std::function<void(QWidget *)> act;
};

// Runs the steps in turn. A step's action may open a modal dialog and so
// not return before it closes: the next step waits from before it runs.
void walk(QList<Step> steps, int taken = 0)
{
    if (steps.isEmpty())
        return;
    auto *poll = new QTimer(qApp);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, steps, taken] {
        QWidget *front = GuiTestSupport::keyboardWindow();
        const bool ready =
                front && front->isVisible() && steps.first().at(front) && openedFully(front);
        if (!ready && waited->elapsed() < kRowWaitMs)
            return; // given up on, the row finds no screen and says so
        poll->stop();
        poll->deleteLater();
        if (!ready) {
            qWarning("Step %d on the way never had the keyboard (it is on %s)", taken + 1,
                     qPrintable(describe(front)));
            return;
        }
        walk(steps.mid(1), taken + 1);
        steps.first().act(front);
    });
    poll->start(10);
}

// The history's rows, read as the operator does.
bool listsDays(QWidget *w)
{
    auto *history = dynamic_cast<HistoryDlg *>(w);
    const QAbstractItemModel *rows = history ? history->view()->model() : nullptr;
    return rows && rows->rowCount() > 0 && !history->view()->isHidden() &&
           rows->index(0, 0).data().toString() != QLatin1String("..");
}

bool listsADay(QWidget *w)
{
    auto *history = dynamic_cast<HistoryDlg *>(w);
    const QAbstractItemModel *rows = history ? history->view()->model() : nullptr;
    return rows && rows->rowCount() > 1 && !history->view()->isHidden() &&
           rows->index(0, 0).data().toString() == QLatin1String("..");
}

void press(int key)
{
    GuiTestSupport::pressKey(key);
}

// The history by the knob: opened, the newest day opened, its first test
// opened; then the actions given, each a push after the knob found its
// button.
QList<Step> toStoredTest()
{
    return {{[](QWidget *w) { return w == window(); }, [](QWidget *) { press(Qt::Key_Down); }},
            {&listsDays, [](QWidget *) { press(Qt::Key_Return); }},
            {&listsADay, [](QWidget *w) {
                 GuiTestSupport::turnToRow(static_cast<HistoryDlg *>(w)->view(), 1);
                 press(Qt::Key_Return);
             }}};
}

Step pushOn(VanuButton *(HistoryEntrySelectedDlg::*button)() const)
{
    return {&isA<HistoryEntrySelectedDlg>, [button](QWidget *w) {
                GuiTestSupport::turnToWidget(
                        (static_cast<HistoryEntrySelectedDlg *>(w)->*button)());
                press(Qt::Key_Return);
            }};
}

std::function<void()> byKnob(QList<Step> steps)
{
    return [steps] { walk(steps); };
}

// The dialog in front of the others, for closing them front to back.
QWidget *frontDialog()
{
    const QList<QWidget *> order = KeyboardFocus::instance()->stackingOrder();
    return order.isEmpty() ? nullptr : order.last();
}

void closeDialog(QWidget *front)
{
    if (auto *side = dynamic_cast<SideDialog *>(front))
        side->accept();
    else if (auto *errors = qobject_cast<ErrorMsgDialog *>(front))
        errors->hide();
    else if (auto *d = qobject_cast<QDialog *>(front))
        d->reject();
}

// Two stored tests on the card, on two days.
bool storeTests()
{
    for (int daysBefore : {0, 1}) {
        TestChart::CaptureInput in = sampleInput(16);
        in.setupTime = QDateTime::currentDateTime().addDays(-daysBefore);
        in.testDescription = QStringLiteral("Feeder 7 north");
        TestChart::VLF::TestData record;
        TestChart::fillTestData(in, record);
        TestChart::FileLocation location;
        if (!TestChart::saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &location,
                                     TestChart::FileTiming::none()))
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Screen)

class TstEveryScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_english.load(QStringLiteral(DEVICE_LANGUAGE_FILE)), DEVICE_LANGUAGE_FILE);
        QCoreApplication::installTranslator(&m_english);
        window()->languageChanged();
        QVERIFY(storeTests());

        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        // Whatever the start-up reported is acknowledged first.
        for (int pushes = 0; visibleNotice() && pushes < 20; ++pushes) {
            QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::keyboardWindow() == visibleNotice(), kWaitMs);
            QVERIFY(GuiTestSupport::pressKey(Qt::Key_Return));
            QTest::qWait(20);
        }
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                                  static_cast<QWidget *>(window()), kWaitMs);
    }

    // The main screen itself: its texts and fonts; the knob is the dial's.
    void mainScreen()
    {
        QCOMPARE(window()->size(), QSize(640, 480));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                         QApplication::focusWidget() ==
                                                 qobject_cast<QWidget *>(window()->jogDial()),
                                 kWaitMs);
        const QStringList problems = textProblems(window());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("\n  "))));
    }

    void dialog_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<bool>("notice");
        auto row = [](const char *name, Screen screen, bool notice = false) {
            QTest::newRow(name) << screen << notice;
        };
        auto key = [](int k) { return [k] { GuiTestSupport::pressKey(k); }; };
        using SF = SystemFunctions;
        const auto isNotice = [](QWidget *w) {
            return isA<InfoMsgDialog>(w) || isA<ErrorMsgDialog>(w);
        };
        row("display style", {[] { action(SF::Style); }, &isA<SetDisplayDlg>});
        row("hardware information", {[] { action(SF::HardwareInfo); }, &isA<HardwareInfoDlg>});
        row("software information", {[] { action(SF::SoftwareInfo); }, &isA<FirmwareInfoDlg>});
        row("date and time", {[] { action(SF::DateTime); }, &isA<SetDateTimeDlg>});
        row("serial number", {[] { action(SF::SetSerialNumber); }, &isA<SerialInputDlg>});
        row("message log", {[] { action(SF::ViewMessageLog); }, &isA<ViewLogFileDlg>});
        row("service log", {[] { action(SF::ViewServiceLog); }, &isA<ViewLogFileDlg>});
        row("administrator password", {[] { action(SF::SetAdminPassword); }, &isA<PasswordDlg>});
        row("firmware update", {[] {
                                    QList<updatePackage> packages;
                                    for (int type : {int(updatePackage::TypeSoftware),
                                                     int(updatePackage::TypeLanguage)}) {
                                        updatePackage package;
                                        package.name = type == updatePackage::TypeSoftware
                                                               ? QStringLiteral("TQA45")
                                                               : QStringLiteral("German");
                                        package.type = type;
                                        package.currentVersion = QStringLiteral("1.20");
                                        package.newVersion = QStringLiteral("1.21");
                                        packages << package;
                                    }
                                    IGUI::instance()->showFirmwareUpdateDlg(packages);
                                },
                                &isA<FirmwareUpdateDlg>});
        // This device keeps the wizard off: its entry says so.
        row("configuration wizard", {[] { action(SF::ConfigWizard); }, &isA<InfoMsgDialog>}, true);
        row("configuration",
            {[] { runOnWindow<EditConfigDlg>([](QWidget *p) { return new EditConfigDlg(p); }); },
             &isA<EditConfigDlg>});
        row("language",
            {[] {
                 static const QList<QVariant> languages {
                         QVariantMap {{QStringLiteral("name"), QStringLiteral("English")},
                                      {QStringLiteral("native"), QStringLiteral("English")}},
                         QVariantMap {{QStringLiteral("name"), QStringLiteral("German")},
                                      {QStringLiteral("native"), QStringLiteral("Deutsch")}}};
                 IGUI::instance()->showSelectLanguageDlg(&languages);
             },
             &isA<SelectLanguageDlg>});
        row("configuration import",
            {[] {
                 IGUI::instance()->showImportConfigDlg(
                         {QStringLiteral("TQA45_backup.cfg.xml"), QStringLiteral("site.cfg.xml")});
             },
             &isA<ImportConfigFileDlg>});
        row("start refused",
            {[] { window()->handleAction(QStringLiteral("/StartMode/")); }, isNotice,
             &startRefusalProblems},
            true);
        row("quick select", {key(Qt::Key_Left), &isA<QuickSelectDlg>});
        // Before the help's file is put on the stick (the help keeps a file
        // it read).
        row("help without a file", {key(Qt::Key_Up), &isA<HelpDlg>, &noHelpFileProblems});
        row("help", {key(Qt::Key_Up), &isA<HelpDlg>, &helpKnobProblems});
        row("history", {key(Qt::Key_Down), &isA<HistoryDlg>});
        row("phase selection", {key(Qt::Key_Right), &isA<PhaseSelectDlg>});
        // The history's own dialogs, reached by the knob from the main screen.
        row("history day",
            {byKnob(toStoredTest().mid(0, 2)), [](QWidget *w) { return listsADay(w); }});
        row("history test", {byKnob(toStoredTest()), &isA<HistoryEntrySelectedDlg>});
        row("history comment",
            {byKnob(toStoredTest() << pushOn(&HistoryEntrySelectedDlg::commentButton)),
             &isA<HistoryAddCommentDlg>});
        row("history copy",
            {byKnob(toStoredTest() << pushOn(&HistoryEntrySelectedDlg::copyButton)), isNotice},
            true);
        row("history delete",
            {byKnob(toStoredTest() << pushOn(&HistoryEntrySelectedDlg::deleteButton)),
             &isA<HistoryEntryDeleteDgl>});
        row("message",
            {[] {
                 IGUI::instance()->showMessageDlg(MC_Message, QStringLiteral("TestData"),
                                                  QStringLiteral("ResultsSavedToUSB"), false, true);
             },
             &isA<InfoMsgDialog>},
            true);
        // The log export's notice: a stick's path, then a second sentence.
        row("export notice",
            {[] {
                 IGUI::instance()->showMessageDlg(
                         MC_Message,
                         QList<TransObject> {
                                 TransObject(QStringLiteral("LogfileManager"),
                                             QStringLiteral("ExportingLogToDir"),
                                             {QStringLiteral("/USB/VLFWavor45kV/logfiles")}),
                                 TransObject(QStringLiteral("UpdateManager"),
                                             QStringLiteral("TakeAWhile"))},
                         false, true);
             },
             &isA<InfoMsgDialog>, &noticeTextProblems},
            true);
        row("question",
            {[] {
                 IGUI::instance()->showMessageDlg(MC_Question, QStringLiteral("Testboost"),
                                                  QStringLiteral("ReallySetMaintDate"), true, true);
             },
             &isA<InfoMsgDialog>},
            true);
        row("error list",
            {[] {
                 IGUI::instance()->showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                                                  QStringLiteral("IncorrectPassword"), false, true);
             },
             &isA<ErrorMsgDialog>},
            true);
        // Two refusals of a start, as the start-up of a device whose last run
        // ended badly shows two notices together.
        row("two start notices",
            {[] {
                 IGUI::instance()->showMessageDlg(MC_Warning, QStringLiteral("InfoMessages"),
                                                  QStringLiteral("StartRefusedHVOffUnconfirmed"),
                                                  false, true);
                 IGUI::instance()->showMessageDlg(MC_Warning, QStringLiteral("InfoMessages"),
                                                  QStringLiteral("StartRefusedSafetyCircuit"),
                                                  false, true);
             },
             &isA<ErrorMsgDialog>, &noticeRowProblems},
            true);
        row("test preparation",
            {[] { runOnWindow<TestPrepareDlg>([](QWidget *p) { return new TestPrepareDlg(p); }); },
             &isA<TestPrepareDlg>});
        row("test confirmation", {[] {
                                      runOnWindow<TestConfirmDlg>([](QWidget *p) {
                                          return new TestConfirmDlg(100, false, p);
                                      });
                                  },
                                  &isA<TestConfirmDlg>});
        row("test result", {[] {
                                runOnWindow<TestResultDlg>([](QWidget *p) {
                                    stTestResultInfo info;
                                    info.result = 1;
                                    info.operatingMode = 1;
                                    return new TestResultDlg(p, info);
                                });
                            },
                            &isA<TestResultDlg>});
        // Cancelled by the safety circuit: the longest of the results' texts.
        row("safety-cancel result", {[] {
                                         runOnWindow<TestResultDlg>([](QWidget *p) {
                                             stTestResultInfo info;
                                             info.result = 4;
                                             info.operatingMode = 16;
                                             info.safetyElements = 0x3FF & ~0x2;
                                             return new TestResultDlg(p, info);
                                         });
                                     },
                                     &isA<TestResultDlg>, &edgeProblems});
        row("transfer",
            {[] {
                 runOnWindow<TransferTestDataDlg>([](QWidget *p) {
                     auto *dialog = new TransferTestDataDlg(p);
                     dialog->setAttribute(Qt::WA_DeleteOnClose, false);
                     dialog->showTransferState(
                             int(eAppState::TransferringTestData),
                             int(eAppState::TestDataTransferred),
                             {QStringLiteral("00000000001-20261215-101500-VlfRect.vlf"),
                              env().root->path(QStringLiteral("/USB/measurements/20261215"))});
                     return dialog;
                 });
             },
             &isA<TransferTestDataDlg>, &edgeProblems});
        row("comment", {[] {
                            runOnWindow<HistoryAddCommentDlg>([](QWidget *p) {
                                return new HistoryAddCommentDlg(QString(), p);
                            });
                        },
                        &isA<HistoryAddCommentDlg>});
        // From the service menu's entry, with the unit's values and the
        // width the device gives it.
        row("calibration",
            {[] { action(SF::CalibrationMode); }, &isA<CalibrationDlg>, &calibrationProblems});
        row("voltage sequence", {[] {
                                     runOnWindow<TanDelta::VoltageSequenceDlg>([](QWidget *p) {
                                         return new TanDelta::VoltageSequenceDlg({50, 100, 150}, p);
                                     });
                                 },
                                 &isA<TanDelta::VoltageSequenceDlg>});
        row("tan-delta table",
            {[] { runOnWindow<TanDeltaDlg>([](QWidget *p) { return new TanDeltaDlg(p); }); },
             &isA<TanDeltaDlg>});
        // The question that guards the reset (answered No on closing).
        row("reset to default values", {[] { action(SF::ResetDefaultValues); }, isNotice}, true);
        // The tan-delta page's choice of the evaluation standard.
        row("standard list", {[] { window()->handleAction(QStringLiteral("/SelectStandard")); },
                              &isA<VanuListDlg>, &listRowProblems});
        row("list", {[] {
                         runOnWindow<VanuListDlg>([](QWidget *p) {
                             auto *dialog = new VanuListDlg(p);
                             dialog->addItems({QStringLiteral("IEEE 400.2-2001"),
                                               QStringLiteral("IEEE 400.2-2013")});
                             dialog->setCurrentRow(0);
                             return dialog;
                         });
                     },
                     &isA<VanuListDlg>, &listRowProblems});
    }

    void dialog()
    {
        QFETCH(Screen, screen);
        QFETCH(bool, notice);
        QStringList problems;
        bool inspected = false;
        bool found = false;
        // Outlives the test function should a wait below give up.
        auto closed = std::make_shared<bool>(false);
        QPointer<QWidget> seen;
        QElapsedTimer waited;
        waited.start();
        // Inspected from inside the dialog's own event loop (the side menus
        // and most dialogs run modally), then closed.
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            // The one with the keyboard when it is of the kind, else any.
            QWidget *front = GuiTestSupport::keyboardWindow();
            if (!front || !front->isVisible() || !screen.is(front)) {
                front = nullptr;
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && screen.is(top))
                        front = top;
                }
            }
            // Looked at once it is open, as the operator sees it: this timer
            // also runs inside the dialog's own opening (a listing read in
            // its show, a log loaded under a waiting notice), where the
            // waits below would hold the opening up.
            if ((!front || !openedFully(front)) && waited.elapsed() < kRowWaitMs)
                return;
            poll->stop();
            poll->deleteLater();
            inspected = true;
            found = front != nullptr;
            seen = front;
            if (front) {
                problems = inspect(front, notice);
                if (problems.isEmpty() && screen.check)
                    problems << screen.check(front);
                DemoDevice::keepScreen(QString::fromLatin1(QTest::currentDataTag()), window());
                closeDialog(front);
            }
            // Closed front to back, each in its turn (a dialog opened from
            // another returns into the other's run when it closes). Those
            // the way there opened go too when the screen never came: their
            // runs lie above this test's wait, which would never return.
            auto *closer = new QTimer(this);
            connect(closer, &QTimer::timeout, closer, [closer, closed] {
                if (QWidget *open = frontDialog()) {
                    closeDialog(open);
                } else {
                    closer->stop();
                    closer->deleteLater();
                    *closed = true;
                }
            });
            closer->start(10);
        });
        poll->start(10);
        QTimer::singleShot(0, this, [&screen] { screen.open(); });
        QTRY_VERIFY_WITH_TIMEOUT(inspected, kWaitMs);
        QVERIFY2(found, "the dialog never showed");
        QTRY_VERIFY_WITH_TIMEOUT(*closed, kWaitMs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("\n  "))));
        QVERIFY2(QTest::qWaitFor([] { return GuiTestSupport::keyboardWindow() == window(); },
                                 kWaitMs),
                 qPrintable(QStringLiteral("closed, the keyboard is on ") +
                            describe(GuiTestSupport::keyboardWindow())));
    }

    // Resetting every setting asks first, in words, with the knob on No; a
    // push as it opens keeps the settings.
    void resetAsksOpeningOnNo()
    {
        DBBase *db = getDBBase();
        QVERIFY(db);
        QVERIFY(db->setDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"),
                                    QStringLiteral("kept")));
        // Looked at and answered from inside the question's own wait.
        QString text;
        bool onNo = false;
        bool answered = false;
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            auto *question = qobject_cast<InfoMsgDialog *>(visibleNotice());
            if (!question || GuiTestSupport::keyboardWindow() != question || !focusInside(question))
                return;
            poll->stop();
            poll->deleteLater();
            text = question->text();
            onNo = QApplication::focusWidget() == question->cancelButton();
            answered = GuiTestSupport::pressKey(Qt::Key_Return);
        });
        poll->start(10);
        QTimer::singleShot(0, this, [] { action(SystemFunctions::ResetDefaultValues); });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
        QCOMPARE(text, QStringLiteral("Reset all settings to their default values?"));
        QVERIFY(onNo);
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                                  static_cast<QWidget *>(window()), kWaitMs);
        QVERIFY(!visibleNotice());
        QCOMPARE(db->getDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName")),
                 QStringLiteral("kept"));
    }

private:
    QTranslator m_english;
};

int main(int argc, char **argv)
{
    return DemoDevice::run<TstEveryScreen>(argc, argv, "everyscreen-screens");
}

#include "tst_everyscreen.moc"
