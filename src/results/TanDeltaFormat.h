#pragma once

#include <QString>

// Display texts of tan-delta quantities (integers in units of 1e-6) in units
// of 1e-3, right-aligned in four characters. The decimals are the data
// model's tan-delta decimals (4 or 3; 0 for a unit without tan delta, which
// gives empty texts). Without an explicit count the registered model data's
// setting is used.
namespace TanDelta {

// 1000000000 (no value) gives "". A reading below the resolution (0.1e-3 with
// 4 decimals, 1e-3 otherwise) shows as the resolution.
QString formatTanDeltaValue(quint32 value);
QString formatTanDeltaValue(quint32 value, int decimals);
// 1000000000 gives "".
QString formatStdDevValue(qint64 value);
QString formatStdDevValue(qint64 value, int decimals);
// A negative tip-up has its "-" in front of the padded field.
QString formatTipUpValue(qint64 value);
QString formatTipUpValue(qint64 value, int decimals);

// Resolution in units of 1e-6 for the decimals setting.
quint32 tanDeltaResolution(int decimals);

// "U" with subscript zero and the small sigma, built from code points.
QString uZeroText();
QString sigmaText();

} // namespace TanDelta
