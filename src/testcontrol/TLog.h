#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

class DataModell;

// The three report lines every test leaves in the device's log (level 6
// "MEAS"): Part1 with the device, the HV unit and the test settings after the
// set-up, Part2 with the state word and the load-detection results, Part3
// with the outcome. Fields are joined by "; ". Used from "TestThread".
class TLog : public QObject
{
public:
    explicit TLog(DataModell *model);

    bool createLogPart1();
    bool createLogPart2();
    bool createLogPart3();

    // The lines as they are logged (without logging them).
    QString part1Line() const;
    QString part2Line() const;
    QString part3Line() const;

    // "hh:mm:ss", each number with at least two digits.
    static QString formatDuration(int hours, int minutes, int seconds);
    // Resistance in milliohms as megohms: ">100M", "<1M" or the whole number
    // followed by "M".
    static QString resistanceText(quint64 milliohms);

private:
    DataModell *m_model; // not owned
    QMutex m_mutex;
};
