#include "GlobalInstances.h"
#include "ICoreDataModel.h"
#include "ICoreDatabase.h"
#include "ICoreGUI.h"
#include "ISingleton.h"
#include "LogCapture.h"
#include "LoggingCtrl.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class FakeDatabase : public ICoreDatabase
{
public:
    bool addMessageLogEntry(const QDateTime &, short, const QString &) override { return true; }
    bool addServiceLogEntry(const QDateTime &, const QString &) override { return true; }
    QString lastError() const override { return QString(); }
    void closeDatabase() override
    {
        ++closed;
        // Logging must already be off when the database goes.
        LoggingCtrl *ctrl = getLoggingCtrl();
        loggingActiveAtClose = ctrl && ctrl->isActive();
    }

    int closed = 0;
    bool loggingActiveAtClose = false;
};

class FakeGUI : public ICoreGUI
{
public:
    explicit FakeGUI(int *destroyed)
        : m_destroyed(destroyed)
    { }
    ~FakeGUI() override { ++*m_destroyed; }
    QSharedPointer<MsgDialogObserver> showMessageDlg(int, const QString &, const QString &, bool,
                                                     bool, QWidget **) override
    {
        return {};
    }

private:
    int *m_destroyed;
};

class FakeDataModel : public ICoreDataModel
{
public:
    QObject *dataModelObject() override { return &object; }
    QStringList getConfigList(const QString &) const override { return {}; }
    QObject object;
};

// The registry only stores pointers; these addresses stand in for objects
// that are expensive to build here.
alignas(16) char s_loggingSlot[16];
alignas(16) char s_configSlot[16];

// --- single instances --------------------------------------------------------

// Built by two threads at once: each constructor waits until both have
// entered, so both copies exist before either is published.
class Contested : public ISingleton<Contested>
{
public:
    Contested()
        : builtBy(std::this_thread::get_id())
    {
        ++s_constructed;
        std::unique_lock<std::mutex> lock(s_mutex);
        ++s_inside;
        s_cv.notify_all();
        s_cv.wait_for(lock, std::chrono::seconds(10), [] { return s_inside >= 2; });
    }
    virtual ~Contested()
    {
        ++s_destroyed;
        s_destroyedBy = std::this_thread::get_id();
        s_destroyedBuiltBy = builtBy;
    }

    const std::thread::id builtBy;

    static std::atomic<int> s_constructed;
    static std::atomic<int> s_destroyed;
    static std::thread::id s_destroyedBy;      // written by the losing thread, read after join
    static std::thread::id s_destroyedBuiltBy; // likewise
    static std::mutex s_mutex;                 // guards s_inside
    static std::condition_variable s_cv;
    static int s_inside;
};
std::atomic<int> Contested::s_constructed {0};
std::atomic<int> Contested::s_destroyed {0};
std::thread::id Contested::s_destroyedBy;
std::thread::id Contested::s_destroyedBuiltBy;
std::mutex Contested::s_mutex;
std::condition_variable Contested::s_cv;
int Contested::s_inside = 0;

class Hammered : public ISingleton<Hammered>
{
public:
    Hammered() { ++s_constructed; }
    ~Hammered() { ++s_destroyed; }
    int payload = 42;
    static std::atomic<int> s_constructed;
    static std::atomic<int> s_destroyed;
};
std::atomic<int> Hammered::s_constructed {0};
std::atomic<int> Hammered::s_destroyed {0};

class Fragile : public ISingleton<Fragile>
{
public:
    explicit Fragile(QObject *parent = nullptr)
        : m_parent(parent)
    {
        ++s_attempts;
        if (s_fail)
            throw std::runtime_error("construction failed");
    }
    QObject *m_parent;
    static bool s_fail;
    static int s_attempts;
};
bool Fragile::s_fail = true;
int Fragile::s_attempts = 0;

} // namespace

class TestGlobalInstances : public QObject
{
    Q_OBJECT

private slots:
    void emptyBeforeRegistration();
    void registerAndUnregister_data();
    void registerAndUnregister();
    void deleteGUI();
    void isEmulation();
    void shutdownStopsLoggingThenClosesDatabase();
    void shutdownWithoutEntries();
    void shutdownKeepsDatabaseUnderHangingSink();
    void unregisteringWaitsForUsesInProgress();

    void instanceIsStable();
    void racingFirstCallsPublishOne();
    void manyThreadsSeeOneInstance();
    void throwingConstructorPublishesNothing();
};

void TestGlobalInstances::emptyBeforeRegistration()
{
    QVERIFY(!getLoggingCtrl());
    QVERIFY(!hasLoggingCtrl());
    QVERIFY(!getConfig());
    QVERIFY(!hasConfig());
    QVERIFY(!getCoreDatabase());
    QVERIFY(!hasDBBase());
    QVERIFY(!getCoreGUI());
    QVERIFY(!hasGUI());
    QVERIFY(!getCoreDataModel());
    QVERIFY(!hasDataModel());
    QVERIFY(!getDataModelThreadGuard());
}

enum Entry { LoggingEntry, ConfigEntry, DatabaseEntry, GUIEntry, DataModelEntry, ThreadGuardEntry };

// The logging thread found the database and works on it while its owner
// unregisters it to delete it: the owner's unregistration returns only once
// that use has ended, and a use begun afterwards finds no database.
void TestGlobalInstances::unregisteringWaitsForUsesInProgress()
{
    FakeDatabase db;
    setCoreDatabase(&db);
    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
    bool release = false;
    ICoreDatabase *seen = nullptr;
    std::thread user([&] {
        const CoreDatabaseUse use;
        {
            const CoreDatabaseUse nested; // the same thread may nest its uses
            seen = nested.get();
        }
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding; });
    }
    QCOMPARE(seen, static_cast<ICoreDatabase *>(&db));

    std::atomic<bool> unregistered {false};
    std::thread owner([&] {
        setCoreDatabase(nullptr);
        unregistered = true;
    });
    WaitFor::pass(100);
    QVERIFY(!unregistered);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
    user.join();
    owner.join();
    QVERIFY(unregistered);
    const CoreDatabaseUse after;
    QVERIFY(!after);
}

void TestGlobalInstances::registerAndUnregister_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("logging controller") << int(LoggingEntry);
    QTest::newRow("configuration store") << int(ConfigEntry);
    QTest::newRow("settings database") << int(DatabaseEntry);
    QTest::newRow("GUI object") << int(GUIEntry);
    QTest::newRow("data model") << int(DataModelEntry);
    QTest::newRow("data-model thread guard") << int(ThreadGuardEntry);
}

// Each setter writes its own entry only, and a null argument unregisters.
void TestGlobalInstances::registerAndUnregister()
{
    QFETCH(int, entry);

    FakeDatabase db;
    int guiDestroyed = 0;
    FakeGUI gui(&guiDestroyed);
    FakeDataModel model;
    QObject guard;
    auto *ctrl = reinterpret_cast<LoggingCtrl *>(s_loggingSlot);
    auto *config = reinterpret_cast<IConfigBase *>(s_configSlot);

    auto registered = [&] {
        return QVector<bool> {hasLoggingCtrl(), hasConfig(),
                              hasDBBase(),      hasGUI(),
                              hasDataModel(),   getDataModelThreadGuard() != nullptr};
    };
    auto set = [&](bool on) {
        switch (entry) {
        case LoggingEntry:
            setLoggingCtrl(on ? ctrl : nullptr);
            break;
        case ConfigEntry:
            setConfig(on ? config : nullptr);
            break;
        case DatabaseEntry:
            setCoreDatabase(on ? &db : nullptr);
            break;
        case GUIEntry:
            setCoreGUI(on ? &gui : nullptr);
            break;
        case DataModelEntry:
            setCoreDataModel(on ? &model : nullptr);
            break;
        case ThreadGuardEntry:
            setDataModelThreadGuard(on ? &guard : nullptr);
            break;
        }
    };

    set(true);
    QVector<bool> expected(6, false);
    expected[entry] = true;
    QCOMPARE(registered(), expected);
    switch (entry) {
    case LoggingEntry:
        QCOMPARE(getLoggingCtrl(), ctrl);
        break;
    case ConfigEntry:
        QCOMPARE(getConfig(), config);
        break;
    case DatabaseEntry:
        QCOMPARE(getCoreDatabase(), static_cast<ICoreDatabase *>(&db));
        break;
    case GUIEntry:
        QCOMPARE(getCoreGUI(), static_cast<ICoreGUI *>(&gui));
        break;
    case DataModelEntry:
        QCOMPARE(getCoreDataModel(), static_cast<ICoreDataModel *>(&model));
        break;
    case ThreadGuardEntry:
        QCOMPARE(getDataModelThreadGuard(), &guard);
        break;
    }

    set(false);
    QCOMPARE(registered(), QVector<bool>(6, false));
    QCOMPARE(guiDestroyed, 0); // unregistering never destroys
}

void TestGlobalInstances::deleteGUI()
{
    ::deleteGUI(); // nothing registered: nothing happens
    QVERIFY(!hasGUI());

    int destroyed = 0;
    setCoreGUI(new FakeGUI(&destroyed));
    QVERIFY(hasGUI());
    ::deleteGUI();
    QCOMPARE(destroyed, 1);
    QVERIFY(!hasGUI());
    QVERIFY(!getCoreGUI());

    ::deleteGUI(); // the entry is cleared, so a second call destroys nothing
    QCOMPARE(destroyed, 1);
}

void TestGlobalInstances::isEmulation()
{
    QVERIFY(!::isEmulation());
}

void TestGlobalInstances::shutdownStopsLoggingThenClosesDatabase()
{
    // The logging controller opens its trace file below the device root; it
    // is the process's one controller, created here for the first time.
    TestDeviceRoot root;
    QVERIFY(root.isValid());
    LoggingCtrl *ctrl = LoggingCtrl::instance();
    FakeDatabase db;
    setLoggingCtrl(ctrl);
    setCoreDatabase(&db);
    QVERIFY(ctrl->isActive());

    QVERIFY(shutdownGlobals());
    QCOMPARE(db.closed, 1);
    QVERIFY2(!db.loggingActiveAtClose, "logging is stopped before the database is closed");
    QVERIFY(!ctrl->isActive());
    QVERIFY(!ctrl->log(LL_Info, "INF", "after shutdown", -1, "TestGlobalInstances", "shutdown"));

    setLoggingCtrl(nullptr);
    setCoreDatabase(nullptr);
}

// Tests and early failures may shut down before everything is registered;
// missing entries are skipped rather than dereferenced.
void TestGlobalInstances::shutdownWithoutEntries()
{
    QVERIFY(shutdownGlobals());

    FakeDatabase db;
    setCoreDatabase(&db);
    QVERIFY(shutdownGlobals());
    QCOMPARE(db.closed, 1);
    setCoreDatabase(nullptr);
}

// A sink still writing when the stop's bounds have passed may be writing to
// the database: it is not closed under it.
void TestGlobalInstances::shutdownKeepsDatabaseUnderHangingSink()
{
    TestDeviceRoot root;
    auto store = std::make_shared<CaptureStore>();
    {
        LoggingCtrl ctrl;
        ctrl.setFlushTimeout(200);
        ctrl.addInterface(new CaptureSink(store, "Hanging"));
        FakeDatabase db;
        setLoggingCtrl(&ctrl);
        setCoreDatabase(&db);
        store->block.store(true);
        QVERIFY(ctrl.log(LL_Info, "INF", "stuck", -1, "TestGlobalInstances", "shutdown"));
        QTRY_COMPARE_WITH_TIMEOUT(store->entered.load(), 1, 20000);

        QVERIFY(!shutdownGlobals());
        QCOMPARE(db.closed, 0);

        store->block.store(false);
        store->release.release(1);
        QVERIFY(shutdownGlobals());
        QCOMPARE(db.closed, 1);
        setLoggingCtrl(nullptr);
        setCoreDatabase(nullptr);
    }
    QVERIFY(store->destroyed());
}

void TestGlobalInstances::instanceIsStable()
{
    const int before = Hammered::s_constructed;
    Hammered *first = Hammered::instance();
    QVERIFY(first);
    QCOMPARE(first->payload, 42);
    QCOMPARE(Hammered::instance(), first);
    QCOMPARE(Hammered::s_constructed.load(), before + 1);
    QCOMPARE(Hammered::s_destroyed.load(), 0);
}

void TestGlobalInstances::racingFirstCallsPublishOne()
{
    Contested *got[2] = {nullptr, nullptr};
    std::thread a([&] { got[0] = Contested::instance(); });
    std::thread b([&] { got[1] = Contested::instance(); });
    a.join();
    b.join();

    QCOMPARE(Contested::s_constructed.load(), 2);
    QVERIFY(got[0]);
    QCOMPARE(got[0], got[1]);
    QCOMPARE(Contested::s_destroyed.load(), 1);
    // The copy that lost was destroyed by the thread that built it, and it is
    // not the published one.
    QVERIFY(Contested::s_destroyedBy == Contested::s_destroyedBuiltBy);
    QVERIFY(got[0]->builtBy != Contested::s_destroyedBuiltBy);

    QCOMPARE(Contested::instance(), got[0]);
    QCOMPARE(Contested::s_constructed.load(), 2);
    QCOMPARE(Contested::s_destroyed.load(), 1);
}

void TestGlobalInstances::manyThreadsSeeOneInstance()
{
    constexpr int kThreads = 8;
    constexpr int kCalls = 2000;
    // Every call's answer, written by its own thread and compared after the joins.
    std::vector<std::vector<Hammered *>> answers(kThreads, std::vector<Hammered *>(kCalls));
    std::atomic<bool> go {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kCalls; ++i)
                answers[t][i] = Hammered::instance();
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    Hammered *one = Hammered::instance();
    for (const auto &perThread : answers)
        for (Hammered *p : perThread)
            QCOMPARE(p, one);
    QCOMPARE(Hammered::s_constructed - Hammered::s_destroyed, 1);
}

void TestGlobalInstances::throwingConstructorPublishesNothing()
{
    QVERIFY_EXCEPTION_THROWN(Fragile::instance(), std::runtime_error);
    QCOMPARE(Fragile::s_attempts, 1);

    Fragile::s_fail = false;
    Fragile *made = Fragile::instance();
    QVERIFY(made);
    QCOMPARE(Fragile::s_attempts, 2);
    QVERIFY(!made->m_parent); // built with its default (null) parent
    QCOMPARE(Fragile::instance(), made);
    QCOMPARE(Fragile::s_attempts, 2);
}

namespace {

// A thread that logs while the program's statics go (the logging thread's
// last batch falls back to the trace file and asks the database for its
// error) takes the database's use lock then. Registered before main, this
// runs after every static the tests made is gone: a lock destroyed with them
// is a use after free here, which the sanitizer reports.
void useTheDatabaseAfterTheStatics()
{
    const CoreDatabaseUse late;
    static_cast<void>(late);
}
[[maybe_unused]] const int s_lateUseRegistered = std::atexit(useTheDatabaseAfterTheStatics);

} // namespace

QTEST_GUILESS_MAIN(TestGlobalInstances)
#include "tst_globalinstances.moc"
