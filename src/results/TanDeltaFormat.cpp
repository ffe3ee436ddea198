/*
 * Turns integer tan-delta readings into short display texts by dividing by 1000 and padding to
 * four characters. Each overload without a decimals argument asks the registered model data on
 * every call and passes its setting on. With nothing registered that setting is 0, and the value
 * texts come out empty.
 */
#include "TanDeltaFormat.h"

#include "Evaluation.h"
#include "TanDeltaModelData.h"

#include <QChar>

#include <algorithm>

namespace TanDelta {

namespace {

int registeredDecimals()
{
    const IModelData *data = modelDataOrLog("TanDeltaFormat");
    return data ? data->tanDeltaDecimals() : 0;
}

QString field(double value, int precision)
{
    return QStringLiteral("%1").arg(value, 4, 'f', precision, QLatin1Char(' '));
}

} // namespace

quint32 tanDeltaResolution(int decimals)
{
    return decimals == 4 ? 100u : 1000u;
}

QString formatTanDeltaValue(quint32 value)
{
    return formatTanDeltaValue(value, registeredDecimals());
}

QString formatTanDeltaValue(quint32 value, int decimals)
{
    if (value == evaluation::NoValue || decimals <= 0)
        return QString();
    // With 4 decimals a reading of 50 is raised to 100 and shows as 0.10, while 1234 shows as
    // 1.23.
    const quint32 shown = std::max(value, tanDeltaResolution(decimals));
    return field(shown / 1000.0, std::max(decimals - 2, 0));
}

QString formatStdDevValue(qint64 value)
{
    return formatStdDevValue(value, registeredDecimals());
}

QString formatStdDevValue(qint64 value, int decimals)
{
    if (value == qint64(evaluation::NoValue) || decimals <= 0)
        return QString();
    // No lower limit here, and a digit more than the reading gets: 1234 with 4 decimals gives
    // 1.234, since the field width pads but does not cut.
    return field(value / 1000.0, decimals - 1);
}

QString formatTipUpValue(qint64 value)
{
    return formatTipUpValue(value, registeredDecimals());
}

QString formatTipUpValue(qint64 value, int decimals)
{
    if (decimals <= 0)
        return QString();
    // The magnitude of the most negative value does not fit: take it as double.
    const double magnitude = value < 0 ? -double(value) : double(value);
    const QString text = field(magnitude / 1000.0, std::max(decimals - 2, 0));
    return value < 0 ? QLatin1Char('-') + text : text;
}

QString uZeroText()
{
    return QStringLiteral("U") + QChar(0x2080);
}

QString sigmaText()
{
    return QString(QChar(0x03C3));
}

} // namespace TanDelta
