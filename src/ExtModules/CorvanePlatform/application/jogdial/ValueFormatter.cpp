/*
 * Turns integers into text with the help of a table that gives each kind its units, the factor
 * between them and its base. selectPrefix picks the unit and rounds; the number text and the unit
 * text both rely on it, so they agree even when a caller shows them apart. Clock times and voltage
 * factors bypass it in format and have no unit text.
 */
#include "ValueFormatter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

// Kinds are positions in the table below, so the order of its rows matters and a new row needs
// this count raised.
const int kKindCount = 13;

struct Kind
{
    QStringList units; // largest prefix first
    qint64 factor;
    // How many raw steps make one of the smallest unit: with 1000 for kind 0, a raw 1500 is 1.5 m.
    qint64 base;
    int maxDecimals; // in the smallest unit
};

// Does not check the index; the constructor and setType keep m_kind within the table.
const Kind &kindOf(int kind)
{
    static const Kind kinds[kKindCount] = {
            {{QStringLiteral("km"), QStringLiteral("m")}, 1000, 1000, 3},
            {{QStringLiteral("kft"), QStringLiteral("ft")}, 1000, 1000, 3},
            {{QStringLiteral("ms"), QStringLiteral("\u00b5s"), QStringLiteral("ns")}, 1000, 1, 0},
            {{}, 1, 1, 0},
            {{QStringLiteral("kV"), QStringLiteral("V")}, 1000, 1, 0},
            {{QStringLiteral("kV"), QStringLiteral("V")}, 1000, 1, 0},
            {{QStringLiteral("kV"), QStringLiteral("V")}, 1000, 1, 0},
            {{}, 1, 1, 0},
            {{QStringLiteral("A"), QStringLiteral("mA"), QStringLiteral("\u00b5A")}, 1000, 1000, 1},
            {{QStringLiteral("MOhm"), QStringLiteral("kOhm"), QStringLiteral("Ohm")},
             1000,
             1000,
             2},
            {{QStringLiteral("kHz"), QStringLiteral("Hz")}, 1000, 1000, 0},
            {{QStringLiteral("\u00b5F"), QStringLiteral("nF"), QStringLiteral("pF")}, 1000, 1, 0},
            {{QStringLiteral("MB"), QStringLiteral("KB"), QStringLiteral("B")}, 1000, 1, 0},
    };
    return kinds[kind];
}

bool isVoltage(int kind)
{
    return kind >= 4 && kind <= 7;
}

qint64 powerOfTen(int exponent)
{
    qint64 p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

} // namespace

ValueFormatter::ValueFormatter(int kind)
    : m_format(QStringLiteral("%L1 %2"))
{
    // An unknown kind becomes 0 here, whereas setType ignores it and keeps the current kind.
    setType(kind >= 0 && kind < kKindCount ? kind : 0);
}

ValueFormatter::~ValueFormatter() = default;

void ValueFormatter::setType(int kind)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    m_kind = kind;
    m_base = kindOf(kind).base;
}

int ValueFormatter::type() const
{
    return m_kind;
}

void ValueFormatter::setDecimals(int decimals)
{
    m_decimals = decimals;
}

int ValueFormatter::decimals() const
{
    return m_decimals;
}

ValueFormatter::Prefix ValueFormatter::selectPrefix(qint64 value) const
{
    const Kind &kind = kindOf(m_kind);
    Prefix p;
    if (kind.units.isEmpty())
        return p;
    qint64 w = value < 0 ? -value : value;
    // Starts with the divisor of the largest unit, 1000 * 1000 for kind 0, and the loop steps down
    // while the quotient is 0.
    qint64 d = m_base;
    for (int i = 1; i < kind.units.size(); ++i)
        d *= kind.factor;
    int index = 0;
    int decimals = 0;
    for (;;) {
        const qint64 q = w / d;
        // Reached when rounding has filled the unit. For kind 0, 999999 is first 999 m and rounds
        // up to 1000000; this branch then moves to km, giving 1 instead of 1000 m.
        if (q >= kind.factor && index > 0 && d > 1) {
            d *= kind.factor;
            --index;
            continue;
        }
        // More digits before the point mean fewer after it, so the number keeps about four digits
        // in all.
        if (q >= 100) {
            decimals = 1;
        } else if (q >= 10) {
            decimals = 2;
        } else if (q >= 1) {
            decimals = 3;
        } else if (d != m_base) {
            ++index;
            d /= kind.factor;
            continue;
        } else {
            decimals = 4;
        }
        if (d == m_base)
            decimals = std::min(decimals, kind.maxDecimals);
        const qint64 r = w % d;
        // One tenth of the last decimal shown. It is 0 when the divisor is too small for such a
        // digit, and then there is nothing to round.
        const qint64 s = d / 10 / powerOfTen(decimals);
        if (s > 0) {
            // Rounds half up: 1234567 of kind 0 has r = 234567 and s = 100, so 2345 becomes 2350
            // and w grows to 1235000, or 1.235 km. Rounding down leaves w alone, as the final
            // formatting drops those digits. After a change the loop runs again, because the unit
            // or the decimals may differ.
            const qint64 rounded = ((r / s) + 5) / 10 * 10 * s;
            if (rounded > r) {
                w += rounded - r;
                continue;
            }
        }
        break;
    }
    p.decimals = quint16(std::min(decimals, 3));
    p.unitIndex = quint16(index);
    p.divisor = d;
    p.value = value < 0 ? -w : w;
    return p;
}

QString ValueFormatter::format(qint64 value, bool withUnit) const
{
    switch (m_kind) {
    case 3:
        return clockText(value);
    case 7:
        // Tenths with one decimal: 17 becomes 1.7.
        return QStringLiteral("%1").arg(double(value) / 10.0, 3, 'f', 1, QLatin1Char(' '));
    default:
        return prefixedText(value, withUnit);
    }
}

QString ValueFormatter::prefixedText(qint64 value, bool withUnit) const
{
    const Prefix p = selectPrefix(value);
    const double x = double(p.value) / double(p.divisor);
    // The limit is compared unsigned: -1 means as many as the value calls for.
    const int d = std::min(int(quint16(m_decimals)), int(p.decimals));
    QString text = QStringLiteral("%L1").arg(x, 0, 'f', d);
    // Trailing zeros go, so 1.500 becomes 1.5, but voltages keep theirs and 20000 reads 20.00.
    // When all decimals were zeros the separator would be left over, so the number is formatted
    // again without decimals.
    if (!isVoltage(m_kind) && d > 0) {
        int cut = 0;
        while (cut < d && text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
            ++cut;
        }
        if (cut == d)
            text = QStringLiteral("%L1").arg(x, 0, 'f', 0);
    }
    if (!withUnit)
        return text;
    return m_format.arg(text, kindOf(m_kind).units.value(p.unitIndex));
}

// Hours appear only from 3600 seconds on: 3725 gives 1:02:05 and -65 gives -01:05. The minus sign
// comes from the hours when they are shown, otherwise it is added separately.
QString ValueFormatter::clockText(qint64 value) const
{
    const qint64 t = value / m_base;
    const qint64 a = t < 0 ? -t : t;
    const qint64 hours = a / 3600;
    const QChar zero = QLocale().zeroDigit();
    QString text;
    if (hours >= 1)
        text = QStringLiteral("%L1:").arg(t < 0 ? -hours : hours);
    else if (t < 0)
        text = QStringLiteral("-");
    text += QStringLiteral("%L1").arg((a / 60) % 60, 2, 10, zero);
    text += QLatin1Char(':');
    text += QStringLiteral("%L1").arg(a % 60, 2, 10, zero);
    return text;
}

QString ValueFormatter::unitText(qint64 value) const
{
    if (m_kind == 3 || m_kind == 7)
        return QString();
    // Needs the same value that was passed to format, since the prefix depends on its size.
    QString unit = kindOf(m_kind).units.value(selectPrefix(value).unitIndex);
    if (m_kind == 5)
        unit += QLatin1Char('(') + QCoreApplication::translate("TestParameters", "RMS") +
                QLatin1Char(')');
    else if (m_kind == 6)
        unit += QLatin1Char('(') + QCoreApplication::translate("TestParameters", "PEAK") +
                QLatin1Char(')');
    return unit;
}
