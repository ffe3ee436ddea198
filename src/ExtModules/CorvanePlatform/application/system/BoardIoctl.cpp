#include "BoardIoctl.h"

#include <QMutex>
#include <QMutexLocker>

#include <sys/ioctl.h>

namespace BoardIoctl {

namespace {
// Guards s_handler; the handler itself is called outside the lock, so a slow
// or blocking fake never serialises the watchdog thread with the GUI thread.
QMutex s_handlerMutex;
Handler s_handler;
} // namespace

int request(int fd, unsigned long request, void *argument)
{
    Handler handler;
    {
        QMutexLocker lock(&s_handlerMutex);
        handler = s_handler;
    }
    if (handler)
        return handler(fd, request, argument);
    return ::ioctl(fd, request, argument);
}

void setHandler(Handler handler)
{
    QMutexLocker lock(&s_handlerMutex);
    s_handler = std::move(handler);
}

} // namespace BoardIoctl
