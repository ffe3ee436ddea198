/*
 * Turns values into the fixed-width hexadecimal text of the HV unit's commands and turns its
 * replies back into numbers and records. On the way out, setPayload picks the fields for a command
 * letter and formatHex writes them. On the way in, checkReply tests the letter and checksum of a
 * whole reply, while decodeReply and decodeIdentification expect the data part alone. The
 * functions keep no state between calls, and the decoders fill the caller's output only once every
 * field has passed.
 */
#include "HVWireFormat.h"

#include "NumberHelpers.h"
#include "OperatingModeIds.h"

#include <QDate>
#include <QTime>

#include <cstring>

namespace HVWire {

namespace {

// Takes both letter cases, though formatHex writes capitals only; -1 marks any other character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Guards formatHex, which would silently cut a value that is too wide. With 2 digits 255 fits and
// 256 does not; negative values never fit. The test for 16 digits comes first because shifting a
// 64-bit value by 64 is undefined.
bool fits(qint64 value, int digits)
{
    return value >= 0 && (digits >= 16 || (static_cast<quint64>(value) >> (4 * digits)) == 0);
}

// Capability bits of the identification to operating modes.
struct ModeBit
{
    int bit;
    // An unused second place holds -1. Several bits may lead to the same mode, and one bit may
    // bring two.
    int modes[2];
};
const ModeBit kModeBits[] = {
        {0, {OperatingModeIds::OM_VlfWavor, -1}},
        {2, {OperatingModeIds::OM_DC, -1}},
        {3, {OperatingModeIds::OM_DC, -1}},
        {4, {OperatingModeIds::OM_VlfRect, -1}},
        {6, {OperatingModeIds::OM_SheathTest, -1}},
        {7, {OperatingModeIds::OM_SheathPinpointing, -1}},
        {9, {OperatingModeIds::OM_VlfCosRect, -1}},
        {10, {OperatingModeIds::OM_VlfCosRect, -1}},
        {12, {OperatingModeIds::OM_DAC, -1}},
        {13, {OperatingModeIds::OM_DAC, -1}},
        {14, {OperatingModeIds::OM_Decay, -1}},
        {34, {OperatingModeIds::OM_TanDeltaStepTest, OperatingModeIds::OM_VWDTest}},
};

// Capability bits to feature bits 0..3.
const int kFeatureBits[4] = {32, 11, 35, 36};

const int kSineMode = OperatingModeIds::OM_VlfWavor;
const quint32 kMaxPlausibleKV = 1000; // keeps every peak value within 32 bits

// Rounds to the nearest 100,000 mV, halves upward, for values that are not negative: 84,852,814
// becomes 84,900,000.
quint32 roundTo100V(qint64 millivolts)
{
    return static_cast<quint32>((millivolts + 50000) / 100000 * 100000);
}

} // namespace

// Pads with zeros on the left and keeps only the lowest n digits: 0x1234 with n = 2 gives "34". A
// width outside 1 to 16 gives an empty array.
QByteArray formatHex(quint64 value, int n)
{
    if (n < 1 || n > 16)
        return QByteArray();
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(n, '0');
    for (int i = n - 1; i >= 0; --i) {
        out[i] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Reads from the right and stops at the first character that is no digit, so "  1F" with n = 4
// gives 31. A result of 0 may also mean that nothing could be read; parseHexStrict tells the two
// apart.
quint64 parseHex(const char *text, int n)
{
    if (!text || n < 1 || n > 16)
        return 0;
    quint64 value = 0;
    for (int pos = 0; pos < n; ++pos) {
        const int d = hexDigit(text[n - 1 - pos]);
        if (d < 0)
            break;
        value |= static_cast<quint64>(d) << (4 * pos);
    }
    return value;
}

// One bad character, a blank included, refuses the whole field and leaves value untouched.
bool parseHexStrict(const char *text, int n, quint64 &value)
{
    if (!text || n < 1 || n > 16)
        return false;
    quint64 v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<quint64>(d);
    }
    value = v;
    return true;
}

// Works from the highest bit down, starting at 0xFFFF with no final inversion, so empty data gives
// 0xFFFF. The cast to unsigned char keeps bytes above 0x7F from being sign-extended into the sum.
quint16 crc16Ccitt(const char *data, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<quint16>(static_cast<unsigned char>(data[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021)
                                 : static_cast<quint16>(crc << 1);
    }
    return crc;
}

// A reply is its letter, the data and four checksum digits, so 6 characters is the shortest with
// any data. The checksum covers the data only, which is why the letter is compared separately: a
// "W" reply has 13 characters, of which 8 are summed.
bool checkReply(char letter, const char *reply, int length)
{
    if (!reply || length < 6 || reply[0] != letter)
        return false;
    quint64 sum = 0;
    if (!parseHexStrict(reply + length - 4, 4, sum))
        return false;
    return sum == crc16Ccitt(reply + 1, length - 5);
}

ReplyLayout replyLayout(char letter)
{
    ReplyLayout l;
    switch (letter) {
    case 'C':
    case 'F':
    case 'P':
    case 'W':
        l = {8, 1, {8}, {}};
        break;
    case 'H':
        l = {2, 1, {2}, {}};
        break;
    case 'K':
        l = {18, 2, {2, 16}, {}};
        break;
    case 'L':
    case 'M':
    case 'U':
        // The widths must add up to the data length, here 8 + 16 + 8 = 32, because decodeReply
        // steps through the data by them. Only the first field carries a sign.
        l = {32, 3, {8, 16, 8}, {true, false, false}};
        break;
    case 'Q':
        l = {8, 2, {4, 4}, {}};
        break;
    case 'R':
        l = {16, 1, {16}, {}};
        break;
    case 'V':
        l = {16, 2, {8, 8}, {true, false}};
        break;
    default:
        break;
    }
    return l;
}

int decodeReply(char letter, const char *data, int dataLength, qint64 *values, int capacity)
{
    const ReplyLayout l = replyLayout(letter);
    if (l.dataChars < 0 || dataLength != l.dataChars || !values || capacity < l.valueCount)
        return DecodeFormatError;
    // Collected here first, so that a bad later field leaves the caller's values as they were.
    // Three places match the largest valueCount in replyLayout.
    qint64 decoded[3] = {};
    int pos = 0;
    for (int i = 0; i < l.valueCount; ++i) {
        quint64 raw = 0;
        if (!parseHexStrict(data + pos, l.widths[i], raw))
            return DecodeFormatError;
        // Narrowing to 32 bits first brings the sign out: FFFFFFFF becomes -1 in a signed field
        // but 4294967295 in an unsigned one of the same width.
        decoded[i] = l.signed32[i]
                             ? static_cast<qint64>(static_cast<qint32>(static_cast<quint32>(raw)))
                             : static_cast<qint64>(raw);
        pos += l.widths[i];
    }
    for (int i = 0; i < l.valueCount; ++i)
        values[i] = decoded[i];
    return l.valueCount;
}

// Returns the letter's character code, or 0 when the mode, or its polarity or cosine-rectangular
// type, has no letter. Polarity counts only for DC and DAC, cosRectType only for VlfCosRect.
int modeLetter(int operatingMode, int polarity, int cosRectType)
{
    switch (operatingMode) {
    case OperatingModeIds::OM_VlfRect:
        return 'r';
    case OperatingModeIds::OM_VlfCosRect:
        return cosRectType == 1 ? 'e' : cosRectType == 2 ? 'c' : cosRectType == 0 ? 'y' : 0;
    case OperatingModeIds::OM_DC:
        return polarity == 0 ? '+' : (polarity >= 1 && polarity <= 3) ? '-' : 0;
    case OperatingModeIds::OM_DAC:
        return polarity == 0 ? 'D' : (polarity >= 1 && polarity <= 3) ? 'd' : 0;
    case OperatingModeIds::OM_SheathTest:
        return 't';
    case OperatingModeIds::OM_VlfWavor:
    case OperatingModeIds::OM_TanDeltaStepTest:
    case OperatingModeIds::OM_VWDTest:
        return 's';
    case OperatingModeIds::OM_Decay:
        return 'Y';
    case OperatingModeIds::OM_SheathPinpointing:
        return 'p';
    default:
        return 0;
    }
}

// The control flag sits in bits 8 to 15 and counts only when exactly 1; burn codes other than 1
// and 2 set nothing. For example, 258 (0x0102) gives 0x82.
int burnFlagByte(qint64 value)
{
    int flags = 0;
    if (((value >> 8) & 0xFF) == 1)
        flags |= 0x80;
    if ((value & 0xFF) == 1)
        flags |= 0x01;
    else if ((value & 0xFF) == 2)
        flags |= 0x02;
    return flags;
}

// Fourteen characters, each number in hexadecimal rather than decimal digits: day 31 is sent as
// "1F" and the year 2024 as "07E8".
QByteArray clockPayload(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    return formatHex(d.day(), 2) + formatHex(d.month(), 2) + formatHex(d.year(), 4) +
           formatHex(t.hour(), 2) + formatHex(t.minute(), 2) + formatHex(t.second(), 2);
}

// False means an unknown letter or a value that does not fit, and payload is then unchanged. An
// empty payload with true is a valid command without data.
bool setPayload(char letter, qint64 first, qint64 second, int polarity, int cosRectType,
                QByteArray &payload)
{
    switch (letter) {
    case 'b':
        payload = formatHex(burnFlagByte(first), 2);
        return true;
    case 'f':
    case 'u':
        if (!fits(first, 8))
            return false;
        payload = formatHex(first, 8);
        return true;
    case 'i':
        // All 64 bits are sent, so no width check is needed; a negative value goes out in two's
        // complement, -1 as sixteen "F".
        payload = formatHex(static_cast<quint64>(first), 16);
        return true;
    case 'k':
        if (!fits(first, 2))
            return false;
        payload = formatHex(first, 2) + formatHex(static_cast<quint64>(second), 16);
        return true;
    case 'm':
        payload = formatHex(modeLetter(static_cast<int>(first), polarity, cosRectType), 2);
        return true;
    case 'q':
        if (!fits(first, 4) || !fits(second, 4))
            return false;
        payload = formatHex(first, 4) + formatHex(second, 4);
        return true;
    case 't':
        if (!fits(first, 4))
            return false;
        payload = formatHex(first, 4);
        return true;
    case 'z': {
        // Seconds since the epoch become local time here, and that is what the unit's clock
        // receives.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(first);
        if (!when.isValid())
            return false;
        payload = clockPayload(when);
        return true;
    }
    case 'l':
    case 'o':
    case 'r':
    case 's':
    case 'x':
    case 'y':
        payload.clear();
        return true;
    default:
        return false;
    }
}

bool decodeIdentification(const QByteArray &data, stHVIdentification &record, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (data.size() != 80)
        return fail(QStringLiteral("length %1").arg(data.size()));
    const char *p = data.constData();
    quint64 f[9] = {};
    // The gap from 8 to 27 is the type text, copied below without a check of its characters. The
    // capability word fills 56 to 71, and the last 8 characters are not read.
    const int offsets[9] = {0, 2, 4, 6, 28, 32, 36, 44, 52};
    const int widths[9] = {2, 2, 2, 2, 4, 4, 8, 8, 4};
    for (int i = 0; i < 9; ++i) {
        if (!parseHexStrict(p + offsets[i], widths[i], f[i]))
            return fail(QStringLiteral("field at %1 not hexadecimal").arg(offsets[i]));
    }
    quint64 caps = 0;
    if (!parseHexStrict(p + 56, 16, caps))
        return fail(QStringLiteral("capability word not hexadecimal"));

    stHVIdentification id;
    id.hwVersionMajor = static_cast<quint16>(f[0]);
    id.hwVersionMinor = static_cast<quint16>(f[1]);
    id.fwVersionMajor = static_cast<quint16>(f[2]);
    id.fwVersionMinor = static_cast<quint16>(f[3]);
    std::memcpy(id.typeName, p + 8, 20);
    id.typeName[20] = '\0';
    const quint64 maxKV = f[4];
    const quint64 secondKV = f[5];
    id.minFrequency = static_cast<quint32>(f[6]);
    id.maxFrequency = static_cast<quint32>(f[7]);
    id.maxTestTime = static_cast<quint16>(f[8]);

    for (const ModeBit &m : kModeBits) {
        if ((caps >> m.bit) & 1u) {
            for (int mode : m.modes) {
                if (mode >= 0)
                    id.supportedModes |= quint64(1) << mode;
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        if ((caps >> kFeatureBits[i]) & 1u)
            id.features |= static_cast<quint8>(1u << i);
    }

    // Checked before the conversion to millivolts: a four-digit field can hold 65535 kV, which
    // would overflow 32 bits. A second voltage of 0 is accepted, a maximum of 0 is not.
    if (maxKV == 0 || maxKV > kMaxPlausibleKV)
        return fail(QStringLiteral("maximum voltage %1 kV").arg(maxKV));
    if (secondKV > kMaxPlausibleKV)
        return fail(QStringLiteral("second voltage %1 kV").arg(secondKV));
    if (id.maxTestTime == 0)
        return fail(QStringLiteral("maximum test time 0"));
    if (id.maxFrequency < id.minFrequency)
        return fail(QStringLiteral("maximum frequency %1 mHz below minimum %2 mHz")
                            .arg(id.maxFrequency)
                            .arg(id.minFrequency));
    if (id.supportedModes == 0)
        return fail(QStringLiteral("no supported operating mode"));

    id.maxVoltage = static_cast<quint32>(maxKV * 1000000u);
    id.maxVoltagePeak = roundTo100V(rmsToPeak(kSineMode, static_cast<int>(id.maxVoltage)));
    id.secondVoltage = static_cast<qint64>(secondKV * 1000000u);
    id.secondVoltagePeak = rmsToPeak(kSineMode, static_cast<int>(id.secondVoltage));

    const bool bit62 = (caps >> 62) & 1u;
    const bool bit63 = (caps >> 63) & 1u;
    // Exactly one of the two bits asks for a peak in whole kilovolts; with both or neither the
    // values stay. Bit 63 rounds up and bit 62 cuts off: a peak of 84,900,000 mV becomes
    // 85,000,000 or 84,000,000.
    if (bit62 != bit63) {
        const quint32 wholeKV =
                id.maxVoltagePeak / 1000000u + (bit63 && id.maxVoltagePeak % 1000000u ? 1 : 0);
        id.maxVoltagePeak = wholeKV * 1000000u;
        // The RMS limit is derived again from the changed peak, so that the two still belong
        // together.
        id.maxVoltage = roundTo100V(peakToRms(kSineMode, static_cast<int>(id.maxVoltagePeak)));
    }
    id.valid = 1;
    record = id;
    return true;
}

} // namespace HVWire
