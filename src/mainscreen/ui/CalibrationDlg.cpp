#include "CalibrationDlg.h"

#include "FontSizes.h"
#include "InfoMsgDialog.h"
#include "VanuButton.h"
#include "VanuImage.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "VanuWheelEdit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kTypeProperty[] = "calibtype";
constexpr int kTextLength = 11;
// The rows scroll inside this height: the dialog stays on the 480-pixel
// screen with the main window's top bar visible.
constexpr int kDialogHeight = 440;

// The space above and below the highest part of a row.
constexpr int kRowGap = 2;

// The scroll area of the rows. Its view ends at a row's end (the rest of its
// height stays empty), so that a view that starts at a row shows no row cut;
// the dialog scrolls it itself, in rows.
class RowScrollArea : public QScrollArea
{
public:
    explicit RowScrollArea(QWidget *parent)
        : QScrollArea(parent)
    { }

    // pitch: the height of one line.
    void setRows(int pitch)
    {
        m_pitch = pitch;
        fitView();
    }

protected:
    // The knob's move from row to row: the dialog brings the new row into
    // view whole, without the scroll area's own margin of half a row.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fitView();
    }

private:
    void fitView()
    {
        const int rest = m_pitch > 0 && height() >= m_pitch ? height() % m_pitch : 0;
        setViewportMargins(0, 0, 0, rest);
    }

    int m_pitch = 0;
};

} // namespace

CalibrationDlg::CalibrationDlg(const QMap<eHVUnitParamType, quint64> &values, QWidget *parent)
    : VanuDialog(parent, false, true)
    , m_rows(CalibrationCodec::calibrationRows())
{
    setTitle(QCoreApplication::translate("Menu", "Calibration"));

    m_container = new QWidget();
    // The rows in the smaller font class, set before the editors measure
    // their texts: at the default class the longest labels and values do
    // not fit beside each other in 512 pixels.
    FontSizes::setFont(1, m_container);
    // One line per row, all of one height, stacked without gaps: a view that
    // starts at a line and is a whole number of lines high shows no row cut.
    auto *lines = new QVBoxLayout(m_container);
    lines->setContentsMargins(0, 0, 4, 0);
    lines->setSpacing(0);
    const VanuImage rowIcon(
            VanuImage(QStringLiteral("hardwareoptions.png"), VanuImage::PlatformBundle, false), 0);
    const QPixmap iconPixmap = rowIcon.toPixmap();

    auto *scrollArea = new RowScrollArea(this);
    m_scrollArea = scrollArea;
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);
    m_container->setFocusPolicy(Qt::NoFocus);
    for (QWidget *w : {static_cast<QWidget *>(m_scrollArea), m_container}) {
        QPalette pal = w->palette();
        pal.setBrush(QPalette::All, QPalette::Base, QBrush(Qt::transparent));
        w->setPalette(pal);
    }
    // The list view's bar: 22 pixels on a transparent background, the handle
    // in the panel's blue, the platform's arrow pictures.
    m_scrollArea->verticalScrollBar()->setStyleSheet(VanuListView::scrollBarStyleSheet());

    int rowHeight = 0;
    for (const stCalibrationRow &row : qAsConst(m_rows)) {
        auto *line = new QWidget(m_container);
        auto *parts = new QHBoxLayout(line);
        parts->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(line);
        icon->setPixmap(iconPixmap);
        parts->addWidget(icon, 0, Qt::AlignVCenter);
        auto *label = new QLabel(row.label, line);
        parts->addWidget(label, 0, Qt::AlignVCenter);
        parts->addStretch(1);

        QWidget *editor = nullptr;
        if (CalibrationCodec::isTextParam(row.type)) {
            auto *text = new VanuLineEdit(line, kTextLength, QStringLiteral("-.1234567890"));
            text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            connect(text, &VanuLineEdit::finishedEdit, this, &CalibrationDlg::finishedEdit);
            connect(text, &VanuLineEdit::gotFocus, this, &CalibrationDlg::onFocusGot);
            connect(text, &VanuLineEdit::lostFocus, this, &CalibrationDlg::onFocusLost);
            editor = text;
        } else {
            auto *wheel = new VanuWheelEdit(line, 0, row.min, row.max, row.step, row.divisor);
            wheel->setAcceleration(true);
            // The knob steps through the values the unit keeps: a value it
            // would store as another is never offered.
            wheel->setSnap([type = row.type, divisor = row.divisor](int value, bool up) {
                return CalibrationCodec::heldWheelValue(type, value, divisor, up);
            });
            connect(wheel, &VanuWheelEdit::finishedEdit, this, &CalibrationDlg::finishedEdit);
            connect(wheel, &VanuWheelEdit::gotFocus, this, &CalibrationDlg::onFocusGot);
            connect(wheel, &VanuWheelEdit::lostFocus, this, &CalibrationDlg::onFocusLost);
            editor = wheel;
        }
        editor->setProperty(kTypeProperty, int(row.type));
        m_editors.insert(row.type, editor);
        parts->addWidget(editor, 0, Qt::AlignRight | Qt::AlignVCenter);

        // Behind the row, from the line's left edge to the editor's right
        // edge (updateHighlightWidths); outside the line's layout, so that
        // showing it moves nothing.
        auto *highlight = new VanuLabel(line);
        highlight->setBackgroundColor(QColor(QStringLiteral("#c8d2f0")));
        highlight->hide();
        highlight->lower();
        m_highlights.append(highlight);
        rowHeight = std::max({rowHeight, icon->sizeHint().height(), label->sizeHint().height(),
                              editor->sizeHint().height()});
        lines->addWidget(line);
        m_lines.append(line);

        editor->installEventFilter(this);
        // A type the caller did not give has not been read either.
        m_unitValues.insert(row.type, CalibrationCodec::NoValue);
        HVUnitParamChanged(row.type, values.value(row.type, CalibrationCodec::NoValue));
    }
    rowHeight += 2 * kRowGap;
    for (QWidget *line : qAsConst(m_lines))
        line->setFixedHeight(rowHeight);
    scrollArea->setRows(rowHeight);

    auto *closeLine = new QWidget(m_container);
    auto *closeParts = new QHBoxLayout(closeLine);
    closeParts->setContentsMargins(0, kRowGap, 0, kRowGap);
    m_closeButton = new VanuButton(VanuButton::BT_Close, closeLine);
    m_closeButton->installEventFilter(this);
    closeParts->addWidget(m_closeButton, 0, Qt::AlignHCenter);
    closeLine->setFixedHeight(m_closeButton->sizeHint().height() + 2 * kRowGap);
    lines->addWidget(closeLine);
    m_lines.append(closeLine);
    // Height beyond the lines' (a view that ends below the close button)
    // goes below them.
    lines->addStretch(1);
    connect(m_closeButton, &VanuButton::clicked, this, &QDialog::accept);
    connect(m_closeButton, &VanuButton::focusNext, this, &CalibrationDlg::onCloseButtonFocusNext);
    connect(m_closeButton, &VanuButton::focusPrevious, this,
            &CalibrationDlg::onCloseButtonFocusPrev);

    m_scrollArea->setWidget(m_container);
    m_container->installEventFilter(this);
    mainLayout()->addWidget(m_scrollArea);
    resize(width(), kDialogHeight);
    scrollToTop();
}

CalibrationDlg::~CalibrationDlg()
{
    // The editors lose the focus while the base classes delete them: their
    // signals must not reach this half-destroyed dialog.
    for (QWidget *editor : qAsConst(m_editors)) {
        disconnect(editor, nullptr, this, nullptr);
        editor->removeEventFilter(this);
    }
    disconnect(m_closeButton, nullptr, this, nullptr);
}

void CalibrationDlg::HVUnitParamChanged(eHVUnitParamType type, quint64 value)
{
    if (!m_editors.contains(type))
        return;
    m_unitValues.insert(type, value);
    m_sent.remove(type);
    // An edit under way keeps what the technician set; the unit's value is
    // shown when the edit goes back to it.
    if (isEditing(m_editors.value(type)))
        return;
    showUnitValue(type);
}

void CalibrationDlg::showUnitValue(eHVUnitParamType type)
{
    QWidget *editor = m_editors.value(type);
    const quint64 value = m_unitValues.value(type, CalibrationCodec::NoValue);
    bool reported = value != CalibrationCodec::NoValue;
    if (auto *text = qobject_cast<VanuLineEdit *>(editor)) {
        // A dash in the last cell, where the numbers end, as the wheel rows
        // show theirs.
        text->setText(reported ? CalibrationCodec::decodeText(value)
                               : QString(kTextLength - 1, QLatin1Char(' ')) + QLatin1Char('-'));
    } else if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor)) {
        const std::optional<int> shown =
                reported ? CalibrationCodec::decodeWheelValue(type, value, wheel->divisor())
                         : std::nullopt;
        reported = shown.has_value();
        if (shown)
            wheel->setValue(*shown);
        else
            wheel->clearValue();
    } else {
        return;
    }
    // A row without a value offers nothing to edit: the knob passes it by.
    editor->setFocusPolicy(reported ? Qt::StrongFocus : Qt::NoFocus);
    if (!reported && editor->hasFocus() && !isEditing(editor))
        focusNextPrevChild(true);
}

bool CalibrationDlg::isEditing(const QWidget *editor)
{
    if (auto *wheel = qobject_cast<const VanuWheelEdit *>(editor))
        return wheel->isEditing();
    if (auto *text = qobject_cast<const VanuLineEdit *>(editor))
        return text->isEditing();
    return false;
}

std::optional<quint64> CalibrationDlg::editedValue(QWidget *editor, eHVUnitParamType type) const
{
    if (auto *text = qobject_cast<VanuLineEdit *>(editor))
        return CalibrationCodec::encodeText(text->text());
    if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor); wheel && !wheel->showsDash())
        return CalibrationCodec::encodeWheelValue(type, wheel->value(), wheel->divisor());
    return std::nullopt;
}

bool CalibrationDlg::isChange(QWidget *editor, eHVUnitParamType type, quint64 value) const
{
    const quint64 unit = m_unitValues.value(type, CalibrationCodec::NoValue);
    if (unit == CalibrationCodec::NoValue || value == unit)
        return false;
    if (m_sent.contains(type) && m_sent.value(type) == value)
        return false;
    // Compared as shown: the editor holds the unit's value only to its last
    // digit (a gain of 10123 shows 1.012), and an edit that did not move it
    // must not write the rounded value back.
    if (auto *text = qobject_cast<VanuLineEdit *>(editor))
        return text->text() != CalibrationCodec::decodeText(unit).trimmed();
    if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor)) {
        const std::optional<int> shown =
                CalibrationCodec::decodeWheelValue(type, unit, wheel->divisor());
        return !shown || wheel->value() != *shown;
    }
    return false;
}

const stCalibrationRow *CalibrationDlg::rowOf(eHVUnitParamType type) const
{
    for (const stCalibrationRow &row : m_rows) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

void CalibrationDlg::finishedEdit()
{
    auto *wheel = qobject_cast<VanuWheelEdit *>(sender());
    // A text row ends an edit with every cell: it asks when the knob leaves
    // the row (onFocusLost).
    if (!wheel)
        return;
    bool ok = false;
    const int typeNumber = wheel->property(kTypeProperty).toInt(&ok);
    if (!ok || !m_editors.contains(eHVUnitParamType(typeNumber)))
        return;
    const auto type = eHVUnitParamType(typeNumber);
    const std::optional<quint64> value = editedValue(wheel, type);
    // Only the push that ends the edit confirms it: an edit that ended
    // because the dialog lost the keyboard is dropped.
    if (!value || !wheel->hasFocus() || !isChange(wheel, type, *value)) {
        if (!value || !m_sent.contains(type) || m_sent.value(type) != *value)
            showUnitValue(type);
        return;
    }
    // Asked after the key that ended the edit has been handled.
    const quint64 edited = *value;
    QTimer::singleShot(0, this, [this, type, edited] { confirmWrite(type, edited); });
}

void CalibrationDlg::confirmWrite(eHVUnitParamType type, quint64 value)
{
    const stCalibrationRow *row = rowOf(type);
    QWidget *editor = m_editors.value(type);
    if (!row || !editor || m_question)
        return;
    // The value as the unit will hold it, not as the editor shows it.
    QString shown;
    if (qobject_cast<VanuLineEdit *>(editor)) {
        shown = CalibrationCodec::decodeText(value).trimmed();
    } else if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor)) {
        const std::optional<int> held =
                CalibrationCodec::decodeWheelValue(type, value, wheel->divisor());
        if (!held)
            return;
        shown = wheel->valueText(*held);
    }
    const TransObject text(QStringLiteral("Calibration"), QStringLiteral("ReallyWriteParameter"),
                           QStringList {row->label, shown});
    auto *question = new InfoMsgDialog(this, MC_Question, {text}, true, true);
    m_question = question;
    // Opens on No: a push meant for the row does not write.
    question->cancelButton()->setFocus(Qt::OtherFocusReason);
    const QPointer<CalibrationDlg> self(this);
    const int answer = question->exec();
    if (!self)
        return;
    delete question;
    if (answer == QDialog::Accepted) {
        m_sent.insert(type, value);
        emit setHVUnitParamValue(type, value);
    } else {
        showUnitValue(type);
    }
}

int CalibrationDlg::rowOfSender() const
{
    auto *editor = qobject_cast<QWidget *>(sender());
    if (!editor)
        return -1;
    const eHVUnitParamType type = m_editors.key(editor, HVP_Count);
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).type == type)
            return i;
    }
    return -1;
}

void CalibrationDlg::onFocusGot()
{
    if (VanuLabel *h = m_highlights.value(rowOfSender()))
        h->show();
}

void CalibrationDlg::onFocusLost()
{
    const int row = rowOfSender();
    if (VanuLabel *h = m_highlights.value(row))
        h->hide();
    auto *text = qobject_cast<VanuLineEdit *>(sender());
    if (!text || row < 0)
        return;
    // The knob left a text row for another control of the dialog: a changed
    // number is written once confirmed; anything else that is not the unit's
    // value goes back to it. Leaving for another window (the question, a
    // notice) decides nothing yet.
    const QWidget *now = QApplication::focusWidget();
    if (!now || now->window() != this)
        return;
    const eHVUnitParamType type = m_rows.at(row).type;
    const std::optional<quint64> value = editedValue(text, type);
    if (value && isChange(text, type, *value)) {
        const quint64 edited = *value;
        QTimer::singleShot(0, this, [this, type, edited] { confirmWrite(type, edited); });
    } else if (!value || !m_sent.contains(type) || m_sent.value(type) != *value) {
        showUnitValue(type);
    }
}

// The knob goes round as in every list: forward from the close button to the
// first row, back from it to the last.
void CalibrationDlg::onCloseButtonFocusNext()
{
    QTimer::singleShot(0, this, &CalibrationDlg::scrollToTop);
}

void CalibrationDlg::onCloseButtonFocusPrev()
{
    QTimer::singleShot(0, this, &CalibrationDlg::scrollToBottom);
}

void CalibrationDlg::scrollToTop()
{
    showRowOf(reachableRow(true));
}

void CalibrationDlg::scrollToBottom()
{
    showRowOf(reachableRow(false));
}

QWidget *CalibrationDlg::reachableRow(bool first) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        QWidget *editor = m_editors.value(m_rows.at(first ? i : m_rows.size() - 1 - i).type);
        if (editor && editor->focusPolicy() != Qt::NoFocus)
            return editor;
    }
    // Not one value read: the knob has only the close button.
    return m_closeButton;
}

void CalibrationDlg::showRowOf(QWidget *editor)
{
    if (!editor)
        return;
    editor->setFocus(Qt::OtherFocusReason);
    showWhole(editor);
}

void CalibrationDlg::showWhole(QWidget *control)
{
    const int line = control ? m_lines.indexOf(control->parentWidget()) : -1;
    const int last = m_lines.size() - 1;
    // Before the first layout the lines have no places yet: the dialog opens
    // at the top.
    if (line < 0 || m_lines.at(last)->y() == 0)
        return;
    const auto top = [this](int i) { return m_lines.at(i)->y(); };
    const auto bottom = [this](int i) { return m_lines.at(i)->geometry().bottom(); };
    const int view = m_scrollArea->viewport()->height();
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    int first = 0;
    while (first < last && top(first + 1) <= bar->value())
        ++first;
    // The line with the keyboard and, where there are, its neighbours: the
    // knob's next and previous stop are in view too. The rows the knob
    // passes by (no value reported) above its first stop and below its last
    // come into view with that stop, or they would never be seen.
    int before = std::max(0, line - 1);
    int after = std::min(last, line + 1);
    if (control == reachableRow(true))
        before = 0;
    if (control == reachableRow(false))
        after = last;
    if (before < first)
        first = before;
    while (first < line && bottom(after) >= top(first) + view)
        ++first;
    const int value = top(first);
    // At the end of the list the view may reach below the close button.
    if (value + view > m_container->height()) {
        m_container->setMinimumHeight(value + view);
        // At once, so that the scroll bar's range takes the new height.
        m_container->resize(m_container->width(), value + view);
    }
    bar->setValue(value);
}

void CalibrationDlg::resizeEvent(QResizeEvent *event)
{
    VanuDialog::resizeEvent(event);
    updateHighlightWidths();
}

bool CalibrationDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Whichever way a row or the close button got the keyboard (the knob,
    // the close button's wrap, a notice closing), it is in view whole.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
        showWhole(static_cast<QWidget *>(watched));
    // A row whose value the unit has not reported cannot be edited: an edit
    // would start from an invented value. The knob passes it by; should the
    // value go while the row has the keyboard, the knob still moves on.
    if (auto *editor = qobject_cast<QWidget *>(watched);
        editor && m_editors.key(editor, HVP_Count) != HVP_Count) {
        const eHVUnitParamType type = m_editors.key(editor);
        if (m_unitValues.value(type, CalibrationCodec::NoValue) == CalibrationCodec::NoValue) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                return true;
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent *>(event)->key();
                const bool moves = key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                                   key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Tab ||
                                   key == Qt::Key_Backtab;
                // Unless an edit runs already (the value was lost meanwhile):
                // then the push that ends it goes through.
                if (!moves && !isEditing(editor))
                    return true;
                break;
            }
            default:
                break;
            }
        }
    }
    // An editor is placed when its line is laid out, which may come after
    // the dialog's own resize: the highlights follow it.
    auto *widget = qobject_cast<QWidget *>(watched);
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && widget &&
        (widget == m_container || m_editors.key(widget, HVP_Count) != HVP_Count))
        updateHighlightWidths();
    return VanuDialog::eventFilter(watched, event);
}

void CalibrationDlg::updateHighlightWidths()
{
    for (int i = 0; i < m_rows.size() && i < m_highlights.size(); ++i) {
        const QWidget *editor = m_editors.value(m_rows.at(i).type);
        if (!editor)
            continue;
        const QRect band(0, 0, editor->x() + editor->width(), editor->parentWidget()->height());
        if (m_highlights.at(i)->geometry() != band)
            m_highlights.at(i)->setGeometry(band);
    }
}
