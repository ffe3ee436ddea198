/*
 * Decides who may control the device from plain flags, by tests whose order is the rule: the first
 * one that applies settles the verdict. The status text repeats that order without the peer, since
 * it describes the device.
 */
#include "NrpControlAccess.h"

#include <QHostAddress>

NrpControlVerdict nrpControlVerdict(const NrpControlInputs &inputs)
{
    // With a key configured, neither loopback nor the network switch helps: an unproven local peer
    // gets KeyNotProven.
    if (inputs.keyConfigured)
        return inputs.keyProven ? NrpControlVerdict::Granted : NrpControlVerdict::KeyNotProven;
    if (inputs.peerIsLoopback)
        return NrpControlVerdict::Granted;
    // Must stay ahead of the switch test, or a switched-on network would hide the lost key.
    if (inputs.keyLost)
        return NrpControlVerdict::KeyLost;
    if (inputs.networkControl)
        return NrpControlVerdict::Granted;
    return NrpControlVerdict::NetworkClosed;
}

bool nrpMayTakeControl(const NrpControlInputs &inputs)
{
    // Works on a copy. An unproven peer facing a configured key yields true here, though its
    // verdict is still KeyNotProven.
    NrpControlInputs proven = inputs;
    proven.keyProven = true;
    return nrpControlVerdict(proven) == NrpControlVerdict::Granted;
}

bool nrpIsLoopback(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            return (v4 >> 24) == 127;
    }
    return address.isLoopback();
}

QString nrpControlStateText(bool keyConfigured, bool networkControl, bool keyLost)
{
    if (keyConfigured)
        return QStringLiteral("Control key provisioned: a client takes control with the key");
    if (keyLost)
        return QStringLiteral("Control key lost: remote control only from the device itself, "
                              "whatever the network switch says, until a key is set again");
    if (networkControl)
        return QStringLiteral("No control key, remote control from the network switched on: any "
                              "host on the network may take control");
    return QStringLiteral("No control key: remote control only from the device itself");
}
