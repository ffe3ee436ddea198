#pragma once

#include "VanuDialog.h"

#include <QPair>
#include <QString>

class HourGlass;
class QGridLayout;
class QKeyEvent;
class QLabel;
class VanuButton;
class VanuLineEdit;

// Goes with the copy of a finished test to the stick: asks for a stick, turns
// the hourglass while the file is written, then shows where it went (or that
// it could not be written) and offers to rename the copy with the knob. The
// new name leaves as a signal; the answer comes back through
// measurementNameChanged(). Touches no file. Deletes itself when closed.
class TransferTestDataDlg : public VanuDialog
{
    Q_OBJECT

public:
    static constexpr int FixedWidth = 608;
    static constexpr int NameLength = 30;
    // Letters, digits, blank and "-": no "/" and no ".".
    static const QString &nameCharset();
    // What the knob may put in the cell at index of a name: in a generated
    // name the digits of its serial number, day and time only digits, and
    // their two "-" stay; the ".vlf" at the end stays; every other cell takes
    // the whole set (a blank too). Empty: the cell keeps its character.
    static QString cellCharacters(const QString &name, int index);

    explicit TransferTestDataDlg(QWidget *parent);
    ~TransferTestDataDlg() override;

    // The states of the transfer are the application's (eAppState):
    // TransferringTestData writing, TestDataTransferred written (or failed:
    // an empty name or directory in the location).
    // location: (file name, directory).
    void showTransferState(int previousState, int newState,
                           const QPair<QString, QString> &location);

    QLabel *messageLabel() const { return m_message; }
    QLabel *directoryLabel() const { return m_directory; }
    QLabel *fileNameLabel() const { return m_fileName; }
    QLabel *usbPicture() const { return m_usbPicture; }
    HourGlass *hourGlass() const { return m_hourGlass; }
    VanuButton *okButton() const { return m_ok; }
    VanuButton *cancelButton() const { return m_cancel; }
    VanuButton *renameButton() const { return m_rename; }
    VanuLineEdit *fileNameEditor() const { return m_editor; }

signals:
    void changeMeasurementName(QString name);

public slots:
    // The name the store gave the file; empty when the rename failed.
    void measurementNameChanged(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void leaveFilenameInput();

private:
    void openEditor();
    void closeEditor();
    void setEditorText(const QString &text);
    // A key that would put a character into a cell that does not take it
    // (the knob rolls such cells through their own characters): true when
    // the key was handled here.
    bool guardCell(const QKeyEvent *key);

    QLabel *m_message = nullptr;
    QLabel *m_directory = nullptr;
    QLabel *m_fileName = nullptr;
    QLabel *m_usbPicture = nullptr;
    HourGlass *m_hourGlass = nullptr;
    VanuButton *m_ok = nullptr;
    VanuButton *m_cancel = nullptr;
    VanuButton *m_rename = nullptr;
    VanuLineEdit *m_editor = nullptr;
    QGridLayout *m_grid = nullptr; // owned by the main layout
};
