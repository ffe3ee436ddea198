// Costs of the main-window frame: the memory left behind by 10000 info
// messages raised and answered and by 10000 progress dialogs opened and
// closed (it must stay flat; the registry and the window's children are
// counted too, and the message dialog is also measured without the frame),
// and the time from an arrow key to the shown side menu, for the first
// opening (the menu is built) and later ones. Prints figures only.
#include "../BenchSection.h"
#include "../MemorySettingsStore.h"
#include "DataModelBase.h"
#include "GuiToolkit.h"
#include "HelpDlg.h"
#include "HistoryDlg.h"
#include "IGUIBase.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "MainWindowBase.h"
#include "MeasurementHistoryModel.h"
#include "PhaseSelectDlg.h"
#include "QuickSelectDlg.h"

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

class BenchGUI : public IGUIBase
{
public:
    MainWindowBase *mainWindow() const override { return mainWindowBase(); }
};

class BenchWindow : public MainWindowBase
{
public:
    BenchWindow()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        column->addStretch(1);
        column->addWidget(jogDial(), 0, Qt::AlignRight);
    }
};

// Resident memory in kB.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the heap holds for the program: unlike the resident size it does
// not count freed memory that the allocator keeps for reuse.
long heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks / 1024);
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Time from the key press to the menu's first paint; the menu is closed at
// once after that paint.
class ShownWatch : public QObject
{
public:
    ShownWatch(QDialog *menu, QElapsedTimer *timer)
        : m_menu(menu)
        , m_timer(timer)
    {
        menu->installEventFilter(this);
    }
    ~ShownWatch() override { m_menu->removeEventFilter(this); }
    qint64 shownAfter = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_menu && event->type() == QEvent::Paint && shownAfter < 0) {
            shownAfter = m_timer->nsecsElapsed();
            QTimer::singleShot(0, m_menu, [this] { m_menu->accept(); });
        }
        return false;
    }

private:
    QDialog *m_menu;
    QElapsedTimer *m_timer;
};

qint64 openOnce(MainWindowBase *window, QDialog *menu, int key)
{
    QElapsedTimer timer;
    ShownWatch watch(menu, &timer);
    // Safety net: a menu that never paints is closed after 10 s.
    QTimer::singleShot(10000, menu, [menu] {
        if (menu->isVisible())
            menu->reject();
    });
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    return watch.shownAfter;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GuiToolkit::init();
    const bool valgrind = BenchSection::underValgrind();
    const int rounds = valgrind ? 100 : 10000;

    MemorySettingsStore store;
    DataModelBase model(&store);
    model.setHistoryModel(
            new MeasurementHistoryModel(nullptr, MeasurementHistoryModel::AppendEntries));
    setCoreDataModel(&model);

    auto *gui = new BenchGUI;
    auto *window = new BenchWindow;
    gui->setMainWindow(window);
    setGUI(gui);
    window->move(0, 0);
    window->show();
    settle();

    // --- memory -------------------------------------------------------------------
    const auto infoRound = [gui, window] {
        QWidget *handle = nullptr;
        gui->showMessageDlg(MC_Info, QStringLiteral("Dialog"), QStringLiteral("Done"), false, true,
                            &handle);
        if (QDialog *dialog = window->registeredDialog(handle))
            dialog->accept();
        settle();
    };
    // The message dialog alone, without the frame: tells the frame's share of
    // any growth from the dialog's own.
    const auto bareInfoRound = [window] {
        auto *dialog = new InfoMsgDialog(
                window, MC_Info, {TransObject(QStringLiteral("Dialog"), QStringLiteral("Done"))},
                false, true);
        dialog->setModal(true);
        dialog->show();
        QCoreApplication::processEvents();
        dialog->accept();
        dialog->deleteLater();
        settle();
    };
    const auto progressRound = [gui] {
        QWidget *handle = nullptr;
        gui->showProgressDlg(QStringLiteral("Copying"), 0, 10, 1, 0, &handle);
        gui->incrementProgress(handle);
        gui->closeDialog(handle, 0);
        settle();
    };
    for (int i = 0; i < 100; ++i) { // warm-up: caches, pictures, fonts
        infoRound();
        progressRound();
    }
    const int childrenBefore = window->findChildren<QObject *>().size();
    struct Case
    {
        const char *name;
        const char *section;
        std::function<void()> round;
    };
    // Each twice: the second batch shows whether the growth goes on.
    const Case cases[] = {
            {"info messages raised and answered", "frame_info_message", infoRound},
            {"info messages, next batch", "frame_info_message_again", infoRound},
            {"progress dialogs opened and closed", "frame_progress_dialog", progressRound},
            {"progress dialogs, next batch", "frame_progress_dialog_again", progressRound},
            {"message dialogs alone (no frame)", "frame_bare_info_dialog", bareInfoRound},
            {"message dialogs alone, next batch", "frame_bare_info_dialog_again", bareInfoRound}};
    for (const Case &c : cases) {
        const long before = residentKb();
        const long heapBefore = heapInUseKb();
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        for (BenchSection section : BenchSection::lengths(c.section, rounds))
            for (long long i = 0; i < section.ops(); ++i, ++done)
                c.round();
        const qint64 ns = timer.nsecsElapsed();
        std::printf("%d %-40s %8.3f ms each, resident growth %ld kB, heap in use %+ld kB\n", done,
                    c.name, ns / 1e6 / done, residentKb() - before, heapInUseKb() - heapBefore);
    }
    std::printf("window children before/after: %d/%d, registered dialogs left: %d\n",
                childrenBefore, int(window->findChildren<QObject *>().size()),
                window->registeredCount());

    // --- key to shown side menu -----------------------------------------------------
    struct Menu
    {
        const char *name;
        const char *id;
        int key;
        std::function<QDialog *()> dialog;
    };
    const Menu menus[] = {
            {"quick select (Left)", "quick", Qt::Key_Left,
             [window]() -> QDialog * { return window->quickSelectDlg(); }},
            {"help (Up)", "help", Qt::Key_Up,
             [window]() -> QDialog * { return window->helpDlg(); }},
            {"phase selection (Right)", "phase", Qt::Key_Right,
             [window]() -> QDialog * { return window->phaseSelectDlg(); }},
            {"history (Down)", "history", Qt::Key_Down,
             [window]() -> QDialog * { return window->historyDlg(); }},
    };
    const int later = valgrind ? 3 : 20;
    for (const Menu &m : menus) {
        // The first opening builds the menu: the accessor's work counts too.
        QElapsedTimer build;
        build.start();
        QDialog *menu = m.dialog();
        const qint64 built = build.nsecsElapsed();
        qint64 first = 0;
        {
            BenchSection section(QByteArray("frame_side_menu_first_").append(m.id).constData(), 1);
            first = openOnce(window, menu, m.key);
        }
        qint64 total = 0;
        int opened = 0;
        const QByteArray laterName = QByteArray("frame_side_menu_later_").append(m.id);
        for (BenchSection section : BenchSection::lengths(laterName.constData(), later))
            for (long long i = 0; i < section.ops(); ++i, ++opened)
                total += openOnce(window, menu, m.key);
        const double firstMs = (built + first) / 1e6;
        const double laterMs = total / 1e6 / opened;
        std::printf("%-28s first %8.2f ms, later %8.2f ms\n", m.name, firstMs, laterMs);
        settle();
    }

    deleteGUI();
    setCoreDataModel(nullptr);
    return 0;
}
