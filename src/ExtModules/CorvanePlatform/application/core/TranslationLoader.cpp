/*
 * Checks the block structure of a compiled Qt translation before QTranslator gets to read it, so
 * that a length or offset leading outside the buffer ends in a refusal with a reason. isUsable()
 * walks the blocks in memory and then follows each hash entry to its message. isUsableFile() and
 * load() both read the file through readOutsideFile() under the same size limit and pass the bytes
 * to isUsable(). load() then hands those same bytes to a translator that owns them.
 */
#include "TranslationLoader.h"

#include "OutsideXml.h"

#include <QTranslator>

#include <cstring>

namespace {

// Big-endian: the bytes 00 00 01 02 give 258. The caller must have made sure that four bytes are
// there.
quint32 read32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 read16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// The tags of a compiled translation's blocks.
enum BlockTag : uchar {
    Contexts = 0x2f,
    Hashes = 0x42,
    Messages = 0x69,
    NumerusRules = 0x88,
    Dependencies = 0x96,
    Language = 0xa7
};

// One message of the messages block, starting at offset: tagged fields up to
// the end tag, each within the block.
bool messageFits(const uchar *data, quint32 size, quint32 offset)
{
    // The values count up from 1 and are the tag bytes found in the file, so Translation is 3 and
    // Obsolete2 is 9. Reordering the names would misread every message.
    enum {
        End = 1,
        SourceText16,
        Translation,
        Context16,
        Obsolete1,
        SourceText,
        Context,
        Comment,
        Obsolete2
    };
    quint32 at = offset;
    for (;;) {
        // The first offset comes from the file and may already lie past the block. Later rounds
        // end here when a message has no end tag.
        if (at >= size)
            return false;
        const uchar tag = data[at++];
        switch (tag) {
        case End:
            return true;
        case Obsolete1:
            // at is never above size here, so the subtraction cannot wrap, whereas adding 4 to a
            // large at could.
            if (size - at < 4)
                return false;
            at += 4;
            break;
        case Translation:
        case SourceText16:
        case Context16:
        case SourceText:
        case Context:
        case Comment: {
            if (size - at < 4)
                return false;
            const quint32 length = read32(data + at);
            at += 4;
            // This length is a marker with no bytes behind it, so it must be recognised before the
            // range test, which would refuse it. The break leaves only the switch, and the next
            // tag is read.
            if (tag == Translation && length == 0xffffffffu)
                break; // a null translation
            // A translation is UTF-16 text, two bytes to a unit, so an odd length is damage.
            if (length > size - at || (tag == Translation && length % 2 != 0))
                return false;
            at += length;
            break;
        }
        case Obsolete2:
            break;
        // An unknown tag has no known length, so it cannot be skipped.
        default:
            return false;
        }
    }
}

// The contexts block: a table of chains of length-prefixed names.
bool contextsFit(const uchar *data, quint32 size)
{
    if (size < 2)
        return false;
    const quint32 tableSize = read16(data);
    // The name chains start behind the 16-bit table size and its 16-bit slots: 3 slots put them at
    // byte 8.
    const quint32 chains = 2 + 2 * tableSize;
    if (tableSize == 0 || chains > size)
        return false;
    for (quint32 i = 0; i < tableSize; ++i) {
        const quint32 slot = read16(data + 2 + 2 * i);
        if (slot == 0)
            continue;
        // Slots count in steps of two bytes from the start of the chains, and 0 means no chain.
        // With chains at 8, slot 1 leads to byte 10. Both factors are 16-bit values, so the sum
        // cannot overflow.
        quint32 at = chains + 2 * slot;
        for (;;) {
            // A chain ends with a zero length byte, which must itself lie within the block.
            if (at >= size)
                return false;
            const quint32 length = data[at++];
            if (length == 0)
                break;
            if (length > size - at)
                return false;
            at += length;
        }
    }
    return true;
}

// Keeps the bytes it was loaded from: QTranslator reads them in place.
class CheckedTranslator : public QTranslator
{
public:
    explicit CheckedTranslator(QByteArray content)
        : m_content(std::move(content))
    { }

    bool loadContent()
    {
        // No directory: nothing beside the bytes is ever looked for.
        return QTranslator::load(reinterpret_cast<const uchar *>(m_content.constData()),
                                 m_content.size());
    }

private:
    // Constant, so the pointer given to load() stays valid for as long as the translator is in
    // use.
    const QByteArray m_content;
};

} // namespace

bool TranslationLoader::isUsable(const QByteArray &content, QString *reason)
{
    // Returns false in every case, so a check can refuse and leave in one statement. The reason is
    // written only on refusal, and a null pointer is accepted.
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    static const uchar magic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                    0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    if (content.size() > MaxFileSize)
        return refuse(QStringLiteral("larger than %1 bytes").arg(MaxFileSize));
    const auto *data = reinterpret_cast<const uchar *>(content.constData());
    const quint32 size = quint32(content.size());
    if (size < 16 || memcmp(data, magic, 16) != 0)
        return refuse(QStringLiteral("no translation file"));
    const uchar *hashes = nullptr;
    const uchar *messages = nullptr;
    quint32 hashesSize = 0;
    quint32 messagesSize = 0;
    quint32 at = 16;
    while (at < size) {
        // A block header is one tag byte and a four-byte length. A block at 16 with length 8 has
        // its content from 21 to 28, and the next header is at 29.
        if (size - at < 5)
            return refuse(QStringLiteral("block header cut off at %1").arg(at));
        const uchar tag = data[at];
        const quint32 length = read32(data + at + 1);
        at += 5;
        if (length > size - at)
            return refuse(QStringLiteral("block at %1 runs past the end").arg(at - 5));
        const uchar *block = data + at;
        switch (tag) {
        case Contexts:
            if (!contextsFit(block, length))
                return refuse(QStringLiteral("damaged context table"));
            break;
        case Hashes:
            // Only noted here: the messages block may come later in the file, so the entries are
            // checked after the loop.
            hashes = block;
            hashesSize = length;
            break;
        case Messages:
            messages = block;
            messagesSize = length;
            break;
        case NumerusRules:
            if (length > MaxNumerusRulesSize)
                return refuse(QStringLiteral("plural rules of %1 bytes").arg(length));
            break;
        case Language:
            if (length > MaxLanguageSize)
                return refuse(QStringLiteral("language name of %1 bytes").arg(length));
            break;
        case Dependencies:
            return refuse(QStringLiteral("names further files to load (block at %1)").arg(at - 5));
        default:
            return refuse(QStringLiteral("unknown block 0x%1 at %2")
                                  .arg(tag, 2, 16, QLatin1Char('0'))
                                  .arg(at - 5));
        }
        at += length;
    }
    if (hashesSize == 0 || messagesSize == 0)
        return refuse(QStringLiteral("no messages"));
    // Each entry takes 8 bytes, a hash and then the message's offset. A table of 24 bytes has 3
    // entries, with their offsets at bytes 4, 12 and 20.
    if (hashesSize % 8 != 0)
        return refuse(QStringLiteral("damaged hash table"));
    for (quint32 i = 0; i < hashesSize; i += 8) {
        if (!messageFits(messages, messagesSize, read32(hashes + i + 4)))
            return refuse(QStringLiteral("message %1 outside the messages").arg(i / 8));
    }
    return true;
}

bool TranslationLoader::isUsableFile(const QString &path, QString *reason)
{
    QByteArray content;
    if (!readOutsideFile(path, MaxFileSize, &content, reason))
        return false;
    return isUsable(content, reason);
}

std::unique_ptr<QTranslator> TranslationLoader::load(const QString &path, QString *reason)
{
    QByteArray content;
    // The second check runs only if the read succeeded, and reason then comes from the step that
    // failed. The checked bytes are the ones loaded below, so a later change of the file on disk
    // has no effect.
    if (!readOutsideFile(path, MaxFileSize, &content, reason) || !isUsable(content, reason))
        return nullptr;
    auto translator = std::make_unique<CheckedTranslator>(std::move(content));
    // QTranslator may still refuse content that passed the checks. The translator is then
    // destroyed together with its bytes, and the caller gets null.
    if (!translator->loadContent()) {
        if (reason)
            *reason = QStringLiteral("not loaded by the translator");
        return nullptr;
    }
    return translator;
}
