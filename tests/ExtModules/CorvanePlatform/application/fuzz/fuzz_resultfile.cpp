// Decodes arbitrary bytes as a result file: a record that decodes with all
// its checks matching must encode to bytes that decode to the same record,
// and encoding that record again must give the same bytes. A header-only read
// must never fail where the full read succeeded.

#include "VLF.h"

#include <cstdint>
#include <cstdlib>



extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    TestChart::VLF::TestData record;
    TestChart::VLF::ReadStatus status;
    const bool full = TestChart::VLF::decode(bytes, record, true, &status);
    TestChart::VLF::TestData header;
    if (full && !TestChart::VLF::decode(bytes, header, false))
        std::abort();
    if (!full || !status.checksMatch())
        return 0;
    const QByteArray encoded = TestChart::VLF::encode(record);
    TestChart::VLF::TestData back;
    TestChart::VLF::ReadStatus backStatus;
    if (!TestChart::VLF::decode(encoded, back, true, &backStatus) || !backStatus.checksMatch() ||
        back != record || TestChart::VLF::encode(back) != encoded)
        std::abort();
    return 0;
}
