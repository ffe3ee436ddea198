#!/usr/bin/env python3
"""Kill soak: a power cut at a random moment of a test, again and again, and
what the next start makes of it, checked from outside the program.

    kill_soak.py --program P --simulator S --checker C --root R --port N
                 [--rounds 100] [--seed S] [--work W]

Each round starts the HV-unit simulator (a fresh unit: the power cut takes it
down too) and the device program on the same device root, waits until the
device is idle, checks what the start made of the last round's kill, takes
remote control, sets up and starts a short test, and once the device reports
the test running (remote state code 8, from TestRunning) kills the program
with SIGKILL at a random moment from then to 2 s after STOP_TEST, which goes
out over the remote link at a random moment of the run (or never, when the
kill comes first): three in four the operator's HV off (the soft stop), the
rest an abort. A last start checks the last round.

A round counts as
  stored     the test's result file is whole on the card (the program's own
             reader, corvane-resultcheck) and the next start said nothing;
  reported   no file of the test, and the next start wrote the row of
             "TestNotStoredSwitchedOff" to the message log exactly once;
  silent     neither: the test is lost and nobody is told;
  double     both, or the row twice: a stored test reported as lost.
Besides: a result file of the round that is not whole, a ".part" left on the
card, the mark or a temporary of it (".unstored-test.*") in the configuration
folder after the start that should have taken them: each is a fault of the
round.

Prints a line per round and a table (kill moment → counts); exit status 0
when every round was stored or reported and nothing was left behind.
"""

import argparse
import datetime
import glob
import os
import random
import signal
import sqlite3
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_soak import connect  # noqa: E402

REPORT_TEXT = "was not stored: the device was switched off"
IDLE_WAIT_S = 180.0
# After the start reached Idle, the message log's row of a report shown at the
# start has this long to arrive (the log writes in batches).
REPORT_WAIT_S = 2.0
BUCKETS = ["run+0-50 ms", "running", "stop+0.0-0.5 s", "stop+0.5-1.0 s", "stop+1.0-1.5 s", "stop+1.5-2.0 s"]
OUTCOMES = ["stored", "reported", "silent", "double"]


def log_rows(root, since):
    """Rows of the message log written from `since` (local time, as the log
    keeps it) on that tell a test lost to a power cut; None while the
    database cannot be read. Asked only of a running program, which has
    rolled back what a kill left half written."""
    total = 0
    found = False
    for path in glob.glob(os.path.join(root, "appdata", "*.sqlite3")):
        try:
            db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
            try:
                rows = db.execute("SELECT COUNT(*) FROM messagelog WHERE message LIKE ? "
                                  "AND datetime >= ?",
                                  ("%" + REPORT_TEXT + "%", since)).fetchone()
            finally:
                db.close()
        except sqlite3.Error:
            continue
        found = True
        total += rows[0]
    return total if found else None


def card_files(root):
    base = os.path.join(root, "mnt", "mmc", "measurements")
    vlf = set(glob.glob(os.path.join(base, "*", "*.vlf")))
    parts = set(glob.glob(os.path.join(base, "*", "*.part")))
    return vlf, parts


def check_files(checker, paths):
    """(whole, broken) among paths, by the program's own reader."""
    whole, broken = [], []
    if not paths:
        return whole, broken
    out = subprocess.run([checker] + sorted(paths), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"),
                         universal_newlines=True).stdout
    for line in out.splitlines():
        words = line.split(" ", 2)
        if len(words) >= 2 and words[0] == "whole":
            whole.append(words[1])
        elif len(words) >= 2 and words[0] == "broken":
            broken.append(line)
    return whole, broken


def mark_leftovers(root):
    config = os.path.join(root, "appdata", "config")
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(config, "unstored-test")) +
                  glob.glob(os.path.join(config, ".unstored-test.*")))


class Device:
    """The simulator and the program of one round, and their output."""

    def __init__(self, args, round_no, ramp_ms):
        self.args = args
        tty = os.path.join(args.root, "dev", "ttyS2")
        if os.path.lexists(tty):
            os.remove(tty)
        self.out = open(os.path.join(args.work, "round-%03d.out" % round_no), "wb")
        self.unit = subprocess.Popen([args.simulator, args.root], stdin=subprocess.PIPE,
                                     stdout=self.out, stderr=subprocess.STDOUT)
        # How long the output takes to fall after the soft stop's "o": the
        # soft stop ends below 12 kV, 0.7 of it from 40 kV.
        self.unit.stdin.write(b"ramp %d\n" % ramp_ms)
        self.unit.stdin.flush()
        deadline = time.monotonic() + 10
        while not os.path.lexists(tty) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.program = subprocess.Popen([args.program, "--remote-address", "127.0.0.1"],
                                        stdout=self.out, stderr=subprocess.STDOUT)

    def kill(self):
        """The power cut: program and unit at once."""
        for process in (self.program, self.unit):
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
        for process in (self.program, self.unit):
            process.wait()
        self.out.close()

    def end(self):
        """The last start ends as the operator ends it."""
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(60)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        if self.unit.poll() is None:
            self.unit.kill()
            self.unit.wait()
        self.out.close()
        return self.program.returncode


def state_code(link):
    answer = link.call(1, 6)
    return None if answer is None else answer[3] & 0x3FFF


def wait_idle(link, deadline_s):
    """True once the device is idle (a finished test's result read)."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        code = state_code(link)
        if code is None:
            return False
        if code == 1:
            return True
        if code == 9:
            link.call(3, 2)
        time.sleep(0.1)
    return False


def set_up_test(link):
    """A one-minute rectangular VLF test, at the highest voltage the device
    takes (its soft stop then lasts); the accepted set-up (the request's
    payload), None when none was accepted."""
    for voltage in (40000000, 30000000, 20000000, 10000000, 40000, 20000, 10000):
        for frequency in (100, 50, 20, 10, 200, 500, 1000):
            setup = struct.pack("<iIHHB", voltage, frequency, 1, 1, 0)
            answer = link.call(3, 0, setup)
            if answer is not None and answer[2] == 0:
                return setup
    return None


def bucket(kill_after_stop, kill_after_run):
    if kill_after_stop is None:
        return BUCKETS[0] if kill_after_run < 0.05 else BUCKETS[1]
    return BUCKETS[2 + min(3, int(kill_after_stop / 0.5))]


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "simulator", "checker", "root", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--seed", type=int, default=None)
    # The share of rounds killed within the first 50 ms of the run, where the
    # mark of the test goes in: a uniform moment would hit it once in a
    # hundred rounds or less.
    parser.add_argument("--edge-share", type=float, default=0.1)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed, flush=True)
    rng = random.Random(seed)

    table = {b: dict.fromkeys(OUTCOMES + ["faults"], 0) for b in BUCKETS}
    faults = []
    pending = None  # the last round's kill, to be judged at this start
    known_files, _ = card_files(args.root)
    for round_no in range(1, args.rounds + 2):
        last = round_no == args.rounds + 1
        started = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
        device = Device(args, round_no, rng.randrange(1000, 2700))
        link = connect(args.port, give_up_s=IDLE_WAIT_S)
        if link is None or not wait_idle(link, IDLE_WAIT_S):
            device.end()
            print("round %d: the device did not become idle (see %s/round-%03d.out)"
                  % (round_no, args.work, round_no), file=sys.stderr)
            return 1
        if pending is not None:
            # The start's report: its row, or the bounded wait for it.
            deadline = time.monotonic() + REPORT_WAIT_S
            while True:
                rows = log_rows(args.root, started)
                if (rows is not None and rows > 0) or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            time.sleep(0.3)
            rows = log_rows(args.root, started)
            if rows is None:
                device.end()
                print("round %d: the message log cannot be read" % round_no, file=sys.stderr)
                return 1
            files, parts = card_files(args.root)
            new = files - known_files
            whole, broken = check_files(args.checker, new)
            known_files = files
            left = mark_leftovers(args.root)
            if whole and rows == 0:
                outcome = "stored"
            elif not whole and rows == 1:
                outcome = "reported"
            elif not whole and rows == 0:
                outcome = "silent"
            else:
                outcome = "double"
            problems = []
            if len(whole) > 1:
                problems.append("%d files of one test" % len(whole))
            if broken:
                problems.append("not whole: " + "; ".join(broken))
            if parts:
                problems.append("left on the card: " + " ".join(sorted(parts)))
            if left:
                problems.append("left in the configuration folder: " + " ".join(left))
            name, when = pending
            table[name][outcome] += 1
            if problems:
                table[name]["faults"] += 1
            line = "round %3d: kill %-15s (%s) -> %s%s" % (
                round_no - 1, name, when, outcome,
                (" [" + "; ".join(problems) + "]") if problems else "")
            print(line, flush=True)
            if outcome in ("silent", "double") or problems:
                faults.append(line)
            pending = None
        if last:
            rc = device.end()
            if rc != 0:
                faults.append("the last start ended with exit code %s" % rc)
            break

        # The test, under remote control.
        answer = link.call(1, 7)
        if answer is None or answer[2] != 0:
            device.end()
            print("round %d: control not granted: %r" % (round_no, answer), file=sys.stderr)
            return 1
        setup = set_up_test(link)
        if setup is None or not wait_idle(link, IDLE_WAIT_S):
            device.end()
            print("round %d: no test set-up accepted" % round_no, file=sys.stderr)
            return 1
        answer = link.call(1, 4)
        if answer is None or answer[2] != 0:
            device.end()
            print("round %d: START_TEST refused: %r" % (round_no, answer), file=sys.stderr)
            return 1
        deadline = time.monotonic() + IDLE_WAIT_S
        code = None
        confirmed = False
        while time.monotonic() < deadline:
            code = state_code(link)
            if code is None or code >= 8:
                break
            if code == 7 and not confirmed:
                # The unit's frequency is confirmed by the set-up sent again.
                answer = link.call(3, 0, setup)
                confirmed = answer is not None and answer[2] == 0
            time.sleep(0.02)
        if code != 8:
            device.end()
            print("round %d: the test did not run (state code %r)" % (round_no, code),
                  file=sys.stderr)
            return 1
        running = time.monotonic()
        # The run lasts 0.3 to 4 s before the stop; the kill comes at a moment
        # from the start of the run to 2 s after the stop.
        run_s = rng.uniform(0.3, 4.0)
        kill_s = rng.uniform(0.0, run_s + 2.0)
        if rng.random() < args.edge_share:
            kill_s = rng.uniform(0.0, 0.05)
        # Three stops in four are the operator's (HV off: the soft stop), the
        # rest an abort.
        soft = rng.random() < 0.75
        after_stop = None
        if kill_s >= run_s:
            time.sleep(max(0.0, running + run_s - time.monotonic()))
            # STOP_TEST; its answer is not awaited.
            link.request(1, 5, b"\x01" if soft else b"")
            stopped = time.monotonic()
            time.sleep(max(0.0, running + kill_s - time.monotonic()))
            after_stop = time.monotonic() - stopped
        else:
            time.sleep(max(0.0, running + kill_s - time.monotonic()))
        killed = time.monotonic()
        device.kill()
        link.close()
        when = ("%.2f s after STOP_TEST (%s)" % (after_stop, "HV off" if soft else "abort")
                if after_stop is not None else "%.2f s into the run" % (killed - running))
        pending = (bucket(after_stop, killed - running), when)

    print()
    print("%-16s %7s %9s %7s %7s %7s" % ("kill moment", "stored", "reported", "silent", "double",
                                         "faults"))
    totals = dict.fromkeys(OUTCOMES + ["faults"], 0)
    for name in BUCKETS:
        counts = table[name]
        for key in totals:
            totals[key] += counts[key]
        print("%-16s %7d %9d %7d %7d %7d" % (name, counts["stored"], counts["reported"],
                                             counts["silent"], counts["double"], counts["faults"]))
    print("%-16s %7d %9d %7d %7d %7d" % ("all", totals["stored"], totals["reported"],
                                         totals["silent"], totals["double"], totals["faults"]))
    if faults:
        print("\nFaults:", file=sys.stderr)
        for line in faults:
            print("  " + line, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
