/*
 * Reads and writes typed settings in a DOM tree where nested key elements form the path and a
 * value element holds the text. Getters look the value up by path, then convert its text according
 * to its type attribute, leaving the caller's variable alone when conversion fails. Setters turn
 * their data into text and pass it through one write routine, which creates missing elements and
 * raises m_changed only when the tree really differs. An optional path index shortens lookups; its
 * entries are checked against the tree before use, so code that removes elements need not update
 * it. Nothing here locks or saves.
 */
#include "ConfigKeyXML.h"

#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "ICoreDataModel.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QDomDocument>
#include <QDomNode>
#include <QDomText>

#include <cmath>

namespace {

// These names are the file format: the same constants serve for reading and writing, so changing
// one makes the settings in existing files unreachable.
const QString kTagKey = QStringLiteral("key");
const QString kTagValue = QStringLiteral("value");
const QString kAttrName = QStringLiteral("name");
const QString kAttrType = QStringLiteral("type");
const QString kAttrMin = QStringLiteral("min");
const QString kAttrMax = QStringLiteral("max");
const QString kAttrStep = QStringLiteral("step");
const QString kAttrList = QStringLiteral("list");
const QString kAttrReadonly = QStringLiteral("readonly");
const QString kAttrRefkey = QStringLiteral("refkey");
// Must stay lower case: parseFlag lowers the stored text before it compares, and setBool writes
// these strings as they are.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Stored integers are signed 32-bit, whatever the width of long on the host;
// blanks around the number (hand-edited files) are accepted.
bool parseInt32(const QString &text, long &value)
{
    // Plain decimal digits (at most nine, so within range) with an optional
    // minus, as the store writes them, are read here; anything else goes
    // through the general conversion.
    const int size = text.size();
    const QChar *data = text.constData();
    // first is 1 when a minus leads, so it is both the index of the first digit and the sign flag
    // used below. A lone "-" leaves no digits and falls through to the general conversion, which
    // rejects it.
    const int first = size > 0 && data[0] == QLatin1Char('-') ? 1 : 0;
    if (first < size && size - first <= 9) {
        long number = 0;
        int i = first;
        for (; i < size; ++i) {
            const ushort c = data[i].unicode();
            if (c < '0' || c > '9')
                break;
            number = number * 10 + (c - '0');
        }
        // The loop reached the end, so every character was a digit: "-42" gives first 1, number 42
        // and the result -42. A stray character such as the blank in "42 " stops the loop early
        // and leaves the decision to the code below.
        if (i == size) {
            value = first ? -number : number;
            return true;
        }
    }
    bool ok = false;
    // Ten-digit numbers are decided here: "2147483647" converts, "2147483648" overflows and fails.
    // On failure value keeps what the caller had in it.
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

// C locale: a point is the decimal separator whatever the UI language. "nan"
// and "inf" are no numbers a setting can hold.
bool parseDouble(const QString &text, double &value)
{
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Flags compare the whole text, untrimmed: " true" is not a flag.
bool parseFlag(const QString &text, bool &value)
{
    const QString lower = text.toLower();
    if (lower == kTrue) {
        value = true;
        return true;
    }
    if (lower == kFalse) {
        value = false;
        return true;
    }
    return false;
}

// The text of a value element: its one text child as it is (the usual case),
// else all the text below it.
QString valueText(const QDomElement &element)
{
    // Reading the single text node directly spares element.text() from collecting text over all
    // descendants; both give the same string in this case.
    const QDomNode first = element.firstChild();
    if (first.isText() && first.nextSibling().isNull())
        return first.nodeValue();
    return element.text();
}

// Numbers are read from string, long and double values alike; a flag reads
// as 1 or 0.
template<typename Number>
int convertNumber(const QString &stored, int type, Number &value,
                  bool (*parse)(const QString &, Number &))
{
    // The stored type only decides whether the text is tried as a number or as a flag; the parser
    // passed in sets what is accepted. The text "5" of a long reads as the double 5.0, but the
    // text "3.5" of a double is not convertible to a long. Binary and unknown types never convert.
    switch (type) {
    case IConfigBase::VT_String:
    case IConfigBase::VT_Long:
    case IConfigBase::VT_Double:
        return parse(stored, value) ? IConfigBase::RC_Ok : IConfigBase::RC_NotConvertible;
    case IConfigBase::VT_Bool: {
        bool flag = false;
        if (!parseFlag(stored, flag))
            return IConfigBase::RC_NotConvertible;
        value = flag ? Number(1) : Number(0);
        return IConfigBase::RC_Ok;
    }
    default:
        return IConfigBase::RC_NotConvertible;
    }
}

// The type code of a value element's type attribute.
int typeCode(const QDomElement &value)
{
    // A missing attribute gives an empty string, which matches no name and ends as VT_Unknown.
    const QString type = value.attribute(kAttrType);
    const auto is = [&type](QLatin1String name) {
        return type.size() == name.size() && type.compare(name, Qt::CaseInsensitive) == 0;
    };
    if (is(QLatin1String("double")))
        return IConfigBase::VT_Double;
    if (is(QLatin1String("long")))
        return IConfigBase::VT_Long;
    if (is(QLatin1String("string")))
        return IConfigBase::VT_String;
    if (is(QLatin1String("binary")))
        return IConfigBase::VT_Binary;
    // Matched by prefix, so both "bool" and "boolean" in a file count as flags.
    if (type.startsWith(QLatin1String("bool"), Qt::CaseInsensitive))
        return IConfigBase::VT_Bool;
    return IConfigBase::VT_Unknown;
}

} // namespace

// With a null index every lookup walks the tree. Paths in the index are relative to the element
// given here, so an index belongs to keys on one and the same element.
ConfigKeyXML::ConfigKeyXML(const QDomElement &element, ValueIndex *index)
    : m_element(element)
    , m_index(index)
{ }

QStringList ConfigKeyXML::splitPath(const QString &path)
{
    // Empty parts are dropped: "/a//b/" gives "a" and "b", and a path of slashes alone gives an
    // empty list, which callers must handle before they take the last part.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QDomElement ConfigKeyXML::findChildElement(const QDomElement &parent, const QString &tag,
                                           const QString &name)
{
    // Only the first sibling of a name is ever reached; later ones are kept
    // in the file untouched.
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        // The presence test matters because attribute() returns an empty string for a missing
        // name, which would otherwise equal an empty name that is searched for.
        if (element.tagName() == tag && element.hasAttribute(kAttrName) &&
            element.attribute(kAttrName) == name)
            return element;
    }
    return QDomElement();
}

QDomElement ConfigKeyXML::findChildKey(const QDomElement &parent, const QString &name)
{
    return findChildElement(parent, kTagKey, name);
}

QDomElement ConfigKeyXML::findChildValue(const QDomElement &parent, const QString &name)
{
    return findChildElement(parent, kTagValue, name);
}

QStringList ConfigKeyXML::childNames(const QDomElement &parent, const QString &tag)
{
    QStringList names;
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        if (element.tagName() != tag)
            continue;
        const QString name = element.attribute(kAttrName);
        // An element without a name cannot be addressed by a path, since splitPath drops empty
        // parts, so it is not listed. Names that occur twice are listed twice, although a lookup
        // reaches the first only.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

namespace {

// The path with its empty parts left out, as the index keeps it.
QString indexPathOf(const QString &path)
{
    const int size = path.size();
    const QChar *data = path.constData();
    int start = 0;
    while (start < size && data[start] == QLatin1Char('/'))
        ++start;
    // A clean path needs no splitting: "a/b" is returned as it is and "/a/b" loses its leading
    // slash. "a//b", "a/b/" and a path that is empty or all slashes take the slower way at the
    // end; the last two of these give an empty string.
    bool clean = start < size && data[size - 1] != QLatin1Char('/');
    for (int i = start + 1; clean && i < size; ++i)
        clean = !(data[i] == QLatin1Char('/') && data[i - 1] == QLatin1Char('/'));
    if (clean)
        return start == 0 ? path : path.mid(start);
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

QDomElement ConfigKeyXML::walkToValue(const QStringList &parts) const
{
    // Guards the call to last() below, which must not be made on an empty list.
    if (parts.isEmpty())
        return QDomElement();
    QDomElement current = m_element;
    // All parts but the last name keys and the last names a value: "a/b/v" goes through key a and
    // key b to value v. A key and a value of the same name under one parent therefore do not
    // clash.
    for (int i = 0; i < parts.size() - 1; ++i) {
        current = findChildKey(current, parts.at(i));
        if (current.isNull())
            return QDomElement();
    }
    return findChildValue(current, parts.last());
}

bool ConfigKeyXML::standsAt(const QDomElement &value, const QString &indexPath) const
{
    // Climbs from the value to the root while it reads the path from its end. For "a/b/v" slash is
    // 3 and the name "v", then slash is 1 and the name "b", then slash is -1 and the name "a",
    // whose parent must be m_element. An element cut out of the tree, or below a removed key, runs
    // into a null parent and fails.
    QDomElement current = value;
    const QString *tag = &kTagValue;
    int end = indexPath.size();
    for (;;) {
        const int slash = indexPath.lastIndexOf(QLatin1Char('/'), end - 1);
        if (current.isNull() || current.tagName() != *tag ||
            current.attribute(kAttrName) != indexPath.midRef(slash + 1, end - slash - 1))
            return false;
        const QDomNode parent = current.parentNode();
        if (slash < 0)
            return parent == m_element;
        current = parent.toElement();
        tag = &kTagKey;
        end = slash;
    }
}

QDomElement ConfigKeyXML::findValueElement(const QString &path) const
{
    if (!standsForElement())
        return QDomElement();
    if (!m_index)
        return walkToValue(splitPath(path));
    // The index is keyed by the cleaned path, so "/a//b" and "a/b" share one entry.
    const QString indexPath = indexPathOf(path);
    if (indexPath.isEmpty())
        return QDomElement();
    const auto known = m_index->constFind(indexPath);
    // An entry may be out of date, because deleteKey and deleteValue do not touch the index. It is
    // used only when the element still hangs at this path; without the check a deleted value would
    // be read or written outside the tree.
    if (known != m_index->constEnd() && standsAt(known.value(), indexPath))
        return known.value();
    // A plain split is enough here, as indexPathOf has already removed the empty parts. The walk
    // does not modify the index, so the iterator known is still valid afterwards.
    const QDomElement found = walkToValue(indexPath.split(QLatin1Char('/')));
    // A value found replaces an outdated entry; when nothing is found the outdated entry is
    // dropped. Missing paths are not remembered, so each lookup of one walks the tree again.
    if (!found.isNull())
        m_index->insert(indexPath, found);
    else if (known != m_index->constEnd())
        m_index->remove(indexPath);
    return found;
}

QDomElement ConfigKeyXML::findOrCreateValue(const QString &path)
{
    if (!standsForElement())
        return QDomElement();
    QDomElement value = findValueElement(path);
    if (value.isNull()) {
        // The result is not needed: the second lookup tells whether the value is there now, and it
        // also enters the new element into the index.
        createValue(path);
        value = findValueElement(path);
    }
    return value;
}

int ConfigKeyXML::writeValue(const QString &path, const QString &type, const QString &text,
                             QDomElement *written)
{
    // Checked before anything is created, so a refused path leaves no half-built chain of keys
    // behind. The text itself is not checked here: setString does that for free text, and the
    // other setters pass only plain ASCII.
    if (standsForElement() && !canCreate(splitPath(path)))
        return IConfigBase::RC_NotConvertible;
    QDomElement value = findOrCreateValue(path);
    if (value.isNull())
        return IConfigBase::RC_NotFound;
    // The type follows the last write: setLong on a value stored as "string" turns it into a
    // "long".
    updateAttribute(value, kAttrType, type);
    // An empty text node reads the same as no node at all, so comparing texts is not enough when
    // the new text is empty; the second condition lets setText remove such a leftover.
    if (value.text() != text || (text.isEmpty() && value.hasChildNodes())) {
        setText(value, text);
        m_changed = true;
    }
    if (written)
        *written = value;
    return IConfigBase::RC_Ok;
}

bool ConfigKeyXML::setAttributeOf(const QString &path, const QString &attribute,
                                  const QString &text)
{
    if (!isStorableInXml(text) || (standsForElement() && !canCreate(splitPath(path))))
        return false;
    // Setting an attribute on a path that does not exist creates the value, with neither type nor
    // text. checkStoredValue accepts such an element.
    QDomElement value = findOrCreateValue(path);
    if (value.isNull())
        return false;
    updateAttribute(value, attribute, text);
    return true;
}

void ConfigKeyXML::updateAttribute(QDomElement &element, const QString &attribute,
                                   const QString &text)
{
    // Writing the same text again must not raise m_changed. The presence test keeps a missing
    // attribute apart from an empty one, so setting an empty text still adds the attribute.
    if (element.hasAttribute(attribute) && element.attribute(attribute) == text)
        return;
    element.setAttribute(attribute, text);
    m_changed = true;
}

bool ConfigKeyXML::canCreate(const QStringList &parts) const
{
    for (const QString &part : parts) {
        if (!isStorableInXml(part))
            return false;
    }
    // Counts this element and its ancestors; the document node above the root is no element and
    // ends the loop. For a key at the root depth is 1, so the path "a/b/v" makes 4, which must not
    // exceed kMaxDepth. A deeper tree would be saved but refused at the next load.
    int depth = 0;
    for (QDomNode node = m_element; node.isElement(); node = node.parentNode())
        ++depth;
    return depth + parts.size() <= kMaxDepth;
}

int ConfigKeyXML::getBinary(const QString &path, QByteArray &data)
{
    const QDomElement value = findValueElement(path);
    if (value.isNull())
        return IConfigBase::RC_NotFound;
    // Decoded whatever the type attribute says: older files stored binary
    // blobs under other types.
    QByteArray decoded;
    if (!decodeStoredBase64(value.text(), decoded)) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Value %1 is no Base64 text: not read").arg(path), -1,
                  "ConfigKeyXML", "getBinary");
        return IConfigBase::RC_NotConvertible;
    }
    // Assigned only after decoding succeeded, so a failed read leaves the caller's data as it was.
    data = decoded;
    return IConfigBase::RC_Ok;
}

bool ConfigKeyXML::decodeStoredBase64(const QString &text, QByteArray &data)
{
    // Line breaks and blanks (a hand-edited or wrapped file) are no part of
    // the data; everything else must be padded Base64 as setBinary writes it.
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r')
            continue;
        // "=" is let through at any position here; the comparison after decoding rejects it where
        // it does not belong. Other characters, including the "-" and "_" of the URL variant, fail
        // at once.
        const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                              (u >= '0' && u <= '9') || u == '+' || u == '/' || u == '=';
        if (!alphabet)
            return false;
        compact.append(char(u));
    }
    // "QQ==" decodes to the one byte "A" and encodes back to "QQ==". "QR==" carries extra bits
    // after that byte, cannot come back as the same text and is refused. Empty text passes and
    // yields empty data.
    const auto result = QByteArray::fromBase64Encoding(
            compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical text of the bytes is taken: padded to a multiple of
    // four, "=" only at the end, no bits beyond the last byte. Otherwise two
    // different texts would read as the same value.
    if (!result || result.decoded.toBase64() != compact)
        return false;
    data = result.decoded;
    return true;
}

bool ConfigKeyXML::checkStoredValue(const QDomElement &value, QString *problem)
{
    QString dummy;
    // Lets the checks below write their message whether or not the caller asked for one. It is
    // written only when the check fails.
    QString &why = problem ? *problem : dummy;
    const QString text = valueText(value);
    const int type = typeCode(value);
    double number = 0.0;
    bool numeric = false;
    switch (type) {
    case IConfigBase::VT_String:
        break;
    case IConfigBase::VT_Long: {
        long integer = 0;
        if (!parseInt32(text, integer)) {
            why = QStringLiteral("\"%1\" is no signed 32-bit integer").arg(text);
            return false;
        }
        // A double holds each 32-bit integer exactly, so one range comparison serves for both
        // longs and doubles.
        number = double(integer);
        numeric = true;
        break;
    }
    case IConfigBase::VT_Double:
        if (!parseDouble(text, number)) {
            why = QStringLiteral("\"%1\" is no finite number").arg(text);
            return false;
        }
        numeric = true;
        break;
    case IConfigBase::VT_Bool: {
        bool flag = false;
        if (!parseFlag(text, flag)) {
            why = QStringLiteral("\"%1\" is neither true nor false").arg(text);
            return false;
        }
        break;
    }
    case IConfigBase::VT_Binary: {
        QByteArray data;
        if (!decodeStoredBase64(text, data)) {
            why = QStringLiteral("the binary text is no canonical Base64");
            return false;
        }
        break;
    }
    default:
        // An element created by setList or setReadonly alone has no type and no text; it holds
        // nothing wrong, so it passes.
        if (!value.hasAttribute(kAttrType) && text.isEmpty())
            return true;
        why = QStringLiteral("type \"%1\" is not one the store reads")
                      .arg(value.attribute(kAttrType));
        return false;
    }

    const QString minText = value.attribute(kAttrMin);
    const QString maxText = value.attribute(kAttrMax);
    // A range counts only when both ends are there, the same rule as in getRange. The ends must be
    // integers even for a double or for a type that is not compared with them.
    if (!minText.isEmpty() && !maxText.isEmpty()) {
        long min = 0;
        long max = 0;
        if (!parseInt32(minText, min) || !parseInt32(maxText, max)) {
            why = QStringLiteral("range %1..%2 is not two signed 32-bit integers")
                          .arg(minText, maxText);
            return false;
        }
        // Both ends belong to the range: with min 0 and max 10 the value 10 passes and 11 fails.
        if (numeric && (number < double(min) || number > double(max))) {
            why = QStringLiteral("\"%1\" is outside its range %2..%3").arg(text, minText, maxText);
            return false;
        }
    }
    const QString stepText = value.attribute(kAttrStep);
    if (!stepText.isEmpty()) {
        bool ok = false;
        // Only the success flag is of interest. The value is not checked for being a multiple of
        // the step.
        stepText.trimmed().toUInt(&ok, 10);
        if (!ok) {
            why = QStringLiteral("step \"%1\" is no unsigned 32-bit integer").arg(stepText);
            return false;
        }
    }
    return true;
}

int ConfigKeyXML::setBinary(const QString &path, const QByteArray &data)
{
    return writeValue(path, QStringLiteral("binary"), QString::fromLatin1(data.toBase64()));
}

int ConfigKeyXML::getValueType(const QString &path, int &type)
{
    // Set first, so that the caller has a defined type even when the value is missing.
    type = IConfigBase::VT_Unknown;
    const QDomElement value = findValueElement(path);
    if (value.isNull())
        return IConfigBase::RC_NotFound;
    type = typeOf(value);
    return IConfigBase::RC_Ok;
}

int ConfigKeyXML::getString(const QString &path, QString &text)
{
    const QDomElement value = findValueElement(path);
    if (value.isNull())
        return IConfigBase::RC_NotFound;
    const QString stored = value.text();
    switch (typeOf(value)) {
    case IConfigBase::VT_String:
    case IConfigBase::VT_Long:
    case IConfigBase::VT_Double:
        // Blanks around the text are not returned: a stored " a " reads as "a". Numbers come back
        // as their stored text, without being checked.
        text = stored.trimmed();
        return IConfigBase::RC_Ok;
    case IConfigBase::VT_Bool: {
        bool flag = false;
        if (!parseFlag(stored, flag))
            return IConfigBase::RC_NotConvertible;
        // The spelling of the file is kept: a flag stored as "True" is returned as "True", not as
        // "true".
        text = stored.trimmed();
        return IConfigBase::RC_Ok;
    }
    default:
        return IConfigBase::RC_NotConvertible;
    }
}

bool ConfigKeyXML::isStorableInXml(const QString &text)
{
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort c = text.at(i).unicode();
        if (c == 0x9 || c == 0xA || c == 0xD)
            continue;
        // XML 1.0 cannot hold these characters, not even escaped, so one of them in the tree would
        // make the saved file unreadable at the next load.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return false;
        // Characters beyond U+FFFF take two units, high half first: U+1F600 is D83D DE00. The
        // extra step of i jumps over the low half, so a low half met at the top of the loop has no
        // partner and is refused.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= size || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
    }
    return true;
}

int ConfigKeyXML::setString(const QString &path, const QString &text)
{
    if (!isStorableInXml(text))
        return IConfigBase::RC_NotConvertible;
    return writeValue(path, QStringLiteral("string"), text);
}

int ConfigKeyXML::getLong(const QString &path, long &value)
{
    const QDomElement element = findValueElement(path);
    if (element.isNull())
        return IConfigBase::RC_NotFound;
    return convertNumber(valueText(element), typeOf(element), value, parseInt32);
}

int ConfigKeyXML::setLong(const QString &path, long value, long min, long max, unsigned long step)
{
    QDomElement element;
    // element is filled only when the result is RC_Ok; the early return keeps the attribute
    // updates below from working on a null element.
    const int rc = writeValue(path, QStringLiteral("long"), QString::number(value), &element);
    if (rc != IConfigBase::RC_Ok)
        return rc;
    // A range of min == max, or a step of 0, means "none given": the range
    // already stored stays.
    if (min != max) {
        updateAttribute(element, kAttrMin, QString::number(min));
        updateAttribute(element, kAttrMax, QString::number(max));
    }
    if (step != 0)
        updateAttribute(element, kAttrStep, QString::number(step));
    return IConfigBase::RC_Ok;
}

int ConfigKeyXML::getDouble(const QString &path, double &value)
{
    const QDomElement element = findValueElement(path);
    if (element.isNull())
        return IConfigBase::RC_NotFound;
    return convertNumber(valueText(element), typeOf(element), value, parseDouble);
}

int ConfigKeyXML::setDouble(const QString &path, double value)
{
    // parseDouble rejects "nan" and "inf", so such a value could never be read back.
    if (!std::isfinite(value))
        return IConfigBase::RC_NotConvertible;
    // Always sixteen decimals and no exponent: 0.5 is written as "0.5000000000000000". Equal
    // numbers give equal text, so a repeated write changes nothing, while a hand-written "0.5" is
    // rewritten once and counts as a change.
    return writeValue(path, QStringLiteral("double"), QString::number(value, 'f', 16));
}

int ConfigKeyXML::getBool(const QString &path, bool &value)
{
    const QDomElement element = findValueElement(path);
    if (element.isNull())
        return IConfigBase::RC_NotFound;
    const QString stored = valueText(element);
    // Text must be a flag word, so a string "1" is not convertible, whereas a long "1" is true, as
    // is any other number but zero.
    switch (typeOf(element)) {
    case IConfigBase::VT_String:
    case IConfigBase::VT_Bool:
        return parseFlag(stored, value) ? IConfigBase::RC_Ok : IConfigBase::RC_NotConvertible;
    case IConfigBase::VT_Long: {
        long number = 0;
        if (!parseInt32(stored, number))
            return IConfigBase::RC_NotConvertible;
        value = number != 0;
        return IConfigBase::RC_Ok;
    }
    case IConfigBase::VT_Double: {
        double number = 0.0;
        if (!parseDouble(stored, number))
            return IConfigBase::RC_NotConvertible;
        value = number != 0.0;
        return IConfigBase::RC_Ok;
    }
    default:
        return IConfigBase::RC_NotConvertible;
    }
}

int ConfigKeyXML::setBool(const QString &path, bool value)
{
    return writeValue(path, QStringLiteral("bool"), value ? kTrue : kFalse);
}

QStringList ConfigKeyXML::valueNames()
{
    return standsForElement() ? childNames(m_element, kTagValue) : QStringList();
}

QStringList ConfigKeyXML::keyNames()
{
    return standsForElement() ? childNames(m_element, kTagKey) : QStringList();
}

IKey *ConfigKeyXML::openKey(const QString &path)
{
    // Only the empty string is refused here. A path of slashes alone has no parts and stays on
    // this key's own element.
    if (!standsForElement() || path.isEmpty())
        return nullptr;
    QDomElement current = m_element;
    for (const QString &part : splitPath(path)) {
        current = findChildKey(current, part);
        if (current.isNull())
            return nullptr;
    }
    // Only the redirection of the key reached counts, and it is not chained:
    // a refkey cycle cannot loop.
    const QString refkey = current.attribute(kAttrRefkey).trimmed();
    if (!refkey.isEmpty()) {
        // The redirection is a path from the document's root, not from this key. When its target
        // is missing the call fails; it does not fall back to the key that carries the refkey.
        current = m_element.ownerDocument().documentElement();
        for (const QString &part : splitPath(refkey)) {
            current = findChildKey(current, part);
            if (current.isNull())
                return nullptr;
        }
    }
    // Allocated for the caller, who has to delete it; no pointer to it is kept here. The new key
    // has no index.
    return new ConfigKeyXML(current);
}

IKey *ConfigKeyXML::createKey(const QString &path)
{
    if (!standsForElement() || path.isEmpty())
        return nullptr;
    const QStringList parts = splitPath(path);
    // Checked for the whole path before the first element is made, so a refusal adds nothing to
    // the tree.
    if (!canCreate(parts))
        return nullptr;
    QDomDocument document = m_element.ownerDocument();
    QDomElement current = m_element;
    // Missing keys along the way are made too: with only "a" present, "a/b/c" adds b and c. The
    // caller must tell three results apart: null when refused, a key without an element when the
    // path existed, and a key on the new element.
    for (int i = 0; i < parts.size(); ++i) {
        QDomElement child = findChildKey(current, parts.at(i));
        if (child.isNull()) {
            child = document.createElement(kTagKey);
            child.setAttribute(kAttrName, parts.at(i));
            current.appendChild(child);
            m_changed = true;
        } else if (i == parts.size() - 1) {
            // The key existed already; callers tell this case by the key
            // that stands for no element.
            return new ConfigKeyXML();
        }
        current = child;
    }
    return new ConfigKeyXML(current);
}

int ConfigKeyXML::deleteKey(const QString &path)
{
    if (!standsForElement())
        return IConfigBase::RC_NothingToDelete;
    const QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return IConfigBase::RC_NothingToDelete;
    QDomElement current = m_element;
    for (const QString &part : parts) {
        // A key is preferred over a value of the same name, so the value can be deleted this way
        // only once the key is gone.
        const QDomElement key = findChildKey(current, part);
        if (!key.isNull()) {
            current = key;
            continue;
        }
        const QDomElement value = findChildValue(current, part);
        if (value.isNull())
            return IConfigBase::RC_NothingToDelete;
        current = value;
        break; // a value has nothing below it; later parts do not matter
    }
    // Takes everything below the element with it. Index entries for values in there may remain;
    // standsAt rejects them at the next lookup.
    current.parentNode().removeChild(current);
    m_changed = true;
    return IConfigBase::RC_Ok;
}

bool ConfigKeyXML::createValue(const QString &path)
{
    if (!standsForElement())
        return false;
    const QStringList parts = splitPath(path);
    if (parts.isEmpty() || !canCreate(parts))
        return false;
    QDomDocument document = m_element.ownerDocument();
    QDomElement current = m_element;
    for (int i = 0; i < parts.size() - 1; ++i) {
        QDomElement child = findChildKey(current, parts.at(i));
        if (child.isNull()) {
            child = document.createElement(kTagKey);
            child.setAttribute(kAttrName, parts.at(i));
            current.appendChild(child);
            m_changed = true;
        }
        current = child;
    }
    // The value can exist only if all its keys did, so this return never leaves newly made keys
    // behind.
    if (!findChildValue(current, parts.last()).isNull())
        return false;
    QDomElement value = document.createElement(kTagValue);
    value.setAttribute(kAttrName, parts.last());
    current.appendChild(value);
    m_changed = true;
    return true;
}

int ConfigKeyXML::deleteValue(const QString &path)
{
    QDomElement value = findValueElement(path);
    if (!value.isNull()) {
        value.parentNode().removeChild(value);
        m_changed = true;
    }
    // Deleting a value that is not there is a success too, unlike in deleteKey; m_changed tells
    // whether something was removed.
    return IConfigBase::RC_Ok;
}

bool ConfigKeyXML::alwaysTrue()
{
    return true;
}

void ConfigKeyXML::setText(QDomElement &element, const QString &text)
{
    // Children that are not text, such as XML comments, stay in place. Leaving right after the
    // first text node is needed when it was removed, because a removed node no longer leads to its
    // siblings.
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isText())
            continue;
        // An empty text node would be written as "<value ...></value>"; a
        // value without content is written as an empty-element tag instead.
        if (text.isEmpty())
            element.removeChild(node);
        else
            node.toText().setData(text);
        return;
    }
    if (!text.isEmpty())
        element.appendChild(element.ownerDocument().createTextNode(text));
}

bool ConfigKeyXML::setList(const QString &path, const QString &listName)
{
    // Stores only the name of the list; getList asks the data model for the entries on each call.
    return setAttributeOf(path, kAttrList, listName);
}

int ConfigKeyXML::typeOf(const QDomElement &value)
{
    return typeCode(value);
}

bool ConfigKeyXML::getRange(const QDomElement &value, QString &min, QString &max)
{
    min = value.attribute(kAttrMin);
    max = value.attribute(kAttrMax);
    // The texts are handed out as stored, not parsed. With only one end present the result is
    // false, though that end is still filled in.
    return !min.isEmpty() && !max.isEmpty();
}

QStringList ConfigKeyXML::getList(const QDomElement &value)
{
    if (!value.hasAttribute(kAttrList))
        return QStringList();
    // The data model always exists while the configuration editor runs; any
    // other caller without one gets no entries.
    const ICoreDataModel *model = getCoreDataModel();
    if (!model)
        return QStringList();
    return model->getConfigList(value.attribute(kAttrList));
}

bool ConfigKeyXML::getStep(const QDomElement &value, QString &step)
{
    step = value.attribute(kAttrStep);
    return !step.isEmpty();
}

bool ConfigKeyXML::isReadonly(const QString &path)
{
    const QDomElement value = findValueElement(path);
    // Compared exactly, so "True" does not count, unlike in parseFlag. A missing value is not
    // read-only.
    return !value.isNull() && value.attribute(kAttrReadonly) == kTrue;
}

bool ConfigKeyXML::setReadonly(const QString &path, bool readonly)
{
    // Clearing the mark writes "false" and keeps the attribute. The mark is only stored:
    // writeValue does not look at it, so a caller that must honour it has to ask isReadonly first.
    return setAttributeOf(path, kAttrReadonly, readonly ? kTrue : kFalse);
}
