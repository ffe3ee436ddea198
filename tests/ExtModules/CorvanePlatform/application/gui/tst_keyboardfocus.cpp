// Who reads the knob when dialogs open and close around the one in front:
// the dialog in front gets the keyboard back when it loses it to no window,
// and keeps it when a notice opens and closes while it is still opening.
// Run offscreen and on X without a window manager.

#include "GuiTestSupport.h"
#include "KeyboardFocus.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>

namespace {

constexpr int kWaitMs = 10000;

std::atomic<int> s_xErrors {0};
QtMessageHandler s_previous = nullptr;

// X's refusals of a focus request. (With a window manager Qt also logs
// refused coordinate queries for windows already gone; those are no focus
// requests.)
void countXErrors(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("XCB error")) &&
        message.contains(QLatin1String("SetInputFocus")))
        ++s_xErrors;
    if (s_previous)
        s_previous(type, context, message);
}

// Counts the focus requests X refuses while it lives.
struct XErrorCount
{
    XErrorCount()
    {
        s_xErrors = 0;
        s_previous = qInstallMessageHandler(&countXErrors);
    }
    ~XErrorCount() { qInstallMessageHandler(s_previous); }
    int count() const { return s_xErrors.load(); }
};

QDialog *dialogWithButtons(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QPushButton(QStringLiteral("One"), dialog));
    layout->addWidget(new QPushButton(QStringLiteral("Two"), dialog));
    dialog->resize(300, 200);
    return dialog;
}

// A dialog whose opening shows a waiting notice and closes it again with
// the pending events processed in between, as the history reads its listing
// and the log viewer loads its log while they show.
class OpensUnderNotice : public QDialog
{
public:
    explicit OpensUnderNotice(QWidget *parent)
        : QDialog(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QPushButton(QStringLiteral("Row"), this));
        resize(300, 200);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // Not modal: Qt asks X itself to activate a modal window as it
        // maps it, and that request is not the focus rule's.
        QDialog notice(this);
        KeyboardFocus::setNotice(&notice);
        notice.resize(200, 80);
        notice.show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        notice.hide();
        QCoreApplication::processEvents();
        QDialog::showEvent(event);
    }
};

bool keyboardOn(QWidget *dialog)
{
    QWidget *focus = QApplication::focusWidget();
    return QGuiApplication::focusWindow() == dialog->windowHandle() &&
           QApplication::activeWindow() == dialog && focus && focus->window() == dialog;
}

} // namespace

class tst_KeyboardFocus : public QObject
{
    Q_OBJECT

    QWidget m_home;

private slots:
    void initTestCase()
    {
        m_home.resize(640, 480);
        m_home.setFocusPolicy(Qt::StrongFocus);
        KeyboardFocus::instance()->setHome(&m_home);
        QVERIFY(GuiTestSupport::showAndExpose(&m_home));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == &m_home, kWaitMs);
    }

    void cleanup()
    {
        // Each case leaves the keyboard with the home widget.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == &m_home, kWaitMs);
    }

    // The dialog in front loses the activation and no window takes it (on X
    // the focus went to the root window): it takes the keyboard back, on the
    // control that had it.
    void lostToNoWindowComesBack()
    {
        QScopedPointer<QDialog> dialog(dialogWithButtons(&m_home));
        dialog->open();
        QTRY_VERIFY_WITH_TIMEOUT(keyboardOn(dialog.data()), kWaitMs);
        QWidget *control = QApplication::focusWidget();

        QApplication::setActiveWindow(nullptr);
        QVERIFY(!QApplication::focusWidget());
        QVERIFY2(QTest::qWaitFor([&] { return keyboardOn(dialog.data()); }, kWaitMs),
                 "the keyboard never came back to the dialog in front");
        QCOMPARE(QApplication::focusWidget(), control);
        dialog->reject();
    }

    // A notice opened and closed while the dialog is still opening: once
    // open, the dialog has the keyboard, and no focus request went to a
    // window that was not on the screen (X refuses it).
    void noticeWhileOpening()
    {
        XErrorCount errors;
        for (int round = 0; round < 10 && !QTest::currentTestFailed(); ++round) {
            QScopedPointer<OpensUnderNotice> dialog(new OpensUnderNotice(&m_home));
            dialog->open();
            QVERIFY2(QTest::qWaitFor([&] { return keyboardOn(dialog.data()); }, kWaitMs),
                     qPrintable(QStringLiteral("round %1: the keyboard is not on the dialog")
                                        .arg(round)));
            dialog->reject();
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == &m_home, kWaitMs);
        }
        QCOMPARE(errors.count(), 0);
    }
};

CORVANE_GUI_TEST_MAIN(tst_KeyboardFocus)

#include "tst_keyboardfocus.moc"
