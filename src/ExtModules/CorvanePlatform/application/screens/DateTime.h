#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;

// The clock of the top bar: a calendar picture of the day of the month
// beside the date and the time, in the formats of the language files,
// refreshed while visible. Its slots set the system clock and the real-time
// clock.
class DateTime : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate)
    Q_PROPERTY(QTime time READ time WRITE setTime)
    Q_PROPERTY(QDateTime datetime READ dateTime WRITE setDateTime)

public:
    // The time shown; QDateTime::currentDateTime on the device.
    using Clock = std::function<QDateTime()>;
    static constexpr int kRefreshMs = 1000;

    explicit DateTime(QWidget *parent, int refreshMs = kRefreshMs, Clock clock = Clock());
    ~DateTime() override;

    QDate date() const { return now().date(); }
    QTime time() const { return now().time(); }
    QDateTime dateTime() const { return now(); }

    QString dateFormat() const { return m_dateFormat; }
    QString timeFormat() const { return m_timeFormat; }
    QString dateText() const;
    QString timeText() const;
    // The day whose calendar picture is shown (0 before the first refresh).
    int shownDay() const { return m_lastDay; }
    int rtcIsDst() const { return m_rtcIsDst; }
    // Sets both clocks; false (with the warning) when the real-time clock
    // could not be set.
    bool setSystemClock(const QDate &date, const QTime &time);

public slots:
    void setDate(QDate date);
    void setTime(QTime time);
    void setDateTime(QDateTime dateTime);
    void reinitTimer();
    void languageChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QDateTime now() const;
    void refresh();

    int m_timerId = 0;
    int m_rtcIsDst = 0;
    QLabel *m_pCalendarLabel = nullptr; // child
    QLabel *m_pDateLabel = nullptr;     // child
    QLabel *m_pTimeLabel = nullptr;     // child
    QString m_timeFormat;
    QString m_dateFormat;
    int m_lastDay = 0;
    QString m_lastDateText;
    int m_refreshMs;
    Clock m_clock;
};
