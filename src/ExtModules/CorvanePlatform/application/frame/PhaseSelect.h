#pragma once

#include "IPhaseSelect.h"

#include <QRecursiveMutex>

#include <functional>
#include <vector>

// The phase selection of the front panel. The phase dialog sets the mode,
// forwards the operator's clicks and mirrors the selection; the test settings
// push a stored mask; the main window and the tan-delta views read it. The
// active phases that follow from a committed selection go to the data model's
// phase state.
//
// Threads: the GUI thread and the test settings call it. Every operation
// holds m_mutex while it works on the selection; what it announces (signals,
// calls into the GUI and the phase state) is queued meanwhile and delivered
// in order once the outermost operation has released the lock, so a slot or
// screen may call back into the selection from any thread.
class PhaseSelect : public IPhaseSelect
{
    Q_OBJECT

public:
    PhaseSelect();
    ~PhaseSelect() override;

    bool isAsymmetricSelectable() const override;
    void setAsymmetricSelectable(bool selectable) override;
    bool isExternalSelectable() const override;
    void setExternalSelectable(bool selectable) override;
    bool isSymmetricSelectable() const override;
    void setSymmetricSelectable(bool selectable) override;
    Modes getMode() const override;
    bool setMode(Modes mode) override;
    bool isSelectionEnabled() const override;
    void setSelectionEnabled(bool enabled) override;
    void setPhases(int mask) override;
    void selectPhases(int mask, bool on) override;
    bool isSelected(int mask) const override;
    Phases getPhases(bool selected) const override;
    QString toString(int mask) const override;
    Phases fromString(const QString &text) const override;
    // This device has no coils to offer: always false.
    bool isCoilSelectable(int singlePhases, int coil) const override;
    int getLastIndex() const override;

    // Takes a mask as both the selection and the saved copy.
    virtual void initPhases(int mask);

    // The phases a selection makes active: its single phases and, outside
    // the coil modes, both phases of each selected pair.
    static int activePhasesOf(int selection, bool coilMode);

public slots:
    void phaseSelected(int row) override;

signals:
    void modeChanged(IPhaseSelect::Modes newMode, IPhaseSelect::Modes oldMode);
    void updateStateTexts();

private slots:
    void setSelectedPhases();
    void saveSelectedPhases();
    void frameShown();
    void frameHided();

private:
    // Holds m_mutex for one changing operation; the outermost delivers the
    // queued announcements after unlocking.
    class Operation;
    // Queues an announcement (m_mutex held).
    void announce(std::function<void()> effect);

    // All with m_mutex held.
    bool isCoilMode() const;
    void setSelectable(int mask, bool on);
    void commit(bool restoreAllowed);
    void publishActivePhases(int active);
    bool clickCoil(int row, int bit);

    // Guards every field below.
    mutable QRecursiveMutex m_mutex;
    int m_operationDepth = 0;                    // guarded by m_mutex
    std::vector<std::function<void()>> m_queued; // guarded by m_mutex
    int m_mode = Single;
    int m_selectable = 0;
    int m_selected = 0;
    int m_saved = -1;
    bool m_selectionEnabled = true;
    int m_lastIndex = 0;
};
