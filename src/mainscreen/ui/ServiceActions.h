#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class MainWindow;
class VanuListDlg;

// The device's entries of the service menus: the HV unit's configuration
// bits, the HV source's status list, the test boost's maintenance date and
// the calibration dialog. What they send to the HV unit or the test boost
// leaves through the main window's signals.
//
// Owned by the main window and made with it; GUI thread only.
class ServiceActions : public QObject
{
    Q_OBJECT

public:
    explicit ServiceActions(MainWindow &window);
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

private:
    MainWindow &m_window; // owns this object
    // A child of the window.
    QPointer<VanuListDlg> m_pSourceStatusDlg;
    // The texts of the status list's three rows (the HV unit's status, its
    // error, the ignition pulse type).
    QString m_sourceStatusRows[3] = {QStringLiteral("Loading"), QStringLiteral("Loading"),
                                     QStringLiteral("Loading")};
};
