#pragma once

#include "Inactive.h"
#include "JogDialTypes.h"
#include "OperatingModes.h"
#include "SegmentArray.h"
#include "SystemFunctions.h"
#include "ValueModel.h"

#include <QCache>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

class Frame;
class FrameSelect;
class Text;
class Value;
class Wheel;

// The on-screen twin of the rotary knob: a circular menu (or, in its place,
// the round value editor) inside a state ring, with an optional ring of
// selection highlights, a text strip below and an overlay picture for the
// time the knob serves another dialog. It keeps the menu tree by "/" paths
// and builds the system and operating-mode menus from the menu model.
// GUI thread only.
class JogDial : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(SegmentIndex activeSegment READ activeSegment WRITE setActiveSegment)
    Q_PROPERTY(FrameStates frameState READ frameState WRITE setFrameState)
    Q_PROPERTY(JogDialModes mode READ mode WRITE setMode)
    Q_PROPERTY(ResetModes resetMode READ resetMode WRITE setResetMode)
    Q_PROPERTY(ValueModes valueMode READ valueMode)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int scale READ scale WRITE setScale)
    Q_PROPERTY(int step READ step WRITE setStep)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(ValueTypes valuetype READ valuetype WRITE setValueType)
    Q_PROPERTY(QString measurement READ measurement WRITE setMeasurement)
    Q_PROPERTY(QString zeroRepresentation READ zeroRepresentation WRITE setZeroRepresentation)
    Q_PROPERTY(QStringList valueList READ valueList WRITE setValueList)
    Q_PROPERTY(QList<QVariant> stepRanges READ stepRanges WRITE setStepRanges)
    Q_PROPERTY(QVariantMap jogdialProperties READ jogdialProperties WRITE setJogdialProperties)
    Q_PROPERTY(bool speedup READ speedup WRITE setSpeedup)
    Q_PROPERTY(bool inactive READ isInactive WRITE setInactive)
    Q_PROPERTY(bool clickEnabled READ isClickEnabled WRITE setClickEnabled)

public:
    enum JogDialModes { ValueChange = 0, MenuChoice = 1 };
    Q_ENUM(JogDialModes)
    enum ValueModes { Continous = 0, Discrete = 1, DiscreteCont = 2 };
    Q_ENUM(ValueModes)
    enum ResetModes { RM_None = 0, RM_Abort = 1, RM_Select = 2, RM_Both = 3 };
    Q_ENUM(ResetModes)
    enum ValueTypes {
        VT_Meter = 0,
        VT_Feet = 1,
        VT_Seconds = 2,
        VT_Time = 3,
        VT_Voltage = 4,
        VT_VoltageRMS = 5,
        VT_VoltagePEAK = 6,
        VT_VoltageFactor = 7,
        VT_User = 8,
        VT_VoltageU0 = 9,
        VT_None = 10
    };
    Q_ENUM(ValueTypes)

    // Milliseconds since some fixed point; the knob's speed-up reads it.
    using Clock = std::function<qint64()>;

    JogDial(QWidget *parent, int size, int height, bool frameSelect, quint16 segmentCount);
    ~JogDial() override;

    virtual void setFrameColor(int state, const QColor &color);
    virtual QColor frameColor(int state);
    virtual SegmentArray *registeredMenu(long id = -1);
    virtual long registerMenu(SegmentArray *menu);
    virtual bool popMenu();
    virtual void clearMenus();
    virtual void updateMask();

    // Menu tree.
    SegmentArray *findMenu(const QString &path) const;
    SegmentArray *createMenu(const QString &path);
    bool addSegment(const QString &menuPath, const QString &text, const QImage &image,
                    const QString &subMenu, bool selectable, bool unlock, int position,
                    bool visible, int priority);
    bool addActionSegment(const QString &menuPath, const QString &text, const QImage &image,
                          int position, int priority);
    void setWheelSegments(SegmentArray *menu, bool);
    void setWheelSegments(const QString &path, bool);
    QString currentMenuPath() const;
    void setSegmentState(const QString &menuPath, const QString &text, ToggleStates state);
    void setSegmentEnabled(const QString &menuPath, const QString &text, bool enabled);
    void setSegmentVisible(const QString &menuPath, const QString &text, bool visible);
    static void splitMenuPath(QString &path, QString &name, QString &menu);

    // Password-protected sub-menus (entries added with unlock set) are shown
    // by path only once the frame has declared them open after the password
    // check; false locks them again and moves the wheel out of them.
    void setMenuUnlocked(const QString &path, bool unlocked);
    bool isMenuLocked(const QString &path) const;

    // Menus of the menu model.
    void loadSystemFunctions();
    void setSysFuncState(SystemFunctions::eSysFunc id, ToggleStates state);
    void setOperatingModes(OperatingModes *model, bool modePages);
    void loadModePage(int page, const QString &modePath, OperatingModes::eOperatingMode mode);
    void operatingModeChanged(OperatingModes::eOperatingMode mode);
    void setVisibility(OperatingModes::eOperatingMode mode, int function, bool visible);

    // Controller.
    SegmentIndex activeSegment() const;
    FrameStates frameState() const;
    JogDialModes mode() const;
    ResetModes resetMode() const;
    ValueModes valueMode() const;
    int minimum() const;
    int maximum() const;
    int value() const;
    int scale() const;
    int step() const;
    int decimals() const;
    ValueTypes valuetype() const;
    QString measurement() const;
    QString zeroRepresentation() const;
    QStringList valueList() const;
    QList<QVariant> stepRanges() const;
    bool speedup() const;
    bool isInactive() const;
    bool isClickEnabled() const;
    Inactive::ValueModes inactiveMode() const;
    QVariantMap jogdialProperties() const;
    void setJogdialProperties(const QVariantMap &map);
    void setText(const QString &text);
    void setFrameSelectEnabled(bool enabled);

    // The step factor of a value-change knob step: 1 on a reversal or at
    // 0 ms, else 32, 9 or 2 times the editor's factor up to 8, 16 or 68 ms.
    int speedupFactor(int step, qint64 elapsed, unsigned factor);

    // Timing, replaceable for tests: the knob tick (10 ms), the press window
    // (2000 ms) and the clock of the speed-up.
    void setKnobTickInterval(int ms);
    void setPressWindow(int ms);
    void setClock(Clock clock);

    Wheel *wheel() const;
    Value *valueEditor() const;
    Text *textStrip() const;
    Frame *frame() const;
    FrameSelect *selectionRing() const;
    Inactive *overlay() const;

signals:
    void modeChanged(JogDial::JogDialModes mode);
    void valueSelected(int value);
    void activeImageChanged(const QImage &image);
    void changedSegmentArray(const QString &path);
    void changedSegmentArray(const SegmentArray *menu);
    void languageChanged();
    void unlockSubMenu(const QString &path);
    void valueListChanged();
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);
    void valueChanged(int value);
    void stepChanged(int step);
    void scaleChanged(int scale);
    void decimalsChanged(int decimals);
    void reachedMinMaxValue(int value);
    void exceededMinMaxValue(int value);
    void valueModeChanged(JogDial::ValueModes mode);
    void aborted();
    void gotFocus();
    void longPressed();
    void changeOperatingMode(OperatingModes::eOperatingMode mode);
    void handleAction(const QString &path);
    void menuBack();

public slots:
    void setWheelSegments(SegmentArray *menu);
    void setWheelSegments();
    void setWheelSegments(const QString &path);
    void setActiveSegment(SegmentIndex index);
    void setFrameState(FrameStates state);
    void setMode(JogDial::JogDialModes mode);
    void setMode();
    void setInactive(bool on);
    void setInactive(Inactive::ValueModes mode);
    void setResetMode(JogDial::ResetModes mode);
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setValue(int value);
    void setStep(int step);
    void setScale(int scale);
    void setDecimals(int decimals);
    void setBaseValue(int value);
    void setValueType(JogDial::ValueTypes type);
    void setMeasurement(const QString &text);
    void setZeroRepresentation(const QString &text);
    void setValueText(const QString &text);
    void setValueList(const QStringList &list, JogDial::ValueModes mode);
    void setValueList(const QStringList &list);
    void setStepRanges(const QList<QVariant> &ranges);
    void setSpeedup(bool on);
    void setClickEnabled(bool on);
    virtual void setUpdatesEnabled(bool on);

private slots:
    void selectValue(int value);
    void objectDestroyed(QObject *object);
    void longPressedButton();
    void activeSegmentChanged(SegmentIndex index);
    void updateTextElement();
    void segmentClicked(const QString &path);

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A knob step may stop on the slot: it shows an entry with a text.
    bool canLandOn(SegmentIndex index) const;
    void switchMode(JogDialModes mode);
    void push();
    void showMenu(SegmentArray *shown, const SegmentArray *given);
    // The entry of the menu whose sub-menu holds the path (the deepest such
    // entry); -1 when none does.
    SegmentIndex slotLeadingTo(const SegmentArray *menu, const QString &path) const;
    SegmentIndex findSegment(SegmentArray *menu, const QString &text) const;
    void takeDownModeMenus();

    // A push on a mode entry or "Back" asks the data model for the mode,
    // which answers from its own thread (operatingModeChanged) after any
    // number of further knob steps. The menu the push opens shows at once,
    // with the entry the answer would highlight; the answer then only shows
    // a menu the wheel does not show yet. pushedPath: the entry pushed.
    void askForMode(OperatingModes::eOperatingMode mode, const QString &pushedPath);
    void highlightPushedModeMenu();
    // The menu that shows the mode (a group's own, a leaf's "Pre" page) and
    // the entry highlighted there when coming from `left`: the member just
    // left on the way back to its group, else slot 1.
    QString modeMenuPath(OperatingModes::eOperatingMode mode) const;
    SegmentIndex modeMenuSlot(OperatingModes::eOperatingMode mode,
                              OperatingModes::eOperatingMode left) const;
    // The root's entry on the way to `left` (the mode itself, or the group it
    // lies in); -1 when the root shows none.
    SegmentIndex rootSlotOf(OperatingModes::eOperatingMode left) const;
    // The mode whose menu or page the path is; 0 for the root.
    OperatingModes::eOperatingMode modeOfMenu(const QString &menuPath) const;
    QImage segmentImage(const QImage &image);

    Wheel *m_wheel;
    Frame *m_frame;
    FrameSelect *m_frameSelect;
    Text *m_text;
    Value *m_value;
    Inactive *m_inactive;
    JogDialModes m_mode = MenuChoice;
    ResetModes m_resetMode = RM_Both;
    int m_lastDirection = 0;
    int m_pendingStep = 0;
    int m_knobTimerId = 0;
    const quint16 m_segmentCount;
    OperatingModes *m_pOperatingModes = nullptr;
    OperatingModes::eOperatingMode m_currentMode = OperatingModes::OM_NoMode;
    // Set when a push asks for a mode; cleared by the first answer that is
    // the table's current mode (the answers before it are overtaken).
    bool m_modeAsked = false;
    // The mode the push in progress asked for (OM_Root: none) and the mode
    // whose menu it was pushed on.
    OperatingModes::eOperatingMode m_pushedMode = OperatingModes::OM_Root;
    OperatingModes::eOperatingMode m_pushedFrom = OperatingModes::OM_NoMode;
    bool m_frameSelectEnabled;
    bool m_clickEnabled = true;
    QList<SegmentArray *> m_menus;
    QSet<QString> m_modeMenus;
    QTimer *m_longPressTimer;
    Clock m_clock;
    qint64 m_knobTime = 0;
    const unsigned m_radius;
    bool m_inactiveShown = false;
    const unsigned m_deadZone;
    bool m_modePages = false;
    // Sub-menus behind a password: path -> declared open.
    QMap<QString, bool> m_protectedMenus;
    // Set while the operating-mode menus are built: every menu created then
    // is one of them.
    bool m_buildingModeMenus = false;
    // Entry pictures enlarged for this dial, by the source picture's data
    // (QImage::cacheKey, which changes when a picture is changed): the same
    // icon in many menus is scaled once. The pictures are small; the last
    // 256 are kept.
    QCache<qint64, QImage> m_segmentImages {256};
};
