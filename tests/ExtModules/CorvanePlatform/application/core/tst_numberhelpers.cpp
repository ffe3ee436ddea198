/*
 * Checks the number helpers with tables of inputs and expected results, then the USB stick
 * detection with a prepared directory tree. The scaling and peak or RMS cases pin down rounding
 * and clamping at the ends of the int range. The engineering cases build on one another: a
 * mantissa is reduced to three digits, its exponent is moved to a multiple of three, and prefix,
 * factor and text follow from that. The USB cases create driver entries and a mount table below a
 * TestDeviceRoot before usbStickState looks at them.
 */
#include "NumberHelpers.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <limits>

class TestNumberHelpers : public QObject
{
    Q_OBJECT

private slots:
    void scaleTenths_data();
    void scaleTenths();
    void ratioTenths_data();
    void ratioTenths();
    void peakAndRms_data();
    void peakAndRms();
    void normalizeEngineering_data();
    void normalizeEngineering();
    void engineeringExponent_data();
    void engineeringExponent();
    void siPrefixLetter_data();
    void siPrefixLetter();
    void engineeringScale_data();
    void engineeringScale();
    void formatEngineering_data();
    void formatEngineering();
    void usbStickState_data();
    void usbStickState();
    void usbStickStateWithoutDriverDirectory();
};

// The factor is in tenths: the product gets 5 added and is divided by ten. For 7 and 15 that is
// (105 + 5) / 10 = 11, and for 1 and 4 it is 9 / 10 = 0.
void TestNumberHelpers::scaleTenths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("expected");

    QTest::newRow("1.5 U0") << 1000 << 15 << 1500;
    QTest::newRow("half rounds up") << 7 << 15 << 11;
    QTest::newRow("below half rounds down") << 1 << 4 << 0;
    QTest::newRow("zero factor") << 12345 << 0 << 0;
    // Negative products truncate toward zero after adding 5: -10.5 -> -10.
    QTest::newRow("negative") << -7 << 15 << -10;
    // 80 kV in mV times 3.0 U0 does not fit into 32 bits on the way.
    QTest::newRow("large intermediate") << 80000000 << 25 << 200000000;
    // Three times the largest int does not fit the result, so it stops at the end of the range
    // instead of wrapping; the next row does the same at the lower end.
    QTest::newRow("clamped high") << std::numeric_limits<int>::max() << 30
                                  << std::numeric_limits<int>::max();
    QTest::newRow("clamped low") << std::numeric_limits<int>::min() << 30
                                 << std::numeric_limits<int>::min();
}

void TestNumberHelpers::scaleTenths()
{
    QFETCH(int, value);
    QFETCH(int, factor);
    QFETCH(int, expected);
    QCOMPARE(::scaleTenths(value, factor), expected);
}

// The result is in tenths and is cut, unlike in scaleTenths, which rounds: 1099 * 10 / 1000 is
// 10.99 and gives 10.
void TestNumberHelpers::ratioTenths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("expected");

    QTest::newRow("1.5") << 1500 << 1000 << 15;
    QTest::newRow("truncates") << 1099 << 1000 << 10;
    QTest::newRow("negative truncates toward zero") << -1099 << 1000 << -10;
    // The value times ten is 3000000000, beyond 32 bits, so the multiplication needs a wider type
    // although the result is only 30.
    QTest::newRow("large value") << 300000000 << 100000000 << 30;
    // A zero reference gives 0 instead of a division by zero.
    QTest::newRow("zero reference") << 1500 << 0 << 0;
    // Dividing by -1 turns the lowest value positive, and in tenths it is far above the largest
    // int.
    QTest::newRow("min over -1 clamped")
            << std::numeric_limits<int>::min() << -1 << std::numeric_limits<int>::max();
}

void TestNumberHelpers::ratioTenths()
{
    QFETCH(int, value);
    QFETCH(int, reference);
    QFETCH(int, expected);
    QCOMPARE(::ratioTenths(value, reference), expected);
}

// Modes 21 to 23 are treated as sine voltages and converted by the square root of two. The rows
// for 20 and 24 pin both edges of that range: their values must come back unchanged.
void TestNumberHelpers::peakAndRms_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("rms");  // peakToRms(mode, value)
    QTest::addColumn<int>("peak"); // rmsToPeak(mode, value)

    QTest::newRow("VlfWavor") << 21 << 1000 << 707 << 1414;
    QTest::newRow("TanDeltaStepTest") << 22 << 1000 << 707 << 1414;
    QTest::newRow("VWDTest") << 23 << 1000 << 707 << 1414;
    QTest::newRow("other mode unchanged") << 16 << 1000 << 1000 << 1000;
    QTest::newRow("mode 20 unchanged") << 20 << 123457 << 123457 << 123457;
    QTest::newRow("mode 24 unchanged") << 24 << -5 << -5 << -5;
    QTest::newRow("zero") << 21 << 0 << 0 << 0;
    // 3 * 0.70710677 = 2.1213203; -3 * 1.4142135 = -4.2426405
    QTest::newRow("negative sine") << 21 << -3 << -2 << -4;
    // 1.4142135 * 1 rounds to 1, 0.70710677 * 1 to 1.
    QTest::newRow("one") << 22 << 1 << 1 << 1;
    // 20 kV in mV: 14142135.38 and 28284270.76. In single precision (no
    // fraction from 2^23 on) the half added in float gave 14142136 and the
    // product 28284270.
    QTest::newRow("kilovolts") << 21 << 20000000 << 14142135 << 28284271;
    QTest::newRow("kilovolts negative") << 23 << -20000000 << -14142135 << -28284271;
    QTest::newRow("just below 2^24") << 22 << 16777215 << 11863282 << 23726565;
    // Only the conversion to peak overflows here. The RMS value is smaller than the input and
    // still has to be exact.
    QTest::newRow("out of int range clamped") << 21 << std::numeric_limits<int>::max() << 1518500223
                                              << std::numeric_limits<int>::max();
}

void TestNumberHelpers::peakAndRms()
{
    QFETCH(int, mode);
    QFETCH(int, value);
    QFETCH(int, rms);
    QFETCH(int, peak);
    QCOMPARE(::peakToRms(mode, value), rms);
    QCOMPARE(::rmsToPeak(mode, value), peak);
}

// Mantissas above 9999 lose digits by plain division, and one last step from four digits to three
// rounds. For 12345 that gives 1234, then (1234 + 5) / 10 = 123, and the exponent rises by one per
// step, here to 2.
void TestNumberHelpers::normalizeEngineering_data()
{
    QTest::addColumn<qint64>("mantissa");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<qint64>("expectedMantissa");
    QTest::addColumn<int>("expectedExponent");

    QTest::newRow("three digits stay") << qint64(999) << 0 << qint64(999) << 0;
    QTest::newRow("four digits round down") << qint64(1234) << 0 << qint64(123) << 1;
    QTest::newRow("four digits round up") << qint64(1235) << 0 << qint64(124) << 1;
    QTest::newRow("five digits truncate first") << qint64(12345) << 0 << qint64(123) << 2;
    // The truncating steps drop 99 before the rounding step sees 9999.
    QTest::newRow("truncation before rounding") << qint64(999999) << -3 << qint64(1000) << 0;
    // 9995 rounds to 1000, which has four digits again and stays that way. Callers cannot rely on
    // the mantissa being below 1000.
    QTest::newRow("rounding not reduced again") << qint64(9995) << 0 << qint64(1000) << 1;
    QTest::newRow("negative left alone") << qint64(-123456) << 2 << qint64(-123456) << 2;
    // The largest value has 19 digits, so 16 steps are needed to get to three.
    QTest::newRow("largest mantissa")
            << std::numeric_limits<qint64>::max() << 0 << qint64(922) << 16;
}

void TestNumberHelpers::normalizeEngineering()
{
    QFETCH(qint64, mantissa);
    QFETCH(int, exponent);
    QFETCH(qint64, expectedMantissa);
    QFETCH(int, expectedExponent);

    EngineeringValue value;
    value.mantissa = mantissa;
    // The rows use int columns for readability; their exponents all fit into the eight bits of the
    // cast.
    value.exponent = qint8(exponent);
    const EngineeringValue n = ::normalizeEngineering(value);
    QCOMPARE(n.mantissa, expectedMantissa);
    QCOMPARE(int(n.exponent), expectedExponent);
}

// The exponent goes up to the next multiple of three, also below zero: 4 becomes 6, -4 becomes -3
// and -1 becomes 0. Rounding up matches three-digit mantissas: 123 with exponent 1 is shown as
// 1.23 with exponent 3.
void TestNumberHelpers::engineeringExponent_data()
{
    QTest::addColumn<int>("exponent");
    QTest::addColumn<int>("expected");

    QTest::newRow("1") << 1 << 3;
    QTest::newRow("2") << 2 << 3;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("4") << 4 << 6;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("-2") << -2 << 0;
    QTest::newRow("-3") << -3 << -3;
    QTest::newRow("-4") << -4 << -3;
    QTest::newRow("-9") << -9 << -9;
    QTest::newRow("-10") << -10 << -9;
}

void TestNumberHelpers::engineeringExponent()
{
    QFETCH(int, exponent);
    QFETCH(int, expected);
    QCOMPARE(int(::engineeringExponent(qint8(exponent))), expected);
}

// The letter is looked up by (exponent + 24) / 3, so -24 gives index 0 and 24 gives index 16.
// Exponents beyond the table yield a question mark instead of reading outside it.
void TestNumberHelpers::siPrefixLetter_data()
{
    QTest::addColumn<int>("exponent");
    QTest::addColumn<char>("expected");

    QTest::newRow("0 blank") << 0 << ' ';
    QTest::newRow("3 kilo") << 3 << 'k';
    QTest::newRow("6 mega") << 6 << 'M';
    QTest::newRow("-3 milli") << -3 << 'm';
    QTest::newRow("-6 micro") << -6 << 'u';
    QTest::newRow("-9 nano") << -9 << 'n';
    QTest::newRow("-12 pico") << -12 << 'p';
    QTest::newRow("-24 yocto") << -24 << 'y';
    QTest::newRow("24 yotta") << 24 << 'Y';
    QTest::newRow("21 zetta") << 21 << 'Z';
    QTest::newRow("27 out of range") << 27 << '?';
    QTest::newRow("-27 out of range") << -27 << '?';
    // The index truncates toward zero: (-25 + 24) / 3 is 0.
    QTest::newRow("-25 truncates into range") << -25 << 'y';
    // Adding 24 to the largest int would overflow, so the range has to be checked without relying
    // on that sum in int.
    QTest::newRow("huge") << std::numeric_limits<int>::max() << '?';
    QTest::newRow("tiny") << std::numeric_limits<int>::min() << '?';
}

void TestNumberHelpers::siPrefixLetter()
{
    QFETCH(int, exponent);
    QFETCH(char, expected);
    QCOMPARE(::siPrefixLetter(exponent), expected);
    // On the screen micro is the sign µ; every other prefix its letter.
    QCOMPARE(::siPrefixSymbol(exponent),
             exponent == -6 ? QString(QChar(0x00B5)) : QString(QLatin1Char(expected)));
}

// The prefix comes from the normalized value, the factor from the original exponent. 1234 becomes
// 123 with exponent 1, which moves to 3 and gives k; the factor is then 10^(0 - 3) = 0.001, to be
// applied to the original mantissa.
void TestNumberHelpers::engineeringScale_data()
{
    QTest::addColumn<qint64>("mantissa");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<float>("factor");
    QTest::addColumn<char>("prefix");

    QTest::newRow("1234 -> k") << qint64(1234) << 0 << 0.001f << 'k';
    QTest::newRow("47n") << qint64(47) << -9 << 1.0f << 'n';
    QTest::newRow("plain") << qint64(5) << 0 << 1.0f << ' ';
    // 470 pF given in units of 1e-13: shown as 470 p, so 4700 * 0.1.
    QTest::newRow("own exponent differs") << qint64(4700) << -13 << 0.1f << 'p';
    QTest::newRow("mega") << qint64(2200000) << 0 << 0.000001f << 'M';
}

void TestNumberHelpers::engineeringScale()
{
    QFETCH(qint64, mantissa);
    QFETCH(int, exponent);
    QFETCH(float, factor);
    QFETCH(char, prefix);

    EngineeringValue value;
    value.mantissa = mantissa;
    value.exponent = qint8(exponent);
    const EngineeringScale scale = ::engineeringScale(value);
    // For float, QCOMPARE allows a small relative difference, so powers of ten need not match to
    // the last bit.
    QCOMPARE(scale.factor, factor);
    QCOMPARE(scale.prefix, prefix);
}

// Positive values show three significant digits, padded with zeros, then a space and the prefix
// letter. 12345 becomes 123 with exponent 2, which is 12.3 with exponent 3.
void TestNumberHelpers::formatEngineering_data()
{
    QTest::addColumn<qint64>("mantissa");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1234") << qint64(1234) << 0 << QStringLiteral("1.23 k");
    QTest::newRow("12345") << qint64(12345) << 0 << QStringLiteral("12.3 k");
    QTest::newRow("123456") << qint64(123456) << 0 << QStringLiteral("123 k");
    QTest::newRow("47n") << qint64(47) << -9 << QStringLiteral("47.0 n");
    // The blank prefix is printed too, so the text ends in two spaces. Code that appends a unit
    // gets the same width with and without a prefix.
    QTest::newRow("5 plain, blank letter") << qint64(5) << 0 << QStringLiteral("5.00  ");
    QTest::newRow("zero") << qint64(0) << 0 << QStringLiteral("0.00  ");
    // The mantissa is 1000 after rounding, and the decimals still have to come out as 10.0 and not
    // 10.00.
    QTest::newRow("rounding carries") << qint64(9995) << 0 << QStringLiteral("10.0 k");
    QTest::newRow("micro") << qint64(22) << -7 << QStringLiteral("2.20 u");
    QTest::newRow("pico") << qint64(470) << -12 << QStringLiteral("470 p");
    // Negative mantissas are not normalized, so the exponent stays 0 and all four digits appear
    // without a prefix.
    QTest::newRow("negative kept whole") << qint64(-1234) << 0 << QStringLiteral("-1234  ");
    QTest::newRow("negative small") << qint64(-47) << -10 << QStringLiteral("-4.70 n");
    QTest::newRow("out of prefix range") << qint64(1) << 30 << QStringLiteral("1.00 ?");
}

void TestNumberHelpers::formatEngineering()
{
    QFETCH(qint64, mantissa);
    QFETCH(int, exponent);
    QFETCH(QString, expected);

    EngineeringValue value;
    value.mantissa = mantissa;
    value.exponent = qint8(exponent);
    QCOMPARE(::formatEngineering(value), expected);
}

static const char *const kUsbDriver = "/sys/bus/usb/drivers/usb-storage/";

// A stick counts as present when an interface such as 1-1:1.0 is bound to the driver. It counts as
// mounted when, in addition, the mount table lists a partition of an sd device exactly at /USB.
void TestNumberHelpers::usbStickState_data()
{
    QTest::addColumn<QStringList>("driverEntries"); // directories below the driver
    QTest::addColumn<bool>("writeMounts");
    QTest::addColumn<QByteArray>("mounts");
    QTest::addColumn<int>("expected");

    const QByteArray rootfs = "rootfs / rootfs rw 0 0\n/dev/root / jffs2 rw,noatime 0 0\n";

    // The mount table names /USB here, but without a bound interface that does not matter. The
    // entry called module is not an interface and must be ignored.
    QTest::newRow("no interface bound") << QStringList {QStringLiteral("module")} << true
                                        << rootfs + "/dev/sda1 /USB vfat rw 0 0\n"
                                        << int(USB_None);
    QTest::newRow("mounted at /USB")
            << QStringList {QStringLiteral("1-1:1.0"), QStringLiteral("module")} << true
            << rootfs + "/dev/sda1 /USB vfat rw,relatime,fmask=0022 0 0\n"
            << int(USB_Mounted);
    QTest::newRow("second stick letter and partition")
            << QStringList {QStringLiteral("2-1:1.0")} << true
            << rootfs + "/dev/sdb3 /USB ext2 rw 0 0\n"
            << int(USB_Mounted);
    QTest::newRow("present, not mounted")
            << QStringList {QStringLiteral("1-1:1.0")} << true << rootfs << int(USB_NotMounted);
    QTest::newRow("mounted elsewhere") << QStringList {QStringLiteral("1-1:1.0")} << true
                                       << rootfs + "/dev/sda1 /mnt/usb vfat rw 0 0\n"
                                       << int(USB_NotMounted);
    QTest::newRow("no partition table") << QStringList {QStringLiteral("1-1:1.0")} << true
                                        << rootfs + "/dev/sda /USB vfat rw 0 0\n"
                                        << int(USB_NotMounted);
    QTest::newRow("mount point only starts with /USB")
            << QStringList {QStringLiteral("1-1:1.0")} << true
            << rootfs + "/dev/sda1 /USB2 vfat rw 0 0\n"
            << int(USB_NotMounted);
    QTest::newRow("below /USB") << QStringList {QStringLiteral("1-1:1.0")} << true
                                << rootfs + "/dev/sda1 /USB/data vfat rw 0 0\n"
                                << int(USB_NotMounted);
    // No mount table is written at all. The stick is still reported as present, only not as
    // mounted.
    QTest::newRow("mount table unreadable") << QStringList {QStringLiteral("1-1:1.0")} << false
                                            << QByteArray() << int(USB_NotMounted);
}

void TestNumberHelpers::usbStickState()
{
    QFETCH(QStringList, driverEntries);
    QFETCH(bool, writeMounts);
    QFETCH(QByteArray, mounts);
    QFETCH(int, expected);

    TestDeviceRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.mkdir(QString::fromLatin1(kUsbDriver)));
    // The driver directory also holds files such as "bind" and "uevent".
    QVERIFY(root.writeFile(QString::fromLatin1(kUsbDriver) + QStringLiteral("bind"), QByteArray()));
    // Real entries are links, but here directories stand in for them; the link form is covered by
    // the last case.
    for (const QString &entry : driverEntries)
        QVERIFY(root.mkdir(QString::fromLatin1(kUsbDriver) + entry));
    if (writeMounts)
        QVERIFY(root.writeFile(QStringLiteral("/proc/mounts"), mounts));

    QCOMPARE(int(::usbStickState()), expected);
}

void TestNumberHelpers::usbStickStateWithoutDriverDirectory()
{
    TestDeviceRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.writeFile(QStringLiteral("/proc/mounts"), "/dev/sda1 /USB vfat rw 0 0\n"));
    // A missing driver directory means no stick, even though the mount table lists one.
    QCOMPARE(int(::usbStickState()), int(USB_None));

    // A bound interface appears as a link into the device tree, which need not
    // resolve inside the stand-in root.
    QVERIFY(root.mkdir(QString::fromLatin1(kUsbDriver)));
    // The link points nowhere inside the root. A check that follows links, such as
    // QFileInfo::exists, would call the entry missing, so detection has to go by the name in the
    // directory.
    QVERIFY(QFile::link(QStringLiteral("../../../../devices/platform/usb/1-1/1-1:1.0"),
                        root.path(QString::fromLatin1(kUsbDriver) + QStringLiteral("1-1:1.0"))));
    // The mount table written for the first half is still in place, so the link alone changes the
    // result from none to mounted.
    QCOMPARE(int(::usbStickState()), int(USB_Mounted));
}

QTEST_GUILESS_MAIN(TestNumberHelpers)
#include "tst_numberhelpers.moc"
