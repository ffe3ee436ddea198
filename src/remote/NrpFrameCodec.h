#pragma once

// Link layer of the remote-control protocol: request frames in, answer frames
// out, over a byte stream that may arrive in any chunking.
//
// Plain procedural on purpose: one context record in memory the caller owns,
// functions returning integer result codes, no allocation, no logging. The
// outside world is reached only through the two callbacks.
//
// Request frame (client to device), little-endian:
//   header word (bit 15 clear) | payload length N | N payload bytes
// Answer frame (device to client), little-endian:
//   header word (bit 15 set) | acknowledge code | status word | N | payload
// Header word: bit 15 frame kind, bits 8..14 command group, bits 0..7 command.

#include <cstddef>
#include <cstdint>

struct NrpFrameCodec;

// Writes `length` bytes to the peer; 0 when written, anything else on failure.
using NrpSendFunction = int (*)(const std::uint8_t *data, int length, void *user);

// Executes one received request, normally answering it with nrpSendAnswer on
// the same context before it returns. `payload` points into the context and is
// valid only during the call. 0 means handled; any other value stops the
// current chunk and becomes the result of nrpReceive.
using NrpAppCommandFunction = int (*)(NrpFrameCodec *codec, int group, std::uint16_t command,
                                      const std::uint8_t *payload, std::uint16_t length,
                                      void *user);

enum NrpFrameKind : int { NrpRequestFrame = 0, NrpAnswerFrame = 1 };

// Result codes of the codec.
enum NrpResult : int {
    NrpOk = 0,
    NrpFrameTooLarge = 2,   // header plus payload above the transmit buffer
    NrpInvalidArgument = 3, // null context, null data with a length, empty chunk, bad group
    NrpNoCallback = 4,      // a needed callback is not set
    NrpFrameComplete = 5,   // receive loop only: a frame ended with the chunk; never returned
    NrpFrameFollows = 6,    // receive loop only: a complete frame and a further byte
    NrpIncomplete = 7,      // the chunk ended inside a frame, which is kept for the next call
    NrpAnswerRejected = 9,  // the peer sent an answer frame; the error frame went back
    NrpSendFailed = 10      // the send function reported failure
};

constexpr std::size_t NrpMaxPayload = 65535;
constexpr std::size_t NrpRequestHeaderSize = 4;
constexpr std::size_t NrpAnswerHeaderSize = 8;
constexpr std::size_t NrpTransmitBufferSize = NrpAnswerHeaderSize + NrpMaxPayload; // 65543

// The context. Callers treat the fields as private and use the functions below.
struct NrpFrameCodec
{
    NrpSendFunction sendFunction;
    NrpAppCommandFunction appCommandFunction;
    void *userData; // kept for the owner; the callbacks get the per-call user argument

    // Receive state of the frame in progress.
    std::uint8_t headerBytes[2];
    std::uint16_t headerCount;
    std::uint16_t header;
    std::uint16_t frameKind;
    std::int32_t group;
    std::uint16_t command;
    std::uint8_t ackBytes[2]; // answer frames only
    std::uint16_t ackCount;
    std::uint32_t ack;
    std::uint8_t statusBytes[2]; // answer frames only
    std::uint16_t statusCount;
    std::uint16_t status;
    std::uint8_t lengthBytes[2];
    std::uint16_t lengthCount;
    std::uint16_t payloadLength;
    std::uint8_t payload[NrpMaxPayload + 1];
    std::uint16_t payloadCount;

    std::uint8_t transmit[NrpTransmitBufferSize];
};

// (kind << 15) | (group << 8) | command, cut to 16 bits, for kind 0 or 1; 0 for
// any other kind. Group and command are not masked (see nrpSendRequest).
std::uint16_t nrpMakeHeader(int kind, int group, int command);

// Sets up a context in `memory`: null when memory is null, smaller than the
// context or not aligned for it; else every field zeroed and the context.
NrpFrameCodec *nrpInit(void *memory, std::size_t size);
// Zeroes the whole context, callbacks included. 3 for a null context.
int nrpDeinit(NrpFrameCodec *codec);
bool nrpIsValid(const NrpFrameCodec *codec);

int nrpSetSendFunction(NrpFrameCodec *codec, NrpSendFunction function);
int nrpSetAppCommandFunction(NrpFrameCodec *codec, NrpAppCommandFunction function);
int nrpSetUserData(NrpFrameCodec *codec, void *user);
NrpSendFunction nrpGetSendFunction(const NrpFrameCodec *codec);
NrpAppCommandFunction nrpGetAppCommandFunction(const NrpFrameCodec *codec);
void *nrpGetUserData(const NrpFrameCodec *codec);

// Build one frame in the transmit buffer and hand it to the send function.
// Group 0..127 and command 0..255; anything else is refused with 3, since it
// would spill into the frame-kind bit or the group.
int nrpSendRequest(NrpFrameCodec *codec, int group, int command, const std::uint8_t *payload,
                   std::uint16_t length, void *user);
int nrpSendAnswer(NrpFrameCodec *codec, int group, int command, std::uint16_t ack,
                  std::uint16_t status, const std::uint8_t *payload, std::uint16_t length,
                  void *user);

// Consumes one chunk of received bytes: every complete request goes to the
// application-command function, in order. 0 when the chunk ended on a frame
// boundary, 7 when it ended inside a frame (kept for the next call), 9 after
// an answer frame from the peer (error frame sent, rest of the chunk dropped),
// or the application-command function's non-zero result (rest dropped).
int nrpReceive(NrpFrameCodec *codec, const std::uint8_t *data, unsigned length, void *user);

// Drops a partially received frame. 3 for a null context.
int nrpResetReceiver(NrpFrameCodec *codec);
