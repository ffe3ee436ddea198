#include "NumberHelpers.h"

#include "DevicePath.h"
#include "OperatingModeIds.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

int clampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool isSineWaveMode(int operatingMode)
{
    return operatingMode == OperatingModeIds::OM_VlfWavor ||
           operatingMode == OperatingModeIds::OM_TanDeltaStepTest ||
           operatingMode == OperatingModeIds::OM_VWDTest;
}

// Nearest integer, exact halves toward positive infinity. In double: a float
// holds no fraction from 2^23 on, so adding the half there rounded whole
// results one too high.
int roundHalfUp(double x)
{
    const double rounded = std::floor(x + 0.5);
    // Beyond the int range (and for NaN) the conversion would be undefined.
    if (!(rounded < 2147483648.0))
        return std::isnan(rounded) ? 0 : std::numeric_limits<int>::max();
    if (!(rounded >= -2147483648.0))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

int scaleBy(int operatingMode, int value, float sineFactor)
{
    const float factor = isSineWaveMode(operatingMode) ? sineFactor : 1.0f;
    // The factors are the single-precision constants of the device; the
    // product is formed and rounded in double.
    return roundHalfUp(static_cast<double>(value) * static_cast<double>(factor));
}

constexpr char kPrefixLetters[] = "yzafpnum kMGTPEZY";

} // namespace

int scaleTenths(int value, int factorTenths)
{
    return clampToInt((qint64(value) * factorTenths + 5) / 10);
}

int ratioTenths(int value, int reference)
{
    if (reference == 0)
        return 0;
    return clampToInt((qint64(value) * 10) / reference);
}

int peakToRms(int operatingMode, int value)
{
    return scaleBy(operatingMode, value, 0.70710677f);
}

int rmsToPeak(int operatingMode, int value)
{
    return scaleBy(operatingMode, value, 1.4142135f);
}

EngineeringValue normalizeEngineering(const EngineeringValue &value)
{
    EngineeringValue n = value;
    while (n.mantissa > 9999) {
        n.mantissa /= 10;
        ++n.exponent;
    }
    if (n.mantissa > 999) {
        ++n.exponent;
        const qint64 remainder = n.mantissa % 10;
        n.mantissa /= 10;
        if (remainder >= 5)
            ++n.mantissa;
    }
    return n;
}

qint8 engineeringExponent(qint8 exponent)
{
    const int e = exponent;
    // Integer division truncates toward zero, which is the ceiling for
    // negative exponents.
    const int e3 = e > 0 ? (e + 2) / 3 * 3 : e / 3 * 3;
    return static_cast<qint8>(e3);
}

char siPrefixLetter(int exponent)
{
    const qint64 index = (qint64(exponent) + 24) / 3;
    if (index < 0 || index > 16)
        return '?';
    return kPrefixLetters[index];
}

QString siPrefixSymbol(int exponent)
{
    const char letter = siPrefixLetter(exponent);
    return letter == 'u' ? QString(QChar(0x00B5)) : QString(QLatin1Char(letter));
}

EngineeringScale engineeringScale(const EngineeringValue &value)
{
    const EngineeringValue n = normalizeEngineering(value);
    const qint8 e3 = engineeringExponent(n.exponent);
    EngineeringScale scale;
    scale.prefix = siPrefixLetter(e3);
    scale.factor = static_cast<float>(std::pow(10.0, int(value.exponent) - int(e3)));
    return scale;
}

QString formatEngineering(const EngineeringValue &value)
{
    const EngineeringValue n = normalizeEngineering(value);
    const qint8 e3 = engineeringExponent(n.exponent);
    const float shift = static_cast<float>(std::pow(10.0, int(n.exponent) - int(e3)));
    const float x = shift * static_cast<float>(n.mantissa);

    int decimals = 2;
    if (x <= -100.0f || x >= 100.0f)
        decimals = 0;
    else if (x <= -10.0f || x >= 10.0f)
        decimals = 1;

    return QString::number(double(x), 'f', decimals) + QLatin1Char(' ') +
           QLatin1Char(siPrefixLetter(e3));
}

eUSBState usbStickState()
{
    const QDir drivers(DevicePath::devicePath(QStringLiteral("/sys/bus/usb/drivers/usb-storage/")));
    if (!drivers.exists())
        return USB_None;

    // The bound interfaces are named after their bus position ("1-1:1.0").
    // Symbolic links in sysfs; System keeps dangling ones in the list.
    const QStringList interfaces =
            drivers.entryList(QStringList(QStringLiteral("[0-9]*")),
                              QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (interfaces.isEmpty())
        return USB_None;

    // A partition sda1 to sdz9 mounted at /USB, followed by its file-system
    // type. The mount table names board paths, so "/USB" stays as it is.
    static const QRegularExpression mountedAtUsb(
            QStringLiteral("/dev/sd[a-z][0-9] %1 \\w* ").arg(QStringLiteral("/USB")));

    QFile mounts(DevicePath::devicePath(QStringLiteral("/proc/mounts")));
    if (!mounts.open(QIODevice::ReadOnly | QIODevice::Text))
        return USB_NotMounted;
    const QString table = QString::fromLocal8Bit(mounts.readAll());
    return mountedAtUsb.match(table).hasMatch() ? USB_Mounted : USB_NotMounted;
}
