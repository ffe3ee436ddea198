/*
 * Joins the translated parts of a message into one shown and one logged string, and sends a
 * message text to the log under the level matching its category.
 */
#include "MessageTexts.h"

#include "Logging.h"
#include "MessageCategories.h"

MessageTexts joinMessageTexts(const QList<TransObject> &texts, bool joinLogLikeShown)
{
    MessageTexts result;
    for (int i = 0; i < texts.size(); ++i) {
        if (i > 0)
            result.shown += QLatin1Char(' ');
        result.shown += texts.at(i).toString();
        // For the log parts "" and "B", true gives " B" because the blank depends on the position,
        // while false gives "B" because it depends on the text collected so far.
        if (joinLogLikeShown ? i > 0 : !result.logged.isEmpty())
            result.logged += QLatin1Char(' ');
        result.logged += texts.at(i).toLogString();
    }
    if (!joinLogLikeShown && result.logged.isEmpty())
        result.logged = result.shown;
    return result;
}

void logMessageCategory(int category, const QString &text, const char *className,
                        const char *methodName)
{
    switch (category) {
    case MC_Fatal:
        logRecord(LL_Fatal, "FATAL", text, -1, className, methodName);
        break;
    case MC_Error:
        logRecord(LL_Error, "ERR", text, -1, className, methodName);
        break;
    case MC_Warning:
        logRecord(LL_Warning, "WARN", text, -1, className, methodName);
        break;
    default:
        break;
    }
}
