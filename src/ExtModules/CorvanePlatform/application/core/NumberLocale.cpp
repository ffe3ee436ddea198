#include "NumberLocale.h"

#include <QDate>
#include <QLocale>

void setDefaultNumberLocale(const QLocale &locale)
{
    QLocale withoutGroups(locale);
    withoutGroups.setNumberOptions(withoutGroups.numberOptions() | QLocale::OmitGroupSeparator);
    QLocale::setDefault(withoutGroups);
    // Qt builds its calendar tables when the first date is formatted; threads
    // doing that at the same moment may get empty texts. Every main calls this
    // before it starts a thread, so the tables are built here, once.
    static const bool calendarReady =
            !QLocale::c().toString(QDate(2000, 1, 1), QStringLiteral("yyyy")).isEmpty();
    Q_UNUSED(calendarReady);
}
