#pragma once

#include "TransObject.h"

#include <QList>
#include <QString>

// The texts of a message: shown in the operator's language, logged in English.
struct MessageTexts
{
    QString shown;
    QString logged;
};

// Both forms joined with one blank. With joinLogLikeShown false a blank goes
// into the log text only after a non-empty part, and an empty log text
// becomes the shown text (the error list's rule).
MessageTexts joinMessageTexts(const QList<TransObject> &texts, bool joinLogLikeShown);

// Logs category 1 as "FATAL", 2 as "ERR", 3 as "WARN"; other categories are
// not logged.
void logMessageCategory(int category, const QString &text, const char *className,
                        const char *methodName);
