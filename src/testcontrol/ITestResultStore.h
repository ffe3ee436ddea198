#pragma once

#include "GlobalFuncs.h"

#include <QDateTime>
#include <QString>

// What the test sequence needs of the result store: capture the finished test
// into a record, write it to the history or to the stick. The test-results
// subsystem implements it (TTestChart); tests give a recording double. Called
// from "TestThread".
class ITestResultStore
{
public:
    virtual ~ITestResultStore() = default;

    // Empty name: the current test alone. A name: the step test's file, which
    // the current test continues as its next phase. False when nothing usable
    // was captured.
    virtual bool captureData(const QString &fileName) = 0;
    virtual void clearData() = 0;
    // PT_MmcMeasurements: the history on the memory card; PT_Measurements: the
    // stick. Waits until the file is written; true on success.
    virtual bool saveData(GlobalFuncs::Path path) = 0;
    virtual bool isSdCardMounted() const = 0;
    // Whether the history on the memory card holds a whole result file with
    // the test set up at setupTime (its time stamp 0). Any thread.
    virtual bool holdsStoredTest(const QDateTime &setupTime) const = 0;
};
