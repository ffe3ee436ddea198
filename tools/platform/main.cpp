// The platform on its own: the application object with a plain data model,
// a GUI object and a main window holding the top bar and the jog dial, on
// the device root named by DEVICE_ROOT (scripts/run.sh prepares one). The
// device's own screens are not part of it.
//
// Keys: PageUp and PageDown turn the knob, Return presses it, the arrow keys
// open the side menus. Ctrl-C, SIGTERM and --seconds N end it through the
// normal shutdown. SIGUSR1 takes a screenshot onto the stick.
//
// Prints "first paint: <ms> ms" once the main window has been painted (ms
// since the start of main) and "shutdown: <ms> ms" when the shutdown is over.

#include "ApplicationBase.h"
#include "DBBase.h"
#include "DataModelBase.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "ProgramStop.h"
#include "IGUIBase.h"
#include "JogDial.h"
#include "LoggingCtrl.h"
#include "MainWindowBase.h"
#include "TopBar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QElapsedTimer s_sinceStart;

// The top bar over the jog dial, filling the 640 x 480 window.
class PlatformMainWindow : public MainWindowBase
{
public:
    PlatformMainWindow()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_pTopBar = new TopBar(this, false, false, false);
        m_pTopBar->setFixedHeight(TopBarHeight);
        layout->addWidget(m_pTopBar);
        layout->addWidget(jogDial(), 1);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            std::printf("first paint: %lld ms\n", static_cast<long long>(s_sinceStart.elapsed()));
            std::fflush(stdout);
        }
        return MainWindowBase::event(event);
    }

private:
    static constexpr int TopBarHeight = 40;

    TopBar *m_pTopBar = nullptr; // child
    bool m_painted = false;
};

class PlatformGUI : public IGUIBase
{
public:
    PlatformGUI() { setMainWindow(new PlatformMainWindow); }
    MainWindowBase *mainWindow() const override { return mainWindowBase(); }
};

// Registers the settings database, the data model and the GUI object, then
// starts the platform. The database and the data model outlive the
// application object (its shutdown closes the one and stops the other's
// thread); main deletes them afterwards.
class PlatformApplication : public ApplicationBase
{
public:
    PlatformApplication(int &argc, char **argv)
        : ApplicationBase(argc, argv)
    {
        m_pDatabase = new DBBase;
        setDBBase(m_pDatabase);
        m_pModel = new DataModelBase;
        GlobalFuncs::setDataModel(m_pModel);
        setGUI(new PlatformGUI);
        initialize(nullptr);
    }

    DBBase *database() const { return m_pDatabase; }
    DataModelBase *model() const { return m_pModel; }

private:
    DBBase *m_pDatabase = nullptr;
    DataModelBase *m_pModel = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    s_sinceStart.start();
    // Before anything else: a request that arrives during the start-up ends
    // the run once the event loop turns.
    ProgramStop::install();
    DataModelBase::registerMetaTypes();
    updatePackage::registerMetaType();

    DBBase *database = nullptr;
    DataModelBase *model = nullptr;
    int rc = 0;
    QElapsedTimer shutdown;
    {
        PlatformApplication app(argc, argv);
        database = app.database();
        model = app.model();

        int seconds = 0;
        const QStringList args = app.arguments();
        const int secondsIndex = args.indexOf(QStringLiteral("--seconds"));
        if (secondsIndex > 0 && secondsIndex + 1 < args.size())
            seconds = args.at(secondsIndex + 1).toInt();

        ProgramStop::watch(&app);
        if (seconds > 0)
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);

        rc = app.exec();
        getLoggingCtrl()->log(LL_Info, "INF", "Shutdown", -1, "corvane-platform", "main");
        shutdown.start();
    }
    setCoreDataModel(nullptr);
    setDataModelThreadGuard(nullptr); // went with the model
    setDBBase(nullptr);
    delete model;
    delete database;
    std::printf("shutdown: %lld ms\n", static_cast<long long>(shutdown.elapsed()));
    return rc;
}
