#include "HelpDlg.h"

#include "VanuHelpBrowser.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

QString helpTitle()
{
    return QCoreApplication::translate("Menu", "Help");
}

QPixmap titlePicture(const char *name)
{
    return VanuImage(QString::fromLatin1(name), VanuImage::PlatformBundle, true).toPixmap();
}

} // namespace

HelpDlg::HelpDlg(QWidget *parent)
    : SideDialog(parent, Top)
{
    setObjectName(QStringLiteral("HelpDlg"));
    // Exit, Home, title, Back, Next.
    addTitlePixmap(titlePicture("browserExit.png"), true);
    addTitlePixmap(titlePicture("browserHome.png"), true);
    addTitlePixmap(titlePicture("browserNext.png"), false);
    addTitlePixmap(titlePicture("browserBack.png"), false);
    setBackgroundColor(QStringLiteral("#dcf2e0"));
    m_browser = new VanuHelpBrowser(this);
    m_browser->setBrowserFont(font());
    // The keys are the dialog's: the text view only shows. Its inner text
    // view would otherwise take the focus and eat the arrow keys, so that
    // Up no longer closes the help.
    m_browser->setFocusPolicy(Qt::NoFocus);
    for (QWidget *inner : m_browser->findChildren<QWidget *>())
        inner->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    mainLayout()->addWidget(m_browser, 1);
    setTitle(helpTitle());
}

void HelpDlg::languageChanged()
{
    setTitle(helpTitle());
    m_browser->languageChanged();
}

void HelpDlg::accept()
{
    SideDialog::accept();
    setTitle(helpTitle());
}

void HelpDlg::showEvent(QShowEvent *event)
{
    m_browser->setPage(QStringLiteral("home"));
    setFocus(Qt::ActiveWindowFocusReason);
    // The frame places the menu above the jog dial before it shows it; the
    // side dialog's own placement would take the window's full height.
    VanuDialog::showEvent(event);
}

void HelpDlg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        m_browser->goBack();
        break;
    case Qt::Key_Right:
    case Qt::Key_Space:
        m_browser->goForward();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The push follows the selected link; with none selected it is the
        // title bar's Exit, so the help is left with the knob too.
        if (!m_browser->activateLink())
            accept();
        break;
    case Qt::Key_Down:
        m_browser->setPage(QStringLiteral("home"));
        break;
    // The knob turns one way on the whole panel: its forward step (PageUp)
    // goes on down the page, to the next link, as it goes to a list's next
    // row.
    case Qt::Key_PageUp:
        m_browser->scrollDown();
        break;
    case Qt::Key_PageDown:
        m_browser->scrollUp();
        break;
    default:
        SideDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}
