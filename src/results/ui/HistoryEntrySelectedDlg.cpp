/*
 * Shows one stored test and passes on what the operator wants done with the held tests. The copy
 * buttons emit their signal and leave the dialog open. Delete closes it and runs a second dialog,
 * whose signals are relayed as this dialog's own. Editing the comment hides it only while the
 * editor runs, then shows it again. Each action on held tests looks them up anew first, since the
 * listing may have changed while the dialog was open.
 */
#include "HistoryEntrySelectedDlg.h"

#include "FontSizes.h"
#include "HistoryAddCommentDlg.h"
#include "HistoryEntryDeleteDgl.h"
#include "VanuButton.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char kWho[] = "HistoryEntrySelectedDlg";

QString historyText(const char *key)
{
    return QCoreApplication::translate("History", key);
}

QLabel *infoLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    FontSizes::setFont(1, label);
    return label;
}

} // namespace

HistoryEntrySelectedDlg::HistoryEntrySelectedDlg(const QModelIndexList &indexes, QWidget *parent)
    : VanuDialog(parent, false, true)
    , m_indexes(indexes)
{
    setObjectName(QStringLiteral("HistoryEntrySelectedDlg"));
    setTitle(historyText("HistoryActions"));
    m_dateLabel = infoLine(this);
    m_modeLabel = infoLine(this);
    m_commentLabel = infoLine(this);
    m_copy = new VanuButton(historyText("CopyToUSB"), this);
    m_copyAll = new VanuButton(historyText("CopyAllToUSB"), this);
    m_delete = new VanuButton(historyText("Delete"), this);
    m_editComment = new VanuButton(historyText("EditComment"), this);
    m_cancel = new VanuButton(VanuButton::BT_Cancel, this);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_dateLabel);
    layout->addWidget(m_modeLabel);
    layout->addWidget(m_commentLabel);
    layout->addSpacing(10);
    layout->addWidget(m_copy);
    layout->addWidget(m_copyAll);
    layout->addWidget(m_delete);
    layout->addWidget(m_editComment);
    layout->addSpacing(20);
    layout->addWidget(m_cancel);
    mainLayout()->addLayout(layout);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::accept);
    // deleteMeasurement() returns only when the delete dialog has finished; accept() is called
    // after that.
    connect(m_delete, &QPushButton::clicked, this, &HistoryEntrySelectedDlg::deleteMeasurement);
    connect(m_delete, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_copyAll, &QPushButton::clicked, this, &HistoryEntrySelectedDlg::copyAllMeasurements);
    connect(m_copy, &QPushButton::clicked, this, &HistoryEntrySelectedDlg::copyMeasurement);
    connect(m_editComment, &QPushButton::clicked, this, &HistoryEntrySelectedDlg::addComment);

    // The knob's "next" goes down the buttons as they are read, as in every
    // dialog, and from Cancel round to the top.
    setTabOrder(m_copy, m_copyAll);
    setTabOrder(m_copyAll, m_delete);
    setTabOrder(m_delete, m_editComment);
    setTabOrder(m_editComment, m_cancel);

    // Needs the three labels created above. With an empty list the index is invalid and the date
    // and comment lines stay empty.
    showEntry(m_indexes.first(kWho));
    m_copy->setFocus(Qt::OtherFocusReason);
    setFixedSize(512, 384);
}

HistoryEntrySelectedDlg::~HistoryEntrySelectedDlg() = default;

void HistoryEntrySelectedDlg::showEntry(const QModelIndex &index)
{
    m_dateLabel->setText(HistoryRows::dateLine(index));
    m_modeLabel->setText(HistoryRows::modeLine(index));
    m_commentLabel->setText(HistoryRows::commentLine(index));
}

void HistoryEntrySelectedDlg::copyMeasurement()
{
    // Tests that have left the listing are dropped; if none is left, nothing is emitted.
    const QModelIndexList indexes = m_indexes.current(kWho);
    if (!indexes.isEmpty())
        emit copyMeasurements(indexes);
}

void HistoryEntrySelectedDlg::copyAllMeasurements()
{
    emit copyAllMeasurementsRequested();
}

void HistoryEntrySelectedDlg::deleteMeasurement()
{
    // Takes this dialog off the screen before the next one opens. Its exec() cannot return yet:
    // the delete dialog below runs inside this slot, so this object lives on until that one is
    // done.
    close();
    const QModelIndexList indexes = m_indexes.current(kWho);
    if (indexes.isEmpty())
        return;
    HistoryEntryDeleteDgl dialog(indexes, this);
    // Signal connected to signal: the choice goes straight on to this dialog's listeners while the
    // delete dialog is still running.
    connect(&dialog, &HistoryEntryDeleteDgl::deleteMeasurements, this,
            &HistoryEntrySelectedDlg::deleteMeasurements);
    connect(&dialog, &HistoryEntryDeleteDgl::deleteAllMeasurementsRequested, this,
            &HistoryEntrySelectedDlg::deleteAllMeasurementsRequested);
    dialog.exec();
}

void HistoryEntrySelectedDlg::addComment()
{
    // A comment belongs to one test, so with several held the button does nothing. size() does no
    // lookup: a test that has left the listing still counts until first() or current() drops it.
    if (m_indexes.size() != 1)
        return;
    const QModelIndex index = m_indexes.first(kWho);
    if (!index.isValid())
        return;
    // Out of sight without ending this dialog's own run (hiding a dialog
    // through QDialog ends its exec).
    QWidget::setVisible(false);
    // Text and path are copied before the editor runs. The index is a plain QModelIndex and may be
    // stale once the listing is refreshed, so commentChanged() names the test by m_filePath.
    m_comment = HistoryRows::commentLine(index);
    m_filePath = HistoryRows::pathOf(index);
    HistoryAddCommentDlg dialog(m_comment, this);
    connect(&dialog, qOverload<QString>(&HistoryAddCommentDlg::commentChanged), this,
            &HistoryEntrySelectedDlg::commentChanged);
    dialog.exec();
    // Reached after Ok and Cancel alike.
    show();
}

void HistoryEntrySelectedDlg::commentChanged(const QString &comment)
{
    // The label takes the new text directly, without waiting for the listing to show it.
    m_commentLabel->setText(comment);
    emit changeMeasurementComment(m_filePath, comment);
}
