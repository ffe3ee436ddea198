#include "TanDeltaDlg.h"

#include "VanuButton.h"

#include <QAbstractButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QColor kBackground(QStringLiteral("#FFFF80"));
const char *const kHeaderStyle =
        "QHeaderView::section {background-color: #FFFF80;color: black;padding: 2px;"
        "padding-right: 4px;border: none;}"
        "QHeaderView {background-color: #FFFF80;color: black;border: none;}";
const char *const kCornerStyle =
        "QTableCornerButton::section {background-color: #FFFF80;border: none;}";

void setUpHeader(QHeaderView *header)
{
    header->setHighlightSections(false);
    header->setStyleSheet(QLatin1String(kHeaderStyle));
    header->setSectionResizeMode(QHeaderView::Stretch);
}

} // namespace

TanDeltaDlg::TanDeltaDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    m_view = new QTableView(this);
    QFont font = m_view->font();
    font.setPixelSize(14);
    m_view->setFont(font);

    QPalette palette = m_view->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window,
                                     QPalette::AlternateBase, QPalette::Highlight})
        palette.setBrush(QPalette::All, role, QBrush(kBackground, Qt::SolidPattern));
    m_view->setPalette(palette);

    m_view->setShowGrid(false);
    m_view->setGridStyle(Qt::NoPen);
    m_view->setLineWidth(0);
    m_view->setMidLineWidth(0);
    m_view->setFrameShadow(QFrame::Plain);
    m_view->setFrameStyle(0);
    setUpHeader(m_view->verticalHeader());
    setUpHeader(m_view->horizontalHeader());
    // Where the two headers meet the style would draw a blank button box; the
    // view's one child button is that corner.
    if (auto *corner = m_view->findChild<QAbstractButton *>())
        corner->setStyleSheet(QLatin1String(kCornerStyle));
    m_view->setFocusPolicy(Qt::NoFocus);

    m_ok = new VanuButton(VanuButton::BT_Ok, this);
    connect(m_ok, &VanuButton::clicked, this, &QDialog::accept);
    // The view takes no focus: the focus the dialog is given goes to the Ok,
    // so the knob's push reaches it (the dialog itself takes no keys).
    setFocusProxy(m_ok);

    auto *layout = new QVBoxLayout();
    layout->addWidget(m_view);
    layout->addWidget(m_ok);
    mainLayout()->addLayout(layout);
}

void TanDeltaDlg::setModel(QAbstractItemModel *model)
{
    m_view->setModel(model);
}

QSize TanDeltaDlg::sizeHint() const
{
    return m_view->sizeHint();
}

void TanDeltaDlg::setHeaderResizeMode(Qt::Orientation orientation, QHeaderView::ResizeMode mode)
{
    if (orientation == Qt::Horizontal)
        m_view->horizontalHeader()->setSectionResizeMode(mode);
    else if (orientation == Qt::Vertical)
        m_view->verticalHeader()->setSectionResizeMode(mode);
}
