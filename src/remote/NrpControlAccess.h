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
// to every host. A key lost by an update is no key, and it keeps the device
// closed to the network whatever the switch says: an owner who provisioned a
// key had no reason to look at the switch. It stays so until a key is set
// again.
struct NrpControlInputs
{
    bool keyConfigured = false;  // a control key is provisioned on the device
    bool keyProven = false;      // the peer answered its challenge with that key
    bool peerIsLoopback = false; // the peer is on the device itself
    bool networkControl = false; // the operator's switch, off as shipped
    bool keyLost = false;        // the device had a key and lost it (no key now)
};

enum class NrpControlVerdict {
    Granted,
    // A key is provisioned and the peer has not proven it.
    KeyNotProven,
    // No key, a network peer, the network switch off.
    NetworkClosed,
    // The key was lost, a network peer: closed whatever the switch says.
    KeyLost,
};

NrpControlVerdict nrpControlVerdict(const NrpControlInputs &inputs);

// The peer could take control by giving what is asked of it (the key, where
// one is provisioned): the same verdict with the proof taken as given. A peer
// for which this is false may never take control, whatever it sends.
bool nrpMayTakeControl(const NrpControlInputs &inputs);

// 127.0.0.0/8, ::1 and the IPv4-mapped form of the former.
bool nrpIsLoopback(const QHostAddress &address);

// What the system information shows about remote control.
QString nrpControlStateText(bool keyConfigured, bool networkControl, bool keyLost = false);
