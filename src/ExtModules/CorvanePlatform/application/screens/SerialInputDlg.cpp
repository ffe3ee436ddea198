/*
 * Asks for a serial number and stores it through the data model. OKClicked() does this in one
 * pass: it sets m_storing, disables the controls, stores the text, reports the result, clears the
 * flag, then closes on success or enables the controls again on failure. isStoring() reads the
 * same flag under the same mutex.
 */
#include "SerialInputDlg.h"

#include "DataModelBase.h"
#include "FontSizes.h"
#include "GlobalInstances.h"
#include "ICoreGUI.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "MsgDialogObserver.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QVBoxLayout>

SerialInputDlg::SerialInputDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    auto *grid = new QGridLayout;
    const DataModelBase *model = getDataModel();
    QString serial = model ? model->getSerialNumber() : QString::fromLatin1(NoSerialNumber);
    // The marker for no serial number is replaced by a row of zeros, SerialLength long, so the
    // field does not show the marker.
    if (serial == QLatin1String(NoSerialNumber))
        serial = QString(SerialLength, QLatin1Char('0'));

    m_pSerialEdit = new VanuLineEdit(this, SerialLength, QStringLiteral("0123456789"));
    m_pSerialEdit->setText(serial);
    FontSizes::setPointSize(20, m_pSerialEdit);

    m_pOkButton = new VanuButton(VanuButton::BT_Ok, this);
    m_pCancelButton = new VanuButton(VanuButton::BT_Cancel, this);

    m_pPrompt = new QLabel(
            QCoreApplication::translate("VanuQRX", "EnterSerialNumber") + QLatin1Char('!'), this);
    m_pPrompt->setWordWrap(true);

    connect(m_pOkButton, &QPushButton::clicked, this, &SerialInputDlg::OKClicked);
    connect(m_pCancelButton, &QPushButton::clicked, this, &QWidget::close);
    grid->addWidget(m_pPrompt, 0, 0, 1, 2);
    grid->addWidget(m_pSerialEdit, 1, 0, 1, 2);
    grid->addWidget(m_pOkButton, 2, 0);
    grid->addWidget(m_pCancelButton, 2, 1);
    m_pSerialEdit->setFocus(Qt::OtherFocusReason);
    mainLayout()->addLayout(grid);
}

SerialInputDlg::~SerialInputDlg() = default;

void SerialInputDlg::setControlsEnabled(bool enabled)
{
    m_pOkButton->setEnabled(enabled);
    m_pCancelButton->setEnabled(enabled);
    m_pSerialEdit->setEnabled(enabled);
}

bool SerialInputDlg::isStoring() const
{
    QMutexLocker lock(&m_mutex);
    return m_storing;
}

void SerialInputDlg::OKClicked()
{
    {
        // Test and set happen under one lock, so a second call during a store returns here. The
        // lock is released before the work, so isStoring() does not block meanwhile.
        QMutexLocker lock(&m_mutex);
        if (m_storing)
            return;
        m_storing = true;
    }
    setControlsEnabled(false);
    const QString text = m_pSerialEdit->text().trimmed();

    DataModelBase *model = getDataModel();
    bool success = model != nullptr;
    // An unchanged number counts as success without being written; without a model the result is
    // failure.
    if (model && text != model->getSerialNumber())
        success = model->setSerialNumber(text);

    if (success) {
        if (LoggingCtrl *ctrl = getLoggingCtrl()) {
            ctrl->logService(QStringLiteral("Serial number has been set to: %1")
                                     .arg(text)
                                     .toUtf8()
                                     .constData());
        }
    }
    // The macro only marks the key for translation; the untranslated key is passed on, to the
    // message dialog with its context or, without a GUI, to the log.
    const char *key = success ? QT_TRANSLATE_NOOP("VanuQRX", "SerialNumberSuccessfullySet")
                              : QT_TRANSLATE_NOOP("VanuQRX", "SerialNumberSetFailed");
    if (ICoreGUI *gui = getCoreGUI()) {
        // Released at once: the slot does not wait for the operator.
        gui->showMessageDlg(success ? MC_Message : MC_Error, QStringLiteral("VanuQRX"),
                            QString::fromLatin1(key), false, true, nullptr);
    } else {
        logRecord(success ? LL_Info : LL_Error, success ? "INF" : "ERR", QString::fromLatin1(key),
                  -1, "SerialInputDlg", "OKClicked");
    }

    {
        // Cleared before the controls come back, so that the next OK is not turned away as still
        // storing.
        QMutexLocker lock(&m_mutex);
        m_storing = false;
    }
    if (success)
        close();
    else
        setControlsEnabled(true);
}
