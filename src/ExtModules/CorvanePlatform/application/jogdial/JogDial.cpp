/*
 * Turns knob, push and touch input into a choice on the menu wheel or a change in the value
 * editor; m_mode says which of the two is in use. Menu steps wait in m_pendingStep for the knob
 * timer, value steps go straight to the editor, and a release while the press timer still runs is
 * a push. Settings are forwarded to the editor's model, whose signals leave as the dial's own.
 * After an edit, m_resetMode decides whether the dial returns to the menu.
 */
#include "JogDial.h"

#include "Frame.h"
#include "FrameSelect.h"
#include "Text.h"
#include "Value.h"
#include "Wheel.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>
#include <memory>

namespace {

// The dial passes its value modes and types to the value editor's model by
// number (signals, the property map), so both enumerations must agree.
static_assert(int(JogDial::Continous) == int(ValueModel::Continous) &&
                      int(JogDial::Discrete) == int(ValueModel::Discrete) &&
                      int(JogDial::DiscreteCont) == int(ValueModel::DiscreteCont),
              "value modes of the dial and of the value model differ");
static_assert(int(JogDial::VT_Meter) == int(ValueModel::VT_Meter) &&
                      int(JogDial::VT_Feet) == int(ValueModel::VT_Feet) &&
                      int(JogDial::VT_Seconds) == int(ValueModel::VT_Seconds) &&
                      int(JogDial::VT_Time) == int(ValueModel::VT_Time) &&
                      int(JogDial::VT_Voltage) == int(ValueModel::VT_Voltage) &&
                      int(JogDial::VT_VoltageRMS) == int(ValueModel::VT_VoltageRMS) &&
                      int(JogDial::VT_VoltagePEAK) == int(ValueModel::VT_VoltagePEAK) &&
                      int(JogDial::VT_VoltageFactor) == int(ValueModel::VT_VoltageFactor) &&
                      int(JogDial::VT_User) == int(ValueModel::VT_User) &&
                      int(JogDial::VT_VoltageU0) == int(ValueModel::VT_VoltageU0) &&
                      int(JogDial::VT_None) == int(ValueModel::VT_None),
              "value types of the dial and of the value model differ");

// Keys of the property map and of the step ranges inside it. Lookup is case-sensitive, so the
// uneven spelling, such as "valuetype" beside "valueMode", is part of what callers rely on.
const QString kMinimum = QStringLiteral("minimum");
const QString kMaximum = QStringLiteral("maximum");
const QString kStep = QStringLiteral("step");
const QString kValue = QStringLiteral("value");
const QString kScale = QStringLiteral("scale");
const QString kDecimals = QStringLiteral("decimals");
const QString kMeasurement = QStringLiteral("measurement");
const QString kValueType = QStringLiteral("valuetype");
const QString kValueList = QStringLiteral("valueList");
const QString kResetMode = QStringLiteral("resetMode");
const QString kValueMode = QStringLiteral("valueMode");
const QString kStepRanges = QStringLiteral("stepRanges");
const QString kUntil = QStringLiteral("until");
const QString kSpeedup = QStringLiteral("speedup");
const QString kSpeedupFactor = QStringLiteral("speedupfactor");
const QString kZeroRepresentation = QStringLiteral("zeroRepresentation");

// Milliseconds between two looks at the pending menu step.
constexpr int kKnobTick = 10;
// Milliseconds a press may last and still count as a push on release.
constexpr int kPressWindow = 2000;

// Milliseconds since this call. The timer is shared, so copies of the returned function go on
// reading the same running timer.
JogDial::Clock defaultClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer]() { return timer->elapsed(); };
}

// Step ranges as they are read (one map {"until", "step"} per range) become
// the flat list [step, until, ...] the editor takes; a flat list passes.
QList<QVariant> flatStepRanges(const QList<QVariant> &ranges)
{
    // The maps {until 100, step 5} and {until 1000, step 10} become [5, 100, 10, 1000]. The first
    // item that is not a map returns the input untouched, and a missing key reads as 0.
    QList<QVariant> flat;
    for (const QVariant &range : ranges) {
        if (range.type() != QVariant::Map)
            return ranges;
        const QVariantMap map = range.toMap();
        flat << QVariant(map.value(kStep).toInt()) << QVariant(map.value(kUntil).toInt());
    }
    return flat;
}

} // namespace

// A size of 181 gives a radius of 90 and a dead zone of 35. Wheel, editor and overlay then get a
// side of 161 at offset 10 with the selection ring, or 173 at offset 4 without it. Either way they
// stay centred, as 10 + 161 + 10 = 181.
JogDial::JogDial(QWidget *parent, int size, int height, bool frameSelect, quint16 segmentCount)
    : QWidget(parent)
    , m_segmentCount(segmentCount)
    , m_frameSelectEnabled(frameSelect)
    , m_longPressTimer(new QTimer(this))
    , m_clock(defaultClock())
    , m_radius(unsigned(size) / 2)
    , m_deadZone(unsigned((size - 8) / 173.0 * 35))
{
    // Queued connections can carry these types only once they are registered under the names the
    // signals use.
    registerJogDialTypes();
    qRegisterMetaType<OperatingModes::eOperatingMode>("OperatingModes::eOperatingMode");
    qRegisterMetaType<JogDial::JogDialModes>("JogDial::JogDialModes");
    qRegisterMetaType<JogDial::ValueModes>("JogDial::ValueModes");
    qRegisterMetaType<const SegmentArray *>("const SegmentArray*");

    m_longPressTimer->setObjectName(QStringLiteral("longPressTimer"));
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kPressWindow);

    const int side = frameSelect ? size - 20 : size - 8;
    // Siblings created later are stacked above earlier ones, so this order puts the text strip
    // over the wheel and the overlay on top.
    m_wheel = new Wheel(this, side, segmentCount);
    m_frame = new Frame(this, size);
    m_frameSelect = new FrameSelect(this, size, segmentCount);
    m_text = new Text(this, size, height - int(m_radius));
    m_value = new Value(this, side);
    m_inactive = new Inactive(this, side);

    setFocusPolicy(Qt::StrongFocus);

    const int offset = frameSelect ? 10 : 4;
    m_frameSelect->setVisible(frameSelect);
    m_wheel->move(offset, offset);
    m_value->move(offset, offset);
    m_inactive->move(offset, offset);
    m_text->move(0, int(m_radius));

    m_text->show();
    m_wheel->show();
    m_value->hide();
    m_inactive->hide();
    setFrameState(0);
    m_frame->show();

    setBaseSize(size, height);
    setMinimumSize(size, height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // No element counts as visible before the dial itself is shown, so this first call just clears
    // the mask.
    updateMask();

    connect(this, qOverload<const SegmentArray *>(&JogDial::changedSegmentArray), m_frameSelect,
            &FrameSelect::changedSegmentArray);
    connect(m_wheel, &Wheel::activeSegmentChanged, this, &JogDial::activeSegmentChanged);
    connect(m_wheel, qOverload<const QString &>(&Wheel::segmentClicked), this,
            &JogDial::segmentClicked);
    connect(m_wheel, qOverload<SegmentIndex>(&Wheel::segmentClicked), m_frameSelect,
            &FrameSelect::segmentClicked);
    const ValueModel *model = m_value->model();
    connect(model, &ValueModel::valueListChanged, this, &JogDial::valueListChanged);
    connect(model, &ValueModel::minimumChanged, this, &JogDial::minimumChanged);
    connect(model, &ValueModel::maximumChanged, this, &JogDial::maximumChanged);
    connect(m_value, &Value::valueChanged, this, &JogDial::valueChanged);
    connect(m_value, &Value::reachedMinMaxValue, this, &JogDial::reachedMinMaxValue);
    connect(m_value, &Value::exceededMinMaxValue, this, &JogDial::exceededMinMaxValue);
    connect(model, &ValueModel::scaleChanged, this, &JogDial::scaleChanged);
    connect(model, &ValueModel::stepChanged, this, &JogDial::stepChanged);
    connect(model, &ValueModel::decimalsChanged, this, &JogDial::decimalsChanged);
    connect(m_value, &Value::valueSelected, this, &JogDial::valueSelected);
    // The two enumerations are distinct types with equal numbers, which the assertions at the top
    // guarantee, so the cast keeps the meaning.
    connect(m_value, &Value::modeChanged, this,
            [this](ValueModel::ValueModes mode) { emit valueModeChanged(ValueModes(mode)); });
    connect(m_wheel, &Wheel::textChanged, this, &JogDial::updateTextElement);

    m_knobTimerId = startTimer(kKnobTick);
    // The first knob step measures its elapsed time from here.
    m_knobTime = m_clock();

    loadSystemFunctions();
}

JogDial::~JogDial()
{
    // Menus that left the registry but are still children would report
    // their destruction to a dial that is half gone.
    const auto children = findChildren<SegmentArray *>(QString(), Qt::FindDirectChildrenOnly);
    for (SegmentArray *menu : children)
        disconnect(menu, nullptr, this, nullptr);
    const QList<SegmentArray *> registered = m_menus;
    // Emptied before the deletions, so that code running during one of them finds no pointer to a
    // menu already gone.
    m_menus.clear();
    for (SegmentArray *menu : registered) {
        disconnect(menu, nullptr, this, nullptr);
        delete menu;
    }
    clearMenus();
}

// ---- elements and plain forwarders ----------------------------------------

Wheel *JogDial::wheel() const
{
    return m_wheel;
}

Value *JogDial::valueEditor() const
{
    return m_value;
}

Text *JogDial::textStrip() const
{
    return m_text;
}

Frame *JogDial::frame() const
{
    return m_frame;
}

FrameSelect *JogDial::selectionRing() const
{
    return m_frameSelect;
}

Inactive *JogDial::overlay() const
{
    return m_inactive;
}

void JogDial::setFrameColor(int state, const QColor &color)
{
    m_frame->setColor(state, color);
}

QColor JogDial::frameColor(int state)
{
    return m_frame->color(state);
}

void JogDial::setFrameState(FrameStates state)
{
    m_frame->setState(state);
}

FrameStates JogDial::frameState() const
{
    return m_frame->state();
}

void JogDial::setText(const QString &text)
{
    m_text->setText(text);
}

// Changes only the visibility. The size and offset of the wheel were chosen in the constructor and
// stay. The flag is kept because switchMode needs it when the menu comes back.
void JogDial::setFrameSelectEnabled(bool enabled)
{
    m_frameSelectEnabled = enabled;
    m_frameSelect->setVisible(enabled);
}

void JogDial::setResetMode(ResetModes mode)
{
    m_resetMode = mode;
}

JogDial::ResetModes JogDial::resetMode() const
{
    return m_resetMode;
}

// Governs the menu only: while off, neither a push nor a long press reaches the wheel, but values
// can still be edited and confirmed.
void JogDial::setClickEnabled(bool on)
{
    m_clickEnabled = on;
}

bool JogDial::isClickEnabled() const
{
    return m_clickEnabled;
}

JogDial::JogDialModes JogDial::mode() const
{
    return m_mode;
}

// Reads as -1 while a value is being edited, even though the wheel still remembers its slot.
SegmentIndex JogDial::activeSegment() const
{
    return m_mode == MenuChoice ? m_wheel->activeSegment() : -1;
}

// -1 is let through to the wheel as well as the slots 0 to m_segmentCount - 1. The call has no
// effect while a value is being edited.
void JogDial::setActiveSegment(SegmentIndex index)
{
    if (index < -1 || index >= int(m_segmentCount))
        return; // no such slot
    if (m_mode == MenuChoice)
        m_wheel->setActiveSegment(index);
}

bool JogDial::isInactive() const
{
    return m_inactiveShown;
}

Inactive::ValueModes JogDial::inactiveMode() const
{
    return m_inactive->valueMode();
}

// A running timer cannot be given a new interval, so it is replaced. At least 1 ms is used,
// because an interval of 0 would fire on every pass of the event loop.
void JogDial::setKnobTickInterval(int ms)
{
    killTimer(m_knobTimerId);
    m_knobTimerId = startTimer(std::max(ms, 1));
}

void JogDial::setPressWindow(int ms)
{
    m_longPressTimer->setInterval(std::max(ms, 0));
}

// An empty clock brings back the default one. The time of the last knob step is taken again, since
// subtracting a reading of the old clock from one of the new would give a meaningless interval.
void JogDial::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : defaultClock();
    m_knobTime = m_clock();
}

// ---- value editor ----------------------------------------------------------

JogDial::ValueModes JogDial::valueMode() const
{
    return ValueModes(m_value->model()->valueMode());
}

int JogDial::minimum() const
{
    return m_value->model()->minimum();
}

int JogDial::maximum() const
{
    return m_value->model()->maximum();
}

int JogDial::value() const
{
    return m_value->model()->value();
}

int JogDial::scale() const
{
    return m_value->model()->scale();
}

int JogDial::step() const
{
    return m_value->model()->step();
}

int JogDial::decimals() const
{
    return m_value->model()->decimals();
}

JogDial::ValueTypes JogDial::valuetype() const
{
    return ValueTypes(m_value->model()->valueType());
}

QString JogDial::measurement() const
{
    return m_value->model()->measurement();
}

QString JogDial::zeroRepresentation() const
{
    return m_value->model()->zeroRepresentation();
}

QStringList JogDial::valueList() const
{
    return m_value->model()->valueList();
}

QList<QVariant> JogDial::stepRanges() const
{
    return m_value->model()->stepRanges();
}

bool JogDial::speedup() const
{
    return m_value->model()->speedup();
}

// Setting the value again pulls it into the new range, so it can change along with the limit.
void JogDial::setMinimum(int minimum)
{
    m_value->model()->setMinimum(minimum);
    setValue(value());
}

void JogDial::setMaximum(int maximum)
{
    m_value->model()->setMaximum(maximum);
    setValue(value());
}

// Limits by the maximum first and the minimum last. With minimum 10, maximum 5 and value 7 the
// steps give 5, then 10.
void JogDial::setValue(int value)
{
    // A minimum above the maximum wins.
    m_value->model()->setValue(std::max(std::min(value, maximum()), minimum()));
}

void JogDial::setStep(int step)
{
    m_value->model()->setStep(step);
}

void JogDial::setScale(int scale)
{
    m_value->model()->setScale(scale);
}

void JogDial::setDecimals(int decimals)
{
    m_value->model()->setDecimals(decimals);
}

void JogDial::setBaseValue(int value)
{
    m_value->model()->setBaseValue(value);
}

void JogDial::setValueType(ValueTypes type)
{
    m_value->model()->setValueType(ValueModel::ValueTypes(type));
}

void JogDial::setMeasurement(const QString &text)
{
    m_value->model()->setMeasurement(text);
}

void JogDial::setZeroRepresentation(const QString &text)
{
    m_value->model()->setZeroRepresentation(text);
}

void JogDial::setValueText(const QString &text)
{
    m_value->model()->setValueText(text);
}

void JogDial::setValueList(const QStringList &list, ValueModes mode)
{
    m_value->model()->setValueList(list, ValueModel::ValueModes(mode));
}

void JogDial::setValueList(const QStringList &list)
{
    setValueList(list, Discrete);
}

// Takes the flat list only; maps of "until" and "step" are converted in setJogdialProperties, not
// here.
void JogDial::setStepRanges(const QList<QVariant> &ranges)
{
    m_value->model()->setStepRanges(ranges);
}

void JogDial::setSpeedup(bool on)
{
    m_value->model()->setSpeedup(on);
}

// Writes only what the current mode uses: the range settings for Continous, otherwise the list.
// The two must not be mixed, because setJogdialProperties lets a list key override the range keys.
QVariantMap JogDial::jogdialProperties() const
{
    const ValueModel *model = m_value->model();
    QVariantMap map;
    map.insert(kResetMode, int(m_resetMode));
    map.insert(kValueMode, int(model->valueMode()));
    map.insert(kValue, model->value());
    if (model->valueMode() == ValueModel::Continous) {
        map.insert(kMinimum, model->minimum());
        map.insert(kMaximum, model->maximum());
        map.insert(kScale, model->scale());
        map.insert(kDecimals, model->decimals());
        map.insert(kStep, model->step());
        map.insert(kMeasurement, model->measurement());
        map.insert(kStepRanges, model->stepRanges());
        map.insert(kValueType, int(model->valueType()));
        map.insert(kSpeedup, model->speedup());
        map.insert(kZeroRepresentation, model->zeroRepresentation());
    } else {
        map.insert(kValueList, model->valueList());
    }
    return map;
}

// Sets up the editor and then opens it. A value list selects Discrete and makes the range settings
// in the map count for nothing. Keys that are absent keep their earlier setting, apart from the
// zero representation. Painting of the editor is off meanwhile, so no half-made setup shows.
void JogDial::setJogdialProperties(const QVariantMap &map)
{
    ValueModel *model = m_value->model();
    m_value->setUpdatesEnabled(false);
    if (map.contains(kValueList)) {
        model->setValueList(map.value(kValueList).toStringList(), ValueModel::Discrete);
    } else {
        if (map.contains(kMinimum))
            model->setMinimum(map.value(kMinimum).toInt());
        if (map.contains(kMaximum))
            model->setMaximum(map.value(kMaximum).toInt());
        if (map.contains(kScale))
            model->setScale(map.value(kScale).toInt());
        if (map.contains(kStep))
            model->setStep(map.value(kStep).toInt());
        if (map.contains(kDecimals))
            model->setDecimals(map.value(kDecimals).toInt());
        if (map.contains(kSpeedup))
            model->setSpeedup(map.value(kSpeedup).toBool());
        if (map.contains(kSpeedupFactor))
            model->setSpeedupFactor(map.value(kSpeedupFactor).toUInt());
        if (map.contains(kMeasurement))
            model->setMeasurement(map.value(kMeasurement).toString());
        // Cleared when absent, so the special text for zero from an earlier edit does not turn up
        // in this one.
        model->setZeroRepresentation(map.contains(kZeroRepresentation)
                                             ? map.value(kZeroRepresentation).toString()
                                             : QString());
        if (map.contains(kStepRanges))
            model->setStepRanges(flatStepRanges(map.value(kStepRanges).toList()));
    }
    if (map.contains(kValueType))
        model->setValueType(ValueModel::ValueTypes(map.value(kValueType).toInt()));
    // Comes after the limits, step and list, so the model receives the value with its new settings
    // in place.
    if (map.contains(kValue))
        model->setValue(map.value(kValue).toInt());
    if (map.contains(kResetMode))
        setResetMode(ResetModes(map.value(kResetMode).toInt()));
    m_value->setUpdatesEnabled(true);
    m_value->update();
    setMode(ValueChange);
}

// ---- modes, overlay, updates ----------------------------------------------

void JogDial::setMode()
{
    setMode(ValueChange);
}

void JogDial::setMode(JogDialModes mode)
{
    switchMode(mode);
}

// Shows the elements of one mode and hides those of the other. Asking for the current mode only
// repaints and emits nothing, so the reset mode set for an edit in progress survives.
void JogDial::switchMode(JogDialModes mode)
{
    if (mode == m_mode) {
        update();
        return;
    }
    // The earlier setting is restored rather than forced on, so a caller that had already switched
    // updates off keeps them off.
    const bool wasEnabled = updatesEnabled();
    setUpdatesEnabled(false);
    switch (mode) {
    case ValueChange:
        m_mode = mode;
        m_value->show();
        m_wheel->hide();
        m_frameSelect->hide();
        break;
    case MenuChoice:
        m_mode = mode;
        m_wheel->show();
        m_value->hide();
        m_frameSelect->setVisible(m_frameSelectEnabled);
        // A reset mode lasts for one edit: back in the menu it returns to the default of leaving
        // on both select and abort.
        m_resetMode = RM_Both;
        updateTextElement();
        break;
    default:
        setUpdatesEnabled(wasEnabled);
        return;
    }
    setUpdatesEnabled(wasEnabled);
    // Emitted once the elements are switched and updates restored, so receivers see the finished
    // state.
    emit modeChanged(m_mode);
}

// Covers the wheel or the editor with the overlay picture. m_mode is left alone, and that is how
// switching off knows which of the two to bring back.
void JogDial::setInactive(bool on)
{
    if (on == m_inactiveShown) {
        update();
        return;
    }
    m_inactiveShown = on;
    const bool wasEnabled = updatesEnabled();
    setUpdatesEnabled(false);
    if (on) {
        m_value->hide();
        m_wheel->hide();
        m_text->setInactive(true);
        m_inactive->show();
    } else {
        m_inactive->hide();
        m_inactive->setValueMode(Inactive::VM_None);
        m_value->setVisible(m_mode == ValueChange);
        m_wheel->setVisible(m_mode == MenuChoice);
        m_text->setInactive(false);
    }
    setUpdatesEnabled(wasEnabled);
}

// A hidden dial accepts only VM_None. The picture is chosen before the overlay appears, so the
// previous one does not flash up; if the overlay is already on, just the picture changes.
void JogDial::setInactive(Inactive::ValueModes mode)
{
    if (!isVisible() && mode != Inactive::VM_None)
        return;
    m_inactive->setValueMode(mode);
    setInactive(true);
}

// Applies the setting to the dial and its larger elements. The QWidget:: prefix calls the base
// version even where an element declares its own.
void JogDial::setUpdatesEnabled(bool on)
{
    const bool wasDisabled = !updatesEnabled();
    QWidget::setUpdatesEnabled(on);
    m_wheel->QWidget::setUpdatesEnabled(on);
    m_value->QWidget::setUpdatesEnabled(on);
    m_text->QWidget::setUpdatesEnabled(on);
    // Repaint requests made while updates were off are lost, so the elements are repainted once on
    // the change from off to on.
    if (wasDisabled && on) {
        m_wheel->update();
        m_value->update();
        m_text->update();
        m_frame->update();
    }
}

// Joins the regions of the visible elements, each moved from its own coordinates to those of the
// dial, and cuts the result to the dial's rectangle. Outside the mask the dial neither draws nor
// receives the mouse, so it has to be computed again when an element is shown, hidden or moved.
void JogDial::updateMask()
{
    QRegion region;
    const auto add = [&region](const QWidget *element, const QRegion &part) {
        region |= part.translated(element->pos());
    };
    if (m_mode == MenuChoice && m_wheel->isVisible())
        add(m_wheel, m_wheel->region());
    else if (m_mode == ValueChange && m_value->isVisible())
        add(m_value, m_value->region());
    if (m_frame->isVisible())
        add(m_frame, m_frame->region());
    if (m_text->isVisible())
        add(m_text, m_text->region());
    if (region.isEmpty()) {
        clearMask();
        return;
    }
    setMask(region & rect());
}

// ---- text strip ------------------------------------------------------------

void JogDial::activeSegmentChanged(SegmentIndex)
{
    updateTextElement();
}

// Copies the active entry's text to the strip. With no menu the strip keeps its text; an empty
// slot or hidden entry clears it, so the name of the previous entry does not linger.
void JogDial::updateTextElement()
{
    if (!m_text || !m_wheel || !m_wheel->segmentArray())
        return;
    const SegmentPtr &segment = m_wheel->segmentArray()->segment(activeSegment());
    if (!segment || !segment->isVisible()) {
        m_text->setText(QString());
        return;
    }
    const QString text = segment->displayText();
    if (segment->isToggle()) {
        m_text->setState(segment->state());
        m_text->setToggleText(text);
    } else {
        m_text->setText(text);
    }
}

// ---- knob, push and touch --------------------------------------------------

int JogDial::speedupFactor(int step, qint64 elapsed, unsigned factor)
{
    const bool reversal = (step > 0 && m_lastDirection < 0) || (step < 0 && m_lastDirection > 0);
    m_lastDirection = step;
    if (reversal || elapsed == 0)
        return 1;
    const int f = factor == 0 ? 1 : int(factor);
    if (elapsed <= 8)
        return 32 * f;
    if (elapsed <= 16)
        return 9 * f;
    if (elapsed <= 68)
        return 2 * f;
    return 1;
}

// Visibility is tested first, so the entry is dereferenced only when the menu reports it visible.
bool JogDial::canLandOn(SegmentIndex index) const
{
    const SegmentArray *menu = m_wheel->segmentArray();
    if (!menu)
        return true; // nothing known about the slots: every one counts
    return menu->isSegmentVisible(index) && !menu->segment(index)->text().isEmpty();
}

// Carries out the step left by keyPressEvent. Knob steps that arrive between two ticks overwrite
// each other, so the wheel moves to at most one new entry per tick.
void JogDial::timerEvent(QTimerEvent *)
{
    if (m_pendingStep == 0)
        return;
    const int n = m_segmentCount;
    // A knob step goes to the next slot that shows an entry: free slots and
    // hidden entries draw as blank segments, and a push there would do
    // nothing. With no such slot the wheel stays where it is.
    SegmentIndex next = m_wheel->activeSegment();
    // Adding n keeps the remainder from going negative: with 8 slots, a step of -1 from slot 0
    // gives (0 + 8 - 1) % 8 = 7. Trying n slots is one full turn, and with no slots the loop, and
    // so the division, is skipped.
    for (int tried = 0; tried < n; ++tried) {
        next = (next + n + m_pendingStep) % n;
        if (canLandOn(next)) {
            m_wheel->setActiveSegment(next);
            break;
        }
    }
    m_pendingStep = 0;
}

// The knob arrives as Page Up and Page Down, its button as Return. Menu steps are only noted for
// the timer, while value steps act at once and are scaled by the time since the last one. Keys
// that give no step are ignored, so the parent widget can have them.
void JogDial::keyPressEvent(QKeyEvent *event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_PageUp:
        step = 1;
        break;
    case Qt::Key_PageDown:
        step = -1;
        break;
    case Qt::Key_Return:
        // Auto-repeat of a held button must not restart the timer, or a long hold would still end
        // as a push.
        if (!event->isAutoRepeat()) {
            m_longPressTimer->start();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    if (m_mode == MenuChoice) {
        m_pendingStep = step;
    } else {
        const qint64 now = m_clock();
        const int factor = speedupFactor(step, now - m_knobTime, m_value->model()->speedupFactor());
        m_value->step(step, factor);
        m_knobTime = now;
    }
    if (step == 0)
        event->ignore();
    else
        event->accept();
}

void JogDial::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // A running timer means the press was short. After it has run out, or with no press before,
    // the release does nothing more.
    if (m_longPressTimer->isActive()) {
        m_longPressTimer->stop();
        push();
    }
}

// Clicks the wheel in the menu. During an edit it confirms the value, then returns to the menu for
// RM_Select and RM_Both; with the other reset modes the editor stays open.
void JogDial::push()
{
    if (m_mode == MenuChoice) {
        if (m_clickEnabled) {
            m_wheel->click();
            highlightPushedModeMenu();
        }
        return;
    }
    m_value->click();
    if (m_resetMode == RM_Select || m_resetMode == RM_Both)
        switchMode(MenuChoice);
}

// The counterpart of push(): it selects the default slot in the menu, or aborts an edit.
// longPressed is emitted in both modes, even when clicks are disabled.
void JogDial::longPressedButton()
{
    emit longPressed();
    if (m_mode == MenuChoice) {
        if (m_clickEnabled)
            m_wheel->setDefaultSegment();
        return;
    }
    emit aborted();
    if (m_resetMode == RM_Abort || m_resetMode == RM_Both)
        switchMode(MenuChoice);
}

// Reports the given value as chosen without writing it to the model, and returns to the menu
// whatever the reset mode is.
void JogDial::selectValue(int value)
{
    emit valueSelected(value);
    switchMode(MenuChoice);
}

// In the menu a press first turns the wheel to the slot under it, so the push on release acts on
// that slot. While a value is edited the position does not matter, and the press only starts the
// timer.
void JogDial::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int x = event->pos().x();
    const int y = event->pos().y();
    if (m_mode == MenuChoice && x != 0 && y != 0) {
        const int c = int(m_radius) + 4;
        const int dx = x - c;
        const int dy = c - y;
        const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
        // Too near the centre the direction is unreliable, and beyond the radius the wheel is
        // missed. Returning before the timer starts means the release will not push either.
        if (d < double(m_deadZone / 2) || d > double(m_radius)) {
            event->ignore();
            return;
        }
        const int n = m_segmentCount;
        // Avoids a division by zero straight above or below the centre; the tiny positive number
        // counts as the right half.
        const double dxPrime = dx == 0 ? 0.0001 : double(dx);
        // The angle in slots, counter-clockwise from the right. atan covers only the right half,
        // so the left half gets half a turn added and the lower right a full turn, which keeps the
        // result positive for the rounding below.
        double a = std::atan(dy / dxPrime) / 3.14159 * n * 0.5;
        if (dx < 0)
            a += n / 2;
        else if (dy < 0)
            a += n;
        const int k = int(a + 0.5);
        // Turns the count round to run clockwise from the left, matching FrameSelect::pieStart.
        // With 8 slots, a press straight above gives k = 2 and slot (4 + 8 - 2) % 8 = 2; one to
        // the right gives k = 0 and slot 4.
        if (n > 0)
            m_wheel->setActiveSegment((n / 2 + n - k) % n);
    }
    m_longPressTimer->start();
    event->accept();
}

void JogDial::mouseReleaseEvent(QMouseEvent *event)
{
    if (!hasFocus() || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Same rule as for the Return key: only a release within the press window is a push.
    if (m_longPressTimer->isActive()) {
        m_longPressTimer->stop();
        push();
    }
}

void JogDial::focusInEvent(QFocusEvent *event)
{
    emit gotFocus();
    QWidget::focusInEvent(event);
    m_wheel->setShowActive(true);
}

void JogDial::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
}

void JogDial::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void JogDial::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the dial is shown the wheel starts again at slot 0, whichever slot was active
    // before.
    m_wheel->setActiveSegment(0);
}
