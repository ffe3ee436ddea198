#include "NumberLocale.h"

#include <QLocale>

void setDefaultNumberLocale(const QLocale &locale)
{
    QLocale withoutGroups(locale);
    withoutGroups.setNumberOptions(withoutGroups.numberOptions() | QLocale::OmitGroupSeparator);
    QLocale::setDefault(withoutGroups);
}
