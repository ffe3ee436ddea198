#pragma once

#include "CaptureInput.h"
#include "TestChart.h"
#include "TransObject.h"

#include <QList>

class QWidget;

// The seams of the result store. The device's data model and GUI object
// implement them (directly or through a small adapter); the result store holds
// pointers it does not own.

// What the result store reads from and writes into the device's data model.
// Called from the thread that calls the result store: the test sequence's for
// capture and save, the GUI thread for everything else.
class IResultStoreModel : public TestChart::ICaptureSource
{
public:
    // Where the test's file went on the stick and in the history.
    virtual void setExportFileLocation(const TestChart::FileLocation &location) = 0;
    virtual TestChart::FileLocation getExportFileLocation() const = 0;
    virtual void setHistoryFileLocation(const TestChart::FileLocation &location) = 0;
    // The configuration flag: unreadable files are listed too.
    virtual bool isDebugMode() const = 0;
    // A stick is present and mounted.
    virtual bool isUsbMounted() const = 0;
    virtual QString getSerialNumber() const = 0;
    // The measurement history model: no rows, then rows appended.
    virtual void clearHistoryRows() = 0;
    virtual void insertHistoryRows(const QList<TestChart::HistoryEntry> &rows) = 0;
};

// What the result store shows through the GUI object. GUI thread only.
class IResultStoreGui
{
public:
    virtual ~IResultStoreGui() = default;
    // category: MC_Error, MC_Info or MC_Waiting. `window` receives the dialog's
    // handle when not null.
    virtual void showMessageDlg(int category, const QList<TransObject> &texts, bool cancelButton,
                                bool okButton, QWidget **window) = 0;
    virtual void showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                                 QWidget **handle) = 0;
    virtual void incrementProgress(QWidget *handle) = 0;
    virtual void closeDialog(QWidget *handle, int result) = 0;
};
