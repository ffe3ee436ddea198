#pragma once

#include "HelpFile.h"

#include <QStringList>
#include <QTextCursor>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class HelpDocument;
class PictureDrawer;

// The online help: one page of the help file at a time in a text browser,
// a history of the pages visited (the current one and five steps back),
// links reached and followed with the knob, and a language switch while
// open. The help file is read and cut into pages once per language.
class VanuHelpBrowser : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHistoryLimit = 5;
    static constexpr int kScrollStep = 50;

    explicit VanuHelpBrowser(QWidget *parent);
    ~VanuHelpBrowser() override;

    bool setPage(const QString &id);
    bool goBack();
    bool goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    // Follows the link that has the knob's focus; false when none has.
    bool activateLink();
    void scrollUp();
    void scrollDown();
    void setBrowserFont(const QFont &font);

    QTextBrowser *textBrowser() const { return m_pBrowser; }
    QStringList history() const { return m_history; }
    int historyPosition() const { return m_historyPos; }
    bool isCached() const { return !m_cache.isEmpty(); }
    // SVG pictures of the page still being drawn, each shown as a
    // placeholder meanwhile.
    int drawingsPending() const;
    // What draws the page's drawings (one process while the help is open).
    const PictureDrawer *drawer() const;
    PictureDrawer *drawer();
    // The text of the link that has the knob's focus; empty when none has.
    QString focusedLink() const;

public slots:
    void languageChanged();

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void linkClicked(const QUrl &url);

private:
    struct Link
    {
        int start;
        int end;
        QString href;
    };
    QList<Link> links() const;
    bool nextLink();
    bool previousLink();
    void normalizeSelection();
    bool hasSelection() const;
    void applyStyleSheets();
    void addToHistory(const QString &id);
    void scrollBy(int step);

    QTextBrowser *m_pBrowser = nullptr;  // child
    HelpDocument *m_pDocument = nullptr; // child of the browser
    QStringList m_history;
    int m_historyPos = -1;
    QTextCursor m_savedCursor;
    HelpFile m_cache; // the pages of the current language
};
