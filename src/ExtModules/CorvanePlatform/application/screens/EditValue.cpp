/*
 * Builds a modal dialog around one of four editors, picked in init(), and hands the answer out as
 * text through value(). The constructors differ only in the limits or list they pass to init(). Ok
 * runs changeValue(), which asks isConvertible() about the type and isValid() about the list or
 * range, then accepts or shows a message. A refusal hides the dialog, which ends its modal loop,
 * so changeValue() leaves m_refused behind for exec() to start another round. The type number
 * steers charset, conversion and range check alike, so these must be changed together.
 */
#include "EditValue.h"

#include "FontSizes.h"
#include "IToolkitGUI.h"
#include "Logging.h"
#include "MsgDialogObserver.h"
#include "TVanu_ListItem.h"
#include "VanuButton.h"
#include "VanuImage.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "VanuWheelEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kLineLength = 30;

// Text that is not a whole 32-bit number gives 0, so a limit or step of "0.5" becomes 0 in m_min,
// m_max or m_step. These numbers serve the wheel alone; inRange() reads the limit texts
// themselves.
int toInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// A double the store reads back: "nan" and "inf" convert, but no setting
// can hold them.
bool isNumber(const QString &text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && std::isfinite(number);
}

QIcon markIcon()
{
    return VanuImage(QStringLiteral("Msg_Message.png"), VanuImage::PlatformBundle, true).toIcon();
}

} // namespace

EditValue::EditValue(const QString &name, const QString &value, int type, QWidget *parent)
    : VanuDialog(parent, false, true)
{
    init(name, value, type, QString(), QString(), QString(), QStringList());
}

EditValue::EditValue(const QString &name, const QString &value, int type, const QStringList &list,
                     QWidget *parent)
    : VanuDialog(parent, false, true)
{
    init(name, value, type, QString(), QString(), QString(), list);
}

EditValue::EditValue(const QString &name, const QString &value, int type, const QString &min,
                     const QString &max, const QString &step, QWidget *parent)
    : VanuDialog(parent, false, true)
{
    init(name, value, type, min, max, step, QStringList());
}

EditValue::~EditValue() = default;

// An empty result also steers init(): without a list it leads to the confirmation instead of the
// character editor. The set limits single characters, not their order: "5-3" has only allowed
// characters for type 3 and is left to isConvertible() to refuse.
QString EditValue::charsetFor(int type)
{
    switch (type) {
    case 1: // the store keeps binary values as Base64
        return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
    case 2:
        return QStringLiteral(
                " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#+-_=");
    case 3:
        return QStringLiteral("0123456789-");
    case 4:
        return QStringLiteral("0123456789.-");
    default:
        return QString();
    }
}

void EditValue::init(const QString &name, const QString &value, int type, const QString &min,
                     const QString &max, const QString &step, const QStringList &list)
{
    m_name = name;
    m_value = value;
    m_type = type;
    m_minText = min;
    m_maxText = max;
    m_list = list;
    // Both limits are needed, one alone checks nothing. A missing step keeps the check but reads
    // as 0, which rules out the wheel.
    m_checkRange = !min.isEmpty() && !max.isEmpty();
    if (m_checkRange &&
        (!isNumber(min) || !isNumber(max) || (!step.isEmpty() && !isNumber(step)))) {
        // A range that cannot be read checks nothing rather than everything.
        m_checkRange = false;
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Range of \"%1\" not numeric (min \"%2\", max \"%3\", step "
                                 "\"%4\"): no range check")
                          .arg(name, min, max, step),
                  -1, "EditValue", "init");
    }
    if (m_checkRange) {
        m_min = toInt(min);
        m_max = toInt(max);
        m_step = toInt(step);
    }

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    mainLayout()->addLayout(grid);
    setTitle(QCoreApplication::translate("Dialog", "Edit") + QLatin1Char(' ') + name);
    // The buttons exist before the editor is chosen, because the list branch connects to Ok and
    // the confirmation gives Cancel the focus.
    m_pOk = new VanuButton(VanuButton::BT_Ok, this);
    m_pCancel = new VanuButton(VanuButton::BT_Cancel, this);

    // A list leaves the charset empty, so that the branches below reach the list view and not the
    // character editor.
    const QString charset = list.isEmpty() ? charsetFor(type) : QString();
    // Limits "0" and "10" with step "2" give a wheel. Limits "0.1" and "0.9" with step "0.1" read
    // as 0, 0 and 0, so a double gets the character editor instead, and its range is still checked
    // on Ok.
    if (m_checkRange && m_min < m_max && m_step != 0) {
        const int start = toInt(value);
        m_pWheelEdit = new VanuWheelEdit(this, start, m_min, m_max, m_step, 1);
        m_pWheelEdit->setValue(start);
        FontSizes::setFont(2, m_pWheelEdit);
        grid->addWidget(m_pWheelEdit, 0, 0, 1, 2);
        m_pWheelEdit->setFocus();
    } else if (!charset.isEmpty()) {
        m_pLineEdit = new VanuLineEdit(this, kLineLength, charset);
        m_pLineEdit->setText(value);
        setCharset(charset);
        FontSizes::setFont(2, m_pLineEdit);
        grid->addWidget(m_pLineEdit, 0, 0, 1, 2);
        m_pLineEdit->setFocus();
    } else if (list.isEmpty()) {
        setTitle(QCoreApplication::translate("Dialog", "Warning"));
        auto *icon = new QLabel(this);
        const QImage picture = categoryIcon(3);
        icon->setPixmap(QPixmap::fromImage(
                picture.scaledToWidth(picture.width() * 2, Qt::SmoothTransformation)));
        grid->addWidget(icon, 0, 0, Qt::AlignCenter);
        // The text names the state after Ok, so it is the opposite of the current value: "true"
        // now reads "disabled". It has to agree with the toggle in value().
        const QString state = value == QLatin1String("true")
                                      ? QCoreApplication::translate("ConfigfileManager", "disabled",
                                                                    "e.g. function xyz : disabled")
                                      : QCoreApplication::translate("ConfigfileManager", "enabled",
                                                                    "e.g. function xyz : enabled");
        auto *text = new QLabel(
                QCoreApplication::translate("EditValue", "%1 will be %2!").arg(name, state), this);
        text->setWordWrap(true);
        grid->addWidget(text, 0, 1);
        // The focus starts on Cancel, so confirming takes a move to Ok first.
        m_pCancel->setFocus();
    } else {
        m_pListView = new VanuListView(this, 1);
        for (const QString &entry : list)
            new TVanu_ListItem(entry, m_pListView, 0);
        // A value that is not in the list marks and selects the first entry, so Ok pressed at once
        // answers with that entry and not with the old value. The list is not empty in this
        // branch, so row 0 exists.
        int marked = list.indexOf(value);
        if (marked < 0)
            marked = 0;
        m_pListView->item(marked)->setIcon(markIcon());
        m_pListView->setCurrentRow(marked);
        FontSizes::setFont(2, m_pListView);
        grid->addWidget(m_pListView, 0, 0, 1, 2);
        m_pListView->setFocus();
        m_pListView->adjustSize();
        // Slots run in the order they were connected: the mark moves first, then Ok gets the
        // focus, so that a second push confirms the choice.
        connect(m_pListView, &QListWidget::itemActivated, this, &EditValue::changeSelectedItem);
        connect(m_pListView, &QListWidget::itemActivated, m_pOk, qOverload<>(&QWidget::setFocus));
    }
    grid->addWidget(m_pOk, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_pCancel, 1, 1, Qt::AlignRight);
    connect(m_pOk, &QPushButton::clicked, this, &EditValue::changeValue);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    activateWindow();
}

// Without a character editor (wheel, list or confirmation) the call has no effect.
void EditValue::setCharset(const QString &charset)
{
    if (m_pLineEdit)
        m_pLineEdit->setCharset(charset);
}

QString EditValue::value() const
{
    // Tested before the editors, because a bool has its answer without one: the opposite of the
    // stored text. A text other than "true" counts as false and answers "true".
    if (m_type == 5)
        return m_value == QLatin1String("true") ? QStringLiteral("false") : QStringLiteral("true");
    if (m_pWheelEdit)
        return QString::number(m_pWheelEdit->value()); // decimal, never an exponent
    if (m_pLineEdit)
        return m_pLineEdit->text().trimmed();
    if (m_pListView) {
        // The current row is the answer, not the marked one: moving through the list changes it
        // before an activation moves the mark.
        const QListWidgetItem *item = m_pListView->currentItem();
        return item ? item->text() : QString();
    }
    return m_value; // no editor of its own: Ok keeps the text
}

// "QUI=" passes as the two bytes "AB", while "QUI" without its padding already fails the length
// test.
bool EditValue::isBase64(const QString &text)
{
    // What the store writes and reads back byte for byte: the padded
    // alphabet without line breaks; the empty text is no bytes.
    if (text.size() % 4 != 0)
        return false;
    // Checked before toLatin1(), which cannot keep characters outside Latin-1: the decoder would
    // otherwise judge a different text from the one entered.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                   .decodingStatus == QByteArray::Base64DecodingStatus::Ok;
}

// Looks at the type alone; limits and list are left to isValid(). Types without a case here, such
// as strings and bool, convert with whatever text they have.
bool EditValue::isConvertible() const
{
    const QString answer = value();
    bool ok = true;
    switch (m_type) {
    case 1:
        ok = isBase64(answer);
        break;
    case 3:
        // 2147483647 converts, 2147483648 does not, and neither does an empty answer.
        answer.toInt(&ok, 10); // the store reads long values as signed 32-bit
        break;
    case 4:
        ok = isNumber(answer);
        break;
    default:
        break;
    }
    return ok;
}

// Both limits are inclusive and are read from their texts, since m_min and m_max have lost
// fractions. Types other than 1 and 4 must be whole numbers here, so a string with a range is
// refused unless it reads as one.
bool EditValue::inRange(const QString &answer) const
{
    bool ok = false;
    if (m_type == 4) {
        const double number = answer.toDouble(&ok);
        return ok && std::isfinite(number) && number >= m_minText.toDouble() &&
               number <= m_maxText.toDouble();
    }
    if (m_type == 1)
        return true; // a range says nothing about a binary value
    const qint64 number = answer.toLongLong(&ok, 10);
    if (!ok)
        return false;
    // Whole limits are compared as 64-bit integers, which stays exact where a double would round.
    // If one limit has a fraction, both are compared as doubles: with "0.5" and "10" the answer 1
    // passes and 0 does not.
    bool minInt = false;
    bool maxInt = false;
    const qint64 low = m_minText.toLongLong(&minInt, 10);
    const qint64 high = m_maxText.toLongLong(&maxInt, 10);
    if (minInt && maxInt)
        return number >= low && number <= high;
    const double value = static_cast<double>(number);
    return value >= m_minText.toDouble() && value <= m_maxText.toDouble();
}

// No constructor passes both a list and a range, so at most one of the two checks applies. With
// neither, every answer is valid.
bool EditValue::isValid() const
{
    const QString answer = value();
    if (m_type == 2 && !m_list.isEmpty())
        return m_list.contains(answer);
    if (m_checkRange)
        return inRange(answer);
    return true;
}

// Empty here: a derived class can override it to receive the checked answer just before the dialog
// closes with accept().
void EditValue::valueAccepted(const QString &) { }

int EditValue::exec()
{
    // The dialog may be deleted while its modal loop runs. The result is therefore a local, and no
    // member is touched after the loop until the pointer has been tested.
    QPointer<EditValue> self(this);
    int result = QDialog::Rejected;
    do {
        // Cleared before each round, so that Cancel or an accepted answer in a later round ends
        // the loop and does not repeat an old refusal.
        m_refused = false;
        m_inExec = true;
        result = QDialog::exec();
        if (!self)
            return QDialog::Rejected;
        m_inExec = false;
    } while (m_refused);
    return result;
}

void EditValue::changeValue()
{
    // Taken once up front, so that the text checked, handed to valueAccepted() and quoted in the
    // message comes from the state at the push.
    const QString answer = value();
    if (isConvertible() && isValid()) {
        valueAccepted(answer);
        accept();
        return;
    }
    // Both this dialog and its owner may be deleted while the message waits
    // for the operator (the owner closes on a frame request).
    QPointer<EditValue> self(this);
    QPointer<QWidget> owner(parentWidget());
    // A dialog without a parent has a null owner from the start. Only an owner that was there and
    // is now gone means that the dialog must not come back.
    const bool hadOwner = owner;
    // Inside exec() this tells the modal loop to end, but QDialog::exec() returns only after this
    // slot has, so m_refused is set in time below.
    hide();
    if (IToolkitGUI *gui = toolkitGUI("EditValue", "changeValue")) {
        QSharedPointer<MsgDialogObserver> observer =
                gui->showMessageDlg(MC_Info,
                                    {TransObject(QStringLiteral("ErrorMessages"),
                                                 QStringLiteral("IsNotAllowed"), {answer})},
                                    false, true);
        if (observer)
            observer->waitForClose();
    }
    if (!self || (hadOwner && !owner))
        return;
    // Only a dialog run through exec() has a loop to repeat it; one opened with show() has to be
    // shown again here.
    if (m_inExec)
        m_refused = true; // exec() shows the dialog again
    else
        show();
}

void EditValue::changeSelectedItem(QListWidgetItem *item)
{
    if (!m_pListView || !item)
        return;
    // The old mark goes before the new one is set. Activating the row that already has the mark
    // thus clears it and sets it again.
    for (int row = 0; row < m_pListView->count(); ++row) {
        QListWidgetItem *marked = m_pListView->item(row);
        if (!marked->icon().isNull()) {
            marked->setIcon(QIcon());
            break;
        }
    }
    item->setIcon(markIcon());
}
