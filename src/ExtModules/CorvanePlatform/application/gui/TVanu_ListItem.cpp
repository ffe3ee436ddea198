/*
 * Builds list items with a caption, an icon and a user value, and answers a view's queries for
 * them. Both constructors pass through init(); the one taking a kind then picks caption and
 * picture by that kind. data() serves the numbers from the members and type(), while caption and
 * icon come from the base class's store.
 */
#include "TVanu_ListItem.h"

#include "VanuImage.h"

#include <QCoreApplication>

TVanu_ListItem::TVanu_ListItem(const QString &text, QListWidget *view, int userValue)
    : QListWidgetItem(text, view, Plain)
{
    init(userValue);
}

TVanu_ListItem::TVanu_ListItem(int kind, QListWidget *view, int userValue)
    : QListWidgetItem(view, kind)
{
    init(userValue);
    const char *picture = nullptr;
    switch (kind) {
    case Separator:
        setText(QStringLiteral("---------------"));
        break;
    case CancelItem:
        setText(QCoreApplication::translate("Dialog", "Cancel"));
        picture = "abort.png";
        break;
    case ReturnItem:
        setText(QCoreApplication::translate("Dialog", "Return"));
        picture = "return.png";
        break;
    case ExitItem:
        setText(QCoreApplication::translate("Dialog", "Exit"));
        picture = "Yes.png";
        break;
    default:
        break;
    }
    // Still null for the separator and for kinds without a preset, which so get no icon, not even
    // VanuImage's placeholder.
    if (picture)
        setIcon(VanuImage(QString::fromLatin1(picture), VanuImage::PlatformBundle, true).toIcon());
}

TVanu_ListItem::~TVanu_ListItem() = default;

void TVanu_ListItem::init(int userValue)
{
    m_userValue = userValue;
    setData(Qt::BackgroundRole, QColor(QStringLiteral("#FFFF80")));
}

QVariant TVanu_ListItem::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole:
        return QListWidgetItem::data(role);
    case UserValueRole:
        return m_userValue;
    case TypeRole:
        return type();
    case SecondValueRole:
        return m_secondValue;
    default:
        return QVariant();
    }
}

// Made without a view, the item belongs to no list until the caller adds it.
VanuDomListItem::VanuDomListItem(const QString &text)
    : TVanu_ListItem(text, nullptr, 0)
{ }

VanuDomListItem::VanuDomListItem(int kind)
    : TVanu_ListItem(kind, nullptr, 0)
{ }

VanuDomListItem::~VanuDomListItem() = default;
