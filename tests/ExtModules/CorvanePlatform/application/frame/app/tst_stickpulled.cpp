// The stick pulled while the operator updates through the device's own
// dialogs: the system menu's entry, the update list chosen with the knob,
// the progress and the messages of the main window.
#include "ActionHandlerBase.h"

#include "ConfigAccessXML.h"
#include "DBBase.h"
#include "DatabaseSettings.h"
#include "ErrorMsgDialog.h"
#include "FirmwareUpdateDlg.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "MainWindowTestSupport.h"
#include "MaintenanceTestSupport.h"
#include "UpdateManager.h"
#include "VanuListView.h"
#include "VanuProgressDialog.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using MaintenanceTest::ArchiveEntry;
using MaintenanceTest::Board;

namespace {

// Calls back with every window or widget shown while it lives, in its show.
class WhenShown : public QObject
{
public:
    explicit WhenShown(std::function<void(QObject *)> shown)
        : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_shown(watched);
        return false;
    }

private:
    std::function<void(QObject *)> m_shown;
};

const QByteArray kLiveConfig = "<!DOCTYPE XML-Configuration>\n<config>\n"
                               "  <key name=\"General\">\n    <value name=\"SystemName\" "
                               "type=\"string\">tqa45</value>\n  </key>\n"
                               "</config>\n";

const char *const kLanguages = "/usr/local/qtopia/lib/fonts/languages/";

QByteArray germanQm()
{
    QFile file(QStringLiteral(FRAME_APP_QM_DIR "/tqa45-German.qm"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A board with a mounted stick, the main window with its facade registered
// and the action handler, wired for an update as the application wires them.
struct Rig
{
    Rig()
    {
        board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kLiveConfig);
        // The board's default font, which the handler loads at once.
        QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"));
        if (font.open(QIODevice::ReadOnly)) {
            board.root().writeFile(
                    QStringLiteral("/usr/local/qtopia/lib/fonts/DejaVuSansMono-Bold.ttf"),
                    font.readAll());
        }
        store.reset(new ConfigAccessXML);
        store->load();
        setConfig(store.get());
        frame.reset(new FrameTest::Fixture);
        handler.reset(new ActionHandlerBase); // reaches the registered facade
        QObject::connect(handler.get(), &ActionHandlerBase::showFirmwareUpdateDlg, frame->gui,
                         &IGUIBase::showFirmwareUpdateDlg);
        QObject::connect(frame->gui, &IGUIBase::performUpdate, handler.get(),
                         &ActionHandlerBase::performUpdate);
    }
    ~Rig()
    {
        handler.reset();
        frame.reset();
        setConfig(nullptr);
    }

    // The stick goes: its folder with it, and the mount watch notices.
    void pull()
    {
        QVERIFY(QDir().rename(board.path(QStringLiteral("/USB")),
                              board.path(QStringLiteral("/USB.pulled"))));
        board.model->setUSBState(USB_None);
    }
    QStringList errors() const
    {
        QStringList rows;
        const VanuListView *list = frame->window->errorDialog()->list();
        for (int row = 0; row < list->count(); ++row)
            rows << list->item(row)->text();
        return rows;
    }

    Board board;
    std::unique_ptr<ConfigAccessXML> store;
    std::unique_ptr<FrameTest::Fixture> frame;
    FrameTest::Translation translation;
    std::unique_ptr<ActionHandlerBase> handler;
};

// Calls back at every paint of a window, inside the paint's delivery.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(std::function<void(QWidget *)> onPaint)
        : m_onPaint(std::move(onPaint))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            m_onPaint(static_cast<QWidget *>(watched));
        return false;
    }

private:
    std::function<void(QWidget *)> m_onPaint;
};

} // namespace

class TstStickPulled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
        QVERIFY(!germanQm().isEmpty());
    }

    void updateWithTheStickPulled_data()
    {
        QTest::addColumn<bool>("language");    // a language package, or a rootfs image
        QTest::addColumn<bool>("whileListed"); // pulled while the list is open, or at the progress
        QTest::newRow("image, pulled while listed") << false << true;
        QTest::newRow("image, pulled at the progress") << false << false;
        QTest::newRow("language, pulled while listed") << true << true;
        QTest::newRow("language, pulled at the progress") << true << false;
    }
    // Pulled before the package is copied off the stick: nothing is
    // installed, the installed part stays as it was, and the operator reads
    // "UpdateFailed". Pulled later: the whole copy is installed.
    void updateWithTheStickPulled()
    {
        QFETCH(bool, language);
        QFETCH(bool, whileListed);
        Rig rig;
        QVERIFY(GuiTestSupport::showAndExpose(rig.frame->window));
        const QString installedNative =
                QString::fromLatin1(kLanguages) + QStringLiteral("German.utf8");
        rig.board.root().writeFile(QStringLiteral("/dev/mtd2"), "old rootfs");
        rig.board.root().writeFile(installedNative, "Alt\n");
        if (language) {
            const QString tar = rig.board.updates() + QStringLiteral("/tqa45-German.tar");
            QVERIFY(MaintenanceTest::makeArchive(
                    tar, {ArchiveEntry(QStringLiteral("tqa45-German.qm"), germanQm()),
                          ArchiveEntry(QStringLiteral("German.utf8"), "Deutsch\n")}));
            QVERIFY(SigningKey::development().signFile(tar));
        } else {
            rig.board.putImage(QStringLiteral("rootfs-1.3.0.img"), "new rootfs");
        }

        bool listed = false;
        GuiTestSupport::whenModal<FirmwareUpdateDlg>(this, [&](FirmwareUpdateDlg *dialog) {
            listed = true;
            if (whileListed)
                rig.pull();
            // The knob: one step to the package, then a push.
            const bool focused = QTest::qWaitFor(
                    [dialog] {
                        QWidget *focus = QApplication::focusWidget();
                        return focus && dialog->isAncestorOf(focus);
                    },
                    20000);
            if (!focused) {
                dialog->reject();
                QFAIL("the update list never took the knob");
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            QCOMPARE(dialog->listView()->currentRow(), 1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        // Pulled once the progress is on the screen: at its first paint,
        // which the update asks for before a step holds the screen's thread
        // (no turn of the loop happens inside the update).
        bool progressSeen = false;
        PaintWatch progress([&](QWidget *painted) {
            if (progressSeen || !qobject_cast<VanuProgressDialog *>(painted))
                return;
            progressSeen = true;
            if (!whileListed)
                rig.pull();
        });
        QSignalSpy finished(rig.handler.get(), &ActionHandlerBase::updateFinished);

        rig.handler->handleAction(QString(), QStringLiteral("Update"));

        QVERIFY(listed);
        QCOMPARE(finished.size(), 1);
        const QStringList errors = rig.errors();
        const QByteArray native = rig.board.root().readFile(installedNative);
        if (whileListed) {
            QCOMPARE(finished.at(0).at(0).toInt(), int(UpdateManager::ResultStaging));
            QVERIFY2(errors.filter(QStringLiteral("UpdateManager/UpdateFailed")).size() == 1,
                     qPrintable(errors.join(QLatin1Char('|'))));
            QCOMPARE(rig.board.root().readFile(QStringLiteral("/dev/mtd2")),
                     QByteArray("old rootfs"));
            QCOMPARE(native, QByteArray("Alt\n"));
            QVERIFY(!rig.board.root().exists(QString::fromLatin1(kLanguages) +
                                             QStringLiteral("tqa45-German.qm")));
        } else {
            QVERIFY(progressSeen);
            QCOMPARE(finished.at(0).at(0).toInt(), int(UpdateManager::ResultOk));
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('|'))));
            if (language)
                QCOMPARE(native, QByteArray("Deutsch\n"));
            else
                QCOMPARE(rig.board.root().readFile(QStringLiteral("/dev/mtd2")),
                         QByteArray("new rootfs"));
        }
        // Nothing of the update is left behind on the device.
        for (const QString &directory :
             {UpdateManager::stagingDirectory(), UpdateManager::temporaryUpdatesDirectory()})
            QVERIFY2(!QFileInfo::exists(directory), qPrintable(directory));
    }

    // The system log exported from the system menu, the stick pulled while
    // the waiting message is up: the operator reads the failure, and what
    // the stick held before is kept whole, with nothing half written beside.
    void exportWithTheStickPulled()
    {
        Rig rig;
        QVERIFY(GuiTestSupport::showAndExpose(rig.frame->window));
        DBBase db(DatabaseSettings::factoryDefaults());
        setDBBase(&db);
        const auto unregister = qScopeGuard([] { setDBBase(nullptr); });
        rig.board.setBootEnv(QStringLiteral("SerialNr"), "AB123456789");
        rig.board.root().writeFile(QStringLiteral("/appdata/logfiles/a.trc"),
                                   QByteArray(400000, 't'));
        const QString earlier = QStringLiteral("/USB/tqa45/logfiles/tqa45_earlier.txt");
        rig.board.root().writeFile(earlier, "an earlier report");

        // Pulled as the waiting message goes up: showing it turns no event
        // loop, so the stick goes in the message's own show.
        bool pulled = false;
        const WhenShown waiting([&](QObject *shown) {
            if (qobject_cast<InfoMsgDialog *>(shown) && !pulled) {
                pulled = true;
                rig.pull();
            }
        });
        rig.handler->handleAction(QString(), QStringLiteral("ExportSystemLog"));
        QVERIFY(pulled);
        QTRY_VERIFY2_WITH_TIMEOUT(
                rig.errors().filter(QStringLiteral("LogfileManager/SystemLogExportFailed"))
                                .size() == 1,
                "the failed export is reported", 60000);

        // The stick back in: the earlier report as it was; whatever else is
        // there is a whole file the export finished, never a partial one.
        // Nothing was written to the mount point the stick left behind.
        QVERIFY(!QFileInfo::exists(rig.board.path(QStringLiteral("/USB"))));
        QVERIFY(QDir().rename(rig.board.path(QStringLiteral("/USB.pulled")),
                              rig.board.path(QStringLiteral("/USB"))));
        QCOMPARE(rig.board.root().readFile(earlier), QByteArray("an earlier report"));
        const QDir stick(rig.board.path(QStringLiteral("/USB/tqa45/logfiles")));
        for (const QString &name :
             stick.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            QVERIFY2(!name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".part")),
                     qPrintable(name));
            if (name.endsWith(QLatin1String(".tar"))) {
                QList<QPair<QString, QByteArray>> members;
                QVERIFY2(MaintenanceTest::readArchive(stick.filePath(name), &members),
                         qPrintable(name));
            }
        }
    }
};

CORVANE_GUI_TEST_MAIN(TstStickPulled)
#include "tst_stickpulled.moc"
