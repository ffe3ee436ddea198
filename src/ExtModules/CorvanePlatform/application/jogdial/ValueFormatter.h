#pragma once

#include <QString>
#include <QtGlobal>

// Turns an integer value of a physical kind into display text: picks the
// unit prefix that keeps the number short, rounds to decimals that follow its
// size and appends the unit. Kind 3 is a clock time, kind 7 a voltage factor
// in tenths.
class ValueFormatter
{
public:
    struct Prefix
    {
        quint16 decimals = 0;
        quint16 unitIndex = 0;
        qint64 divisor = 1;
        qint64 value = 0; // rounded, with the sign of the input
    };

    explicit ValueFormatter(int kind = 0);
    virtual ~ValueFormatter();

    void setType(int kind);
    int type() const;
    void setDecimals(int decimals);
    int decimals() const;

    QString format(qint64 value, bool withUnit = false) const;
    QString unitText(qint64 value) const;
    Prefix selectPrefix(qint64 value) const;

private:
    QString prefixedText(qint64 value, bool withUnit) const;
    QString clockText(qint64 value) const;

    int m_kind = 0;
    qint64 m_base = 1000;
    QString m_format;
    int m_decimals = -1;
};
