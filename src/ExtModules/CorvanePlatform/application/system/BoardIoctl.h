#pragma once

#include <functional>

// Every ioctl request to a board driver (watchdog, GPIO character device,
// network interface) goes through this one call, so that a desktop run or a
// test can answer the requests of drivers the host does not have.
namespace BoardIoctl {

// Same contract as ioctl(2): a negative result is a failure.
using Handler = std::function<int(int fd, unsigned long request, void *argument)>;

int request(int fd, unsigned long request, void *argument);

// Replaces the kernel call for the whole process; an empty handler restores
// it. Meant for tests, which install a handler before the objects under test
// start and remove it after they are gone.
void setHandler(Handler handler);

} // namespace BoardIoctl
