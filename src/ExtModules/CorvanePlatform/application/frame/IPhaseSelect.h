#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// The operator's choice of the conductors a test applies to: single phases,
// phase pairs, the external connection, or a coil in the coil modes.
class IPhaseSelect : public QObject
{
    Q_OBJECT

public:
    // A bit set held in an int. In the coil modes the pair bits name the coil
    // sum and coils 1 and 2. Bit 0x008 is never used.
    enum Phases : int {
        NONE = 0x000,
        L1 = 0x001,
        L2 = 0x002,
        L3 = 0x004,
        ASYMMETRIC = 0x007,
        L1L2 = 0x010,
        L2L3 = 0x020,
        L3L1 = 0x040,
        SYMMETRIC = 0x070,
        COILSUM = 0x010,
        COIL1 = 0x020,
        COIL2 = 0x040,
        COIL3 = 0x080,
        ALLCOILS = 0x0F0,
        EXTERNAL = 0x100
    };

    // Singles, pairs and EXTERNAL; with COIL3 in the coil modes.
    static constexpr int ValidPhases = 0x177;
    static constexpr int ValidPhasesWithCoil3 = 0x1F7;

    // How a click on a row of the phase dialog changes the selection.
    enum Modes : int {
        Single = 0,
        Multiple = 1,
        SingleOrPair = 2,
        CoilAlways = 3,
        Coil = 4,
        Off = 5
    };

    explicit IPhaseSelect(QObject *parent = nullptr)
        : QObject(parent)
    { }
    ~IPhaseSelect() override = default;

    virtual bool isAsymmetricSelectable() const = 0;
    virtual void setAsymmetricSelectable(bool selectable) = 0;
    virtual bool isExternalSelectable() const = 0;
    virtual void setExternalSelectable(bool selectable) = 0;
    virtual bool isSymmetricSelectable() const = 0;
    virtual void setSymmetricSelectable(bool selectable) = 0;
    virtual Modes getMode() const = 0;
    virtual bool setMode(Modes mode) = 0;
    virtual bool isSelectionEnabled() const = 0;
    virtual void setSelectionEnabled(bool enabled) = 0;
    virtual void setPhases(int mask) = 0;
    virtual void selectPhases(int mask, bool on) = 0;
    virtual bool isSelected(int mask) const = 0;
    virtual Phases getPhases(bool selected) const = 0;
    virtual QString toString(int mask) const = 0;
    virtual Phases fromString(const QString &text) const = 0;
    virtual bool isCoilSelectable(int singlePhases, int coil) const = 0;
    virtual int getLastIndex() const = 0;

signals:
    void updatePhases(IPhaseSelect::Phases phases);

public slots:
    virtual void phaseSelected(int row) = 0;
};

Q_DECLARE_METATYPE(IPhaseSelect::Phases)
Q_DECLARE_METATYPE(IPhaseSelect::Modes)

// What the phase selection needs of the GUI object: the set of selectable
// phases goes to the phase dialog. The GUI object of the platform screens
// implements it; the selection finds it by cross-casting the registered GUI.
class IPhaseSelectGUI
{
public:
    virtual ~IPhaseSelectGUI() = default;
    virtual void setSelectablePhases(int phases) = 0;
};
