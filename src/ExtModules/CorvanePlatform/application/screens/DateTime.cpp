/*
 * Shows date, time and a day picture in three labels and passes clock settings on to
 * setSystemTime(). languageChanged() loads the formats and calls refresh(), which reads now()
 * once, so that all three labels show the same moment; the timer repeats this while the widget is
 * visible. m_lastDay and m_lastDateText remember what is shown, to spare loading the picture and
 * setting the date text again each time. The setters do not touch the labels; a new time appears
 * with the next refresh().
 */
#include "DateTime.h"

#include "FontSizes.h"
#include "SystemHelpers.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTimerEvent>

namespace {

// Used when a language file has no format: the keys themselves would be
// read as formats ("D" and "F" are no format letters, but "a", "e", "m" and
// "t" are) and garble the clock.
const char kDefaultDateFormat[] = "dd/MM/yyyy";
const char kDefaultTimeFormat[] = "hh:mm:ss";

QString translatedFormat(const char *key, const char *comment, const char *fallback)
{
    const QString text = QCoreApplication::translate("DateTime", key, comment);
    // QCoreApplication::translate() returns the key itself when it finds no translation, which is
    // how a missing format is recognised.
    return text == QLatin1String(key) ? QString::fromLatin1(fallback) : text;
}

} // namespace

DateTime::DateTime(QWidget *parent, int refreshMs, Clock clock)
    : QWidget(parent)
    , m_refreshMs(refreshMs)
    , m_clock(std::move(clock))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    m_pCalendarLabel = new QLabel(this);
    m_pCalendarLabel->setAlignment(Qt::AlignCenter);
    // The size is taken from the picture of day 1 and then fixed, so the layout does not move when
    // the day changes.
    m_pCalendarLabel->setFixedSize(
            VanuImage(QStringLiteral("Calendar1.png"), VanuImage::PlatformBundle, true).size());
    m_pDateLabel = new QLabel(this);
    m_pTimeLabel = new QLabel(this);
    for (QLabel *label : {m_pDateLabel, m_pTimeLabel}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        FontSizes::setFont(1, label);
    }
    grid->addWidget(m_pCalendarLabel, 0, 1, 2, 1);
    grid->addWidget(m_pDateLabel, 0, 0);
    grid->addWidget(m_pTimeLabel, 1, 0);

    // Fills the formats and the labels at once; otherwise they would stay empty until the first
    // timer tick.
    languageChanged();
    m_rtcIsDst = readRtcDstFlag();
    m_timerId = startTimer(m_refreshMs);
}

DateTime::~DateTime()
{
    if (m_timerId)
        killTimer(m_timerId);
}

QDateTime DateTime::now() const
{
    // An empty std::function is false here and would throw if called, so the system clock stands
    // in for it.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString DateTime::dateText() const
{
    return m_pDateLabel->text();
}

QString DateTime::timeText() const
{
    return m_pTimeLabel->text();
}

void DateTime::languageChanged()
{
    m_dateFormat = translatedFormat("DateFormat",
                                    "date format, dd=day, MM=month, yyyy=year, characters "
                                    "enclosed in single quotes will be treated as normal text",
                                    kDefaultDateFormat);
    m_timeFormat = translatedFormat("TimeFormat",
                                    "time format, hh=hour, mm=minute, ss=second, characters "
                                    "enclosed in single quotes will be treated as normal text",
                                    kDefaultTimeFormat);
    // A new format must show at once, also for the same day.
    m_lastDateText = QString();
    refresh();
}

void DateTime::refresh()
{
    const QDateTime current = now();
    const int day = current.date().day();
    // m_lastDay starts at 0, which is no day of a valid date, so the first refresh loads a
    // picture.
    if (day != m_lastDay) {
        m_pCalendarLabel->setPixmap(VanuImage(QStringLiteral("Calendar%1.png").arg(day),
                                              VanuImage::PlatformBundle, true)
                                            .toPixmap());
        m_lastDay = day;
    }
    const QString dateText = current.date().toString(m_dateFormat);
    // A null QString compares equal to an empty one, so isNull() is needed to tell the forced
    // update after a language change from a date text that was already empty.
    if (m_lastDateText.isNull() || m_lastDateText != dateText) {
        m_lastDateText = dateText;
        m_pDateLabel->setText(dateText);
    }
    m_pTimeLabel->setText(current.time().toString(m_timeFormat));
}

void DateTime::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // Ticks are skipped while nothing of the widget can be seen; the timer keeps running, so the
    // labels catch up at the first tick after it appears again.
    if (visibleRegion().isEmpty())
        return;
    refresh();
}

void DateTime::reinitTimer()
{
    if (m_timerId)
        killTimer(m_timerId);
    // The new id must be stored, because timerEvent() passes events with any other id to the base
    // class.
    m_timerId = startTimer(m_refreshMs);
}

bool DateTime::setSystemClock(const QDate &date, const QTime &time)
{
    // Passes on the flag read once in the constructor, not a fresh reading.
    const bool ok = setSystemTime(QDateTime(date, time), m_rtcIsDst);
    if (!ok)
        qWarning("RTC Syncronization failed");
    return ok;
}

void DateTime::setDate(QDate date)
{
    // The other half comes from now(), so changing the date keeps the running time. The result is
    // dropped here; a failure shows only in the logged warning.
    setSystemClock(date, now().time());
}

void DateTime::setTime(QTime time)
{
    setSystemClock(now().date(), time);
}

void DateTime::setDateTime(QDateTime dateTime)
{
    setSystemClock(dateTime.date(), dateTime.time());
}
