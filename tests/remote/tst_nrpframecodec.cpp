// Frame codec: golden frames, chunking, refusals.
//
// Every byte string here was written by hand from the frame layout (header
// word = kind << 15 | group << 8 | command, low byte first; then, in answers,
// acknowledge and status words; then the payload length, low byte first), and
// the short ones are the examples of the protocol description. None was
// produced by the codec.

#include "NrpFrameCodec.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <memory>

// Drives the frame codec from both ends through a harness that plays the transport and the
// application. Chunks go in through nrpReceive, decoded requests come back as recorded strings,
// and whatever the codec sends gathers in one byte array. The harness travels as the user pointer
// of each call and the callbacks cast it back, so a call that can reach a callback must pass it.
// The result codes are part of what is checked: 0 means the chunk ended on a frame boundary, 7
// that a frame is still incomplete, 3 a bad argument, 4 a missing callback, 9 a refused answer
// frame and 10 a failed send.
Q_DECLARE_METATYPE(QList<int>)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A codec with recording callbacks. The context is 128 KiB: kept on the heap.
struct Harness
{
    // The codec is set up inside the harness's own heap block, and both callbacks are installed
    // because nrpReceive refuses to work without either of them.
    Harness()
        : memory(new NrpFrameCodec)
        , codec(nrpInit(memory.get(), sizeof(NrpFrameCodec)))
    {
        nrpSetSendFunction(codec, &Harness::send);
        nrpSetAppCommandFunction(codec, &Harness::command);
    }

    static int send(const std::uint8_t *data, int length, void *user)
    {
        auto *self = static_cast<Harness *>(user);
        // Recorded before the result is returned, so a send that is made to fail still shows what
        // was handed over.
        self->sent += QByteArray(reinterpret_cast<const char *>(data), length);
        return self->sendResult;
    }

    // Records "group,command:payload-hex" and answers each request with its
    // payload echoed, acknowledge 0 and status 0x8001.
    static int command(NrpFrameCodec *codec, int group, std::uint16_t command,
                       const std::uint8_t *payload, std::uint16_t length, void *user)
    {
        auto *self = static_cast<Harness *>(user);
        const QByteArray bytes(reinterpret_cast<const char *>(payload), length);
        // Recorded ahead of the branches below, so a command that fails or closes the context is
        // listed too.
        self->commands << QStringLiteral("%1,%2:%3")
                                  .arg(group)
                                  .arg(command)
                                  .arg(QString::fromLatin1(bytes.toHex()));
        // Takes precedence over answer and commandResult. The callback may have cleared the
        // context, so nothing uses the codec after it.
        if (self->onCommand)
            return self->onCommand(codec);
        if (self->answer)
            nrpSendAnswer(codec, group, command, 0, 0x8001, payload, length, user);
        return self->commandResult;
    }

    int receive(const QByteArray &chunk)
    {
        return nrpReceive(codec, reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                          unsigned(chunk.size()), this);
    }

    // Must stay declared before codec: members are initialised in declaration order, and codec is
    // created from this block.
    std::unique_ptr<NrpFrameCodec> memory;
    NrpFrameCodec *codec;
    QStringList commands;
    QByteArray sent;
    bool answer = false;
    int sendResult = 0;
    int commandResult = 0;
    // A plain function pointer, so a lambda assigned here cannot capture anything.
    int (*onCommand)(NrpFrameCodec *) = nullptr;
};

// A recorded client session, written by hand: REQUEST_CONTROL (1,7), STATE
// (1,6) twice, a 3-byte request (1,3), a set-up of 13 bytes (3,0), an update
// chunk of 300 bytes (3,9) and RELEASE_CONTROL (1,8).
QByteArray sessionStream(QStringList *expected)
{
    QByteArray stream;
    stream += hex("07 01 00 00");
    stream += hex("06 01 00 00");
    stream += hex("03 01 03 00 0a 0b 0c");
    stream += hex("06 01 00 00");
    stream += hex("00 03 0d 00 40 42 0f 00 64 00 00 00 3c 00 00 00 01");
    QByteArray chunk;
    // The values wrap at 256: i = 37 gives 259, stored as 0x03. As 7 is odd, the pattern repeats
    // only after 256 bytes, so lost or shifted bytes show up.
    for (int i = 0; i < 300; ++i)
        chunk += char(i * 7);
    stream += hex("09 03 2c 01") + chunk; // 300 = 0x012c
    stream += hex("08 01 00 00");
    *expected = QStringList {"1,7:",
                             "1,6:",
                             "1,3:0a0b0c",
                             "1,6:",
                             "3,0:40420f00640000003c00000001",
                             "3,9:" + QString::fromLatin1(chunk.toHex()),
                             "1,8:"};
    return stream;
}

} // namespace

class TestNrpFrameCodec : public QObject
{
    Q_OBJECT

private slots:
    void makeHeader_data();
    void makeHeader();
    void sendGolden_data();
    void sendGolden();
    void sendRefusals();
    void receiveGolden_data();
    void receiveGolden();
    void receiveRefusals();
    void largestFramesAcrossCalls();
    void randomChunkingDecodesTheSame();
    void commandFailureDropsRestOfChunk();
    void commandThatClosesTheContext();
    void initAndDeinit();
};

void TestNrpFrameCodec::makeHeader_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("header");
    QTest::newRow("request 1,6") << 0 << 1 << 6 << 0x0106;
    // 1 << 15 | 3 << 8 | 21 is 0x8000 + 0x0300 + 0x15 = 0x8315.
    QTest::newRow("answer 3,21 sent as 15 83") << 1 << 3 << 21 << 0x8315;
    QTest::newRow("error frame") << 1 << 0 << 0 << 0x8000;
    QTest::newRow("largest request") << 0 << 127 << 255 << 0x7fff;
    // Kinds other than 0 and 1 give 0. Merely shifted into 16 bits, kind 2 would lose its bit and
    // pass for the request 0x0101, and kind -1 would pass for the answer 0x8101.
    QTest::newRow("kind 2") << 2 << 1 << 1 << 0;
    QTest::newRow("kind -1") << -1 << 1 << 1 << 0;
}

void TestNrpFrameCodec::makeHeader()
{
    QFETCH(int, kind);
    QFETCH(int, group);
    QFETCH(int, command);
    QFETCH(int, header);
    QCOMPARE(int(nrpMakeHeader(kind, group, command)), header);
}

void TestNrpFrameCodec::sendGolden_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("ack");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("answer 1,6 ack 0 status 8001")
            << true << 1 << 6 << 0 << 0x8001 << QByteArray() << hex("06 81 00 00 01 80 00 00");
    // Acknowledge and status differ here, so swapping the two words would show: 2 goes out as 02
    // 00 and 0x0102 as 02 01.
    QTest::newRow("answer with payload") << true << 3 << 1 << 2 << 0x0102 << hex("aa bb cc")
                                         << hex("01 83 02 00 02 01 03 00 aa bb cc");
    // Requests carry no acknowledge or status word, so those two columns are unused and the
    // payload starts after 4 bytes instead of 8.
    QTest::newRow("request 2,5") << false << 2 << 5 << 0 << 0 << hex("aa bb cc")
                                 << hex("05 02 03 00 aa bb cc");
    QTest::newRow("request 127,255")
            << false << 127 << 255 << 0 << 0 << QByteArray() << hex("ff 7f 00 00");
}

void TestNrpFrameCodec::sendGolden()
{
    QFETCH(bool, answer);
    QFETCH(int, group);
    QFETCH(int, command);
    QFETCH(int, ack);
    QFETCH(int, status);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    Harness h;
    const auto *data = reinterpret_cast<const std::uint8_t *>(payload.constData());
    const auto length = std::uint16_t(payload.size());
    const int result = answer ? nrpSendAnswer(h.codec, group, command, std::uint16_t(ack),
                                              std::uint16_t(status), data, length, &h)
                              : nrpSendRequest(h.codec, group, command, data, length, &h);
    QCOMPARE(result, 0);
    QCOMPARE(h.sent.toHex(' '), frame.toHex(' '));
}

void TestNrpFrameCodec::sendRefusals()
{
    Harness h;
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    // A null payload is refused when the length says there are bytes to read.
    QCOMPARE(nrpSendAnswer(h.codec, 1, 6, 0, 0, nullptr, 5, &h), 3);
    QCOMPARE(nrpSendAnswer(nullptr, 1, 6, 0, 0, five, 5, &h), 3);
    // A group above 127 would set the frame-kind bit, a command above 255 the group.
    QCOMPARE(nrpSendRequest(h.codec, 128, 1, five, 5, &h), 3);
    QCOMPARE(nrpSendRequest(h.codec, 1, 256, five, 5, &h), 3);
    QCOMPARE(nrpSendAnswer(h.codec, -1, 1, 0, 0, five, 5, &h), 3);
    // The refusals above happen before the send callback is reached.
    QVERIFY(h.sent.isEmpty());

    h.sendResult = 1;
    // The callback's own value, 1, is not passed on; the caller sees 10.
    QCOMPARE(nrpSendAnswer(h.codec, 1, 6, 0, 0, five, 5, &h), 10);
    // 8 bytes of answer header and 5 of payload.
    QCOMPARE(h.sent.size(), 13); // handed over once, not retried

    nrpSetSendFunction(h.codec, nullptr);
    QCOMPARE(nrpSendRequest(h.codec, 1, 6, five, 5, &h), 4);
}

void TestNrpFrameCodec::receiveGolden_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    // One result for each chunk, in the same order.
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("empty request in one call")
            << QList<QByteArray> {hex("06 01 00 00")} << QList<int> {0} << QStringList {"1,6:"}
            << QByteArray();
    QTest::newRow("empty request byte by byte")
            << QList<QByteArray> {hex("06"), hex("01"), hex("00"), hex("00")}
            << QList<int> {7, 7, 7, 0} << QStringList {"1,6:"} << QByteArray();
    QTest::newRow("two requests in one chunk")
            << QList<QByteArray> {hex("06 01 00 00 03 01 02 00 aa bb")} << QList<int> {0}
            << QStringList {"1,6:", "1,3:aabb"} << QByteArray();
    // The first request is delivered during the first call even though that call returns 7 for the
    // three bytes left over.
    QTest::newRow("request then 3 bytes of the next")
            << QList<QByteArray> {hex("06 01 00 00 03 01 02"), hex("00 aa bb")} << QList<int> {7, 0}
            << QStringList {"1,6:", "1,3:aabb"} << QByteArray();
    QTest::newRow("payload short by one") << QList<QByteArray> {hex("01 01 03 00 aa bb")}
                                          << QList<int> {7} << QStringList {} << QByteArray();
    QTest::newRow("group 127 command 255")
            << QList<QByteArray> {hex("ff 7f 01 00 5a")} << QList<int> {0}
            << QStringList {"127,255:5a"} << QByteArray();
    // The codec replies with an error frame: header 0x8000, the code 9 in the acknowledge word,
    // the refused header in the status word and no payload.
    QTest::newRow("answer frame refused")
            << QList<QByteArray> {hex("00 80 00 00 00 00 00 00")} << QList<int> {9}
            << QStringList {} << hex("00 80 09 00 00 80 00 00");
    // The refusal waits for the whole frame, 8 header bytes and 2 of payload, so the first two
    // chunks still return 7. The reply names the refused header 0x8106 as 06 81.
    QTest::newRow("answer frame with payload, split")
            << QList<QByteArray> {hex("06 81 00"), hex("00 01 80 02 00 aa"), hex("bb")}
            << QList<int> {7, 7, 9} << QStringList {} << hex("00 80 09 00 06 81 00 00");
    // Only the rest of that chunk is lost. The next call starts on a fresh frame, so 1,7 is
    // decoded.
    QTest::newRow("request after a refused answer in the same chunk is dropped")
            << QList<QByteArray> {hex("00 80 00 00 00 00 00 00 06 01 00 00"), hex("07 01 00 00")}
            << QList<int> {9, 0} << QStringList {"1,7:"} << hex("00 80 09 00 00 80 00 00");
}

void TestNrpFrameCodec::receiveGolden()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, sent);
    Harness h;
    QList<int> got;
    for (const QByteArray &chunk : chunks)
        got << h.receive(chunk);
    QCOMPARE(got, results);
    QCOMPARE(h.commands, commands);
    QCOMPARE(h.sent.toHex(' '), sent.toHex(' '));
}

void TestNrpFrameCodec::receiveRefusals()
{
    Harness h;
    const std::uint8_t byte = 0;
    QCOMPARE(nrpReceive(nullptr, &byte, 1, &h), 3);
    QCOMPARE(nrpReceive(h.codec, nullptr, 1, &h), 3);

    // An empty chunk changes nothing: the partial frame is completed later.
    QCOMPARE(h.receive(hex("06 01 00")), 7);
    // A length of 0 is reported as a bad argument, yet the three bytes already taken in must
    // survive it.
    QCOMPARE(nrpReceive(h.codec, &byte, 0, &h), 3);
    QCOMPARE(h.receive(hex("00")), 0);
    QCOMPARE(h.commands, QStringList {"1,6:"});

    // Without either callback nothing is consumed.
    nrpSetAppCommandFunction(h.codec, nullptr);
    QCOMPARE(h.receive(hex("06 01")), 4);
    nrpSetAppCommandFunction(h.codec, &Harness::command);
    nrpSetSendFunction(h.codec, nullptr);
    QCOMPARE(h.receive(hex("06 01")), 4);
    nrpSetSendFunction(h.codec, &Harness::send);
    // Shows that the refused bytes were not kept. With 06 01 still in the buffer, 07 01 would be
    // read as a payload length of 0x0107 = 263 and the result would be 7.
    QCOMPARE(h.receive(hex("07 01 00 00")), 0);
    QCOMPARE(h.commands, (QStringList {"1,6:", "1,7:"}));

    // A reset drops the partial frame.
    QCOMPARE(h.receive(hex("03 01 05 00 aa")), 7);
    QCOMPARE(nrpResetReceiver(h.codec), 0);
    QCOMPARE(nrpResetReceiver(nullptr), 3);
    QCOMPARE(h.receive(hex("08 01 00 00")), 0);
    // The list is what proves the reset. Without it, the four bytes 08 01 00 00 would complete the
    // 5-byte payload begun with aa, and the call would return 0 all the same, but with 1,3
    // recorded instead of 1,8.
    QCOMPARE(h.commands, (QStringList {"1,6:", "1,7:", "1,8:"}));
}

// Frames of 65535 payload bytes: the end of such a frame lies 65539 bytes
// after its start, beyond what 16 bits count. Sent whole, split inside the
// payload and split right after the header, each followed by a short request.
void TestNrpFrameCodec::largestFramesAcrossCalls()
{
    QByteArray payload(65535, Qt::Uninitialized);
    // A period of 251 does not line up with 256 or other powers of two, so a block copied to the
    // wrong place changes the bytes.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i % 251);
    const QByteArray big = hex("09 03 ff ff") + payload;
    const QByteArray small = hex("06 01 00 00");
    const QStringList expected {"3,9:" + QString::fromLatin1(payload.toHex()), "1,6:"};
    // 0 sends all in one call. 2 cuts between header word and length, 4 right after the header, 10
    // and 40000 inside the payload, 65538 one byte before the frame's end, 65539 exactly on it,
    // and 65541 in the middle of the short request's header.
    for (int split : {0, 2, 4, 10, 40000, 65538, 65539, 65541}) {
        Harness h;
        h.answer = true;
        const QByteArray stream = big + small + big;
        if (split > 0) // 0 when the split falls on the end of the first frame
            QCOMPARE(h.receive(stream.left(split)), split == big.size() ? 0 : 7);
        QCOMPARE(h.receive(stream.mid(split)), 0);
        // The stream is big, small, big, so the first entry is expected again at the end.
        QCOMPARE(h.commands, expected + QStringList {expected.first()});
        // Each answer echoes the payload: 8 + 65535 bytes, then 8, then again.
        QCOMPARE(h.sent.size(), 2 * (8 + 65535) + 8);
        // Header 0x8309 is the request's 0x0309 with the answer bit set, followed by acknowledge
        // 0, status 0x8001 and length 65535.
        QCOMPARE(h.sent.mid(0, 8), hex("09 83 00 00 01 80 ff ff"));
        QCOMPARE(h.sent.mid(8, 65535), payload);
    }
}

void TestNrpFrameCodec::randomChunkingDecodesTheSame()
{
    QStringList expected;
    const QByteArray stream = sessionStream(&expected);
    // A new seed is drawn on each run and printed on failure. To repeat a failure, put that seed
    // here and keep the loop as it is, since all rounds draw from the same generator.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 0; round < 200; ++round) {
        Harness h;
        int pos = 0;
        int last = 0;
        while (pos < stream.size()) {
            // bounded(n) yields 0 to n - 1, so a chunk has at least one byte and at most what is
            // left. An empty chunk would return 3 and fail the check below.
            const int take = 1 + int(random.bounded(quint32(stream.size() - pos)));
            last = h.receive(stream.mid(pos, take));
            QVERIFY2(last == 0 || last == 7, qPrintable(QString::number(seed)));
            pos += take;
        }
        // The stream ends with a complete frame, so the last call must not report a partial one.
        QCOMPARE(last, 0);
        QVERIFY2(h.commands == expected, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }
}

void TestNrpFrameCodec::commandFailureDropsRestOfChunk()
{
    Harness h;
    h.commandResult = 42;
    // The command's own result comes back unchanged, and the second request in the chunk is never
    // delivered.
    QCOMPARE(h.receive(hex("06 01 00 00 07 01 00 00")), 42);
    QCOMPARE(h.commands, QStringList {"1,6:"});
    // Still 42 because the callback keeps failing. That 1,8 is recorded shows the receiver began
    // on a frame boundary.
    QCOMPARE(h.receive(hex("08 01 00 00")), 42); // state was reset after the failure
    QCOMPARE(h.commands, (QStringList {"1,6:", "1,8:"}));
    // Unlike a refused answer frame, a failed command makes the codec send nothing by itself.
    QVERIFY(h.sent.isEmpty());
}

// A command may close the connection, which clears the context while the
// codec still walks the chunk.
void TestNrpFrameCodec::commandThatClosesTheContext()
{
    Harness h;
    h.onCommand = [](NrpFrameCodec *codec) { return nrpDeinit(codec); };
    // The result is the callback's 0, not the 7 that the trailing 08 01 would otherwise cause:
    // after the context is cleared, the rest of the chunk is left unread.
    QCOMPARE(h.receive(hex("06 01 00 00 07 01 00 00 08 01")), 0);
    QCOMPARE(h.commands, QStringList {"1,6:"});
    QVERIFY(!nrpGetSendFunction(h.codec));
}

void TestNrpFrameCodec::initAndDeinit()
{
    auto memory = std::make_unique<NrpFrameCodec>();
    QVERIFY(!nrpInit(nullptr, sizeof(NrpFrameCodec)));
    // One byte less than the context needs is already refused.
    QVERIFY(!nrpInit(memory.get(), sizeof(NrpFrameCodec) - 1));
    // A block that is large enough but not aligned for the context.
    std::unique_ptr<char[]> raw(new char[sizeof(NrpFrameCodec) + 16]);
    // Gives an odd address whether the block starts on an even or an odd one. The shift is at most
    // 1, so the size passed below still lies within the 16 spare bytes, and alignment is the only
    // ground for refusal.
    char *odd = raw.get() + (reinterpret_cast<std::uintptr_t>(raw.get()) % 2 == 0 ? 1 : 0);
    QVERIFY(!nrpInit(odd, sizeof(NrpFrameCodec) + 8));

    // Filled with a non-zero pattern first, so that the null and zero checks below prove that
    // nrpInit cleared the memory.
    std::memset(static_cast<void *>(memory.get()), 0xa5, sizeof(NrpFrameCodec));
    NrpFrameCodec *codec = nrpInit(memory.get(), sizeof(NrpFrameCodec));
    // The context lives in the caller's block. The block stays with its owner, so nrpDeinit clears
    // it without freeing it, and the getters can still be called afterwards.
    QCOMPARE(static_cast<void *>(codec), static_cast<void *>(memory.get()));
    QVERIFY(nrpIsValid(codec));
    QVERIFY(!nrpGetSendFunction(codec));
    QVERIFY(!nrpGetAppCommandFunction(codec));
    QVERIFY(!nrpGetUserData(codec));
    QCOMPARE(int(codec->headerCount), 0);
    // One byte from inside the transmit buffer, as a sample that the clearing reaches beyond the
    // leading fields.
    QCOMPARE(int(codec->transmit[100]), 0);

    int user = 0;
    QCOMPARE(nrpSetUserData(codec, &user), 0);
    QCOMPARE(nrpGetUserData(codec), static_cast<void *>(&user));
    QCOMPARE(nrpSetSendFunction(codec, &Harness::send), 0);
    QCOMPARE(nrpDeinit(codec), 0);
    QVERIFY(!nrpGetSendFunction(codec));
    QVERIFY(!nrpGetUserData(codec));

    // With a null context the setters and nrpDeinit return 3, while the getters return null.
    QVERIFY(!nrpIsValid(nullptr));
    QCOMPARE(nrpDeinit(nullptr), 3);
    QCOMPARE(nrpSetSendFunction(nullptr, &Harness::send), 3);
    QCOMPARE(nrpSetAppCommandFunction(nullptr, &Harness::command), 3);
    QCOMPARE(nrpSetUserData(nullptr, &user), 3);
    QVERIFY(!nrpGetSendFunction(nullptr));
    QVERIFY(!nrpGetAppCommandFunction(nullptr));
    QVERIFY(!nrpGetUserData(nullptr));
}

// Runs the tests without a GUI application object. The .moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNrpFrameCodec)
#include "tst_nrpframecodec.moc"
