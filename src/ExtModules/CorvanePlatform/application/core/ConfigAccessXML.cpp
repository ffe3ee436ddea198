#include "ConfigAccessXML.h"

#include "AtomicFile.h"
#include "ConfigKeyXML.h"
#include "DevicePath.h"
#include "DeviceSecrets.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "OutsideXml.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QDomDocumentFragment>
#include <QDomDocumentType>
#include <QDomNamedNodeMap>
#include <QRegularExpression>
#include <QSet>
#include <QVector>
#include <QXmlStreamReader>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kClassName = "ConfigAccessXML";
// Attributes on one element of a configuration file; the store writes at
// most a handful.
constexpr int kMaxAttributes = 256;

// The content of a file, built aside into nodes of the store's document.
struct BuiltContent
{
    QDomDocumentFragment nodes;     // the document's children, in order
    ConfigKeyXML::ValueIndex index; // every value a path reaches
    QString doctypeName;            // empty when the file has no doctype
    QString publicId;
    QString systemId;
};

// Short texts repeat all over a configuration file (tag and attribute names,
// types, ranges, value names, indentation, many values): each is kept once and
// shared instead of copied out of the reader at every occurrence.
class TextCache
{
public:
    QString get(const QStringRef &text)
    {
        const int size = text.size();
        if (size == 0 || size > kMaxLength)
            return text.toString();
        const QChar *data = text.constData();
        // The slot: a cheap mix of the length and the characters at both
        // ends and the middle; a collision only costs a copy.
        const uint slot = (uint(size) * 131u + data[0].unicode() * 31u +
                           data[size / 2].unicode() * 7u + data[size - 1].unicode()) &
                          (kSlots - 1);
        QString &entry = m_slots[slot];
        if (entry.size() != size ||
            std::memcmp(entry.constData(), data, sizeof(QChar) * size_t(size)) != 0)
            entry = text.toString();
        return entry;
    }

private:
    static constexpr int kSlots = 256;
    static constexpr int kMaxLength = 32;
    QString m_slots[kSlots];
};

// Builds the content of a file in one pass of a streaming reader (no
// recursion, so nesting cannot exhaust the stack). The reader refuses what is
// not well-formed, bytes that are not valid in the declared encoding and
// character references to characters XML cannot hold; nesting beyond
// ConfigKeyXML::kMaxDepth is refused here. The tree is the one the DOM parser
// has always made: whitespace-only texts dropped, the XML declaration kept
// as a processing instruction with single-quoted pseudo-attributes.
bool buildContent(const QByteArray &content, QDomDocument &owner, BuiltContent &built,
                  QString &message, int &line, int &column);

bool buildContent(const QByteArray &content, QDomDocument &owner, BuiltContent &built,
                  QString &message, int &line, int &column)
{
    // The stream reader checks every attribute of an element against the
    // ones before it: bounded first, so that no file costs quadratic time.
    OutsideXmlBounds bounds;
    bounds.maxBytes = content.size();
    bounds.maxDepth = ConfigKeyXML::kMaxDepth;
    bounds.maxAttributes = kMaxAttributes;
    bounds.maxElements = content.size();
    const OutsideXmlProblem problem = checkOutsideXmlBounds(content, bounds);
    if (!problem.ok()) {
        message = problem.reason;
        line = int(problem.line);
        column = int(problem.column);
        return false;
    }
    QXmlStreamReader reader(content);
    reader.setNamespaceProcessing(false);
    built.nodes = owner.createDocumentFragment();
    QVector<QDomNode> open; // the elements open at the reader's position
    // Per open element: its path below the document element ("a/b/"); null
    // where no path reaches (only the first key or value of a name among its
    // siblings is reached, so a path taken already means a later sibling).
    struct Level
    {
        QString path;
    };
    QVector<Level> levels;
    QSet<QString> keyPaths;
    TextCache cache;
    const QString keyTag = QStringLiteral("key");
    const QString valueTag = QStringLiteral("value");
    const QString nameAttribute = QStringLiteral("name");
    QString pending; // text not yet added (the reader may split it)
    bool pendingIsBlank = true;
    bool hasElement = false;

    const auto append = [&](const QDomNode &node) {
        if (open.isEmpty())
            built.nodes.appendChild(node);
        else
            open.last().appendChild(node);
    };
    const auto flushText = [&]() {
        if (!pending.isEmpty() && !pendingIsBlank)
            append(owner.createTextNode(pending));
        pending.clear();
        pendingIsBlank = true;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token != QXmlStreamReader::Characters || reader.isCDATA())
            flushText();
        switch (token) {
        case QXmlStreamReader::StartDocument: {
            if (reader.documentVersion().isEmpty())
                break;
            QString data = QStringLiteral("version='%1'").arg(reader.documentVersion());
            if (!reader.documentEncoding().isEmpty())
                data += QStringLiteral(" encoding='%1'").arg(reader.documentEncoding());
            if (reader.isStandaloneDocument())
                data += QStringLiteral(" standalone='yes'");
            append(owner.createProcessingInstruction(QStringLiteral("xml"), data));
            break;
        }
        case QXmlStreamReader::DTD:
            built.doctypeName = reader.dtdName().toString();
            built.publicId = reader.dtdPublicId().toString();
            built.systemId = reader.dtdSystemId().toString();
            break;
        case QXmlStreamReader::StartElement: {
            if (open.size() >= ConfigKeyXML::kMaxDepth) {
                reader.raiseError(QStringLiteral("elements nested deeper than %1 levels")
                                          .arg(ConfigKeyXML::kMaxDepth));
                break;
            }
            const QString tag = cache.get(reader.qualifiedName());
            QDomElement element = owner.createElement(tag);
            const QXmlStreamAttributes attributes = reader.attributes();
            QString name;
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QString attributeName = cache.get(attribute.qualifiedName());
                const QString attributeValue = cache.get(attribute.value());
                element.setAttribute(attributeName, attributeValue);
                if (attributeName == nameAttribute)
                    name = attributeValue;
            }
            append(element);
            open.append(element);
            Level level;
            if (levels.isEmpty()) {
                level.path = QStringLiteral(""); // the document element
            } else if (!levels.last().path.isNull()) {
                const Level &parent = levels.last();
                if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
                    if (tag == keyTag) {
                        QString path;
                        path.reserve(parent.path.size() + name.size() + 1);
                        path += parent.path;
                        path += name;
                        path += QLatin1Char('/');
                        if (!keyPaths.contains(path)) {
                            keyPaths.insert(path);
                            level.path = std::move(path);
                        }
                    } else if (tag == valueTag) {
                        // One lookup: a new entry starts null, a taken one
                        // keeps its first value.
                        QDomElement &entry = built.index[parent.path + name];
                        if (entry.isNull())
                            entry = element;
                    }
                }
            }
            levels.append(level);
            hasElement = true;
            break;
        }
        case QXmlStreamReader::EndElement:
            open.removeLast();
            levels.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                append(owner.createCDATASection(reader.text().toString()));
            } else {
                if (pending.isEmpty())
                    pending = cache.get(reader.text());
                else
                    pending += reader.text();
                pendingIsBlank = pendingIsBlank && reader.isWhitespace();
            }
            break;
        case QXmlStreamReader::Comment:
            append(owner.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            append(owner.createProcessingInstruction(
                    reader.processingInstructionTarget().toString(),
                    reader.processingInstructionData().toString()));
            break;
        case QXmlStreamReader::EntityReference:
            // Only entities the reader could not resolve end up here.
            reader.raiseError(
                    QStringLiteral("unresolved entity \"%1\"").arg(reader.name().toString()));
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !hasElement) {
        message = reader.hasError() ? reader.errorString() : QStringLiteral("no document element");
        line = static_cast<int>(reader.lineNumber());
        column = static_cast<int>(reader.columnNumber());
        built.nodes = QDomDocumentFragment();
        return false;
    }
    return true;
}

// Puts built content in place of the document's, in the document itself, so
// that handles taken from it see the new content.
void replaceContent(QDomDocument &document, BuiltContent &built)
{
    const QDomDocumentType current = document.doctype();
    if (current.name() != built.doctypeName || current.publicId() != built.publicId ||
        current.systemId() != built.systemId) {
        // A doctype cannot be changed in place, only by a parse: a minimal
        // one, whose placeholder element goes with the old children below.
        QString prolog;
        if (!built.doctypeName.isEmpty()) {
            prolog = QStringLiteral("<!DOCTYPE ") + built.doctypeName;
            if (!built.publicId.isEmpty())
                prolog +=
                        QStringLiteral(" PUBLIC \"%1\" \"%2\"").arg(built.publicId, built.systemId);
            else if (!built.systemId.isEmpty())
                prolog += QStringLiteral(" SYSTEM \"%1\"").arg(built.systemId);
            prolog += QLatin1Char('>');
        }
        document.setContent(prolog + QStringLiteral("<placeholder/>"));
    }
    while (!document.firstChild().isNull())
        document.removeChild(document.firstChild());
    document.appendChild(built.nodes);
}

// The store always writes UTF-8. A file read with an XML declaration naming
// another encoding must be written back declaring UTF-8, or the next load
// would decode the UTF-8 bytes in the old encoding and garble every
// non-ASCII text.
void declareUtf8(QDomDocument &document)
{
    const QDomNode first = document.firstChild();
    if (!first.isProcessingInstruction())
        return;
    QDomProcessingInstruction declaration = first.toProcessingInstruction();
    if (declaration.target() != QLatin1String("xml"))
        return;
    const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*(['\"])([^'\"]*)\\1"));
    QString data = declaration.data();
    const QRegularExpressionMatch match = encoding.match(data);
    if (!match.hasMatch() ||
        match.captured(2).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return;
    data.replace(match.capturedStart(0), match.capturedLength(0),
                 QStringLiteral("encoding='UTF-8'"));
    declaration.setData(data);
}

// The text of a save as it is written: appends are inline copies into one
// growing buffer (a save of a few thousand values makes tens of thousands).
class TextBuffer
{
public:
    void reserve(int size)
    {
        if (size > m_capacity)
            grow(size);
    }
    void append(QChar c)
    {
        if (m_size == m_capacity)
            grow(m_size + 1);
        m_data[m_size++] = c;
    }
    void append(const QChar *text, int size)
    {
        if (size <= 0)
            return;
        if (m_size + size > m_capacity)
            grow(m_size + size);
        std::memcpy(static_cast<void *>(m_data + m_size), text, sizeof(QChar) * size_t(size));
        m_size += size;
    }
    void append(const QString &text) { append(text.constData(), text.size()); }
    void append(QLatin1String text)
    {
        const int size = text.size();
        if (m_size + size > m_capacity)
            grow(m_size + size);
        const char *latin1 = text.data();
        for (int i = 0; i < size; ++i)
            m_data[m_size + i] = QLatin1Char(latin1[i]);
        m_size += size;
    }
    template<typename Text>
    TextBuffer &operator+=(const Text &text)
    {
        append(text);
        return *this;
    }
    QByteArray toUtf8() const { return QString::fromRawData(m_data, m_size).toUtf8(); }

private:
    void grow(int needed)
    {
        const int capacity = qMax(needed, m_capacity * 2);
        m_storage.resize(capacity);
        m_data = m_storage.data();
        m_capacity = capacity;
    }

    QString m_storage;
    QChar *m_data = nullptr;
    int m_size = 0;
    int m_capacity = 0;
};

// Writes the document as the DOM's own writer does with an indent of 2 for
// the UTF-8 the store always declares, without testing every character for
// encodability in a codec (two thirds of a save otherwise). Nodes the store
// never makes (namespaces, entities, notations) leave it to the DOM: false.
class DocumentWriter
{
public:
    bool write(const QDomDocument &document)
    {
        m_out.reserve(256 * 1024);
        const QDomDocumentType type = document.doctype();
        if (type.entities().length() > 0 || type.notations().length() > 0)
            return false;
        bool typeWritten = false;
        for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
            const bool declaration =
                    node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml");
            if (!typeWritten && !declaration) {
                writeDoctype(type);
                typeWritten = true;
            }
            if (!writeNode(node, 0))
                return false;
        }
        return true;
    }
    QByteArray utf8() const { return m_out.toUtf8(); }

private:
    static constexpr int kIndent = 2;

    void indentTo(int depth)
    {
        static const QLatin1String spaces("                                ");
        for (int left = depth * kIndent; left > 0; left -= spaces.size())
            m_out.append(QLatin1String(spaces.data(), qMin(left, spaces.size())));
    }

    static QString quoted(const QString &text)
    {
        const QChar quote = text.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
        return quote + text + quote;
    }

    void writeDoctype(const QDomDocumentType &type)
    {
        if (type.name().isEmpty())
            return;
        m_out += QStringLiteral("<!DOCTYPE ") + type.name();
        if (!type.publicId().isNull()) {
            m_out += QStringLiteral(" PUBLIC ") + quoted(type.publicId());
            if (!type.systemId().isNull())
                m_out += QLatin1Char(' ') + quoted(type.systemId());
        } else if (!type.systemId().isNull()) {
            m_out += QStringLiteral(" SYSTEM ") + quoted(type.systemId());
        }
        m_out += QStringLiteral(">\n");
    }

    // The DOM writer's escaping: "<" and "&" always, ">" after "]]", quotes
    // in attributes, tab and line ends in attributes and carriage returns in
    // texts as references; a low surrogate without its high one as a
    // reference, as the UTF-8 codec cannot encode it.
    void appendEscaped(const QString &text, bool attribute)
    {
        const int size = text.size();
        const QChar *data = text.constData();
        int plain = 0; // start of the run of characters written as they are
        for (int i = 0; i < size; ++i) {
            const ushort c = data[i].unicode();
            // Most characters, digits and blanks among them, are written as
            // they are.
            if (c > '>') {
                if (!QChar::isLowSurrogate(c))
                    continue;
            } else if (c >= 0x20 && c != '<' && c != '&' && c != '"' && c != '>') {
                continue;
            }
            QLatin1String replacement;
            switch (c) {
            case '<':
                replacement = QLatin1String("&lt;");
                break;
            case '&':
                replacement = QLatin1String("&amp;");
                break;
            case '"':
                if (attribute)
                    replacement = QLatin1String("&quot;");
                break;
            case '>':
                if (i >= 2 && data[i - 1] == QLatin1Char(']') && data[i - 2] == QLatin1Char(']'))
                    replacement = QLatin1String("&gt;");
                break;
            case 0x9:
                if (attribute)
                    replacement = QLatin1String("&#x9;");
                break;
            case 0xA:
                if (attribute)
                    replacement = QLatin1String("&#xa;");
                break;
            case 0xD:
                replacement = QLatin1String("&#xd;");
                break;
            default:
                break;
            }
            const bool loneLow = QChar::isLowSurrogate(c) &&
                                 !(i > 0 && QChar::isHighSurrogate(data[i - 1].unicode()));
            if (replacement.size() == 0 && !loneLow)
                continue;
            m_out.append(data + plain, i - plain);
            if (loneLow) {
                m_out.append(QLatin1String("&#x"));
                m_out.append(QString::number(c, 16));
                m_out.append(QLatin1Char(';'));
            } else {
                m_out.append(replacement);
            }
            plain = i + 1;
        }
        m_out.append(data + plain, size - plain);
    }

    bool writeChildren(const QDomNode &parent, int depth)
    {
        for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (!writeNode(node, depth))
                return false;
        }
        return true;
    }

    bool writeNode(const QDomNode &node, int depth)
    {
        switch (node.nodeType()) {
        case QDomNode::ElementNode:
            return writeElement(node.toElement(), depth);
        case QDomNode::TextNode:
            appendEscaped(node.nodeValue(), false);
            return true;
        case QDomNode::CDATASectionNode:
            m_out += QStringLiteral("<![CDATA[") + node.nodeValue() + QStringLiteral("]]>");
            return true;
        case QDomNode::CommentNode: {
            if (!node.previousSibling().isText())
                indentTo(depth);
            const QString value = node.nodeValue();
            m_out += QStringLiteral("<!--") + value;
            if (value.endsWith(QLatin1Char('-')))
                m_out += QLatin1Char(' ');
            m_out += QStringLiteral("-->");
            if (!node.nextSibling().isText())
                m_out += QLatin1Char('\n');
            return true;
        }
        case QDomNode::ProcessingInstructionNode:
            m_out += QStringLiteral("<?") + node.nodeName() + QLatin1Char(' ') + node.nodeValue() +
                     QStringLiteral("?>\n");
            return true;
        default:
            return false;
        }
    }

    bool writeElement(const QDomElement &element, int depth)
    {
        if (!element.namespaceURI().isNull())
            return false;
        if (!element.previousSibling().isText())
            indentTo(depth);
        const QString tag = element.tagName();
        m_out.append(QLatin1Char('<'));
        m_out.append(tag);
        const QDomNamedNodeMap attributes = element.attributes();
        const int count = attributes.length();
        for (int i = 0; i < count; ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            if (!attribute.namespaceURI().isNull())
                return false;
            m_out.append(QLatin1Char(' '));
            m_out.append(attribute.name());
            m_out.append(QLatin1String("=\""));
            appendEscaped(attribute.value(), true);
            m_out.append(QLatin1Char('"'));
        }
        const QDomNode first = element.firstChild();
        if (!first.isNull()) {
            m_out += QLatin1Char('>');
            if (!first.isText())
                m_out += QLatin1Char('\n');
            if (!writeChildren(element, depth + 1))
                return false;
            if (!element.lastChild().isText())
                indentTo(depth);
            m_out.append(QLatin1String("</"));
            m_out.append(tag);
            m_out.append(QLatin1Char('>'));
        } else {
            m_out.append(QLatin1String("/>"));
        }
        if (!element.nextSibling().isText())
            m_out.append(QLatin1Char('\n'));
        return true;
    }

    TextBuffer m_out;
};

// The bytes of a save.
QByteArray serialize(const QDomDocument &document)
{
    DocumentWriter writer;
    if (writer.write(document))
        return writer.utf8();
    return document.toByteArray(2);
}

void logLine(int level, const char *levelName, const QString &text, const char *className,
             const char *methodName)
{
    LoggingCtrl *ctrl = getLoggingCtrl();
    if (!ctrl)
        return;
    // The controller reads its 8-bit texts in the local encoding.
    const QByteArray local = text.toLocal8Bit();
    ctrl->log(level, levelName, local.constData(), -1, className, methodName);
}

} // namespace

void ConfigAccessXML::logServiceLine(const QString &text)
{
    // The first load runs before the settings database that holds the
    // service log is open: its rows wait here until it is.
    if (!getCoreDatabase()) {
        if (m_heldServiceRows.size() < kMaxHeldServiceRows)
            m_heldServiceRows.append(text);
        return;
    }
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

void ConfigAccessXML::writeHeldServiceRows()
{
    QStringList rows;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        rows.swap(m_heldServiceRows);
    }
    LoggingCtrl *ctrl = getLoggingCtrl();
    for (const QString &row : qAsConst(rows)) {
        if (ctrl)
            ctrl->logService(row.toUtf8().constData());
    }
}

QStringList ConfigAccessXML::heldServiceRows()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_heldServiceRows;
}

// The base key of one path operation: the caller's key, or a root key made
// for the call and deleted at its end.
class ConfigAccessXML::BaseKey
{
public:
    BaseKey(ConfigAccessXML &store, IKey *given)
        : m_key(given)
    {
        if (!m_key) {
            // In place, not on the heap: every get and set makes one.
            m_owned.emplace(store.m_document.documentElement(), &store.m_valueIndex);
            m_key = &*m_owned;
        }
    }

    IKey *operator->() const { return m_key; }
    IKey &operator*() const { return *m_key; }

private:
    std::optional<ConfigKeyXML> m_owned;
    IKey *m_key;
};

ConfigAccessXML::ConfigAccessXML()
    : m_document(QStringLiteral("XML-Configuration"))
{
    m_document.appendChild(m_document.createElement(QStringLiteral("config")));
    load();
}

ConfigAccessXML::~ConfigAccessXML() = default;

ConfigAccessXML *ConfigAccessXML::instance()
{
    // A function-local static is initialised exactly once even when several
    // threads arrive together. The store lives until the process ends.
    static ConfigAccessXML *const store = new ConfigAccessXML();
    return store;
}

std::unique_lock<std::recursive_mutex> ConfigAccessXML::lockDocument()
{
    return std::unique_lock<std::recursive_mutex>(m_mutex);
}

QString ConfigAccessXML::configDirectory()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Config);
}

void ConfigAccessXML::logRetrieveWarning(const QString &path, int code)
{
    logLine(LL_Warning, "WARN",
            QStringLiteral("Unable to retrieve config parameter \"%1\". Error = %2")
                    .arg(path)
                    .arg(code),
            "", "");
}

void ConfigAccessXML::listNameStep(IKey *key, const QString &path, const QString &listName)
{
    if (!listName.isEmpty())
        setList(key, path, listName);
}

template<typename Read, typename Write>
int ConfigAccessXML::readOrStoreDefault(IKey *key, const QString &path, const QString &listName,
                                        int options, Read read, Write write)
{
    int rc = RC_Ok;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_lastErrorText.clear();
        listNameStep(key, path, listName);
        const BaseKey base(*this, key);
        rc = read(*base, path);
        if (rc == RC_NotFound || (rc == RC_NotConvertible && (options & FO_ReplaceUnconvertible))) {
            rc = write(*base, path);
            if (rc == RC_Ok)
                rc = saveChange(*base);
        }
        if (options & FO_RecordError)
            m_lastErrorCode = rc;
    }
    if (rc != RC_Ok)
        logRetrieveWarning(path, rc);
    return rc;
}

template<typename Read, typename Write>
int ConfigAccessXML::readOrMigrate(IKey *key, const QString &path, const QString &oldPath,
                                   const QString &listName, int options, Read read, Write write)
{
    int rc = RC_Ok;
    bool saveFailed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_lastErrorText.clear();
        listNameStep(key, path, listName);
        const BaseKey base(*this, key);
        rc = read(*base, path);
        if (rc != RC_Ok) {
            if (read(*base, oldPath) == RC_Ok && (options & FO_DeleteOldValue))
                base->deleteValue(oldPath);
            rc = write(*base, path);
            if (rc == RC_Ok) {
                rc = saveChange(*base);
                saveFailed = rc != RC_Ok;
            }
        }
        if (options & FO_RecordError)
            m_lastErrorCode = rc;
    }
    if (saveFailed)
        logRetrieveWarning(path, rc);
    return rc;
}

IKey *ConfigAccessXML::rootKey()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return new ConfigKeyXML(m_document.documentElement(), &m_valueIndex);
}

int ConfigAccessXML::getBinary(IKey *key, const QString &path, QByteArray &data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    m_lastErrorCode = BaseKey(*this, key)->getBinary(path, data);
    return m_lastErrorCode;
}

int ConfigAccessXML::setReadonly(IKey *key, const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    return BaseKey(*this, key)->setReadonly(path, true) ? RC_Ok : RC_NotWellFormed;
}

int ConfigAccessXML::clearReadonly(IKey *key, const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    return BaseKey(*this, key)->setReadonly(path, false) ? RC_Ok : RC_NotWellFormed;
}

int ConfigAccessXML::getString(IKey *key, const QString &path, QString &value,
                               const QString &listName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    listNameStep(key, path, listName);
    m_lastErrorCode = BaseKey(*this, key)->getString(path, value);
    return m_lastErrorCode;
}

int ConfigAccessXML::getStringDefault(IKey *key, const QString &path, QString &value,
                                      const QString &listName)
{
    return readOrStoreDefault(
            key, path, listName, FO_ReplaceUnconvertible,
            [&value](IKey &base, const QString &at) { return base.getString(at, value); },
            [&value](IKey &base, const QString &at) { return base.setString(at, value); });
}

int ConfigAccessXML::getStringMigrate(IKey *key, const QString &path, const QString &oldPath,
                                      QString &value, const QString &listName)
{
    return readOrMigrate(
            key, path, oldPath, listName, FO_DeleteOldValue,
            [&value](IKey &base, const QString &at) { return base.getString(at, value); },
            [&value](IKey &base, const QString &at) { return base.setString(at, value); });
}

int ConfigAccessXML::setString(IKey *key, const QString &path, const QString &value,
                               const QString &listName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    listNameStep(key, path, listName);
    const BaseKey base(*this, key);
    int rc = base->setString(path, value);
    if (rc == RC_Ok)
        rc = saveChange(*base);
    m_lastErrorCode = rc;
    return rc;
}

int ConfigAccessXML::getLong(IKey *key, const QString &path, long &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    m_lastErrorCode = BaseKey(*this, key)->getLong(path, value);
    return m_lastErrorCode;
}

int ConfigAccessXML::getLongDefault(IKey *key, const QString &path, long &value, long min, long max,
                                    unsigned long step)
{
    return readOrStoreDefault(
            key, path, QString(), FO_None,
            [&value](IKey &base, const QString &at) { return base.getLong(at, value); },
            [&](IKey &base, const QString &at) { return base.setLong(at, value, min, max, step); });
}

int ConfigAccessXML::getLongMigrate(IKey *key, const QString &path, const QString &oldPath,
                                    long &value)
{
    // The old integer stays in the file: older software versions that share
    // the file still read it there. The new value is written without a range.
    return readOrMigrate(
            key, path, oldPath, QString(), FO_None,
            [&value](IKey &base, const QString &at) { return base.getLong(at, value); },
            [&value](IKey &base, const QString &at) { return base.setLong(at, value, 0, 0, 0); });
}

int ConfigAccessXML::setLong(IKey *key, const QString &path, long value, long min, long max,
                             unsigned long step)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    const BaseKey base(*this, key);
    int rc = base->setLong(path, value, min, max, step);
    if (rc == RC_Ok)
        rc = saveChange(*base);
    m_lastErrorCode = rc;
    return rc;
}

int ConfigAccessXML::getDouble(IKey *key, const QString &path, double &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    m_lastErrorCode = BaseKey(*this, key)->getDouble(path, value);
    return m_lastErrorCode;
}

int ConfigAccessXML::getDoubleDefault(IKey *key, const QString &path, double &value)
{
    return readOrStoreDefault(
            key, path, QString(), FO_RecordError,
            [&value](IKey &base, const QString &at) { return base.getDouble(at, value); },
            [&value](IKey &base, const QString &at) { return base.setDouble(at, value); });
}

int ConfigAccessXML::getDoubleMigrate(IKey *key, const QString &path, const QString &oldPath,
                                      double &value)
{
    return readOrMigrate(
            key, path, oldPath, QString(), FO_DeleteOldValue | FO_RecordError,
            [&value](IKey &base, const QString &at) { return base.getDouble(at, value); },
            [&value](IKey &base, const QString &at) { return base.setDouble(at, value); });
}

int ConfigAccessXML::getBool(IKey *key, const QString &path, bool &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    m_lastErrorCode = BaseKey(*this, key)->getBool(path, value);
    return m_lastErrorCode;
}

int ConfigAccessXML::getBoolDefault(IKey *key, const QString &path, bool &value)
{
    return readOrStoreDefault(
            key, path, QString(), FO_RecordError,
            [&value](IKey &base, const QString &at) { return base.getBool(at, value); },
            [&value](IKey &base, const QString &at) { return base.setBool(at, value); });
}

int ConfigAccessXML::getBoolMigrate(IKey *key, const QString &path, const QString &oldPath,
                                    bool &value)
{
    return readOrMigrate(
            key, path, oldPath, QString(), FO_DeleteOldValue | FO_RecordError,
            [&value](IKey &base, const QString &at) { return base.getBool(at, value); },
            [&value](IKey &base, const QString &at) { return base.setBool(at, value); });
}

int ConfigAccessXML::setBool(IKey *key, const QString &path, bool value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    const BaseKey base(*this, key);
    int rc = base->setBool(path, value);
    if (rc == RC_Ok)
        rc = saveChange(*base);
    m_lastErrorCode = rc;
    return rc;
}

int ConfigAccessXML::deleteKey(IKey *key, const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    const BaseKey base(*this, key);
    int rc = base->deleteKey(path);
    if (rc == RC_Ok)
        rc = saveChange(*base);
    m_lastErrorCode = rc;
    return rc;
}

int ConfigAccessXML::getValueType(IKey *key, const QString &path, int &type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    type = VT_Unknown;
    m_lastErrorCode = BaseKey(*this, key)->getValueType(path, type);
    return m_lastErrorCode;
}

bool ConfigAccessXML::preserveUnreadableFile()
{
    if (m_unreadableFile != m_fileName) {
        // A reload switched to another file; the unreadable one is not
        // about to be replaced.
        m_unreadableFile.clear();
        return true;
    }
    QFile unreadable(m_unreadableFile);
    if (!unreadable.exists()) {
        m_unreadableFile.clear();
        return true;
    }
    if (!unreadable.open(QIODevice::ReadOnly)) {
        logLine(LL_Error, "ERR",
                QStringLiteral("Unreadable configuration file \"%1\" cannot be copied aside; not "
                               "replacing it")
                        .arg(m_unreadableFile),
                kClassName, "save");
        return false;
    }
    // Copied in pieces: the file may be far larger than any the store loads.
    const auto copyInto = [&unreadable](int fd) {
        QByteArray chunk;
        while (!(chunk = unreadable.read(64 * 1024)).isEmpty()) {
            if (!AtomicFile::writeAll(fd, chunk.constData(), chunk.size()))
                return false;
        }
        return unreadable.error() == QFileDevice::NoError;
    };

    const QString base = m_unreadableFile + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copy = base;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QLatin1Char('-') + QString::number(n);
    if (AtomicFile::write(copy, copyInto) != AtomicFile::Result::Ok) {
        logLine(LL_Error, "ERR",
                QStringLiteral("Unreadable configuration file \"%1\" cannot be copied aside; not "
                               "replacing it")
                        .arg(m_unreadableFile),
                kClassName, "save");
        return false;
    }
    logLine(LL_Warning, "WARN",
            QStringLiteral("Unreadable configuration file kept as \"%1\"").arg(copy), kClassName,
            "save");
    m_unreadableFile.clear();
    return true;
}

int ConfigAccessXML::save()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastErrorText.clear();
    // A file that could not be opened may hold settings the store never
    // saw: it is not replaced for as long as it is there.
    if (!m_blockedFile.isEmpty()) {
        if (m_blockedFile == m_fileName && QFileInfo::exists(m_fileName)) {
            if (!m_blockedLogged) {
                logLine(LL_Error, "ERR",
                        QStringLiteral("Configuration file \"%1\" could not be read; not "
                                       "replacing it")
                                .arg(m_fileName),
                        kClassName, "save");
                m_blockedLogged = true;
            }
            m_lastErrorText = QStringLiteral("Can't write file '%1'").arg(m_fileName);
            m_lastErrorCode = RC_NotWritable;
            return RC_NotWritable;
        }
        m_blockedFile.clear();
    }
    // A file that failed to parse is the only copy of the settings it held:
    // it is copied aside before the first save replaces it.
    if (m_fileName.isEmpty() || (!m_unreadableFile.isEmpty() && !preserveUnreadableFile())) {
        m_lastErrorText = QStringLiteral("Can't write file '%1'").arg(m_fileName);
        m_lastErrorCode = RC_NotWritable;
        return RC_NotWritable;
    }
    declareUtf8(m_document);
    // The device's copy of its secrets goes first: a power cut between the
    // two writes leaves the newer secrets in the copy, which the next load
    // takes.
    syncSecretsFile();
    switch (AtomicFile::write(m_fileName, serialize(m_document))) {
    case AtomicFile::Result::OpenFailed:
        m_lastErrorText = QStringLiteral("Can't write file '%1'").arg(m_fileName);
        m_lastErrorCode = RC_NotWritable;
        return RC_NotWritable;
    case AtomicFile::Result::WriteFailed:
        m_lastErrorText = QStringLiteral("Error on writing file '%1'").arg(m_fileName);
        m_lastErrorCode = RC_NotWritable;
        return RC_NotWritable;
    case AtomicFile::Result::Ok:
        break;
    }
    m_lastErrorCode = RC_Ok;
    return RC_Ok;
}

int ConfigAccessXML::saveChange(IKey &key)
{
    if (auto *xml = dynamic_cast<ConfigKeyXML *>(&key)) {
        if (!xml->hasChanged())
            return RC_Ok;
        xml->clearChanged();
    }
    if (m_groupDepth > 0) {
        m_savePending = true;
        return RC_Ok;
    }
    return save();
}

void ConfigAccessXML::beginSaveGroup()
{
    m_mutex.lock();
    ++m_groupDepth;
}

int ConfigAccessXML::endSaveGroup()
{
    int rc = RC_Ok;
    if (m_groupDepth > 0 && --m_groupDepth == 0 && m_savePending) {
        m_savePending = false;
        rc = save();
    }
    m_mutex.unlock();
    return rc;
}

void ConfigAccessXML::removeStaleTemporaryFiles()
{
    const QFileInfo info(m_fileName);
    QDir directory = info.absoluteDir();
    // The live file's, and those of the backup that every install writes.
    const QStringList stale = directory.entryList(
            QStringList {QLatin1Char('.') + info.fileName() + QStringLiteral(".??????"),
                         QLatin1Char('.') + info.fileName() + QStringLiteral(".backup.??????")},
            QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : stale)
        removed += directory.remove(name) ? 1 : 0;
    if (removed > 0)
        logLine(LL_Warning, "WARN",
                QStringLiteral("Removed %1 temporary file(s) of interrupted configuration saves")
                        .arg(removed),
                kClassName, "load");
}

bool ConfigAccessXML::restoreSetAsideFile()
{
    // Every install keeps the configuration before it under this name (and
    // installs of earlier versions set the live file aside under it, where a
    // power cut could leave no live file): better than defaults.
    const QString setAside = m_fileName + QStringLiteral(".backup");
    const QFileInfo live(m_fileName);
    const QFileInfo aside(setAside);
    if (live.exists() || live.isSymLink() || !aside.isFile() || aside.isSymLink())
        return false;
    if (::rename(QFile::encodeName(setAside).constData(),
                 QFile::encodeName(m_fileName).constData()) == 0) {
        logLine(LL_Warning, "WARN",
                QStringLiteral("Configuration file \"%1\" was missing; restored from \"%2\"")
                        .arg(m_fileName, setAside),
                kClassName, "load");
        return true;
    }
    logLine(LL_Error, "ERR",
            QStringLiteral("Configuration file \"%1\" is missing and \"%2\" cannot be "
                           "restored: %3")
                    .arg(m_fileName, setAside, QString::fromLocal8Bit(std::strerror(errno))),
            kClassName, "load");
    return false;
}

bool ConfigAccessXML::reconcileSecrets(bool mayWrite)
{
    QDomElement root = m_document.documentElement();
    const bool keyMasked = DeviceSecrets::hasMaskAt(root, DeviceSecrets::controlKeyPath());
    DeviceSecrets::Values own;
    const bool cardCopy = DeviceSecrets::hasCardCopy();
    bool changed = false;
    bool cardReported = false;
    bool storeRead = true;
    switch (DeviceSecrets::readFile(&own)) {
    case DeviceSecrets::FileState::Read:
        m_secrets = own;
        m_secretsKnown = true;
        changed = DeviceSecrets::apply(root, own);
        // Every route that replaces the file keeps these values itself;
        // finding them changed means something else wrote the file.
        if (changed)
            logLine(LL_Warning, "WARN",
                    QStringLiteral("Secrets and access settings of the configuration set back "
                                   "to the device's own"),
                    kClassName, "load");
        break;
    case DeviceSecrets::FileState::Missing: {
        // The first start with a device store: the configuration's values
        // are the device's. A copy that earlier versions kept on the memory
        // card fills only what the configuration lacks (a key an update left
        // as a mask); it never replaces a value the configuration holds.
        // Only an upgrade has such a copy of its own: a configuration taken
        // from the file (earlier versions wrote it, without a device store).
        // A device that starts on defaults is a new one, and a card with
        // secrets in it came from another device.
        own = DeviceSecrets::collect(root);
        DeviceSecrets::Values card;
        if (cardCopy && !m_loaded) {
            const QString text =
                    QStringLiteral("Secrets copy on the memory card not taken: the device has "
                                   "no configuration of an earlier version; the copy is "
                                   "removed from the card");
            logLine(LL_Warning, "WARN", text, kClassName, "load");
            logServiceLine(text);
            cardReported = true;
        } else if (cardCopy &&
                   DeviceSecrets::readCardCopy(&card) == DeviceSecrets::FileState::Read) {
            // A configuration that holds its own control key came through
            // the upgrade whole: its password records are the device's, and
            // a record of the card's would only add one the owner removed.
            const bool ownKey = own.contains(DeviceSecrets::controlKeyPath());
            const QStringList taken =
                    ownKey ? QStringList() : DeviceSecrets::fillFromCardCopy(&own, card);
            const QString text =
                    ownKey ? QStringLiteral("Secrets copy of an earlier version found on the "
                                            "memory card not taken: the configuration holds its "
                                            "own control key; the copy is removed from the card")
                           : QStringLiteral("Secrets copy of an earlier version found on the "
                                            "memory card: %1 value(s) the configuration lacked "
                                            "taken into the device's store%2, the copy is removed "
                                            "from the card")
                                     .arg(taken.size())
                                     .arg(taken.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(" (") +
                                                            taken.join(QStringLiteral(", ")) +
                                                            QLatin1Char(')'));
            logLine(LL_Warning, "WARN", text, kClassName, "load");
            logServiceLine(text);
            cardReported = true;
        }
        changed = DeviceSecrets::apply(root, own); // masks are no values
        m_secrets.clear();
        // Written even when empty: a device store that exists is what makes
        // every later load ignore the card.
        m_secretsKnown = false;
        break;
    }
    case DeviceSecrets::FileState::Unreadable: {
        // The device's own values are gone, and the live file is no witness
        // for those that decide who reaches remote control: a file placed
        // from outside may hold another's key, or an empty one with the
        // network switch on. A store that cannot be read is a lost key
        // whatever the file says: no key and no access setting is taken
        // from it (the access settings go back to their defaults), and
        // control is from the device itself only until a key is set at the
        // panel. The file's password records are kept; the service
        // technician and the operator must know (they may be another's).
        own = DeviceSecrets::collect(root);
        own.remove(DeviceSecrets::controlKeyPath());
        for (const QString &path : DeviceSecrets::accessPaths())
            own.remove(path);
        own.insert(DeviceSecrets::lostKeyPath(),
                   DeviceSecrets::Value {QStringLiteral("bool"), QStringLiteral("true")});
        const QString text =
                QStringLiteral("Secrets file \"%1\" is damaged, unreadable or a link; the control "
                               "key is lost: remote control is closed to the network until a key "
                               "is set. No control key and no remote access setting is taken from "
                               "the configuration; its password records are kept and the file is "
                               "written anew")
                        .arg(DevicePath::boardPath(DeviceSecrets::filePath()));
        logLine(LL_Error, "ERR", text, kClassName, "load");
        logServiceLine(text);
        changed = DeviceSecrets::apply(root, own);
        m_secretsKnown = false;
        storeRead = false;
        break;
    }
    }
    // A configuration that came back with the mask of a key the device has
    // no copy of: the key is lost, which remote control must know.
    if (keyMasked && !own.contains(DeviceSecrets::controlKeyPath()) &&
        !own.contains(DeviceSecrets::lostKeyPath())) {
        own.insert(DeviceSecrets::lostKeyPath(),
                   DeviceSecrets::Value {QStringLiteral("bool"), QStringLiteral("true")});
        changed = DeviceSecrets::apply(root, own) || changed;
        logLine(LL_Error, "ERR",
                QStringLiteral("The configuration holds the mask of a control key the device has "
                               "no copy of: remote control stays closed until a key is set"),
                kClassName, "load");
    }
    if (changed)
        m_valueIndex.clear();
    if (mayWrite && changed)
        save();
    else if (mayWrite && !m_secretsKnown)
        syncSecretsFile();
    // No secret stays on removable media: once the device store holds the
    // values, any copy on the card goes (read only when there was no store).
    if (cardCopy && m_secretsKnown) {
        if (!DeviceSecrets::removeCardCopy())
            logLine(LL_Error, "ERR",
                    QStringLiteral("Secrets copy \"%1\" on the memory card cannot be removed")
                            .arg(DevicePath::boardPath(DeviceSecrets::cardCopyPath())),
                    kClassName, "load");
        else if (!cardReported)
            logLine(LL_Warning, "WARN",
                    QStringLiteral(
                            "Secrets copy on the memory card ignored and removed; the device "
                            "keeps its own"),
                    kClassName, "load");
    }
    return storeRead;
}

void ConfigAccessXML::syncSecretsFile()
{
    const DeviceSecrets::Values current = DeviceSecrets::collect(m_document.documentElement());
    if (m_secretsKnown && current == m_secrets)
        return;
    if (DeviceSecrets::writeFile(current)) {
        m_secrets = current;
        m_secretsKnown = true;
        m_secretsWriteLogged = false;
        return;
    }
    if (!m_secretsWriteLogged) {
        m_secretsWriteLogged = true;
        logLine(LL_Error, "ERR",
                QStringLiteral("Secrets file \"%1\" cannot be written; the secrets would not "
                               "survive an update of the application data")
                        .arg(DevicePath::boardPath(DeviceSecrets::filePath())),
                kClassName, "save");
    }
}

bool ConfigAccessXML::saveSecretsFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    syncSecretsFile();
    return m_secretsKnown;
}

bool ConfigAccessXML::startedWithoutFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_startedWithoutFile;
}

QString ConfigAccessXML::keptAsideAtStart()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_keptAside;
}

QString ConfigAccessXML::keptAsideReason()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_keptAsideReason;
}

bool ConfigAccessXML::secretsStoreUnreadableAtStart()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_secretsUnreadableAtStart;
}

bool ConfigAccessXML::startedFromBackup()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_startedFromBackup;
}

bool ConfigAccessXML::isLoaded()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_loaded;
}

int ConfigAccessXML::lastError(QString *text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_lastErrorCode != RC_Ok && text)
        *text = m_lastErrorText;
    return m_lastErrorCode;
}

QString ConfigAccessXML::fileName()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_fileName;
}

QDomDocument *ConfigAccessXML::document()
{
    return &m_document;
}

bool ConfigAccessXML::setList(IKey *key, const QString &path, const QString &listName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return BaseKey(*this, key)->setList(path, listName);
}

void ConfigAccessXML::readFileContent(bool requireSettings)
{
    const QFileInfo info(m_fileName);
    if (!info.exists() && !info.isSymLink()) {
        m_lastErrorCode = RC_NotReadable;
        m_lastErrorText = QStringLiteral("File \"%1\" not found.").arg(m_fileName);
        return;
    }
    if (info.isFile() && !info.isSymLink() && info.size() > kMaxFileSize) {
        m_lastErrorCode = RC_NotWellFormed;
        m_lastErrorText = QStringLiteral("File larger than %1 bytes").arg(kMaxFileSize);
        m_unreadableFile = m_fileName;
        return;
    }
    // A regular file under its own name only, opened without waiting: a
    // FIFO in its place would hold the start for ever, and a link may lead
    // off the partition (the store's saves replace a link by a file anyway).
    QByteArray content;
    QString reason;
    if (!readOutsideFile(m_fileName, kMaxFileSize, &content, &reason, OutsideLinks::Refuse)) {
        // There but not readable: never replaced (see save()).
        m_lastErrorCode = RC_NotReadable;
        m_lastErrorText = QStringLiteral("File \"%1\" cannot be read: %2").arg(m_fileName, reason);
        m_blockedFile = m_fileName;
        return;
    }
    // Built aside: a file that cannot be read leaves the document as it
    // was, as a missing file does, instead of a partial tree that could hold
    // truncated values.
    BuiltContent built;
    QString message;
    int line = 0;
    int column = 0;
    if (!buildContent(content, m_document, built, message, line, column)) {
        m_lastErrorCode = RC_NotWellFormed;
        m_lastErrorText =
                QStringLiteral("Parsing error: %1 at %2,%3").arg(message).arg(line).arg(column);
        m_unreadableFile = m_fileName;
        return;
    }
    if (requireSettings && built.index.isEmpty()) {
        // Well-formed but nothing a path reaches: taken, the device would
        // run on defaults without a word and overwrite the file.
        m_lastErrorCode = RC_NotWellFormed;
        m_lastErrorText = QStringLiteral("File \"%1\" holds no settings").arg(m_fileName);
        m_unreadableFile = m_fileName;
        return;
    }
    m_valueIndex.swap(built.index);
    replaceContent(m_document, built);
    m_lastErrorCode = RC_Ok;
    m_loaded = true;
    m_unreadableFile.clear();
}

bool ConfigAccessXML::fileNotTaken() const
{
    return m_lastErrorCode == RC_NotWellFormed ||
           (m_lastErrorCode == RC_NotReadable && !m_blockedFile.isEmpty());
}

QString ConfigAccessXML::setUnreadableFileAside()
{
    const QString base = m_fileName + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(m_fileName).constData(), QFile::encodeName(aside).constData()) !=
        0) {
        // Left in place: the first save copies it aside before replacing it.
        logLine(LL_Error, "ERR",
                QStringLiteral("Unreadable configuration file \"%1\" cannot be set aside: %2")
                        .arg(m_fileName, QString::fromLocal8Bit(std::strerror(errno))),
                kClassName, "load");
        return QString();
    }
    logLine(LL_Warning, "WARN",
            QStringLiteral("Unreadable configuration file kept as \"%1\"").arg(aside), kClassName,
            "load");
    m_unreadableFile.clear();
    m_blockedFile.clear();
    return aside;
}

bool ConfigAccessXML::load()
{
    QString fileName;
    QString errorText;
    int rc = RC_NotLoaded;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_lastErrorCode = RC_NotLoaded;
        m_loaded = false;
        m_lastErrorText.clear();
        m_fileName = configDirectory() + QLatin1Char('/') + QCoreApplication::applicationName() +
                     QStringLiteral(".cfg.xml");

        m_blockedFile.clear();
        m_blockedLogged = false;
        removeStaleTemporaryFiles();
        restoreSetAsideFile();

        // At start a file that cannot be taken counts as none: it is set
        // aside under a name of its own, and the file an interrupted install
        // left is tried as for a missing one. A file without a setting is
        // one of them (the device would run on defaults without a word);
        // later reloads take what the install checked.
        const bool atStart = !m_firstLoadDone;
        readFileContent(atStart);
        if (atStart && fileNotTaken()) {
            m_keptAsideReason = m_lastErrorText;
            m_keptAside = setUnreadableFileAside();
            if (m_keptAside.isEmpty()) {
                // Left in place (and never replaced): the operator must
                // still learn that the device runs on defaults.
                m_keptAside = m_fileName;
            } else if (restoreSetAsideFile()) {
                readFileContent(true);
                m_startedFromBackup = m_loaded;
                if (fileNotTaken())
                    setUnreadableFileAside();
            }
        }
        const bool missing = !QFileInfo::exists(m_fileName);
        if (!m_firstLoadDone) {
            m_firstLoadDone = true;
            m_startedWithoutFile = missing && m_keptAside.isEmpty();
        }
        rc = m_lastErrorCode;
        fileName = m_fileName;
        errorText = m_lastErrorText;
        // A file that could not be read is left alone until it is copied
        // aside; the secrets are put right with the first save then. The
        // load's own result stays the last error.
        const bool secretsRead = reconcileSecrets(m_loaded || missing);
        if (atStart)
            m_secretsUnreadableAtStart = !secretsRead;
        m_lastErrorCode = rc;
        m_lastErrorText = errorText;
    }
    if (rc != RC_Ok)
        qWarning("Configuration <%s> loading failed: \"%s\"", qPrintable(fileName),
                 qPrintable(errorText));
    return rc == RC_Ok;
}
