// Parses arbitrary bytes as a parameter set and walks it: every record must
// read back through the set and its iterator with its own length, arrays of
// any element size must stay inside the record, and the serialised form must
// parse to the same set.

#include "NrpParameterSet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void walk(const NrpParameterSet &set)
{
    std::uint32_t previous = 0;
    bool first = true;
    for (const auto &record : set) {
        if (record.key() == 0 || (!first && record.key() <= previous))
            std::abort();
        first = false;
        previous = record.key();
        std::vector<std::uint8_t> data(record.length() + 1);
        if (!record.get(data.data(), int(record.length())))
            std::abort();
        std::vector<std::uint8_t> again(record.length() + 1);
        if (!set.get(record.key(), again.data(), int(record.length())) || again != data)
            std::abort();
        if (record.get(data.data(), int(record.length()) + 1))
            std::abort();
        for (int elementSize = 1; elementSize <= 9; ++elementSize) {
            const std::uint8_t *elements = nullptr;
            int count = -1;
            const bool viaIterator = record.getArray(elementSize, &elements, &count);
            const std::uint8_t *elements2 = nullptr;
            int count2 = -1;
            if (set.getArray(record.key(), elementSize, &elements2, &count2) != viaIterator)
                std::abort();
            if (!viaIterator)
                continue;
            if (count < 0 || elements != elements2 || count != count2 ||
                std::uint64_t(count) * std::uint64_t(elementSize) >=
                        std::uint64_t(record.length()) + 1)
                std::abort();
            volatile std::uint8_t sink = 0;
            for (int i = 0; i < count * elementSize; ++i)
                sink = sink ^ elements[i];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> exact(data, data + size);
    const NrpParameterSet set(exact.data(), int(exact.size()));
    walk(set);
    const QByteArray wire = set.serialize();
    const NrpParameterSet back(wire);
    walk(back);
    if (back.size() != set.size() || back.serialize() != wire)
        std::abort();
    return 0;
}
