#include "TransferTestDataDlg.h"

#include "ApplicationStates.h"
#include "DevicePath.h"
#include "FontSizes.h"
#include "HourGlass.h"
#include "VanuButton.h"
#include "VanuImage.h"
#include "VanuLineEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTransform>
#include <QVBoxLayout>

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
        m_message->setText(testDataText("TransferringTestData") + QLatin1String("..."));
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

bool TransferTestDataDlg::eventFilter(QObject *watched, QEvent *event)
{
    // A generated name holds characters the knob cannot dial (the "." of the
    // extension): turning the knob on such a cell leaves it as it is.
    if (watched == m_editor && event->type() == QEvent::KeyPress && m_editor->isEditing()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            const QString cells = m_editor->cells();
            const int at = m_editor->cursorCell() - 1;
            if (at >= 0 && at < cells.size() && !nameCharset().contains(cells.at(at)))
                return true;
        }
    }
    return VanuDialog::eventFilter(watched, event);
}
