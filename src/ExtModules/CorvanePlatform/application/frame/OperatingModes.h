#pragma once

#include "ISingleton.h"
#include "OpModeFunctions.h"
#include "OperatingModeIds.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <memory>

// The one table of the device's operating modes: the test, diagnosis,
// prelocation, pinpointing and burning methods, arranged as a tree of mode
// groups, with each mode's name, menu path, icon, place in its menus, flags,
// voltage types and three function pages, and the current operating mode.
//
// Modes start invisible and unfilled: a record is filled, and its icon loaded,
// the first time its visibility changes, so modes the device does not offer
// cost nothing at start-up.
//
// Threads: the data model's thread changes the table (mode changes,
// visibility, function pages), the main window adds parents, and the GUI
// thread and the remote-control server read it. Every access takes m_mutex;
// queries answer copies, icons and pages are shared pointers that stay valid
// for whoever holds them, and operatingModeChanged is emitted after the lock
// is released, in the thread that changed the mode.
class OperatingModes : public QObject, public ISingleton<OperatingModes>, public OperatingModeIds
{
    Q_OBJECT

public:
    // The ids (eOperatingMode, OM_*, ModeCount) are OperatingModeIds', inherited.
    enum eFunctionPage : int { Pre = 0, Run = 1, Post = 2 };

    // Bits of the voltage types a mode offers (eVoltageType of the test
    // settings).
    enum VoltageTypeBits : int { VT_RMS = 1, VT_PEAK = 2, VT_FACTOR = 4, VT_PEAKRMS = 8 };

    struct stOperatingMode
    {
        explicit stOperatingMode(int modeId = 0);

        int id;
        QString name;
        QString path; // "/" + name + "/" for a group, under "/hidden/" for a hidden one, empty for
                      // a leaf
        std::shared_ptr<const QImage> icon; // loaded on the first change of visibility
        QString iconFile;
        bool visible = false;
        bool phaseFree = false;
        QList<int> parents; // first parent first; empty = the root
        int position = -1;
        int priority = 12;
        bool hidden = false;
        std::shared_ptr<OpModeFunctions> preFunctions;
        std::shared_ptr<OpModeFunctions> runFunctions;
        std::shared_ptr<OpModeFunctions> postFunctions;
        int voltageTypes = 0;
        bool initialised = false;
    };

    // The application uses instance(); tests build their own tables.
    OperatingModes();
    ~OperatingModes() override;

    // Values, not references: another thread may change the mode meanwhile.
    eOperatingMode getOperatingModeRef() const;
    eOperatingMode getLastOperatingModeRef() const;
    QList<stOperatingMode> getModes() const;

    QString getName(int mode) const;
    QString getPath(int mode) const;
    QString getFullPath(int mode) const;
    // The mode's icon; null while it never changed visibility; the default
    // picture for 0 and unknown modes.
    std::shared_ptr<const QImage> getIcon(int mode) const;
    QList<eOperatingMode> getParents(int mode) const;
    QList<eOperatingMode> getChildren(int mode) const;
    bool hasChildren(int mode) const;
    eOperatingMode findMode(const QString &name) const;
    bool isVisible(int mode) const;
    bool isHidden(int mode) const;
    bool isPhaseFreeMode(int mode) const;
    int getPosition(int mode) const;
    int getPriority(int mode) const;
    int getVoltageTypes(int mode) const;
    // Run for 1, Post for 2, Pre for any other page; null for a mode without
    // pages and for unknown modes.
    std::shared_ptr<OpModeFunctions> getFunctions(int mode, int page) const;

    void setVisible(int mode, bool visible);
    bool addParent(int mode, int parent);
    void setFunctions(int mode, int page, std::shared_ptr<OpModeFunctions> functions);
    void setFunctionEnabled(int mode, int page, int function, bool enabled);

    static QString getModeName(int mode);
    // The name the mode table gives the mode, whether or not the mode was
    // filled in: for stored results, which may name modes this device never
    // showed. "No mode" for 0, "Unknown mode" outside the table.
    static QString tableName(int mode);
    static std::shared_ptr<const QImage> getModeIcon(int mode);
    static bool hasSeveralBits(int mask);

public slots:
    void changeOperatingMode(OperatingModes::eOperatingMode mode);

signals:
    void operatingModeChanged(OperatingModes::eOperatingMode mode);

private:
    static bool isValid(int mode) { return mode >= 0 && mode < ModeCount; }

    // All with m_mutex held.
    void initMode(int mode);
    void setVisibleLocked(int mode, bool visible);
    QList<eOperatingMode> childrenLocked(int mode) const;
    QString fullPathLocked(int mode) const;

    // Guards m_modes; recursive because showing and hiding walk the tree.
    mutable QRecursiveMutex m_mutex;
    std::atomic<int> m_currentMode {OM_NoMode};
    std::atomic<int> m_lastMode {OM_NoMode};
    QList<stOperatingMode> m_modes;
    const std::shared_ptr<const QImage> m_defaultIcon;
};

Q_DECLARE_METATYPE(OperatingModes::eOperatingMode)
