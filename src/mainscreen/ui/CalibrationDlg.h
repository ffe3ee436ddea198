#pragma once

#include "CalibrationCodec.h"
#include "VanuDialog.h"

#include <QList>
#include <QMap>

class QScrollArea;
class QWidget;
class VanuButton;
class VanuLabel;

// The HV unit's calibration values in one scrolling list: a row per value
// with an icon, a fixed label and a knob editor. Every finished edit is sent
// as one parameter write; the shown value changes only when the HV unit's
// answer comes back through HVUnitParamChanged. The list shows only what
// the unit reported: a value not read yet shows a dash or an empty text.
class CalibrationDlg : public VanuDialog
{
    Q_OBJECT

public:
    // values: the data model's last value of each parameter (all bits set
    // for one not read yet; a missing type shows 0).
    CalibrationDlg(const QMap<eHVUnitParamType, quint64> &values, QWidget *parent);
    ~CalibrationDlg() override;

    const QList<stCalibrationRow> &rows() const { return m_rows; }
    // The editor of a parameter (a VanuWheelEdit or a VanuLineEdit); null for
    // a type without a row.
    QWidget *editor(eHVUnitParamType type) const { return m_editors.value(type); }
    // The highlight behind row i (table order).
    VanuLabel *highlight(int row) const { return m_highlights.value(row); }
    VanuButton *closeButton() const { return m_closeButton; }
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
    int rowOfSender() const;
    void setHighlightVisible(bool visible);
    void updateHighlightWidths();

    QList<stCalibrationRow> m_rows;
    QMap<eHVUnitParamType, QWidget *> m_editors; // children of m_container
    QList<VanuLabel *> m_highlights;             // children of m_container, row order
    QScrollArea *m_scrollArea = nullptr;         // child
    QWidget *m_container = nullptr;              // owned by the scroll area
    VanuButton *m_closeButton = nullptr;         // child of m_container
};
