// Dialogs that open as windows of their own, one after the other, as at
// start-up: a side menu or a selection list run modally, and a notice raised
// meanwhile (the system-log export's). Whichever opened first, the notice
// stands in front and reads the knob; once acknowledged, the dialog under it
// reads the knob again, and after that the jog dial.
//
// Keys go as the window system delivers them: to the window that has the
// keyboard, through Qt's modal blocking.

#include "ErrorMsgDialog.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "MainWindowTestSupport.h"
#include "PhaseSelectDlg.h"
#include "VanuDialog.h"
#include "VanuListView.h"

#include <QGuiApplication>
#include <QListWidgetItem>
#include <QPointer>
#include <QWindow>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

bool sendKey(int key)
{
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return false;
    QTest::keyClick(focus, Qt::Key(key));
    return true;
}

// The stacking of the top-level windows as a window system without a window
// manager keeps it (the offscreen platform keeps none): a window goes on top
// when it is shown or raised.
class WindowStack : public QObject
{
public:
    WindowStack() { qApp->installEventFilter(this); }
    ~WindowStack() override { qApp->removeEventFilter(this); }

    QWidget *top() const
    {
        for (int i = m_order.size() - 1; i >= 0; --i) {
            if (m_order.at(i) && m_order.at(i)->isVisible())
                return m_order.at(i);
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::ZOrderChange) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            QPointer<QWidget> window(static_cast<QWidget *>(watched));
            m_order.removeAll(window);
            m_order.append(window);
        }
        return false;
    }

private:
    QList<QPointer<QWidget>> m_order;
};

// A selection list as the main screen runs them (evaluation standard,
// insulation type): a list of rows in a dialog of its own.
class ListDialog : public VanuDialog
{
public:
    explicit ListDialog(QWidget *parent)
        : VanuDialog(parent, false, true)
    {
        list = new VanuListView(this, 1);
        for (const char *text : {"IEEE 400.2-2001", "IEEE 400.2-2013", "None"})
            list->addItem(QString::fromLatin1(text));
        list->setCurrentRow(0);
        mainLayout()->addWidget(list);
        setFocusProxy(list);
        resize(300, 200);
    }
    VanuListView *list = nullptr;
};

QWidget *shownNotice()
{
    return GuiTestSupport::frontNotice<InfoMsgDialog, ErrorMsgDialog>();
}

} // namespace

class tst_DialogOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noticeInFrontWhicheverOpenedFirst_data();
    void noticeInFrontWhicheverOpenedFirst();

private:
    std::unique_ptr<FrameTest::Fixture> m_frame;
};

void tst_DialogOrder::initTestCase()
{
    m_frame = std::make_unique<FrameTest::Fixture>();
    QVERIFY(GuiTestSupport::showAndExpose(m_frame->window));
    // Without a window manager (xcb) nothing activates a window by itself.
    m_frame->window->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                              static_cast<QWidget *>(m_frame->window), kWaitMs);
}

void tst_DialogOrder::cleanupTestCase()
{
    m_frame.reset();
}

void tst_DialogOrder::noticeInFrontWhicheverOpenedFirst_data()
{
    QTest::addColumn<bool>("phaseSelection"); // else a selection list
    QTest::addColumn<int>("category");
    QTest::addColumn<bool>("noticeFirst");
    QTest::newRow("phase selection, then message") << true << int(MC_Message) << false;
    QTest::newRow("message, then phase selection") << true << int(MC_Message) << true;
    QTest::newRow("list, then error") << false << int(MC_Error) << false;
    QTest::newRow("error, then list") << false << int(MC_Error) << true;
}

void tst_DialogOrder::noticeInFrontWhicheverOpenedFirst()
{
    QFETCH(bool, phaseSelection);
    QFETCH(int, category);
    QFETCH(bool, noticeFirst);
    MainWindowBase *window = m_frame->window;
    WindowStack stack;

    // The phase selection as the frame keeps it; its list is its focus proxy.
    std::unique_ptr<ListDialog> ownList;
    QDialog *dialog = nullptr;
    QListWidget *rows = nullptr;
    if (phaseSelection) {
        PhaseSelectDlg *phases = window->phaseSelectDlg();
        dialog = phases;
        rows = phases->list();
    } else {
        ownList = std::make_unique<ListDialog>(window);
        dialog = ownList.get();
        rows = ownList->list;
    }
    // Run modally as exec() runs it, without blocking the test.
    auto openDialog = [dialog] {
        dialog->setModal(true);
        dialog->show();
    };
    auto raiseNotice = [this, category] {
        m_frame->gui->showMessageDlg(static_cast<MessageCategories>(category),
                                     QStringLiteral("LogfileManager"),
                                     QStringLiteral("SystemLogSuccessfullyExported"), false, true);
    };
    if (noticeFirst) {
        raiseNotice();
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), shownNotice(), kWaitMs);
        openDialog();
    } else {
        openDialog();
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(dialog),
                                  kWaitMs);
        raiseNotice();
    }
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), kWaitMs);
    QPointer<QWidget> notice = shownNotice();
    QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), notice.data(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stack.top(), notice.data(), kWaitMs);
    QVERIFY(dialog->isVisible());

    // The push acknowledges the notice; the dialog under it has the knob.
    const int row = rows->currentRow();
    QVERIFY(sendKey(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(!notice || !notice->isVisible(), kWaitMs);
    QVERIFY(dialog->isVisible());
    QCOMPARE(rows->currentRow(), row);
    QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(dialog),
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(stack.top(), static_cast<QWidget *>(dialog), kWaitMs);
    QVERIFY(sendKey(Qt::Key_PageUp));
    QTRY_VERIFY_WITH_TIMEOUT(rows->currentRow() != row, kWaitMs);

    dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(window),
                              kWaitMs);
}

CORVANE_GUI_TEST_MAIN(tst_DialogOrder)
#include "tst_dialogorder.moc"
