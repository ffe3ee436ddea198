#pragma once

// The operating modes that the two ways to a mode offer: the wheel (the mode
// entries and group menus below its root) and the quick-select list. For the
// tests that check both offer the same; header only, for test programs that
// link the jog dial and the platform screens.

#include "JogDial.h"
#include "OperatingModes.h"
#include "QuickSelectDlg.h"
#include "SegmentArray.h"
#include "TVanu_ListItem.h"
#include "VanuListView.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace ModeMenus {

// Walks the menus the wheel reaches from its root, breadth first, each once:
// `visit(path, menu)` gets the menu's path and the menu (null when none is
// built) and returns the paths to go on to.
template<typename Visit>
void walkWheel(JogDial *dial, Visit visit)
{
    QStringList pending {QStringLiteral("/")};
    QSet<QString> visited;
    while (!pending.isEmpty()) {
        const QString path = pending.takeFirst();
        if (visited.contains(path))
            continue;
        visited.insert(path);
        pending += visit(path, dial->findMenu(path));
    }
}

// Every mode the wheel leads to from its root: a mode entry opens the mode's
// pages, a group entry its menu. `blank` collects the visible entries without
// a text, which the knob could land on.
inline QSet<int> wheelModes(JogDial *dial, QStringList *blank = nullptr)
{
    OperatingModes *modes = OperatingModes::instance();
    QSet<int> found;
    walkWheel(dial, [&](const QString &path, SegmentArray *menu) {
        QStringList pending;
        if (!menu)
            return pending;
        for (int i = 0; i < menu->slotCount(); ++i) {
            if (menu->isFree(i) || !menu->isSegmentVisible(i))
                continue;
            const auto &segment = menu->segment(i);
            const QString sub = segment->subMenu();
            if (blank && segment->text().isEmpty())
                *blank << QStringLiteral("%1 slot %2").arg(path).arg(i);
            if (sub.isEmpty() || sub.startsWith(QLatin1String("/System/")) ||
                segment->text() == QLatin1String("Back"))
                continue;
            const bool modePages = sub.endsWith(QLatin1String("/Pre/"));
            const int mode = modes->findMode(segment->text());
            if (modePages && modes->getChildren(mode).isEmpty())
                found.insert(mode);
            else if (!modePages)
                pending << sub;
        }
        return pending;
    });
    return found;
}

// The modes of the quick-select list; its group rows (a group opens its
// mode) are left out.
inline QSet<int> quickSelectModes(QuickSelectDlg *dialog)
{
    OperatingModes *modes = OperatingModes::instance();
    QSet<int> found;
    VanuListView *list = dialog->list();
    for (int row = 0; row < list->count(); ++row) {
        const int mode = list->item(row)->data(TVanu_ListItem::SecondValueRole).toInt();
        if (modes->getChildren(mode).isEmpty())
            found.insert(mode);
    }
    return found;
}

// "16 18 21", sorted, for a readable comparison.
inline QString text(const QSet<int> &modes)
{
    QList<int> sorted = modes.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int mode : sorted)
        parts << QString::number(mode);
    return parts.join(QLatin1Char(' '));
}

} // namespace ModeMenus
