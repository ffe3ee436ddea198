/*
 * Finds the help file, reads it and serves its pages as markup by id. load() checks the raw bytes
 * with prePass() before it builds a document, strips that document to one language, measures each
 * page and cuts it into one small document per page in m_pages. A failure on the way leaves no
 * pages and a text in m_errorText. The file's name is kept, so that folder() can tell where
 * pictures belong, and resourceFile() decides which picture names may be opened at all.
 */
#include "HelpFile.h"

#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "OutsideXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>
#include <QVector>
#include <QXmlStreamReader>

namespace {

// Errors without a position pass 0 for line and column. prePass() passes an empty file name and
// load() puts the name in front, so the text must begin with the name.
QString locationText(const QString &fileName, qint64 line, qint64 column, const QString &message)
{
    return QStringLiteral("%1 (Line: %2, Column: %3) : %4")
            .arg(fileName)
            .arg(line)
            .arg(column)
            .arg(message);
}

// A key of an element of a parsed document: its start position in the file.
// A position the parser did not record reads -1: shifted as an unsigned
// number, never as a negative one.
qint64 positionKey(const QDomNode &node)
{
    const quint64 line = static_cast<quint32>(node.lineNumber());
    return static_cast<qint64>((line << 32) | static_cast<quint32>(node.columnNumber()));
}

// The translations found under one parent, from which selectLanguage() keeps at most one. Each
// lang occurs once among the members.
struct LanguageGroup
{
    QDomNode parent;
    QList<QPair<QString, QDomElement>> members; // lang -> element, in key order of arrival
};

} // namespace

// The order is the search order: the stick comes before the installed help, and a name with the
// system name before the general one. For "X1" the first is "/USB/X1/help/help-X1.xml".
QStringList HelpFile::candidateNames(const QString &systemName)
{
    const QStringList patterns = {
            QStringLiteral("/USB/%1/help/help-%1.xml"), QStringLiteral("/USB/%1/help/help.xml"),
            QStringLiteral("/USB/help/help-%1.xml"),    QStringLiteral("/USB/help/help.xml"),
            QStringLiteral("help/help-%1.xml"),         QStringLiteral("help/help.xml")};
    QStringList names;
    for (const QString &pattern : patterns) {
        QString name = pattern;
        names << name.replace(QLatin1String("%1"), systemName);
    }
    return names;
}

QString HelpFile::find(const QString &systemName)
{
    for (const QString &name : candidateNames(systemName)) {
        // Relative names stay relative: they name the file as the working
        // directory sees it.
        const QString path =
                name.startsWith(QLatin1Char('/')) ? DevicePath::devicePath(name) : name;
        // Existence alone decides. If the first hit turns out to be unreadable or malformed,
        // load() reports that and the later names are not tried.
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

QString HelpFile::find()
{
    return find(GlobalFuncs::getSystemName());
}

QString HelpFile::folder() const
{
    return m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).absolutePath();
}

// The file name stays, so folder() still answers after the pages are gone.
void HelpFile::clear()
{
    m_pages.clear();
    m_errorText.clear();
}

// Returns false so that load() can report and leave in one statement, and drops the pages so that
// a failed load shows nothing half done.
bool HelpFile::fail(const QString &text)
{
    m_pages.clear();
    m_errorText = text;
    return false;
}

bool HelpFile::load(const QString &fileName, const QString &languageCode)
{
    m_fileName = fileName;
    m_pages.clear();
    m_errorText.clear();
    // No file found at all: the message names where the help is looked for.
    if (fileName.isEmpty())
        return fail(QStringLiteral("No help file: none of %1 found")
                            .arg(candidateNames(GlobalFuncs::getSystemName())
                                         .join(QLatin1String(", "))));
    QByteArray content;
    QString reason;
    // The help file is opened as its pictures are: a link at its name could
    // lead anywhere on the board.
    if (!readOutsideFile(fileName, kMaxFileSize, &content, &reason, OutsideLinks::Refuse))
        return fail(locationText(fileName, 0, 0, reason));
    // The bounds are checked on the bytes because setContent() builds the whole tree in memory;
    // afterwards it would be too late to limit depth or page count.
    const QString checked = prePass(content);
    if (!checked.isEmpty())
        return fail(fileName + checked);

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(content, &message, &line, &column))
        return fail(locationText(fileName, line, column, message));
    // Has to come before the measuring and the cutting: the size below counts one language only,
    // and the cut pages are copies that later changes to this document would not reach.
    selectLanguage(document, languageCode);
    // The layout time of a page grows with its length: what one language
    // keeps of a page is bounded, too.
    const QDomNodeList pages = document.elementsByTagName(QStringLiteral("page"));
    for (int i = 0; i < pages.size(); ++i) {
        const QDomNode page = pages.at(i);
        QString text;
        QTextStream out(&text);
        // An indent of -1 adds no white space, so the length is that of the page's own markup.
        page.save(out, -1);
        out.flush();
        if (text.size() > kMaxShownPageSize) {
            return fail(locationText(
                    fileName, page.lineNumber(), page.columnNumber(),
                    QStringLiteral("page larger than %1 characters").arg(kMaxShownPageSize)));
        }
    }
    m_pages = cutPages(document);
    if (m_pages.isEmpty())
        return fail(locationText(fileName, 0, 0, QStringLiteral("no pages")));
    return true;
}

// An empty result means that nothing was found to refuse. A syntax error met by the reader below
// also ends the loop without a text; setContent() reports such errors in load().
QString HelpFile::prePass(const QByteArray &content)
{
    OutsideXmlBounds bounds;
    bounds.maxBytes = kMaxFileSize;
    bounds.maxDepth = kMaxDepth;
    bounds.maxAttributes = kMaxAttributes;
    const OutsideXmlProblem problem = checkOutsideXml(content, bounds);
    if (!problem.ok())
        return locationText(QString(), problem.line, problem.column, problem.reason);

    // Within the generic bounds: what the rich-text engine is given.
    QXmlStreamReader reader(content);
    // Used as a stack: an end tag belongs to the innermost page still open, so pages inside pages
    // are measured one by one.
    QVector<qint64> pageStarts; // offsets of the open "page" elements
    int pages = 0;
    // Tables and lists share this one count: a list inside a table is already at depth 2.
    int blockNesting = 0;
    const auto isBlock = [](const QStringRef &name) {
        return name == QLatin1String("table") || name == QLatin1String("ul") ||
               name == QLatin1String("ol") || name == QLatin1String("dl");
    };
    const auto refuse = [&](const QString &reason) {
        return locationText(QString(), reader.lineNumber(), reader.columnNumber(), reason);
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (reader.name() == QLatin1String("page")) {
                if (++pages > kMaxPages)
                    return refuse(QStringLiteral("more than %1 pages").arg(kMaxPages));
                pageStarts.append(reader.characterOffset());
            } else if (isBlock(reader.name()) && ++blockNesting > kMaxBlockNesting) {
                return refuse(QStringLiteral("tables and lists nested deeper than %1")
                                      .arg(kMaxBlockNesting));
            }
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("page") && !pageStarts.isEmpty()) {
                // Counts the characters between the two offsets, with all languages of the page. A
                // start at 100 and an end at 5100 make 5000. The limit for the single language
                // shown is applied later in load().
                if (reader.characterOffset() - pageStarts.takeLast() > kMaxPageSize)
                    return refuse(
                            QStringLiteral("page larger than %1 characters").arg(kMaxPageSize));
            } else if (isBlock(reader.name())) {
                --blockNesting;
            }
            break;
        default:
            break;
        }
    }
    return QString();
}

// Works in two passes, first grouping the elements by parent and then removing. The node lists are
// live, so removing an element while walking one would shift the rest and skip some.
void HelpFile::selectLanguage(QDomDocument &document, const QString &languageCode)
{
    QList<LanguageGroup> groups;
    QHash<qint64, int> groupOfParent;
    const auto collect = [&](const QString &tag) {
        const QDomNodeList nodes = document.elementsByTagName(tag);
        for (int i = 0; i < nodes.size(); ++i) {
            const QDomElement element = nodes.at(i).toElement();
            const QDomNode parent = element.parentNode();
            const qint64 key = positionKey(parent);
            int group = groupOfParent.value(key, -1);
            // Different parents can share a key, for instance when their positions are unknown, so
            // a hit in the hash counts only if the parent is really the same node.
            if (group < 0 || groups.at(group).parent != parent) {
                group = groups.size();
                groups.append(LanguageGroup {parent, {}});
                groupOfParent.insert(key, group);
            }
            const QString lang = element.attribute(QStringLiteral("lang"));
            auto &members = groups[group].members;
            bool replaced = false;
            for (auto &member : members) {
                if (member.first == lang) {
                    member.second = element; // the displaced one stays where it is
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                members.append(qMakePair(lang, element));
        }
    };
    collect(QStringLiteral("text"));
    collect(QStringLiteral("title"));

    for (const LanguageGroup &group : qAsConst(groups)) {
        QDomElement chosen;
        // The wanted language comes first, then English, then German. With "de" and "fr" present
        // and "it" wanted, "de" stays and "fr" is removed.
        for (const QString &wanted : {languageCode, QStringLiteral("en"), QStringLiteral("de")}) {
            for (const auto &member : group.members) {
                if (member.first == wanted) {
                    chosen = member.second;
                    break;
                }
            }
            if (!chosen.isNull())
                break;
        }
        // If none of the three languages is present, chosen is null and all members go. An element
        // without a lang attribute counts as the language "" and goes as well, unless languageCode
        // is empty.
        for (const auto &member : group.members) {
            if (member.second != chosen)
                member.second.parentNode().removeChild(member.second);
        }
    }
}

// Pages are found at every depth, so a page inside another gets its own entry and also stays part
// of the outer one.
QHash<QString, QDomDocument> HelpFile::cutPages(const QDomDocument &document)
{
    QHash<QString, QDomDocument> pages;
    const QDomNodeList nodes = document.elementsByTagName(QStringLiteral("page"));
    for (int i = 0; i < nodes.size(); ++i) {
        const QDomElement page = nodes.at(i).toElement();
        const QString id = page.attribute(QStringLiteral("id"));
        QDomDocument pageDocument(id);
        // A node belongs to the document that made it, so the page is imported as a deep copy
        // before it is appended.
        pageDocument.appendChild(pageDocument.importNode(page, true));
        // Of several pages with the same id the last one wins; a page without an id is stored
        // under the empty text.
        pages.insert(id, pageDocument);
    }
    return pages;
}

// An unknown id gives an empty text, which looks the same as no page at all. The markup is written
// without added white space.
QString HelpFile::pageHtml(const QString &id) const
{
    const auto it = m_pages.constFind(id);
    return it == m_pages.constEnd() ? QString() : it->toString(-1);
}

QString HelpFile::displayHtml(const QString &id) const
{
    const auto it = m_pages.constFind(id);
    if (it == m_pages.constEnd())
        return QString();
    // QDomDocument copies share their nodes. Without the deep clone, removing the attribute would
    // change the page kept in m_pages, and pageHtml() would lose its id too.
    QDomDocument copy = it->cloneNode(true).toDocument();
    copy.documentElement().removeAttribute(QStringLiteral("id"));
    return copy.toString(-1);
}

// Gives the name to open, or an empty text with the reason if the caller asked for one. Names in
// the resource system are checked against the prefix only; other names must be relative and lead
// to a plain file inside the help's folder.
QString HelpFile::resourceFile(const QString &name, const QString &folder,
                               const QString &platformPrefix, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    QString path = name;
    if (path.startsWith(QLatin1String("qrc:")))
        path = QLatin1Char(':') + path.mid(4); // "qrc:/x" names ":/x"
    if (path.startsWith(QLatin1Char(':'))) {
        // The ".." test looks at the path as given, because cleanPath() resolves such steps and
        // they would no longer be visible. Whether the resource exists is not checked here.
        const QString clean = QDir::cleanPath(path);
        if (path.contains(QLatin1String("..")) || !clean.startsWith(platformPrefix))
            return refuse(QStringLiteral("outside the platform's resources"));
        return clean;
    }
    const QUrl url(name);
    // The second test also refuses names with a colon that QUrl does not read as a scheme.
    if (!url.scheme().isEmpty() || name.contains(QLatin1Char(':')))
        return refuse(QStringLiteral("scheme not allowed"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return refuse(QStringLiteral("absolute path not allowed"));
    // Whole parts are compared, split at both kinds of slash: "img/../a.png" is refused, while
    // "a..b.png" is an ordinary name.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (parts.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("\"..\" not allowed"));
    if (folder.isEmpty())
        return refuse(QStringLiteral("no help folder"));
    const QString file = QDir(folder).filePath(name);
    const QFileInfo info(file);
    // isFile() follows links and would be true for a link to a file, so links need their own test.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return refuse(QStringLiteral("not a regular file"));
    // A linked folder on the way must not lead out of the help's folder.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The slash after the root matters: without it a file in "/a/help2" would count as inside
    // "/a/help".
    if (root.isEmpty() || !info.canonicalFilePath().startsWith(root + QLatin1Char('/')))
        return refuse(QStringLiteral("outside the help folder"));
    if (info.size() > kMaxResourceSize)
        return refuse(QStringLiteral("larger than %1 bytes").arg(kMaxResourceSize));
    return file;
}

// Judges the form only: "home" is a page link, "img/a.png" and "qrc:/a" are not. Whether the page
// exists shows when its markup is asked for.
bool HelpFile::isPageLink(const QString &href)
{
    if (href.isEmpty())
        return false;
    return !href.contains(QLatin1Char(':')) && !href.contains(QLatin1Char('/')) &&
           !href.contains(QLatin1Char('\\'));
}
