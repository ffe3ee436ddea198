#pragma once

#include "VanuDialog.h"

#include <QMutex>

class QLabel;
class VanuButton;
class VanuLineEdit;

// Entry of the device's serial number, eleven digits set with the knob. OK
// stores it through the data model (unchanged numbers are not written again)
// and reports the outcome as a message; after a refusal the dialog stays open
// with the digits kept. Cancel closes without storing.
class SerialInputDlg : public VanuDialog
{
    Q_OBJECT

public:
    // What the data model answers while no serial number is set.
    static constexpr const char *NoSerialNumber = "?";
    static constexpr int SerialLength = 11;

    explicit SerialInputDlg(QWidget *parent);
    ~SerialInputDlg() override;

    VanuButton *okButton() const { return m_pOkButton; }
    VanuButton *cancelButton() const { return m_pCancelButton; }
    VanuLineEdit *serialEdit() const { return m_pSerialEdit; }
    // Whether OK is storing a number now; may be asked from any thread.
    bool isStoring() const;

private slots:
    void OKClicked();

private:
    void setControlsEnabled(bool enabled);

    VanuButton *m_pOkButton = nullptr;     // child
    VanuButton *m_pCancelButton = nullptr; // child
    VanuLineEdit *m_pSerialEdit = nullptr; // child
    QLabel *m_pPrompt = nullptr;           // child
    // Guards m_storing, and nothing else: it is held to read or change the
    // flag only, never across the data model, the logger or a message.
    mutable QMutex m_mutex;
    // OK is storing a number: a second OK meanwhile (from a message's own
    // event loop) is dropped instead of storing twice.
    bool m_storing = false;
};
