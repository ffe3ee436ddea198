#pragma once

#include <QString>

class QHostAddress;

// Who may take control of the device: the rule over plain values, apart from
// the sockets and the configuration it is read from.
//
// With a control key provisioned, control goes to a peer that proves the key
// (the challenge of its own link), whoever it is. Without one the device is
// closed to the network: control goes only to a peer on the device itself
// (loopback: the desktop demonstration, the tests), unless the operator has
// switched remote control from the network on at the panel, which opens it
// to every host. A key lost by an update counts as no key.
struct NrpControlInputs
{
    bool keyConfigured = false;  // a control key is provisioned on the device
    bool keyProven = false;      // the peer answered its challenge with that key
    bool peerIsLoopback = false; // the peer is on the device itself
    bool networkControl = false; // the operator's switch, off as shipped
};

enum class NrpControlVerdict {
    Granted,
    // A key is provisioned and the peer has not proven it.
    KeyNotProven,
    // No key, a network peer, the network switch off.
    NetworkClosed,
};

NrpControlVerdict nrpControlVerdict(const NrpControlInputs &inputs);

// 127.0.0.0/8, ::1 and the IPv4-mapped form of the former.
bool nrpIsLoopback(const QHostAddress &address);

// What the system information shows about remote control.
QString nrpControlStateText(bool keyConfigured, bool networkControl);
