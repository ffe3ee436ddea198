#include "VanuHelpBrowser.h"

#include "DataModelBase.h"
#include "GuiToolkit.h"
#include "Logging.h"
#include "OutsidePicture.h"
#include "OutsideXml.h"
#include "PictureDrawer.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPixmap>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

// The document of the help browser. Every resource a page names (pictures,
// style sheets) is loaded here and only here: the document's own loader, and
// the engine's image handler after it, would fall back to reading any local
// file when the browser declines. Only the
// platform's compiled-in pictures and regular files inside the help's folder
// are read, each bounded and without following a link, and pictures go
// through the reader of every picture from outside (OutsidePicture), their
// pixels counted from the header before one is decoded. A PNG or JPEG is
// decoded at once (its cost follows its pixels); an SVG drawing stands as a
// placeholder of its size until its own process has drawn it, and stays one,
// with the reason written in, when that runs over.
class HelpDocument : public QTextDocument
{
public:
    HelpDocument(QObject *parent, const HelpFile *file)
        : QTextDocument(parent)
        , m_file(file)
        , m_drawer(new PictureDrawer(this))
    {
        QObject::connect(m_drawer, &PictureDrawer::drawn, this,
                         [this](const QString &key, const QImage &image, const QString &reason) {
                             drawn(key, image, reason);
                         });
    }

    // Called before a new page is set: resources are read again, within a
    // new budget, and drawings for the old page are dropped.
    void newPage()
    {
        m_drawer->cancelAll();
        m_loaded.clear();
        m_budget = HelpFile::kMaxResourceBytesPerPage;
        m_pixelBudget = HelpFile::kMaxPixelsPerPage;
        m_pictures = 0;
    }

    // Drawings of the page not yet drawn (or given up).
    int drawingsPending() const { return m_drawer->pending(); }
    // The help is closed: its drawing process ends (a page shown later
    // starts another, and finds what was drawn in the drawer's cache).
    void closed() { m_drawer->stop(); }
    const PictureDrawer *drawer() const { return m_drawer; }
    PictureDrawer *drawer() { return m_drawer; }

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        const QString key = name.toString();
        const auto cached = m_loaded.constFind(key);
        if (cached != m_loaded.constEnd())
            return *cached;
        QVariant resource = readResource(type, key);
        if (resource.isNull() && type == QTextDocument::ImageResource) {
            // The engine's image handler loads the file itself by name when
            // the document has no picture: a refused one gets a blank pixel.
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            resource = blank;
        }
        m_loaded.insert(key, resource);
        return resource;
    }

private:
    QVariant refuse(const QString &name, const QString &reason)
    {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Help resource \"%1\" refused: %2").arg(name.left(200), reason),
                  -1, "VanuHelpBrowser", "loadResource");
        return QVariant();
    }

    // A drawing's place on the page: its size, a frame, and the reason when
    // it will not be drawn. Drawings are kept as pixmaps: the text engine
    // asks for a picture's size many times while it lays out a page and
    // would convert an image each time (16 MB for the largest).
    static QPixmap placeholder(const QSize &size, const QString &reason)
    {
        QPixmap pixmap(size);
        pixmap.fill(QColor(0xE0, 0xE0, 0xE0));
        QPainter painter(&pixmap);
        painter.setPen(Qt::darkGray);
        painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
        if (!reason.isEmpty()) {
            QFont small = painter.font();
            small.setPixelSize(qBound(6, size.height() / 4, 12));
            painter.setFont(small);
            painter.drawText(pixmap.rect().adjusted(2, 2, -2, -2),
                             Qt::AlignCenter | Qt::TextWordWrap,
                             QStringLiteral("Picture not shown: %1").arg(reason));
        }
        return pixmap;
    }

    void drawn(const QString &key, const QImage &image, const QString &reason)
    {
        const auto it = m_loaded.find(key);
        if (it == m_loaded.end())
            return;
        if (image.isNull()) {
            logRecord(
                    LL_Warning, "WARN",
                    QStringLiteral("Help picture \"%1\" not shown: %2").arg(key.left(200), reason),
                    -1, "VanuHelpBrowser", "drawn");
            *it = placeholder(qvariant_cast<QPixmap>(*it).size(), reason);
        } else {
            *it = QPixmap::fromImage(image);
        }
        // The picture has the placeholder's size: only a repaint is due.
        emit documentLayout()->update();
    }

    QVariant readResource(int type, const QString &name)
    {
        QString reason;
        QString prefix = VanuImage::resourcePath(VanuImage::PlatformBundle, true);
        prefix.chop(QStringLiteral("images/").size());
        const QString file = HelpFile::resourceFile(name, m_file->folder(), prefix, &reason);
        if (file.isEmpty())
            return refuse(name, reason);
        // Every picture the page names counts, refused ones too: none is
        // even read beyond the bound.
        if (type == QTextDocument::ImageResource && ++m_pictures > HelpFile::kMaxPicturesPerPage)
            return refuse(name, QStringLiteral("more than %1 pictures on the page")
                                        .arg(HelpFile::kMaxPicturesPerPage));
        QByteArray content;
        if (file.startsWith(QLatin1Char(':'))) {
            QFile source(file);
            if (!source.open(QIODevice::ReadOnly))
                return refuse(name, source.errorString());
            content = source.read(HelpFile::kMaxResourceSize + 1);
            if (content.size() > HelpFile::kMaxResourceSize)
                return refuse(name, QStringLiteral("too large"));
        } else if (!readOutsideFile(file, qMin(HelpFile::kMaxResourceSize, m_budget), &content,
                                    &reason, OutsideLinks::Refuse)) {
            return refuse(name, reason);
        }
        m_budget -= content.size();
        if (type != QTextDocument::ImageResource)
            return content;
        // A drawing's bounds and size only: the drawing process checks the
        // rest before it draws, off this thread (a refused one comes back
        // with its reason), so a large drawing costs the page one look at
        // each character.
        const OutsidePicture::Header header = OutsidePicture::readHeader(
                content, OutsidePicture::kHelp, &reason, OutsidePicture::SvgChecks::BoundsOnly);
        if (!header.ok())
            return refuse(name, reason);
        const qint64 pixels = qint64(header.size.width()) * header.size.height();
        if (pixels > m_pixelBudget)
            return refuse(name, QStringLiteral("the page's pictures would exceed %1 pixels")
                                        .arg(HelpFile::kMaxPixelsPerPage));
        m_pixelBudget -= pixels;
        if (header.isSvg()) {
            // Drawn before (a page shown again): no process is asked.
            QImage drawn;
            if (m_drawer->cached(content, header.size, &drawn, &reason)) {
                if (drawn.isNull())
                    return placeholder(header.size, reason);
                return QPixmap::fromImage(drawn);
            }
            m_drawer->draw(name, content, header);
            return placeholder(header.size, QString());
        }
        const QImage image = OutsidePicture::decode(content, header, &reason);
        if (image.isNull())
            return refuse(name, reason);
        return image;
    }

    const HelpFile *m_file;            // the browser's cache, which outlives the document
    PictureDrawer *m_drawer;           // child
    QHash<QString, QVariant> m_loaded; // of the current page, refusals included
    qint64 m_budget = HelpFile::kMaxResourceBytesPerPage;
    qint64 m_pixelBudget = HelpFile::kMaxPixelsPerPage;
    int m_pictures = 0; // picture resources the page asked for
};

namespace {

// The browser asks its document for resources; it never reads one itself.
class HelpTextBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override
    {
        Q_UNUSED(type)
        Q_UNUSED(name)
        return QVariant();
    }
};

QString languageCode()
{
    DataModelBase *model = getDataModel();
    return model ? model->getCurrentLanguageCode() : QString();
}

} // namespace

VanuHelpBrowser::VanuHelpBrowser(QWidget *parent)
    : QWidget(parent)
{
    m_pBrowser = new HelpTextBrowser(this);
    m_pDocument = new HelpDocument(m_pBrowser, &m_cache);
    m_pBrowser->setDocument(m_pDocument);
    m_pBrowser->setOpenLinks(false);
    m_pBrowser->setOpenExternalLinks(false);
    m_pBrowser->setFrameStyle(0);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_pBrowser, 0, 0);
    connect(m_pBrowser, &QTextBrowser::anchorClicked, this, &VanuHelpBrowser::linkClicked);
    connect(m_pBrowser, &QTextBrowser::sourceChanged, this, &VanuHelpBrowser::linkClicked);
    applyStyleSheets();
    m_savedCursor = m_pBrowser->textCursor();
    setBrowserFont(font());
    // Drawings are drawn with the device's font, as the screen shows text.
    PictureDrawer::setFontFile(GuiToolkit::applicationFontFile());
}

VanuHelpBrowser::~VanuHelpBrowser() = default;

int VanuHelpBrowser::drawingsPending() const
{
    return m_pDocument->drawingsPending();
}

const PictureDrawer *VanuHelpBrowser::drawer() const
{
    return m_pDocument->drawer();
}

PictureDrawer *VanuHelpBrowser::drawer()
{
    return m_pDocument->drawer();
}

void VanuHelpBrowser::hideEvent(QHideEvent *event)
{
    // Nothing of the help runs while it is closed.
    if (!event->spontaneous())
        m_pDocument->closed();
    QWidget::hideEvent(event);
}

void VanuHelpBrowser::applyStyleSheets()
{
    if (!m_pBrowser)
        return;
    m_pBrowser->document()->setDefaultStyleSheet(
            QStringLiteral("* { background-color: #FFFFFF; font-size: %1px; font-weight: normal; }"
                           " a { text-decoration: underline; font-weight: bold; color: #0000FF; }"
                           " a.disabled { color: #cce4d5; }"
                           " strong { color: #FF0000; }")
                    .arg(font().pointSize() - 2));
    QString images = VanuImage::resourcePath(VanuImage::PlatformBundle, true);
    if (images.endsWith(QLatin1Char('/')))
        images.chop(1);
    const QString scrollBar = QStringLiteral(
            "QScrollBar:vertical { width: %4px; background: transparent; margin: 20px %3px 20px "
            "%3px; }"
            " QScrollBar::handle:vertical { background: %1; min-height: 20px; border-radius: 0px;"
            " border-width: 0px; }"
            " QScrollBar::add-line:vertical { background: transparent; height: 20px;"
            " subcontrol-position: bottom; subcontrol-origin: margin; image: "
            "url(%2/ScrollbarDown.png); margin: 0px %3px 0px %3px; }"
            " QScrollBar::sub-line:vertical { background: transparent; height: 20px;"
            " subcontrol-position: top; subcontrol-origin: margin; image: url(%2/ScrollbarUp.png);"
            " margin: 0px %3px 0px %3px; }"
            " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    m_pBrowser->setStyleSheet(
            QStringLiteral("QTextEdit { selection-color: #0000FF; selection-background-color: "
                           "#C0C0C0; background-color: #FFFFFF; border: 1px solid black; } ") +
            scrollBar.arg(QStringLiteral("#5a72ba"), images).arg(4).arg(22));
}

void VanuHelpBrowser::setBrowserFont(const QFont &font)
{
    m_pBrowser->document()->setDefaultFont(font);
    applyStyleSheets();
}

void VanuHelpBrowser::addToHistory(const QString &id)
{
    if (!m_history.isEmpty() && m_historyPos >= 0) {
        if (m_history.at(m_historyPos) == id)
            return;
        ++m_historyPos;
        while (m_history.size() > m_historyPos)
            m_history.removeLast();
        m_history.append(id);
    } else {
        m_history = QStringList {id};
        m_historyPos = 0;
    }
    while (m_historyPos > kHistoryLimit) {
        m_history.removeFirst();
        --m_historyPos;
    }
}

bool VanuHelpBrowser::setPage(const QString &id)
{
    const QString file = HelpFile::find();
    addToHistory(id);
    if (m_cache.isEmpty()) {
        if (!m_cache.load(file, languageCode())) {
            m_pBrowser->setPlainText(m_cache.errorText());
            m_savedCursor = m_pBrowser->textCursor();
            return false;
        }
    }
    if (!m_cache.hasPage(id)) {
        const QString text =
                QStringLiteral("Page ") + id + QStringLiteral(" not found in File ") + file;
        m_pBrowser->setPlainText(text);
        qWarning("%s", qPrintable(text));
        m_savedCursor = m_pBrowser->textCursor();
        return false;
    }
    m_pDocument->newPage();
    m_pBrowser->setHtml(m_cache.displayHtml(id));
    m_savedCursor = m_pBrowser->textCursor();
    return true;
}

bool VanuHelpBrowser::canGoBack() const
{
    return m_historyPos > 0;
}

bool VanuHelpBrowser::canGoForward() const
{
    return m_historyPos + 1 < m_history.size();
}

bool VanuHelpBrowser::goBack()
{
    if (!canGoBack())
        return false;
    --m_historyPos;
    return setPage(m_history.at(m_historyPos));
}

bool VanuHelpBrowser::goForward()
{
    if (!canGoForward())
        return false;
    ++m_historyPos;
    return setPage(m_history.at(m_historyPos));
}

void VanuHelpBrowser::languageChanged()
{
    m_cache.clear();
    if (!m_history.isEmpty() && m_historyPos >= 0)
        setPage(m_history.at(m_historyPos));
}

void VanuHelpBrowser::linkClicked(const QUrl &url)
{
    const QString target = url.toString();
    if (target.isEmpty())
        return;
    if (target == QLatin1String("next")) {
        goForward();
    } else if (target == QLatin1String("back")) {
        goBack();
    } else if (target == QLatin1String("home")) {
        setPage(QStringLiteral("home"));
    } else if (HelpFile::isPageLink(target)) {
        setPage(target);
    } else {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Help link \"%1\" not followed: links stay inside the help")
                          .arg(target.left(200)),
                  -1, "VanuHelpBrowser", "linkClicked");
    }
}

QList<VanuHelpBrowser::Link> VanuHelpBrowser::links() const
{
    QList<Link> result;
    const QTextDocument *document = m_pBrowser->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (!result.isEmpty() && result.last().end == start &&
                result.last().href == format.anchorHref()) {
                result.last().end = end; // one link drawn in several formats
            } else {
                result.append(Link {start, end, format.anchorHref()});
            }
        }
    }
    return result;
}

bool VanuHelpBrowser::nextLink()
{
    const QTextCursor cursor = m_pBrowser->textCursor();
    const int from = cursor.hasSelection() ? cursor.selectionEnd() : cursor.position();
    for (const Link &link : links()) {
        if (link.start >= from &&
            !(cursor.hasSelection() && link.start == cursor.selectionStart())) {
            QTextCursor select(m_pBrowser->document());
            select.setPosition(link.start);
            select.setPosition(link.end, QTextCursor::KeepAnchor);
            m_pBrowser->setTextCursor(select);
            normalizeSelection();
            return true;
        }
    }
    return false;
}

bool VanuHelpBrowser::previousLink()
{
    const QTextCursor cursor = m_pBrowser->textCursor();
    const int before = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    const QList<Link> all = links();
    for (int i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).end <= before) {
            QTextCursor select(m_pBrowser->document());
            select.setPosition(all.at(i).start);
            select.setPosition(all.at(i).end, QTextCursor::KeepAnchor);
            m_pBrowser->setTextCursor(select);
            normalizeSelection();
            return true;
        }
    }
    return false;
}

void VanuHelpBrowser::normalizeSelection()
{
    QTextCursor cursor = m_pBrowser->textCursor();
    if (!cursor.hasSelection())
        return;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_pBrowser->setTextCursor(cursor);
    m_pBrowser->viewport()->update();
}

bool VanuHelpBrowser::hasSelection() const
{
    return m_pBrowser->textCursor().hasSelection();
}

QString VanuHelpBrowser::focusedLink() const
{
    const QTextCursor cursor = m_pBrowser->textCursor();
    if (!cursor.hasSelection())
        return QString();
    for (const Link &link : links()) {
        if (link.start == cursor.selectionStart())
            return link.href;
    }
    return QString();
}

bool VanuHelpBrowser::activateLink()
{
    if (!hasSelection())
        return false;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Enter, Qt::NoModifier);
    QCoreApplication::sendEvent(m_pBrowser, &press);
    QCoreApplication::sendEvent(m_pBrowser, &release);
    return true;
}

void VanuHelpBrowser::scrollUp()
{
    scrollBy(-kScrollStep);
}

void VanuHelpBrowser::scrollDown()
{
    scrollBy(kScrollStep);
}

void VanuHelpBrowser::scrollBy(int step)
{
    QScrollBar *bar = m_pBrowser->verticalScrollBar();
    m_pBrowser->setUpdatesEnabled(false);
    const int before = bar->value();
    // Giving the browser the saved cursor scrolls it back to the old link:
    // the search starts from where the knob left the text.
    m_pBrowser->setTextCursor(m_savedCursor);
    bar->setValue(before);
    const bool found = step < 1 ? previousLink() : nextLink();
    const int d = bar->value() - before;
    const bool within = step < 0 ? (step < d && d <= 0) : (0 <= d && d < step);
    if (found && hasSelection() && within) {
        m_savedCursor = m_pBrowser->textCursor();
    } else {
        m_pBrowser->setTextCursor(m_savedCursor);
        bar->setValue(before + step);
    }
    m_pBrowser->setUpdatesEnabled(true);
}
