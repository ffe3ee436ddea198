#pragma once

#include "ExtPortDevice.h"
#include "HVUnitParamType.h"
#include "MessageCategories.h"
#include "TransObject.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class DataModell;
class JogDial;
class MsgDialogObserver;
class QWidget;
class VanuListDlg;

// The device's entries of the service menus: the HV unit's configuration
// bits, the HV source's status list, the test boost's maintenance date and
// the calibration dialog. What they send to the HV unit or the test boost
// leaves through this object's signals; the owner passes them on.
//
// Made by the screen that owns it, with what it works on; GUI thread only.
class ServiceActions : public QObject
{
    Q_OBJECT

public:
    // What the actions work on, all owned elsewhere and outliving this object.
    struct Context
    {
        // The screen the dialogs open over (their parent).
        QWidget *parent = nullptr;
        // The device's data model: the HV unit's values, the calibration flag.
        DataModell *model = nullptr;
        // The knob, whose calibration entry is reset when the dialog opens.
        JogDial *jogDial = nullptr;
        // Shows a message over the screen (category, text, cancel, ok).
        std::function<QSharedPointer<MsgDialogObserver>(MessageCategories, const TransObject &,
                                                        bool, bool)>
                showMessage;
    };

    explicit ServiceActions(Context context);
    ~ServiceActions() override;

    // Flips configuration bits of the HV unit (parameter 20).
    void toggleConfigBit(quint64 mask);
    // Actions "LoadDetection", "H-Bridge", "LimitPwm", "TanDeltaCalibration".
    void toggleLoadDetection();
    void toggleHBridge();
    void toggleLimitPwm();
    void toggleTanDeltaCalibration();
    // Action "HvSourceStatus".
    void showHvSourceStatus();
    // The configuration-bit menu was opened: while the unit has not reported
    // the bits its entries are hidden, so the operator is told why and the
    // bits are asked for again.
    void configBitsMenuShown();
    // Action "SetTBMaintDate".
    void setTBMaintDate();
    // Action "CalibrationMode".
    void openCalibrationDlg();

    // The HV source's status list, made when first shown (or asked for),
    // with the rows the HV unit reported until then.
    VanuListDlg *sourceStatusDlg();
    // Gives the status list's row a text, kept for a list not made yet.
    void setSourceStatusRow(int row, const QString &text);

signals:
    void setHVUnitParamValue(eHVUnitParamType type, quint64 value);
    void refreshHVUnitParams(QList<eHVUnitParamType> types);
    void updateTBDate(eExtPortDates date, QDateTime time);
    // The HV unit reported a value; the owner passes its reports in here for
    // the calibration dialog.
    void HVUnitParamChanged(eHVUnitParamType type, quint64 value);

private:
    Context m_context;
    // A child of the context's parent.
    QPointer<VanuListDlg> m_pSourceStatusDlg;
    // The texts of the status list's three rows (the HV unit's status, its
    // error, the ignition pulse type).
    QString m_sourceStatusRows[3] = {QStringLiteral("Loading"), QStringLiteral("Loading"),
                                     QStringLiteral("Loading")};
};
