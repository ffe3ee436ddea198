#pragma once

#include "ITestDataView.h"
#include "MeasurementRecords.h"
#include "TestErrorInfo.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <deque>

class ITestDataContext;

// What the running test has measured: the live samples, the per-period records
// with the tan-delta statistics of each voltage level, the peaks, the fault
// record, the time stamps, the cable values, the result and the description.
//
// Fed by the test sequence's thread, read by the screens and the result file
// writer in theirs. Every field but the context pointer is guarded by m_mutex;
// getters hand out copies and the two signals carry the new record by value,
// so no reader ever holds a reference into a list that a later overflow or
// reset shrinks.
class TestData : public QObject, public ITestDataView
{
    Q_OBJECT

public:
    static constexpr int MaxRecords = 60000;
    static constexpr int DescriptionLength = 30;
    static constexpr int TimeStampCount = 4;

    // context: not owned, may be null (then precision 1e-3, no 62 kV unit).
    explicit TestData(const ITestDataContext *context = nullptr, QObject *parent = nullptr);
    ~TestData() override;

    void setContext(const ITestDataContext *context);

    // Stamps the sample with its time (see .cpp), appends it, updates the peaks
    // and emits updateMeasurementValues. resetPeaksOnSignChange: the mode
    // delivers per-period values, so the peaks start afresh at each zero crossing.
    void addMeasurementValues(const stMeasurementValues &sample, bool resetPeaksOnSignChange);
    // Appends the record and, when it has a tan delta, adds it to the current
    // level's statistics; emits updatePeriodicMeasurementValues.
    void addPeriodicMeasurementValues(const stPeriodicMeasurementValues &record);

    QVector<stMeasurementValues> getMeasurementValues() const;
    // The same samples without their time stamps (half the memory), what a
    // result file takes: at most `count` of them from the held sample `from`
    // on (empty past the end), so a reader takes a long list in pieces and
    // never holds it twice.
    QVector<stMeasurementSample> getMeasurementSamples(int from, int count) const override;
    QVector<stPeriodicMeasurementValues> getPeriodicMeasurementValues() const override;
    int measurementValuesCount() const override;
    int periodicMeasurementValuesCount() const;
    // The periodic records added since `position`, counted from the last reset
    // (records already dropped at the cap are left out), at most `maxCount` of
    // them when it is not negative; *next receives the position after the last
    // record returned, where a reader with its own cursor goes on. A position
    // beyond the count (the list was reset since) reads from the start.
    QVector<stPeriodicMeasurementValues> getPeriodicMeasurementValuesSince(
            qint64 position, qint64 *next, int maxCount = -1) const override;
    // The newest sample; an all-zero record with an invalid time when none.
    stMeasurementValues getLastMeasurementValues() const override;
    bool hasMeasurementValues() const override;
    // (peak voltage in mV, peak current in nA), each the signed value of the
    // largest magnitude.
    QPair<qint32, qint64> getPeakValues() const;

    QVector<stTanDeltaStep> getTanDeltaSteps() const;
    quint32 getLastTanDeltaMean() const;
    qint64 getLastTanDeltaStdDev() const;
    // The next periodic record with a tan delta starts a new level.
    void resetTanDeltaValues();

    void setFaultValues(const stFaultValues &values);
    stFaultValues getFaultValues() const override;

    // (file name, directory) of the last copy on the USB stick and of the last
    // file saved to the history.
    void setExportFileLocation(const QString &fileName, const QString &directory);
    QPair<QString, QString> getExportFileLocation() const override;
    void setHistoryFileLocation(const QString &fileName, const QString &directory);
    QPair<QString, QString> getHistoryFileLocation() const override;

    // 0 set-up, 1 start of the run, 2 start of the test time (time base of the
    // samples), 3 start of the soft stop or end. Other indexes are ignored.
    void setTestDateTime(int index, const QDateTime &time);
    QDateTime getTestDateTime(int index) const override;

    void setCableResistance(qint64 resistance);
    qint64 getCableResistance() const;
    void setCableCapacitance(int capacitance);
    int getCableCapacitance() const;

    // Trimmed and padded or cut to exactly DescriptionLength characters.
    void setTestDescription(const QString &text);
    QString getTestDescription() const override;

    int getTestResult() const;
    // Stores a new result and logs it with its error text; the same result
    // again does nothing. Which changes are allowed is the data model's rule.
    void setTestResult(int result, int operatingMode, int safetyBits, bool hasLoadDetection);
    // The same, unless refuses(current, result) says the stored result must
    // stay: checked and stored in one step, so two threads cannot both pass
    // the check. *current receives the result found. True when stored (or
    // already held). A cause given is logged (INF) in place of the result's
    // own text: the result names what peers and files know, the cause what
    // really ended the test.
    bool setTestResultUnless(int result, bool (*refuses)(int current, int next), int *current,
                             int operatingMode, int safetyBits, bool hasLoadDetection,
                             const QString &cause = QString());
    // The cause stored with the result, empty when the result's own text
    // says it; the test's record line names it.
    QString getTestResultCause() const;

    // Empties the test for the next one; the result, time stamp 1 and the
    // history location stay.
    void resetTestData();

    // Result and HV-source texts. Static, lock-free, callable from any thread.
    // resultCategory answers a MessageCategories value (MC_Fatal, MC_Error or
    // MC_Info), which is also the log level of the result's log line.
    static int resultCategory(int result);
    static QString hvSourceErrorText(quint32 value);
    static QString hvSourceStateText(quint32 value);
    // forLog: English texts joined by blanks for the log; otherwise texts in
    // the user's language, one per line.
    static QString testErrorMessage(const stTestErrorInfo &info, bool forLog);

signals:
    void updateMeasurementValues(stMeasurementValues sample);
    // tanDeltaCount: the records of this test with a tan-delta value, this
    // one included (the running index of its value), counted when it was
    // added; a receiver in another thread needs no read-back.
    void updatePeriodicMeasurementValues(stPeriodicMeasurementValues record, int tanDeltaCount);

private:
    struct TextLine
    {
        QString context;
        QString key;
    };

    static QPair<QString, QString> resultTexts(int result);
    static QString resultCodeText(int result, int subCode);
    static QPair<int, TextLine> safetyCircuitLines(unsigned int bits);
    static QPair<int, QVector<TextLine>> hvSourceLines(const stTestErrorInfo &info);
    static QString translateText(bool forLog, const QString &context, const QString &key);

    void resetLevelLocked();

    static stMeasurementValues toValues(const stMeasurementSample &stored, const QDateTime &stamp);
    // The stamp of `later` from the stamp of `earlier`: the one step that the
    // writer and every reader of the stamps take.
    static QDateTime steppedStamp(const QDateTime &stamp, const stMeasurementSample &earlier,
                                  const stMeasurementSample &later);

    // Not owned. Atomic rather than under m_mutex: it is called without the
    // lock held, from the feeding thread and the data model's thread.
    std::atomic<const ITestDataContext *> m_pContext;

    // Guards every field below.
    mutable QMutex m_mutex;

    // Oldest first; std::deque so that dropping the oldest is O(1). The time
    // stamps are not kept with the samples: they follow from the oldest
    // sample's and the steps of elapsed time (addMeasurementValues).
    std::deque<stMeasurementSample> m_samples;
    // Time stamps of the oldest and the newest sample held.
    QDateTime m_frontStamp;
    QDateTime m_backStamp;
    std::deque<stPeriodicMeasurementValues> m_periodic;
    // Once samples start to drop, the periodic list is held at its length then,
    // so that both lists keep covering the same stretch of the test.
    std::size_t m_periodicMax = MaxRecords;
    // Periodic records added since the last reset (held or dropped).
    qint64 m_periodicAdded = 0;
    // Periodic records with a tan-delta value since the test started.
    int m_tanDeltaAdded = 0;

    // One record per level of a tan-delta step test, in level order.
    std::deque<stTanDeltaStep> m_levels;
    // Running sums of the current level, independent of the capped periodic
    // list. Values are taken relative to the level's first tan delta (m_levelBase),
    // which keeps the sum of squares small and exact for any realistic level.
    quint64 m_levelCount = 0;
    quint64 m_levelSum = 0;
    quint32 m_levelBase = 0;
    qint64 m_levelShiftedSum = 0;
    long double m_levelShiftedSquares = 0;

    qint32 m_peakVoltage = 0;
    qint64 m_peakCurrent = 0;

    QDateTime m_testDateTime[TimeStampCount];
    stFaultValues m_faultValues;
    QPair<QString, QString> m_exportLocation;
    QPair<QString, QString> m_historyLocation;
    qint64 m_cableResistance = 0;
    int m_cableCapacitance = 0;
    int m_testResult = 0;
    QString m_testResultCause; // set with m_testResult
    QString m_testDescription;
};
