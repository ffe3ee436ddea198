#pragma once

#include "VanuDialog.h"

#include <QStringList>

class QListWidgetItem;
class VanuButton;
class VanuLineEdit;
class VanuListView;
class VanuWheelEdit;

// The modal editor of one configuration value. It picks its editor from what
// it is given: a number wheel (limits and a step), a character editor
// (binary, string, long, double), a list (a set of allowed texts) or a
// confirmation (bool: Ok toggles). Ok accepts only an answer that converts by
// the value's type and passes the list or range check; a refused answer is
// explained by a message and offered again.
class EditValue : public VanuDialog
{
    Q_OBJECT

public:
    EditValue(const QString &name, const QString &value, int type, QWidget *parent);
    EditValue(const QString &name, const QString &value, int type, const QStringList &list,
              QWidget *parent);
    EditValue(const QString &name, const QString &value, int type, const QString &min,
              const QString &max, const QString &step, QWidget *parent);
    ~EditValue() override;

    // The answer as text.
    QString value() const;
    // The answer passes the list or range check.
    bool isValid() const;
    // The answer converts by the value's type (long: 64-bit decimal, double,
    // binary: base 2).
    bool isConvertible() const;
    void setCharset(const QString &charset);
    // Runs the modal loop again after every refused answer (hiding a dialog
    // ends its modal loop).
    int exec() override;

    VanuLineEdit *lineEdit() const { return m_pLineEdit; }
    VanuListView *listView() const { return m_pListView; }
    VanuWheelEdit *wheelEdit() const { return m_pWheelEdit; }
    VanuButton *okButton() const { return m_pOk; }
    VanuButton *cancelButton() const { return m_pCancel; }
    bool checksRange() const { return m_checkRange; }

    // The character set of a type; empty for bool and unknown types.
    static QString charsetFor(int type);
    // Whether the text is Base64 as the store writes binary values.
    static bool isBase64(const QString &text);

protected:
    virtual void valueAccepted(const QString &answer);

private slots:
    void changeValue();
    void changeSelectedItem(QListWidgetItem *item);

private:
    void init(const QString &name, const QString &value, int type, const QString &min,
              const QString &max, const QString &step, const QStringList &list);
    bool inRange(const QString &answer) const;

    VanuLineEdit *m_pLineEdit = nullptr;   // child
    VanuListView *m_pListView = nullptr;   // child
    VanuWheelEdit *m_pWheelEdit = nullptr; // child
    VanuButton *m_pOk = nullptr;           // child
    VanuButton *m_pCancel = nullptr;       // child
    int m_type = -1;
    QString m_value;
    int m_min = 0;
    int m_max = 0;
    int m_step = 0;
    // The limits as written, for the range check by type.
    QString m_minText;
    QString m_maxText;
    QStringList m_list;
    bool m_checkRange = false;
    QString m_name;
    bool m_inExec = false;
    bool m_refused = false;
};
