// Feeds arbitrary byte streams to the frame receiver, once whole and once cut
// into chunks whose sizes come from the input itself. Every command must lie
// inside the context's payload buffer, every frame handed to the send function
// must be readable and well formed, and when neither run met an answer frame
// or a failing command both must decode the same commands.

#include "NrpFrameCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Run
{
    std::vector<std::uint8_t> log; // group, command, length, payload of each command
    bool disturbed = false;        // an answer frame or a failing command dropped bytes
    std::uint8_t failOn = 0;       // a command number whose handler fails
};

int send(const std::uint8_t *data, int length, void *)
{
    if (length < 8 || length > int(NrpTransmitBufferSize))
        std::abort();
    const int payload = data[6] | (data[7] << 8);
    if (!(data[1] & 0x80) || payload + 8 != length)
        std::abort();
    volatile std::uint8_t sink = 0;
    for (int i = 0; i < length; ++i)
        sink = sink ^ data[i];
    return 0;
}

int command(NrpFrameCodec *codec, int group, std::uint16_t command, const std::uint8_t *payload,
            std::uint16_t length, void *user)
{
    auto *run = static_cast<Run *>(user);
    if (group < 0 || group > 127 || command > 255 || payload != codec->payload)
        std::abort();
    run->log.push_back(std::uint8_t(group));
    run->log.push_back(std::uint8_t(command));
    run->log.push_back(std::uint8_t(length & 0xff));
    run->log.push_back(std::uint8_t(length >> 8));
    run->log.insert(run->log.end(), payload, payload + length);
    if (nrpSendAnswer(codec, group, command, 0, 0x8001, payload, length, user) != 0)
        std::abort();
    if (run->failOn != 0 && command == run->failOn)
        return 99;
    return 0;
}

NrpFrameCodec *context()
{
    static NrpFrameCodec memory; // 128 KiB: not on the stack
    NrpFrameCodec *codec = nrpInit(&memory, sizeof memory);
    nrpSetSendFunction(codec, send);
    nrpSetAppCommandFunction(codec, command);
    return codec;
}

void note(Run &run, int result)
{
    if (result == NrpAnswerRejected || result == 99)
        run.disturbed = true;
    else if (result != NrpOk && result != NrpIncomplete)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0 seeds the chunk sizes, byte 1 picks a command number that fails.
    const std::uint8_t seed = data[0];
    const std::uint8_t failOn = data[1] & 0x0f ? 0 : data[1];
    data += 2;
    size -= 2;
    if (size == 0)
        return 0;

    // Heap copies of the exact size, so that reading one byte too far is seen.
    std::vector<std::uint8_t> stream(data, data + size);

    Run whole;
    whole.failOn = failOn;
    note(whole, nrpReceive(context(), stream.data(), unsigned(stream.size()), &whole));

    Run chunked;
    chunked.failOn = failOn;
    NrpFrameCodec *codec = context();
    std::size_t pos = 0;
    unsigned state = seed | 1u;
    while (pos < size) {
        state = state * 1103515245u + 12345u;
        std::size_t take = 1 + (state >> 16) % 97;
        if ((state >> 8) % 5 == 0)
            take = 1 + (state >> 12) % 70000; // now and then a large chunk
        if (take > size - pos)
            take = size - pos;
        std::vector<std::uint8_t> chunk(stream.begin() + long(pos),
                                        stream.begin() + long(pos + take));
        note(chunked, nrpReceive(codec, chunk.data(), unsigned(chunk.size()), &chunked));
        pos += take;
    }

    if (!whole.disturbed && !chunked.disturbed && whole.log != chunked.log)
        std::abort();
    return 0;
}
