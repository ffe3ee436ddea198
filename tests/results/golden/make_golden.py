#!/usr/bin/env python3
"""Assembles the golden result files byte by byte from the file layout.

Nothing here calls the device code: every number is written out by hand as its
zig-zag base-128 bytes (the comment beside it gives the value), and only the
section checks are computed, with zlib's own Adler-32. Run it in this folder;
the test compares the codec's output with these files and decodes them.
"""
import struct
import zlib


def section(tag, count, body):
    return tag + struct.pack(">i", count) + body + struct.pack(">I", zlib.adler32(body))


def file(info, info_count, measure, measure_count, periodic, periodic_count):
    return (b"VLFTestData" + struct.pack(">h", 1)
            + section(b"Info", info_count, info)
            + section(b"Measure", measure_count, measure)
            + section(b"Periodic", periodic_count, periodic))


# empty.vlf: no entries, no records: 56 bytes, every check 1.
empty = file(b"", 0, b"", 0, b"", 0)
assert len(empty) == 56

# texts.vlf: info entries only.
info = bytes([
    0x00, 0x00, 0x02, 0x33,                   # (0, 0) "3"
    0x00, 0x14, 0x10]) + "Müller ä".encode("latin-1") + bytes([  # (0, 10) 8 bytes: ü FC, ä E4
    0x02, 0x32, 0x06]) + b"? x" + bytes([     # (1, 25) "€ x": the euro sign is no Latin-1
    0xD0, 0x0F, 0x04, 0x06]) + b"150" + bytes([  # (1000, 2) "150": 1000 is D0 0F
    0x01, 0x01, 0x00])                        # (-1, -1) "": negative key, empty text
texts = file(info, 5, b"", 0, b"", 0)

# zerotext.vlf: (1, 15) of 3 bytes "a", 00, "b": the text ends at the zero byte,
# so it reads back as "a" (the writer never produces this; decode only).
zerotext = file(bytes([0x02, 0x1E, 0x06]) + b"a\x00b", 1, b"", 0, b"", 0)

# samples.vlf: one info entry, three measure and two periodic records.
measure = bytes([
    0x02, 0xC8, 0x01, 0x90, 0x4E, 0x0E,      # {1, 100, 5000, 7}
    0x00, 0xC8, 0x01, 0x13, 0x00,            # {1, 200, 4990, 7}: deltas 0, 100, -10, 0
    0x00, 0xC8, 0x01, 0x13, 0x17,            # {1, 300, 4980, -5}: current delta -12
])
periodic = bytes([
    0x02,                                    # capture 1
    0xFE, 0xFF, 0xFF, 0xFF, 0x0F,            # time 2147483647
    0xFF, 0xFF, 0xFF, 0xFF, 0x0F,            # voltage -2147483648
    0x01,                                    # current -1
    0x00,                                    # tan delta 0
    0x00,                                    # capture 1 again
    0x02,                                    # time -2147483648: wrapped delta +1
    0x01,                                    # voltage 2147483647: wrapped delta -1
    0x00,                                    # current -1 again
    0xE8, 0x07,                              # tan delta 500
])
samples = file(bytes([0x00, 0x00, 0x02, 0x33]), 1, measure, 3, periodic, 2)

for name, data in (("empty.vlf", empty), ("texts.vlf", texts), ("samples.vlf", samples),
                   ("zerotext.vlf", zerotext)):
    with open(name, "wb") as f:
        f.write(data)
