/*
 * Checks a translatable text made of context, key, arguments and comment. A small in-memory
 * catalogue is installed in the application to tell the screen text, which follows it, from the
 * log text, which does not. Further tests cover marker filling, editing of the arguments, and
 * delivery by queued signals from a worker thread. No LoggingCtrl exists here, so log texts come
 * out as the filled key.
 */
#include "GlobalInstances.h"
#include "TransObject.h"

#include <QCoreApplication>
#include <QThread>
#include <QTranslator>
#include <QtTest>

namespace {

// A user-interface catalogue with three entries that differ only in context
// or comment, so a lookup with the wrong one shows.
class GuiTranslator : public QTranslator
{
public:
    // A QTranslator that has loaded no file reports itself empty, and installTranslator() would
    // then return false.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int) const override
    {
        const QString ctx = QString::fromUtf8(context);
        const QString key = QString::fromUtf8(sourceText);
        // The comment may arrive as a null pointer, which is treated like an empty one.
        const QString comment = QString::fromUtf8(disambiguation ? disambiguation : "");
        if (ctx == QLatin1String("ErrorMessages") && key == QLatin1String("FileMissing") &&
            comment.isEmpty())
            return QStringLiteral("Datei %1 fehlt in %2");
        if (ctx == QLatin1String("ErrorMessages") && key == QLatin1String("FileMissing") &&
            comment == QLatin1String("short"))
            return QStringLiteral("%1 fehlt");
        // Non-ASCII context and key match only if both reach the translator as UTF-8.
        if (ctx == QStringLiteral("Gr\u00f6\u00dfen") &&
            key == QStringLiteral("Spannung \u00fcber %1"))
            return QStringLiteral("Voltage above %1");
        // A null string means "not found here"; QCoreApplication::translate() then falls back to
        // the key.
        return QString();
    }
};

// Emits from the worker thread; both signals pass their argument by value, so a queued call holds
// its own copy.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void texts(QList<TransObject> list);
    void text(TransObject object);
};

} // namespace

class TestTransObject : public QObject
{
    Q_OBJECT

private slots:
    void fillArguments_data();
    void fillArguments();
    void translatedForScreen();
    void logTextIgnoresScreenLanguage();
    void isEmptyLooksAtKeyOnly();
    void settersAndArguments();
    void removeArgument();
    void crossesThreadsByValue();
};

void TestTransObject::fillArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("reordered") << "%2 of %1" << QStringList {"A", "B"} << "B of A";
    QTest::newRow("repeated marker") << "%1 and %1" << QStringList {"X"} << "X and X";
    QTest::newRow("no arguments") << "%1 and %2" << QStringList() << "%1 and %2";
    QTest::newRow("marker without argument") << "%1 %3" << QStringList {"a"} << "a %3";
    // Arguments are filled in one after the other: "%1" becomes "%2", which the second argument
    // then turns into "Y".
    QTest::newRow("argument brings marker") << "%1" << QStringList {"%2", "Y"} << "Y";
    // Marker numbers are not matched as a whole: filling %1 first turns "%10|%1" into "a0|a", so
    // the tenth argument "j" finds no marker left.
    QTest::newRow("%1 before %10")
            << "%10|%1" << QStringList {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "a0|a";
    // A null argument still consumes its marker and leaves nothing between the brackets.
    QTest::newRow("empty argument") << "[%1]" << QStringList {QString()} << "[]";
    QTest::newRow("percent literal") << "100% %1" << QStringList {"done"} << "100% done";
}

void TestTransObject::fillArguments()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // The static function is checked first, then the same text as a key in a TransObject, where
    // both lookups miss and the result has to be identical.
    QCOMPARE(TransObject::fillArguments(text, arguments), expected);
    // Without any catalogue the key itself is filled, on screen and in the log.
    const TransObject object(QStringLiteral("Dialog"), text, arguments, QString());
    QVERIFY(!hasLoggingCtrl());
    QCOMPARE(object.toLogString(), expected);
    QCOMPARE(object.toString(), expected);
}

void TestTransObject::translatedForScreen()
{
    GuiTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));

    const TransObject plain(QStringLiteral("ErrorMessages"), QStringLiteral("FileMissing"),
                            {QStringLiteral("a.vlf"), QStringLiteral("/USB")}, QString());
    const TransObject withComment(QStringLiteral("ErrorMessages"), QStringLiteral("FileMissing"),
                                  {QStringLiteral("a.vlf")}, QStringLiteral("short"));
    const TransObject otherContext(QStringLiteral("InfoMessages"), QStringLiteral("FileMissing"),
                                   {QStringLiteral("a.vlf")}, QString());
    const TransObject nonAscii(QStringLiteral("Gr\u00f6\u00dfen"),
                               QStringLiteral("Spannung \u00fcber %1"), {QStringLiteral("10 kV")},
                               QString());
    // All four texts are taken while the catalogue is installed and compared after its removal,
    // because a failing QCOMPARE leaves the function at once and would skip the removal.
    const QString a = plain.toString();
    const QString b = withComment.toString();
    const QString c = otherContext.toString();
    const QString d = nonAscii.toString();
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(a, QStringLiteral("Datei a.vlf fehlt in /USB"));
    QCOMPARE(b, QStringLiteral("a.vlf fehlt"));
    // The key exists only under "ErrorMessages", so the lookup misses; the bare key has no marker
    // and the argument does not show.
    QCOMPARE(c, QStringLiteral("FileMissing"));
    QCOMPARE(d, QStringLiteral("Voltage above 10 kV"));
}

void TestTransObject::logTextIgnoresScreenLanguage()
{
    GuiTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    const TransObject object(QStringLiteral("ErrorMessages"), QStringLiteral("FileMissing"),
                             {QStringLiteral("a.vlf")}, QString());
    const QString log = object.toLogString();
    QCoreApplication::removeTranslator(&translator);
    // The installed catalogue would have given "Datei a.vlf fehlt in %2"; the log keeps the key
    // instead.
    QCOMPARE(log, QStringLiteral("FileMissing"));
}

void TestTransObject::isEmptyLooksAtKeyOnly()
{
    QVERIFY(TransObject().isEmpty());
    // Context, argument and comment are all set, yet the object counts as empty until it has a
    // key.
    TransObject object(QStringLiteral("ErrorMessages"), QString(), {QStringLiteral("x")},
                       QStringLiteral("comment"));
    QVERIFY(object.isEmpty());
    QVERIFY(object.setSourceText(QStringLiteral("Key")));
    QVERIFY(!object.isEmpty());
    QVERIFY(!TransObject(QString(), QStringLiteral("Key")).isEmpty());
}

void TestTransObject::settersAndArguments()
{
    TransObject object;
    QVERIFY(object.setContext(QStringLiteral("UpdateManager")));
    QVERIFY(object.setSourceText(QStringLiteral("StandbyWhileRebooting")));
    QVERIFY(object.setComment(QStringLiteral("c")));
    QVERIFY(object.addArgument(QStringLiteral("x")));
    // An empty argument is accepted and keeps its place, since later markers count by position.
    QVERIFY(object.addArgument(QString()));
    QCOMPARE(object.context(), QStringLiteral("UpdateManager"));
    QCOMPARE(object.sourceText(), QStringLiteral("StandbyWhileRebooting"));
    QCOMPARE(object.comment(), QStringLiteral("c"));
    QCOMPARE(object.arguments(), (QStringList {QStringLiteral("x"), QString()}));

    // Copies are independent values.
    TransObject copy = object;
    // Removing from the copy must leave the original with both of its arguments.
    QVERIFY(copy.removeArgument(0));
    QCOMPARE(object.arguments().size(), 2);
    QCOMPARE(copy.arguments().size(), 1);
}

void TestTransObject::removeArgument()
{
    TransObject object(
            QStringLiteral("c"), QStringLiteral("k"),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("A")},
            QString());
    // Valid indexes are 0 to 3 here; one past the end, a negative index and an unknown text each
    // return false and change nothing.
    QVERIFY(!object.removeArgument(4));
    QVERIFY(!object.removeArgument(-1));
    QVERIFY(!object.removeArgument(QStringLiteral("z"), false));
    QCOMPARE(object.arguments().size(), 4);

    // With true only the first match goes: a, b, a, A becomes b, a, A.
    QVERIFY(object.removeArgument(QStringLiteral("a"), true));
    QCOMPARE(object.arguments(),
             (QStringList {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("A")}));
    object.addArgument(QStringLiteral("a"));
    // With false every match goes: b, a, A, a becomes b, A. The capital A stays because the
    // comparison is case-sensitive.
    QVERIFY(object.removeArgument(QStringLiteral("a"), false));
    QCOMPARE(object.arguments(), (QStringList {QStringLiteral("b"), QStringLiteral("A")}));

    QVERIFY(object.removeArgument(1));
    QCOMPARE(object.arguments(), QStringList {QStringLiteral("b")});
}

void TestTransObject::crossesThreadsByValue()
{
    // A queued connection looks its argument types up by name to copy them, so both names have to
    // be registered before the worker emits.
    QVERIFY(QMetaType::type("TransObject") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<TransObject>") != QMetaType::UnknownType);

    Emitter emitter;
    QList<TransObject> receivedList;
    TransObject receivedOne;
    QThread *receiverThread = nullptr;
    // Lives in the test's thread while the signals come from the worker, so the automatic
    // connections become queued ones.
    QObject receiver;
    connect(&emitter, &Emitter::texts, &receiver, [&](QList<TransObject> list) {
        receivedList = list;
        receiverThread = QThread::currentThread();
    });
    connect(&emitter, &Emitter::text, &receiver, [&](TransObject object) { receivedOne = object; });

    // The lambda uses emitter by reference, so the worker has to end before this function does.
    QThread *worker = QThread::create([&emitter] {
        TransObject first(QStringLiteral("ErrorMessages"), QStringLiteral("E%1"),
                          {QStringLiteral("1")}, QString());
        const TransObject second(QStringLiteral("InfoMessages"), QStringLiteral("I"), QStringList(),
                                 QStringLiteral("note"));
        emit emitter.texts({first, second});
        emit emitter.text(first);
        // Changing the sender's copy afterwards must not reach the receiver.
        first.addArgument(QStringLiteral("late"));
    });
    worker->start();
    // Deleting a QThread that still runs aborts the program, hence the wait first. The calls stay
    // queued meanwhile, as this thread runs no event loop here.
    QVERIFY(worker->wait(10000));
    delete worker;

    // QTRY_COMPARE processes events while it waits, and that is what delivers the queued calls.
    QTRY_COMPARE(receivedList.size(), 2);
    QCOMPARE(receiverThread, QThread::currentThread());
    QCOMPARE(receivedList.at(0).toLogString(), QStringLiteral("E1"));
    QCOMPARE(receivedList.at(1).comment(), QStringLiteral("note"));
    // The argument "late" was added after the emit and must be absent from the delivered copy.
    QTRY_COMPARE(receivedOne.arguments(), QStringList {QStringLiteral("1")});
}

QTEST_GUILESS_MAIN(TestTransObject)
#include "tst_transobject.moc"
