// The widget set on a 640 x 480 screen, driven by the knob's keys: PageUp
// (turn forward), PageDown (turn back), Return (push), plus F1 to F9 for the
// pages (labels and buttons, lists, editors, error list, progress, side menu,
// question, live values: chart, voltage display, phase state; Right opens
// the phase dialog; the jog dial on the frame's menu model: the knob walks
// the system menu and the operating modes with their pages, "Voltage" on a
// Pre page opens a value edit of 0 to 80 kV). For looking at the widgets and
// for screenshots:
//
//   corvane-gui-demo [--page N] [--keys K1,K2,...] [--screenshot FILE]
//
// --keys sends the keys one after another to the widget with the focus
// (names: PageUp, PageDown, Return, Escape, Up, Down, Left, Right, F1..F9, or
// a single character); --screenshot writes what the screen shows, dialogs
// included, and exits. Needs the bundled font in the device root's fonts
// directory (scripts/run.sh puts it there).

#include "DataModelBase.h"
#include "ErrorMsgDialog.h"
#include "JogDial.h"
#include "OperatingModes.h"
#include "PhaseSelectDlg.h"
#include "PhaseStateWidget.h"
#include "PlotChart.h"
#include "ResidVoltage.h"
#include "VanuParamLabel.h"
#include "FontSizes.h"
#include "GlobalInstances.h"
#include "GuiToolkit.h"
#include "HourGlass.h"
#include "IToolkitGUI.h"
#include "InfoMsgDialog.h"
#include "MsgDialogObserver.h"
#include "NumberLocale.h"
#include "SideDialog.h"
#include "TVanu_ListItem.h"
#include "TimeEdit.h"
#include "VanuButton.h"
#include "VanuFocusDelegate.h"
#include "VanuImage.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "VanuProgressDialog.h"
#include "VanuTableView.h"
#include "VanuTextLabel.h"
#include "VanuWheelEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <cstdio>

namespace {

// The main window of the demo: the GUI object the dialogs centre on.
class DemoWindow : public QWidget, public IToolkitGUI
{
public:
    // The order of the addWidget() calls fixes the page numbers used by showPage(), by the keys F1
    // to F9 and by m_firstFocus. The empty widgets hold the places of pages that consist of
    // dialogs, so none of these lines can be moved or dropped alone.
    DemoWindow()
    {
        // Frameless, so that the window's geometry is the screen's.
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(640, 480);
        move(0, 0);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor("#FFFF80"));
        setPalette(pal);
        m_errors = new ErrorMsgDialog(this);
        // Has to exist before the page functions run, because they use it as the parent of their
        // pages.
        m_pages = new QStackedWidget(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(m_pages);
        m_pages->addWidget(labelsPage());
        m_pages->addWidget(listsPage());
        m_pages->addWidget(editorsPage());
        m_pages->addWidget(new QWidget); // messages: dialogs only
        m_pages->addWidget(new QWidget); // progress: dialog only
        m_pages->addWidget(new QWidget); // side dialog
        m_pages->addWidget(new QWidget); // question
        m_pages->addWidget(liveValuesPage());
        m_pages->addWidget(jogDialPage());
        // Registered last, when the dialogs and pages exist; the destructor takes the pointer back
        // so that it does not outlive the window.
        setCoreGUI(this);
    }
    ~DemoWindow() override { setCoreGUI(nullptr); }

    QRect mainWindowRect() const override { return geometry(); }
    int mainWindowWidth() const override { return width(); }
    int mainWindowHeight() const override { return height(); }

    // Messages from MC_Fatal to MC_Warning are added to the one shared error list; other
    // categories get a modal dialog of their own. The call does not wait for an answer: the caller
    // follows the dialog through the returned observer. The last parameter is not used here.
    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool cancelButton,
                                                     bool okButton, QWidget **) override
    {
        const QList<TransObject> texts {TransObject(context, key)};
        // Compares the numbers of the categories, so it depends on the order in which the enum
        // lists them.
        if (category >= MC_Fatal && category <= MC_Warning)
            return m_errors->addMessage(MessageCategories(category), texts);
        auto *dialog =
                new InfoMsgDialog(this, MessageCategories(category), texts, cancelButton, okButton);
        // The custom deleter leaves the deletion to the event loop, so the last reference may be
        // dropped even while the observer is delivering a signal.
        QSharedPointer<MsgDialogObserver> observer(new MsgDialogObserver, &QObject::deleteLater);
        observer->watch(dialog);
        // The dialog removes itself once it is finished. No pointer to it is stored, which is why
        // closeDialogs() has to search for it among the children.
        connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        // Must precede show(): a change of modality has no effect on a window that is already
        // visible.
        dialog->setModal(true);
        dialog->show();
        return observer;
    }

    // Takes page numbers from 0 to 8. Dialogs of the page before are closed first, then the new
    // page is set, and last its dialogs are opened or its first widget gets the focus.
    void showPage(int page)
    {
        closeDialogs();
        m_pages->setCurrentIndex(page);
        switch (page) {
        case 3:
            // Both messages land in the same error list, which then shows two entries.
            showMessageDlg(MC_Warning, "Demo", "Cable temperature high", false, true, nullptr);
            showMessageDlg(MC_Error, "Demo", "HV unit not answering", false, true, nullptr);
            // The error dialog is made the active window before its list takes the focus, so that
            // keys go to the list.
            QApplication::setActiveWindow(m_errors);
            m_errors->list()->setFocus();
            break;
        case 6:
            // The returned observer is dropped at once; the dialog stays open because its life
            // does not depend on it.
            showMessageDlg(MC_Question, "Demo",
                           "The cable is still charged. Discharge it before the next test?", true,
                           true, nullptr);
            break;
        case 4: {
            // As the frame drives it: text, range, shown, later a new text.
            auto *progress = new VanuProgressDialog(this, "Copying measurements");
            progress->setRange(0, 10, 1, 4);
            progress->setProgressBarVisible(true);
            progress->setModal(true);
            progress->show();
            // Changed after show() on purpose, so that the visible dialog has to take over a new
            // text.
            progress->setText("Copying measurements to the stick: cable 4 of 10");
            // Remembered so that closeDialogs() can delete it when the page changes.
            m_dialogs << progress;
            break;
        }
        case 5: {
            auto *side = new SideDialog(this, SideDialog::Right);
            side->setFixedWidth(260);
            side->setTitle("Quick select");
            side->setTitlePixmap(VanuImage("config.png", 1, true).toPixmap().scaledToHeight(26));
            auto *list = new VanuListView(side, 1);
            // The items enter the list through their constructor, so the order of creation is the
            // order of the rows.
            for (const char *text : {"Voltage", "Frequency", "Test time"})
                new TVanu_ListItem(text, list, 0);
            new TVanu_ListItem(TVanu_ListItem::CancelItem, list, 0);
            list->setCurrentRow(0);
            side->layout()->addWidget(list);
            side->show();
            list->setFocus();
            m_dialogs << side;
            break;
        }
        case 7:
            // The live page itself takes the focus, since it handles the Right key in its own
            // keyPressEvent().
            m_pages->currentWidget()->setFocus();
            break;
        default:
            // Pages 0, 1, 2 and 8 have entered a widget here; for a page without an entry, value()
            // gives a null pointer and the focus stays where it is.
            if (QWidget *first = m_firstFocus.value(page))
                first->setFocus();
            break;
        }
    }

private:
    // Handles three kinds of dialog differently: those in m_dialogs are deleted, message dialogs
    // are rejected and then delete themselves, and the error list is just hidden because it is
    // used again.
    void closeDialogs()
    {
        // A dialog that is already gone has left a null pointer in its QPointer, and deleting null
        // does nothing.
        for (const QPointer<QDialog> &dialog : qAsConst(m_dialogs))
            delete dialog.data();
        m_dialogs.clear();
        // reject() leads to deleteLater(), which waits for the event loop, so no dialog disappears
        // while the loop is still walking the list.
        for (InfoMsgDialog *dialog : findChildren<InfoMsgDialog *>())
            dialog->reject();
        m_errors->hide();
    }

    // The main screen's live values: the chart fed by a synthetic 10 Hz
    // signal (a minute already recorded), the voltage display going through
    // HV on, alert and ground, and the phase state; Right opens the phase
    // dialog.
    QWidget *liveValuesPage()
    {
        auto *page = new LivePage(m_pages, this);
        auto *grid = new QGridLayout(page);
        auto *chart = new PlotChart(page);
        chart->m_leftPrecision = 0;
        chart->m_rightPrecision = 0;
        for (int id : {1, 2, 3})
            chart->setAutoScale(id, true);
        chart->setChartType(1);
        chart->setTimeSpan(120);
        chart->startTimePage(0);
        // Both axes leave some room around the signal, which reaches 18000 on the left and 300 on
        // the right.
        chart->setLeftAxisRange(-20000, 20000, true);
        chart->setRightAxisRange(-400, 400, true);
        auto *resid = new ResidVoltage(page, 0);
        resid->setDisplayMode(2);
        resid->setMinReferenceVoltage(-18000);
        resid->setMaxReferenceVoltage(18000);
        resid->setHVEnabled(true);
        auto *phases = new PhaseStateWidget(page, 3);
        phases->setGrounded(false);
        phases->updatePhases(IPhaseSelect::L2);
        auto *voltage = new VanuParamLabel(0);
        voltage->setText("18.0 kV");
        auto *time = new VanuParamLabel(1);
        time->setText("01:00");
        grid->addWidget(voltage, 0, 0);
        grid->addWidget(time, 0, 1);
        grid->addWidget(chart, 1, 0, 1, 3);
        grid->addWidget(resid, 2, 0, 1, 2);
        grid->addWidget(phases, 2, 2);
        resid->setMinimumHeight(100);
        phases->setMinimumHeight(100);
        // Row 1 alone may stretch, so the chart takes the spare height and the displays below keep
        // close to their minimum.
        grid->setRowStretch(1, 1);

        // Takes the time in ms and turns it into an angle at 0.5 rad per second, one full wave in
        // about 12.6 s. At t = 0 the pair is (0, 300); at t = 3100 the angle is 1.55 and the pair
        // is (17996, 6).
        auto sample = [](int t) {
            const double phase = t / 1000.0 * 0.5;
            return qMakePair(int(18000 * std::sin(phase)), int(300 * std::cos(phase)));
        };
        // Adds 600 samples, the last at 59900 ms. The live clock starts at 60000, so the timer
        // continues the curve without a gap.
        for (int t = 0; t < 60000; t += 100) {
            const auto s = sample(t);
            chart->appendMeasurement(t, s.first, s.second);
        }
        auto *feed = new QTimer(page);
        // The timer's lambda copies what it captures and cannot change a plain int copy. The
        // shared pointer gives it a counter that it can advance and that lives as long as the
        // connection.
        auto clock = std::make_shared<int>(60000);
        connect(feed, &QTimer::timeout, chart, [=]() {
            const auto s = sample(*clock);
            chart->appendMeasurement(*clock, s.first, s.second);
            // Every 20 s: HV on, then off at 5 kV (alert), then discharged.
            const int step = (*clock / 20000) % 3;
            resid->setHVEnabled(step == 0);
            resid->setVoltage(step == 0 ? s.first : (step == 1 ? 5000 : 0));
            *clock += 100;
        });
        feed->start(100);
        return page;
    }

    // The jog dial as the main window holds it, on the frame's menu model
    // (the system menu and a few operating modes with their pages). The page
    // plays the frame: it follows the mode changes, opens password-protected
    // menus (the demo asks for no password), turns "Voltage" into a value
    // edit and shows what the dial reported.
    QWidget *jogDialPage()
    {
        auto *page = new QWidget(m_pages);
        auto *row = new QHBoxLayout(page);
        auto *status = new QLabel(page);
        status->setWordWrap(true);
        status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont font = status->font();
        font.setPointSize(14);
        status->setFont(font);
        auto *dial = new JogDial(page, 190, 240, false, 8);
        row->addWidget(status, 1);
        row->addWidget(dial, 0, Qt::AlignRight | Qt::AlignTop);

        m_modes = std::make_unique<OperatingModes>();
        // The modes are made visible before the dial receives the model, so they are already there
        // when it does.
        for (int mode : {OperatingModes::OM_VlfRect, OperatingModes::OM_VlfWavor,
                         OperatingModes::OM_VlfCosRect, OperatingModes::OM_DC,
                         OperatingModes::OM_TanDeltaStepTest, OperatingModes::OM_Surging,
                         OperatingModes::OM_ARM})
            m_modes->setVisible(mode, true);
        dial->setOperatingModes(m_modes.get(), true);

        // Captures the pointers by value, because the connections below use this lambda long after
        // the function has returned.
        const auto show = [status, dial](const QString &event) {
            status->setText(QStringLiteral("Menu: %1\n\n%2").arg(dial->currentMenuPath(), event));
        };
        // The overload must be named, since the signal exists in more than one form. A change of
        // menu also clears the text of the last event.
        connect(dial, qOverload<const QString &>(&JogDial::changedSegmentArray), status,
                [show](const QString &) { show(QString()); });
        connect(dial, &JogDial::changeOperatingMode, dial,
                [dial, show, this](OperatingModes::eOperatingMode mode) {
                    // The dial just reports the choice; the frame confirms it with this call. Mode
                    // 0 stands for no mode and is shown as "none".
                    dial->operatingModeChanged(mode);
                    show(QStringLiteral("Operating mode: %1")
                                 .arg(mode == 0 ? QStringLiteral("none") : m_modes->getName(mode)));
                });
        connect(dial, &JogDial::unlockSubMenu, dial, [dial](const QString &path) {
            // The menu is marked as unlocked first and opened after that, with the same path.
            dial->setMenuUnlocked(path, true);
            dial->setWheelSegments(path, true);
        });
        connect(dial, &JogDial::handleAction, dial, [dial, show](QString path) {
            QString name;
            QString menu;
            JogDial::splitMenuPath(path, name, menu);
            // Any other entry is just reported with its menu; "Voltage" alone goes on to the value
            // edit.
            if (name != QStringLiteral("Voltage")) {
                show(QStringLiteral("Action \"%1\" in %2").arg(name, menu));
                return;
            }
            dial->setText(QStringLiteral("Voltage"));
            // The values are in volts: the range of 0 to 80000 is the 0 to 80 kV of the edit, and
            // it starts at 20000.
            dial->setJogdialProperties({{"minimum", 0},
                                        {"maximum", 80000},
                                        {"scale", 1},
                                        {"step", 100},
                                        {"stepRanges", QList<QVariant> {100, 10000, 500, 80000}},
                                        {"valuetype", int(JogDial::VT_Voltage)},
                                        {"speedup", true},
                                        {"value", 20000}});
            show(QStringLiteral("Voltage: turn to change, push to set"));
        });
        connect(dial, &JogDial::valueSelected, dial, [show](int value) {
            // Volts to kV with one decimal: 12500 is shown as "12.5".
            show(QStringLiteral("Voltage set to %1 kV").arg(value / 1000.0, 0, 'f', 1));
        });
        // Fills the label for the first time, since the connections made above have not delivered
        // a signal yet.
        show(QString());
        // The key has to equal the index of this page in m_pages.
        m_firstFocus.insert(8, dial);
        return page;
    }

    void showPhaseDialog()
    {
        // Created on first use and then kept for later calls. If the dialog has been destroyed
        // meanwhile, the QPointer is null and a new one is made.
        if (!m_phaseDialog)
            m_phaseDialog = new PhaseSelectDlg(this, 1);
        m_phaseDialog->setFixedWidth(280);
        // Sets the phase on each opening, so a choice from the last time does not remain.
        m_phaseDialog->updatePhases(IPhaseSelect::L2);
        m_phaseDialog->show();
        m_phaseDialog->list()->setFocus();
    }

    // Passes Right to the window (the main screen opens the phase dialog).
    class LivePage : public QWidget
    {
    public:
        LivePage(QWidget *parent, DemoWindow *window)
            : QWidget(parent)
            , m_window(window)
        {
            // A plain QWidget does not accept the focus by default, and without the focus the
            // Right key would not arrive here.
            setFocusPolicy(Qt::StrongFocus);
        }

    protected:
        void keyPressEvent(QKeyEvent *event) override
        {
            if (event->key() == Qt::Key_Right)
                m_window->showPhaseDialog();
            else
                QWidget::keyPressEvent(event);
        }

    private:
        // Not owned; the page belongs to the window.
        DemoWindow *m_window;
    };

    QWidget *labelsPage()
    {
        auto *page = new QWidget(m_pages);
        auto *grid = new QGridLayout(page);
        auto *label = new VanuLabel(page);
        label->setText("Test voltage");
        label->setBackgroundColor(QColor(200, 220, 255));
        auto *fitted = new VanuTextLabel(page);
        fitted->setMinimumHeight(90);
        auto *infinite = new VanuTextLabel(page);
        grid->addWidget(label, 0, 0, 1, 2);
        grid->addWidget(fitted, 1, 0);
        grid->addWidget(infinite, 1, 1);
        auto *buttons = new QGridLayout;
        // Seven types in rows of four: type 6 lands in row 1, column 2, which leaves column 3 of
        // that row free for the "Zoom" button.
        for (int type = 0; type <= 6; ++type) {
            auto *button = new VanuButton(type, page);
            button->setMinimumHeight(44);
            if (type == 0)
                m_firstFocus.insert(0, button);
            buttons->addWidget(button, type / 4, type % 4);
        }
        auto *toggled = new VanuButton("Zoom", page);
        toggled->setCheckable(true);
        toggled->setChecked(true);
        toggled->setMinimumHeight(44);
        buttons->addWidget(toggled, 1, 3);
        grid->addLayout(buttons, 2, 0, 1, 2);
        // Fit after the layout has given the labels their sizes.
        QTimer::singleShot(0, fitted, [fitted, infinite] {
            // Runs from the event loop. The timer is tied to this label, so the call is dropped if
            // the label no longer exists.
            fitted->setText("12.5 kV", true);
            infinite->setText(QStringLiteral("\u221E"), true);
        });
        return page;
    }

    QWidget *listsPage()
    {
        auto *page = new QWidget(m_pages);
        auto *row = new QHBoxLayout(page);
        auto *list = new VanuListView(page, 1);
        new TVanu_ListItem("Language", list, 0);
        new TVanu_ListItem("Display", list, 10);
        for (const char *text : {"Date and time", "Keyboard", "Options", "Password"})
            new TVanu_ListItem(text, list, 10);
        new TVanu_ListItem(TVanu_ListItem::Separator, list, 0);
        new TVanu_ListItem(TVanu_ListItem::ReturnItem, list, 0);
        new TVanu_ListItem(TVanu_ListItem::ExitItem, list, 0);
        new TVanu_ListItem(TVanu_ListItem::CancelItem, list, 0);
        // Rows 0 and 1 are "Language" and "Display"; the numbers follow from the order in which
        // the items were created above.
        list->item(0)->setIcon(VanuImage(VanuImage("language.png", 1, false), 0).toIcon());
        list->item(1)->setIcon(VanuImage(VanuImage("display.png", 1, false), 0).toIcon());
        list->setWrapAround(true);
        list->setCurrentRow(0);
        m_firstFocus.insert(1, list);
        // The stretch factors 2 and 3 divide the width between the list and the table.
        row->addWidget(list, 2);

        auto *model = new QStandardItemModel(0, 3, page);
        const QList<QStringList> rows = {{"2026-12-14 09:12:01", "2", "HV unit not answering"},
                                         {"2026-12-14 09:15:40", "3", "Cable temperature high"},
                                         {"2026-12-14 10:02:13", "4", "Test finished"}};
        for (const QStringList &cells : rows) {
            QList<QStandardItem *> items;
            for (const QString &cell : cells)
                items << new QStandardItem(cell);
            // The model takes ownership of the items. Each row brings three cells to match the
            // three columns declared above.
            model->appendRow(items);
        }
        auto *table = new VanuTableView(page);
        table->setModel(model);
        // A view does not own its delegate, so the table is also given as the parent that deletes
        // it.
        table->setItemDelegate(new VanuTableDelegate(table));
        // Comes after the model and the delegate, because both have a part in the size of a cell.
        table->resizeColumnsToContents();
        table->resizeRowsToContents();
        table->selectRow(0);
        row->addWidget(table, 3);
        return page;
    }

    QWidget *editorsPage()
    {
        auto *page = new QWidget(m_pages);
        auto *grid = new QGridLayout(page);
        auto *name = new VanuLineEdit(page, 10, QString());
        name->setCharsetType(0);
        name->setText("Cable7");
        m_firstFocus.insert(2, name);
        auto *password = new PasswordEdit(page, 8, true);
        password->setText("abc");
        auto *wheel = new VanuWheelEdit(page, 125, 0, 500, 5, 10);
        wheel->setAcceleration(true);
        // Derived from the widget's own size hint, so it follows the font; just the width gets 12
        // pixels more.
        wheel->setFixedSize(wheel->sizeHint() + QSize(12, 0)); // room for the dash
        auto *time = new TimeEdit(page);
        time->setTime(QTime(10, 30, 0));
        auto *ok = new VanuButton(VanuButton::BT_Ok, page);
        grid->addWidget(new QLabel("Name", page), 0, 0);
        grid->addWidget(name, 0, 1);
        grid->addWidget(new QLabel("Password", page), 1, 0);
        grid->addWidget(password, 1, 1);
        grid->addWidget(new QLabel("Voltage", page), 2, 0);
        grid->addWidget(wheel, 2, 1, Qt::AlignHCenter);
        grid->addWidget(new QLabel("Time", page), 3, 0);
        grid->addWidget(time, 3, 1);
        grid->addWidget(ok, 4, 1);
        return page;
    }

    ErrorMsgDialog *m_errors = nullptr;     // child
    QStackedWidget *m_pages = nullptr;      // child
    QPointer<PhaseSelectDlg> m_phaseDialog; // child
    // The progress and side dialogs of the current page; the entries turn null by themselves when
    // a dialog is destroyed.
    QList<QPointer<QDialog>> m_dialogs;
    QHash<int, QWidget *> m_firstFocus; // per page; children of the pages
    std::unique_ptr<OperatingModes> m_modes;
};

// Turns a name from --keys into a Qt key code, or 0 if the name is not known, which main() treats
// as an error. Names are matched with their exact case.
int keyCode(const QString &name)
{
    static const QHash<QString, int> keys = {{"PageUp", Qt::Key_PageUp},
                                             {"PageDown", Qt::Key_PageDown},
                                             {"Return", Qt::Key_Return},
                                             {"Escape", Qt::Key_Escape},
                                             {"Up", Qt::Key_Up},
                                             {"Down", Qt::Key_Down},
                                             {"Left", Qt::Key_Left},
                                             {"Right", Qt::Key_Right},
                                             {"Backspace", Qt::Key_Backspace}};
    if (keys.contains(name))
        return keys.value(name);
    // The length check lets a lone "F" through to the single characters below. "F3" becomes Key_F1
    // + 3 - 1.
    if (name.size() >= 2 && name.startsWith('F'))
        return Qt::Key_F1 + name.mid(1).toInt() - 1;
    // Gives the code of the key, which is the same for "a" and "A"; the letter's case travels in
    // the event text set by main().
    if (name.size() == 1)
        return QKeySequence(name)[0];
    return 0;
}

// Finds the widget that would get a real key press: a visible modal dialog comes before the main
// window, and inside the chosen window its focus widget comes before the window itself.
QWidget *keyTarget(QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    QWidget *top = modal ? modal : window;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w != window && w->isModal())
            top = w;
    }
    // Asks the window and not the application, because a window remembers its focus widget even
    // while it is not active.
    QWidget *focus = top->focusWidget();
    return focus ? focus : top;
}

void sendKey(DemoWindow &window, int key, const QString &text)
{
    // F1 to F9 select a page here and never reach a widget: Key_F3 - Key_F1 is 2, the editors.
    // Higher function keys are sent on like other keys.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F9) {
        window.showPage(key - Qt::Key_F1);
        return;
    }
    QWidget *target = keyTarget(&window);
    // sendEvent() delivers at once and does not take ownership, so the events can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The main window's backing store with every visible dialog on top, as the
// screen shows them.
QImage screenshot(DemoWindow &window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage image =
            screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == &window || !w->isVisible())
            continue;
        // Both positions are screen coordinates; their difference places the dialog inside the
        // image. Parts beyond the main window's edge are cut off.
        painter.drawImage(w->geometry().topLeft() - window.geometry().topLeft(),
                          screen->grabWindow(w->winId()).toImage());
    }
    return image;
}

// Lets the demo's own events run: layouts, timers of 0 ms and the jog
// dial's knob tick (10 ms).
void settle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // processEvents() returns early when nothing is pending, so the loop repeats until 40 ms have
    // passed. That leaves time for several of the dial's 10 ms ticks and for events that follow
    // from earlier ones.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (elapsed.elapsed() < 40);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const QString &name) {
        // Index 0 is the program itself. A missing option, or one that stands last without a
        // value, gives an empty string.
        const int at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };

    setDefaultNumberLocale(QLocale::system());
    GuiToolkit::init();
    // A missing font is reported but does not stop the demo.
    if (!GuiToolkit::loadApplicationFont()) {
        std::fprintf(stderr, "Font %s missing; texts are drawn in Qt's default font\n",
                     qPrintable(GuiToolkit::applicationFontFile()));
    }
    FontSizes::init(640, 480);

    // The frame's data model: the jog dial builds its system menu from it.
    DataModelBase model;
    // Set before DemoWindow is built, because its constructor already creates the jog dial.
    setCoreDataModel(&model);
    // Its place between the model and the window matters. Locals are destroyed in reverse order,
    // so on each return the window goes first, then the registration is cleared, and the model
    // goes last.
    struct Unregister
    {
        ~Unregister() { setCoreDataModel(nullptr); }
    } unregister;

    DemoWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
    // Without --page the number is 0 and is raised to 1, so page 0 opens; 12 is lowered to 9,
    // which is index 8.
    window.showPage(qBound(1, option("--page").toInt(), 9) - 1);
    settle();

    const QString keys = option("--keys");
    // The comma is the separator, so it cannot be sent as a key itself.
    for (const QString &name : keys.split(',', Qt::SkipEmptyParts)) {
        const int key = keyCode(name.trimmed());
        // The keys ahead of the unknown one have already been sent by then; the demo ends with
        // code 2.
        if (key == 0) {
            std::fprintf(stderr, "Unknown key %s\n", qPrintable(name));
            return 2;
        }
        // Just single characters carry a text, as for typing into an editor; named keys such as
        // Return are sent with an empty one.
        sendKey(window, key, name.trimmed().size() == 1 ? name.trimmed() : QString());
        // Lets a dialog opened by this key appear first, so that keyTarget() can find it for the
        // next one.
        settle();
    }

    const QString file = option("--screenshot");
    // With --screenshot the program returns without entering the event loop: 0 when the file was
    // written, 1 when it could not be.
    if (!file.isEmpty()) {
        settle();
        if (!screenshot(window).save(file, "PNG")) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(file));
            return 1;
        }
        return 0;
    }
    return app.exec();
}
