#pragma once

#include "CalibrationCodec.h"
#include "InfoMsgDialog.h"
#include "VanuDialog.h"

#include <QList>
#include <QMap>
#include <QPointer>

#include <optional>

class QScrollArea;
class QWidget;
class VanuButton;
class VanuLabel;

// The HV unit's calibration values in one scrolling list: a row per value
// with an icon, a fixed label and a knob editor. The list shows only what
// the unit reported: a value not read yet shows a dash, and the knob passes
// its row by (there is nothing to start an edit from). The knob steps each
// value through those the unit keeps, and a question names the value as the
// unit will hold it. An edit
// that changed a value is written only after the technician answered Yes to
// a question that opens on No: a wheel row asks when the push ends its edit,
// a text row when the knob leaves it. An edit ended otherwise (the dialog
// lost the keyboard) goes back to the unit's value. Each confirmed change is
// one parameter write; the unit's answer comes back through
// HVUnitParamChanged.
class CalibrationDlg : public VanuDialog
{
    Q_OBJECT

public:
    // values: the data model's last value of each parameter (all bits set,
    // or no entry, for one not read yet).
    CalibrationDlg(const QMap<eHVUnitParamType, quint64> &values, QWidget *parent);
    ~CalibrationDlg() override;

    const QList<stCalibrationRow> &rows() const { return m_rows; }
    // The editor of a parameter (a VanuWheelEdit or a VanuLineEdit); null for
    // a type without a row.
    QWidget *editor(eHVUnitParamType type) const { return m_editors.value(type); }
    // The highlight behind row i (table order).
    VanuLabel *highlight(int row) const { return m_highlights.value(row); }
    VanuButton *closeButton() const { return m_closeButton; }
    // The question open over the dialog (null when none is).
    InfoMsgDialog *question() const { return m_question; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

signals:
    void setHVUnitParamValue(eHVUnitParamType type, quint64 value);

public slots:
    void HVUnitParamChanged(eHVUnitParamType type, quint64 value);
    void onCloseButtonFocusNext();
    void onCloseButtonFocusPrev();
    void scrollToTop();
    void scrollToBottom();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void finishedEdit();
    void onFocusGot();
    void onFocusLost();

private:
    void showRowOf(QWidget *editor);
    // Scrolls in whole rows so that the row of the control (or the close
    // button) and its neighbours are in view, none of them cut.
    void showWhole(QWidget *control);
    // The first (last) row the knob can reach, else the close button.
    QWidget *reachableRow(bool first) const;
    static bool isEditing(const QWidget *editor);
    // The row's editor shows the unit's value again.
    void showUnitValue(eHVUnitParamType type);
    // The value the row's editor holds now, encoded; nullopt when it holds
    // none that could be sent.
    std::optional<quint64> editedValue(QWidget *editor, eHVUnitParamType type) const;
    // Whether the row's editor, holding value, shows another value than the
    // unit's (and than a value already sent and not answered yet).
    bool isChange(QWidget *editor, eHVUnitParamType type, quint64 value) const;
    // Asks whether the value goes to the unit; sends it on Yes, shows the
    // unit's value again otherwise.
    void confirmWrite(eHVUnitParamType type, quint64 value);
    const stCalibrationRow *rowOf(eHVUnitParamType type) const;
    int rowOfSender() const;
    void setHighlightVisible(bool visible);
    void updateHighlightWidths();

    QList<stCalibrationRow> m_rows;
    // The unit's last value of every row (NoValue until one was reported)
    // and the values sent and not answered yet.
    QMap<eHVUnitParamType, quint64> m_unitValues;
    QMap<eHVUnitParamType, quint64> m_sent;
    QPointer<InfoMsgDialog> m_question;
    QMap<eHVUnitParamType, QWidget *> m_editors; // children of their lines
    // The lines of the list, top down: one per row (its editor's parent),
    // then the close button's. Children of m_container.
    QList<QWidget *> m_lines;
    QList<VanuLabel *> m_highlights;     // children of the lines, row order
    QScrollArea *m_scrollArea = nullptr; // child
    QWidget *m_container = nullptr;      // owned by the scroll area
    VanuButton *m_closeButton = nullptr; // child of the last line
};
