#pragma once

#include "VanuDialog.h"

#include <QDomDocument>
#include <QDomElement>
#include <QVector>

#include <memory>
#include <mutex>

class IConfigBase;
class QListWidgetItem;
class VanuListView;

// Browses the configuration store's document as folders and values and
// edits single values with EditValue. Every edit attempt ends with a save.
// The tree is shared with other threads' store calls: it is walked and
// written only while the store's document lock is held, and never across
// the modal editor. Deletes itself when closed.
class EditConfigDlg : public VanuDialog
{
    Q_OBJECT

public:
    explicit EditConfigDlg(QWidget *parent);
    ~EditConfigDlg() override;

    // The display text of a row: name, N blanks, suffix, with
    // N = max(5, 32 - length(name) - length(suffix)).
    static QString rowText(const QString &name, const QString &suffix);
    // The answer in the form the store keeps for the type: long as 64-bit
    // decimal, double in the shortest form that reads back the same (C
    // locale), binary as the decimal number; others unchanged.
    static QString normalised(const QString &answer, int type);

    // A secret (DeviceSecrets) shows as the mask and is edited from an empty
    // text; an empty answer keeps it.
    static bool isSecretValue(const QDomElement &value);

    VanuListView *listView() const { return m_pListView; }
    int rowStackDepth() const { return m_rowStack.size(); }

signals:
    void changedValue(QString name);

protected:
    virtual QDialog *createEditor(const QDomElement &value);

private slots:
    void activateItem(QListWidgetItem *item);

private:
    void showFolder(const QDomNode &folder, int row);
    void addChildRows(const QDomNode &folder);
    void editValue(QDomElement value);
    // The store's document lock when the store has one (a store without it is
    // used as it is).
    std::unique_lock<std::recursive_mutex> lockStore() const;

    VanuListView *m_pListView = nullptr; // child
    QDomDocument m_document;             // shares the store's document
    QVector<int> m_rowStack;
};
