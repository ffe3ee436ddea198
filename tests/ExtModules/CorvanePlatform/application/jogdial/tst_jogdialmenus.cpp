// The jog dial's menu tree (registry, creation with "Back" entries,
// placement, display by path, dispatch of a push, password-protected
// sub-menus) and the menus it builds from the frame's menu model.

#include "DataModelBase.h"
#include "FrameTestSupport.h"
#include "GlobalInstances.h"
#include "GuiTestSupport.h"
#include "JogDial.h"
#include "LogCapture.h"
#include "OperatingModes.h"
#include "Segment.h"
#include "Wheel.h"

#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(const SegmentArray *)

namespace {

constexpr int kLongTick = 3600 * 1000;

QImage icon(int width = 46, int height = 23)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    return image;
}

JogDial *newDial(QWidget *parent, quint16 segments = 8)
{
    auto *dial = new JogDial(parent, 190, 240, false, segments);
    dial->setKnobTickInterval(kLongTick);
    dial->setPressWindow(kLongTick);
    return dial;
}

QString textAt(const SegmentArray *menu, int slot)
{
    const SegmentPtr &segment = menu ? menu->segment(slot) : SegmentPtr();
    return segment ? segment->text() : QString();
}

// The slot of the entry with the text, -1 when the menu has none.
int slotOf(const SegmentArray *menu, const QString &text)
{
    for (int i = 0; menu && i < menu->slotCount(); ++i) {
        if (textAt(menu, i) == text)
            return i;
    }
    return -1;
}

QStringList visibleTexts(const SegmentArray *menu)
{
    QStringList texts;
    for (int i = 0; i < menu->slotCount(); ++i) {
        if (menu->isSegmentVisible(i))
            texts << textAt(menu, i);
    }
    return texts;
}

QString subMenuAt(const SegmentArray *menu, int slot)
{
    const SegmentPtr &segment = menu ? menu->segment(slot) : SegmentPtr();
    return segment ? segment->subMenu() : QStringLiteral("<none>");
}

QStringList registeredPaths(JogDial *dial)
{
    QStringList paths;
    for (SegmentArray *menu : dial->findChildren<SegmentArray *>()) {
        if (dial->findMenu(menu->path()) == menu)
            paths << menu->path();
    }
    paths.sort();
    return paths;
}

// Pushes the entry in a slot of the shown menu.
void push(JogDial *dial, int slot)
{
    if (!dial->isVisible())
        QVERIFY(GuiTestSupport::showAndExpose(dial->window()));
    dial->setActiveSegment(slot);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(dial, &press);
    QCoreApplication::sendEvent(dial, &release);
}

// The dispatch signals in the order they came.
struct SignalLog
{
    QStringList events;
    explicit SignalLog(JogDial *dial)
    {
        QObject::connect(dial, &JogDial::menuBack, [this]() { events << "back"; });
        QObject::connect(dial, &JogDial::handleAction,
                         [this](const QString &path) { events << "action " + path; });
        QObject::connect(dial, &JogDial::changeOperatingMode,
                         [this](OperatingModes::eOperatingMode mode) {
                             events << QStringLiteral("mode %1").arg(int(mode));
                         });
        QObject::connect(dial, &JogDial::unlockSubMenu,
                         [this](const QString &path) { events << "unlock " + path; });
    }
};

// Marks every text with the context it was translated in.
class ContextTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("[%1]%2").arg(QString::fromUtf8(context),
                                            QString::fromUtf8(sourceText));
    }
};

// The frame's data model with its system menu, registered for one test.
struct Model
{
    FrameTest::FakeGUI gui;
    FrameTest::MemoryStore store;
    std::unique_ptr<DataModelBase> model;
    Model()
    {
        model = std::make_unique<DataModelBase>(&store);
        setCoreGUI(&gui);
        setCoreDataModel(model.get());
    }
    ~Model()
    {
        setCoreDataModel(nullptr);
        setCoreGUI(nullptr);
    }
};

// Operating modes with a few visible leaves: VlfRect (under VlfTest, below
// Test, and in two hidden groups), DC (directly under Test), Surging alone
// under Pinpointing.
std::unique_ptr<OperatingModes> visibleModes()
{
    auto modes = std::make_unique<OperatingModes>();
    for (int mode : {OperatingModes::OM_VlfRect, OperatingModes::OM_VlfWavor, OperatingModes::OM_DC,
                     OperatingModes::OM_Surging})
        modes->setVisible(mode, true);
    modes->setFunctionEnabled(OperatingModes::OM_VlfRect, OperatingModes::Post,
                              OpModeFunctions::Zoom, true);
    return modes;
}

} // namespace

class TestJogDialMenus : public QObject
{
    Q_OBJECT

private slots:
    void init() { LogCapture::instance().clear(); }
    void creationMakesEveryLevelWithItsBack();
    void specialPaths_data();
    void specialPaths();
    void placement_data();
    void placement();
    void iconScaling_data();
    void iconScaling();
    void iconScalingKeepsPicturesApart();
    void registry();
    void showingByPath();
    void splitMenuPath_data();
    void splitMenuPath();
    void dispatch();
    void entryLookup();
    void passwordProtectedMenus();
    void systemMenuOfTheModel();
    void operatingModeMenus();
    void operatingModeChanges();
    void lateAnswersLeaveTheWheel();
    void functionVisibility();
    void noModelAtAll();
};

void TestJogDialMenus::creationMakesEveryLevelWithItsBack()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    const long rootId = dial->registeredMenu()->id();
    QVERIFY(dial->addSegment("/A/B/", "X", icon(), QString(), false, false, -1, true, 12));
    // Created in the order /A/B/, /A/: after the root, ids increase.
    SegmentArray *ab = dial->findMenu("/A/B/");
    SegmentArray *a = dial->findMenu("/A/");
    QVERIFY(ab && a);
    QVERIFY(rootId < ab->id() && ab->id() < a->id());
    QCOMPARE(dial->registeredMenu(), a);
    QCOMPARE(dial->registeredMenu(ab->id()), ab);
    QCOMPARE(textAt(ab, 0), QStringLiteral("Back"));
    QCOMPARE(subMenuAt(ab, 0), QStringLiteral("/A/"));
    QCOMPARE(textAt(ab, 1), QStringLiteral("X"));
    QCOMPARE(subMenuAt(ab, 1), QString()); // an action: null sub-menu
    QVERIFY(subMenuAt(ab, 1).isNull());
    QCOMPARE(subMenuAt(a, 0), QStringLiteral("/"));
    QCOMPARE(dial->findMenu("/")->count(), 0); // the root has no "Back"
    QCOMPARE(ab->defaultSegment(), 0);
}

void TestJogDialMenus::specialPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("back");   // sub-menu of slot 0, "<none>" without "Back"
    QTest::addColumn<QString>("parent"); // the level created above it
    QTest::addColumn<QString>("parentBack");
    QTest::newRow("Run page") << "/X/Run/"
                              << "<none>"
                              << "/X/"
                              << "/";
    QTest::newRow("below hidden") << "/hidden/Y/"
                                  << "/"
                                  << "/hidden/"
                                  << "/";
    QTest::newRow("Pre page") << "/Test/Vlf/Rect/Pre/"
                              << "/Test/Vlf/"
                              << "/Test/Vlf/"
                              << "/Test/";
    QTest::newRow("Post page") << "/Test/Vlf/Rect/Post/"
                               << "/Test/Vlf/Rect/"
                               << "/Test/Vlf/Rect/"
                               << "/Test/Vlf/";
}

void TestJogDialMenus::specialPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, back);
    QFETCH(QString, parent);
    QFETCH(QString, parentBack);
    QWidget window;
    JogDial *dial = newDial(&window);
    SegmentArray *menu = dial->createMenu(path);
    QCOMPARE(dial->findMenu(path), menu);
    QCOMPARE(subMenuAt(menu, 0), back);
    QCOMPARE(subMenuAt(dial->findMenu(parent), 0), parentBack);
}

void TestJogDialMenus::placement_data()
{
    // Each entry: text, position, priority; the expected slot texts after all.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<int>>("priorities");
    QTest::addColumn<QList<int>>("placed");
    QTest::addColumn<QStringList>("expectedSlots");
    QTest::newRow("lower priority first")
            << QStringList {"A", "B", "C"} << QList<int> {-1, -1, -1} << QList<int> {12, 12, 5}
            << QList<int> {1, 1, 1} << QStringList {"Back", "C", "A", "B", "", "", "", ""};
    QTest::newRow("taken position: next free above")
            << QStringList {"A", "B"} << QList<int> {3, 3} << QList<int> {12, 12}
            << QList<int> {1, 1} << QStringList {"Back", "", "", "A", "B", "", "", ""};
    QTest::newRow("position past the end")
            << QStringList {"A"} << QList<int> {8} << QList<int> {12} << QList<int> {0}
            << QStringList {"Back", "", "", "", "", "", "", ""};
    QTest::newRow("full menu") << QStringList {"1", "2", "3", "4", "5", "6", "7", "8", "9"}
                               << QList<int> {-1, -1, -1, -1, -1, -1, -1, 0, 2}
                               << QList<int> {12, 12, 12, 12, 12, 12, 12, 1, 12}
                               << QList<int> {1, 1, 1, 1, 1, 1, 1, 0, 0}
                               << QStringList {"Back", "1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("no slot behind a full lower part")
            << QStringList {"1", "2", "3", "4", "5", "6", "7", "X"}
            << QList<int> {-1, -1, -1, -1, -1, -1, -1, -1} << QList<int> {1, 1, 1, 1, 1, 1, 1, 0}
            << QList<int> {1, 1, 1, 1, 1, 1, 1, 0}
            << QStringList {"Back", "1", "2", "3", "4", "5", "6", "7"};
}

void TestJogDialMenus::placement()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, positions);
    QFETCH(QList<int>, priorities);
    QFETCH(QList<int>, placed);
    QFETCH(QStringList, expectedSlots);
    QWidget window;
    JogDial *dial = newDial(&window);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(int(dial->addActionSegment("/M/", texts[i], icon(), positions[i], priorities[i])),
                 placed[i]);
    SegmentArray *menu = dial->findMenu("/M/");
    QStringList found;
    for (int i = 0; i < 8; ++i)
        found << textAt(menu, i);
    QCOMPARE(found, expectedSlots);
    if (placed.contains(0))
        QVERIFY(LogCapture::instance().contains("No free slot in /M/"));
}

void TestJogDialMenus::iconScaling_data()
{
    QTest::addColumn<int>("segments");
    QTest::addColumn<QSize>("size");
    QTest::newRow("6") << 6 << QSize(64, 32);
    QTest::newRow("8") << 8 << QSize(55, 27);
    QTest::newRow("12") << 12 << QSize(46, 23);
}

void TestJogDialMenus::iconScaling()
{
    QFETCH(int, segments);
    QFETCH(QSize, size);
    QWidget window;
    JogDial *dial = newDial(&window, quint16(segments));
    QVERIFY(dial->addActionSegment("/", "A", icon(), 1, 12));
    QCOMPARE(dial->findMenu("/")->segment(1)->image().size(), size);
}

// Scaled pictures are reused for the same picture only: another picture of
// the same size, another size, or the same picture changed after its first
// use each get their own scaling.
void TestJogDialMenus::iconScalingKeepsPicturesApart()
{
    QWidget window;
    JogDial *dial = newDial(&window, 8);
    QImage yellow = icon();
    QImage blue = icon();
    blue.fill(Qt::blue);
    const QImage small = icon(30, 20);
    const auto enlarged = [](const QImage &image) {
        return image.scaled(int(image.width() * 1.2), int(image.height() * 1.2),
                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QVERIFY(dial->addActionSegment("/", "A", yellow, 1, 12));
    QVERIFY(dial->addActionSegment("/", "B", blue, 2, 12));
    QVERIFY(dial->addActionSegment("/", "C", small, 3, 12));
    QVERIFY(dial->addActionSegment("/", "D", yellow, 4, 12));
    const QImage yellowBefore = enlarged(yellow);
    yellow.fill(Qt::red); // the same QImage object, changed
    QVERIFY(dial->addActionSegment("/", "E", yellow, 5, 12));

    const SegmentArray *menu = dial->findMenu("/");
    const QImage want[] = {yellowBefore, enlarged(blue), enlarged(small), yellowBefore,
                           enlarged(yellow)};
    QVERIFY(want[0] != want[1] && want[0] != want[4] && want[2].size() != want[0].size());
    for (int slot = 1; slot <= 5; ++slot)
        QVERIFY2(menu->segment(slot)->image() == want[slot - 1], qPrintable(textAt(menu, slot)));
    // The same picture again is the same scaled data, not a second scaling.
    QCOMPARE(menu->segment(4)->image().cacheKey(), menu->segment(1)->image().cacheKey());
}

void TestJogDialMenus::registry()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    SegmentArray *root = dial->findMenu("/");
    QCOMPARE(dial->wheel()->segmentArray(), root);

    // A menu handed in from outside.
    SegmentArray outside("/Outside/", 8);
    QSignalSpy paths(dial, qOverload<const QString &>(&JogDial::changedSegmentArray));
    QSignalSpy menus(dial, qOverload<const SegmentArray *>(&JogDial::changedSegmentArray));
    QCOMPARE(dial->registerMenu(&outside), outside.id());
    QVERIFY(outside.id() != root->id());
    QCOMPARE(dial->registeredMenu(), &outside);
    QCOMPARE(dial->registeredMenu(123456), nullptr);

    // Destroying the last registered menu while it is shown shows the new last.
    auto *shown = new SegmentArray("/Shown/", 8);
    dial->registerMenu(shown);
    dial->setWheelSegments(shown);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Shown/"));
    delete shown;
    QCOMPARE(dial->registeredMenu(), &outside);
    QCOMPARE(dial->wheel()->segmentArray(), &outside);
    QCOMPARE(paths.last().at(0).toString(), QStringLiteral("/Outside/"));

    // popMenu shows the new last registered, with a null menu for the ring.
    QVERIFY(dial->popMenu());
    QCOMPARE(dial->wheel()->segmentArray(), root);
    QCOMPARE(menus.last().at(0).value<const SegmentArray *>(), nullptr);
    QVERIFY(dial->popMenu());
    QCOMPARE(dial->registeredMenu(), nullptr); // empty registry
    QCOMPARE(dial->wheel()->segmentArray(), nullptr);
    QCOMPARE(dial->currentMenuPath(), QString());
    QVERIFY(!dial->popMenu());
    QCOMPARE(dial->findMenu("/"), nullptr);

    dial->registerMenu(root);
    dial->setWheelSegments(root);
    dial->clearMenus();
    QVERIFY(paths.last().at(0).toString().isNull());
    QCOMPARE(dial->wheel()->segmentArray(), root); // the wheel keeps its menu
}

void TestJogDialMenus::showingByPath()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    dial->createMenu("/A/");
    dial->findMenu("/A/")->setDefaultSegment(3);
    QSignalSpy images(dial, &JogDial::activeImageChanged);
    dial->setWheelSegments("/A/B/C/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/A/"));
    QCOMPARE(dial->activeSegment(), 3);
    QCOMPARE(images.size(), 1);
    dial->setWheelSegments("/A/", true); // already shown: nothing
    QCOMPARE(images.size(), 1);
    dial->setWheelSegments("/Z/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));
    dial->clearMenus();
    dial->setWheelSegments("/A/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/")); // nothing registered
}

void TestJogDialMenus::splitMenuPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pathAfter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("menu");
    QTest::newRow("entry") << "/System/Setup/Language"
                           << "/System/Setup/Language"
                           << "Language"
                           << "/System/Setup";
    QTest::newRow("menu") << "/System/"
                          << "/System"
                          << "System"
                          << "/";
    QTest::newRow("root") << "/"
                          << ""
                          << ""
                          << "/";
    QTest::newRow("no slash") << "Language"
                              << "Language"
                              << ""
                              << "";
}

void TestJogDialMenus::splitMenuPath()
{
    QFETCH(QString, path);
    QFETCH(QString, pathAfter);
    QFETCH(QString, name);
    QFETCH(QString, menu);
    QString n = "x";
    QString m = "y";
    JogDial::splitMenuPath(path, n, m);
    QCOMPARE(path, pathAfter);
    QCOMPARE(n, name);
    QCOMPARE(m, menu);
}

void TestJogDialMenus::dispatch()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    dial->addSegment("/", "System", icon(), "/System/", false, false, 0, true, 12);
    dial->addSegment("/System/", "Setup", icon(), "/System/Setup/", false, false, 3, true, 12);
    dial->addActionSegment("/System/Setup/", "Language", icon(), 1, 12);
    dial->addSegment("/System/", "Only", icon(), "/System/Only/", false, false, 4, true, 12);
    dial->addSegment("/System/Only/", "Deep", icon(), "/System/Only/Deep/", false, false, 1, true,
                     12);
    dial->addActionSegment("/System/Only/Deep/", "Go", icon(), 1, 12);
    SignalLog log(dial);

    dial->setWheelSegments("/System/Setup/");
    push(dial, 1);
    QCOMPARE(log.events, QStringList {"action /System/Setup/Language/"});
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/Setup/"));

    log.events.clear();
    push(dial, 0);
    QCOMPARE(log.events, QStringList({"back", "action /System/Setup/Back/"}));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/"));

    log.events.clear();
    push(dial, 3); // a sub-menu: no action
    QVERIFY(log.events.isEmpty());
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/Setup/"));

    // "Back" to the root asks for no mode.
    dial->setWheelSegments("/System/");
    log.events.clear();
    push(dial, 0);
    QCOMPARE(log.events, QStringList({"back", "mode 0"}));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));

    // /System/Only/ holds "Back" and the one entry: passed through upwards.
    dial->setWheelSegments("/System/Only/Deep/");
    log.events.clear();
    push(dial, 0);
    QCOMPARE(log.events, QStringList({"back", "back", "action /System/Only/Back/"}));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/Only/"));

    // A disabled entry reports nothing.
    dial->setWheelSegments("/System/Setup/");
    dial->setSegmentEnabled("/System/Setup/", "Language", false);
    log.events.clear();
    push(dial, 1);
    QVERIFY(log.events.isEmpty());
}

void TestJogDialMenus::entryLookup()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    QImage toggle = icon(92, 23);
    dial->addActionSegment("/T/", "Twin", toggle, 2, 12);
    dial->addActionSegment("/T/", "Twin", toggle, 5, 12);
    SegmentArray *menu = dial->findMenu("/T/");
    dial->setSegmentState("/T/", "Twin", 0);
    QCOMPARE(menu->segment(2)->state(), 0);
    QCOMPARE(menu->segment(5)->state(), 1);
    dial->setSegmentVisible("/T/", "Twin", false);
    QVERIFY(!menu->segment(2)->isVisible());
    QVERIFY(menu->segment(5)->isVisible());
    // Unknown menus and texts: nothing happens.
    dial->setSegmentState("/None/", "Twin", 0);
    dial->setSegmentEnabled("/T/", "None", false);
    QVERIFY(menu->segment(5)->isEnabled());
}

void TestJogDialMenus::passwordProtectedMenus()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    dial->addSegment("/", "System", icon(), "/System/", false, false, 0, true, 12);
    dial->addSegment("/System/", "Service", icon(), "/System/Service/", false, true, 1, true, 12);
    dial->addActionSegment("/System/Service/", "Calibrate", icon(), 1, 12);
    dial->addSegment("/System/Service/", "Deep", icon(), "/System/Service/Deep/", false, false, 2,
                     true, 12);
    dial->addActionSegment("/System/Service/Deep/", "Go", icon(), 1, 12);
    SignalLog log(dial);

    // The push only reports the path; the wheel stays.
    dial->setWheelSegments("/System/");
    push(dial, 1);
    QCOMPARE(log.events, QStringList {"unlock /System/Service/"});
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/"));

    // By path, neither the menu nor anything below it shows while locked.
    QVERIFY(dial->isMenuLocked("/System/Service/Deep/"));
    dial->setWheelSegments("/System/Service/Deep/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/"));
    dial->setWheelSegments("/");
    dial->setWheelSegments("/System/Service/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/"));

    dial->setMenuUnlocked("/System/Service/", true);
    dial->setWheelSegments("/System/Service/Deep/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/Service/Deep/"));

    // Locked again while shown: the wheel moves to the nearest open menu.
    dial->setMenuUnlocked("/System/Service", false);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/"));
    QVERIFY(dial->isMenuLocked("/System/Service/"));
    QVERIFY(!dial->isMenuLocked("/System/"));
}

void TestJogDialMenus::systemMenuOfTheModel()
{
    Model model;
    QWidget window;
    JogDial *dial = newDial(&window);
    QVERIFY(LogCapture::instance().sync());
    QVERIFY(LogCapture::instance()
                    .matching("DBG|JogDial|loadSystemFunctions|Initializing system "
                              "menu...")
                    .size() == 1);
    SegmentArray *root = dial->findMenu("/");
    QCOMPARE(dial->wheel()->segmentArray(), root);
    QCOMPARE(textAt(root, 0), QStringLiteral("System"));
    QCOMPARE(root->count(), 1);
    SegmentArray *system = dial->findMenu("/System/");
    QStringList texts;
    for (int i = 0; i < 8; ++i)
        texts << textAt(system, i);
    QCOMPARE(texts, QStringList({"Back", "Data", "Information", "Setup", "ResetDefaultValues",
                                 "Update", "Password", ""}));
    QCOMPARE(subMenuAt(system, 3), QStringLiteral("/System/Setup/"));
    QVERIFY(subMenuAt(system, 5).isNull());
    QCOMPARE(textAt(dial->findMenu("/System/Setup/"), 1), QStringLiteral("Language"));
    // Below the hidden QRX folder entries are placed by priority.
    SegmentArray *qrx = dial->findMenu("/System/Password/QRX/");
    QCOMPARE(textAt(qrx, 1), QStringLiteral("DeleteLogfiles"));
    QCOMPARE(textAt(qrx, 2), QStringLiteral("EditConfiguration"));
    QCOMPARE(textAt(qrx, 3), QStringLiteral("SetSerialNumber"));

    // A password entry reports its sub-menu; the wheel stays.
    SignalLog log(dial);
    dial->setWheelSegments("/System/Password/");
    push(dial, 1);
    QCOMPARE(log.events, QStringList {"unlock /System/Password/Service/"});
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/Password/"));
    dial->setMenuUnlocked("/System/Password/Service/", true);
    dial->setWheelSegments("/System/Password/Service/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/System/Password/Service/"));

    // Toggling a system entry by its id.
    SegmentArray *setup = dial->findMenu("/System/Setup/");
    QImage toggle = icon(92, 23);
    setup->segment(1)->setImage(toggle);
    dial->setSysFuncState(SystemFunctions::Language, 0);
    QCOMPARE(setup->segment(1)->state(), 0);
}

void TestJogDialMenus::operatingModeMenus()
{
    Model model;
    auto modes = visibleModes();
    QWidget window;
    JogDial *dial = newDial(&window);
    const QStringList systemMenus = registeredPaths(dial);

    dial->setOperatingModes(modes.get(), true);
    SegmentArray *root = dial->findMenu("/");
    QCOMPARE(textAt(root, 0), QStringLiteral("System"));
    QCOMPARE(textAt(root, 2), QStringLiteral("Test"));
    // Pinpointing holds only Surging: offered under the leaf's name.
    QCOMPARE(textAt(root, 5), QStringLiteral("Surging"));
    QCOMPARE(visibleTexts(root), QStringList({"System", "Test", "Surging"}));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));
    // The group menus and the leaf pages.
    SegmentArray *vlf = dial->findMenu("/Test/VlfTest/");
    QCOMPARE(textAt(vlf, 2), QStringLiteral("VlfRect"));
    QCOMPARE(subMenuAt(vlf, 2), QStringLiteral("/Test/VlfTest/VlfRect/Pre/"));
    QCOMPARE(textAt(vlf, 1), QStringLiteral("VlfWavor"));
    SegmentArray *pre = dial->findMenu("/Test/VlfTest/VlfRect/Pre/");
    QVERIFY(pre);
    QCOMPARE(subMenuAt(pre, 0), QStringLiteral("/Test/VlfTest/"));
    QCOMPARE(textAt(pre, 0), QStringLiteral("Back"));
    SegmentArray *run = dial->findMenu("/Test/VlfTest/VlfRect/Run/");
    QVERIFY(run);
    QVERIFY(textAt(run, 0) != QStringLiteral("Back"));
    QVERIFY(dial->findMenu("/Test/VlfTest/VlfRect/Post/"));
    // A leaf under several groups gets its pages once, under the first.
    QCOMPARE(registeredPaths(dial).filter("VlfRect/Pre/").size(), 1);
    // Under the later groups the leaf's entry carries the first mode path.
    const QStringList testModes =
            registeredPaths(dial).filter(QRegularExpression("VlfTestModes/$"));
    QCOMPARE(testModes.size(), 1);
    SegmentArray *hiddenGroup = dial->findMenu(testModes.first());
    bool found = false;
    for (int i = 0; i < 8; ++i) {
        if (textAt(hiddenGroup, i) == QStringLiteral("VlfRect")) {
            QCOMPARE(subMenuAt(hiddenGroup, i), QStringLiteral("/Test/VlfTest/VlfRect/"));
            found = true;
        }
    }
    QVERIFY(found);

    // A push on a mode entry asks for that mode.
    SignalLog log(dial);
    dial->setWheelSegments(vlf);
    push(dial, 2);
    QCOMPARE(log.events, QStringList {QStringLiteral("mode %1").arg(OperatingModes::OM_VlfRect)});

    // By path, a leaf mode's own menu is never shown.
    dial->setWheelSegments("/");
    dial->setWheelSegments("/Test/VlfTest/VlfRect/");
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));

    // Mode names translate in "TestModes", the other entries in "Menu".
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    emit dial->languageChanged();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(vlf->segment(2)->displayText(), QStringLiteral("[TestModes]VlfRect"));
    QCOMPARE(vlf->segment(0)->displayText(), QStringLiteral("[Menu]Back"));
    QCOMPARE(root->segment(0)->displayText(), QStringLiteral("[Menu]System"));

    // Again: one entry per group, not two.
    dial->setOperatingModes(modes.get(), true);
    QCOMPARE(visibleTexts(dial->findMenu("/")), QStringList({"System", "Test", "Surging"}));
    QCOMPARE(registeredPaths(dial).filter("VlfRect/Pre/").size(), 1);

    // Null: every mode entry and menu is gone, the system menu stays.
    dial->setOperatingModes(nullptr, false);
    QCOMPARE(dial->findMenu("/")->count(), 1);
    QCOMPARE(textAt(dial->findMenu("/"), 0), QStringLiteral("System"));
    QCOMPARE(registeredPaths(dial), systemMenus);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(LogCapture::instance().count("Initializing operating modes..."), 3);
}

void TestJogDialMenus::operatingModeChanges()
{
    Model model;
    auto modes = visibleModes();
    QWidget window;
    JogDial *dial = newDial(&window);
    dial->operatingModeChanged(OperatingModes::OM_VlfRect); // no model yet
    QVERIFY(LogCapture::instance().sync());
    QVERIFY(LogCapture::instance().contains("NULL == m_pOperatingModes", 8));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));

    // The Pre page's folder of test parameters, with an entry in it.
    for (int function : {OpModeFunctions::TestParameters, OpModeFunctions::Ramp})
        modes->setFunctionEnabled(OperatingModes::OM_VlfRect, OperatingModes::Pre, function, true);
    dial->setOperatingModes(modes.get(), true);
    dial->operatingModeChanged(OperatingModes::OM_VlfRect);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/VlfRect/Pre/"));
    QCOMPARE(dial->activeSegment(), 1);

    // Back to the group: the leaf just left is highlighted.
    dial->operatingModeChanged(OperatingModes::OM_VlfTest);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/"));
    QCOMPARE(dial->activeSegment(), 2);
    dial->setActiveSegment(5);
    dial->operatingModeChanged(OperatingModes::OM_VlfTest); // the current mode: nothing
    QCOMPARE(dial->activeSegment(), 5);

    // "Back" in the Post page asks for the leaf mode; the wheel stays.
    SignalLog log(dial);
    dial->setWheelSegments("/Test/VlfTest/VlfRect/Post/");
    push(dial, 0);
    QCOMPARE(log.events,
             QStringList({"back", QStringLiteral("mode %1").arg(OperatingModes::OM_VlfRect)}));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/VlfRect/Post/"));

    // "Back" in the Pre page leads to the group and asks for it.
    dial->setWheelSegments("/Test/VlfTest/VlfRect/Pre/");
    log.events.clear();
    push(dial, 0);
    QCOMPARE(log.events,
             QStringList({"back", QStringLiteral("mode %1").arg(OperatingModes::OM_VlfTest)}));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/"));

    // "Back" in a folder of the Pre page leads to the page, on the folder
    // left (not on the page's start, one push from HV), and asks for no mode.
    const QString pre = QStringLiteral("/Test/VlfTest/VlfRect/Pre/");
    const QString folder = OpModeFunctions::getFunctionName(OpModeFunctions::TestParameters);
    QVERIFY(dial->findMenu(pre + folder + QLatin1Char('/')));
    dial->setWheelSegments(pre + folder + QLatin1Char('/'));
    log.events.clear();
    push(dial, 0);
    QCOMPARE(log.events, QStringList({"back", "action " + pre + folder + "/Back/"}));
    QCOMPARE(dial->currentMenuPath(), pre);
    QCOMPARE(dial->activeSegment(), slotOf(dial->findMenu(pre), folder));
    QVERIFY(dial->activeSegment() != dial->findMenu(pre)->defaultSegment());

    // No mode: the main wheel, on the group the mode lay in.
    dial->operatingModeChanged(OperatingModes::OM_NoMode);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));
    const int test = slotOf(dial->findMenu("/"), QStringLiteral("Test"));
    QVERIFY(test >= 0 && test != dial->findMenu("/")->defaultSegment());
    QCOMPARE(dial->activeSegment(), test);
}

// The data model takes a push's mode change in its own thread and answers
// (operatingModeChanged) after whatever the knob did meanwhile: the menu a
// push opens highlights its entry at once, and an answer leaves the wheel
// where the operator has turned it since.
void TestJogDialMenus::lateAnswersLeaveTheWheel()
{
    Model model;
    auto modes = visibleModes();
    QWidget window;
    JogDial *dial = newDial(&window);
    dial->setOperatingModes(modes.get(), true);
    // The data model's side: the table takes each change at once; the test
    // hands the answers to the dial when it chooses.
    connect(dial, &JogDial::changeOperatingMode, modes.get(), &OperatingModes::changeOperatingMode);
    const auto pushEntry = [dial](const QString &text) {
        const int slot = slotOf(dial->findMenu(dial->currentMenuPath()), text);
        QVERIFY2(slot >= 0, qPrintable(text + " on " + dial->currentMenuPath()));
        push(dial, slot);
    };

    // Into a group: its menu opens on slot 1, the knob turns on, the answer
    // comes and the wheel stays where the knob left it.
    pushEntry(QStringLiteral("Test"));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/"));
    QCOMPARE(dial->activeSegment(), 1);
    const int vlfTest = slotOf(dial->findMenu("/Test/"), QStringLiteral("VlfTest"));
    QVERIFY(vlfTest > 1);
    dial->setActiveSegment(vlfTest);
    dial->operatingModeChanged(OperatingModes::OM_Test);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/"));
    QCOMPARE(dial->activeSegment(), vlfTest);

    // Two pushes ahead of their answers: the group's answer, overtaken by the
    // mode's, does not send the wheel back to the group's menu.
    pushEntry(QStringLiteral("VlfTest"));
    pushEntry(QStringLiteral("VlfRect"));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/VlfRect/Pre/"));
    QCOMPARE(dial->activeSegment(), 1);
    dial->operatingModeChanged(OperatingModes::OM_VlfTest);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/VlfRect/Pre/"));
    dial->setActiveSegment(3);
    dial->operatingModeChanged(OperatingModes::OM_VlfRect);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/VlfRect/Pre/"));
    QCOMPARE(dial->activeSegment(), 3);

    // "Back" highlights the mode just left at once; its answer moves nothing.
    pushEntry(QStringLiteral("Back"));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/"));
    const int vlfRect = slotOf(dial->findMenu("/Test/VlfTest/"), QStringLiteral("VlfRect"));
    QCOMPARE(dial->activeSegment(), vlfRect);
    dial->operatingModeChanged(OperatingModes::OM_VlfTest);
    QCOMPARE(dial->activeSegment(), vlfRect);

    // A change the dial did not ask for (a remote client's) shows its menu.
    modes->changeOperatingMode(OperatingModes::OM_DC);
    dial->operatingModeChanged(OperatingModes::OM_DC);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/DC/Pre/"));
    QCOMPARE(dial->activeSegment(), 1);

    // "Back" from a group to the main wheel highlights the group at once,
    // not the wheel's first entry; the answer moves nothing.
    pushEntry(QStringLiteral("Back"));
    dial->operatingModeChanged(OperatingModes::OM_Test);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/"));
    pushEntry(QStringLiteral("Back"));
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));
    const int test = slotOf(dial->findMenu("/"), QStringLiteral("Test"));
    QVERIFY(test != dial->findMenu("/")->defaultSegment());
    QCOMPARE(dial->activeSegment(), test);
    dial->operatingModeChanged(OperatingModes::OM_NoMode);
    QCOMPARE(dial->activeSegment(), test);
}

void TestJogDialMenus::functionVisibility()
{
    Model model;
    auto modes = visibleModes();
    QWidget window;
    JogDial *dial = newDial(&window);
    dial->setOperatingModes(modes.get(), true);
    SegmentArray *pre = dial->findMenu("/Test/VlfTest/VlfRect/Pre/");
    const QString voltage = OpModeFunctions::getFunctionName(OpModeFunctions::Voltage);
    SegmentIndex slot = -1;
    for (int i = 0; i < 8; ++i) {
        if (textAt(pre, i) == voltage)
            slot = i;
    }
    QVERIFY(slot >= 0);
    dial->setVisibility(OperatingModes::OM_NoMode, OpModeFunctions::Voltage, false);
    QVERIFY(pre->segment(slot)->isVisible()); // no current mode yet
    dial->operatingModeChanged(OperatingModes::OM_VlfRect);
    dial->setVisibility(OperatingModes::OM_NoMode, OpModeFunctions::Voltage, false);
    QVERIFY(!pre->segment(slot)->isVisible());
    dial->setVisibility(OperatingModes::OM_VlfRect, OpModeFunctions::Voltage, true);
    QVERIFY(pre->segment(slot)->isVisible());
}

void TestJogDialMenus::noModelAtAll()
{
    QWidget window;
    JogDial *dial = newDial(&window);
    QVERIFY(LogCapture::instance().sync());
    QVERIFY(LogCapture::instance().contains("No data model: the system menu stays empty", 3));
    QCOMPARE(dial->findMenu("/")->count(), 0);
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/"));
    dial->setSysFuncState(SystemFunctions::Language, 0); // nothing to switch
    dial->setOperatingModes(nullptr, true);
    QCOMPARE(registeredPaths(dial), QStringList {"/"});
}

CORVANE_GUI_TEST_MAIN(TestJogDialMenus)
#include "tst_jogdialmenus.moc"
