/*
 * Offers three scopes of deletion and turns the button pressed into one signal. The rows are held
 * as HeldRows, so the tests are looked up again by their file when a button is pressed, not taken
 * as they stood when the dialog opened. If none of them is listed any more, the dialog ends
 * without a signal; only the choice of everything does not depend on the held rows.
 */
#include "HistoryEntryDeleteDgl.h"

#include "FontSizes.h"
#include "Logging.h"
#include "MeasurementHistoryModel.h"
#include "VanuButton.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString historyText(const char *key)
{
    return QCoreApplication::translate("History", key);
}

QLabel *infoLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    FontSizes::setFont(1, label);
    return label;
}

} // namespace

HistoryEntryDeleteDgl::HistoryEntryDeleteDgl(const QModelIndexList &indexes, QWidget *parent)
    : VanuDialog(parent, false, true)
    , m_indexes(indexes)
{
    setObjectName(QStringLiteral("HistoryEntryDeleteDgl"));
    setTitle(historyText("HistoryActions"));
    // Rows at the front whose file has left the listing are dropped here. If none remains the
    // index is invalid, and the date and comment lines stay empty.
    const QModelIndex shown = m_indexes.first("HistoryEntryDeleteDgl");
    m_deleteThis = new VanuButton(historyText("DeleteThis"), this);
    m_deleteDay = new VanuButton(historyText("DeleteDay"), this);
    m_deleteAll = new VanuButton(historyText("DeleteAll"), this);
    m_cancel = new VanuButton(VanuButton::BT_Cancel, this);
    m_dateLabel = infoLine(HistoryRows::dateLine(shown), this);
    m_modeLabel = infoLine(HistoryRows::modeLine(shown), this);
    m_commentLabel = infoLine(HistoryRows::commentLine(shown), this);

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_dateLabel);
    layout->addWidget(m_modeLabel);
    layout->addWidget(m_commentLabel);
    layout->addSpacing(10);
    layout->addWidget(m_deleteThis);
    layout->addWidget(m_deleteDay);
    layout->addWidget(m_deleteAll);
    layout->addSpacing(20);
    layout->addWidget(m_cancel);
    mainLayout()->addLayout(layout);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::accept);
    // Qt calls the slots of one signal in the order they were connected: for each delete button
    // the wish is emitted first, and accept() ends the dialog after it.
    connect(m_deleteAll, &QPushButton::clicked, this,
            &HistoryEntryDeleteDgl::deleteAllMeasurements);
    connect(m_deleteAll, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_deleteThis, &QPushButton::clicked, this, &HistoryEntryDeleteDgl::deleteMeasurement);
    connect(m_deleteThis, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_deleteDay, &QPushButton::clicked, this,
            &HistoryEntryDeleteDgl::deleteDayMeasurements);
    connect(m_deleteDay, &QPushButton::clicked, this, &QDialog::accept);

    // The knob's "next" goes down the buttons as they are read.
    setTabOrder(m_deleteThis, m_deleteDay);
    setTabOrder(m_deleteDay, m_deleteAll);
    setTabOrder(m_deleteAll, m_cancel);
    // The focus starts on Cancel, so a push of the knob before any turn deletes nothing.
    m_cancel->setFocus(Qt::OtherFocusReason);
    setFixedSize(512, 384);
}

HistoryEntryDeleteDgl::~HistoryEntryDeleteDgl() = default;

void HistoryEntryDeleteDgl::deleteMeasurement()
{
    // Drops the rows no longer listed; the check below keeps the signal's promise of a list that
    // is never empty.
    const QModelIndexList indexes = m_indexes.current("HistoryEntryDeleteDgl");
    if (!indexes.isEmpty())
        emit deleteMeasurements(indexes);
}

void HistoryEntryDeleteDgl::deleteDayMeasurements()
{
    // Only the first held test decides the day, even when several tests were chosen.
    const QModelIndex first = m_indexes.first("HistoryEntryDeleteDgl");
    // An index hands out its model as const, hence the const_cast. For an invalid index model() is
    // null, qobject_cast passes the null on, and the warning branch below is taken.
    auto *model = qobject_cast<MeasurementHistoryModel *>(
            const_cast<QAbstractItemModel *>(first.model()));
    if (!model) {
        logRecord(LL_Warning, "WARN", QStringLiteral("No listed test to delete the day of"), -1,
                  "HistoryEntryDeleteDgl", "deleteDayMeasurements");
        return;
    }
    const QModelIndexList day = model->indexListFrom(first);
    if (!day.isEmpty())
        emit deleteMeasurements(day);
}

void HistoryEntryDeleteDgl::deleteAllMeasurements()
{
    emit deleteAllMeasurementsRequested();
}
