/*
 * Builds and parses the frames of the remote protocol on top of a plain byte stream. Sending lays
 * a frame out in the context's transmit buffer and passes it to the send callback. Receiving
 * collects one field after another in the context, which lasts between calls, so a frame may
 * arrive in pieces or several may share a chunk. A complete request goes to the application
 * callback, after which the receive state is cleared for the next frame. Both callbacks must be
 * set before anything is received.
 */
#include "NrpFrameCodec.h"

#include <cstring>
#include <new>

namespace {

// The header word leaves seven bits for the group and eight for the command; the top bit is the
// frame kind.
constexpr int MaxGroup = 127;
constexpr int MaxCommand = 255;

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void putWord(std::uint8_t *at, std::uint16_t value)
{
    at[0] = std::uint8_t(value & 0xff);
    at[1] = std::uint8_t(value >> 8);
}

std::uint16_t word(const std::uint8_t bytes[2])
{
    return std::uint16_t(bytes[0] | (bytes[1] << 8));
}

// The counters decide which field the next byte belongs to, so zeroing them is what starts a new
// frame. Payload bytes and callbacks stay as they are.
void clearReceiveState(NrpFrameCodec *codec)
{
    codec->headerCount = 0;
    codec->header = 0;
    codec->frameKind = 0;
    codec->group = 0;
    codec->command = 0;
    codec->ackCount = 0;
    codec->ack = 0;
    codec->statusCount = 0;
    codec->status = 0;
    codec->lengthCount = 0;
    codec->payloadLength = 0;
    codec->payloadCount = 0;
}

// Shared by requests and answers; ack and status are put into the frame for answers only. A null
// payload is accepted only with length 0. All checks come before the transmit buffer is touched.
int sendFrame(NrpFrameCodec *codec, int kind, int group, int command, std::uint16_t ack,
              std::uint16_t status, const std::uint8_t *payload, std::uint16_t length, void *user)
{
    if (!codec || (!payload && length != 0))
        return NrpInvalidArgument;
    if (group < 0 || group > MaxGroup || command < 0 || command > MaxCommand)
        return NrpInvalidArgument;
    if (!codec->sendFunction)
        return NrpNoCallback;
    const std::uint64_t headerSize =
            kind == NrpAnswerFrame ? NrpAnswerHeaderSize : NrpRequestHeaderSize;
    const std::uint64_t frameLength = headerSize + std::uint64_t(length);
    if (frameLength > NrpTransmitBufferSize)
        return NrpFrameTooLarge;

    std::uint8_t *out = codec->transmit;
    putWord(out, nrpMakeHeader(kind, group, command));
    out += 2;
    if (kind == NrpAnswerFrame) {
        putWord(out, ack);
        putWord(out + 2, status);
        out += 4;
    }
    putWord(out, length);
    out += 2;
    if (length != 0)
        std::memmove(out, payload, length); // the payload may come from this very buffer
    // The callback gets the context's own buffer, which the next frame overwrites, so it must use
    // or copy the bytes before it returns. Any result other than 0 counts as failure.
    if (codec->sendFunction(codec->transmit, int(frameLength), user) != 0)
        return NrpSendFailed;
    return NrpOk;
}

// The shortest request is 4 bytes, header and length; an answer needs 8, with ack and status
// between them. With a length of 0 the frame is complete as soon as the second length byte is in.
bool frameComplete(const NrpFrameCodec *codec)
{
    if (codec->headerCount < 2)
        return false;
    if (codec->frameKind == NrpAnswerFrame && (codec->ackCount < 2 || codec->statusCount < 2))
        return false;
    return codec->lengthCount == 2 && codec->payloadCount == codec->payloadLength;
}

// Hands a complete frame on and clears the receive state for the next one.
int finishFrame(NrpFrameCodec *codec, void *user)
{
    if (codec->frameKind == NrpAnswerFrame) {
        // Only the device sends answers: refuse it, naming the header received.
        const std::uint16_t received = codec->header;
        clearReceiveState(codec);
        // The received header travels in the status field. The caller is told of the rejection
        // whether or not this send succeeds.
        sendFrame(codec, NrpAnswerFrame, 0, 0, NrpAnswerRejected, received, nullptr, 0, user);
        return NrpAnswerRejected;
    }
    // The payload points into the context and holds only during the call. The receive state still
    // describes this finished frame, so the callback must not call nrpReceive on the same context:
    // that would deliver the frame again. It may clear the context but not release its memory,
    // which is written to right after.
    const int result = codec->appCommandFunction(codec, codec->group, codec->command,
                                                 codec->payload, codec->payloadCount, user);
    clearReceiveState(codec);
    return result;
}

} // namespace

std::uint16_t nrpMakeHeader(int kind, int group, int command)
{
    if (kind != NrpRequestFrame && kind != NrpAnswerFrame)
        return 0;
    // Group 3 with command 10 fills the low bits with 0x030A. The ranges are not checked here: a
    // group above 127 would spill into the kind bit, which sendFrame rules out beforehand.
    return std::uint16_t((unsigned(kind) << 15) | (unsigned(group) << 8) | unsigned(command));
}

// Places the context in memory that the caller provides and keeps owning. Returns null if that
// memory is missing, too small or misaligned.
NrpFrameCodec *nrpInit(void *memory, std::size_t size)
{
    if (!memory || size < sizeof(NrpFrameCodec))
        return nullptr;
    if (reinterpret_cast<std::uintptr_t>(memory) % alignof(NrpFrameCodec) != 0)
        return nullptr;
    auto *codec = new (memory) NrpFrameCodec; // trivial: fields set below
    std::memset(static_cast<void *>(codec), 0, sizeof(NrpFrameCodec));
    // Set explicitly because the language does not promise that zeroed bytes form a null pointer.
    codec->sendFunction = nullptr;
    codec->appCommandFunction = nullptr;
    codec->userData = nullptr;
    return codec;
}

// Releases no memory. With the callbacks gone, sending and receiving report NrpNoCallback until
// they are set again.
int nrpDeinit(NrpFrameCodec *codec)
{
    if (!codec)
        return NrpInvalidArgument;
    std::memset(static_cast<void *>(codec), 0, sizeof(NrpFrameCodec));
    codec->sendFunction = nullptr;
    codec->appCommandFunction = nullptr;
    codec->userData = nullptr;
    return NrpOk;
}

// Looks at the pointer alone, so a context cleared by nrpDeinit still passes.
bool nrpIsValid(const NrpFrameCodec *codec)
{
    return codec != nullptr;
}

int nrpSetSendFunction(NrpFrameCodec *codec, NrpSendFunction function)
{
    if (!codec)
        return NrpInvalidArgument;
    codec->sendFunction = function;
    return NrpOk;
}

int nrpSetAppCommandFunction(NrpFrameCodec *codec, NrpAppCommandFunction function)
{
    if (!codec)
        return NrpInvalidArgument;
    codec->appCommandFunction = function;
    return NrpOk;
}

// Kept for nrpGetUserData; the callbacks receive the user argument of the send or receive call,
// not this pointer.
int nrpSetUserData(NrpFrameCodec *codec, void *user)
{
    if (!codec)
        return NrpInvalidArgument;
    codec->userData = user;
    return NrpOk;
}

NrpSendFunction nrpGetSendFunction(const NrpFrameCodec *codec)
{
    return codec ? codec->sendFunction : nullptr;
}

NrpAppCommandFunction nrpGetAppCommandFunction(const NrpFrameCodec *codec)
{
    return codec ? codec->appCommandFunction : nullptr;
}

void *nrpGetUserData(const NrpFrameCodec *codec)
{
    return codec ? codec->userData : nullptr;
}

int nrpSendRequest(NrpFrameCodec *codec, int group, int command, const std::uint8_t *payload,
                   std::uint16_t length, void *user)
{
    return sendFrame(codec, NrpRequestFrame, group, command, 0, 0, payload, length, user);
}

int nrpSendAnswer(NrpFrameCodec *codec, int group, int command, std::uint16_t ack,
                  std::uint16_t status, const std::uint8_t *payload, std::uint16_t length,
                  void *user)
{
    return sendFrame(codec, NrpAnswerFrame, group, command, ack, status, payload, length, user);
}

// Consumes a chunk of any size. A request with 3 payload bytes is 7 bytes long: if 5 arrive first,
// the call stores one payload byte and returns NrpIncomplete, and the next call takes the other 2
// and runs the command. NrpIncomplete is thus the normal result for a partial frame.
int nrpReceive(NrpFrameCodec *codec, const std::uint8_t *data, unsigned length, void *user)
{
    if (!codec || !data || length == 0)
        return NrpInvalidArgument;
    if (!codec->sendFunction || !codec->appCommandFunction)
        return NrpNoCallback;

    // The position in the chunk is kept directly, so a frame that began in an
    // earlier call never needs its byte counts summed to find where it ends.
    std::size_t pos = 0;
    while (pos < length) {
        const std::uint8_t byte = data[pos];
        if (codec->headerCount < 2) {
            codec->headerBytes[codec->headerCount++] = byte;
            if (codec->headerCount == 2) {
                // The bytes 0x0A, 0x03 give 0x030A: kind 0, group 3, command 10.
                codec->header = word(codec->headerBytes);
                codec->frameKind = std::uint16_t(codec->header >> 15);
                codec->group = (codec->header >> 8) & 0x7f;
                codec->command = codec->header & 0xff;
            }
            ++pos;
        } else if (codec->frameKind == NrpAnswerFrame && codec->ackCount < 2) {
            codec->ackBytes[codec->ackCount++] = byte;
            if (codec->ackCount == 2)
                codec->ack = word(codec->ackBytes);
            ++pos;
        } else if (codec->frameKind == NrpAnswerFrame && codec->statusCount < 2) {
            codec->statusBytes[codec->statusCount++] = byte;
            if (codec->statusCount == 2)
                codec->status = word(codec->statusBytes);
            ++pos;
        } else if (codec->lengthCount < 2) {
            codec->lengthBytes[codec->lengthCount++] = byte;
            if (codec->lengthCount == 2)
                codec->payloadLength = word(codec->lengthBytes);
            ++pos;
        } else if (codec->payloadCount < codec->payloadLength) {
            const std::size_t missing = std::size_t(codec->payloadLength) - codec->payloadCount;
            const std::size_t available = std::size_t(length) - pos;
            // Payload is copied in one block, up to the end of the frame or of the chunk,
            // whichever comes first.
            const std::size_t take = missing < available ? missing : available;
            std::memcpy(codec->payload + codec->payloadCount, data + pos, take);
            codec->payloadCount = std::uint16_t(codec->payloadCount + take);
            pos += take;
        } else {
            // The frame is complete and this byte starts the next one: finish
            // the frame, then take the byte again.
            const int result = finishFrame(codec, user);
            // An error ends the call, and the remaining bytes of the chunk are dropped.
            if (result != NrpOk)
                return result;
            // The command may have shut the connection down and cleared the
            // context; the rest of the chunk belongs to nobody then.
            if (!codec->appCommandFunction || !codec->sendFunction)
                return NrpOk;
        }
    }
    // A frame that ends exactly with the chunk is finished here; otherwise its command would wait
    // until the next frame's first byte.
    if (frameComplete(codec))
        return finishFrame(codec, user);
    return NrpIncomplete;
}

// Drops a partly received frame. The next byte is then read as the first header byte, so call this
// only where a new frame begins.
int nrpResetReceiver(NrpFrameCodec *codec)
{
    if (!codec)
        return NrpInvalidArgument;
    clearReceiveState(codec);
    return NrpOk;
}
