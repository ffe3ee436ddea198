#pragma once

#include "VanuDialog.h"

#include <QStringList>

class QListWidgetItem;
class VanuListView;

// The configuration files found on the USB stick, by name without ".cfg.xml",
// below a Cancel row that starts highlighted. Activating a row closes the
// dialog and then signals that file's name with the suffix; it imports
// nothing itself.
class ImportConfigFileDlg : public VanuDialog
{
    Q_OBJECT

public:
    static constexpr const char *Suffix = ".cfg.xml";

    ImportConfigFileDlg(QWidget *parent, const QStringList &names);
    ~ImportConfigFileDlg() override;

    VanuListView *listView() const { return m_pListView; }

signals:
    void importConfig(const QString &configFile);

private slots:
    void performUpdate(QListWidgetItem *item);

private:
    VanuListView *m_pListView = nullptr; // child
    QStringList m_names;
};
