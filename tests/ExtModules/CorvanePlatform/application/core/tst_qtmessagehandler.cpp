/*
 * Follows Qt messages from qtMessageHandler through the registered LoggingCtrl into a capturing
 * sink, and checks the level, name and text that arrive. On the way line feeds are joined and
 * colour codes removed, which the tests also check directly through cleanQtMessage and the colour
 * constants. Tests that log build a Harness, send messages, flush the controller and only then
 * read the store. The last test covers a stopped controller and no controller at all.
 */
#include "ConsoleColours.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LoggingTestDoubles.h"
#include "QtMessageHandler.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <memory>

namespace {

// A registered controller whose ordinary records are captured.
class Harness
{
public:
    Harness()
        : ctrl(new LoggingCtrl)
        , store(std::make_shared<CaptureStore>())
    {
        // The sink and the harness share the store, so the test can read the records without
        // keeping a pointer to the sink.
        ctrl->addInterface(new CaptureSink(store));
        setLoggingCtrl(ctrl.get());
    }
    ~Harness()
    {
        // The global pointer is cleared before the controller is destroyed; in the other order it
        // would point at a dead object for a moment, and a Qt message could still be sent there.
        setLoggingCtrl(nullptr);
        ctrl.reset();
    }

    // Declared first, so it is constructed before the controller and destroyed after it.
    TestDeviceRoot root;
    std::unique_ptr<LoggingCtrl> ctrl;
    std::shared_ptr<CaptureStore> store;
};

const QString kEsc = QString(QChar(27));

} // namespace

// QtTest stores column values as QVariant, so the enum has to be known to the meta-type system
// before addColumn and QFETCH can use it. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(QtMsgType)

class TestQtMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void routesQtMessages_data();
    void routesQtMessages();
    void installedHandlerCatchesQtMessages();
    void everyColourConstantIsRemoved();
    void colourTableShowsEverySample();
    void messagesWithoutLoggingAreDropped();
};

void TestQtMessageHandler::routesQtMessages_data()
{
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("level"); // -1: dropped
    QTest::addColumn<QString>("levelName");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QByteArray>("category"); // empty: through the handler without a context

    QTest::newRow("warning") << QtWarningMsg << "Open /dev/rtc failed" << 3 << "WARN"
                             << "Open /dev/rtc failed" << QByteArray();
    // Every line feed turns into "; ", the last one too, which is why the expected text ends in a
    // blank.
    QTest::newRow("debug line feeds joined") << QtDebugMsg << "first\nsecond\n"
                                             << 8 << "DBG"
                                             << "first; second; " << QByteArray();
    QTest::newRow("critical colours removed")
            << QtCriticalMsg << ConsoleColours::boldRed + "broken" + ConsoleColours::reset << 2
            << "ERR"
            << "broken" << QByteArray();
    QTest::newRow("fatal") << QtFatalMsg << "out of memory" << 1 << "FATAL"
                           << "out of memory" << QByteArray();
    // This row and the next two mark the limits of what counts as a colour code: three groups of
    // two digits are removed, while a one-digit group or a fourth group leaves the whole sequence
    // in the text.
    QTest::newRow("three groups removed") << QtWarningMsg << kEsc + "[40;01;37mx" << 3 << "WARN"
                                          << "x" << QByteArray();
    QTest::newRow("one-digit code kept")
            << QtWarningMsg << kEsc + "[1;31mx" << 3 << "WARN" << kEsc + "[1;31mx" << QByteArray();
    QTest::newRow("four groups partly kept") << QtWarningMsg << kEsc + "[01;02;03;04mx" << 3
                                             << "WARN" << kEsc + "[01;02;03;04mx" << QByteArray();
    QTest::newRow("info dropped") << QtInfoMsg << "informative" << -1 << QString() << QString()
                                  << QByteArray();
    // The window system's chatter stays out of the operator's message log.
    const QString badWindow =
            QStringLiteral("QXcbConnection: XCB error: 3 (BadWindow), sequence: 912");
    // The category lowers a warning from level 3 to the debug level 8. The two rows after it show
    // that a critical message of the same category, and a warning of another one, keep their
    // levels.
    QTest::newRow("window system warning in the trace only")
            << QtWarningMsg << badWindow << 8 << "DBG" << badWindow << QByteArray("qt.qpa.xcb");
    QTest::newRow("window system critical kept") << QtCriticalMsg << "no display" << 2 << "ERR"
                                                 << "no display" << QByteArray("qt.qpa.xcb");
    QTest::newRow("other category warning kept") << QtWarningMsg << "layout loop" << 3 << "WARN"
                                                 << "layout loop" << QByteArray("qt.widgets");
}

void TestQtMessageHandler::routesQtMessages()
{
    QFETCH(QtMsgType, type);
    QFETCH(QString, message);
    QFETCH(int, level);
    QFETCH(QString, levelName);
    QFETCH(QString, logged);
    QFETCH(QByteArray, category);

    Harness h;
    if (category.isEmpty()) {
        qtMessageHandler(type, message.toLocal8Bit().constData());
    } else {
        // The context keeps only the pointer to the category, so the byte array must outlive the
        // call; the fetched variable does.
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qtMessageHandler(type, context, message);
    }
    // Flushed before the snapshot, as a record still on its way would otherwise be missed, and the
    // rows expecting no record would prove nothing.
    QVERIFY(h.ctrl->flush());

    const QList<LoggingData> records = h.store->snapshot();
    if (level < 0) {
        QVERIFY(records.isEmpty());
        return;
    }
    // A wrong count ends the test here, so at(0) is not reached on an empty list.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).level, level);
    QCOMPARE(records.at(0).levelName, levelName);
    QCOMPARE(records.at(0).message, logged);
    // Qt messages have no value, class or function to report, so these fields must hold their
    // neutral contents.
    QCOMPARE(records.at(0).value, -1);
    QVERIFY(records.at(0).className.isEmpty());
    QVERIFY(records.at(0).functionName.isEmpty());
}

void TestQtMessageHandler::installedHandlerCatchesQtMessages()
{
    Harness h;
    installQtMessageHandler();
    qWarning("clock %s\nreset", "lost");
    qDebug() << "debug line";
    // The handler is taken out before the records are counted, so later Qt output cannot add to
    // the two expected ones.
    qInstallMessageHandler(nullptr);
    QVERIFY(h.ctrl->flush());

    const QList<LoggingData> records = h.store->snapshot();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).level, 3);
    QCOMPARE(records.at(0).message, QStringLiteral("clock lost; reset"));
    QCOMPARE(records.at(1).level, 8);
    QCOMPARE(records.at(1).message, QStringLiteral("debug line"));
}

void TestQtMessageHandler::everyColourConstantIsRemoved()
{
    namespace C = ConsoleColours;
    const QString all[] = {C::reset,      C::black,     C::red,         C::green,    C::yellow,
                           C::blue,       C::magenta,   C::cyan,        C::gray,     C::boldBlack,
                           C::boldRed,    C::boldGreen, C::boldYellow,  C::boldBlue, C::boldMagenta,
                           C::boldCyan,   C::boldGray,  C::backBlack,   C::backRed,  C::backGreen,
                           C::backYellow, C::backBlue,  C::backMagenta, C::backCyan, C::backGray};
    // Collects the codes so that two constants sharing one sequence show up as a count below 25.
    QSet<QString> distinct;
    for (const QString &colour : all) {
        QVERIFY(colour.startsWith(kEsc + QLatin1Char('[')));
        QVERIFY(colour.endsWith(QLatin1Char('m')));
        distinct.insert(colour);
        QCOMPARE(cleanQtMessage(colour + QStringLiteral("text") + C::reset),
                 QStringLiteral("text"));
    }
    QCOMPARE(distinct.size(), 25);
    QCOMPARE(C::boldRed, kEsc + QStringLiteral("[01;31m"));
    QCOMPARE(C::backGray, kEsc + QStringLiteral("[47;01;30m"));
}

void TestQtMessageHandler::colourTableShowsEverySample()
{
    const QString table = ConsoleColours::colourTableText();
    QVERIFY(table.startsWith(QStringLiteral("\nTable of Colors\n")));
    QVERIFY(table.endsWith(QLatin1Char('\n')));
    // The heading is 15 characters and two line feeds, so the samples start at offset 17. Skipping
    // empty parts drops the piece after the final line feed.
    const QStringList lines = table.mid(17).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines)
        QCOMPARE(line.count(QChar(27)), 8);
    // A sample is a cell of 13 characters: one blank, then the name padded to 12. With the colour
    // codes removed, the comparisons below show these cells side by side.
    QVERIFY(lines.at(0).startsWith(ConsoleColours::black + QStringLiteral(" black       ")));
    QCOMPARE(cleanQtMessage(lines.at(0)),
             QStringLiteral(" black        blue         cyan         green        magenta      red "
                            "         gray  "
                            "       yellow      "));
    QCOMPARE(cleanQtMessage(lines.at(2)),
             QStringLiteral(" backBlack    backBlue     backCyan     backGreen    backMagenta  "
                            "backRed      backG"
                            "ray     backYellow  "));
}

void TestQtMessageHandler::messagesWithoutLoggingAreDropped()
{
    Harness h;
    // The controller stays registered, so the message still reaches it and has to be dropped
    // there. The null pointer set further down covers the other case.
    h.ctrl->stop();
    // A sink added after the stop would see anything that still got through.
    auto late = std::make_shared<CaptureStore>();
    h.ctrl->addInterface(new CaptureSink(late));
    qtMessageHandler(QtWarningMsg, "after the shutdown");
    QVERIFY(h.ctrl->flush());
    QVERIFY(late->snapshot().isEmpty());

    setLoggingCtrl(nullptr);
    qtMessageHandler(QtCriticalMsg, "without a controller"); // must not crash
}

QTEST_GUILESS_MAIN(TestQtMessageHandler)
#include "tst_qtmessagehandler.moc"
