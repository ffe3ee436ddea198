#pragma once

#include <QDomNode>
#include <QListWidgetItem>

// The list item of the widget set: a text item (type 1000) or one of the
// preset kinds below, with a user value (the delegate's left indent in
// pixels) and a second value free for the item's user.
class TVanu_ListItem : public QListWidgetItem
{
public:
    enum Kind {
        Plain = 1000,
        Separator = 1001,
        Reserved2 = 1002,
        Reserved3 = 1003,
        CancelItem = 1004,
        ReturnItem = 1005,
        ExitItem = 1006
    };
    // From the first user role on (Qt::UserRole: 256 in Qt 5, 32 in Qt 4).
    enum Roles { UserValueRole = Qt::UserRole, TypeRole = Qt::UserRole + 1, SecondValueRole };

    TVanu_ListItem(const QString &text, QListWidget *view, int userValue);
    // A kind without preset gives an empty item.
    TVanu_ListItem(int kind, QListWidget *view, int userValue);
    ~TVanu_ListItem() override;

    // Display, decoration, user value, type and second value; every other
    // role is invalid.
    QVariant data(int role) const override;

    int userValue() const { return m_userValue; }
    int secondValue() const { return m_secondValue; }
    void setSecondValue(int value) { m_secondValue = value; }

private:
    void init(int userValue);

    int m_userValue = 0;
    int m_secondValue = -1;
};

// A list item that carries a node of an XML document owned elsewhere.
class VanuDomListItem : public TVanu_ListItem
{
public:
    explicit VanuDomListItem(const QString &text);
    explicit VanuDomListItem(int kind);
    ~VanuDomListItem() override;

    QDomNode node() const { return m_node; }
    void setNode(const QDomNode &node) { m_node = node; }

private:
    QDomNode m_node;
};
