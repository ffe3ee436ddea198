#include "CalibrationDlg.h"

#include "FontSizes.h"
#include "VanuButton.h"
#include "VanuImage.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "VanuWheelEdit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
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

        HVUnitParamChanged(row.type, values.value(row.type, 0));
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
    for (QWidget *editor : qAsConst(m_editors))
        disconnect(editor, nullptr, this, nullptr);
    disconnect(m_closeButton, nullptr, this, nullptr);
}

void CalibrationDlg::HVUnitParamChanged(eHVUnitParamType type, quint64 value)
{
    QWidget *editor = m_editors.value(type);
    if (!editor)
        return;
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

void CalibrationDlg::finishedEdit()
{
    auto *editor = qobject_cast<QWidget *>(sender());
    if (!editor)
        return;
    bool ok = false;
    const int typeNumber = editor->property(kTypeProperty).toInt(&ok);
    if (!ok || !m_editors.contains(eHVUnitParamType(typeNumber)))
        return;
    const auto type = eHVUnitParamType(typeNumber);
    std::optional<quint64> value;
    if (auto *text = qobject_cast<VanuLineEdit *>(editor))
        value = CalibrationCodec::encodeText(text->text());
    else if (auto *wheel = qobject_cast<VanuWheelEdit *>(editor); wheel && !wheel->showsDash())
        value = CalibrationCodec::encodeWheelValue(type, wheel->value(), wheel->divisor());
    if (value)
        emit setHVUnitParamValue(type, *value);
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
    if (VanuLabel *h = m_highlights.value(rowOfSender()))
        h->hide();
}

void CalibrationDlg::onCloseButtonFocusNext()
{
    focusNextPrevChild(false);
    QTimer::singleShot(0, this, &CalibrationDlg::scrollToBottom);
}

void CalibrationDlg::onCloseButtonFocusPrev()
{
    focusNextPrevChild(true);
    QTimer::singleShot(0, this, &CalibrationDlg::scrollToTop);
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
