#include "SetDateTimeDlg.h"

#include "DateEdit.h"
#include "FontSizes.h"
#include "Logging.h"
#include "TimeEdit.h"
#include "VanuButton.h"

#include <QGridLayout>
#include <QVBoxLayout>

SetDateTimeDlg::SetDateTimeDlg(QWidget *parent, int timeTickMs)
    : VanuDialog(parent, false, true)
{
    auto *grid = new QGridLayout;
    // Created in focus order: date, time, OK, Cancel.
    m_pDateEdit = new DateEdit(this);
    m_pTimeEdit = new TimeEdit(this, timeTickMs);
    FontSizes::setFont(2, m_pDateEdit);
    FontSizes::setFont(2, m_pTimeEdit);
    m_pOkButton = new VanuButton(VanuButton::BT_Ok, this);
    m_pCancelButton = new VanuButton(VanuButton::BT_Cancel, this);
    grid->addWidget(m_pDateEdit, 0, 0);
    grid->addWidget(m_pTimeEdit, 0, 1);
    grid->addWidget(m_pOkButton, 1, 0);
    grid->addWidget(m_pCancelButton, 1, 1);
    connect(m_pOkButton, &QPushButton::clicked, this, &SetDateTimeDlg::updateDateTime);
    connect(m_pCancelButton, &QPushButton::clicked, this, &QWidget::close);
    mainLayout()->addLayout(grid);
    m_pDateEdit->setFocus(Qt::OtherFocusReason);
}

SetDateTimeDlg::~SetDateTimeDlg() = default;

bool SetDateTimeDlg::writeTime()
{
    return m_pTimeEdit->updateSystemTime();
}

bool SetDateTimeDlg::writeDate()
{
    return m_pDateEdit->updateSystemDate();
}

void SetDateTimeDlg::updateDateTime()
{
    // Both writes are always made: the time at today's date, then the date at
    // the time now running, which together leave the edited date and time.
    const bool timeSet = writeTime();
    const bool dateSet = writeDate();
    if (timeSet && dateSet) {
        emit dateTimeChanged();
        logRecord(LL_Info, "INF",
                  QStringLiteral("Set Date/Time to %1/%2")
                          .arg(m_pDateEdit->date().toString(Qt::TextDate),
                               m_pTimeEdit->time().toString(Qt::TextDate)),
                  -1, "SetDateTimeDlg", "updateDateTime");
    } else {
        logRecord(LL_Error, "ERR", QStringLiteral("Unable to set system date/time"), -1,
                  "SetDateTimeDlg", "updateDateTime");
        // Every later result would carry the old time: the operator must know.
        emit dateTimeNotSet();
    }
    close();
}
