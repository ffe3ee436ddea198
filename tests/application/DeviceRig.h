#pragma once

// The device application against the HV-unit simulator, for the programs that
// bring up the whole application (its link and test sequence run on the
// device's core, as on the board): the device root with its safety inputs on
// a fake GPIO tree, the start-up options of a device with an HV unit on its
// serial line, the record of the states a test passes, and the device program
// in a child process, as it runs on the board.

#include "Application.h"
#include "ErrorMsgDialog.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "GuiTestSupport.h"
#include "NRPServer.h"
#include "TPOF.h"
#include "TestDeviceRoot.h"
#include "VLF.h"
#include "VanuListView.h"
#include "WaitFor.h"

#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QtTest>

namespace DeviceRig {

// In element order; 52, 53 and 54 double as the display's brightness lines on
// other boards.
constexpr int kPins[] = {BoardPins::SafetyCircuitInput0, BoardPins::SafetyCircuitInput1,
                         BoardPins::SafetyCircuitInput2, BoardPins::SafetyCircuitInput3,
                         BoardPins::SafetyCircuitInput4, BoardPins::SafetyCircuitInput5,
                         BoardPins::SafetyCircuitInput6, BoardPins::SafetyCircuitInput7,
                         BoardPins::SafetyCircuitInput8, BoardPins::SafetyCircuitInput9};

// Every safety element closed, and the driver's line there.
inline void closeAll(const FakeGpioTree &gpio)
{
    for (int pin : kPins) {
        gpio.addLine(pin);
        gpio.setInput(pin, true);
    }
    gpio.addLine(BoardPins::SafetyCircuitDriver);
}

// The device root of a run: the watchdog, a mounted memory card, the serial
// number tool and the bundled font. False without the font.
inline bool prepareDeviceRoot(const TestDeviceRoot &root)
{
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    root.writeScript(
            QStringLiteral("/usr/sbin/fw_printenv"),
            "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=SIM00000001 && exit 0\nexit 1\n");
    root.writeFile(QStringLiteral("/proc/mounts"), "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0\n");
    root.mkdir(QStringLiteral("/mnt/mmc/measurements"));
    return GuiTestSupport::installFont(root.root());
}

// The HV-unit link's windows, generous for a loaded machine; the remote
// server listening at once.
inline Application::Options deviceOptions()
{
    Application::Options options;
    TPOF::Timing timing;
    timing.line.echoTimeoutMs = 1000;
    timing.shortWindowMs = 600;
    timing.longWindowMs = 1000;
    timing.latePollMs = 3000;
    options.linkTiming = timing;
    NRPServer::Options remote;
    remote.listenDelayMs = 0;
    options.remote = remote;
    return options;
}

// The end of the device's own log: where it stood (its warnings, its state
// changes, the waits that ran out).
inline QByteArray deviceLogTail(const TestDeviceRoot &root)
{
    return root.readFile(QStringLiteral("/appdata/logfiles/TQA45.trc")).right(6000);
}

// For a course run in this process with the simulated unit: its thread may
// go unscheduled for over a second on a loaded machine, and a reply window of
// the device's 1 s then ends a set-up as a lost link. (A device program of
// its own keeps the device's window: its shutdown is bounded in time.)
inline Application::Options courseOptions()
{
    Application::Options options = deviceOptions();
    TPOF::Timing timing = options.linkTiming.value();
    timing.line.replyTimeoutMs = 3000;
    options.linkTiming = timing;
    return options;
}

// The test result stored with the newest capture of a result file.
inline QString storedResult(const QString &file)
{
    TestChart::VLF::TestData record;
    if (!TestChart::VLF::read(file, record, false))
        return QStringLiteral("unreadable");
    QString result;
    for (const TestChart::VLF::stInfoEntry &entry : record.infoTable) {
        if (entry.key >= 1 && entry.key < 1000 && entry.subKey == 28)
            result = entry.text;
    }
    return result;
}

// The open message list, or null.
inline ErrorMsgDialog *messageList()
{
    auto *list = qobject_cast<ErrorMsgDialog *>(QApplication::activeModalWidget());
    return list && list->isVisible() ? list : nullptr;
}

// The operator acknowledges every message at once, a push for each, as long
// as owner lives; each acknowledged row is logged ("Message acknowledged: ").
inline void acknowledgeMessagesAtOnce(QObject *owner)
{
    auto *acknowledge = new QTimer(owner);
    QObject::connect(acknowledge, &QTimer::timeout, owner, [] {
        if (ErrorMsgDialog *list = messageList()) {
            QListWidgetItem *row = list->list()->currentItem();
            qInfo("Message acknowledged: %s", row ? qPrintable(row->text()) : "");
            QWidget *focus = list->focusWidget();
            QTest::keyClick(focus ? focus : static_cast<QWidget *>(list->list()), Qt::Key_Return);
        }
    });
    acknowledge->start(50);
}

// The states as the state machine announces them, in that order: recorded on
// the data model's thread when they are emitted, not when some receiver gets
// round to them (the main window waits locally, which reorders queued calls).
class StateLog
{
public:
    void add(eAppState state)
    {
        QMutexLocker lock(&m_mutex);
        m_states << state;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_states.clear();
    }
    // Forgets the states up to and including the first entry of `state`.
    void clearThrough(eAppState state)
    {
        QMutexLocker lock(&m_mutex);
        const int at = m_states.indexOf(state);
        m_states = at < 0 ? QList<eAppState>() : m_states.mid(at + 1);
    }
    QList<eAppState> states() const
    {
        QMutexLocker lock(&m_mutex);
        return m_states;
    }
    bool contains(eAppState state) const { return states().contains(state); }
    QString text() const
    {
        QStringList names;
        for (eAppState state : states())
            names << appStateName(int(state));
        return names.join(QLatin1Char(' '));
    }

private:
    mutable QMutex m_mutex; // guards m_states
    QList<eAppState> m_states;
};

// This program in a child process ("--device" and the arguments given), on
// the offscreen platform and the device root of this process (or the one
// given to setDeviceRoot); what it prints (both channels) gathers in `output`.
class DeviceProgram
{
public:
    DeviceProgram()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                         [this] { output += m_process.readAll(); });
    }

    // consoleLog: the device's log lines on its output too.
    bool start(const QStringList &arguments, bool consoleLog = false, int timeoutMs = 60000)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (consoleLog)
            environment.insert(QStringLiteral("CONSOLE_LOGGING"), QStringLiteral("1"));
        if (!m_deviceRoot.isEmpty())
            environment.insert(QStringLiteral("DEVICE_ROOT"), m_deviceRoot);
        m_process.setProcessEnvironment(environment);
        m_process.start(QCoreApplication::applicationFilePath(),
                        QStringList {QStringLiteral("--device")} + arguments);
        return m_process.waitForStarted(timeoutMs);
    }

    // The child's device root, when it is not this process's.
    void setDeviceRoot(const QString &root) { m_deviceRoot = root; }

    QProcess &process() { return m_process; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // After the end: what was still unread.
    void collect() { output += m_process.readAll(); }
    // Ends the program, with SIGTERM or (`Signal::Kill`, a power cut)
    // SIGKILL, and waits at most timeoutMs for its end while this thread's
    // events turn (a simulated unit here answers the program's stop); what it
    // still printed is collected. False when it did not end.
    enum class Signal { Terminate, Kill };
    bool end(Signal signal, int timeoutMs)
    {
        if (signal == Signal::Kill)
            m_process.kill();
        else
            m_process.terminate();
        const bool ended = WaitFor::until(
                "the device program ends", [this] { return !running(); }, timeoutMs);
        collect();
        return ended;
    }
    // Ended by itself with exit code 0.
    bool exitedCleanly() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // What a failure shows: the states (and results) first, as QtTest cuts
    // a long message short, then the sanitizer's findings and the last lines.
    QByteArray tail() const
    {
        QByteArray states;
        QByteArray findings;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("state ") || line.startsWith("result "))
                states += (line.startsWith("state ") ? line.mid(6) : line) + ' ';
            else if (line.contains("Sanitizer") || line.startsWith("    #"))
                findings += line.left(200) + '\n';
        }
        return states + '\n' + findings.left(6000) + output.right(1500);
    }

    QByteArray output;

private:
    QProcess m_process;
    QString m_deviceRoot;
};

} // namespace DeviceRig
