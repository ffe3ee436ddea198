// The demonstration device driven by its keys only, as an operator drives it:
// PageUp and PageDown turn the knob, Return pushes it, the arrow keys close
// the side menus. A VlfRect test is chosen from the menus and its phase
// selected. The screens are kept as PNGs for review.
//
// The application is the QApplication, so this program has its own main.

#include "DemoDevice.h"
#include "KeyOperator.h"
#include "MainWindow.h"
#include "PhaseSelectDlg.h"

#include <QtTest>

#include <memory>

using namespace DemoDevice;

namespace {

constexpr int kVlfRect = 16;
constexpr int kPhaseL1 = 0x01;

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

} // namespace

class TstKeyDriven : public QObject
{
    Q_OBJECT

    std::unique_ptr<KeyOperator> m_operator;

private slots:
    void initTestCase()
    {
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(window());
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        window()->activateWindow();
        JogDial *dial = window()->jogDial();
        // A push is a push however slowly the machine turns the events.
        dial->setPressWindow(600000);
        dial->setKnobTickInterval(5);
        m_operator = std::make_unique<KeyOperator>(dial, kWaitMs);
        // What the start-up reports (this device root carries no language
        // file) is acknowledged as the operator does, a push for each.
        QStringList messages;
        QVERIFY(m_operator->acknowledgeMessages(&messages));
        if (!messages.isEmpty())
            qInfo("Acknowledged at start-up: %s", qPrintable(messages.join(QLatin1String(", "))));
        // The mode menus come with the first Idle state the screen sees.
        QVERIFY(m_operator->waitFor([this] { return m_operator->entries().contains("Test"); }));
    }

    void cleanupTestCase() { m_operator.reset(); }

    void vlfRectFromTheMenus();
};

void TstKeyDriven::vlfRectFromTheMenus()
{
    KeyOperator &op = *m_operator;
    keepScreen(QStringLiteral("keys-01-idle"));
    QVERIFY(op.choose(QStringLiteral("Test")));
    QVERIFY(op.waitForPage(QStringLiteral("/Test/")));
    QVERIFY(op.choose(QStringLiteral("VlfTest")));
    QVERIFY(op.waitForPage(QStringLiteral("/Test/VlfTest/")));

    // The mode's push opens the phase selection modally: its answer is armed
    // first, the screen kept while it shows.
    const KeyOperator::AnswerState phases = op.whenPhaseSelection({0}, [](PhaseSelectDlg *dialog) {
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kWaitMs));
        QTest::qWait(20);
        keepScreen(QStringLiteral("keys-02-phases"), dialog);
    });
    QVERIFY(op.choose(QStringLiteral("VlfRect")));
    QVERIFY(op.waitFor([&] { return phases->seen || phases->expired; }));
    QVERIFY(phases->seen);
    QTRY_COMPARE_WITH_TIMEOUT(int(dm()->getOperatingMode()), kVlfRect, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window()->phaseSelectDlg()->isVisible(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window()->isModeReady(), kWaitMs);
    QCOMPARE(dm()->getPhases(), kPhaseL1);
    // The knob's keys reach the dial again, in the voltage editor.
    QCOMPARE(op.keyTarget(), static_cast<QWidget *>(op.dial()));
    QVERIFY(op.isEditing());
    keepScreen(QStringLiteral("keys-03-voltage"));
}

int main(int argc, char **argv)
{
    return DemoDevice::run<TstKeyDriven>(argc, argv, "keydriven-screens");
}

#include "tst_keydriven.moc"
