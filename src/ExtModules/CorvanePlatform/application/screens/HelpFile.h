#pragma once

#include "OutsidePicture.h"

#include <QByteArray>
#include <QDomDocument>
#include <QHash>
#include <QString>
#include <QStringList>

// The online help: one XML file of pages in all languages. It is found in six
// places (the USB stick first), reduced to one language and cut into page
// documents. The file on the stick comes from outside: it is size-capped and
// checked by a streaming pass (encoding, entity declarations, nesting) before
// the DOM parser sees it. No widgets; GUI thread only.
class HelpFile
{
public:
    // Bounds of the markup, so that any file opens or is refused at once: the
    // rich-text engine's layout time grows steeply with nested tables and
    // lists and with the length of one page.
    static constexpr qint64 kMaxFileSize = 2 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxAttributes = 32; // on one element
    static constexpr int kMaxPages = 1000;
    static constexpr qint64 kMaxPageSize = 256 * 1024;  // characters of a page, all languages
    static constexpr int kMaxShownPageSize = 32 * 1024; // the same in one language
    static constexpr int kMaxBlockNesting = 6;          // tables and lists inside each other
    // Pictures and other resources of a page, read from the help's folder;
    // pictures by the reader of every picture from outside.
    static constexpr qint64 kMaxResourceSize = OutsidePicture::kHelp.maxBytes;
    static constexpr qint64 kMaxResourceBytesPerPage = 8 * 1024 * 1024;
    static constexpr int kMaxImageSide = OutsidePicture::kHelp.maxSide;
    // What the decoded pictures of one page may cost: a picture takes four
    // bytes a pixel however small its file is (a 15 kB PNG of 2048 x 2048
    // decodes to 16 MB), so pixels are counted from the header before a
    // picture is decoded. One picture of the largest side fits.
    static constexpr qint64 kMaxPixelsPerPage = 6 * 1024 * 1024;
    static constexpr int kMaxPicturesPerPage = 64;

    // The six names in the order they are tried; every "%1" is the system
    // name. Absolute names are board paths.
    static QStringList candidateNames(const QString &systemName);
    // The first candidate that exists as a regular file (board paths resolved
    // under the device root, relative names against the working directory);
    // empty when none does.
    static QString find(const QString &systemName);
    // find() with GlobalFuncs::getSystemName().
    static QString find();

    // Reads, checks and parses the file, keeps the language (then "en", then
    // "de") and cuts the pages. False with errorText() set on any failure; the
    // pages are then empty.
    bool load(const QString &fileName, const QString &languageCode);
    QString errorText() const { return m_errorText; }
    QString fileName() const { return m_fileName; }
    // The folder of the loaded file (resources of the pages come from it).
    QString folder() const;

    bool isEmpty() const { return m_pages.isEmpty(); }
    bool hasPage(const QString &id) const { return m_pages.contains(id); }
    QStringList pageIds() const { return m_pages.keys(); }
    void clear();
    // The page document written out without indentation; empty when unknown.
    QString pageHtml(const QString &id) const;
    // pageHtml without the page element's own "id" attribute: the rich-text
    // engine takes an id for an anchor name and then cuts the link that
    // follows it down to its first letter.
    QString displayHtml(const QString &id) const;

    // The language selection on a parsed document (see load()).
    static void selectLanguage(QDomDocument &document, const QString &languageCode);
    // Page id -> document holding a copy of the page; later ids win.
    static QHash<QString, QDomDocument> cutPages(const QDomDocument &document);

    // Checks the content before it is parsed (the bounds above, no entity
    // declarations, well-formed); an error text with line and column, or
    // empty when it may be parsed.
    static QString prePass(const QByteArray &content);

    // The file a page may load for a resource name: a compiled-in resource of
    // the platform (":" or "qrc:" below prefix) or a regular file inside the
    // folder (also after symbolic links are resolved). Absolute paths, "..",
    // other schemes: empty, with the reason.
    static QString resourceFile(const QString &name, const QString &folder,
                                const QString &platformPrefix, QString *reason);
    // Whether a link target names a page of the help ("next", "back", "home"
    // or an id): no scheme, no path.
    static bool isPageLink(const QString &href);

private:
    bool fail(const QString &text);

    QString m_fileName;
    QString m_errorText;
    QHash<QString, QDomDocument> m_pages;
};
