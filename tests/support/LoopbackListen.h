#pragma once

// The start-up step (Application::Options::onStep) that makes the remote
// server: a device under test or benchmark listens on a free port of the
// loopback address only, so that two never collide on the device's port nor
// offer it to the network.

#include "GlobalInstances.h"
#include "IConfigBase.h"

#include <QString>

namespace devicestart {

inline void listenOnLoopback(int step)
{
    if (step != 15)
        return;
    getConfig()->setString(nullptr, QStringLiteral("/Settings/NRPListenAddress"),
                           QStringLiteral("127.0.0.1"));
    getConfig()->setLong(nullptr, QStringLiteral("/Settings/NRPPort"), 0, 0, 65535, 1);
}

} // namespace devicestart
