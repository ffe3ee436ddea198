#pragma once

#include <QByteArray>
#include <QString>

// How the system log report hides its log lines from casual reading; the
// service tool reverses it.
//
// An encoded line is "#" followed by two lower-case hexadecimal digits per
// byte of the plain line. A plain character up to U+00FF is one byte (its
// Latin-1 code); a character above U+00FF is its UTF-8 bytes. Each byte b is
// written as (b + counter) mod 256, and the counter then advances by
// CounterStep (mod 256). The counter starts at CounterStart at the beginning
// of each report section and runs on across the lines of that section.
// Decoding: byte = (digit pair - counter) mod 256, same counter sequence.
namespace SystemLogEncoding {

constexpr unsigned char CounterStart = 0x5a;
constexpr unsigned char CounterStep = 0x1d;
// Pending events are processed every this many encoded bytes.
constexpr int YieldEvery = 10000;

// The bytes that stand for one plain line.
inline QByteArray plainBytes(const QString &line)
{
    QByteArray bytes;
    bytes.reserve(line.size());
    for (const QChar c : line) {
        if (c.unicode() <= 0xff)
            bytes.append(char(c.unicode()));
        else
            bytes.append(QString(c).toUtf8());
    }
    return bytes;
}

class Encoder
{
public:
    void reset() { m_counter = CounterStart; }
    // "#" + digit pairs + "\n"; calls yield whenever the running byte count
    // reaches a multiple of YieldEvery.
    template<typename Yield>
    QByteArray encodeLine(const QString &line, Yield yield)
    {
        QByteArray out;
        out.reserve(line.size() * 2 + 2);
        out.append('#');
        for (const QChar c : line) {
            const ushort u = c.unicode();
            if (u <= 0xff) {
                appendByte(out, static_cast<unsigned char>(u), yield);
            } else {
                const QByteArray utf8 = QString(c).toUtf8();
                for (const char b : utf8)
                    appendByte(out, static_cast<unsigned char>(b), yield);
            }
        }
        out.append('\n');
        return out;
    }
    qint64 count() const { return m_count; }

private:
    template<typename Yield>
    void appendByte(QByteArray &out, unsigned char b, Yield &yield)
    {
        static const char digits[] = "0123456789abcdef";
        const unsigned char v = static_cast<unsigned char>(b + m_counter);
        const char pair[2] = {digits[v >> 4], digits[v & 0x0f]};
        out.append(pair, 2);
        m_counter = static_cast<unsigned char>(m_counter + CounterStep);
        if (++m_count % YieldEvery == 0)
            yield();
    }

    unsigned char m_counter = CounterStart;
    qint64 m_count = 0;
};

} // namespace SystemLogEncoding
