/*
 * Checks XML that comes from outside and reads files under a size limit. The check runs from cheap
 * to costly: the byte count, then a lexical scan that stops at the first excess of elements, depth
 * or attributes or at an internal subset, and last QXmlStreamReader, which judges well-formedness.
 * The reading function stands apart from these and hands over either the whole content or an empty
 * array.
 */
#include "OutsideXml.h"

#include <QByteArray>
#include <QFile>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lexical scan over a text of bytes (any encoding that keeps ASCII, as
// UTF-8 and the ISO 8859 family do) or of UTF-16 units. It does not validate:
// whatever it passes, the stream reader still checks.
template<typename Unit>
class BoundsScan
{
public:
    // Text and bounds are not copied, so both must outlive the scan.
    BoundsScan(const Unit *data, qint64 size, const OutsideXmlBounds &bounds)
        : m_data(data)
        , m_size(size)
        , m_bounds(bounds)
    { }

    OutsideXmlProblem run()
    {
        while (m_pos < m_size) {
            if (at(m_pos) != '<') {
                ++m_pos;
                continue;
            }
            // The longer openings are tested before "<!": taken for a declaration, a CDATA section
            // would be refused for its "[".
            if (startsWith("<!--")) {
                // The search starts behind the opening so that its own dashes cannot close it:
                // "<!-->" leaves the comment open.
                skipPast("-->", 4);
            } else if (startsWith("<![CDATA[")) {
                skipPast("]]>", 9);
            } else if (startsWith("<?")) {
                skipPast("?>", 2);
            } else if (startsWith("<!")) {
                if (!declaration())
                    return fail(QStringLiteral(
                            "document type declarations with an internal subset (entity "
                            "declarations) are not allowed"));
            } else if (startsWith("</")) {
                --m_depth;
                skipPast(">", 2);
            } else if (!startTag()) {
                return m_problem;
            }
        }
        return m_problem;
    }

private:
    // Gives 0 past the end, which matches no character looked for, so looking ahead needs no
    // length test. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
    uint at(qint64 i) const
    {
        return i < m_size ? uint(static_cast<typename std::make_unsigned<Unit>::type>(m_data[i]))
                          : 0u;
    }
    bool startsWith(const char *text) const
    {
        for (qint64 k = 0; text[k]; ++k) {
            if (at(m_pos + k) != uint(static_cast<unsigned char>(text[k])))
                return false;
        }
        return true;
    }
    // Moves past the next occurrence of end, looking from offset on; to the
    // end of the text when there is none (the reader reports that).
    void skipPast(const char *end, qint64 offset)
    {
        m_pos += offset;
        while (m_pos < m_size && !startsWith(end))
            ++m_pos;
        m_pos = qMin(m_size, m_pos + qint64(qstrlen(end)));
    }
    static bool isSpace(uint c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // "<!DOCTYPE ...>" and the like; false when it holds an internal subset.
    bool declaration()
    {
        m_pos += 2;
        // Within quotes "[" and ">" are plain text: an identifier such as "a[1]>b" neither counts
        // as a subset nor ends the declaration.
        uint quote = 0;
        for (; m_pos < m_size; ++m_pos) {
            const uint c = at(m_pos);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                return false;
            } else if (c == '>') {
                ++m_pos;
                return true;
            }
        }
        return true;
    }

    // False means that a limit was exceeded; m_pos is then set back to the "<" first, because
    // fail() derives the reported position from it.
    bool startTag()
    {
        const qint64 tagStart = m_pos;
        if (++m_elements > m_bounds.maxElements) {
            m_pos = tagStart;
            fail(QStringLiteral("more than %1 elements").arg(m_bounds.maxElements));
            return false;
        }
        ++m_pos;
        while (m_pos < m_size) {
            const uint c = at(m_pos);
            if (isSpace(c) || c == '/' || c == '>' || c == '<')
                break;
            ++m_pos;
        }
        int attributes = 0;
        while (m_pos < m_size) {
            const uint c = at(m_pos);
            if (isSpace(c)) {
                ++m_pos;
            } else if (c == '>') {
                ++m_pos;
                // The matching "</" lowers the depth again in run(). An empty element has no end
                // tag, so its branch tests without raising: with maxDepth 2, "<a><b/>" gives 1 + 1
                // and passes, "<a><b><c/>" gives 2 + 1 and fails.
                if (++m_depth > m_bounds.maxDepth) {
                    m_pos = tagStart;
                    fail(QStringLiteral("elements nested deeper than %1").arg(m_bounds.maxDepth));
                    return false;
                }
                return true;
            } else if (c == '/') {
                ++m_pos;
                if (at(m_pos) == '>') {
                    ++m_pos;
                    // An empty element sits one level below the open ones.
                    if (m_depth + 1 > m_bounds.maxDepth) {
                        m_pos = tagStart;
                        fail(QStringLiteral("elements nested deeper than %1")
                                     .arg(m_bounds.maxDepth));
                        return false;
                    }
                    return true;
                }
            } else if (c == '<') {
                return true; // not well-formed; the reader reports it
            } else {
                if (++attributes > m_bounds.maxAttributes) {
                    m_pos = tagStart;
                    fail(QStringLiteral("more than %1 attributes on one element")
                                 .arg(m_bounds.maxAttributes));
                    return false;
                }
                attribute();
            }
        }
        return true;
    }

    // One attribute: its name, "=" and its quoted value.
    void attribute()
    {
        // The caller's loop ends only because this method moves on by at least one unit: it starts
        // on a name character or on the "=" skipped below.
        while (m_pos < m_size) {
            const uint c = at(m_pos);
            if (isSpace(c) || c == '=' || c == '>' || c == '/' || c == '<')
                break;
            ++m_pos;
        }
        while (isSpace(at(m_pos)))
            ++m_pos;
        if (at(m_pos) != '=')
            return;
        ++m_pos;
        while (isSpace(at(m_pos)))
            ++m_pos;
        const uint quote = at(m_pos);
        // An unquoted value stays unread, so the caller counts it as a further attribute: "a=1"
        // makes two.
        if (quote != '"' && quote != '\'')
            return;
        ++m_pos;
        while (m_pos < m_size && at(m_pos) != quote)
            ++m_pos;
        if (m_pos < m_size)
            ++m_pos;
    }

    OutsideXmlProblem fail(const QString &reason)
    {
        m_problem.reason = reason;
        qint64 line = 1;
        qint64 lineStart = 0;
        for (qint64 i = 0; i < m_pos && i < m_size; ++i) {
            if (at(i) == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        m_problem.line = line;
        m_problem.column = m_pos - lineStart + 1;
        return m_problem;
    }

    const Unit *m_data;
    qint64 m_size;
    const OutsideXmlBounds &m_bounds;
    qint64 m_pos = 0;
    int m_depth = 0;
    qint64 m_elements = 0;
    OutsideXmlProblem m_problem;
};

OutsideXmlProblem scanBounds(const QByteArray &content, const OutsideXmlBounds &bounds)
{
    // The codec follows from the byte-order mark and is null without one. UTF-8, MIB number 106,
    // keeps ASCII and goes to the byte scan below; wider encodings are decoded first.
    QTextCodec *const wide = QTextCodec::codecForUtfText(content, nullptr);
    if (wide && wide->mibEnum() != 106) {
        const QString text = wide->toUnicode(content);
        // The scan points into the decoded text, which must therefore live until run() returns.
        return BoundsScan<ushort>(reinterpret_cast<const ushort *>(text.utf16()), text.size(),
                                  bounds)
                .run();
    }
    // In UTF-16 or UTF-32 an ASCII character carries zero bytes, "<" being 3C 00 or 00 3C, so the
    // byte scan would not recognise "<!" and the other openings.
    for (int i = 0; i < qMin(4, content.size()); ++i) {
        if (content.at(i) == '\0') {
            OutsideXmlProblem problem;
            problem.reason = QStringLiteral("a wide encoding without a byte-order mark");
            problem.line = 1;
            problem.column = 1;
            return problem;
        }
    }
    return BoundsScan<char>(content.constData(), content.size(), bounds).run();
}

} // namespace

OutsideXmlProblem checkOutsideXmlBounds(const QByteArray &content, const OutsideXmlBounds &bounds)
{
    if (content.size() > bounds.maxBytes) {
        OutsideXmlProblem problem;
        problem.reason = QStringLiteral("larger than %1 bytes").arg(bounds.maxBytes);
        return problem;
    }
    return scanBounds(content, bounds);
}

OutsideXmlProblem checkOutsideXml(const QByteArray &content, const OutsideXmlBounds &bounds)
{
    OutsideXmlProblem problem = checkOutsideXmlBounds(content, bounds);
    if (!problem.ok())
        return problem;

    // Within the bounds the stream reader's work is linear; it finds what is
    // not well-formed and any declaration the scan let through.
    QXmlStreamReader reader(content);
    // With namespaces off, an undeclared prefix as in "p:a" is not an error.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::DTD &&
            (!reader.entityDeclarations().isEmpty() || !reader.notationDeclarations().isEmpty())) {
            problem.reason = QStringLiteral("entity declarations are not allowed");
            problem.line = reader.lineNumber();
            problem.column = reader.columnNumber();
            return problem;
        }
    }
    if (reader.hasError()) {
        problem.reason = reader.errorString();
        problem.line = reader.lineNumber();
        problem.column = reader.columnNumber();
        // Set for parser errors alone; a refusal for a bound or a declaration leaves wellFormed as
        // it was.
        problem.wellFormed = false;
    }
    return problem;
}

bool readOutsideFile(const QString &path, qint64 maxBytes, QByteArray *content, QString *reason,
                     OutsideLinks links)
{
    // The reason may be null; content may not, as it is cleared untested.
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    content->clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    const bool follow = links == OutsideLinks::Follow;
    if (path.isEmpty() ||
        (follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        return refuse(QStringLiteral("file not found"));
    // Only lstat() reports the link itself; with Follow, stat() has resolved it and the next test
    // judges the target.
    if (S_ISLNK(info.st_mode))
        return refuse(QStringLiteral("a symbolic link, not opened"));
    if (!S_ISREG(info.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        return refuse(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Non-blocking: should the name have been replaced by a FIFO since the
    // check, the open does not wait for a writer.
    const int fd =
            ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    // The name can become a link after lstat(); O_NOFOLLOW then makes open() fail with ELOOP, and
    // the reason matches the one above.
    if (fd < 0 && errno == ELOOP && !follow)
        return refuse(QStringLiteral("a symbolic link, not opened"));
    if (fd < 0)
        return refuse(
                QStringLiteral("not readable: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // The descriptor stays bound to one file whatever happens to the name, so the type is tested
    // again on what was really opened.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("not a regular file"));
    }
    QByteArray data;
    // The spare byte shows the end without growing the buffer: for 100 bytes the first read can
    // fill 100 of 101 and the next returns 0. Sizes pass through int, so maxBytes must stay below
    // its maximum.
    data.resize(int(qMin<qint64>(opened.st_size, maxBytes) + 1));
    qint64 total = 0;
    int readError = 0;
    for (;;) {
        if (total == data.size()) {
            if (total > maxBytes)
                break;
            // Reached when the file holds more than its stated size, as files in /proc do with a
            // size of 0: a full buffer of 1 byte grows to 1 * 2 + 4096 = 4098. The cap of maxBytes
            // + 1 leaves room for the one byte that proves the excess.
            data.resize(int(qMin<qint64>(maxBytes + 1, total * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved at once, since close() may change errno.
            readError = errno;
            break;
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    if (readError != 0)
        return refuse(
                QStringLiteral("read error: %1").arg(QString::fromLocal8Bit(strerror(readError))));
    if (total > maxBytes)
        return refuse(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Cuts off the unused tail. The result is assigned after the last check, so a refused file
    // leaves content empty.
    data.resize(int(total));
    *content = data;
    return true;
}
