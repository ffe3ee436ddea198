#!/usr/bin/env python3
"""Remote soak: a client that holds control and sends the server random
requests for a while, then checks that the server still answers and runs a
test to its result.

    remote_soak.py --port P --seconds N [--seed S]

Frames as the protocol has them: a request is a little-endian 16-bit header
(command in bits 0-7, group in bits 8-14), a 16-bit payload length and the
payload; an answer has bit 15 of the header set, then the acknowledge, the
status word and the payload length (16 bits each) and the payload.

Exit status 0 when the server answered throughout and the test reached its
result; 1 otherwise, with the reason on standard error.
"""

import argparse
import random
import socket
import struct
import sys
import time

# Every key of the command table but the date and time (a device root keeps
# the host's clock anyway) and the update transfer (refused without a
# signature; it would only fill the device's temporary folder).
KEYS = [(1, c) for c in range(0, 10)] + [(2, c) for c in (0, 1, 2, 3)] + \
       [(3, c) for c in range(0, 30) if c not in (8, 9)]
ANSWER_WAIT_S = 10.0
FUZZ_ANSWER_WAIT_S = 1.0


class Link:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=ANSWER_WAIT_S)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def send(self, data):
        self.sock.sendall(data)

    def request(self, group, command, payload=b""):
        self.send(struct.pack("<HH", (group << 8) | command, len(payload)) + payload)

    def answer(self, wait=ANSWER_WAIT_S):
        """The next answer frame (group, command, ack, status, payload); None
        when none came in time or the link was closed."""
        deadline = time.monotonic() + wait
        while True:
            if len(self.buffer) >= 8:
                length = struct.unpack_from("<H", self.buffer, 6)[0]
                if len(self.buffer) >= 8 + length:
                    frame, self.buffer = self.buffer[:8 + length], self.buffer[8 + length:]
                    header, ack, status = struct.unpack_from("<HHH", frame)
                    return (header >> 8) & 0x7F, header & 0xFF, ack, status, frame[8:]
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except (socket.timeout, OSError):
                return None
            if not chunk:
                return None
            self.buffer += chunk

    def call(self, group, command, payload=b"", wait=ANSWER_WAIT_S):
        self.request(group, command, payload)
        while True:
            answer = self.answer(wait)
            # An error frame for an earlier piece of garbage may come first.
            if answer is None or (answer[0], answer[1]) == (group, command):
                return answer


def connect(port, give_up_s=60.0):
    """A link that the server answers; None when it refused every attempt."""
    deadline = time.monotonic() + give_up_s
    while time.monotonic() < deadline:
        try:
            link = Link(port)
            if link.call(1, 6) is not None:
                return link
            link.close()
        except OSError:
            pass
        time.sleep(0.2)
    return None


def random_payload(rng):
    kind = rng.random()
    if kind < 0.3:
        return b""
    if kind < 0.8:
        return bytes(rng.getrandbits(8) for _ in range(rng.choice((1, 2, 4, 8, 13, 16, 32))))
    return bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 300)))


def fuzz(port, seconds, rng):
    end = time.monotonic() + seconds
    requests = 0
    links = 0
    while time.monotonic() < end:
        link = connect(port)
        if link is None:
            return "the server refused connections for 60 s", requests
        links += 1
        if rng.random() < 0.9 and link.call(1, 7) is None:
            link.close()
            continue
        for _ in range(rng.randrange(1, 400)):
            if time.monotonic() >= end:
                break
            roll = rng.random()
            try:
                if roll < 0.9:
                    group, command = rng.choice(KEYS)
                    link.request(group, command, random_payload(rng))
                elif roll < 0.95:
                    link.send(bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 64))))
                else:
                    link.request(1, 8)  # release
                requests += 1
                # Garbage may leave the codec waiting for the rest of a frame:
                # a short wait, then a new link.
                if link.answer(FUZZ_ANSWER_WAIT_S) is None:
                    break
            except OSError:
                break
        link.close()
    return None, requests


def run_test(port, rng):
    link = connect(port)
    if link is None:
        return "no link after the fuzz"
    answer = link.call(1, 7)
    if answer is None or answer[2] != 0:
        return "control not granted after the fuzz: %r" % (answer,)
    # Back to Idle: a test the fuzz started has ended with the link; its
    # result is read (confirmed) when the device holds it.
    deadline = time.monotonic() + 120
    while True:
        answer = link.call(1, 6)
        if answer is None:
            return "no answer after the fuzz"
        code = answer[3] & 0x3FFF
        if code == 1:
            break
        if code == 9:
            link.call(3, 2)
        if time.monotonic() > deadline:
            return "the device not idle 120 s after the fuzz (state code %d)" % code
        time.sleep(0.2)
    # A one-minute rectangular VLF test (protocol mode 1): the first voltage
    # and frequency the device takes.
    applied = None
    acks = set()
    for voltage in (10000000, 5000000, 20000000, 10000, 5000, 20000):
        for frequency in (100, 50, 20, 10, 200, 500, 1000):
            setup = struct.pack("<iIHHB", voltage, frequency, 1, 1, 0)
            answer = link.call(3, 0, setup)
            acks.add(None if answer is None else answer[2])
            if answer is not None and answer[2] == 0:
                applied = (voltage, frequency)
                break
        if applied:
            break
    if not applied:
        return "no test set-up accepted (acknowledge codes %r)" % sorted(acks, key=str)
    print("test set up: voltage %d, frequency %d, 1 min" % applied)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        answer = link.call(1, 6)
        if answer is None:
            return "no answer while the set-up is applied"
        if answer[3] & 0x3FFF == 1:
            break
        time.sleep(0.1)
    answer = link.call(1, 4)
    if answer is None or answer[2] != 0:
        return "START_TEST refused: %r" % (answer,)
    seen_running = False
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        answer = link.call(1, 6)
        if answer is None:
            return "no answer while the test runs"
        code = answer[3] & 0x3FFF
        seen_running = seen_running or code == 8
        if code == 9:
            result = link.call(3, 2)
            if result is None or result[2] != 0 or len(result[4]) != 2:
                return "no test result: %r" % (result,)
            print("test result %d (running seen: %s)" % (struct.unpack("<H", result[4])[0],
                                                        seen_running))
            link.call(1, 8)
            link.close()
            return None
        time.sleep(0.5)
    return "the test did not reach its result within 300 s"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=52922)
    parser.add_argument("--seconds", type=float, default=1200)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed)
    rng = random.Random(seed)
    failure, requests = fuzz(args.port, args.seconds, rng)
    print("%d random requests" % requests)
    if failure is None:
        failure = run_test(args.port, rng)
    if failure is not None:
        print("FAILED: " + failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
