/*
 * Turns service menu choices into requests for the HV unit and the test boost, which leave as
 * signals. Current values come from the data model; later reports reach the status list through
 * setSourceStatusRow() and the calibration dialog through the HVUnitParamChanged signal, both fed
 * by the owner. The maintenance question and the calibration dialog wait for the operator, and
 * this object may be gone by then, so a QPointer to it is tested before members are used again.
 */
#include "ServiceActions.h"

#include "CalibrationCodec.h"
#include "CalibrationDlg.h"
#include "DataModell.h"
#include "HVUnitStatus.h"
#include "JogDial.h"
#include "MsgDialogObserver.h"
#include "VanuImage.h"
#include "VanuListDlg.h"

#include <QListWidgetItem>
#include <QPointer>

#include <utility>

namespace {

constexpr int kCalibrationWidth = 512;

} // namespace

ServiceActions::ServiceActions(Context context)
    : m_context(std::move(context))
{ }

ServiceActions::~ServiceActions() = default;

VanuListDlg *ServiceActions::sourceStatusDlg()
{
    // The QPointer turns null when the parent deletes the list, so a later call builds a new one
    // instead of returning a dead pointer.
    if (m_pSourceStatusDlg)
        return m_pSourceStatusDlg;
    m_pSourceStatusDlg = new VanuListDlg(m_context.parent);
    m_pSourceStatusDlg->setFixedSize(512, 384);
    m_pSourceStatusDlg->setModal(false);
    const VanuImage battery(QStringLiteral("battery.png"), VanuImage::DeviceBundle, false);
    // The battery image's height sets the side of all three icons. Each is cut to the square at
    // its top left; where an image is smaller, copy() fills the rest with transparent pixels.
    const int side = battery.height();
    const QImage icons[3] = {
            battery,
            VanuImage(QStringLiteral("traffic_lights.png"), VanuImage::PlatformBundle, false),
            VanuImage(QStringLiteral("dutycycle.png"), VanuImage::PlatformBundle, false)};
    for (int key = 0; key < 3; ++key) {
        const QPixmap square = QPixmap::fromImage(icons[key].copy(0, 0, side, side));
        m_pSourceStatusDlg->addItem(key,
                                    new QListWidgetItem(QIcon(square), m_sourceStatusRows[key]));
    }
    return m_pSourceStatusDlg;
}

void ServiceActions::setSourceStatusRow(int row, const QString &text)
{
    // The text is stored even when the list exists, and sourceStatusDlg() fills a new list from
    // these texts. The row must be 0 to 2; it is not checked here.
    m_sourceStatusRows[row] = text;
    if (m_pSourceStatusDlg)
        m_pSourceStatusDlg->setItemText(row, text);
}

void ServiceActions::toggleConfigBit(quint64 mask)
{
    const quint64 cached = quint64(m_context.model->getHVUnitParam(HVP_VlfSettings));
    // Unknown bits are never written: the unit's other settings would be
    // overwritten with guesses.
    if (const std::optional<quint64> value = HVUnitStatus::toggledConfigBits(cached, mask))
        emit setHVUnitParamValue(HVP_VlfSettings, *value);
}

void ServiceActions::toggleLoadDetection()
{
    // The four toggles each pass a mask with one bit set (1, 2, 4, 8), so they change separate
    // bits of the same parameter.
    toggleConfigBit(1);
}

void ServiceActions::toggleHBridge()
{
    toggleConfigBit(2);
}

void ServiceActions::toggleLimitPwm()
{
    toggleConfigBit(4);
}

void ServiceActions::toggleTanDeltaCalibration()
{
    toggleConfigBit(8);
}

void ServiceActions::showHvSourceStatus()
{
    // The list opens before the refresh is asked for, so it first shows the stored texts,
    // "Loading" where nothing was reported yet. It is not modal, and raise() brings a list that is
    // already open to the front.
    VanuListDlg *list = sourceStatusDlg();
    list->show();
    list->raise();
    emit refreshHVUnitParams(QList<eHVUnitParamType> {HVP_HvSourceStatus, HVP_TBIgnitionPulseType});
}

void ServiceActions::configBitsMenuShown()
{
    if (quint64(m_context.model->getHVUnitParam(HVP_VlfSettings)) != CalibrationCodec::NoValue)
        return;
    emit refreshHVUnitParams(QList<eHVUnitParamType> {HVP_VlfSettings});
    m_context.showMessage(
            MC_Info,
            TransObject(QStringLiteral("Calibration"), QStringLiteral("VlfSettingsNotRead")), false,
            true);
}

void ServiceActions::setTBMaintDate()
{
    // The time is taken before the question, so the date the operator confirms is the date sent,
    // however long the answer takes.
    const QDateTime now = QDateTime::currentDateTime();
    const QSharedPointer<MsgDialogObserver> observer = m_context.showMessage(
            MC_Question,
            TransObject(QStringLiteral("Testboost"), QStringLiteral("ReallySetMaintDate"),
                        QStringList {now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}),
            true, true);
    if (!observer)
        return;
    const QPointer<ServiceActions> self(this);
    const int code = observer->waitForClose();
    if (!self || code != QDialog::Accepted)
        return;
    emit updateTBDate(eExtPortDates(0), now);
}

void ServiceActions::openCalibrationDlg()
{
    // The calibration flag and the knob's entry are both reset before the start values are read
    // and the dialog runs.
    m_context.model->setCalibrationMode(false);
    m_context.jogDial->setSysFuncState(SystemFunctions::CalibrationMode, 0);
    DataModell *model = m_context.model;
    const QMap<eHVUnitParamType, quint64> values = CalibrationCodec::calibrationStartValues(
            [model](eHVUnitParamType type) { return model->getHVUnitParam(type); });
    const QPointer<CalibrationDlg> dialog = new CalibrationDlg(values, m_context.parent);
    // While the dialog runs, its changes go out through this object's signal and the unit's
    // reports come in through the other one.
    const QMetaObject::Connection toUnit =
            connect(dialog.data(), &CalibrationDlg::setHVUnitParamValue, this,
                    &ServiceActions::setHVUnitParamValue);
    const QMetaObject::Connection fromUnit =
            connect(this, &ServiceActions::HVUnitParamChanged, dialog.data(),
                    &CalibrationDlg::HVUnitParamChanged);
    dialog->setFixedWidth(kCalibrationWidth);
    const QPointer<ServiceActions> self(this);
    dialog->exec();
    // The window (and the dialog with it) may have gone while the dialog ran.
    if (!self)
        return;
    disconnect(toUnit);
    disconnect(fromUnit);
    // The QPointer is null if the dialog was already destroyed, and deleting null does nothing.
    delete dialog.data();
}
