// Checks and decodes arbitrary bytes as a reply of the HV unit to the command
// letter in the first byte: a reply that passes the check and decodes must
// give the layout's number of values, and writing the values back in their
// fields must give the reply's data characters again (digits in either case).

#include "HVWireFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const char letter = char(data[0]);
    const char *reply = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);
    if (!HVWire::checkReply(letter, reply, length))
        return 0;
    const char *fields = reply + 1;
    const int fieldsLength = length - 5;
    if (fieldsLength == 80) {
        stHVIdentification record;
        QString reason;
        HVWire::decodeIdentification(QByteArray(fields, fieldsLength), record, &reason);
    }
    qint64 values[3] = {};
    const int count = HVWire::decodeReply(letter, fields, fieldsLength, values, 3);
    if (count == HVWire::DecodeFormatError)
        return 0;
    const HVWire::ReplyLayout layout = HVWire::replyLayout(letter);
    if (count != layout.valueCount)
        std::abort();
    QByteArray written;
    for (int i = 0; i < count; ++i) {
        const quint64 raw =
                layout.signed32[i] ? quint64(quint32(qint32(values[i]))) : quint64(values[i]);
        written += HVWire::formatHex(raw, layout.widths[i]);
    }
    if (written.toUpper() != QByteArray(fields, fieldsLength).toUpper())
        std::abort();
    return 0;
}
