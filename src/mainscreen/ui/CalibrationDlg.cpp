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
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char kTypeProperty[] = "calibtype";
constexpr int kTextLength = 11;
constexpr int kVisibleMargin = 50;
// The rows scroll inside this height: the dialog stays on the 480-pixel
// screen with the main window's top bar visible.
constexpr int kDialogHeight = 440;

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
    auto *grid = new QGridLayout(m_container);
    // The highlights start at the container's left edge: their width, the
    // editors' right edge, is then exactly the width of the row, and setting
    // it never widens the layout again.
    grid->setContentsMargins(0, 4, 4, 4);
    const VanuImage rowIcon(
            VanuImage(QStringLiteral("hardwareoptions.png"), VanuImage::PlatformBundle, false), 0);
    const QPixmap iconPixmap = rowIcon.toPixmap();

    m_scrollArea = new QScrollArea(this);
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

    for (int i = 0; i < m_rows.size(); ++i) {
        const stCalibrationRow &row = m_rows.at(i);
        auto *icon = new QLabel(m_container);
        icon->setPixmap(iconPixmap);
        grid->addWidget(icon, i, 0, Qt::AlignLeft);
        auto *label = new QLabel(row.label, m_container);
        grid->addWidget(label, i, 1, Qt::AlignLeft);

        QWidget *editor = nullptr;
        if (CalibrationCodec::isTextParam(row.type)) {
            auto *text = new VanuLineEdit(m_container, kTextLength, QStringLiteral("-.1234567890"));
            text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            connect(text, &VanuLineEdit::finishedEdit, this, &CalibrationDlg::finishedEdit);
            connect(text, &VanuLineEdit::gotFocus, this, &CalibrationDlg::onFocusGot);
            connect(text, &VanuLineEdit::lostFocus, this, &CalibrationDlg::onFocusLost);
            editor = text;
        } else {
            auto *wheel =
                    new VanuWheelEdit(m_container, 0, row.min, row.max, row.step, row.divisor);
            wheel->setAcceleration(true);
            connect(wheel, &VanuWheelEdit::finishedEdit, this, &CalibrationDlg::finishedEdit);
            connect(wheel, &VanuWheelEdit::gotFocus, this, &CalibrationDlg::onFocusGot);
            connect(wheel, &VanuWheelEdit::lostFocus, this, &CalibrationDlg::onFocusLost);
            editor = wheel;
        }
        editor->setProperty(kTypeProperty, int(row.type));
        m_editors.insert(row.type, editor);
        grid->addWidget(editor, i, 2, Qt::AlignRight);

        auto *highlight = new VanuLabel(m_container);
        highlight->setBackgroundColor(QColor(QStringLiteral("#c8d2f0")));
        grid->addWidget(highlight, i, 0, 1, 3, Qt::AlignLeft);
        highlight->hide();
        highlight->lower();
        m_highlights.append(highlight);

        editor->installEventFilter(this);
        // A type the caller did not give has not been read either.
        m_unitValues.insert(row.type, CalibrationCodec::NoValue);
        HVUnitParamChanged(row.type, values.value(row.type, CalibrationCodec::NoValue));
    }

    m_closeButton = new VanuButton(VanuButton::BT_Close, m_container);
    grid->addWidget(m_closeButton, m_rows.size(), 0, 1, 3, Qt::AlignHCenter);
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
    auto *wheel = qobject_cast<VanuWheelEdit *>(m_editors.value(type));
    if (wheel && wheel->isEditing())
        return;
    showUnitValue(type);
}

void CalibrationDlg::showUnitValue(eHVUnitParamType type)
{
    QWidget *editor = m_editors.value(type);
    const quint64 value = m_unitValues.value(type, CalibrationCodec::NoValue);
    if (auto *text = qobject_cast<VanuLineEdit *>(editor)) {
        text->setText(value == CalibrationCodec::NoValue ? QString()
                                                         : CalibrationCodec::decodeText(value));
        return;
    }
    auto *wheel = qobject_cast<VanuWheelEdit *>(editor);
    if (!wheel)
        return;
    const std::optional<int> shown =
            value == CalibrationCodec::NoValue
                    ? std::nullopt
                    : CalibrationCodec::decodeWheelValue(type, value, wheel->divisor());
    if (shown)
        wheel->setValue(*shown);
    else
        wheel->clearValue();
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
    QString shown;
    if (auto *text = qobject_cast<VanuLineEdit *>(editor))
        shown = text->text();
    else if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor))
        shown = wheel->valueText(wheel->value());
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
    if (!m_rows.isEmpty())
        showRowOf(m_editors.value(m_rows.first().type));
}

void CalibrationDlg::scrollToBottom()
{
    if (!m_rows.isEmpty())
        showRowOf(m_editors.value(m_rows.last().type));
}

void CalibrationDlg::showRowOf(QWidget *editor)
{
    if (!editor)
        return;
    editor->setFocus(Qt::OtherFocusReason);
    m_scrollArea->ensureWidgetVisible(editor, kVisibleMargin, kVisibleMargin);
}

void CalibrationDlg::resizeEvent(QResizeEvent *event)
{
    VanuDialog::resizeEvent(event);
    updateHighlightWidths();
}

bool CalibrationDlg::eventFilter(QObject *watched, QEvent *event)
{
    // A row whose value the unit has not reported cannot be edited: an edit
    // would start from an invented value. The knob still moves past it.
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
                auto *wheel = qobject_cast<VanuWheelEdit *>(editor);
                auto *text = qobject_cast<VanuLineEdit *>(editor);
                const bool editing = (wheel && wheel->isEditing()) || (text && text->isEditing());
                if (!moves && !editing)
                    return true;
                break;
            }
            default:
                break;
            }
        }
    }
    // The rows get their places when the container is laid out, which may
    // come after the dialog's own resize.
    if (watched == m_container && event->type() == QEvent::Resize)
        updateHighlightWidths();
    return VanuDialog::eventFilter(watched, event);
}

void CalibrationDlg::updateHighlightWidths()
{
    for (int i = 0; i < m_rows.size() && i < m_highlights.size(); ++i) {
        const QWidget *editor = m_editors.value(m_rows.at(i).type);
        const int width = editor ? editor->x() + editor->width() : 0;
        if (editor && m_highlights.at(i)->minimumWidth() != width)
            m_highlights.at(i)->setFixedWidth(width);
    }
}
