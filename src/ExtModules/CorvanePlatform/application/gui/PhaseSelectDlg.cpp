/*
 * Builds a side menu whose rows stand for bits of a phase mask: row r shows bit 1 << r, apart from
 * the spacer in row 3. An activated row goes out as phaseSelected(int), and the marks move when
 * updatePhases() brings a mask back. The selection lives in the registered IPhaseSelect, which is
 * looked up for each use and may be null. Labels, selectable rows and marks are worked out from
 * m_coilLayout, so applyLayout() sets it before refreshing them.
 */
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
    // The first row loads the pictures for all rows. They cannot be loaded during static
    // initialisation, because a QPixmap needs a running GUI application.
    if (s_no.isNull()) {
        s_yes = VanuImage(QStringLiteral("Yes.png"), 1, true).toIcon();
        s_no = VanuImage(QStringLiteral("No.png"), 1, true).toIcon();
    }
    // The checkable flag serves as the store for the Yes or No mark. QListWidgetItem sets it by
    // default, so without this line a new row could start out marked.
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

// A row that may not be chosen keeps its label but displays eight blanks and no picture, so it
// still takes up its place. The check state is withheld because the checkable flag means "marked"
// here and the view must not draw a check box for it.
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
// An icon without sizes gives an invalid QSize of -1 by -1, which then fails the x > 0 test in
// widthHint(), so no picture margin is added.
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

// Reserves twice the wider picture: pictures 16 wide and a text 40 wide give 32 + 6 + 40 + 6 = 84,
// unless the global strut is wider.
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
        // The lookup runs on many paths, including painting the marks and showing the dialog, so
        // the warning is written once per program run.
        static bool logged = false;
        if (!logged) {
            logged = true;
            logRecord(
                    LL_Warning, "WARN",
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
    // The list does not exist yet, so this call just stores the mode and passes it on;
    // applyLayout() below arranges the rows for it.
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

    // The eighth row (coil 3) joins the list only in the coil modes; the
    // dialog keeps it meanwhile.
    for (int r = 0; r < RowCount; ++r) {
        // Inserting a row hands it to the list, which deletes it with itself. A row outside the
        // list remains the dialog's to delete.
        m_rows[r] = new PhaseListItem();
        m_rows[r]->setSelectable(r != SpacerRow);
        if (r < PhaseRowCount)
            m_list->insertItem(m_list->count(), m_rows[r]);
    }
    setFocusProxy(m_list);
    // The cast picks one of three members named phaseSelected: the slot taking a single item.
    connect(m_list, &QListWidget::itemActivated, this,
            static_cast<void (PhaseSelectDlg::*)(QListWidgetItem *)>(
                    &PhaseSelectDlg::phaseSelected));
    m_list->setCurrentRow(0);
    applyLayout();
    mainLayout()->addLayout(layout);
}

PhaseSelectDlg::~PhaseSelectDlg()
{
    // Must come before the list is deleted: if coil 3 is in the list, the list deletes it, and its
    // listWidget() could no longer be asked.
    if (m_rows[RowCount - 1] && !m_rows[RowCount - 1]->listWidget())
        delete m_rows[RowCount - 1];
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
    case 5: // a coil: its number and the pair it lies between
        return QStringLiteral("%L1 [%2]");
    case 6:
        return QStringLiteral("L%L1");
    case 7:
        return QStringLiteral("L%L1-L%L2");
    case 8: // no coil
        return QStringLiteral("----");
    case 9: // the coil sum
        return QStringLiteral("S");
    default:
        return QString();
    }
}

bool PhaseSelectDlg::isCoilMode() const
{
    return m_mode == IPhaseSelect::CoilAlways || m_mode == IPhaseSelect::Coil;
}

void PhaseSelectDlg::retranslate()
{
    setTitle(QCoreApplication::translate("Menu", "PhaseSelection"));
    if (m_coilLayout) {
        for (int i = 0; i < 3; ++i) {
            const int n = i + 1;
            m_rows[i]->setText(text(6).arg(n));
            // The second phase wraps round: for n = 3, n % 3 + 1 is 1, so row 7 reads "3 [L3-L1]".
            m_rows[5 + i]->setText(text(5).arg(n).arg(text(7).arg(n).arg(n % 3 + 1)));
        }
        m_rows[SpacerRow]->setText(text(8));
        m_rows[4]->setText(text(9));
    } else {
        for (int i = 0; i < 3; ++i) {
            m_rows[i]->setText(text(3).arg(i + 1));
            // The same wrap with i counted from 0: i = 2 gives "L3 - L1" in row 6.
            m_rows[4 + i]->setText(text(4).arg(i + 1).arg((i + 1) % 3 + 1));
        }
        m_rows[SpacerRow]->setText(QString());
        m_rows[RowCount - 1]->setText(QString());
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
    // Changing between the two coil modes keeps the rows as they are. When the layout does change,
    // the same row means something else, so the marks are set again from the current selection.
    if (m_list && m_coilLayout != isCoilMode()) {
        applyLayout();
        updatePhases(selectedPhases(true));
    }
}

// The rows follow the mode: in the coil modes the diagram is hidden, the
// spacer becomes the no-coil choice and the pair rows become the coil sum and
// coils 1 to 3.
void PhaseSelectDlg::applyLayout()
{
    // Set first, because retranslate() and applySelectable() read it. takeItem() returns ownership
    // to the dialog, and m_rows keeps the pointer for the next coil mode.
    m_coilLayout = isCoilMode();
    m_diagram->setHidden(m_coilLayout);
    PhaseListItem *coil3 = m_rows[RowCount - 1];
    if (m_coilLayout && !coil3->listWidget())
        m_list->insertItem(RowCount - 1, coil3);
    else if (!m_coilLayout && coil3->listWidget())
        m_list->takeItem(RowCount - 1);
    retranslate();
    applySelectable();
}

void PhaseSelectDlg::applySelectable()
{
    if (m_coilLayout) {
        IPhaseSelect *select = phaseSelect();
        // The coils on offer follow from the single phases now chosen, not from m_allowed; without
        // a phase selection no coil can be chosen.
        const int singles = selectedPhases(true) & IPhaseSelect::ASYMMETRIC;
        for (int r = 0; r < 3; ++r)
            m_rows[r]->setSelectable(m_allowed & (1 << r));
        m_rows[SpacerRow]->setSelectable(true);
        m_rows[4]->setSelectable(true);
        for (int r = 5; r < RowCount; ++r)
            m_rows[r]->setSelectable(select && select->isCoilSelectable(singles, r - 5));
    } else {
        // kRowBits keeps rows 3 and 7 blank whatever is allowed. An m_allowed of 0x11 opens rows 0
        // and 4, "L1 - N" and "L1 - L2".
        for (int r = 0; r < RowCount; ++r)
            m_rows[r]->setSelectable((kRowBits & (1 << r)) && (m_allowed & (1 << r)));
    }
}

IPhaseSelect::Phases PhaseSelectDlg::selectedPhases(bool selected) const
{
    IPhaseSelect *select = phaseSelect();
    return select ? select->getPhases(selected) : IPhaseSelect::NONE;
}

void PhaseSelectDlg::updatePhases(IPhaseSelect::Phases phases)
{
    // Holds back repainting until the marks and selectable rows agree, so the operator sees one
    // change instead of a row-by-row one.
    m_list->setUpdatesEnabled(false);
    if (m_coilLayout) {
        // Row 3 is the no-coil choice and has no bit of its own here: it is marked exactly when
        // the mask holds no coil.
        for (int r = 0; r < RowCount; ++r)
            m_rows[r]->setMarked(r == SpacerRow ? !(phases & IPhaseSelect::ALLCOILS)
                                                : bool(phases & (1 << r)));
        // Which coils may be chosen depends on the single phases.
        IPhaseSelect *select = phaseSelect();
        for (int r = 5; r < RowCount; ++r)
            m_rows[r]->setSelectable(
                    select && select->isCoilSelectable(phases & IPhaseSelect::ASYMMETRIC, r - 5));
        m_diagram->setEnabledPhases(
                static_cast<PhaseDisplay::Phase>(phases & IPhaseSelect::ASYMMETRIC));
    } else {
        // A mask of 0x50 marks rows 4 and 6; the diagram takes the same bits and shows the boxes
        // L1L2 and L3L1 as enabled.
        for (int r = 0; r < RowCount; ++r) {
            if (kRowBits & (1 << r))
                m_rows[r]->setMarked(phases & (1 << r));
        }
        m_diagram->setEnabledPhases(static_cast<PhaseDisplay::Phase>(phases & kRowBits));
    }
    m_list->setUpdatesEnabled(true);
}

void PhaseSelectDlg::updateSelectablePhases(int allowed)
{
    const int selected = selectedPhases(true);
    m_allowed = allowed & IPhaseSelect::ValidPhases;
    applySelectable();
    // In the coil modes the phase selection keeps the coil choice itself.
    if (m_coilLayout)
        return;
    // EXTERNAL, once allowed, replaces the selection; otherwise the selection is cut down to what
    // is still allowed. Selected 0x11 with allowed 0x01 sends 0x01, while selected 0x10 with
    // allowed 0x01 leaves 0, and then nothing is sent and the phase selection keeps what it had.
    const int next =
            (allowed & IPhaseSelect::EXTERNAL) ? int(IPhaseSelect::EXTERNAL) : (selected & allowed);
    if (next != 0) {
        if (IPhaseSelect *select = phaseSelect())
            select->selectPhases(next, true);
    }
}

// Agrees to closing once something is selected. Without a registered phase selection
// selectedPhases() gives NONE, and the answer is no.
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
    // Goes straight to the data model, while the phase state is announced by a signal that others
    // must connect to.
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
    // Nothing is sent for an item of another type, for a blank row, or for coil 3 while it is out
    // of the list, where row() would have no valid number for it.
    if (!row || !row->isSelectable() || row->listWidget() != m_list)
        return;
    emit phaseSelected(m_list->row(row));
}
