#include "QtMessageHandler.h"

#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"

#include <QByteArray>
#include <QRegularExpression>

namespace {
// The window system's own chatter (an X server's "BadWindow" for a window
// already gone, a missing input method) says nothing about the device: kept
// in the trace, never in the operator's message log. On the board the screen
// is the frame buffer, which has no such messages.
bool isWindowSystemChatter(QtMsgType type, const char *category)
{
    if (type != QtWarningMsg && type != QtDebugMsg)
        return false;
    return category && qstrncmp(category, "qt.qpa.", 7) == 0;
}

void handleQtMessage(QtMsgType type, const QString &message, const char *category = nullptr)
{
    if (isWindowSystemChatter(type, category))
        type = QtDebugMsg;

    int level = 0;
    const char *levelName = nullptr;
    switch (type) {
    case QtDebugMsg:
        level = LL_Debug;
        levelName = "DBG";
        break;
    case QtWarningMsg:
        level = LL_Warning;
        levelName = "WARN";
        break;
    case QtCriticalMsg:
        level = LL_Error;
        levelName = "ERR";
        break;
    case QtFatalMsg:
        level = LL_Fatal;
        levelName = "FATAL";
        break;
    default:
        return;
    }

    LoggingCtrl *ctrl = getLoggingCtrl();
    if (!ctrl)
        return;
    const QByteArray text = cleanQtMessage(message).toLocal8Bit();
    ctrl->log(level, levelName, text.constData(), -1, nullptr, nullptr);
    // Qt ends the program as soon as the handler returns; without waiting,
    // the one record that says why would still sit in the queue.
    if (type == QtFatalMsg)
        ctrl->flush();
}
} // namespace

QString cleanQtMessage(const QString &message)
{
    // ESC "[" two digits, up to two more ";" two digits groups, "m".
    static const QRegularExpression colourSequence(QChar(27) +
                                                   QStringLiteral("\\[\\d\\d(;\\d\\d){0,2}m"));
    QString text = message;
    text.remove(colourSequence);
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    return text;
}

void qtMessageHandler(QtMsgType type, const char *message)
{
    handleQtMessage(type, QString::fromLocal8Bit(message ? message : ""));
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    handleQtMessage(type, message, context.category);
}

void installQtMessageHandler()
{
    void (*handler)(QtMsgType, const QMessageLogContext &, const QString &) = &qtMessageHandler;
    qInstallMessageHandler(handler);
}
