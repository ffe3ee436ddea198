#pragma once

class QLocale;

// The number rule of the whole user interface: texts built with "%L1" take the
// language's decimal separator and never a group separator ("1000.5", German
// "1000,5"). Qt writes group separators by default, even in the C locale, so
// every place that sets the default locale goes through this function.
// Every main calls it before starting any thread: it also has Qt build its
// date tables in that thread (see NumberLocale.cpp).
void setDefaultNumberLocale(const QLocale &locale);
