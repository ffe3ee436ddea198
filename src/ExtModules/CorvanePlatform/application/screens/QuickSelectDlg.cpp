/*
 * Builds the rows from an OperatingModes object and turns an activated row back into a mode
 * number. setOperatingModes() sorts the visible modes into groups, then makes one item per listed
 * mode with the mode number as second value, which changeOperatingMode() and rowOfMode() read
 * back. The pointer is kept, so languageChanged() can rebuild the rows with new texts and
 * showEvent() can ask for the mode in force.
 */
#include "QuickSelectDlg.h"

#include "TVanu_ListItem.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QCoreApplication>
#include <QMap>
#include <QVBoxLayout>

namespace {

QString modeName(const OperatingModes &modes, int mode)
{
    return QCoreApplication::translate("TestModes", modes.getName(mode).toLocal8Bit().constData());
}

} // namespace

QuickSelectDlg::QuickSelectDlg(QWidget *parent)
    : SideDialog(parent, Left)
{
    setObjectName(QStringLiteral("QuickSelectDlg"));
    setTitlePixmap(VanuImage(QStringLiteral("quickSelect.png"), VanuImage::PlatformBundle, true)
                           .toPixmap());
    setBackgroundColor(QStringLiteral("#fbd5d5"));
    m_list = new VanuListView(this, 1);
    QFont listFont = m_list->font();
    listFont.setPixelSize(18);
    m_list->setFont(listFont);
    mainLayout()->addWidget(m_list, 1, Qt::AlignTop);
    // Sets the title; with m_modes still null it builds no rows, but it does use m_list, which
    // must exist by now.
    languageChanged();
    connect(m_list, &QListWidget::itemActivated, this,
            qOverload<QListWidgetItem *>(&QuickSelectDlg::changeOperatingMode));
}

void QuickSelectDlg::setOperatingModes(OperatingModes *modes)
{
    m_list->clear();
    // Kept after the call for languageChanged() and showEvent(), so the object must stay alive as
    // long as it is set here.
    m_modes = modes;
    if (!modes)
        return;

    QMap<int, QList<int>> groups;
    QList<int> keyOrder;
    QHash<int, QString> names;
    for (int mode = 0; mode < OperatingModes::ModeCount; ++mode) {
        if (!modes->isVisible(mode))
            continue;
        const QList<OperatingModes::eOperatingMode> parents = modes->getParents(mode);
        const int firstParent = parents.isEmpty() ? OperatingModes::OM_Root : parents.first();
        const bool topLevel = firstParent == OperatingModes::OM_Root;
        // A mode with a path is listed only when it is top-level and not hidden; one with a null
        // path passes even if hidden.
        if (!modes->getPath(mode).isNull() && (!topLevel || modes->isHidden(mode)))
            continue;
        names.insert(mode, modeName(*modes, mode));

        int key = modes->getPosition(mode);
        if (key == -1)
            key = groups.size();
        if (topLevel && !groups.contains(key)) {
            groups.insert(key, QList<int> {mode});
            keyOrder.append(key);
            continue;
        }
        // A top-level entry whose key is taken joins that group; any other
        // mode the group of its top-level ancestor.
        int ancestor = mode;
        if (!topLevel) {
            ancestor = firstParent;
            // Climbs by first parents to the entry just below the root: for C under B under A it
            // goes from B to A and stops. The bound on depth ends the climb even if the parent
            // links form a circle.
            for (int depth = 0; depth < OperatingModes::ModeCount; ++depth) {
                const QList<OperatingModes::eOperatingMode> up = modes->getParents(ancestor);
                if (up.isEmpty() || up.first() == OperatingModes::OM_Root)
                    break;
                ancestor = up.first();
            }
            key = modes->getPosition(ancestor);
        }
        QList<int> &group = groups[key];
        int at = group.size();
        // The search starts at 1 so the head stays first: in [head, B, D] a new C stops at D and
        // goes in at index 2.
        for (int j = 1; j < group.size(); ++j) {
            if (names.value(mode) < names.value(group.at(j))) {
                at = j;
                break;
            }
        }
        group.insert(std::max(at, std::min(1, int(group.size()))), mode);
    }

    // Groups come in the order their heads were met, by mode number, not in the order of their
    // keys.
    for (const int key : qAsConst(keyOrder)) {
        const QList<int> &group = groups.value(key);
        for (int i = 0; i < group.size(); ++i) {
            const int mode = group.at(i);
            auto *item = new TVanu_ListItem(names.value(mode), m_list, i == 0 ? 0 : 10);
            item->setSecondValue(mode);
            const std::shared_ptr<const QImage> icon = modes->getIcon(mode);
            if (icon && !icon->isNull()) {
                // Frame 0 of the mode's strip of square frames.
                const int side = icon->height();
                // A strip of 128 by 32 gives side 32, so the left 32 by 32 pixels are cut out and
                // scaled to 20 by 20.
                const QPixmap frame = QPixmap::fromImage(icon->copy(0, 0, side, side));
                item->setIcon(QIcon(
                        frame.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            }
        }
    }
    // The rows are new, so a row remembered from the old list no longer applies.
    m_row = 0;
    m_list->setCurrentRow(0);
    m_list->updateGeometry();
    adjustSize();
}

void QuickSelectDlg::changeOperatingMode(QListWidgetItem *item)
{
    if (!item)
        return;
    m_row = m_list->currentRow();
    // Read before the signal goes out: a receiver that rebuilds the list would delete the item.
    const int mode = item->data(TVanu_ListItem::SecondValueRole).toInt();
    accept();
    emit changeOperatingMode(static_cast<OperatingModes::eOperatingMode>(mode));
}

void QuickSelectDlg::languageChanged()
{
    setTitle(QCoreApplication::translate("Menu", "QuickSelectionMenu"));
    if (m_modes)
        setOperatingModes(m_modes);
    m_list->updateGeometry();
}

int QuickSelectDlg::rowOfMode(int mode) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(TVanu_ListItem::SecondValueRole).toInt() == mode)
            return row;
    }
    return -1;
}

void QuickSelectDlg::showEvent(QShowEvent *event)
{
    adjustSize();
    // The mode in force may have come from the dial or the remote side since
    // the last choice here; the menu opens on it. A mode the list does not
    // hold (none yet, a hidden group) leaves the row last chosen.
    const int current = m_modes ? rowOfMode(m_modes->getOperatingModeRef()) : -1;
    m_list->setCurrentRow(current >= 0 ? current : m_row);
    SideDialog::showEvent(event);
}
