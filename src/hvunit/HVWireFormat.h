#pragma once

#include "HVIdentification.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The HV unit's frame format, free of any line or thread: hexadecimal fields,
// the reply checksum, the reply layouts of the get commands, the payloads of
// the set commands and the identification record. All characters are ASCII.
namespace HVWire {

// The last n (1..16) upper-case hex digits of value, most significant first.
QByteArray formatHex(quint64 value, int n);

// Reads n characters (1..16) from the right; the first non-hex character
// (seen from the right) ends the parse and the value so far is the result.
// Any other n gives 0. Upper- and lower-case digits count.
quint64 parseHex(const char *text, int n);

// Like parseHex, but every one of the n characters must be a hex digit;
// false (and value untouched) otherwise.
bool parseHexStrict(const char *text, int n, quint64 &value);

// CRC-16 with polynomial 0x1021, start 0xFFFF, no reflection, no final XOR.
quint16 crc16Ccitt(const char *data, int length);

// Reply check: the first character is the request letter, the reply has at
// least 6 characters, and the last four (hex) equal the CRC of the characters
// between the letter and the checksum.
bool checkReply(char letter, const char *reply, int length);

// Layout of a get command's reply data.
struct ReplyLayout
{
    int dataChars = -1;    // -1: the letter has no numeric reply
    int valueCount = 0;    // values decoded
    int widths[3] = {};    // hex digits per value
    bool signed32[3] = {}; // 32-bit two's complement widened to 64 bits
};
ReplyLayout replyLayout(char letter);

// Decodes the data characters of a checked reply. FormatError when the length
// does not match the layout, the capacity is too small, or a character is not a
// hex digit (never a partial value); else the number of values.
enum { DecodeFormatError = -1 };
int decodeReply(char letter, const char *data, int dataLength, qint64 *values, int capacity);

// Payload of a set command (the characters between the letter and "."), or
// false for a letter without a set layout or a value that does not fit its
// field. polarity and cosRectType choose the mode letter of "m".
bool setPayload(char letter, qint64 first, qint64 second, int polarity, int cosRectType,
                QByteArray &payload);

// The payload of the clock command for a local date and time: day, month,
// year (4 digits), hour, minute, second, each in hex.
QByteArray clockPayload(const QDateTime &localTime);

// The character code of the unit's mode letter for an operating mode (0 when
// the unit has none).
int modeLetter(int operatingMode, int polarity, int cosRectType);

// The flag byte of "b" from the control flag times 256 plus the burn code.
int burnFlagByte(qint64 value);

// Decodes the 80 data characters of the identification reply. False with a
// reason when a field is not hex or the values are not plausible (no
// voltage, no test time, maximum frequency below minimum, no supported
// mode); the record is then untouched.
bool decodeIdentification(const QByteArray &data, stHVIdentification &record, QString *reason);

} // namespace HVWire
