#include "TransferTestDataDlg.h"

#include "ApplicationStates.h"
#include "DevicePath.h"
#include "FontSizes.h"
#include "HourGlass.h"
#include "KnobKeys.h"
#include "TestChart.h"
#include "VanuButton.h"
#include "VanuImage.h"
#include "VanuLineEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTransferring = int(eAppState::TransferringTestData);
constexpr int kTransferred = int(eAppState::TestDataTransferred);

QString testDataText(const char *key)
{
    return QCoreApplication::translate("TestData", key);
}

// The stick of the USB picture, upright and small enough for the side column.
// A picture smaller than the stick's region is taken whole.
QPixmap usbStickPicture()
{
    const VanuImage picture(QStringLiteral("USBMounting.png"), VanuImage::PlatformBundle, true);
    QRect stick = QRect(0, 50, 255, 155) & picture.rect();
    if (stick.isEmpty())
        stick = picture.rect();
    const QImage image = picture.copy(stick).transformed(QTransform().rotate(-90));
    return QPixmap::fromImage(image.scaled(61, 100, Qt::KeepAspectRatio, Qt::FastTransformation));
}

} // namespace

const QString &TransferTestDataDlg::nameCharset()
{
    static const QString charset =
            QStringLiteral(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-");
    return charset;
}

QString TransferTestDataDlg::cellCharacters(const QString &name, int index)
{
    if (index < 0)
        return QString();
    // The name without the blanks that pad it to the editor's length.
    int end = name.size();
    while (end > 0 && name.at(end - 1) == QLatin1Char(' '))
        --end;
    const QLatin1String extension(".vlf");
    if (name.leftRef(end).endsWith(extension) && index >= end - extension.size() && index < end)
        return QString();
    int serial = 0;
    const int prefix = TestChart::generatedNamePrefix(name.left(end), &serial);
    if (index >= prefix)
        return nameCharset();
    // The history lists a file by these digits and dashes: a blank or a
    // letter there would drop it from the list.
    if (index == serial || index == serial + 9)
        return QString();
    return QStringLiteral("0123456789");
}

TransferTestDataDlg::TransferTestDataDlg(QWidget *parent)
    : VanuDialog(parent, true, true)
{
    setObjectName(QStringLiteral("TransferTestDataDlg"));
    m_message = new QLabel(testDataText("InsertUSBToSaveResults"), this);
    m_message->setWordWrap(true);
    m_directory = new QLabel(this);
    m_directory->setWordWrap(true);
    m_fileName = new QLabel(this);
    // A generated name has 39 characters: it must fit the line whole.
    FontSizes::setFont(1, m_directory);
    FontSizes::setFont(0, m_fileName);
    m_usbPicture = new QLabel(this);
    m_usbPicture->setFixedWidth(61);
    m_usbPicture->setPixmap(usbStickPicture());
    m_hourGlass = new HourGlass(this);
    m_hourGlass->setFixedWidth(61);
    m_ok = new VanuButton(VanuButton::BT_Ok, this);
    m_cancel = new VanuButton(VanuButton::BT_Cancel, this);
    m_rename = new VanuButton(testDataText("ChangeFilename"), this);
    m_editor = new VanuLineEdit(this, NameLength, nameCharset());
    m_editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FontSizes::setFont(0, m_editor);
    m_editor->installEventFilter(this);

    m_grid = new QGridLayout;
    m_grid->addWidget(m_message, 0, 1, 1, 2);
    m_grid->addWidget(m_directory, 1, 1, 1, 2);
    m_grid->addWidget(m_fileName, 2, 1, 1, 2, Qt::AlignCenter);
    m_grid->addWidget(m_editor, 2, 1, 1, 2, Qt::AlignCenter);
    m_grid->addWidget(m_ok, 4, 1, 1, 1, Qt::AlignRight);
    m_grid->addWidget(m_cancel, 4, 1, 1, 1, Qt::AlignRight);
    m_grid->addWidget(m_rename, 4, 2, 1, 1, Qt::AlignRight);
    m_grid->addWidget(m_usbPicture, 0, 0, 3, 1, Qt::AlignCenter);
    m_grid->addWidget(m_hourGlass, 3, 0, 2, 1, Qt::AlignCenter);
    m_grid->setRowMinimumHeight(2, int(m_editor->sizeHint().height() * 1.2));
    mainLayout()->addLayout(m_grid);

    setModal(true);
    setTitle(testDataText("TransferOfTestData"));
    setFixedWidth(FixedWidth);

    m_ok->hide();
    m_rename->hide();
    m_editor->hide();
    m_hourGlass->hide();

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_rename, &QPushButton::clicked, this, &TransferTestDataDlg::openEditor);
    connect(m_editor, &VanuLineEdit::finishedEdit, this, &TransferTestDataDlg::leaveFilenameInput);
    connect(m_editor, &VanuLineEdit::finishedEdit, this, &TransferTestDataDlg::closeEditor);
}

TransferTestDataDlg::~TransferTestDataDlg() = default;

void TransferTestDataDlg::openEditor()
{
    m_editor->show();
    m_fileName->hide();
    m_rename->hide();
    // The knob works on the focused widget: the name.
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TransferTestDataDlg::closeEditor()
{
    m_rename->show();
    m_editor->hide();
    m_fileName->show();
    m_rename->setFocus(Qt::OtherFocusReason);
}

void TransferTestDataDlg::showTransferState(int, int newState,
                                            const QPair<QString, QString> &location)
{
    if (newState == kTransferring) {
        m_hourGlass->resetRotation();
        m_hourGlass->setRotationEnabled(true);
        m_hourGlass->show();
        m_hourGlass->setRunning(true);
    } else {
        m_hourGlass->setRunning(false);
        m_hourGlass->setRotationEnabled(false);
        m_hourGlass->hide();
    }
    if (newState == kTransferring) {
        // The translation carries its own three dots.
        m_message->setText(testDataText("TransferringTestData"));
        m_cancel->hide();
    } else if (newState == kTransferred) {
        m_cancel->hide();
        m_ok->show();
        m_ok->setFocus(Qt::OtherFocusReason);
        const QString &fileName = location.first;
        const QString &directory = location.second;
        // Without a location nothing reached the stick: a failure, and no
        // file to rename.
        const bool saved = !fileName.isEmpty() && !directory.isEmpty();
        m_message->setText(testDataText(saved ? "ResultsSavedToUSB" : "UnableTransferTestData"));
        m_rename->setVisible(saved);
        // The operator reads the board's path ("/USB/..."), whatever folder
        // stands in for the board's root.
        m_directory->setText(saved ? DevicePath::boardPath(directory) : QString());
        m_fileName->setText(saved ? fileName : QString());
        setEditorText(saved ? fileName : QString());
    }
    adjustSize();
}

void TransferTestDataDlg::measurementNameChanged(const QString &name)
{
    if (name.isEmpty()) {
        setEditorText(m_fileName->text());
        return;
    }
    m_fileName->setText(name);
    setEditorText(name);
}

void TransferTestDataDlg::setEditorText(const QString &text)
{
    m_editor->setText(text);
    // A longer name widens the editor: every character stays in sight.
    m_editor->updateGeometry();
}

void TransferTestDataDlg::leaveFilenameInput()
{
    const QString name = m_editor->text();
    if (name != m_fileName->text())
        emit changeMeasurementName(name);
}

bool TransferTestDataDlg::guardCell(const QKeyEvent *key)
{
    const QString cells = m_editor->cells();
    const int cursor = m_editor->cursorCell() - 1;
    const int code = key->key();
    if (code == Qt::Key_PageUp || code == Qt::Key_PageDown) {
        if (!m_editor->isEditing() || cursor < 0 || cursor >= cells.size())
            return false;
        // A generated name holds characters the knob cannot dial (the "."
        // of the extension) and cells that take digits only: such a cell
        // keeps its character or rolls through its own.
        const QString allowed = cellCharacters(cells, cursor);
        if (allowed == nameCharset() && allowed.contains(cells.at(cursor)))
            return false; // the editor rolls it
        const int at = allowed.indexOf(cells.at(cursor));
        if (at < 0 || allowed.size() < 2)
            return true;
        const int size = allowed.size();
        QString rolled = cells;
        rolled[cursor] = allowed.at((at + (code == Qt::Key_PageUp ? 1 : -1) + size) % size);
        m_editor->setText(rolled);
        return true;
    }
    // A keyboard's characters, Backspace and Delete write a cell as well.
    QChar written;
    int target = cursor;
    if (code == Qt::Key_Backspace) {
        written = QLatin1Char(' ');
        target = std::max(0, cursor - 1);
    } else if (code == Qt::Key_Delete) {
        written = QLatin1Char(' ');
    } else if (!key->text().isEmpty() && !KnobKeys::isPushKey(key)) {
        written = key->text().at(0);
        if (!nameCharset().contains(written))
            return false; // the editor passes it on
    } else {
        return false;
    }
    return target >= 0 && target < cells.size() && cells.at(target) != written &&
           !cellCharacters(cells, target).contains(written);
}

bool TransferTestDataDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress &&
        guardCell(static_cast<QKeyEvent *>(event)))
        return true;
    return VanuDialog::eventFilter(watched, event);
}
