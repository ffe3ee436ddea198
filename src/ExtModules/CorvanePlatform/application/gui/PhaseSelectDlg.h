#pragma once

#include "IPhaseSelect.h"
#include "SideDialog.h"
#include "TVanu_ListItem.h"

#include <QIcon>

class PhaseDisplay;
class QListWidgetItem;
class VanuListView;

// A row of the phase dialog: its label with a Yes or No picture, blank while
// it may not be chosen.
class PhaseListItem : public TVanu_ListItem
{
public:
    PhaseListItem();
    void setSelectable(bool on);
    bool isSelectable() const;
    void setMarked(bool on);
    bool isMarked() const;
    QVariant data(int role) const override;
    virtual int widthHint(const QWidget *widget) const;
    virtual int heightHint(const QWidget *widget) const;

private:
    static QIcon s_yes;
    static QIcon s_no;
};

// The side menu in which the operator chooses the phases of a test. It holds
// no selection of its own: a push sends the row (= phase bit number) to the
// phase selection, whose announcements move the marks.
class PhaseSelectDlg : public SideDialog
{
    Q_OBJECT
public:
    // Seven rows outside the coil modes; the coil modes add an eighth row
    // for coil 3 (row = bit number: 0x80).
    static constexpr int RowCount = 8;
    static constexpr int PhaseRowCount = 7;
    static constexpr int SpacerRow = 3;

    PhaseSelectDlg(QWidget *parent, int mode);
    ~PhaseSelectDlg() override;

    void setPhaseMode(int mode, int previousMode);
    int phaseMode() const { return m_mode; }
    void updateSelectablePhases(int allowed);
    bool canClose(QKeyEvent *event) override;
    bool auxFlag() const { return m_aux; }
    void setShowPhaseState(bool on);
    bool isPhaseStateShown() const { return m_showPhaseState; }
    void setShowGroundState(bool on);
    bool isGroundStateShown() const { return m_showGroundState; }
    void setAuxFlag(bool on) { m_aux = on; }
    IPhaseSelect::Phases selectedPhases(bool selected) const;
    static QString text(int id);

    PhaseDisplay *diagram() const { return m_diagram; }
    VanuListView *list() const { return m_list; }
    PhaseListItem *row(int r) const { return (r >= 0 && r < RowCount) ? m_rows[r] : nullptr; }
    bool isCoilMode() const;

signals:
    void showPhaseState(bool on);
    void phaseSelected(int row);

public slots:
    void languageChanged();
    void updatePhases(IPhaseSelect::Phases phases);

private slots:
    void phaseSelected(QListWidgetItem *current, QListWidgetItem *previous);
    void phaseSelected(QListWidgetItem *item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void applyLayout();
    void applySelectable();

    PhaseDisplay *m_diagram = nullptr;
    VanuListView *m_list = nullptr;
    PhaseListItem *m_rows[RowCount] = {};
    int m_mode = 0;
    bool m_coilLayout = false;
    int m_allowed = IPhaseSelect::ValidPhases;
    bool m_aux = false;
    bool m_showPhaseState = true;
    bool m_showGroundState = true;
};
