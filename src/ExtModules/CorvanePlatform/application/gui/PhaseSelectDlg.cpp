#include "PhaseSelectDlg.h"

#include "DataModelBase.h"
#include "Logging.h"
#include "PhaseDisplay.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>

// --- PhaseListItem ------------------------------------------------------------

QIcon PhaseListItem::s_yes;
QIcon PhaseListItem::s_no;

PhaseListItem::PhaseListItem()
    : TVanu_ListItem(QString(), nullptr, 0)
{
    if (s_no.isNull()) {
        s_yes = VanuImage(QStringLiteral("Yes.png"), 1, true).toIcon();
        s_no = VanuImage(QStringLiteral("No.png"), 1, true).toIcon();
    }
    setFlags(flags() & ~Qt::ItemIsUserCheckable);
}

void PhaseListItem::setSelectable(bool on)
{
    const Qt::ItemFlags both = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    setFlags(on ? (flags() | both) : (flags() & ~both));
}

bool PhaseListItem::isSelectable() const
{
    return flags() & Qt::ItemIsEnabled;
}

void PhaseListItem::setMarked(bool on)
{
    setFlags(on ? (flags() | Qt::ItemIsUserCheckable) : (flags() & ~Qt::ItemIsUserCheckable));
}

bool PhaseListItem::isMarked() const
{
    return flags() & Qt::ItemIsUserCheckable;
}

QVariant PhaseListItem::data(int role) const
{
    if (role == Qt::DisplayRole)
        return isSelectable() ? QListWidgetItem::data(role)
                              : QVariant(QString(8, QLatin1Char(' ')));
    if (role == Qt::DecorationRole)
        return isSelectable() ? (isMarked() ? s_yes : s_no) : QIcon();
    if (role == Qt::CheckStateRole)
        return QVariant();
    return QListWidgetItem::data(role);
}

namespace {
QSize firstSize(const QIcon &icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QSize() : sizes.first();
}
} // namespace

int PhaseListItem::heightHint(const QWidget *widget) const
{
    const int content = std::max({QFontMetrics(widget->font()).lineSpacing(),
                                  firstSize(s_yes).height(), firstSize(s_no).height()}) +
                        4;
    return std::max(QApplication::globalStrut().height(), content);
}

int PhaseListItem::widthHint(const QWidget *widget) const
{
    int x = 2 * std::max(firstSize(s_yes).width(), firstSize(s_no).width());
    if (x > 0)
        x += 6;
    const QString text = data(Qt::DisplayRole).toString();
    if (!text.isEmpty())
        x += QFontMetrics(widget->font()).horizontalAdvance(text) + 6;
    return std::max(x, QApplication::globalStrut().width());
}

// --- PhaseSelectDlg -------------------------------------------------------------

namespace {

constexpr int kRowBits = 0x77;

IPhaseSelect *phaseSelect()
{
    DataModelBase *model = getDataModel();
    IPhaseSelect *select = model ? model->getPhaseSelect() : nullptr;
    if (!select) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            logRecord(
                    3, "WARN",
                    QStringLiteral("No phase selection registered: the phase dialog shows nothing"),
                    -1, "PhaseSelectDlg", "phaseSelect");
        }
    }
    return select;
}

} // namespace

PhaseSelectDlg::PhaseSelectDlg(QWidget *parent, int mode)
    : SideDialog(parent, Right)
{
    setPhaseMode(mode, mode);
    setTitlePixmap(VanuImage(QStringLiteral("phaseSelect.png"), 1, true).toPixmap());
    auto *layout = new QVBoxLayout();
    m_diagram = new PhaseDisplay(this);
    m_diagram->setActivePhase(PhaseDisplay::None);
    m_diagram->setFinishedPhases(PhaseDisplay::None);
    m_diagram->setEnabledPhases(PhaseDisplay::None);
    layout->addWidget(m_diagram);

    m_list = new VanuListView(this, 2);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setLineWidth(0);
    m_list->setSpacing(3);
    m_list->setWrapAround(true);
    QFont f = m_list->font();
    f.setPixelSize(18);
    m_list->setFont(f);
    layout->addWidget(m_list);
    layout->setSpacing(30);

    for (int r = 0; r < RowCount; ++r) {
        m_rows[r] = new PhaseListItem();
        m_rows[r]->setSelectable(r != SpacerRow);
        m_list->insertItem(m_list->count(), m_rows[r]);
    }
    setFocusProxy(m_list);
    connect(m_list, &QListWidget::itemActivated, this,
            static_cast<void (PhaseSelectDlg::*)(QListWidgetItem *)>(
                    &PhaseSelectDlg::phaseSelected));
    m_list->setCurrentRow(0);
    retranslate();
    mainLayout()->addLayout(layout);
}

PhaseSelectDlg::~PhaseSelectDlg()
{
    delete m_diagram;
    delete m_list;
}

QString PhaseSelectDlg::text(int id)
{
    switch (id) {
    case 3:
        return QStringLiteral("L%L1 - N");
    case 4:
        return QStringLiteral("L%L1 - L%L2");
    default:
        return QString();
    }
}

void PhaseSelectDlg::retranslate()
{
    setTitle(QCoreApplication::translate("Menu", "PhaseSelection"));
    for (int i = 0; i < 3; ++i) {
        m_rows[i]->setText(text(3).arg(i + 1));
        m_rows[4 + i]->setText(text(4).arg(i + 1).arg((i + 1) % 3 + 1));
    }
}

void PhaseSelectDlg::languageChanged()
{
    retranslate();
}

void PhaseSelectDlg::setPhaseMode(int mode, int)
{
    m_mode = mode;
    if (IPhaseSelect *select = phaseSelect())
        select->setMode(static_cast<IPhaseSelect::Modes>(mode));
}

IPhaseSelect::Phases PhaseSelectDlg::selectedPhases(bool selected) const
{
    IPhaseSelect *select = phaseSelect();
    return select ? select->getPhases(selected) : IPhaseSelect::NONE;
}

void PhaseSelectDlg::updatePhases(IPhaseSelect::Phases phases)
{
    m_list->setUpdatesEnabled(false);
    for (int r = 0; r < RowCount; ++r) {
        if (kRowBits & (1 << r))
            m_rows[r]->setMarked(phases & (1 << r));
    }
    m_diagram->setEnabledPhases(static_cast<PhaseDisplay::Phase>(phases & kRowBits));
    m_list->setUpdatesEnabled(true);
}

void PhaseSelectDlg::updateSelectablePhases(int allowed)
{
    const int selected = selectedPhases(true);
    for (int r = 0; r < RowCount; ++r) {
        if (kRowBits & (1 << r))
            m_rows[r]->setSelectable(allowed & (1 << r));
    }
    const int next =
            (allowed & IPhaseSelect::EXTERNAL) ? int(IPhaseSelect::EXTERNAL) : (selected & allowed);
    if (next != 0) {
        if (IPhaseSelect *select = phaseSelect())
            select->selectPhases(next, true);
    }
}

bool PhaseSelectDlg::canClose(QKeyEvent *)
{
    return selectedPhases(true) != IPhaseSelect::NONE;
}

void PhaseSelectDlg::setShowPhaseState(bool on)
{
    m_showPhaseState = on;
    emit showPhaseState(on);
}

void PhaseSelectDlg::setShowGroundState(bool on)
{
    m_showGroundState = on;
    if (DataModelBase *model = getDataModel())
        model->setShowGroundState(on);
}

void PhaseSelectDlg::showEvent(QShowEvent *event)
{
    SideDialog::showEvent(event);
    if (IPhaseSelect *select = phaseSelect())
        m_list->setCurrentRow(select->getLastIndex());
}

void PhaseSelectDlg::phaseSelected(QListWidgetItem *current, QListWidgetItem *)
{
    phaseSelected(current);
}

void PhaseSelectDlg::phaseSelected(QListWidgetItem *item)
{
    auto *row = dynamic_cast<PhaseListItem *>(item);
    if (!row || !row->isSelectable() || row->listWidget() != m_list)
        return;
    emit phaseSelected(m_list->row(row));
}
