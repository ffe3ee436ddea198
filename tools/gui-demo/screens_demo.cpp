// The platform screens on a 640 x 480 screen, for looking at them and for
// screenshots, in a device root of their own (a configuration file and a
// help file are written there):
//
//   corvane-screens-demo --screen NAME [--keys K1,K2,...] [--screenshot FILE]
//
// NAME: editor, value, date, clock, usb, help, firmware, update, hardware.
// --keys sends knob keys (PageUp, PageDown, Return) to the focused widget.
// Needs the bundled font in the device root's fonts directory when it is to
// look as on the device; Qt's default font otherwise.

#include "ConnUSBDialog.h"
#include "DataModelBase.h"
#include "DateEdit.h"
#include "DateTime.h"
#include "EditConfigDlg.h"
#include "EditValue.h"
#include "FirmwareInfoDlg.h"
#include "FirmwareUpdateDlg.h"
#include "FontSizes.h"
#include "FrameSettingsStore.h"
#include "GlobalInstances.h"
#include "GuiToolkit.h"
#include "HardwareInfoDlg.h"
#include "IToolkitGUI.h"
#include "MsgDialogObserver.h"
#include "ConfigAccessXML.h"
#include "VanuHelpBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Stands in for the settings store and keeps nothing. A write reports success and is dropped, so a
// later read still gives "English", or an empty password, for whatever key is asked.
class Settings : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &, const QString &) override
    {
        return QStringLiteral("English");
    }
    bool setDefaultValue(const QString &, const QString &, const QString &) override
    {
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return true; }
};

// Serves both as the window behind the screens and as the toolkit's GUI object. The constructor
// registers it and the destructor clears the registration, so keep to one Frame at a time: a
// second one going away would clear the entry for the first.
class Frame : public QWidget, public IToolkitGUI
{
public:
    Frame()
    {
        setGeometry(0, 0, 640, 480);
        QPalette grey = palette();
        grey.setColor(QPalette::Window, QColor(0xd0, 0xd8, 0xe8));
        setPalette(grey);
        setAutoFillBackground(true);
        setCoreGUI(this);
    }
    ~Frame() override { setCoreGUI(nullptr); }
    QRect mainWindowRect() const override { return geometry(); }
    int mainWindowWidth() const override { return width(); }
    int mainWindowHeight() const override { return height(); }
    // No dialog opens here. The message goes to standard output as context/key, the caller gets a
    // null pointer, and the QWidget ** argument is left untouched.
    QSharedPointer<MsgDialogObserver> showMessageDlg(int, const QString &context,
                                                     const QString &key, bool, bool,
                                                     QWidget **) override
    {
        std::printf("message %s/%s\n", qPrintable(context), qPrintable(key));
        return {};
    }
};

// Gives the editor one entry of several kinds: a read-only string, a bool, a long with limits and
// step, a plain string and a double.
const char kConfig[] = R"(<!DOCTYPE XML-Configuration>
<config>
  <key name="General">
    <value name="SystemName" type="string" readonly="true">tqa45</value>
    <value name="ScreenshotFunction" type="bool">false</value>
    <value name="Timeout" type="long" min="0" max="600" step="10">60</value>
  </key>
  <key name="Logging"><value name="description" type="string">Log settings</value></key>
  <key name="Device"><value name="Ratio" type="double">1.5</value></key>
</config>
)";

// The links on the home page name the ids of the other two pages, so an id and its href must be
// changed together.
const char kHelp[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<help>
<page id="home"><title lang="en">Help</title>
<h2><text lang="en">Online help</text><text lang="de">Hilfe</text></h2>
<p><text lang="en">Turn the knob to reach a link, push it to follow the link.
<strong>High voltage</strong> is switched on only after the safety circuit is closed.</text></p>
<ul><li><a href="tests">Cable tests</a></li><li><a href="settings">Settings</a></li></ul>
</page>
<page id="tests"><p>Tests</p><a href="back">back</a></page>
<page id="settings"><p>Settings</p><a href="home">home</a></page>
</help>
)";

// The directories are made first because QFile::open does not create them. WriteOnly truncates, so
// a file already at that path is replaced.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// Dialogs are windows of their own, so the frame is grabbed first and every other visible
// top-level widget is then painted over it.
QImage screenshot(QWidget &frame)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage image =
            screen->grabWindow(frame.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == &frame || !w->isVisible())
            continue;
        // Both positions are in screen coordinates, and their difference is the place inside the
        // picture: a dialog at (120, 90) over a frame at (20, 10) is drawn at (100, 80).
        painter.drawImage(w->geometry().topLeft() - frame.geometry().topLeft(),
                          screen->grabWindow(w->winId()).toImage());
    }
    return image;
}

// Handling one event can post others, such as a layout followed by a repaint, hence several
// rounds. processEvents does not wait, so a timer that is not yet due stays pending.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// An unknown name gives 0, and the key loop in main still sends that as a key press.
int keyCode(const QString &name)
{
    if (name == QLatin1String("PageUp"))
        return Qt::Key_PageUp;
    if (name == QLatin1String("PageDown"))
        return Qt::Key_PageDown;
    if (name == QLatin1String("Return"))
        return Qt::Key_Return;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that it is destroyed last: the directory is removed only after the objects
    // below, which may use files in it, are gone.
    QTemporaryDir root;
    // A DEVICE_ROOT set by the caller is kept, and the two demo files are then written there,
    // replacing files of the same name.
    if (qEnvironmentVariableIsEmpty("DEVICE_ROOT"))
        qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("screens-demo"));
    const QStringList args = app.arguments();
    auto option = [&args](const QString &name) {
        // indexOf gives -1 for a missing option, and index 0 is the program name. With "--screen
        // usb" at 1 and 2 of three arguments the result is "usb"; an option in last place gives an
        // empty string.
        const int at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    GuiToolkit::init();
    GuiToolkit::loadApplicationFont();
    FontSizes::init(640, 480);

    const QString deviceRoot = QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    write(deviceRoot + QStringLiteral("/appdata/config/screens-demo.cfg.xml"), kConfig);
    write(deviceRoot + QStringLiteral("/USB/help/help.xml"), kHelp);
    ConfigAccessXML config;
    setConfig(&config);
    Settings settings;
    // The model holds on to a pointer to settings, so settings is declared before it and outlives
    // it.
    DataModelBase model(&settings);
    setCoreDataModel(&model);

    Frame frame;
    frame.show();
    settle();

    const QString screen = option("--screen");
    // Stays null for the date, clock and help widgets, which are shown in their own branches; the
    // dialogs are shown together further down.
    QWidget *shown = nullptr;
    if (screen == QLatin1String("editor")) {
        shown = new EditConfigDlg(&frame);
    } else if (screen == QLatin1String("value")) {
        // The value, limits and step repeat the Timeout entry of kConfig by hand; they are not
        // read from it.
        shown = new EditValue(QStringLiteral("Timeout"), QStringLiteral("60"), 3,
                              QStringLiteral("0"), QStringLiteral("600"), QStringLiteral("10"),
                              &frame);
    } else if (screen == QLatin1String("date")) {
        auto *edit = new DateEdit(&frame);
        edit->setGeometry(220, 200, 200, 40);
        FontSizes::setFont(3, edit);
        edit->show();
        edit->setFocus();
    } else if (screen == QLatin1String("clock")) {
        auto *clock = new DateTime(&frame);
        clock->setGeometry(440, 10, 190, 80);
        clock->show();
    } else if (screen == QLatin1String("usb")) {
        // Set before the dialog is built, so that the dialog meets this state from its start.
        model.setUSBState(USB_NotMounted);
        shown = new ConnUSBDialog(&frame, QStringLiteral("Please insert a USB stick"));
    } else if (screen == QLatin1String("help")) {
        auto *help = new VanuHelpBrowser(&frame);
        help->setGeometry(20, 20, 600, 440);
        help->show();
        help->setPage(QStringLiteral("home"));
        help->scrollDown();
    } else if (screen == QLatin1String("firmware")) {
        auto *info = new FirmwareInfoDlg(&frame);
        info->buildContent(QStringLiteral("Firmware information"));
        shown = info;
    } else if (screen == QLatin1String("update")) {
        // Inside this block app means the package and hides the QApplication.
        updatePackage app;
        app.name = QStringLiteral("Application");
        app.type = updatePackage::TypeSoftware;
        app.currentVersion = QStringLiteral("2.01");
        updatePackage all;
        all.name = QStringLiteral("All languages");
        all.type = updatePackage::TypeAllLanguages;
        auto *update = new FirmwareUpdateDlg(&frame, {all, app});
        // Clears a maximized or full-screen state first, so that the geometry set next can take
        // effect.
        update->setWindowState(Qt::WindowNoState);
        update->setGeometry(0, 0, 640, 480);
        shown = update;
    } else if (screen == QLatin1String("hardware")) {
        auto *hardware = new HardwareInfoDlg(&frame);
        hardware->setTitle(QStringLiteral("Hardware information"));
        hardware->addItem(QStringLiteral("Serial number"), QStringLiteral("12345"));
        hardware->addItem(QStringLiteral("MAC address"), QStringLiteral("00:11:22:33:44:55"));
        shown = hardware;
    } else {
        std::fprintf(stderr,
                     "--screen editor|value|date|clock|usb|help|firmware|update|hardware\n");
        return 2;
    }
    frame.show();
    if (shown)
        shown->show();
    settle();
    for (const QString &name : option("--keys").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Looked up anew for each key, since the key before may have moved the focus or closed a
        // widget. Without a focus widget the frame gets the key.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
        QKeyEvent press(QEvent::KeyPress, keyCode(name), Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        settle();
    }
    const QString file = option("--screenshot");
    int rc = 0;
    // With a file name the event loop is never entered: the program saves the picture and ends
    // with 0, or 1 when saving fails.
    if (!file.isEmpty()) {
        settle();
        rc = screenshot(frame).save(file, "PNG") ? 0 : 1;
    } else {
        rc = app.exec();
    }
    // The frame is destroyed after these two calls, at the end of main, so destructors of screens
    // it still owns must not count on the model or the configuration.
    setCoreDataModel(nullptr);
    setConfig(nullptr);
    return rc;
}
