#pragma once

#include "VanuDialog.h"

#include <QList>
#include <QVariant>

class QListWidgetItem;
class VanuListView;

// The installed user-interface languages, each by its own name with its flag,
// below a Cancel row; the language in use is highlighted. Activating a row
// closes the dialog and then signals that language's name.
//
// The list is the language manager's: not copied, not owned; it must outlive
// the dialog and stay unchanged while it is open (rows refer to it by index).
// Without a list the dialog shows its frame only.
class SelectLanguageDlg : public VanuDialog
{
    Q_OBJECT

public:
    SelectLanguageDlg(QWidget *parent, const QList<QVariant> *languages);
    ~SelectLanguageDlg() override;

    // Null when no list was given.
    VanuListView *listView() const { return m_pListView; }

    // The "name" of the first language whose "native" is the text; empty when
    // none is.
    QString nameForNative(const QString &native) const;

    // "<fonts directory>/languages/<name>_flag" below the device root.
    static QString flagPath(const QString &name);

signals:
    void changeLanguage(const QString &language);

private slots:
    void changeLanguage(QListWidgetItem *item);

private:
    const QList<QVariant> *m_pLanguages = nullptr; // not owned
    VanuListView *m_pListView = nullptr;           // child, or null
};
