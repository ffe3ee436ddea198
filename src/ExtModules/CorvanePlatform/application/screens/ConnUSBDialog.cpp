/*
 * Shows an icon, a wrapped prompt and a Cancel button, and polls the data model by timer until it
 * reports USB_Mounted, which accepts the dialog. Success comes only from that poll;
 * USBStateChanged() just swaps the prompt. The constructor and the swap both measure the text with
 * textRoom() and fix the size of its grid cell with reserveTextRoom(), so the label and the grid
 * must exist before either is called.
 */
#include "ConnUSBDialog.h"

#include "FontSizes.h"
#include "VanuButton.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 10; // pixels beside the text and the icon
} // namespace

ConnUSBDialog::ConnUSBDialog(QWidget *parent, const QString &prompt, int checkIntervalMs)
    : VanuDialog(parent, false, true)
{
    auto *icon = new QLabel(this);
    icon->setPixmap(VanuImage(QStringLiteral("Msg_Waiting.png"), VanuImage::PlatformBundle, true)
                            .toPixmap());
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_pTextLabel = new QLabel(prompt, this);
    m_pTextLabel->setWordWrap(true);
    m_pTextLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *cancel = new VanuButton(VanuButton::BT_Cancel, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    FontSizes::setFont(3, this);
    m_pGridLayout = new QGridLayout;
    m_pGridLayout->addWidget(icon, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_pGridLayout->addWidget(m_pTextLabel, 0, 1, Qt::AlignCenter);
    m_pGridLayout->addWidget(cancel, 1, 1, Qt::AlignCenter);
    mainLayout()->addLayout(m_pGridLayout);
    // A long prompt wraps within the panel instead of widening the dialog
    // beyond it: the text's room is the panel less the icon and a margin on
    // each side.
    m_maxTextWidth = panelArea().width() - icon->sizeHint().width() - 4 * kMargin;
    // Needs the width bound set just above. The default QSize is -1 x -1, so expandedTo() leaves
    // the measured room as it is.
    reserveTextRoom(QSize());
    cancel->setFocus();

    m_timerId = startTimer(checkIntervalMs);
    DataModelBase *model = getDataModel();
    // A stick that was already present causes no further change to forward, so the transition is
    // replayed here to get the found text.
    if (model && model->getUSBState() == USB_NotMounted)
        USBStateChanged(USB_None, USB_NotMounted);
}

ConnUSBDialog::~ConnUSBDialog() = default;

QString ConnUSBDialog::promptText() const
{
    return m_pTextLabel->text();
}

void ConnUSBDialog::USBStateChanged(eUSBState oldState, eUSBState newState)
{
    if (oldState != USB_None || newState != USB_NotMounted)
        return;
    // Measured before the text changes, so that a shorter found text cannot reduce the cell.
    const QSize before = textRoom();
    m_pTextLabel->setText(QCoreApplication::translate("Dialog", "FoundUsb") +
                          QStringLiteral("..."));
    reserveTextRoom(before);
}

QSize ConnUSBDialog::textRoom() const
{
    int width = m_pTextLabel->sizeHint().width();
    // With a panel of 600 and an icon of 100 pixels the bound is 600 - 100 - 40 = 460: a prompt
    // 700 wide is measured at 460 and gets the height of its wrapped lines.
    if (m_maxTextWidth > 0)
        width = qMin(width, m_maxTextWidth);
    const int height = m_pTextLabel->wordWrap() ? m_pTextLabel->heightForWidth(width)
                                                : m_pTextLabel->sizeHint().height();
    return QSize(width, qMax(height, m_pTextLabel->sizeHint().height()));
}

void ConnUSBDialog::reserveTextRoom(const QSize &atLeast)
{
    const QSize room = textRoom().expandedTo(atLeast);
    m_pGridLayout->setRowMinimumHeight(0, room.height());
    m_pGridLayout->setColumnMinimumWidth(1, room.width());
}

void ConnUSBDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        VanuDialog::timerEvent(event);
        return;
    }
    DataModelBase *model = getDataModel();
    // Without a model the dialog keeps waiting, and Cancel still ends it.
    if (model && model->getUSBState() == USB_Mounted)
        accept();
}
