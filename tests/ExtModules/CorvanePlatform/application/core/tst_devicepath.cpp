/*
 * Checks how absolute board paths such as /appdata/config are mapped below a device root, how they
 * are mapped back, and how the root is removed from message texts. Slots that need a root hold a
 * TestDeviceRoot on the stack and build their expected values from its root(). The slot for a
 * board without a root edits the DEVICE_ROOT environment variable itself and puts it back
 * afterwards.
 */
#include "DevicePath.h"
#include "TestDeviceRoot.h"

#include <QtTest>

class TestDevicePath : public QObject
{
    Q_OBJECT

private slots:
    void resolvesUnderRoot();
    void boardWithoutRoot();
    void relativePathsStay();
    void textsNameBoardPaths();
};

void TestDevicePath::resolvesUnderRoot()
{
    TestDeviceRoot root;
    QVERIFY(root.isValid());
    QVERIFY(DevicePath::hasRoot());
    const QString resolved = DevicePath::devicePath(QStringLiteral("/appdata/config"));
    QCOMPARE(resolved, root.root() + QStringLiteral("/appdata/config"));
    // Resolving twice must not nest the root.
    QCOMPARE(DevicePath::devicePath(resolved), resolved);
    QCOMPARE(DevicePath::boardPath(resolved), QStringLiteral("/appdata/config"));
    // The root itself leaves nothing once its prefix is cut, so it has to come back as "/" and not
    // as an empty string.
    QCOMPARE(DevicePath::boardPath(root.root()), QStringLiteral("/"));
}

void TestDevicePath::boardWithoutRoot()
{
    // The variable belongs to the whole process, so its value is kept here and written back for
    // the slots that follow.
    const QByteArray previous = qgetenv("DEVICE_ROOT");
    qunsetenv("DEVICE_ROOT");
    QVERIFY(!DevicePath::hasRoot());
    QCOMPARE(DevicePath::devicePath(QStringLiteral("/dev/watchdog")),
             QStringLiteral("/dev/watchdog"));
    // A root of "/" would map each path to itself, so it counts as having no root.
    qputenv("DEVICE_ROOT", "/");
    QVERIFY(!DevicePath::hasRoot());
    QCOMPARE(DevicePath::devicePath(QStringLiteral("/USB")), QStringLiteral("/USB"));
    if (!previous.isEmpty())
        qputenv("DEVICE_ROOT", previous);
    else
        qunsetenv("DEVICE_ROOT");
}

void TestDevicePath::relativePathsStay()
{
    TestDeviceRoot root;
    QCOMPARE(DevicePath::devicePath(QStringLiteral("./x")), QStringLiteral("./x"));
    // A sibling folder whose name merely starts like the root is not inside it.
    const QString sibling = root.root() + QStringLiteral("x/file");
    // For a root /tmp/r the sibling is /tmp/rx/file; a bare prefix comparison would wrongly cut it
    // to "x/file".
    QCOMPARE(DevicePath::boardPath(sibling), sibling);
}

void TestDevicePath::textsNameBoardPaths()
{
    TestDeviceRoot root;
    const QString r = root.root();
    QCOMPARE(DevicePath::boardText(QStringLiteral("No flag for package \"German\" (%1/USB/tqa45/"
                                                  "updates/tqa45-German.tar): damaged")
                                           .arg(r)),
             QStringLiteral("No flag for package \"German\" (/USB/tqa45/updates/tqa45-German.tar): "
                            "damaged"));
    // The root occurs twice, so replacing just the first match would fail here.
    QCOMPARE(DevicePath::boardText(QStringLiteral("Copy %1/a to %1/USB/b").arg(r)),
             QStringLiteral("Copy /a to /USB/b"));
    QCOMPARE(DevicePath::boardText(QStringLiteral("Root: %1").arg(r)), QStringLiteral("Root: /"));
    // A sibling folder whose name merely starts like the root stays.
    QCOMPARE(DevicePath::boardText(r + QStringLiteral("x/file")), r + QStringLiteral("x/file"));
    QCOMPARE(DevicePath::boardText(QStringLiteral("plain text")), QStringLiteral("plain text"));
}

QTEST_GUILESS_MAIN(TestDevicePath)
#include "tst_devicepath.moc"
