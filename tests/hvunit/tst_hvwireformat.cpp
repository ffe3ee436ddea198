// The HV unit's frame format: hex fields, checksum, reply layouts, set payloads
// and the identification record; plus the two small rules next to it (start
// temperature extremes, the type text as system name).
#include "ConfigStoreStub.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "HVUnitSystemName.h"
#include "HVWireFormat.h"
#include "LogCapture.h"
#include "StartTemperature.h"

#include <QtTest/QtTest>

#include <limits>

namespace {

// The 80 data characters of an identification.
QByteArray identification(int maxKV, quint64 caps, int maxTestTime = 90, quint32 minF = 10,
                          quint32 maxF = 100, const QByteArray &type = "SIM-VLF-44          ",
                          int fwMajor = 1, int fwMinor = 30)
{
    // Widths in characters: four fields of 2, the type text of 20, two voltages of 4, two
    // frequencies of 8, the test time of 4, the capability bits of 16 and 8 zeros, together 80.
    // The maximum voltage therefore sits at index 28 to 31. A longer type text is cut to 20, so
    // the later fields keep their places.
    return HVWire::formatHex(2, 2) + HVWire::formatHex(1, 2) + HVWire::formatHex(fwMajor, 2) +
           HVWire::formatHex(fwMinor, 2) + type.leftJustified(20, ' ', true) +
           HVWire::formatHex(maxKV, 4) + HVWire::formatHex(14, 4) + HVWire::formatHex(minF, 8) +
           HVWire::formatHex(maxF, 8) + HVWire::formatHex(maxTestTime, 4) +
           HVWire::formatHex(caps, 16) + QByteArray(8, '0');
}

// Holds a single string in memory and ignores the key, so whatever is read or written through it
// is the one name under test.
class NameStore : public ConfigStoreStub
{
public:
    QString name;
    int getStringDefault(IKey *, const QString &, QString &value, const QString &) override
    {
        // value is both input and output: with nothing stored, the text passed in is taken over as
        // the stored name; otherwise it is replaced by what is stored.
        if (name.isEmpty())
            name = value;
        value = name;
        return RC_Ok;
    }
    int setString(IKey *, const QString &, const QString &value, const QString &) override
    {
        name = value;
        return RC_Ok;
    }
    int setReadonly(IKey *, const QString &) override { return RC_Ok; }
};

} // namespace

class TestHVWireFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void hexFields()
    {
        QCOMPARE(HVWire::formatHex(0x1A2B, 8), QByteArray("00001A2B"));
        // A value too wide for the field loses its upper digits without notice: 0x123456789 in 4
        // digits leaves 6789.
        QCOMPARE(HVWire::formatHex(0x123456789ULL, 4), QByteArray("6789"));
        // 16 digits hold 64 bits; a wider field gives an empty text here and 0 when parsing.
        QCOMPARE(HVWire::formatHex(1, 17), QByteArray());
        QCOMPARE(HVWire::parseHex("ab", 2), quint64(0xAB));
        // F and 2 are taken, G ends the parsing, and the 1 to its left is lost, which leaves 0x2F.
        QCOMPARE(HVWire::parseHex("1G2F", 4), quint64(0x2F)); // parsed from the right
        QCOMPARE(HVWire::parseHex("12", 17), quint64(0));
        // A preset value shows that the strict variant leaves its output alone when it refuses the
        // text.
        quint64 v = 7;
        QVERIFY(!HVWire::parseHexStrict("1G", 2, v));
        QCOMPARE(v, quint64(7));
        // Mixed case and the full 16 digits: the result must fill all 64 bits without overflow.
        QVERIFY(HVWire::parseHexStrict("FfFfFfFfFfFfFfFf", 16, v));
        QCOMPARE(v, std::numeric_limits<quint64>::max());
    }

    void checksum()
    {
        // The published check value of CRC-16/CCITT-FALSE.
        QCOMPARE(HVWire::crc16Ccitt("123456789", 9), quint16(0x29B1));
        // With no data the sum is its start value.
        QCOMPARE(HVWire::crc16Ccitt("", 0), quint16(0xFFFF));

        const QByteArray data = "00004001";
        // The sum covers the 8 data characters only; the letter in front is not part of it.
        const QByteArray sum = HVWire::formatHex(HVWire::crc16Ccitt(data.constData(), 8), 4);
        const QByteArray good = "W" + data + sum;
        QVERIFY(HVWire::checkReply('W', good.constData(), good.size()));
        // The checksum digits may arrive in lower case.
        const QByteArray lower = "W" + data + sum.toLower();
        QVERIFY(HVWire::checkReply('W', lower.constData(), lower.size()));
        // An intact reply is still refused when its letter is not the one asked for.
        QVERIFY(!HVWire::checkReply('H', good.constData(), good.size()));
        // One data character altered, 1 to 3, with the sum of the original data kept.
        const QByteArray changed = "W00004003" + sum;
        QVERIFY(!HVWire::checkReply('W', changed.constData(), changed.size()));
        // Letter and four digits leave no room for data, and 1234 is not the sum of an empty text
        // either.
        QVERIFY(!HVWire::checkReply('W', "W1234", 5));
    }

    // capacity is the number of values the caller has room for, count the number decoded or -1 on
    // refusal. Together the rows fix the width and the sign of each field by letter.
    void decoding_data()
    {
        QTest::addColumn<char>("letter");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qint64>>("values");

        using L = QList<qint64>;
        // Eight digits read as unsigned: the top bit is set and the value still comes out
        // positive.
        QTest::newRow("W") << 'W' << QByteArray("80040001") << 2 << 1 << L {0x80040001};
        // The byte is handed on as 246; decodeReply() does not extend its sign, whatever the row
        // is called.
        QTest::newRow("H negative") << 'H' << QByteArray("F6") << 1 << 1 << L {0xF6};
        // Two digits, then sixteen: 0x18 is 24, and 64 set bits are -1 once stored in a qint64.
        QTest::newRow("K") << 'K' << QByteArray("18FFFFFFFFFFFFFFFF") << 2 << 2 << L {0x18, -1};
        // Fields of 8, 16 and 8 digits. The first is signed, so FFFFFFFF is -1; 3E8 is 1000 and
        // 1F4 is 500.
        QTest::newRow("U signed voltage") << 'U' << QByteArray("FFFFFFFF00000000000003E8000001F4")
                                          << 3 << 3 << L {-1, 1000, 500};
        QTest::newRow("Q") << 'Q' << QByteArray("27102711") << 2 << 2 << L {10000, 10001};
        QTest::newRow("R") << 'R' << QByteArray("00000000004C4B40") << 1 << 1 << L {5000000};
        // The first field is signed 32 bit: FFB3B4C0 lies 0x4C4B40, or 5000000, below 2^32.
        QTest::newRow("V") << 'V' << QByteArray("FFB3B4C0000005DC") << 2 << 2 << L {-5000000, 1500};
        // The length must fit the layout exactly: nine characters for an eight-digit field are
        // refused, not cut.
        QTest::newRow("one character too many")
                << 'W' << QByteArray("800400010") << 1 << -1 << L {};
        QTest::newRow("one character short")
                << 'K' << QByteArray("18FFFFFFFFFFFFFFF") << 2 << -1 << L {};
        // This letter yields three values. With room for two, nothing is delivered rather than the
        // first two.
        QTest::newRow("capacity too small")
                << 'U' << QByteArray("FFFFFFFF00000000000003E8000001F4") << 2 << -1 << L {};
        QTest::newRow("non-hex character") << 'F' << QByteArray("0000006G") << 1 << -1 << L {};
        QTest::newRow("no numeric reply") << 'I' << QByteArray("00") << 1 << -1 << L {};
    }

    void decoding()
    {
        QFETCH(char, letter);
        QFETCH(QByteArray, data);
        QFETCH(int, capacity);
        QFETCH(int, count);
        QFETCH(QList<qint64>, values);

        // Recognisable values to detect stray writes; three places are enough for the longest
        // layout in the rows.
        qint64 out[3] = {111, 222, 333};
        QCOMPARE(HVWire::decodeReply(letter, data.constData(), data.size(), out, capacity), count);
        if (count < 0) {
            // Never a partial value.
            QCOMPARE(out[0], qint64(111));
            // The refused rows carry an empty values list, so there is nothing left to compare.
            return;
        }
        for (int i = 0; i < count; ++i)
            QCOMPARE(out[i], values.at(i));
    }

    void setPayloads_data()
    {
        QTest::addColumn<char>("letter");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<int>("polarity");
        QTest::addColumn<int>("cosRectType");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("payload");

        // For letter m the mode in first selects the code. With mode 18 the polarity decides as
        // well: 0 gives 2B, 2 gives 2D.
        QTest::newRow("m DC positive")
                << 'm' << qint64(18) << qint64(0) << 0 << 0 << true << QByteArray("2B");
        QTest::newRow("m DC negative")
                << 'm' << qint64(18) << qint64(0) << 2 << 0 << true << QByteArray("2D");
        QTest::newRow("m rect") << 'm' << qint64(16) << qint64(0) << 0 << 0 << true
                                << QByteArray("72");
        QTest::newRow("m cos-rect 2")
                << 'm' << qint64(17) << qint64(0) << 0 << 2 << true << QByteArray("63");
        QTest::newRow("m DAC negative")
                << 'm' << qint64(19) << qint64(0) << 1 << 0 << true << QByteArray("64");
        // A mode without a code of its own is not refused: the call succeeds with payload 00.
        QTest::newRow("m other mode")
                << 'm' << qint64(25) << qint64(0) << 0 << 0 << true << QByteArray("00");
        // Bit 8 of the input moves to bit 7 of the byte while bit 1 keeps its place: 0x102 becomes
        // 0x82.
        QTest::newRow("b control and burn")
                << 'b' << qint64(0x102) << qint64(0) << 0 << 0 << true << QByteArray("82");
        QTest::newRow("b development")
                << 'b' << qint64(1) << qint64(0) << 0 << 0 << true << QByteArray("01");
        // 20000000 is 0x1312D00, padded to eight digits.
        QTest::newRow("u") << 'u' << qint64(20000000) << qint64(0) << 0 << 0 << true
                           << QByteArray("01312D00");
        QTest::newRow("u negative")
                << 'u' << qint64(-1) << qint64(0) << 0 << 0 << false << QByteArray();
        QTest::newRow("t") << 't' << qint64(90) << qint64(0) << 0 << 0 << true
                           << QByteArray("005A");
        // 0x10000 needs five digits. It is refused, whereas formatHex() would cut it to 0000.
        QTest::newRow("t too long")
                << 't' << qint64(0x10000) << qint64(0) << 0 << 0 << false << QByteArray();
        // The first value takes two digits (24 is 0x18) and the second sixteen, in one run without
        // a separator.
        QTest::newRow("k") << 'k' << qint64(24) << qint64(0x103) << 0 << 0 << true
                           << QByteArray("180000000000000103");
        QTest::newRow("q") << 'q' << qint64(10000) << qint64(9999) << 0 << 0 << true
                           << QByteArray("2710270F");
        // Success with an empty payload: this letter is known but carries no data, unlike the next
        // row, whose letter has no set layout and is refused.
        QTest::newRow("r") << 'r' << qint64(0) << qint64(0) << 0 << 0 << true << QByteArray();
        QTest::newRow("no set layout")
                << 'a' << qint64(0) << qint64(0) << 0 << 0 << false << QByteArray();
    }

    void setPayloads()
    {
        QFETCH(char, letter);
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(int, polarity);
        QFETCH(int, cosRectType);
        QFETCH(bool, ok);
        QFETCH(QByteArray, payload);

        QByteArray out;
        QCOMPARE(HVWire::setPayload(letter, first, second, polarity, cosRectType, out), ok);
        // On refusal only the return value is checked; what is then left in out is not laid down
        // here.
        if (ok)
            QCOMPARE(out, payload);
    }

    void clock()
    {
        // Day 1 and month 2 differ, so a swap would be noticed. The fields are hex: day 01, month
        // 02, year 2027 as 07EB, then hour, minute and second.
        const QDateTime when(QDate(2027, 2, 1), QTime(9, 5, 3));
        QCOMPARE(HVWire::clockPayload(when), QByteArray("010207EB090503"));
        QByteArray out;
        // The same moment passed as seconds since the epoch. The QDateTime above is local time, so
        // setPayload() must turn the seconds back into local time to give the same digits.
        QVERIFY(HVWire::setPayload('z', when.toSecsSinceEpoch(), 0, 0, 0, out));
        QCOMPARE(out, QByteArray("010207EB090503"));
    }

    void identificationVoltages_data()
    {
        QTest::addColumn<quint64>("roundingBits");
        QTest::addColumn<quint32>("maxVoltage");
        QTest::addColumn<quint32>("maxVoltagePeak");

        // 44 times the root of 2 is about 62.225, given as 62200000. Bit 62 alone lowers the peak
        // to 62000000, and 62 divided by the root of 2 is 43.84, given as 43800000. Bit 63 alone
        // raises it to 63000000, and 44.55 becomes 44500000. Both bits together act like neither.
        QTest::newRow("neither") << quint64(0) << 44000000u << 62200000u;
        QTest::newRow("both") << (3ULL << 62) << 44000000u << 62200000u;
        QTest::newRow("only 62: down") << (1ULL << 62) << 43800000u << 62000000u;
        QTest::newRow("only 63: up") << (1ULL << 63) << 44500000u << 63000000u;
    }

    void identificationVoltages()
    {
        QFETCH(quint64, roundingBits);
        QFETCH(quint32, maxVoltage);
        QFETCH(quint32, maxVoltagePeak);

        stHVIdentification id;
        // Bit 0 is added to each row because a record without a supported mode would be refused.
        QVERIFY(HVWire::decodeIdentification(identification(44, 1 | roundingBits), id, nullptr));
        QCOMPARE(id.maxVoltage, maxVoltage);
        QCOMPARE(id.maxVoltagePeak, maxVoltagePeak);
        QCOMPARE(id.secondVoltage, qint64(14000000));
        // 14000000 times the root of 2, to the nearest unit; the rounding bits leave the second
        // voltage alone in every row.
        QCOMPARE(id.secondVoltagePeak, qint64(19798990));
        QCOMPARE(id.valid, quint8(1));
    }

    void identificationFields()
    {
        stHVIdentification id;
        // Capability bits are not mode bits: these four must come out as modes 22 and 23 and as
        // feature bits 0, 1 and 3.
        const quint64 caps = (1ULL << 34) | (1ULL << 32) | (1ULL << 11) | (1ULL << 36);
        QVERIFY(HVWire::decodeIdentification(identification(12, caps, 60, 20, 100, "TYPE A", 1, 16),
                                             id, nullptr));
        QCOMPARE(id.supportedModes, (1ULL << 22) | (1ULL << 23));
        QCOMPARE(id.features, quint8(0x0B));
        // The blanks that pad the text to 20 characters stay; removing them is left to the user of
        // the field.
        QCOMPARE(QByteArray(id.typeName), QByteArray("TYPE A              ")); // as sent
        QCOMPARE(id.fwVersionMajor, quint16(1));
        // Minor version 16 travels as the hex digits 10, so reading the field as decimal would
        // give 10.
        QCOMPARE(id.fwVersionMinor, quint16(16));
        QCOMPARE(id.hwVersionMajor, quint16(2));
        QCOMPARE(id.minFrequency, 20u);
        QCOMPARE(id.maxFrequency, 100u);
        QCOMPARE(id.maxTestTime, quint16(60));

        const quint64 modeCaps = (1ULL << 0) | (1ULL << 3) | (1ULL << 4) | (1ULL << 6) |
                                 (1ULL << 7) | (1ULL << 10) | (1ULL << 13) | (1ULL << 14);
        // Eight capability bits give eight modes. The same id is used again, so modes 22 and 23 of
        // the previous record must be gone: the field is replaced, not added to.
        QVERIFY(HVWire::decodeIdentification(identification(44, modeCaps), id, nullptr));
        QCOMPARE(id.supportedModes, (1ULL << 21) | (1ULL << 18) | (1ULL << 16) | (1ULL << 20) |
                                            (1ULL << 44) | (1ULL << 17) | (1ULL << 19) |
                                            (1ULL << 32));
    }

    void implausibleIdentificationIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Bit 1 is set, but it stands for no mode, so the set of modes stays empty.
        QTest::newRow("no supported mode") << identification(44, 1ULL << 1);
        QTest::newRow("maximum voltage 0") << identification(0, 1);
        QTest::newRow("test time 0") << identification(44, 1, 0);
        QTest::newRow("maximum below minimum frequency") << identification(44, 1, 90, 100, 10);
        QByteArray nonHex = identification(44, 1);
        // Index 30 is inside the maximum voltage field, which covers 28 to 31.
        nonHex[30] = 'x';
        QTest::newRow("non-hex voltage") << nonHex;
        QTest::newRow("short") << identification(44, 1).left(79);
    }

    void implausibleIdentificationIsRefused()
    {
        QFETCH(QByteArray, text);
        stHVIdentification id;
        // Preset so that a refused text can be seen to leave the caller's record as it was.
        id.maxVoltage = 123;
        QString reason;
        // A refusal also gives its reason. The pointer is optional; the other tests pass nullptr.
        QVERIFY(!HVWire::decodeIdentification(text, id, &reason));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(id.maxVoltage, 123u);
    }

    void startTemperatureExtremes()
    {
        // The smallest qint64 marks an extreme that is not known yet. Taken as a number it would
        // win every comparison for the lowest value, so the first reading has to replace it on
        // both sides.
        const qint64 none = std::numeric_limits<qint64>::min();
        StartTemperature::Extremes e = StartTemperature::update(none, none, 23);
        QCOMPARE(e.lowest, qint64(23));
        QCOMPARE(e.highest, qint64(23));
        // Only the side that is exceeded moves; a reading inside the range, as below, moves
        // neither.
        e = StartTemperature::update(10, 30, -5);
        QCOMPARE(e.lowest, qint64(-5));
        QCOMPARE(e.highest, qint64(30));
        e = StartTemperature::update(10, 30, 20);
        QCOMPARE(e.lowest, qint64(10));
        QCOMPARE(e.highest, qint64(30));
    }

    void typeTextBecomesSystemNameOnlyWhenSafe()
    {
        NameStore store;
        store.name = QStringLiteral("OLD-NAME");
        // Must come before the first adoption, which reads and writes the name through the global
        // config.
        setConfig(&store);
        stHVIdentification id;

        // Unlike strncpy, qstrncpy terminates the text even if it has to cut it.
        qstrncpy(id.typeName, "VLF 44 kV", sizeof id.typeName);
        // The blanks are taken out on the way: "VLF 44 kV" is stored as "VLF44kV".
        QVERIFY(adoptHVUnitTypeAsSystemName(id));
        QCOMPARE(GlobalFuncs::getSystemName(), QStringLiteral("VLF44kV"));

        LogCapture::instance().clear();
        // A name of dots only, a character unfit for a name, control characters and no text at
        // all: each must be refused and leave the last good name in place.
        const char *bad[] = {"..", "A*B", "\x01\x02", ""};
        for (const char *text : bad) {
            qstrncpy(id.typeName, text, sizeof id.typeName);
            QVERIFY(!adoptHVUnitTypeAsSystemName(id));
            QCOMPARE(store.name, QStringLiteral("VLF44kV"));
        }
        QVERIFY(LogCapture::instance().sync());
        // One "keeping" line for each of the four refused texts, so no refusal passes silently.
        QCOMPARE(LogCapture::instance()
                         .lines(QStringLiteral("HVUnitSystemName"))
                         .filter(QStringLiteral("keeping \"VLF44kV\""))
                         .size(),
                 4);
        // The store is a local object; the global pointer must not outlive it.
        setConfig(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestHVWireFormat)
#include "tst_hvwireformat.moc"
